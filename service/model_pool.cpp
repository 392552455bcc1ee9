/*
 * ModelPool keeps the model library of the app data folder behind three locks. Enter passes gate_,
 * then holds reloadLock_ shared and modelsLock_ exclusive; Reload holds gate_, then takes
 * reloadLock_ exclusive and modelsLock_. Runner and Outlook pass the shared hold on to their
 * lease, so a reload waits for every run using a model's data. Refresh reloads when a fingerprint
 * of the model files changes; the weather caches are kept per database fingerprint.
 */
#include "service/model_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/model_list.h"
#include "common/omk_common.h"
#include "common/settings_list.h"
#include "modellib/geo_rastr.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

// What tells a changed file: its identity, size and modification time.
std::string FileState(const QString& path) {
  // A path that is empty or cannot be stat-ed gives "-;", so a file appearing or vanishing changes
  // the fingerprint; otherwise inode 12, size 345 and time 6 s 7 ns give "12:345:6.7;".
  struct stat info {};
  if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &info) != 0) {
    return "-;";
  }
  return std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':' +
         std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ';';
}

// Years are looked at from next year back; a year without rows after years
// with rows ends the span.
WeatherSpan ScanWeatherSpan(TModelModule& model) {
  WeatherSpan span;
  const int newest = DecodeDate(Today()).year + 1;
  // With rows this year and last year but none next year or two years back: next year is skipped,
  // this year sets last, last year sets first, and the empty year after stops the loop.
  for (int year = newest; year >= 1900; --year) {
    const std::vector<TWeatherDay>& rows = model.WeatherRows(year, 1);
    if (rows.empty()) {
      if (span.last != 0) {
        break;
      }
      continue;
    }
    const auto [first, last] = std::minmax_element(
        rows.begin(), rows.end(),
        [](const TWeatherDay& a, const TWeatherDay& b) { return a.dat < b.dat; });
    if (span.last == 0) {
      span.last = last->dat;
    }
    span.first = first->dat;
  }
  return span;
}

}  // namespace

ModelPool::ModelPool(QString appDataDir) : appDataDir_(std::move(appDataDir)) {
  library_.Init(appDataDir_);
  fingerprint_ = FilesFingerprint();
}

ModelPool::Access ModelPool::Enter() {
  { const std::lock_guard gate(gate_); }
  std::shared_lock hold(reloadLock_);
  return {std::move(hold), std::unique_lock(modelsLock_)};
}

std::string ModelPool::FilesFingerprint() {
  std::string state = FileState(ExpandDirName(appDataDir_) + QStringLiteral("modellist.ini"));
  const Access access = Enter();
  for (int id = 0; id < library_.Count(); ++id) {
    const QString& directory = library_.Directory(id);
    const QString parameters = directory + QStringLiteral("IniVals.ini");
    state += FileState(parameters);
    state += FileState(directory + QStringLiteral("Weather.sql"));
    // The grid the parameter file names, whether the model is loaded or not:
    // a loaded model must not look like a change.
    KeyValueList values;
    if (values.LoadFromFile(parameters)) {
      state += FileState(values.Value(QStringLiteral("DEM")).trimmed());
    }
  }
  return state;
}

void ModelPool::Refresh(std::chrono::milliseconds interval) {
  std::unique_lock refreshing(refreshLock_, std::try_to_lock);
  if (!refreshing.owns_lock()) {
    return;  // another request is looking
  }
  const auto now = std::chrono::steady_clock::now();
  // The first call always looks, since lastLook_ starts unset; with a 5000 ms interval, a call 2 s
  // after the last look returns without looking.
  if (lastLook_ != std::chrono::steady_clock::time_point{} && now - lastLook_ < interval) {
    return;
  }
  lastLook_ = now;
  std::string state = FilesFingerprint();
  if (state != fingerprint_) {
    Reload();
    fingerprint_ = std::move(state);
  }
}

void ModelPool::Reload() {
  const std::lock_guard gate(gate_);
  // Holding gate_ while waiting for the exclusive lock stops new Enter calls until current
  // holders, leases included, let go. The order gate, reload, models matches Enter's, so the two
  // cannot deadlock.
  const std::unique_lock exclusive(reloadLock_);
  const std::lock_guard lock(modelsLock_);
  library_.Init(appDataDir_);
  // The caches are keyed by model id, which after a new Init may name a different model.
  spans_.clear();
  spanFingerprints_.clear();
  yearsWithWeather_.clear();
}

std::vector<std::string> ModelPool::Names() {
  std::vector<std::string> names;
  for (const QString& name : SplitModelList(ModelListText())) {
    names.push_back(name.toStdString());
  }
  return names;
}

std::string ModelPool::Name(int id) {
  const Access access = Enter();
  CheckListed(id);
  return library_.Name(id).toStdString();
}

QString ModelPool::ModelListText() {
  const Access access = Enter();
  return QString::fromUtf8(library_.ModelListText());
}

int ModelPool::Find(const std::string& name) {
  const Access access = Enter();
  return library_.Find(QString::fromStdString(name));
}

void ModelPool::CheckListed(int id) const {
  // An id found before a reload can lie past a list that has shrunk since.
  if (id < 0 || id >= library_.Count()) {
    throw ModelUnavailable("the model list changed while the request ran; ask again");
  }
}

TModelModule* ModelPool::ModelLocked(int id, std::string* why) {
  // The caller must hold an Access. A load counts only when the model was not loaded before, while
  // every failed ask counts, repeats included.
  const bool wasLoaded = library_.IsLoaded(id);
  TModelModule* model = library_.Model(id, why);
  if (model == nullptr) {
    ++loadFailures_;
  } else if (!wasLoaded) {
    ++loads_;
  }
  return model;
}

bool ModelPool::Load(int id, std::string* why) {
  const Access access = Enter();
  return ModelLocked(id, why) != nullptr;
}

ModelInfo ModelPool::Info(int id) {
  const Access access = Enter();
  CheckListed(id);
  ModelInfo info;
  info.id = id;
  info.name = library_.Name(id).toStdString();
  TModelModule* model = ModelLocked(id, &info.error);
  if (model == nullptr) {
    return info;
  }
  info.loaded = true;
  info.params = model->Setup.Params;
  info.elevationGrid = model->Grid != nullptr;
  try {
    // A model without a main database uses "" as its fingerprint. The span is scanned again only
    // when this id's fingerprint differs from the cached one.
    const std::string database = model->MainDatabase ? model->MainDatabase->Fingerprint() : "";
    auto known = spanFingerprints_.find(id);
    if (known == spanFingerprints_.end() || known->second != database) {
      spans_[id] = ScanWeatherSpan(*model);
      spanFingerprints_[id] = database;
    }
    info.weather = spans_[id];
  } catch (const std::exception& error) {
    info.loaded = false;
    info.error = std::string("the weather cannot be read: ") + error.what();
  }
  return info;
}

bool ModelPool::HasWeather(int id, int year) {
  const Access access = Enter();
  std::string why;
  TModelModule* model = ModelLocked(id, &why);
  if (model == nullptr) {
    throw ModelUnavailable(why);
  }
  try {
    // Asked once per year and database state: the module keeps the rows of
    // one year only, and its runner would be built again after each look.
    const std::string database = model->MainDatabase ? model->MainDatabase->Fingerprint() : "";
    // Each (id, year) keeps the fingerprint it was checked under along with the answer;
    // insert_or_assign overwrites a stale entry.
    auto known = yearsWithWeather_.find({id, year});
    if (known == yearsWithWeather_.end() || known->second.first != database) {
      const bool has = !model->WeatherRows(year, 1).empty();
      known = yearsWithWeather_.insert_or_assign({id, year}, std::pair(database, has)).first;
    }
    return known->second.second;
  } catch (const std::exception& error) {
    throw ModelUnavailable("the weather of model " + library_.Name(id).toStdString() +
                           " cannot be read: " + error.what());
  }
}

namespace {

// A position of the setup in degrees ("." or a lone decimal comma, as the
// setup's other numbers), within +-limit.
std::optional<double> SetupDegrees(QString text, double limit) {
  text = text.trimmed();
  // "48,2" becomes "48.2"; text with a point or several commas is left as it is. An infinite
  // value, a non-number, or one past the limit (200 for a longitude) gives nullopt.
  if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.'))) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  bool ok = false;
  const double value = text.toDouble(&ok);
  return ok && std::isfinite(value) && std::abs(value) <= limit ? std::optional(value)
                                                                : std::nullopt;
}

}  // namespace

ModelPool::Lease ModelPool::Runner(int id, int year, TDateTime endDate) {
  Access access = Enter();
  std::string why;
  TModelModule* model = ModelLocked(id, &why);
  if (model == nullptr) {
    throw ModelUnavailable(why);
  }
  std::shared_ptr<const LocationRunner> runner;
  try {
    runner = model->Runner(year, endDate);
  } catch (const std::exception& error) {
    throw ModelUnavailable("the weather of model " + library_.Name(id).toStdString() +
                           " cannot be read: " + error.what());
  }
  StationRegion region;
  // The library leaves the station's position to the desktop program, so it
  // is read from the setup's lines here; missing, empty or 0 0 names none.
  const std::optional<double> lambda =
      SetupDegrees(model->Setup.Lines.Value(QStringLiteral("GeoLambda")), 180);
  const std::optional<double> phi =
      SetupDegrees(model->Setup.Lines.Value(QStringLiteral("GeoPhi")), 90);
  // The setup's position wins over the grid; with neither, the region stays empty.
  if (lambda && phi && (*lambda != 0 || *phi != 0)) {
    region.station = GeoPoint{*lambda, *phi};
  } else if (const TGeoRastr* grid = model->Grid) {
    // The extent runs from the lower-left corner across ncols and nrows cells: west 100, cellSize
    // 10 and ncols 5 give east 150.
    region.grid = StationRegion::Extent{grid->westEdge, grid->southEdge,
                                        grid->westEdge + grid->ncols * grid->cellSize,
                                        grid->southEdge + grid->nrows * grid->cellSize};
  }
  // Only the shared hold moves into the lease. modelsLock_ is released as access goes, so other
  // requests can enter while the run still holds off a reload.
  return {std::move(access.hold), std::move(runner), model->Setup.Params, region};
}

ModelPool::OutlookLease ModelPool::Outlook(int id, int year) {
  Access access = Enter();
  std::string why;
  TModelModule* model = ModelLocked(id, &why);
  if (model == nullptr) {
    throw ModelUnavailable(why);
  }
  std::shared_ptr<const WeatherYears> weather;
  try {
    // The second argument is the setup's StartDay less one, never below 1: 60 gives 59, and 0 or 1
    // gives 1.
    weather = model->WeatherYearsAround(year, std::max(1, model->Setup.Params.StartDay - 1));
  } catch (const std::exception& error) {
    throw ModelUnavailable("the weather of model " + library_.Name(id).toStdString() +
                           " cannot be read: " + error.what());
  }
  // The pointers refer into the model's setup and grid; Reload cannot re-initialise the library
  // while the lease keeps the shared hold.
  return {std::move(access.hold), std::move(weather),
          OutlookModel{&model->Setup.Params, &model->Setup.Coefficients(), model->Grid,
                       model->GridProblem}};
}

}  // namespace xylor

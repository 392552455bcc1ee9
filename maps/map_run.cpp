#include "maps/map_run.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "maps/cell_places.h"
#include "maps/cell_runner.h"
#include "maps/elevation_grid.h"
#include "maps/map_publish.h"
#include "maps/quick_look.h"
#include "model/model_params.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"

namespace xylor {
namespace {

std::atomic<bool> stopRequested = false;

extern "C" void OnStopSignal(int) {
  stopRequested = true;
}

// SIGINT and SIGTERM set the stop flag while a map runs; the handlers in force
// before come back afterwards.
class StopSignals {
 public:
  explicit StopSignals(bool install) : installed_(install) {
    if (installed_) {
      struct sigaction action {};
      action.sa_handler = OnStopSignal;
      sigemptyset(&action.sa_mask);
      sigaction(SIGINT, &action, &oldInt_);
      sigaction(SIGTERM, &action, &oldTerm_);
    }
  }
  ~StopSignals() {
    if (installed_) {
      sigaction(SIGINT, &oldInt_, nullptr);
      sigaction(SIGTERM, &oldTerm_, nullptr);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  bool installed_;
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

const char* const kStopped = "stopped, nothing written";

std::string Duration(double seconds) {
  char text[32];
  const long long s = std::llround(seconds);
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, s / 60 % 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld s", s);
  }
  return text;
}

// What a run does with a cell in place of the dates' answers: the slot in
// the run's band, the place and altitude.
using CellWork = std::function<void(std::size_t, double, double, float)>;

// A cell's answer on one date of a run, its stage days a part of the ones
// the run keeps for the cell's last date.
struct CellView {
  double index = 0;
  bool terminated = false;
  double prognosisValue = 0;
  std::int32_t prognosisDy = 0;
  std::int32_t lastDy = 0;
  std::span<const std::int16_t> stageDays;
};

// The computation of one band of rows, shared among threads; the threads
// share the bookkeeping and the cell runner, which runs cells side by side.
// The answers of a series are kept compact, a few bytes per cell and date:
// a date's stage days are the first ones of the last date's.
class MapRun {
 public:
  MapRun(const CellRunner& runner, const ElevationGrid& grid, const CellPlaces& places,
         std::int32_t firstRow, std::int32_t lastRow, std::size_t dates, const MapOptions& options,
         std::ostream& err, const CellWork* work = nullptr)
      : work_(work),
        runner_(runner),
        grid_(grid),
        places_(places),
        firstRow_(firstRow),
        lastRow_(lastRow),
        options_(options),
        err_(err),
        cells_(static_cast<std::size_t>(lastRow - firstRow) * static_cast<std::size_t>(grid.cols)),
        answered_(cells_, 0),
        stageDays_(cells_),
        lastDy_(cells_, 0),
        index_(cells_ * dates),
        prognosisValue_(cells_ * dates),
        prognosisDy_(cells_ * dates),
        terminated_(cells_ * dates),
        stageCount_(cells_ * dates) {
    for (std::int32_t r = firstRow; r < lastRow; ++r) {
      for (std::int32_t c = 0; c < grid.cols; ++c) {
        valid_ += grid.Valid(r, c) ? 1 : 0;
      }
    }
  }

  void Run(int threads) {
    start_ = std::chrono::steady_clock::now();
    lastReport_ = start_;
    const std::int32_t rows = lastRow_ - firstRow_;
    threads = std::max(1, std::min(threads, rows));
    nextRow_ = firstRow_;
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
      workers.emplace_back([this] { Rows(); });
    }
    Rows();
    for (std::thread& worker : workers) {
      worker.join();
    }
    if (!error_.empty()) {
      throw MapError(error_);
    }
    if (stopRequested) {
      throw MapError(kStopped);
    }
    std::lock_guard lock(mutex_);
    Report(true);
  }

  std::optional<CellView> Answer(std::size_t date, std::int32_t row, std::int32_t col) const {
    const std::size_t i = Slot(row, col);
    if (answered_[i] == 0) {
      return std::nullopt;
    }
    const std::size_t at = date * cells_ + i;
    return CellView{
        index_[at],          terminated_[at] != 0,
        prognosisValue_[at], prognosisDy_[at],
        lastDy_[i],          std::span<const std::int16_t>(stageDays_[i]).first(stageCount_[at])};
  }
  // Whether every cell's value of the layer on date k is bitwise the one of
  // date k - 1 (the cells without an answer hold 0 on every date).
  bool UnchangedSinceDateBefore(std::string_view layer, std::size_t k) const {
    const auto same = [&](const auto& values) {
      const auto* date = values.data() + k * cells_;
      return std::memcmp(date - cells_, date, cells_ * sizeof(values[0])) == 0;
    };
    if (layer == "index") {
      return same(index_);
    }
    if (layer == "stage_day") {
      return same(stageCount_);  // a date's stage days: the first ones of the last date's
    }
    if (layer == "terminated") {
      return same(terminated_);
    }
    if (layer == "prognosis_value") {
      return same(prognosisValue_);
    }
    if (layer == "prognosis_day") {
      return same(prognosisDy_);
    }
    return false;
  }
  std::int64_t Valid() const { return valid_; }
  bool Answered(std::size_t slot) const { return answered_[slot] != 0; }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::size_t Slot(std::int32_t row, std::int32_t col) const {
    return static_cast<std::size_t>(row - firstRow_) * static_cast<std::size_t>(grid_.cols) +
           static_cast<std::size_t>(col);
  }

  bool Stopping() const { return failed_ || stopRequested; }

  // Each thread takes the next row not yet taken: rows of high cells (a
  // late onset, fewer days to compute) or of no data cost less, so fixed
  // halves would leave one thread idle while the other finishes.
  void Rows() {
    for (std::int32_t r = nextRow_++; r < lastRow_ && !Stopping(); r = nextRow_++) {
      for (std::int32_t c = 0; c < grid_.cols && !Stopping(); ++c) {
        if (!grid_.Valid(r, c)) {
          continue;
        }
        std::string why;
        try {
          if (work_ != nullptr) {
            const GeoPoint place = Place(r, c);
            (*work_)(Slot(r, c), place.longitude, place.latitude, grid_.At(r, c));
            answered_[Slot(r, c)] = 1;
          } else {
            Keep(Slot(r, c), Cell(r, c));
          }
        } catch (const std::exception& error) {
          why = error.what();
        }
        std::int64_t done = 0;
        {
          std::lock_guard lock(mutex_);
          if (!why.empty()) {
            if (error_.empty()) {
              error_ = "cell at row " + std::to_string(r + 1) + ", column " +
                       std::to_string(c + 1) + ": " + why;
            }
            failed_ = true;
            return;
          }
          done = ++done_;
          Report(false);
        }
        if (options_.afterCell) {
          options_.afterCell(done);
        }
      }
    }
  }

  void Keep(std::size_t i, std::vector<CellAnswer> answers) {
    for (std::size_t k = 0; k < answers.size(); ++k) {
      const std::size_t at = k * cells_ + i;
      index_[at] = answers[k].index;
      terminated_[at] = answers[k].terminated ? 1 : 0;
      prognosisValue_[at] = static_cast<float>(answers[k].prognosisValue);
      if (prognosisValue_[at] != answers[k].prognosisValue) {
        throw std::runtime_error("the prognosis value " + ShortestText(answers[k].prognosisValue) +
                                 " is no half step");
      }
      prognosisDy_[at] = static_cast<std::int16_t>(answers[k].prognosisDy);
      stageCount_[at] = static_cast<std::uint8_t>(answers[k].stagesReached);
    }
    lastDy_[i] = static_cast<std::int16_t>(answers.back().lastDy);
    stageDays_[i] = std::move(answers.back().stageDays);
    answered_[i] = 1;
  }

  GeoPoint Place(std::int32_t r, std::int32_t c) const {
    const double x = grid_.CentreX(c);
    const double y = grid_.CentreY(r);
    const std::optional<GeoPoint> place = places_.At(x, y);
    if (!place) {
      throw std::runtime_error("the centre " + ShortestText(x) + " " + ShortestText(y) +
                               " has no geographic position");
    }
    return *place;
  }

  std::vector<CellAnswer> Cell(std::int32_t r, std::int32_t c) {
    const double x = grid_.CentreX(c);
    const double y = grid_.CentreY(r);
    const std::optional<GeoPoint> place = places_.At(x, y);
    if (!place) {
      throw std::runtime_error("the centre " + ShortestText(x) + " " + ShortestText(y) +
                               " has no geographic position");
    }
    return runner_.RunDates(place->longitude, place->latitude, grid_.At(r, c));
  }

  // Called with the mutex held; at most once a second but for the last.
  void Report(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastReport_ < std::chrono::seconds(1)) {
      return;
    }
    lastReport_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0.0;
    char line[200];
    std::snprintf(
        line, sizeof line, "map: %lld of %lld cells (%.0f%%), %.0f cells/s",
        static_cast<long long>(done_), static_cast<long long>(valid_),
        valid_ > 0 ? 100.0 * static_cast<double>(done_) / static_cast<double>(valid_) : 100.0,
        rate);
    err_ << line;
    if (last) {
      err_ << ", " << Duration(seconds) << " in all\n";
    } else {
      err_ << ", about "
           << (rate > 0 ? Duration(static_cast<double>(valid_ - done_) / rate) : std::string("? s"))
           << " left\n";
    }
    err_ << std::flush;
  }

  const CellWork* work_;
  const CellRunner& runner_;
  const ElevationGrid& grid_;
  const CellPlaces& places_;
  std::int32_t firstRow_, lastRow_;
  const MapOptions& options_;
  std::ostream& err_;
  std::size_t cells_;
  std::vector<std::uint8_t> answered_;
  std::vector<std::vector<std::int16_t>> stageDays_;
  std::vector<std::int16_t> lastDy_;
  // [date * cells + cell]
  std::vector<double> index_;
  // A half step, 0 (the onset) or -1 (none): a float holds each exactly,
  // and a series of a large grid holds one for every cell and date.
  std::vector<float> prognosisValue_;
  std::vector<std::int16_t> prognosisDy_;
  std::vector<std::uint8_t> terminated_, stageCount_;
  std::int64_t valid_ = 0;
  std::int64_t done_ = 0;
  std::mutex mutex_;
  std::atomic<bool> failed_ = false;
  std::atomic<std::int32_t> nextRow_ = 0;
  std::string error_;
  std::chrono::steady_clock::time_point start_, lastReport_;
};

// A cell higher or lower than a run takes would end the map part-way, after
// hours, or be answered at an altitude no place has (a hole of -9999 or
// -32768 that the file does not declare as no data); the whole grid is
// checked before the first cell (a tile run too), and the message names the
// cells so they can be set to no data.
void CheckAltitudes(const ElevationGrid& grid, const std::string& dem) {
  constexpr int kNamed = 10;
  struct Side {
    const char* where;
    double limit;
    const char* which;
    std::int64_t count = 0;
    std::string cells;
    std::set<float> values;  // up to two: is there one hole value?
  };
  Side high{"above", MaxSiteAltitude, "highest", 0, {}, {}};
  Side low{"below", MinSiteAltitude, "lowest", 0, {}, {}};
  for (std::int32_t r = 0; r < grid.rows; ++r) {
    for (std::int32_t c = 0; c < grid.cols; ++c) {
      if (!grid.Valid(r, c)) {
        continue;
      }
      const float value = grid.At(r, c);
      Side* side = value > MaxSiteAltitude ? &high : value < MinSiteAltitude ? &low : nullptr;
      if (side == nullptr) {
        continue;
      }
      if (++side->count <= kNamed) {
        side->cells += (side->cells.empty() ? "" : ", ") + std::string("row ") +
                       std::to_string(r + 1) + " column " + std::to_string(c + 1) + " (" +
                       ShortestText(value) + " m)";
      }
      if (side->values.size() < 2) {
        side->values.insert(value);
      }
    }
  }
  std::string message;
  for (const Side* side : {&high, &low}) {
    if (side->count > 0) {
      message += (message.empty() ? "" : "; ") + std::to_string(side->count) +
                 (side->count == 1 ? " cell is " : " cells are ") + side->where + " " +
                 ShortestText(side->limit) + " m, the " + side->which +
                 " altitude a run takes: " + side->cells + (side->count > kNamed ? ", ..." : "");
    }
  }
  if (message.empty()) {
    return;
  }
  if (low.count > 0) {
    const std::string value =
        low.values.size() == 1 ? ShortestText(*low.values.begin()) : std::string("V");
    message += "; if they are holes without a declared no-data value, give --nodata " + value +
               " (cells of that value are then no data), or set them to no data to map the rest";
  } else {
    message += "; set them to no data to map the rest";
  }
  throw MapError(dem + ": " + message);
}

// The cells of the given no-data value become cells without data, as a
// value the file declared would make them.
void ApplyNoData(ElevationGrid& grid, std::optional<double> noData) {
  if (!noData) {
    return;
  }
  const float hole = static_cast<float>(*noData);
  for (float& value : grid.values) {
    if (value == hole) {
      value = std::numeric_limits<float>::quiet_NaN();
    }
  }
}

// What tells one map from another: a tile run's files may join a mosaic only
// with tiles of the same run id. The model counts by its name as the model
// list finds it (without case), the grid by its content (geometry, CRS,
// cells with no-data applied), not by its path.
std::string RunId(const MapOptions& options, TDateTime endDate, const ElevationGrid& grid) {
  const std::string head =
      "model=" + QString::fromStdString(options.model).toLower().toStdString() +
      "\ndate=" + FormatIsoDate(options.date) + "\nend_date=" + FormatIsoDate(endDate) +
      "\nformat=" + FormatName(options.format) + "\ntiles=" + std::to_string(options.tile.count) +
      "\ngrid=" + std::to_string(grid.cols) + " " + std::to_string(grid.rows) + " " +
      ShortestText(grid.west) + " " + ShortestText(grid.north) + " " +
      ShortestText(grid.cellWidth) + " " + ShortestText(grid.cellHeight) +
      "\nnodata=" + (grid.noData ? ShortestText(*grid.noData) : std::string("none")) +
      "\nzero_is_blank=" + (grid.zeroIsBlank ? "1" : "0") + "\ncrs=" + grid.crsWkt + "\n";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(head.data(), static_cast<qsizetype>(head.size())));
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(grid.values.data()),
                              static_cast<qsizetype>(grid.values.size() * sizeof(float))));
  return hash.result().toHex().left(16).toStdString();
}

// The outputs and how they are stored; the mosaic reads the same table.
struct LayerDef {
  const char* name;
  LayerType type;
  double noData;
};
constexpr LayerDef kLayers[] = {
    {"index", LayerType::Float64, -9999},       {"stage_day", LayerType::Int16, -9999},
    {"terminated", LayerType::Byte, 255},       {"prognosis_value", LayerType::Float64, -9999},
    {"prognosis_day", LayerType::Int16, -9999},
};

// Metres, as the grid gave them (a float is exactly a double).
constexpr LayerDef kAltitudeLayer{"altitude", LayerType::Float64, -9999};

}  // namespace

std::string StageKey(std::size_t stage) {
  if (stage == 0) {
    return "onset";
  }
  std::string text = "g" + ShortestText(static_cast<double>(stage) / 2);
  std::replace(text.begin(), text.end(), '.', '_');
  return text;
}

namespace {

std::string StageName(std::size_t stage) {
  return stage == 0 ? std::string("onset") : ShortestText(static_cast<double>(stage) / 2);
}
std::string StageDescription(std::size_t stage) {
  return stage == 0 ? std::string("day of year of swarming onset (0: not reached)")
                    : "day of year G reached " + StageName(stage) + " (0: not reached)";
}

std::string TileSuffix(const MapTile& tile) {
  return tile.count == 1 ? std::string()
                         : "_tile" + std::to_string(tile.index) + "of" + std::to_string(tile.count);
}

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void Key(JsonWriter& w, const std::string& key) {
  w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
}
void Text(JsonWriter& w, const std::string& text) {
  w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}
void Number(JsonWriter& w, double value) {
  std::isfinite(value) ? static_cast<void>(w.Double(value)) : static_cast<void>(w.Null());
}

std::string QuickLookTitle(const std::string& model, TDateTime date) {
  return "Development index - model " + model + ", " + FormatIsoDate(date);
}

// What a tile's summary carries for the mosaic besides the figures.
struct SummaryParts {
  std::string model;
  TDateTime date = 0, endDate = 0;
  std::string dem, placement, format, tile, crs;
  std::string runId;
  int threads = 1;
  std::int64_t cells = 0;
  double seconds = 0, low = 0, high = 0;
  std::vector<std::int64_t> stages;  // [0] not swarmed, [1 + k] stage k
  RasterGeometry grid;               // the whole grid
  std::int32_t firstRow = 0, rows = 0;
  std::vector<std::string> files;
  std::vector<std::string> sources;  // a mosaic's own links to the tile files
};

// The whole grid and the rows of it a run wrote, as the mosaic reads them.
void WriteGrid(JsonWriter& w, const RasterGeometry& grid, std::int32_t firstRow,
               std::int32_t rows) {
  Key(w, "grid");
  w.StartObject();
  Key(w, "cols"), w.Int(grid.cols);
  Key(w, "rows"), w.Int(grid.rows);
  Key(w, "west"), w.Double(grid.west);
  Key(w, "north"), w.Double(grid.north);
  Key(w, "cell_width"), w.Double(grid.cellWidth);
  Key(w, "cell_height"), w.Double(grid.cellHeight);
  Key(w, "first_row"), w.Int(firstRow);
  Key(w, "band_rows"), w.Int(rows);
  Key(w, "crs"), Text(w, grid.wkt);
  w.EndObject();
}

std::string SummaryJson(const SummaryParts& s) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  Key(w, "model"), Text(w, s.model);
  Key(w, "date"), Text(w, FormatIsoDate(s.date));
  Key(w, "end_date"), Text(w, FormatIsoDate(s.endDate));
  Key(w, "dem"), Text(w, s.dem);
  Key(w, "placement"), Text(w, s.placement);
  Key(w, "format"), Text(w, s.format);
  Key(w, "tile");
  s.tile.empty() ? static_cast<void>(w.Null()) : Text(w, s.tile);
  Key(w, "run_id"), Text(w, s.runId);
  Key(w, "threads"), w.Int(s.threads);
  Key(w, "cells"), w.Int64(s.cells);
  Key(w, "seconds"), Number(w, s.seconds);
  Key(w, "cells_per_second"), Number(w, s.seconds > 0 ? s.cells / s.seconds : 0);
  Key(w, "index_min"), Number(w, s.low);
  Key(w, "index_max"), Number(w, s.high);
  Key(w, "stages");
  w.StartObject();
  for (std::size_t i = 0; i < s.stages.size(); ++i) {
    Key(w, i == 0 ? std::string("not swarmed") : StageName(i - 1));
    w.Int64(s.stages[i]);
  }
  w.EndObject();
  WriteGrid(w, s.grid, s.firstRow, s.rows);
  Key(w, "files");
  w.StartArray();
  for (const std::string& file : s.files) {
    Text(w, file);
  }
  w.EndArray();
  if (!s.sources.empty()) {
    Key(w, "sources");
    w.StartArray();
    for (const std::string& file : s.sources) {
      Text(w, file);
    }
    w.EndArray();
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace

void RequestMapStop() {
  stopRequested = true;
}

namespace {

// What every date of a run shares.
struct RunContext {
  const MapOptions& options;
  const ElevationGrid& grid;
  const CellPlaces& places;
  const RasterGeometry& whole;
  std::int32_t firstRow = 0, lastRow = 0;
  std::string suffix;
};

// The files a series encoded for its date before, by layer: a layer whose
// cells did not change since (the altitude always, the stage days between
// two steps, every layer after development ended) takes the same bytes
// again, as encoding the same cells would give.
class EncodedLayers {
 public:
  const std::vector<MapFile>* Find(const std::string& layer) const {
    const auto found = files_.find(layer);
    return found == files_.end() ? nullptr : &found->second;
  }
  void Keep(const std::string& layer, std::vector<MapFile> files) {
    files_[layer] = std::move(files);
  }

 private:
  std::map<std::string, std::vector<MapFile>> files_;
};

// The files of one date's map, as a single-date run of that date writes
// them; `index` receives the index layer's cells and `runId` the map's run
// id. A series passes the layers of its dates so far (`encoded`).
std::vector<MapFile> DateFiles(const RunContext& context, const MapRun& run, std::size_t k,
                               TDateTime date, TDateTime endDate, std::string* summaryText,
                               std::vector<double>* index, std::string* runId,
                               EncodedLayers* encoded) {
  const MapOptions& options = context.options;
  const ElevationGrid& grid = context.grid;
  const MapTile tile = options.tile;
  const std::int32_t firstRow = context.firstRow;
  // The layers of the band, cell by cell.
  const std::int32_t rows = context.lastRow - firstRow;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(grid.cols);
  const auto answer = [&](std::size_t i) {
    return run.Answer(k, firstRow + static_cast<std::int32_t>(i / grid.cols),
                      static_cast<std::int32_t>(i % grid.cols));
  };
  std::size_t stageBands = 1;
  SummaryParts summary;
  summary.low = std::numeric_limits<double>::infinity();
  summary.high = -summary.low;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto a = answer(i)) {
      stageBands = std::max(stageBands, a->stageDays.size());
      summary.low = std::min(summary.low, a->index);
      summary.high = std::max(summary.high, a->index);
    }
  }
  summary.stages.assign(stageBands + 1, 0);
  // The files of the date before that a series takes over where the layer's
  // cells did not change; those layers are not filled.
  const auto reused = [&](const char* layer) -> const std::vector<MapFile>* {
    return encoded != nullptr && k > 0 && run.UnchangedSinceDateBefore(layer, k)
               ? encoded->Find(layer)
               : nullptr;
  };
  std::vector<MapLayer> layers;
  std::vector<const std::vector<MapFile>*> before;
  for (const LayerDef& def : kLayers) {
    MapLayer layer{def.name, def.type, def.noData, {}};
    before.push_back(reused(def.name));
    const std::size_t bands = std::string(def.name) == "stage_day" ? stageBands : 1;
    for (std::size_t b = 0; b < bands; ++b) {
      layer.bands.push_back(
          {bands == 1 && b == 0 && std::string(def.name) != "stage_day" ? std::string()
                                                                        : StageKey(b),
           std::string(def.name) == "stage_day" ? StageDescription(b) : std::string(def.name),
           std::vector<double>(before.back() != nullptr ? 0 : count, def.noData)});
    }
    layers.push_back(std::move(layer));
  }
  // The index is filled whatever: the series' band of the date takes it.
  if (before[0] != nullptr) {
    layers[0].bands[0].values.assign(count, kLayers[0].noData);
  }
  std::vector<double> quickLook(count, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < count; ++i) {
    const auto a = answer(i);
    if (!a) {
      continue;
    }
    quickLook[i] = a->index;
    layers[0].bands[0].values[i] = a->index;
    if (before[1] == nullptr) {
      for (std::size_t b = 0; b < stageBands; ++b) {
        layers[1].bands[b].values[i] = b < a->stageDays.size() ? a->stageDays[b] : 0;
      }
    }
    if (before[2] == nullptr) {
      layers[2].bands[0].values[i] = a->terminated ? 1 : 0;
    }
    if (before[3] == nullptr) {
      layers[3].bands[0].values[i] = a->prognosisValue;
    }
    if (before[4] == nullptr) {
      layers[4].bands[0].values[i] = a->prognosisDy;
    }
    ++summary.stages[a->stageDays.size()];
  }

  // The altitude every cell was answered at, so a reader of the map (the
  // service's cell answer) runs the model at the very same place. A tile run
  // keeps its files as they were: a mosaic's cells are not served one by one.
  if (tile.count == 1) {
    MapLayer altitude{kAltitudeLayer.name, kAltitudeLayer.type, kAltitudeLayer.noData, {}};
    before.push_back(encoded != nullptr ? encoded->Find(kAltitudeLayer.name) : nullptr);
    altitude.bands.push_back(
        {std::string(), kAltitudeLayer.name,
         std::vector<double>(before.back() != nullptr ? 0 : count, kAltitudeLayer.noData)});
    for (std::size_t i = 0; i < count && before.back() == nullptr; ++i) {
      if (answer(i)) {
        altitude.bands[0].values[i] = grid.At(firstRow + static_cast<std::int32_t>(i / grid.cols),
                                              static_cast<std::int32_t>(i % grid.cols));
      }
    }
    layers.push_back(std::move(altitude));
  }

  RasterGeometry band = context.whole;
  band.rows = rows;
  band.north = grid.north - firstRow * grid.cellHeight;
  std::vector<MapFile> files;
  for (std::size_t l = 0; l < layers.size(); ++l) {
    std::vector<MapFile> layerFiles =
        before[l] != nullptr ? *before[l]
                             : EncodeLayer(layers[l], band, options.format, context.suffix);
    files.insert(files.end(), layerFiles.begin(), layerFiles.end());
    if (encoded != nullptr) {
      encoded->Keep(layers[l].name, std::move(layerFiles));
    }
  }
  if (index != nullptr) {
    *index = std::move(layers[0].bands[0].values);
  }
  layers.clear();
  if (tile.count == 1) {
    files.push_back({"index.png", QuickLookPng({grid.cols, rows, grid.cellWidth, grid.cellHeight,
                                                quickLook, QuickLookTitle(options.model, date)})});
  }
  MapOptions dated = options;
  dated.date = date;
  summary.model = options.model;
  summary.date = date;
  summary.endDate = endDate;
  summary.dem = options.dem;
  summary.placement = context.places.Method();
  summary.format = FormatName(options.format);
  summary.runId = RunId(dated, endDate, grid);
  if (runId != nullptr) {
    *runId = summary.runId;
  }
  summary.tile = tile.count == 1 ? std::string()
                                 : std::to_string(tile.index) + "/" + std::to_string(tile.count);
  summary.threads = options.threads;
  summary.cells = run.Valid();
  summary.seconds = run.Seconds();
  summary.grid = context.whole;
  summary.firstRow = firstRow;
  summary.rows = rows;
  for (const MapFile& file : files) {
    summary.files.push_back(file.name);
  }
  *summaryText = SummaryJson(summary);
  files.push_back({"summary" + context.suffix + ".json", *summaryText});
  return files;
}

// A folder of a series' output directory, made when it is first published
// into; an existing one must take a map as the output directory does.
void CheckSeriesFolder(const std::filesystem::path& folder, const std::string& suffix) {
  std::error_code error;
  if (std::filesystem::exists(folder, error)) {
    const PublishTurn turn(folder);
    CheckPublishable(turn, suffix);
  }
}

void PublishSeriesFolder(const std::filesystem::path& folder, const std::vector<MapFile>& files,
                         const std::function<void(const std::filesystem::path&)>& beforeSwitch) {
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (error) {
    throw MapError(folder.string() + ": cannot be made: " + error.message());
  }
  const PublishTurn turn(folder);
  PublishFiles(turn, files, beforeSwitch);
}

// Publishes a series' folders on a thread of its own while the next date is
// encoded: publishing mostly waits for the disk (every file flushed, the
// folder it replaces removed). One folder waits at most, so memory holds the
// files of two dates. A folder fails as it would in turn: the dates before
// it stay published, none after it is.
class FolderPublisher {
 public:
  FolderPublisher(const MapOptions& options, std::ostream& err)
      : options_(options), err_(err), thread_([this] { Loop(); }) {}
  // Without Finish (an error or a stop): the folder waiting is dropped, the
  // one in progress completed.
  ~FolderPublisher() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      waiting_.reset();
    }
    changed_.notify_all();
    thread_.join();
  }
  FolderPublisher(const FolderPublisher&) = delete;
  FolderPublisher& operator=(const FolderPublisher&) = delete;

  // Throws the error of a folder before.
  void Publish(std::filesystem::path folder, std::vector<MapFile> files, std::string name) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_ || error_; });
    if (error_) {
      std::rethrow_exception(error_);
    }
    waiting_ = Job{std::move(folder), std::move(files), std::move(name)};
    changed_.notify_all();
  }

  // Waits for every folder; throws the first error.
  void Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return (!waiting_ && !busy_) || error_; });
    if (error_) {
      std::rethrow_exception(error_);
    }
  }

 private:
  struct Job {
    std::filesystem::path folder;
    std::vector<MapFile> files;
    std::string name;
  };

  void Loop() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return waiting_ || closing_; });
      if (!waiting_) {
        return;
      }
      Job job = std::move(*waiting_);
      waiting_.reset();
      busy_ = true;
      lock.unlock();
      std::exception_ptr error;
      try {
        if (stopRequested) {
          throw MapError(kStopped);
        }
        PublishSeriesFolder(job.folder, job.files, options_.beforePublish);
        err_ << "map: " << job.name << " published\n" << std::flush;
      } catch (...) {
        error = std::current_exception();
      }
      job.files.clear();
      lock.lock();
      busy_ = false;
      if (error && !error_) {
        error_ = error;
      }
      if (error_) {
        waiting_.reset();
      }
      changed_.notify_all();
    }
  }

  const MapOptions& options_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Job> waiting_;
  bool busy_ = false;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts with everything above made
};

// The grid, the format and the tile of a series' or an outlook's summary.
void SourceAndTile(JsonWriter& w, const MapOptions& options) {
  Key(w, "dem"), Text(w, options.dem);
  Key(w, "format"), Text(w, FormatName(options.format));
  Key(w, "tile");
  options.tile.count == 1
      ? static_cast<void>(w.Null())
      : Text(w, std::to_string(options.tile.index) + "/" + std::to_string(options.tile.count));
}

// The end of a series' or an outlook's summary, shared by both: the cells,
// the time and the files, then the folder published whole with the summary.
std::string FinishSummary(JsonWriter& w, const rapidjson::StringBuffer& buffer, const MapRun& run,
                          const RunContext& context, std::vector<MapFile>& files,
                          const std::filesystem::path& folder) {
  Key(w, "cells"), w.Int64(run.Valid());
  Key(w, "seconds"), Number(w, run.Seconds());
  Key(w, "files");
  w.StartArray();
  for (const MapFile& file : files) {
    Text(w, file.name);
  }
  w.EndArray();
  w.EndObject();
  const std::string text = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  files.push_back({"summary" + context.suffix + ".json", text});
  if (stopRequested) {
    throw MapError(kStopped);
  }
  PublishSeriesFolder(folder, files, context.options.beforePublish);
  return text;
}

// The maps of every date of a series, each published whole in its own
// folder as the single-date run of that date publishes it, then the series'
// own rasters: the index of each date as a band, written as each date is
// done, and the generations of the season up to the last date.
std::string PublishSeries(const RunContext& context, const MapRun& run, std::ostream& err) {
  const MapOptions& options = context.options;
  const ElevationGrid& grid = context.grid;
  const std::int32_t rows = context.lastRow - context.firstRow;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(grid.cols);
  RasterGeometry band = context.whole;
  band.rows = rows;
  band.north = grid.north - context.firstRow * grid.cellHeight;
  GeoTiffBands seriesIndex("index" + context.suffix + ".tif", band,
                           static_cast<int>(options.dates.size()), kLayers[0].type,
                           kLayers[0].noData, true);
  std::vector<std::string> runIds;
  EncodedLayers encoded;
  FolderPublisher publisher(options, err);
  for (std::size_t k = 0; k < options.dates.size(); ++k) {
    const TDateTime date = options.dates[k];
    std::string text;
    std::vector<double> index;
    std::string runId;
    std::vector<MapFile> files =
        DateFiles(context, run, k, date, date, &text, &index, &runId, &encoded);
    if (stopRequested) {
      throw MapError(kStopped);
    }
    publisher.Publish(options.outDir / FormatIsoDate(date), std::move(files), FormatIsoDate(date));
    seriesIndex.Write(static_cast<int>(k), FormatIsoDate(date), index);
    runIds.push_back(std::move(runId));
  }
  publisher.Finish();
  std::vector<MapFile> files;
  files.push_back(seriesIndex.Finish());

  // The season's end: the generations completed by the last day computed
  // (the index rounded down to a half step) and the day development ended.
  const std::size_t last = options.dates.size() - 1;
  MapLayer generations{"generations", LayerType::Float64, kLayers[0].noData, {}};
  generations.bands.push_back({"completed", "completed generations (half steps)",
                               std::vector<double>(count, kLayers[0].noData)});
  generations.bands.push_back({"terminated_day",
                               "day of year development terminated (0: not terminated)",
                               std::vector<double>(count, kLayers[0].noData)});
  for (std::size_t i = 0; i < count; ++i) {
    const auto a = run.Answer(last, context.firstRow + static_cast<std::int32_t>(i / grid.cols),
                              static_cast<std::int32_t>(i % grid.cols));
    if (a) {
      generations.bands[0].values[i] = a->index > 0 ? std::floor(a->index * 2) / 2 : 0;
      generations.bands[1].values[i] = a->terminated ? a->lastDy : 0;
    }
  }
  // Always a GeoTIFF, as the series' index: files for GIS users.
  for (MapFile& file : EncodeLayer(generations, band, MapFormat::GTiff, context.suffix)) {
    files.push_back(std::move(file));
  }

  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  Key(w, "model"), Text(w, options.model);
  Key(w, "series"), Text(w, runIds.back());
  Key(w, "dates");
  w.StartArray();
  for (const TDateTime date : options.dates) {
    Text(w, FormatIsoDate(date));
  }
  w.EndArray();
  Key(w, "run_ids");
  w.StartArray();
  for (const std::string& id : runIds) {
    Text(w, id);
  }
  w.EndArray();
  SourceAndTile(w, options);
  return FinishSummary(w, buffer, run, context, files, options.outDir / "series");
}

// One cell's outlook: per stage step the median day of year (0: no analog
// year reaches it) and the share of analog years that reach it.
struct OutlookCell {
  std::vector<std::int16_t> medianDy;
  std::vector<double> share;
  std::vector<bool> after;  // reached after the date, not on or before it
};

// The outlook of every cell: for each stage step that an analog year reaches
// after the date in some cell, the median day and the share of the years.
std::string PublishOutlook(const RunContext& context, TModelModule& model, std::ostream& err) {
  const MapOptions& options = context.options;
  const ElevationGrid& grid = context.grid;
  const int year = DecodeDate(options.date).year;
  const auto weather = model.WeatherYearsAround(year, std::max(1, model.Setup.Params.StartDay - 1));
  const OutlookModel inputs{&model.Setup.Params, &model.Setup.Coefficients(), model.Grid,
                            model.GridProblem};
  // What does not depend on the place (the scenarios' rows and runners) is
  // made once; a plan that cannot be made fails every cell alike.
  std::unique_ptr<const OutlookPlan> plan;
  try {
    plan = std::make_unique<const OutlookPlan>(inputs, *weather, options.date,
                                               std::vector<TWeatherDay>{});
  } catch (const OutlookError& error) {
    throw MapError(error.what());
  }
  const std::int32_t rows = context.lastRow - context.firstRow;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(grid.cols);
  std::vector<OutlookCell> cells(count);
  std::mutex mutex;
  std::optional<SeasonOutlook> first;  // the years of the first cell answered
  const CellWork work = [&](std::size_t slot, double longitude, double latitude, float altitude) {
    OutlookRequest request;
    request.Longitude = longitude;
    request.Latitude = latitude;
    request.Date = options.date;
    request.Altitude = altitude;
    SeasonOutlook outlook = plan->Run(request);
    OutlookCell& cell = cells[slot];
    for (const OutlookStage& stage : outlook.Stages) {
      cell.medianDy.push_back(
          static_cast<std::int16_t>(stage.Median == 0 ? 0 : DayOfYear(stage.Median)));
      cell.share.push_back(stage.Share);
      cell.after.push_back(stage.Reached == 0 && stage.Years > 0);
    }
    std::lock_guard lock(mutex);
    if (!first) {
      outlook.Stages.clear();
      first = std::move(outlook);
    }
  };
  const CellRunner runner(model, options.date, options.date);
  MapRun run(runner, grid, context.places, context.firstRow, context.lastRow, 0, options, err,
             &work);
  if (run.Valid() == 0) {
    throw MapError(options.dem + ": no cell with data in the rows to map");
  }
  run.Run(options.threads);

  std::size_t steps = 0;
  std::vector<bool> wanted;
  for (const OutlookCell& cell : cells) {
    steps = std::max(steps, cell.after.size());
    wanted.resize(steps, false);
    for (std::size_t k = 0; k < cell.after.size(); ++k) {
      wanted[k] = wanted[k] || cell.after[k];
    }
  }
  RasterGeometry band = context.whole;
  band.rows = rows;
  band.north = grid.north - context.firstRow * grid.cellHeight;
  std::vector<MapFile> files;
  std::vector<std::string> keys, written;
  // A tile writes every step up to its last one, also those no cell of it
  // reaches after the date: another tile's cells may, and the mosaic then
  // needs these cells' values of that step.
  const bool tiled = options.tile.count > 1;
  if (tiled) {
    steps = std::max<std::size_t>(steps, 1);
    wanted.resize(steps, false);
  }
  for (std::size_t k = 0; k < steps; ++k) {
    if (wanted[k]) {
      keys.push_back(StageKey(k));
    } else if (!tiled) {
      continue;
    }
    written.push_back(StageKey(k));
    MapLayer median{"median_day_" + StageKey(k), LayerType::Int16, -9999, {}};
    median.bands.push_back({std::string(),
                            "median day of year G " + StageName(k) + " is reached (outlook)",
                            std::vector<double>(count, -9999)});
    MapLayer share{"share_" + StageKey(k), LayerType::Float64, -9999, {}};
    share.bands.push_back({std::string(), "share of analog years reaching G " + StageName(k),
                           std::vector<double>(count, -9999)});
    for (std::size_t i = 0; i < count; ++i) {
      if (!run.Answered(i)) {
        continue;
      }
      const OutlookCell& cell = cells[i];
      const bool has = k < cell.medianDy.size() && cell.medianDy[k] != 0;
      median.bands[0].values[i] = has ? cell.medianDy[k] : -9999;
      share.bands[0].values[i] = k < cell.share.size() ? cell.share[k] : 0;
    }
    for (const MapLayer* layer : {&median, &share}) {
      for (MapFile& file : EncodeLayer(*layer, band, options.format, context.suffix)) {
        files.push_back(std::move(file));
      }
    }
  }

  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  Key(w, "model"), Text(w, options.model);
  Key(w, "date"), Text(w, FormatIsoDate(options.date));
  SourceAndTile(w, options);
  Key(w, "analog_years");
  w.StartArray();
  for (const int analog : first->AnalogYears) {
    w.Int(analog);
  }
  w.EndArray();
  Key(w, "skipped_years");
  w.StartArray();
  for (const SkippedYear& skipped : first->Skipped) {
    w.StartObject();
    Key(w, "year"), w.Int(skipped.Year);
    Key(w, "reason"), Text(w, skipped.Reason);
    w.EndObject();
  }
  w.EndArray();
  Key(w, "steps");
  w.StartArray();
  for (const std::string& key : keys) {
    Text(w, key);
  }
  w.EndArray();
  if (tiled) {
    Key(w, "written_steps");
    w.StartArray();
    for (const std::string& key : written) {
      Text(w, key);
    }
    w.EndArray();
  }
  Key(w, "run_id"), Text(w, RunId(options, options.date, grid));
  WriteGrid(w, context.whole, context.firstRow, rows);
  return FinishSummary(w, buffer, run, context, files, options.outDir / "outlook");
}

}  // namespace

std::string RunMap(const MapOptions& options, std::ostream& err) {
  stopRequested = false;
  const StopSignals stopSignals(options.stopOnSignals);
  const MapTile tile = options.tile;
  const std::string suffix = TileSuffix(tile);
  const bool series = !options.dates.empty();
  if (series && options.outlook) {
    throw MapOptionError("an outlook map is of one date, not a series");
  }
  const TDateTime endDate = series                 ? options.dates.back()
                            : options.endDate != 0 ? options.endDate
                                                   : options.date;
  if (series) {
    if (options.endDate != 0) {
      throw MapOptionError("a map of many dates takes no end date: each date is its own end");
    }
    for (std::size_t k = 0; k < options.dates.size(); ++k) {
      if (DecodeDate(options.dates[k]).year != DecodeDate(options.dates.front()).year) {
        throw MapOptionError("the dates of a series are of one year (a season), not " +
                             FormatIsoDate(options.dates.front()) + " and " +
                             FormatIsoDate(options.dates[k]));
      }
      if (k > 0 && std::floor(options.dates[k]) <= std::floor(options.dates[k - 1])) {
        throw MapOptionError(
            "the dates of a series ascend, each once: " + FormatIsoDate(options.dates[k]) +
            " follows " + FormatIsoDate(options.dates[k - 1]));
      }
    }
  }

  // Every check that can fail comes before the first cell, and nothing is
  // written before the last one.
  if (series || options.outlook) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.outDir, error)) {
      throw MapError(options.outDir.string() + ": not a directory");
    }
    for (const TDateTime date : options.dates) {
      CheckSeriesFolder(options.outDir / FormatIsoDate(date), suffix);
    }
    CheckSeriesFolder(options.outDir / (series ? "series" : "outlook"), suffix);
  } else {
    const PublishTurn turn(options.outDir);
    CheckPublishable(turn, suffix);
  }
  ElevationGrid grid = LoadElevationGrid(options.dem);
  ApplyNoData(grid, options.noData);
  const CellPlaces places(grid);
  RasterGeometry whole{grid.cols,      grid.rows,       grid.west,         grid.north,
                       grid.cellWidth, grid.cellHeight, places.OutputWkt()};
  if (options.format == MapFormat::Asc && !AsciiGridCanHold(whole)) {
    throw MapError(options.dem + ": the cells are not square (" + ShortestText(grid.cellWidth) +
                   " x " + ShortestText(grid.cellHeight) +
                   "), which an ASCII grid cannot hold; use --format gtiff");
  }
  if (tile.count > grid.rows) {
    throw MapOptionError("--tile: " + std::to_string(tile.count) + " tiles for " +
                         std::to_string(grid.rows) + " rows");
  }
  CheckAltitudes(grid, options.dem);
  const std::int32_t firstRow = grid.rows * (tile.index - 1) / tile.count;
  const std::int32_t lastRow = grid.rows * tile.index / tile.count;

  // A model list of this run's own: nothing process-wide is read or left.
  ModelLibrary library(QString::fromStdString(options.appdata));
  const int id = library.Find(QString::fromStdString(options.model));
  std::string why;
  TModelModule* model = id < 0 ? nullptr : library.Model(id, &why);
  if (model == nullptr) {
    throw MapError("model \"" + options.model + "\" cannot be initialized" +
                   (why.empty() ? " (model list in " + options.appdata + ")" : ": " + why));
  }
  library.SetEndDate(endDate);
  if (options.outlook) {
    // A cell without an outlook (no weather of the year, no analog year)
    // ends the run with the reason, as any cell's failure does.
    const RunContext context{options, grid, places, whole, firstRow, lastRow, suffix};
    return PublishOutlook(context, *model, err);
  }

  const CellRunner runner =
      series ? CellRunner(*model, options.dates) : CellRunner(*model, options.date, endDate);
  MapRun run(runner, grid, places, firstRow, lastRow, series ? options.dates.size() : 1, options,
             err);
  if (run.Valid() == 0) {
    throw MapError(options.dem + ": no cell with data in the rows to map");
  }
  run.Run(options.threads);

  const RunContext context{options, grid, places, whole, firstRow, lastRow, suffix};
  std::string text;
  if (!series) {
    const std::vector<MapFile> files =
        DateFiles(context, run, 0, options.date, endDate, &text, nullptr, nullptr, nullptr);
    if (stopRequested) {
      throw MapError(kStopped);
    }
    const PublishTurn turn(options.outDir);
    PublishFiles(turn, files, options.beforePublish);
    return text;
  }
  return PublishSeries(context, run, err);
}

namespace {

std::string XmlText(const std::string& text) {
  std::string escaped;
  for (const char ch : text) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

const char* VrtType(LayerType type) {
  switch (type) {
    case LayerType::Int16:
      return "Int16";
    case LayerType::Byte:
      return "Byte";
    case LayerType::Float64:
      break;
  }
  return "Float64";
}

struct TileSummary {
  rapidjson::Document json;
  int bands = 1;  // stage-day bands
  std::int32_t firstRow = 0, rows = 0;
  std::string runId;
};

// The file of a tile that holds a layer's band (0-based).
std::string TileFile(const LayerDef& def, int band, const MapTile& tile, MapFormat format) {
  const std::string suffix = TileSuffix(tile);
  if (format == MapFormat::GTiff) {
    return std::string(def.name) + suffix + ".tif";
  }
  return std::string(def.name) +
         (std::string(def.name) == "stage_day" ? "_" + StageKey(static_cast<std::size_t>(band))
                                               : std::string()) +
         suffix + ".asc";
}

// The mosaic's own name for a tile file: a link no tile run writes, so the
// published VRTs read the tiles they were made of. GDAL finds an ASCII
// grid's ".prj" beside it by the same stem.
std::string MosaicSource(const std::string& tileFile, const std::string& runId) {
  const std::filesystem::path name(tileFile);
  return name.stem().string() + ".run-" + runId + name.extension().string();
}

// The VRT's SRS element. GDAL reads a VRT's coordinates in the CRS's own axis
// order unless the mapping says otherwise; a geotransform is always
// easting/longitude first, so the mapping comes from the CRS itself (2,1 for
// a CRS that names latitude or northing first).
std::string VrtSrs(const std::string& wkt) {
  std::string mapping = "1,2";
  OGRSpatialReference srs;
  if (srs.importFromWkt(wkt.c_str()) == OGRERR_NONE) {
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    mapping.clear();
    for (const int axis : srs.GetDataAxisToSRSAxisMapping()) {
      mapping += (mapping.empty() ? "" : ",") + std::to_string(axis);
    }
  }
  return "  <SRS dataAxisToSRSAxisMapping=\"" + mapping + "\">" + XmlText(wkt) + "</SRS>\n";
}

// A VRT's opening: its size, CRS and placement, the grid's.
std::string VrtHead(const RasterGeometry& grid) {
  std::string xml = "<VRTDataset rasterXSize=\"" + std::to_string(grid.cols) + "\" rasterYSize=\"" +
                    std::to_string(grid.rows) + "\">\n";
  if (!grid.wkt.empty()) {
    xml += VrtSrs(grid.wkt);
  }
  xml += "  <GeoTransform>" + ShortestText(grid.west) + ", " + ShortestText(grid.cellWidth) +
         ", 0, " + ShortestText(grid.north) + ", 0, " + ShortestText(-grid.cellHeight) +
         "</GeoTransform>\n";
  return xml;
}

// The end of a tile's source in a VRT band: as it is, or where the tile
// lacks the band, its first band scaled by 0 (no-data cells kept).
std::string VrtSourceEnd(bool has, double noData) {
  if (has) {
    return "    </SimpleSource>\n";
  }
  return "      <ScaleOffset>0</ScaleOffset>\n      <ScaleRatio>0</ScaleRatio>\n"
         "      <NODATA>" +
         ShortestText(noData) + "</NODATA>\n    </ComplexSource>\n";
}

// The VRT of one layer over all tiles. A tile that reached fewer stage steps
// than another gives its cells 0 (not reached) in the later bands: its onset
// band scaled by 0, which keeps its no-data cells.
// With a run id the sources are the mosaic's links (MosaicSource), without
// one the tile files themselves.
std::string LayerVrt(const LayerDef& def, int bands, const RasterGeometry& grid,
                     const std::vector<TileSummary>& tiles, MapFormat format,
                     const std::string& directory, const std::string& runId,
                     const std::vector<std::string>& descriptions = {}) {
  const bool stages = std::string(def.name) == "stage_day";
  const std::string relative = directory.empty() ? "1" : "0";
  std::string xml = VrtHead(grid);
  const int count = static_cast<int>(tiles.size());
  for (int b = 0; b < bands; ++b) {
    xml += "  <VRTRasterBand dataType=\"" + std::string(VrtType(def.type)) + "\" band=\"" +
           std::to_string(b + 1) + "\">\n";
    xml += "    <Description>" +
           XmlText(b < static_cast<int>(descriptions.size())
                       ? descriptions[static_cast<std::size_t>(b)]
                   : stages ? StageDescription(static_cast<std::size_t>(b))
                            : std::string(def.name)) +
           "</Description>\n";
    xml += "    <NoDataValue>" + ShortestText(def.noData) + "</NoDataValue>\n";
    for (int t = 0; t < count; ++t) {
      const TileSummary& tile = tiles[static_cast<std::size_t>(t)];
      const bool has = !stages || b < tile.bands;
      const int sourceBand = has ? b : 0;
      const std::string tileFile = TileFile(def, sourceBand, {t + 1, count}, format);
      const std::string file = runId.empty() ? tileFile : MosaicSource(tileFile, runId);
      const int fileBand = format == MapFormat::GTiff ? sourceBand + 1 : 1;
      const std::string rect = "xOff=\"0\" yOff=\"" + std::to_string(tile.firstRow) +
                               "\" xSize=\"" + std::to_string(grid.cols) + "\" ySize=\"" +
                               std::to_string(tile.rows) + "\"";
      xml += has ? "    <SimpleSource>\n" : "    <ComplexSource>\n";
      xml += "      <SourceFilename relativeToVRT=\"" + relative + "\">" +
             XmlText(directory + file) + "</SourceFilename>\n";
      xml += "      <SourceBand>" + std::to_string(fileBand) + "</SourceBand>\n";
      xml += "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + std::to_string(grid.cols) +
             "\" ySize=\"" + std::to_string(tile.rows) + "\"/>\n";
      xml += "      <DstRect " + rect + "/>\n";
      xml += VrtSourceEnd(has, def.noData);
    }
    xml += "  </VRTRasterBand>\n";
  }
  return xml + "</VRTDataset>\n";
}

std::string Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject() || !object.HasMember(name)) {
    return {};
  }
  const rapidjson::Value& value = object[name];
  if (value.IsString()) {
    return value.GetString();
  }
  if (value.IsNumber()) {
    return ShortestText(value.GetDouble());
  }
  return {};
}

double NumberMember(const rapidjson::Value& object, const char* name, double fallback) {
  return object.IsObject() && object.HasMember(name) && object[name].IsNumber()
             ? object[name].GetDouble()
             : fallback;
}

}  // namespace

namespace {

std::string TileName(int index, int count) {
  return "tile " + std::to_string(index) + " of " + std::to_string(count);
}
std::string RunAgain(int index, int count) {
  return "run it again with --tile " + std::to_string(index) + "/" + std::to_string(count);
}

// One run id for all tiles; otherwise the message names which tiles are of
// which run (and that run's model and dates).
void CheckOneRun(const std::vector<TileSummary>& tiles) {
  std::vector<std::string> runs;
  for (const TileSummary& tile : tiles) {
    if (std::find(runs.begin(), runs.end(), tile.runId) == runs.end()) {
      runs.push_back(tile.runId);
    }
  }
  if (runs.size() == 1) {
    return;
  }
  const int count = static_cast<int>(tiles.size());
  std::string groups;
  for (const std::string& run : runs) {
    std::string members;
    int first = -1, n = 0;
    for (int t = 0; t < count; ++t) {
      if (tiles[static_cast<std::size_t>(t)].runId == run) {
        members += (members.empty() ? "" : ", ") + std::to_string(t + 1);
        first = first < 0 ? t : first;
        ++n;
      }
    }
    const rapidjson::Value& json = tiles[static_cast<std::size_t>(first)].json;
    groups += (groups.empty() ? "" : "; ") + std::string(n == 1 ? "tile " : "tiles ") + members +
              " of run " + run + " (model " + Member(json, "model") + ", " + Member(json, "date") +
              (json.HasMember("end_date") ? " to " + Member(json, "end_date") : std::string()) +
              ", " + Member(json, "format") + ", " + Member(json, "dem") + ")";
  }
  throw MapError("the " + std::to_string(count) + " tiles are not of one run: " + groups +
                 "; run the tiles of the other runs again with the options of the one to mosaic");
}

// Every band of a tile file read to its end, as GDAL will read it through
// the VRT: an empty or cut-off file ends the mosaic here, named, instead of
// failing every reader of the published one.
void ReadWholeTile(const std::filesystem::path& path, int bands, std::int32_t cols,
                   std::int32_t rows, int index, int count) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
  std::string why;
  {
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset) {
      why = "not a raster GDAL can read";
    } else if (dataset->GetRasterXSize() != cols || dataset->GetRasterYSize() != rows ||
               dataset->GetRasterCount() < bands) {
      why = std::to_string(dataset->GetRasterXSize()) + " x " +
            std::to_string(dataset->GetRasterYSize()) + " cells in " +
            std::to_string(dataset->GetRasterCount()) + " bands, not the tile's " +
            std::to_string(cols) + " x " + std::to_string(rows) + " in " + std::to_string(bands);
    } else {
      constexpr std::int32_t kChunk = 256;  // rows at a time: a tile can be large
      std::vector<double> values(static_cast<std::size_t>(cols) * kChunk);
      for (int b = 1; b <= bands && why.empty(); ++b) {
        for (std::int32_t r = 0; r < rows && why.empty(); r += kChunk) {
          const std::int32_t n = std::min(kChunk, rows - r);
          if (dataset->GetRasterBand(b)->RasterIO(GF_Read, 0, r, cols, n, values.data(), cols, n,
                                                  GDT_Float64, 0, 0) != CE_None) {
            why = "band " + std::to_string(b) + " cannot be read";
          }
        }
      }
    }
  }
  const std::string gdal = CPLGetLastErrorMsg();
  CPLPopErrorHandler();
  if (!why.empty()) {
    throw MapError(TileName(index, count) + " cannot be read: " + path.string() + ": " + why +
                   (gdal.empty() ? std::string() : " (" + gdal + ")") + "; " +
                   RunAgain(index, count));
  }
}

// The tiles' rows, in order, are the grid's rows.
void CheckRowsJoin(const std::vector<TileSummary>& tiles, std::int32_t rows) {
  std::int32_t next = 0;
  for (const TileSummary& tile : tiles) {
    if (tile.firstRow != next || tile.rows <= 0) {
      throw MapError("the tiles' rows do not join up at row " + std::to_string(next + 1));
    }
    next += tile.rows;
  }
  if (next != rows) {
    throw MapError("the tiles cover " + std::to_string(next) + " of " + std::to_string(rows) +
                   " rows");
  }
}

// The links a mosaic published before in outDir that the new one, of the
// links `current`, no longer uses: the publication drops them.
std::vector<std::string> DroppedSources(const std::filesystem::path& outDir,
                                        const std::vector<std::string>& current) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  rapidjson::Document json;
  std::vector<std::string> sources;
  if (!ReadFileBytes((outDir / "summary.json").string(), &bytes, &error)) {
    return sources;
  }
  const std::string text(bytes.begin(), bytes.end());
  if (json.Parse(text.c_str()).HasParseError() || !json.IsObject() ||
      Member(json, "tile").rfind("mosaic of ", 0) != 0 || !json.HasMember("sources") ||
      !json["sources"].IsArray()) {
    return sources;
  }
  for (const auto& name : json["sources"].GetArray()) {
    // Only names of the mosaic's own links, never another file of the user's.
    if (name.IsString() && std::string(name.GetString()).find(".run-") != std::string::npos &&
        std::string(name.GetString()).find('/') == std::string::npos &&
        std::find(current.begin(), current.end(), name.GetString()) == current.end()) {
      sources.emplace_back(name.GetString());
    }
  }
  return sources;
}

}  // namespace

namespace {

// The mosaic of a series' tiles: each date's folder as a map's tiles are
// joined, then the series' own rasters.
// A tile's file (and an ASCII grid's .prj beside it) as a source of the
// mosaic: linked into the mosaic's set under its source name.
void LinkTileFile(const std::filesystem::path& folder, const std::string& file, MapFormat format,
                  const std::string& runId, CarriedFiles& carried,
                  std::vector<std::string>& sources) {
  std::vector<std::string> linked{file};
  const std::string prj = std::filesystem::path(file).replace_extension(".prj").string();
  std::error_code error;
  if (format == MapFormat::Asc && std::filesystem::is_regular_file(folder / prj, error)) {
    linked.push_back(prj);
  }
  for (const std::string& name : linked) {
    carried.links.emplace_back(MosaicSource(name, runId), name);
    sources.push_back(MosaicSource(name, runId));
  }
}

// The end of a series' or an outlook's mosaic: the summary lists the files
// and the tile files they read, and is published with them.
std::string PublishMosaic(const PublishTurn& turn, rapidjson::Document& summary,
                          std::vector<MapFile>& files, const std::vector<std::string>& sources,
                          const CarriedFiles& carried) {
  auto& allocator = summary.GetAllocator();
  rapidjson::Value names(rapidjson::kArrayType);
  for (const MapFile& file : files) {
    names.PushBack(rapidjson::Value(file.name.c_str(), allocator), allocator);
  }
  summary["files"] = names;
  rapidjson::Value links(rapidjson::kArrayType);
  for (const std::string& source : sources) {
    links.PushBack(rapidjson::Value(source.c_str(), allocator), allocator);
  }
  summary.AddMember("sources", links, allocator);
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.SetIndent(' ', 2);
  summary.Accept(w);
  const std::string text = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  files.push_back({"summary.json", text});
  PublishFiles(turn, files, {}, carried);
  return text;
}

// The grid a summary's "grid" describes.
RasterGeometry SummaryGrid(const rapidjson::Value& grid) {
  return {static_cast<std::int32_t>(NumberMember(grid, "cols", 0)),
          static_cast<std::int32_t>(NumberMember(grid, "rows", 0)),
          NumberMember(grid, "west", 0),
          NumberMember(grid, "north", 0),
          NumberMember(grid, "cell_width", 0),
          NumberMember(grid, "cell_height", 0),
          Member(grid, "crs")};
}

std::string MosaicSeries(const std::filesystem::path& outDir, int count, std::ostream& err) {
  const std::filesystem::path folder = outDir / "series";
  std::vector<rapidjson::Document> summaries(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    const std::string path = (folder / ("summary" + TileSuffix({t + 1, count}) + ".json")).string();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, &bytes, &error)) {
      throw MapError(TileName(t + 1, count) + " of the series is not done (" + path + ": " + error +
                     "); " + RunAgain(t + 1, count));
    }
    rapidjson::Document& json = summaries[static_cast<std::size_t>(t)];
    const std::string text(bytes.begin(), bytes.end());
    if (json.Parse(text.c_str()).HasParseError() || !json.IsObject() || !json.HasMember("dates") ||
        !json["dates"].IsArray() || json["dates"].Empty() ||
        Member(json, "tile") != std::to_string(t + 1) + "/" + std::to_string(count)) {
      throw MapError(path + ": not the summary of tile " + std::to_string(t + 1) + " of " +
                     std::to_string(count) + " of a series");
    }
    if (Member(json, "series") != Member(summaries[0], "series") ||
        json["dates"] != summaries[0]["dates"]) {
      throw MapError("the " + std::to_string(count) + " tiles of the series are not of one run: " +
                     TileName(t + 1, count) + " is of series " + Member(json, "series") +
                     ", tile 1 of " + Member(summaries[0], "series") +
                     "; run the other tiles again with the options of the one to mosaic");
    }
  }
  std::vector<std::string> dates;
  for (const auto& date : summaries[0]["dates"].GetArray()) {
    dates.emplace_back(date.IsString() ? date.GetString() : "");
  }
  // Every date first: a date folder's mosaic checks its tiles whole.
  std::string dateSummary;
  for (const std::string& date : dates) {
    dateSummary = MosaicTiles(outDir / date, count, err);
  }
  const std::filesystem::path lastDate = outDir / dates.back();
  const PublishTurn turn(folder);
  CheckPublishable(turn, "_mosaic");
  rapidjson::Document whole;
  whole.Parse(dateSummary.c_str());
  const rapidjson::Value& wholeGrid = whole["grid"];
  const RasterGeometry grid = SummaryGrid(wholeGrid);
  // The rows of each tile, as the last date's tiles give them.
  std::vector<TileSummary> tiles(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ReadFileBytes((lastDate / ("summary" + TileSuffix({t + 1, count}) + ".json")).string(), &bytes,
                  &error);
    TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    tile.json.Parse(std::string(bytes.begin(), bytes.end()).c_str());
    const rapidjson::Value& tileGrid = tile.json.IsObject() && tile.json.HasMember("grid")
                                           ? tile.json["grid"]
                                           : static_cast<const rapidjson::Value&>(tile.json);
    tile.firstRow = static_cast<std::int32_t>(NumberMember(tileGrid, "first_row", -1));
    tile.rows = static_cast<std::int32_t>(NumberMember(tileGrid, "band_rows", -1));
  }
  const std::string runId = Member(summaries[0], "series");
  const LayerDef indexDef{"index", LayerType::Float64, -9999};
  const LayerDef generationsDef{"generations", LayerType::Float64, -9999};
  const std::vector<std::string> generationBands = {"completed generations (half steps)",
                                                    "day of year development terminated (0: not "
                                                    "terminated)"};
  CarriedFiles carried;
  std::vector<std::string> sources;
  for (int t = 0; t < count; ++t) {
    const TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    for (const auto& [def, bands] :
         {std::pair{indexDef, static_cast<int>(dates.size())}, std::pair{generationsDef, 2}}) {
      const std::string file = TileFile(def, 0, {t + 1, count}, MapFormat::GTiff);
      std::error_code error;
      if (!std::filesystem::is_regular_file(folder / file, error)) {
        throw MapError(TileName(t + 1, count) + " of the series is not complete: " +
                       (folder / file).string() + " is missing; " + RunAgain(t + 1, count));
      }
      ReadWholeTile(folder / file, bands, grid.cols, tile.rows, t + 1, count);
      carried.links.emplace_back(MosaicSource(file, runId), file);
      sources.push_back(MosaicSource(file, runId));
    }
  }
  carried.dropped = DroppedSources(folder, sources);
  std::vector<MapFile> files;
  files.push_back({"index.vrt", LayerVrt(indexDef, static_cast<int>(dates.size()), grid, tiles,
                                         MapFormat::GTiff, "", runId, dates)});
  files.push_back({"generations.vrt", LayerVrt(generationsDef, 2, grid, tiles, MapFormat::GTiff, "",
                                               runId, generationBands)});
  rapidjson::Document summary;
  summary.CopyFrom(summaries[0], summary.GetAllocator());
  auto& allocator = summary.GetAllocator();
  summary["tile"].SetString(("mosaic of " + std::to_string(count)).c_str(), allocator);
  std::int64_t cells = 0;
  double seconds = 0;
  for (const rapidjson::Document& tile : summaries) {
    cells += static_cast<std::int64_t>(NumberMember(tile, "cells", 0));
    seconds += NumberMember(tile, "seconds", 0);
  }
  summary["cells"].SetInt64(cells);
  summary["seconds"].SetDouble(seconds);
  const std::string text = PublishMosaic(turn, summary, files, sources, carried);
  err << "map: mosaic of the series' " << count << " tiles, " << dates.size() << " dates\n";
  return text;
}

}  // namespace

namespace {

std::string MosaicMap(const std::filesystem::path& outDir, int count, std::ostream& err) {
  // The whole mosaic in one turn: no tile run replaces a tile file between
  // its check and the link the mosaic keeps of it.
  const PublishTurn turn(outDir);
  CheckPublishable(turn, "_mosaic");
  std::vector<TileSummary> tiles(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    const std::string name = "summary" + TileSuffix({t + 1, count}) + ".json";
    const std::string path = (outDir / name).string();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, &bytes, &error)) {
      throw MapError(TileName(t + 1, count) + " is not done (" + path + ": " + error +
                     "); run it with --tile " + std::to_string(t + 1) + "/" +
                     std::to_string(count));
    }
    TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    const std::string text(bytes.begin(), bytes.end());
    if (tile.json.Parse(text.c_str()).HasParseError() || !tile.json.IsObject() ||
        !tile.json.HasMember("grid") || !tile.json.HasMember("stages") ||
        !tile.json["stages"].IsObject()) {
      throw MapError(path + ": not the summary of a map tile");
    }
    const rapidjson::Value& grid = tile.json["grid"];
    tile.firstRow = static_cast<std::int32_t>(NumberMember(grid, "first_row", -1));
    tile.rows = static_cast<std::int32_t>(NumberMember(grid, "band_rows", -1));
    tile.bands = std::max(1, static_cast<int>(tile.json["stages"].MemberCount()) - 1);
    tile.runId = Member(tile.json, "run_id");
    if (Member(tile.json, "tile") != std::to_string(t + 1) + "/" + std::to_string(count)) {
      throw MapError(path + ": not tile " + std::to_string(t + 1) + " of " + std::to_string(count));
    }
    if (tile.runId.empty() ||
        tile.runId.find_first_not_of("0123456789abcdef") != std::string::npos) {
      throw MapError(path + ": the summary names no run (a tile of an earlier version); " +
                     RunAgain(t + 1, count));
    }
  }
  // One run: the same model, dates, grid, format and tile count in every
  // tile, and none of them re-run with other options since.
  CheckOneRun(tiles);
  const std::string runId = tiles[0].runId;
  const rapidjson::Value& first = tiles[0].json;
  const rapidjson::Value& firstGrid = first["grid"];
  RasterGeometry grid = SummaryGrid(firstGrid);
  CheckRowsJoin(tiles, grid.rows);
  const MapFormat format = Member(first, "format") == "asc" ? MapFormat::Asc : MapFormat::GTiff;
  int bands = 1;
  for (const TileSummary& tile : tiles) {
    bands = std::max(bands, tile.bands);
  }
  // Every file the VRTs will point at, not only the index, there and read
  // whole: a tile run cut short, a file removed or damaged since, must not
  // give a mosaic with a hole. Each gets the mosaic's own link.
  RegisterGdal();
  CarriedFiles carried;
  std::vector<std::string> sources;
  for (int t = 0; t < count; ++t) {
    const TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    std::map<std::string, int> files;  // tile file -> its bands
    for (const LayerDef& def : kLayers) {
      const bool stages = std::string(def.name) == "stage_day";
      const int layerBands = stages ? tile.bands : 1;
      for (int b = 0; b < layerBands; ++b) {
        files[TileFile(def, b, {t + 1, count}, format)] =
            format == MapFormat::GTiff ? layerBands : 1;
      }
    }
    for (const auto& [file, fileBands] : files) {
      const std::filesystem::path path = outDir / file;
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error)) {
        throw MapError(TileName(t + 1, count) + " is not complete: " + path.string() +
                       " is missing; " + RunAgain(t + 1, count));
      }
      ReadWholeTile(path, fileBands, grid.cols, tile.rows, t + 1, count);
      LinkTileFile(outDir, file, format, runId, carried, sources);
    }
  }
  carried.dropped = DroppedSources(outDir, sources);

  std::vector<MapFile> files;
  for (const LayerDef& def : kLayers) {
    const int layerBands = std::string(def.name) == "stage_day" ? bands : 1;
    files.push_back({std::string(def.name) + ".vrt",
                     LayerVrt(def, layerBands, grid, tiles, format, "", runId)});
  }

  // The quick-look of the whole grid, read through a mosaic of the tile
  // files as they are in this turn (the links are made when publishing).
  const std::string directory = std::filesystem::absolute(outDir).string() + "/";
  const std::string indexXml = LayerVrt(kLayers[0], 1, grid, tiles, format, directory, "");
  std::vector<double> index(static_cast<std::size_t>(grid.cols) *
                            static_cast<std::size_t>(grid.rows));
  {
    GDALDatasetUniquePtr mosaic(GDALDataset::Open(indexXml.c_str(), GDAL_OF_RASTER));
    if (!mosaic ||
        mosaic->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, grid.cols, grid.rows, index.data(),
                                           grid.cols, grid.rows, GDT_Float64, 0, 0) != CE_None) {
      throw MapError("the tiles' index rasters cannot be read: " +
                     std::string(CPLGetLastErrorMsg()));
    }
  }
  for (double& v : index) {
    if (v == kLayers[0].noData) {
      v = std::numeric_limits<double>::quiet_NaN();
    }
  }
  files.push_back(
      {"index.png", QuickLookPng({grid.cols, grid.rows, grid.cellWidth, grid.cellHeight, index,
                                  QuickLookTitle(Member(first, "model"),
                                                 *ParseIsoDate(Member(first, "date")))})});

  SummaryParts summary;
  summary.model = Member(first, "model");
  summary.date = *ParseIsoDate(Member(first, "date"));
  summary.endDate = *ParseIsoDate(Member(first, "end_date"));
  summary.dem = Member(first, "dem");
  summary.placement = Member(first, "placement");
  summary.format = Member(first, "format");
  summary.runId = runId;
  summary.tile = "mosaic of " + std::to_string(count);
  summary.threads = static_cast<int>(NumberMember(first, "threads", 1));
  summary.low = std::numeric_limits<double>::infinity();
  summary.high = -summary.low;
  summary.stages.assign(static_cast<std::size_t>(bands) + 1, 0);
  for (const TileSummary& tile : tiles) {
    summary.cells += static_cast<std::int64_t>(NumberMember(tile.json, "cells", 0));
    summary.seconds += NumberMember(tile.json, "seconds", 0);
    summary.low = std::min(summary.low, NumberMember(tile.json, "index_min", summary.low));
    summary.high = std::max(summary.high, NumberMember(tile.json, "index_max", summary.high));
    std::size_t i = 0;
    for (const auto& stage : tile.json["stages"].GetObject()) {
      summary.stages[i++] += stage.value.GetInt64();
    }
  }
  summary.grid = grid;
  summary.rows = grid.rows;
  for (const MapFile& file : files) {
    summary.files.push_back(file.name);
  }
  summary.sources = sources;
  const std::string text = SummaryJson(summary);
  files.push_back({"summary.json", text});
  PublishFiles(turn, files, {}, carried);
  err << "map: mosaic of " << count << " tiles, " << summary.cells << " cells\n";
  return text;
}

// The step of a stage key ("onset" 0, "g0_5" 1, ...); -1 for another text.
int StepOfKey(const std::string& key) {
  for (std::size_t k = 0; k <= 80; ++k) {
    if (StageKey(k) == key) {
      return static_cast<int>(k);
    }
  }
  return -1;
}

// The steps a JSON array of stage keys names, in its order; nullopt when an
// item is not a stage key.
std::optional<std::vector<int>> StepsOf(const rapidjson::Value& object, const char* name) {
  if (!object.HasMember(name) || !object[name].IsArray()) {
    return std::nullopt;
  }
  std::vector<int> steps;
  for (const auto& key : object[name].GetArray()) {
    const int step = key.IsString() ? StepOfKey(key.GetString()) : -1;
    if (step < 0) {
      return std::nullopt;
    }
    steps.push_back(step);
  }
  return steps;
}

// The VRT of one outlook raster over all tiles. A tile that did not write
// the step (none of its cells reaches it) gives its cells the values the
// untiled outlook has there: no median day, a share of 0 (its onset share
// scaled by 0, which keeps its no-data cells).
std::string OutlookVrt(const LayerDef& def, const std::string& description, int step,
                       const RasterGeometry& grid, const std::vector<TileSummary>& tiles,
                       MapFormat format, const std::string& runId) {
  std::string xml = VrtHead(grid);
  xml += "  <VRTRasterBand dataType=\"" + std::string(VrtType(def.type)) + "\" band=\"1\">\n";
  xml += "    <Description>" + XmlText(description) + "</Description>\n";
  xml += "    <NoDataValue>" + ShortestText(def.noData) + "</NoDataValue>\n";
  const int count = static_cast<int>(tiles.size());
  const std::string extension = format == MapFormat::GTiff ? ".tif" : ".asc";
  for (int t = 0; t < count; ++t) {
    const TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    const bool has = step < tile.bands;
    const bool share = std::string(def.name) == "share";
    if (!has && !share) {
      continue;  // the band's no-data value
    }
    const std::string file = MosaicSource(std::string(def.name) + "_" +
                                              StageKey(static_cast<std::size_t>(has ? step : 0)) +
                                              TileSuffix({t + 1, count}) + extension,
                                          runId);
    xml += has ? "    <SimpleSource>\n" : "    <ComplexSource>\n";
    xml += "      <SourceFilename relativeToVRT=\"1\">" + XmlText(file) + "</SourceFilename>\n";
    xml += "      <SourceBand>1</SourceBand>\n";
    xml += "      <SrcRect xOff=\"0\" yOff=\"0\" xSize=\"" + std::to_string(grid.cols) +
           "\" ySize=\"" + std::to_string(tile.rows) + "\"/>\n";
    xml += "      <DstRect xOff=\"0\" yOff=\"" + std::to_string(tile.firstRow) + "\" xSize=\"" +
           std::to_string(grid.cols) + "\" ySize=\"" + std::to_string(tile.rows) + "\"/>\n";
    xml += VrtSourceEnd(has, def.noData);
  }
  return xml + "  </VRTRasterBand>\n</VRTDataset>\n";
}

// The mosaic of an outlook's tiles in outDir/outlook: a VRT per median day
// and share of every step any tile reaches after the date, and the summary of
// the whole grid with the analog years.
std::string MosaicOutlook(const std::filesystem::path& outDir, int count, std::ostream& err) {
  const std::filesystem::path folder = outDir / "outlook";
  const PublishTurn turn(folder);
  CheckPublishable(turn, "_mosaic");
  std::vector<TileSummary> tiles(static_cast<std::size_t>(count));
  std::set<int> steps;
  for (int t = 0; t < count; ++t) {
    const std::string path = (folder / ("summary" + TileSuffix({t + 1, count}) + ".json")).string();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFileBytes(path, &bytes, &error)) {
      throw MapError(TileName(t + 1, count) + " of the outlook is not done (" + path + ": " +
                     error + "); " + RunAgain(t + 1, count) + " --outlook");
    }
    TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    const std::string text(bytes.begin(), bytes.end());
    tile.json.Parse(text.c_str());
    const std::optional<std::vector<int>> wanted =
        tile.json.IsObject() ? StepsOf(tile.json, "steps") : std::nullopt;
    const std::optional<std::vector<int>> written =
        tile.json.IsObject() ? StepsOf(tile.json, "written_steps") : std::nullopt;
    if (tile.json.HasParseError() || !tile.json.IsObject() || !tile.json.HasMember("grid") ||
        !tile.json.HasMember("analog_years") || !wanted || !written || written->empty() ||
        Member(tile.json, "tile") != std::to_string(t + 1) + "/" + std::to_string(count)) {
      throw MapError(path + ": not the summary of tile " + std::to_string(t + 1) + " of " +
                     std::to_string(count) + " of an outlook; " + RunAgain(t + 1, count) +
                     " --outlook");
    }
    for (std::size_t k = 0; k < written->size(); ++k) {
      if ((*written)[k] != static_cast<int>(k)) {
        throw MapError(path + ": the tile's steps are not the steps up to its last; " +
                       RunAgain(t + 1, count) + " --outlook");
      }
    }
    tile.bands = static_cast<int>(written->size());
    steps.insert(wanted->begin(), wanted->end());
    tile.firstRow = static_cast<std::int32_t>(NumberMember(tile.json["grid"], "first_row", -1));
    tile.rows = static_cast<std::int32_t>(NumberMember(tile.json["grid"], "band_rows", -1));
    tile.runId = Member(tile.json, "run_id");
    if (tile.runId.empty() ||
        tile.runId.find_first_not_of("0123456789abcdef") != std::string::npos) {
      throw MapError(path + ": the summary names no run (a tile of an earlier version); " +
                     RunAgain(t + 1, count) + " --outlook");
    }
  }
  CheckOneRun(tiles);
  for (int t = 1; t < count; ++t) {
    if (tiles[static_cast<std::size_t>(t)].json["analog_years"] != tiles[0].json["analog_years"]) {
      throw MapError("the outlook's " + TileName(t + 1, count) +
                     " has other analog years than tile 1 (the weather changed between the "
                     "runs); " +
                     RunAgain(t + 1, count) + " --outlook");
    }
  }
  const std::string runId = tiles[0].runId;
  const rapidjson::Value& firstGrid = tiles[0].json["grid"];
  const RasterGeometry grid = SummaryGrid(firstGrid);
  CheckRowsJoin(tiles, grid.rows);
  const MapFormat format =
      Member(tiles[0].json, "format") == "asc" ? MapFormat::Asc : MapFormat::GTiff;
  const std::string extension = format == MapFormat::GTiff ? ".tif" : ".asc";
  const LayerDef median{"median_day", LayerType::Int16, -9999};
  const LayerDef share{"share", LayerType::Float64, -9999};

  // Every tile file a VRT reads, there and read whole, with the mosaic's
  // own link to it.
  RegisterGdal();
  CarriedFiles carried;
  std::vector<std::string> sources;
  for (int t = 0; t < count; ++t) {
    const TileSummary& tile = tiles[static_cast<std::size_t>(t)];
    for (int k = 0; k < tile.bands; ++k) {
      for (const LayerDef* def : {&median, &share}) {
        const std::string file = std::string(def->name) + "_" +
                                 StageKey(static_cast<std::size_t>(k)) +
                                 TileSuffix({t + 1, count}) + extension;
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder / file, error)) {
          throw MapError(TileName(t + 1, count) +
                         " of the outlook is not complete: " + (folder / file).string() +
                         " is missing; " + RunAgain(t + 1, count) + " --outlook");
        }
        ReadWholeTile(folder / file, 1, grid.cols, tile.rows, t + 1, count);
        LinkTileFile(folder, file, format, runId, carried, sources);
      }
    }
  }
  carried.dropped = DroppedSources(folder, sources);

  std::vector<MapFile> files;
  for (const int k : steps) {
    const std::size_t step = static_cast<std::size_t>(k);
    files.push_back(
        {"median_day_" + StageKey(step) + ".vrt",
         OutlookVrt(median, "median day of year G " + StageName(step) + " is reached (outlook)", k,
                    grid, tiles, format, runId)});
    files.push_back({"share_" + StageKey(step) + ".vrt",
                     OutlookVrt(share, "share of analog years reaching G " + StageName(step), k,
                                grid, tiles, format, runId)});
  }

  rapidjson::Document summary;
  summary.CopyFrom(tiles[0].json, summary.GetAllocator());
  auto& allocator = summary.GetAllocator();
  summary["tile"].SetString(("mosaic of " + std::to_string(count)).c_str(), allocator);
  summary.RemoveMember("written_steps");
  std::int64_t cells = 0;
  double seconds = 0;
  for (const TileSummary& tile : tiles) {
    cells += static_cast<std::int64_t>(NumberMember(tile.json, "cells", 0));
    seconds += NumberMember(tile.json, "seconds", 0);
  }
  summary["cells"].SetInt64(cells);
  summary["seconds"].SetDouble(seconds);
  summary["grid"]["first_row"].SetInt(0);
  summary["grid"]["band_rows"].SetInt(grid.rows);
  rapidjson::Value keys(rapidjson::kArrayType);
  for (const int k : steps) {
    keys.PushBack(rapidjson::Value(StageKey(static_cast<std::size_t>(k)).c_str(), allocator),
                  allocator);
  }
  summary["steps"] = keys;
  const std::string text = PublishMosaic(turn, summary, files, sources, carried);
  err << "map: mosaic of the outlook's " << count << " tiles, " << steps.size() << " steps\n";
  return text;
}

}  // namespace

std::string MosaicTiles(const std::filesystem::path& outDir, int count, std::ostream& err) {
  if (count < 2) {
    throw MapOptionError("--mosaic: a map of one tile needs no mosaic");
  }
  // What tile runs wrote into outDir: a map's tiles, a series' or an
  // outlook's (beside a map's, or on their own).
  const std::string first = "summary" + TileSuffix({1, count}) + ".json";
  std::error_code error;
  const bool map = std::filesystem::exists(outDir / first, error);
  const bool series = std::filesystem::exists(outDir / "series" / first, error);
  const bool outlook = std::filesystem::exists(outDir / "outlook" / first, error);
  std::string text;
  if (map || (!series && !outlook)) {
    text = MosaicMap(outDir, count, err);
  } else if (series) {
    text = MosaicSeries(outDir, count, err);
  }
  if (outlook) {
    const std::string outlookText = MosaicOutlook(outDir, count, err);
    if (text.empty()) {
      text = outlookText;
    }
  }
  return text;
}

}  // namespace xylor

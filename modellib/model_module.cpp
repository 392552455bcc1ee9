#include "modellib/model_module.h"

#include <QFileInfo>

#include <cmath>

#include "common/omk_common.h"
#include "common/settings_list.h"
#include "model/sun_library.h"
#include "modellib/location_run.h"

namespace xylor {
namespace {

// A present, non-empty number of the parameter file, converted with the
// user's settings.
template <typename Convert, typename Target>
void ReadNumber(const KeyValueList& values, const char* key, Convert convert, Target* target) {
  const QString text = values.Value(key).trimmed();
  if (text.isEmpty()) {
    return;
  }
  try {
    *target = static_cast<Target>(convert(text));
  } catch (const EConvertError&) {
    throw ModelLoadError(std::string("IniVals.ini: ") + key + " \"" + text.toStdString() +
                         "\" is not a number");
  }
}

double ToFloat(const QString& text) {
  const double value = StrToFloat(text);
  if (!std::isfinite(value)) {
    throw EConvertError("not finite");
  }
  return value;
}

QString ReadQueryText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw ModelLoadError("Weather.sql cannot be read: " + file.errorString().toStdString());
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

std::unique_ptr<TModelModule> TModelModule::Load(const QString& name, const QString& directory) {
  const QString iniPath = directory + "IniVals.ini";
  if (directory.isEmpty() || !QFileInfo(iniPath).isFile()) {
    throw ModelLoadError("IniVals.ini not found in \"" + directory.toStdString() + "\"");
  }
  auto model = std::make_unique<TModelModule>();
  model->ModelDirectory = directory;
  model->ModelName = name;

  LoadSunLibrary();
  KeyValueList values;
  QString error;
  if (!values.LoadFromFile(iniPath, &error)) {
    throw ModelLoadError("IniVals.ini cannot be read: " + error.toStdString());
  }

  // Keys that are missing or empty keep the model defaults: a set started from
  // the values in force would take them from whichever model was loaded before.
  TModelParams params;
  ReadNumber(values, "StartDay", StrToInt, &params.StartDay);
  ReadNumber(values, "parameter_K", ToFloat, &params.K);
  ReadNumber(values, "parameter_Glag", ToFloat, &params.Glag);
  ReadNumber(values, "parDayLength", ToFloat, &params.DayLength);

  model->databasePath_ = values.Value("DatabasePath").trimmed().toStdString();
  model->queryText_ =
      ReadQueryText(QFileInfo(iniPath).absolutePath() + "/Weather.sql").toStdString();
  model->Connect();

  model->DemFileName = values.Value("DEM").trimmed();
  if (values.Value("StandardAltitude").trimmed().isEmpty()) {
    throw ModelLoadError("IniVals.ini: StandardAltitude is missing");
  }
  ReadNumber(values, "StandardAltitude", ToFloat, &params.StandardAltitude);
  params.SunCalc = 0;
  ReadNumber(values, "SunCalc", StrToInt, &params.SunCalc);

  model->Params = params;
  if (!model->DemFileName.isEmpty()) {
    model->Grid = LoadGrid(model->DemFileName);  // a failing grid leaves the model without one
  }
  return model;
}

void TModelModule::Connect() {
  Query.reset();
  MainDatabase.reset();
  std::string error;
  MainDatabase = dbtools::DirectDatabase::Open(databasePath_, &error);
  if (!MainDatabase) {
    throw ModelLoadError(error);
  }
  Query = std::make_unique<dbtools::DirectQuery>(*MainDatabase);
  if (!Query->Prepare(queryText_, &error)) {
    throw ModelLoadError("Weather.sql cannot be prepared: " + error);
  }
}

const std::vector<TWeatherDay>& TModelModule::WeatherRows(int year, int startDay) {
  if (!MainDatabase || !Query || !Query->Prepared()) {
    cache_.valid = false;
    Connect();  // a reconnection failed before
  }
  std::string fingerprint = MainDatabase->Fingerprint();
  if (cache_.valid && cache_.fingerprint == fingerprint) {
    if (cache_.year == year && cache_.startDay == startDay) {
      return cache_.rows;
    }
  } else if (cache_.valid) {
    // Changed data: a database file may have been replaced, so connect anew.
    Connect();
  }
  cache_.valid = false;
  cache_.rows.clear();
  ++cache_.generation;
  Query->Reset();
  if (!Query->BindInt("y", year) || !Query->BindInt("dy", startDay)) {
    throw std::runtime_error("Weather.sql lacks the parameters :y and :dy");
  }
  const int dy = Query->ColumnIndex("dy"), dat = Query->ColumnIndex("dat");
  const int maxT = Query->ColumnIndex("maxT"), avgT = Query->ColumnIndex("avgT");
  const int radiation = Query->ColumnIndex("E_Wh_m2"), sunshine = Query->ColumnIndex("Sun_h");
  if (dy < 0 || dat < 0 || maxT < 0 || avgT < 0) {
    throw std::runtime_error("the weather query must return the columns dy, dat, maxT and avgT");
  }
  std::string error;
  while (Query->Next(&error)) {
    TWeatherDay row;
    const double day = Query->Number(dy);
    const auto date = Query->DateValue(dat);
    if (!date || !(day >= 1 && day <= 366)) {
      throw std::runtime_error("weather row " + std::to_string(cache_.rows.size() + 1) +
                               ": dy or dat missing or invalid");
    }
    row.dy = static_cast<std::int32_t>(day);
    row.dat = *date;
    row.maxT = Query->Number(maxT);
    row.avgT = Query->Number(avgT);
    row.E_Wh_m2 = radiation >= 0 ? Query->Number(radiation) : std::nan("");
    row.Sun_h = sunshine >= 0 ? Query->Number(sunshine) : std::nan("");
    cache_.rows.push_back(row);
  }
  Query->Reset();
  if (!error.empty()) {
    cache_.rows.clear();
    throw std::runtime_error("weather query: " + error);
  }
  cache_.year = year;
  cache_.startDay = startDay;
  cache_.fingerprint = std::move(fingerprint);
  cache_.valid = true;
  return cache_.rows;
}

std::shared_ptr<const LocationRunner> TModelModule::Runner(int year, TDateTime endDate) {
  const std::vector<TWeatherDay>& rows = WeatherRows(year, Params.StartDay);
  if (!runner_ || runnerGeneration_ != cache_.generation ||
      !runner_->BuiltFor(year, endDate, Params, Grid)) {
    runner_ = std::make_shared<const LocationRunner>(rows, year, endDate, Params, Grid);
    runnerGeneration_ = cache_.generation;
  }
  return runner_;
}

}  // namespace xylor

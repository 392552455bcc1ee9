#include "modellib/model_module.h"

#include <QFileInfo>

#include "common/date_time.h"
#include "model/sun_library.h"
#include "modellib/location_run.h"
#include "weather/weather_check.h"

namespace xylor {
namespace {

// The library's wording of why a setup could not be read.
std::string LoadMessage(const SetupError& error, const QString& directory) {
  switch (error.What) {
    case SetupError::Kind::FileMissing:
      return "IniVals.ini not found in \"" + directory.toStdString() + "\"";
    case SetupError::Kind::FileUnreadable:
      return "IniVals.ini cannot be read: " + error.Detail.toStdString();
    case SetupError::Kind::BadNumber:
      return "IniVals.ini: " + error.Key.toStdString() + " \"" + error.Text.toStdString() +
             "\" is not a number";
    case SetupError::Kind::KeyMissing:
      return "IniVals.ini: " + error.Key.toStdString() + " is missing";
    case SetupError::Kind::StatementUnreadable:
      return "Weather.sql cannot be read: " + error.Detail.toStdString();
  }
  return "IniVals.ini cannot be read";
}

}  // namespace

std::unique_ptr<TModelModule> TModelModule::Load(const QString& name, const QString& directory) {
  SetupError error;
  std::optional<ModelSetup> setup = LoadModelSetup(directory, SetupReader::Library, &error);
  if (!setup) {
    throw ModelLoadError(LoadMessage(error, directory));
  }
  LoadSunLibrary();
  auto model = std::make_unique<TModelModule>();
  model->ModelDirectory = directory;
  model->ModelName = name;
  model->Setup = std::move(*setup);
  try {
    model->Weather = std::make_unique<SqliteWeatherSource>(
        model->Setup.DatabasePath.toStdString(), model->Setup.WeatherStatement.toStdString());
  } catch (const WeatherSourceError& error) {
    throw ModelLoadError(error.what());
  }
  model->DemFileName = model->Setup.Dem;
  if (!model->DemFileName.isEmpty()) {
    QString why;
    std::optional<TGeoRastr> grid = ReadGridFile(model->DemFileName, &why);
    // Places with their own altitude are still answered; a place that needs
    // the grid must hear that it cannot be read, not get no altitude.
    if (grid) {
      model->Grid = std::make_shared<const TGeoRastr>(std::move(*grid));
    } else {
      model->GridProblem = QStringLiteral("the elevation grid \"%1\" cannot be read: %2")
                               .arg(model->DemFileName, why)
                               .toStdString();
    }
  }
  return model;
}

std::string TModelModule::CurrentFingerprint(const std::string& known, bool knownValid) {
  if (!Weather->Connected()) {
    Weather->Reconnect();  // a reconnection failed before
    return Weather->Fingerprint();
  }
  std::string fingerprint = Weather->Fingerprint();
  if (knownValid && known != fingerprint) {
    // Changed data: a database file may have been replaced, so connect anew.
    Weather->Reconnect();
  }
  return fingerprint;
}

const std::vector<TWeatherDay>& TModelModule::WeatherRows(int year, int startDay) {
  const bool wasValid = cache_.valid && Weather->Connected();
  std::string fingerprint = CurrentFingerprint(cache_.fingerprint, cache_.valid);
  if (wasValid && cache_.fingerprint == fingerprint && cache_.year == year &&
      cache_.startDay == startDay) {
    return cache_.rows;
  }
  cache_.valid = false;
  cache_.rows.clear();
  ++cache_.generation;
  cache_.rows = Weather->Rows(year, startDay);
  cache_.year = year;
  cache_.startDay = startDay;
  cache_.fingerprint = std::move(fingerprint);
  cache_.valid = true;
  return cache_.rows;
}

std::shared_ptr<const WeatherYears> TModelModule::WeatherYearsAround(int year, int startDay) {
  const bool wasValid = years_ && Weather->Connected();
  std::string fingerprint = CurrentFingerprint(yearsFingerprint_, years_ != nullptr);
  if (wasValid && yearsFingerprint_ == fingerprint && years_->Year == year &&
      years_->StartDay == startDay) {
    return years_;
  }
  years_.reset();
  auto years = std::make_shared<WeatherYears>();
  years->Year = year;
  years->StartDay = startDay;
  years->Rows[year] = Weather->Rows(year, startDay);
  for (const int step : {-1, 1}) {
    for (int y = year + step; y >= 1 && y <= 9999; y += step) {
      std::vector<TWeatherDay> rows = Weather->Rows(y, startDay);
      if (rows.empty()) {
        break;
      }
      years->Rows[y] = std::move(rows);
    }
  }
  years_ = std::move(years);
  yearsFingerprint_ = std::move(fingerprint);
  return years_;
}

std::shared_ptr<const LocationRunner> TModelModule::Runner(int year, TDateTime endDate) {
  const TModelParams& params = Setup.Params;
  const RadiationModelSet& coefficients = Setup.Coefficients();
  const std::vector<TWeatherDay>& rows = WeatherRows(year, params.StartDay);
  if (!runner_ || runnerGeneration_ != cache_.generation ||
      !runner_->BuiltFor(year, endDate, params, coefficients, Grid.get())) {
    // A year without rows is answered as such; rows with a gap would put
    // every later value on the wrong day.
    if (!rows.empty()) {
      CheckWeatherSequence(rows, DateOfDayOfYear(year, params.StartDay));
    }
    runner_ = std::make_shared<const LocationRunner>(rows, year, endDate, params, coefficients,
                                                     Grid, GridProblem);
    runnerGeneration_ = cache_.generation;
  }
  return runner_;
}

}  // namespace xylor

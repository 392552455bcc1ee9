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

const std::vector<TWeatherDay>& TModelModule::WeatherRows(int year, int startDay) {
  if (!Weather->Connected()) {
    cache_.valid = false;
    Weather->Reconnect();  // a reconnection failed before
  }
  std::string fingerprint = Weather->Fingerprint();
  if (cache_.valid && cache_.fingerprint == fingerprint) {
    if (cache_.year == year && cache_.startDay == startDay) {
      return cache_.rows;
    }
  } else if (cache_.valid) {
    // Changed data: a database file may have been replaced, so connect anew.
    Weather->Reconnect();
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

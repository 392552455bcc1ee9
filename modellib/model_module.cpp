/*
 * Loads a library model from its directory and serves its weather through one prepared query on
 * its own database. Load reads the setup strictly, connects, and loads the optional grid, keeping
 * a grid failure as text instead of throwing. WeatherRows and WeatherYearsAround each keep one
 * cached result keyed by the database fingerprint, and reconnect when it changes or an earlier
 * connection failed. Runner builds on WeatherRows and rebuilds its runner only when the row cache
 * was refilled or BuiltFor fails.
 */
#include "modellib/model_module.h"

#include <QFileInfo>

#include <cmath>

#include "model/sun_library.h"
#include "modellib/location_run.h"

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
  // The setup is read first, so a bad parameter file or an unreadable Weather.sql throws before
  // any database is opened.
  std::optional<ModelSetup> setup = LoadModelSetup(directory, SetupReader::Library, &error);
  if (!setup) {
    throw ModelLoadError(LoadMessage(error, directory));
  }
  LoadSunLibrary();
  auto model = std::make_unique<TModelModule>();
  model->ModelDirectory = directory;
  model->ModelName = name;
  model->Setup = std::move(*setup);
  // Kept apart from Setup so that Connect can reopen the same database and prepare the same
  // statement later.
  model->databasePath_ = model->Setup.DatabasePath.toStdString();
  model->queryText_ = model->Setup.WeatherStatement.toStdString();
  model->Connect();
  model->DemFileName = model->Setup.Dem;
  if (!model->DemFileName.isEmpty()) {
    QString why;
    // A grid that fails leaves Grid null and the model loaded; GridProblem carries the reason to
    // every runner built later.
    model->Grid = LoadGrid(model->DemFileName, &why);
    // Places with their own altitude are still answered; a place that needs
    // the grid must hear that it cannot be read, not get no altitude.
    if (model->Grid == nullptr) {
      model->GridProblem = QStringLiteral("the elevation grid \"%1\" cannot be read: %2")
                               .arg(model->DemFileName, why)
                               .toStdString();
    }
  }
  return model;
}

void TModelModule::Connect() {
  // The query is built on *MainDatabase, so it is released before the database it uses.
  Query.reset();
  MainDatabase.reset();
  std::string error;
  MainDatabase = dbtools::DirectDatabase::Open(databasePath_, &error);
  // A failure here or in Prepare leaves the members null or unprepared, which CurrentFingerprint
  // takes as a failed connection and retries.
  if (!MainDatabase) {
    throw ModelLoadError(error);
  }
  Query = std::make_unique<dbtools::DirectQuery>(*MainDatabase);
  if (!Query->Prepare(queryText_, &error)) {
    throw ModelLoadError("Weather.sql cannot be prepared: " + error);
  }
}

std::string TModelModule::CurrentFingerprint(const std::string& known, bool knownValid) {
  // When not connected the fresh fingerprint is returned and callers, with wasValid false, read
  // anew; when connected, a changed fingerprint reconnects but returns the fingerprint taken
  // before.
  if (!MainDatabase || !Query || !Query->Prepared()) {
    Connect();  // a reconnection failed before
    return MainDatabase->Fingerprint();
  }
  std::string fingerprint = MainDatabase->Fingerprint();
  if (knownValid && known != fingerprint) {
    // Changed data: a database file may have been replaced, so connect anew.
    Connect();
  }
  return fingerprint;
}

void TModelModule::ReadRows(int year, int startDay, std::vector<TWeatherDay>& rows) {
  rows.clear();
  // Reset before binding so that the state of the previous call does not carry over.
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
    // The negated range test also rejects a NaN day. Rows are counted from 1: a bad third row
    // throws "weather row 3: ...".
    if (!date || !(day >= 1 && day <= 366)) {
      throw std::runtime_error("weather row " + std::to_string(rows.size() + 1) +
                               ": dy or dat missing or invalid");
    }
    row.dy = static_cast<std::int32_t>(day);
    row.dat = *date;
    row.maxT = Query->Number(maxT);
    row.avgT = Query->Number(avgT);
    row.E_Wh_m2 = radiation >= 0 ? Query->Number(radiation) : std::nan("");
    row.Sun_h = sunshine >= 0 ? Query->Number(sunshine) : std::nan("");
    rows.push_back(row);
  }
  Query->Reset();
  if (!error.empty()) {
    // Rows read before the error are dropped, so no caller sees a partial year.
    rows.clear();
    throw std::runtime_error("weather query: " + error);
  }
}

const std::vector<TWeatherDay>& TModelModule::WeatherRows(int year, int startDay) {
  // Taken before CurrentFingerprint, which may reconnect: a cache filled before a failed
  // connection is not trusted after it.
  const bool wasValid = cache_.valid && MainDatabase && Query && Query->Prepared();
  std::string fingerprint = CurrentFingerprint(cache_.fingerprint, cache_.valid);
  if (wasValid && cache_.fingerprint == fingerprint && cache_.year == year &&
      cache_.startDay == startDay) {
    return cache_.rows;
  }
  // Invalidated and counted before reading, so a throw leaves no cache marked valid and a runner
  // on the old rows is rebuilt.
  cache_.valid = false;
  ++cache_.generation;
  ReadRows(year, startDay, cache_.rows);
  cache_.year = year;
  cache_.startDay = startDay;
  cache_.fingerprint = std::move(fingerprint);
  cache_.valid = true;
  return cache_.rows;
}

std::shared_ptr<const WeatherYears> TModelModule::WeatherYearsAround(int year, int startDay) {
  const bool wasValid = years_ && MainDatabase && Query && Query->Prepared();
  std::string fingerprint = CurrentFingerprint(yearsFingerprint_, years_ != nullptr);
  if (wasValid && yearsFingerprint_ == fingerprint && years_->Year == year &&
      years_->StartDay == startDay) {
    return years_;
  }
  // Released before reading so a throw leaves no set to serve; callers holding the old set keep
  // it.
  years_.reset();
  auto years = std::make_shared<WeatherYears>();
  years->Year = year;
  years->StartDay = startDay;
  std::vector<TWeatherDay> rows;
  ReadRows(year, startDay, rows);
  years->Rows[year] = std::move(rows);
  // One query per year outward until the first year without rows. Example: rows for 2015 to 2023
  // and year 2020 read 2019 down to 2015, stop at 2014, then 2021 to 2023, stopping at 2024.
  for (const int step : {-1, 1}) {
    for (int y = year + step; y >= 1 && y <= 9999; y += step) {
      ReadRows(y, startDay, rows);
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
  // Read first: this may refill the cache and raise its generation, which the test below then
  // sees.
  const std::vector<TWeatherDay>& rows = WeatherRows(year, params.StartDay);
  if (!runner_ || runnerGeneration_ != cache_.generation ||
      !runner_->BuiltFor(year, endDate, params, coefficients, Grid)) {
    runner_ = std::make_shared<const LocationRunner>(rows, year, endDate, params, coefficients,
                                                     Grid, GridProblem);
    runnerGeneration_ = cache_.generation;
  }
  return runner_;
}

}  // namespace xylor

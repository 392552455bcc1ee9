// A configured model of the model library: its parameter file "IniVals.ini",
// its weather query "Weather.sql" on its own database, and an optional
// elevation grid.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbtools/sqlite/direct_query.h"
#include "model/model_params.h"
#include "model/season_run.h"
#include "modellib/geo_rastr.h"
#include "modellib/model_setup.h"

namespace xylor {

// Why a model could not be loaded.
class ModelLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LocationRunner;

// The model's weather rows of the years around one year: that year and the
// unbroken run of years before and after it that have rows (the first year
// without a row ends the run on each side), each from a start day on.
struct WeatherYears {
  int Year = 0;                                  // the year asked about
  int StartDay = 0;                              // the first day of year read
  std::map<int, std::vector<TWeatherDay>> Rows;  // by year; the asked year may be empty
};

class TModelModule {
 public:
  // Loads the model `name` from `directory` (ending with "/"): its setup as
  // the library reads it (LoadModelSetup with SetupReader::Library), with the
  // "Rudolfov" coefficient set. Throws ModelLoadError when "IniVals.ini" is
  // missing, a present number does not convert, StandardAltitude is missing,
  // "Weather.sql" is missing or cannot be prepared, or the database cannot be
  // opened. Keys that are missing or empty keep their defaults, so no model's
  // values depend on the models loaded before it.
  static std::unique_ptr<TModelModule> Load(const QString& name, const QString& directory);

  // The weather rows of `year` from `startDay` on, in query order. Served from
  // a cache while no file of the model's database has changed. Throws
  // std::runtime_error with the database's message on a query error.
  const std::vector<TWeatherDay>& WeatherRows(int year, int startDay);

  // The location runner of `year` up to `endDate` with the model's setup:
  // reused while the weather rows, the parameters, the radiation
  // coefficient set and the grid stay the same, so a point query pays only
  // for its place. Reads the weather rows as WeatherRows does (and throws
  // alike). The runner stays valid as long as the caller holds it.
  std::shared_ptr<const LocationRunner> Runner(int year, TDateTime endDate);

  // The weather years around `year` from `startDay` on, read once and kept
  // while no file of the model's database changes, so an outlook (or a map
  // of outlooks) pays for its season runs only. Throws as WeatherRows does.
  std::shared_ptr<const WeatherYears> WeatherYearsAround(int year, int startDay);

  std::unique_ptr<dbtools::DirectDatabase> MainDatabase;
  std::unique_ptr<dbtools::DirectQuery> Query;
  QString ModelName;
  TGeoRastr* Grid = nullptr;  // owned by the grid cache
  QString DemFileName;
  // Why the grid DemFileName names could not be read; empty when it was or
  // none is named.
  std::string GridProblem;
  QString ModelDirectory;
  ModelSetup Setup;  // the parameter and coefficient sets this model runs with

 private:
  // Opens the database and prepares the query; throws ModelLoadError.
  void Connect();
  // Runs the weather query for one year into `rows`; throws as WeatherRows.
  void ReadRows(int year, int startDay, std::vector<TWeatherDay>& rows);
  // The database's fingerprint, connecting anew when it changed since
  // `known` or a connection failed before.
  std::string CurrentFingerprint(const std::string& known, bool knownValid);

  std::string databasePath_;
  std::string queryText_;
  struct RowCache {
    int year = 0;
    int startDay = 0;
    std::string fingerprint;
    std::vector<TWeatherDay> rows;
    bool valid = false;
    std::uint64_t generation = 0;  // counts the fillings of `rows`
  } cache_;
  std::shared_ptr<const LocationRunner> runner_;
  std::uint64_t runnerGeneration_ = 0;
  std::shared_ptr<const WeatherYears> years_;
  std::string yearsFingerprint_;
};

}  // namespace xylor

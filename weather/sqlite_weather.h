// A model's weather query ("Weather.sql", with the parameters :y and :dy) on
// its database, through the sqlite3 API alone: no Qt application object is
// needed, so the model library can read it inside any host program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dbtools/sqlite/direct_query.h"
#include "weather/weather_source.h"

namespace xylor {

class SqliteWeatherSource : public WeatherSource {
 public:
  // Opens the database `databasePath` (a table directory or an SQLite file)
  // and prepares `statement`; throws WeatherSourceError.
  SqliteWeatherSource(std::string databasePath, std::string statement);

  // Whether the database is open and the statement prepared (an opening
  // by Reconnect may have failed).
  bool Connected() const { return database_ && query_ && query_->Prepared(); }
  // Changes whenever a file of the database changes; see
  // dbtools::DirectDatabase::Fingerprint. Empty while not connected.
  std::string Fingerprint() const;
  // Opens the database and prepares the statement again, for data whose
  // files may have been replaced; throws WeatherSourceError.
  void Reconnect();

  // The columns dy, dat, maxT and avgT are required, E_Wh_m2 and Sun_h are
  // NaN where the query has none. Opens the database anew first when an
  // earlier opening failed.
  std::vector<TWeatherDay> Rows(int year, int startDay) override;

 private:
  std::string databasePath_;
  std::string statement_;
  std::unique_ptr<dbtools::DirectDatabase> database_;
  std::unique_ptr<dbtools::DirectQuery> query_;
};

}  // namespace xylor

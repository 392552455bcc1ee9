/*
 * Reads a model's weather rows from a directly opened database through one prepared statement that
 * is kept between calls. The constructor and Reconnect open the database and prepare the
 * statement. Rows reuses that statement for each year, rebinding :y and :dy, and reopens the
 * database first if an earlier opening failed.
 */
#include "weather/sqlite_weather.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "model/sun_rad.h"

namespace xylor {

SqliteWeatherSource::SqliteWeatherSource(std::string databasePath, std::string statement)
    : databasePath_(std::move(databasePath)), statement_(std::move(statement)) {
  Reconnect();
}

void SqliteWeatherSource::Reconnect() {
  // The query is released before the database it was prepared on, and both are cleared so that a
  // failure below leaves the source unconnected.
  query_.reset();
  database_.reset();
  std::string error;
  database_ = dbtools::DirectDatabase::Open(databasePath_, &error);
  if (!database_) {
    throw WeatherSourceError(error);
  }
  query_ = std::make_unique<dbtools::DirectQuery>(*database_);
  if (!query_->Prepare(statement_, &error)) {
    throw WeatherSourceError("Weather.sql cannot be prepared: " + error);
  }
}

std::string SqliteWeatherSource::Fingerprint() const {
  return Connected() ? database_->Fingerprint() : std::string();
}

std::vector<TWeatherDay> SqliteWeatherSource::Rows(int year, int startDay) {
  if (!Connected()) {
    Reconnect();  // an opening failed before
  }
  dbtools::DirectQuery& query = *query_;
  // Resetting before binding clears any step state left by an earlier call that threw in the
  // middle of reading.
  query.Reset();
  if (!query.BindInt("y", year) || !query.BindInt("dy", startDay)) {
    throw WeatherSourceError("Weather.sql lacks the parameters :y and :dy");
  }
  const int dy = query.ColumnIndex("dy"), dat = query.ColumnIndex("dat");
  const int maxT = query.ColumnIndex("maxT"), avgT = query.ColumnIndex("avgT");
  const int radiation = query.ColumnIndex("E_Wh_m2"), sunshine = query.ColumnIndex("Sun_h");
  // E_Wh_m2 and Sun_h are optional here; a missing one gives -1 and NaN values.
  if (dy < 0 || dat < 0 || maxT < 0 || avgT < 0) {
    throw WeatherSourceError("the weather query must return the columns dy, dat, maxT and avgT");
  }
  std::vector<TWeatherDay> rows;
  std::string error;
  while (query.Next(&error)) {
    TWeatherDay row;
    const double day = query.Number(dy);
    const auto date = query.DateValue(dat);
    // The negated range test also refuses a NaN day. Fractional days are truncated by the cast
    // below.
    if (!date || !(day >= 1 && day <= 366)) {
      throw WeatherValueError("weather row " + std::to_string(rows.size() + 1) +
                              ": dy or dat missing or invalid");
    }
    row.dy = static_cast<std::int32_t>(day);
    row.dat = *date;
    row.maxT = query.Number(maxT);
    row.avgT = query.Number(avgT);
    row.E_Wh_m2 = radiation >= 0 ? query.Number(radiation) : std::nan("");
    row.Sun_h = sunshine >= 0 ? query.Number(sunshine) : std::nan("");
    rows.push_back(row);
  }
  query.Reset();
  // Next returns false both at the end and on failure; only a non-empty error string marks a
  // failure.
  if (!error.empty()) {
    throw WeatherSourceError("weather query: " + error);
  }
  return rows;
}

}  // namespace xylor

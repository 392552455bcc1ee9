// Where a run's daily weather rows come from. Four readers stand behind the
// one interface: a model's weather query over its files through the sqlite3
// API (the model library), a Qt SQL query with the model's columns (the
// desktop), a Qt SQL query with the batch's columns (the SQL batch) and a CSV
// file (`xylor season`). A reader only reads; whether the rows make a season
// is decided once, by CheckedSeasonRows.
#pragma once

#include <stdexcept>
#include <vector>

#include "model/season_run.h"

namespace xylor {

// The source itself failed: a file that cannot be opened or parsed, a query
// the database refuses. Not the rows' fault, so a batch stops on it.
class WeatherSourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WeatherSource {
 public:
  virtual ~WeatherSource() = default;

  // The rows of `year` from day of year `startDay` on, in the order the
  // source gives them. Throws WeatherSourceError when the source cannot be
  // read, WeatherValueError for a row that is no weather row (no date, a day
  // that is no day of a year, a value that is not a number).
  virtual std::vector<TWeatherDay> Rows(int year, int startDay) = 0;
};

// The rows of a season from the start day on, refused (WeatherValueError
// with the reason of WeatherSequenceProblem) unless they are one row a day,
// in date order, from the start day to the last row.
std::vector<TWeatherDay> CheckedSeasonRows(WeatherSource& source, int year, int startDay);

}  // namespace xylor

// Daily weather rows from a CSV file with the header
// dy,date,maxT,avgT[,E_Wh_m2][,Sun_h] (any column order, ISO dates, "." decimals).
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "model/season_run.h"
#include "weather/weather_source.h"

namespace xylor {

// A file that cannot be read as weather rows; the message names the file and,
// where there is one, the line.
class CsvError : public WeatherSourceError {
 public:
  using WeatherSourceError::WeatherSourceError;
};

// Reads every row in file order. Columns E_Wh_m2 and Sun_h are optional (NaN
// when absent or empty). Order, gaps and dy against the date are left to the
// one check (CheckedSeasonRows): a file may hold rows of other years in any
// order.
std::vector<TWeatherDay> ReadWeatherCsv(const std::string& path);

// The same from a stream; `name` stands for the file in messages.
std::vector<TWeatherDay> ParseWeatherCsv(std::istream& input, const std::string& name);

// A CSV file read once; Rows gives those of a year from a start day on.
class CsvWeatherSource : public WeatherSource {
 public:
  // Throws CsvError.
  explicit CsvWeatherSource(const std::string& path);
  CsvWeatherSource(std::istream& input, const std::string& name);

  const std::vector<TWeatherDay>& AllRows() const { return rows_; }
  std::vector<TWeatherDay> Rows(int year, int startDay) override;

 private:
  std::vector<TWeatherDay> rows_;
};

}  // namespace xylor

// Daily weather rows from a CSV file with the header
// dy,date,maxT,avgT[,E_Wh_m2][,Sun_h] (any column order, ISO dates, "." decimals).
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/season_run.h"

namespace xylor {

// A file that cannot be read as weather rows; the message names the file and,
// where there is one, the line.
class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads every row. Columns E_Wh_m2 and Sun_h are optional (NaN when absent or
// empty); dy must be the day of year of the date, and dates must increase.
std::vector<TWeatherDay> ReadWeatherCsv(const std::string& path);

// The same from a stream; `name` stands for the file in messages.
std::vector<TWeatherDay> ParseWeatherCsv(std::istream& input, const std::string& name);

}  // namespace xylor

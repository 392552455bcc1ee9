// Any bytes as a weather CSV: either rows or a CsvError, never a crash; rows
// the one check lets through are in date order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "weather/weather_check.h"
#include "weather/weather_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto rows = xylor::ParseWeatherCsv(input, "fuzz.csv");
    if (xylor::WeatherSequenceProblem(rows, NAN).empty()) {
      for (std::size_t i = 1; i < rows.size(); ++i) {
        if (!(rows[i - 1].dat < rows[i].dat)) {
          __builtin_trap();  // order is what the check promises to every run
        }
      }
    }
  } catch (const xylor::CsvError&) {
  }
  return 0;
}

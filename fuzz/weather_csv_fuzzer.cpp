// Any bytes as a weather CSV: either rows or a CsvError, never a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "cli/weather_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto rows = xylor::ParseWeatherCsv(input, "fuzz.csv");
    for (std::size_t i = 1; i < rows.size(); ++i) {
      if (!(rows[i - 1].dat < rows[i].dat)) {
        __builtin_trap();  // order is promised to callers
      }
    }
  } catch (const xylor::CsvError&) {
  }
  return 0;
}

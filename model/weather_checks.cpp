#include "model/weather_checks.h"

#include <cmath>
#include <sstream>

#include "model/sun_rad.h"

namespace xylor {
namespace {

[[noreturn]] void ThrowInvalid(const TWeatherDay& row, const char* column, double value) {
  std::ostringstream text;
  text << "weather row of " << FormatIsoDate(row.dat) << " (day " << row.dy << "): " << column
       << " is missing or invalid (" << value << ")";
  throw WeatherValueError(text.str());
}

}  // namespace

double CheckedTemperature(const TWeatherDay& row, const char* column, double value) {
  if (!std::isfinite(value) || value < -273.15) {
    ThrowInvalid(row, column, value);
  }
  return value;
}

double CheckedRadiationValue(const TWeatherDay& row, const char* column, double value) {
  if (!std::isfinite(value) || value < 0) {
    ThrowInvalid(row, column, value);
  }
  return value;
}

}  // namespace xylor

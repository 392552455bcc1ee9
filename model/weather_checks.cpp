/*
 * Range checks for the weather values a run reads. Each Checked function returns an in-range value
 * unchanged; otherwise it calls ThrowInvalid, which throws WeatherValueError naming the row's ISO
 * date and day number, the column, the value and the allowed range.
 */
#include "model/weather_checks.h"

#include <cmath>
#include <sstream>

#include "model/sun_rad.h"

namespace xylor {
namespace {

[[noreturn]] void ThrowInvalid(const TWeatherDay& row, const char* column, double value, double low,
                               double high) {
  std::ostringstream detail;
  detail << column << " is missing or invalid (" << value << "; possible: " << low << ".." << high
         << ")";
  // The first argument is the full message with the row prefix, and the second is the bare detail,
  // so a caller can show either one.
  throw WeatherValueError("weather row of " + FormatIsoDate(row.dat) + " (day " +
                              std::to_string(row.dy) + "): " + detail.str(),
                          detail.str());
}

}  // namespace

double CheckedTemperature(const TWeatherDay& row, const char* column, double value) {
  // Written so that NaN fails too.
  if (!(value >= MinAirTemperature && value <= MaxAirTemperature)) {
    ThrowInvalid(row, column, value, MinAirTemperature, MaxAirTemperature);
  }
  return value;
}

double CheckedRadiationValue(const TWeatherDay& row, const char* column, double value,
                             double maximum) {
  // Zero is allowed. The negated form rejects NaN as well, because every comparison with NaN is
  // false.
  if (!(value >= 0 && value <= maximum)) {
    ThrowInvalid(row, column, value, 0, maximum);
  }
  return value;
}

}  // namespace xylor

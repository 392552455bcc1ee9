// Checks of the weather values a run reads. A missing value (NaN, an infinite
// value or a marker such as -9999.99) or a physically impossible one must stop
// the run with a message naming the row, never turn into NaN or infinite
// results.
#pragma once

#include <string>

#include "model/season_run.h"
#include "model/sun_rad.h"  // WeatherValueError

namespace xylor {

// Air temperatures outside these bounds, C, are impossible at a weather
// station (the records are about -89 and +57); the usual missing-value markers
// lie below them.
inline constexpr double MinAirTemperature = -100;
inline constexpr double MaxAirTemperature = 70;

// A day's global radiation cannot exceed the solar constant over 24 hours
// (1361 W/m2 x 24 h), Wh/m2.
inline constexpr double MaxDailyRadiation = 32664;

// A day's sunshine duration cannot exceed 24 hours.
inline constexpr double MaxSunshineHours = 24;

// A temperature within the bounds above, else throws WeatherValueError.
double CheckedTemperature(const TWeatherDay& row, const char* column, double value);

// A radiation or sunshine value within 0..maximum, else throws
// WeatherValueError.
double CheckedRadiationValue(const TWeatherDay& row, const char* column, double value,
                             double maximum);

}  // namespace xylor

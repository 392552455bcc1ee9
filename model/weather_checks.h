// Checks of the weather values a run reads. A missing value (NaN, an infinite
// value or a marker such as -9999.99) must stop the run with a message naming
// the row, never turn into NaN results.
#pragma once

#include "model/season_run.h"

namespace xylor {

// Temperatures must be finite and not below absolute zero (which also catches
// the usual missing-value markers). Throws WeatherValueError.
double CheckedTemperature(const TWeatherDay& row, const char* column, double value);

// Radiation and sunshine must be finite and not negative. Throws
// WeatherValueError.
double CheckedRadiationValue(const TWeatherDay& row, const char* column, double value);

}  // namespace xylor

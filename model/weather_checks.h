// Checks of the weather values a run reads. A missing value (NaN, an infinite
// value or a marker such as -9999.99) or a physically impossible one must stop
// the run with a message naming the row, never turn into NaN or infinite
// results.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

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

// A run of days without a row, whole dates.
struct MissingDates {
  TDateTime First;
  TDateTime Last;
  std::size_t RowAfter;  // index of the row that follows the missing days
};

// The days missing from rows that should hold one row per day in date order:
// before the first row when it comes after the date `from` (NaN: not
// checked), and between consecutive rows. Rows out of order add nothing here.
std::vector<MissingDates> FindMissingDates(std::span<const TWeatherDay> rows, TDateTime from);

// Why the rows of a season are not one row per day in date order from the
// date `from` (NaN: wherever they begin) to the last row, naming the dates;
// empty when they are. Refused: no rows, a row whose day of year is not that
// of its date, a row not after the one before it (out of order or the same
// day twice), and any missing day, before the first row as well. A season
// over such rows would put every later value on the wrong day.
std::string WeatherSequenceProblem(std::span<const TWeatherDay> rows, TDateTime from);

// Throws WeatherValueError with WeatherSequenceProblem's reason.
void CheckWeatherSequence(std::span<const TWeatherDay> rows, TDateTime from);

}  // namespace xylor

// The one check of a run's weather rows: one row a day, in date order, with
// no day missing. Every reader's rows pass through it, so a gap, a day given
// twice or a row out of order is refused with the same words wherever the
// rows came from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "model/season_run.h"

namespace xylor {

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

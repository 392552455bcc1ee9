/*
 * Turns a run's rows into one verdict. WeatherSequenceProblem first checks each row's day of year
 * and its order against the row before. Only when every row passes does it ask FindMissingDates
 * for the gaps, and it reports the first one. CheckWeatherSequence throws that verdict. Gaps are
 * counted in whole dates (floor), so a time of day in dat never counts as a day.
 */
#include "weather/weather_check.h"

#include <cmath>

#include "common/date_time.h"
#include "model/sun_rad.h"

namespace xylor {

std::vector<MissingDates> FindMissingDates(std::span<const TWeatherDay> rows, TDateTime from) {
  std::vector<MissingDates> missing;
  // The day a row is expected on; NaN compares false, so nothing is missing
  // before the first row then.
  double expected = std::floor(from);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double day = std::floor(rows[i].dat);
    // Example: expected 2023-04-10 and a first row on 2023-04-13 give the gap 10 to 12 with
    // RowAfter 0; a row on or before the expected day adds nothing.
    if (day > expected) {
      missing.push_back({expected, day - 1, i});
    }
    expected = day + 1;
  }
  return missing;
}

std::string WeatherSequenceProblem(std::span<const TWeatherDay> rows, TDateTime from) {
  if (rows.empty()) {
    return "no weather rows" + (std::isfinite(from) ? " from " + FormatIsoDate(from) : "");
  }
  // Order first: rows out of order leave days between them that are not
  // missing at all.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TWeatherDay& row = rows[i];
    if (row.dy != DayOfYear(row.dat)) {
      return "weather row of " + FormatIsoDate(row.dat) + ": day " + std::to_string(row.dy) +
             " is not its day of year";
    }
    // A row on the same floored day as the one before is reported as twice; any earlier row is
    // reported as after the row before.
    if (i > 0 && !(row.dat > rows[i - 1].dat)) {
      const bool twice = std::floor(row.dat) == std::floor(rows[i - 1].dat);
      return "weather row of " + FormatIsoDate(row.dat) +
             (twice ? " twice" : " after " + FormatIsoDate(rows[i - 1].dat)) +
             ": the rows must be in date order, one per day";
    }
  }
  const std::vector<MissingDates> gaps = FindMissingDates(rows, from);
  if (!gaps.empty()) {
    const MissingDates& gap = gaps.front();
    return gap.First == gap.Last ? "no weather row for " + FormatIsoDate(gap.First)
                                 : "no weather rows for " + FormatIsoDate(gap.First) + " to " +
                                       FormatIsoDate(gap.Last);
  }
  return {};
}

void CheckWeatherSequence(std::span<const TWeatherDay> rows, TDateTime from) {
  const std::string problem = WeatherSequenceProblem(rows, from);
  if (!problem.empty()) {
    throw WeatherValueError(problem, problem);
  }
}

}  // namespace xylor

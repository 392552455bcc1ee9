// The straight line through the development index of recent days, from which
// the callers' prognoses read the day a target index is reached. Days are days
// of the year (TSeasonRun::DayIndex), the index in generations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "common/date_time.h"
#include "model/season_run.h"
#include "statistics/statistics_object.h"

namespace xylor {

struct IndexLine {
  double a = 0;  // index at day 0
  double b = 0;  // index per day
};

// Least-squares line index = a + b * day over the days first..last whose index
// passes `use`; none with fewer than 4 points, a failed fit or a slope of 0
// (a line that never reaches a target).
template <typename Use>
std::optional<IndexLine> FitIndexLine(const TSeasonRun& season, int first, int last, Use use) {
  TStatistics statistics(MarkerTest::Tolerant);
  for (int day = std::max(first, 0); day <= last && day < DayIndexSize; ++day) {
    const double index = season.DayIndex[static_cast<std::size_t>(day)];
    if (use(index)) {
      statistics.AddData(day, index);
    }
  }
  if (statistics.Count() < 4) {
    return std::nullopt;
  }
  statistics.Execute(1);
  if (!statistics.Results.Calculated || statistics.Results.Degree != 1) {
    return std::nullopt;
  }
  const IndexLine line{static_cast<double>(statistics.Results.Coefficients[0]),
                       static_cast<double>(statistics.Results.Coefficients[1])};
  if (line.b == 0 || !std::isfinite(line.b) || !std::isfinite(line.a)) {
    return std::nullopt;
  }
  return line;
}

// The date in `year` on which the line reaches `target`, its day of the year
// truncated toward zero.
inline TDateTime DateOnIndexLine(const IndexLine& line, double target, int year) {
  const double day = std::trunc((target - line.a) / line.b);
  return EncodeDate(year, 1, 1) + day - 1;
}

}  // namespace xylor

// The straight line through the development index of recent days, from which
// the callers' prognoses read the day a target index is reached. Days are days
// of the year (SeasonState::DayIndex), the index in generations.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/date_time.h"
#include "common/xylor_assert.h"
#include "model/line_fit.h"
#include "model/season_run.h"

namespace xylor {

struct IndexLine {
  double a = 0;  // index at day 0
  double b = 0;  // index per day
};

// Least-squares line index = a + b * day over the days first..last whose index
// passes `use`; none with fewer than 4 points, a failed fit or a slope of 0
// (a line that never reaches a target).
template <typename Use>
std::optional<IndexLine> FitIndexLine(const SeasonState& season, int first, int last, Use use) {
  // The step's line spans 31 days; a buffer of every day of the year would
  // be cleared on each of a map's millions of prognoses.
  const int from = std::max(first, 0);
  const int to = std::min(last, DayIndexSize - 1);
  std::array<LinePoint, 32> few;
  std::vector<LinePoint> many;
  std::span<LinePoint> points(few);
  if (to - from + 1 > static_cast<int>(few.size())) {
    many.resize(static_cast<std::size_t>(to - from + 1));
    points = many;
  }
  std::size_t count = 0;
  for (int day = from; day <= to; ++day) {
    const double index = season.DayIndex[static_cast<std::size_t>(day)];
    if (use(index)) {
      XYLOR_ASSERT(count < points.size(), "one point per day at most");
      points[count++] = {static_cast<long double>(day), static_cast<long double>(index)};
    }
  }
  if (count < 4) {
    return std::nullopt;
  }
  const std::optional<FittedLine> fit = FitLine(points.first(count));
  if (!fit) {
    return std::nullopt;
  }
  const IndexLine line{static_cast<double>(fit->a), static_cast<double>(fit->b)};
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

// A predicted step: the index value and the day it is reached; Value -1 and
// Date 0 when there is none.
struct Prognosis {
  double Value = -1;
  TDateTime Date = 0;
};

// After onset: the next half-generation step above G less `offset` (an
// observation's shift, already taken off the day index) and the day the
// straight line of the last 30 days of positive index reaches it; none when
// the last index is within 0.2 above a whole number or the line rests on
// fewer than 4 days.
inline Prognosis StepPrognosis(const SeasonState& season, int startDay, int year,
                               double offset = 0) {
  Prognosis result;
  XYLOR_ASSERT(season.LastDy >= 0 && season.LastDy < DayIndexSize, "the last day is a day index");
  const double value = season.DayIndex[static_cast<std::size_t>(season.LastDy)];
  if (!(value - std::trunc(value) > 0.2)) {
    return result;
  }
  const auto line = FitIndexLine(season, std::max(startDay, season.LastDy - 30), season.LastDy,
                                 [](double index) { return index > 0; });
  if (!line) {
    return result;
  }
  result.Value = std::ceil(2 * (season.G - offset)) / 2;
  result.Date = DateOnIndexLine(*line, result.Value, year);
  return result;
}

// Before onset: the day the line of the swarming index since the start day
// reaches 0 (the onset), once the index passed -0.5.
inline Prognosis OnsetPrognosis(const SeasonState& season, int startDay, int year) {
  Prognosis result;
  XYLOR_ASSERT(season.LastDy >= 0 && season.LastDy < DayIndexSize, "the last day is a day index");
  if (season.DayIndex[static_cast<std::size_t>(season.LastDy)] <= -0.5) {
    return result;
  }
  const auto line =
      FitIndexLine(season, startDay + 1, season.LastDy, [](double index) { return index > -0.95; });
  if (line) {
    result.Value = 0;
    result.Date = DateOnIndexLine(*line, 0, year);
  }
  return result;
}

}  // namespace xylor

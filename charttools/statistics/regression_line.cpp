#include "charttools/statistics/regression_line.h"

#include "statistics/statistics_object.h"

namespace xylor {

std::vector<CurvePoint> RegressionLinePoints(const TStatistics& statistics,
                                             long double extentPercent) {
  const TStatRes& r = statistics.Results;
  if (!r.Calculated) {
    return {};
  }
  const long double range = r.MaxX - r.MinX;
  long double start = r.MinX - extentPercent * range / 100;
  if (r.MinX > 0 && start < 0) {
    start = 0;
  }
  const long double end = r.MaxX + extentPercent * range / 100;
  const int steps = r.Degree <= 1 ? 1 : 100;
  std::vector<CurvePoint> points;
  if (!(end >= start)) {
    return points;
  }
  // Counted steps: x never drifts past end, and a zero range gives one point.
  const int last = end > start ? steps : 0;
  for (int i = 0; i <= last; ++i) {
    const long double x = i == last ? end : start + (end - start) * i / steps;
    points.push_back({x, r.Degree == 0 ? r.MeanY : statistics.Estimate(x)});
  }
  return points;
}

}  // namespace xylor

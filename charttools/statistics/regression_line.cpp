#include "charttools/statistics/regression_line.h"

#include <algorithm>
#include <cmath>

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

ShownPolynomial PolynomialToShow(const TStatistics& statistics, long double origin) {
  const TStatRes& r = statistics.Results;
  ShownPolynomial shown;
  if (!r.Calculated || r.Degree == 0) {
    return shown;
  }
  shown.origin = origin;
  shown.b = UnscaledCoefficients(r.ScaledCoefficients, r.Centre - origin, r.Scale);
  // A coefficient shown to 15 digits is off by up to 1e-15 of itself, so the
  // curve it gives is off by up to 1e-15 of the largest sum of |b_k x'^k|.
  long double largest = 0;
  for (const StatPair& p : statistics.Pairs) {
    const long double v = std::fabs(p.x - origin);
    long double sum = 0, power = 1;
    for (long double b : shown.b) {
      sum += std::fabs(b) * power;
      power *= v;
    }
    if (!(sum <= largest)) {
      largest = sum;  // NaN too, from powers beyond the range of numbers
    }
  }
  long double spread = r.MaxY - r.MinY;
  if (!(spread > 0)) {
    spread = std::max(std::fabs(r.MeanY), 1.0L);
  }
  if (std::isfinite(largest) && largest * 1e-15L <= 1e-6L * spread) {
    return shown;
  }
  shown.scaled = true;
  shown.origin = r.Centre;
  shown.scale = r.Scale;
  shown.b = r.ScaledCoefficients;
  return shown;
}

}  // namespace xylor

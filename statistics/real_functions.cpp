#include "statistics/real_functions.h"

#include <cmath>
#include <limits>

namespace xylor {

bool IsMissing(long double v) {
  return std::fabs(v - StatisticsMissingValue) <= 0.0001L;
}

CheckedProbability CheckProbability(long double p) {
  if (p > 1.0L || p < 0.0L || std::isnan(p)) {
    return {StatisticsMissingValue, 0};
  }
  // Compared in double, the precision of the C callers: the literals
  // 0.99995 and 0.00005 sit on the bounds whether they arrive as double or
  // as extended (the double 0.99995 lies above the extended one, the double
  // 0.00005 above its own, so an extended comparison treats the two ends
  // differently).
  const double rounded = static_cast<double>(p);
  if (rounded > 0.99995) {
    return {0.99995L, 2};
  }
  if (rounded < 0.00005) {
    return {0.00005L, 2};
  }
  return {p, 1};
}

float ToSingle(long double v) {
  constexpr long double kMax = std::numeric_limits<float>::max();
  if (v > kMax) {
    return std::numeric_limits<float>::infinity();
  }
  if (v < -kMax) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);  // NaN stays NaN
}

}  // namespace xylor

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
  if (p > 0.99995L) {
    return {0.99995L, 2};
  }
  if (p < 0.00005L) {
    return {0.00005L, 2};
  }
  return {p, 1};
}

long double IntPower(long double base, int32_t exponent) {
  long double result = 1.0L;
  while (exponent > 0) {
    if ((exponent & 1) != 0) {
      result *= base;
    }
    base *= base;
    exponent >>= 1;
  }
  return result;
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

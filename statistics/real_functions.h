// Small real helpers of the distribution code and the statistics object:
// the missing-value marker, the probability check every quantile starts
// with, and conversions at the single-precision boundary of libQuantar.
// All values are extended precision (long double, 80-bit on x86-64).
#pragma once

#include <cstdint>

namespace xylor {

// Result of every statistics function that cannot produce a value, and the
// mark of a missing x or y in TStatistics. Differs from the model's
// MissingValue (-9999.99) and libQuantar's -10000.
inline constexpr long double StatisticsMissingValue = -9999.9999L;

// True within 0.0001 of the marker.
bool IsMissing(long double v);

struct CheckedProbability {
  long double p;  // the probability, clamped into [0.00005, 0.99995]
  int status;     // 0 invalid (p is the marker), 1 as given, 2 clamped
};

// p outside [0, 1] (or NaN): status 0. Within 0.00005 of either end: clamped
// and status 2, which the quantile callers use as a factor. The bounds are
// compared in double precision, so 0.00005 and 0.99995 themselves count as
// given in either precision.
CheckedProbability CheckProbability(long double p);

// Rounds to single precision; values beyond the float range become
// infinities rather than an undefined conversion.
float ToSingle(long double v);

}  // namespace xylor

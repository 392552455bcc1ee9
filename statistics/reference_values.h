// Accurate critical values and probabilities, to set beside the answers of
// the approximating libraries (modes 0 and 1 are far off at small degrees of
// freedom). They come from Boost.Math in extended precision for every
// distribution and any degrees of freedom: never from libQuantar (mode 2),
// whose single-precision interface rounds p and moves quantiles far in the
// tail by 0.1 % and more (F(1000, 2) at p = 0.999999), too much for a
// reference, and whether or not it is loaded.
#pragma once

#include <cstdint>
#include <optional>

#include "statistics/distributions.h"

namespace xylor {

// The lower-tail quantile at p, 0 < p < 1; nothing for p outside (0, 1),
// degrees of freedom below 1 or where Boost.Math finds no value.
std::optional<long double> ReferenceKrit(Distribution distribution, long double p, int32_t df1,
                                         int32_t df2 = 0);
// P(X <= x); nothing for degrees of freedom below 1, a NaN x, or where
// Boost.Math finds no value.
std::optional<long double> ReferenceAlpha(Distribution distribution, long double x, int32_t df1,
                                          int32_t df2 = 0);

// True when a value differs from its reference by more than `tolerance`
// relative to the reference (a reference of 0 takes any other value as
// different).
bool DiffersFromReference(long double value, long double reference, long double tolerance = 0.001L);

// P(chi2 <= x) with n degrees of freedom by the regularized incomplete gamma
// function (series below the mean, continued fraction above), in extended
// precision; nothing when it does not converge.
std::optional<long double> ChiSquareProbability(int32_t n, long double x);

}  // namespace xylor

// P(F <= x) for the F distribution by the exact finite series of CACM
// Algorithm 322 (Morris, CACM 12(3), 1969, "Algorithm 322: F-distribution").
// Header-only and written once for every precision: libQuantar evaluates it
// in double, the statistics library in extended precision.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace xylor {

// Degrees of freedom above these caps are reduced to them; the caps bound
// the cost at about 2500 + 150 passes of the two loops.
inline constexpr int kFSeriesMaxNumerator = 300;
inline constexpr int kFSeriesMaxDenominator = 5000;

// P(F <= x), m numerator and n denominator degrees of freedom (reduced to
// the caps). NaN when either degree is below 1, so that each caller answers
// its own marker. A NaN or non-positive x gives 0, +infinity gives 1; the
// result is clamped into [0, 1].
template <typename Real>
Real FDistributionSeries(int m, int n, Real x) {
  m = std::min(m, kFSeriesMaxNumerator);
  n = std::min(n, kFSeriesMaxDenominator);
  if (m < 1 || n < 1) {
    return std::numeric_limits<Real>::quiet_NaN();
  }
  if (std::isnan(x) || x <= Real(0)) {
    return Real(0);
  }
  if (std::isinf(x)) {
    return Real(1);  // the series would form 0 * infinity
  }
  const int a = m % 2 == 1 ? 1 : 2;
  const int b = n % 2 == 1 ? 1 : 2;
  const Real w = m * x / n;
  Real z = Real(1) / (Real(1) + w);
  Real d = 0;
  Real p = 0;
  if (a == 1 && b == 1) {
    const Real s = std::sqrt(w);
    d = std::numbers::inv_pi_v<Real> * z / s;
    p = 2 * std::numbers::inv_pi_v<Real> * std::atan(s);
  } else if (a == 1) {
    p = std::sqrt(w * z);
    d = p * z / (2 * w);
  } else if (b == 1) {
    const Real s = std::sqrt(z);
    d = z * s / 2;
    p = 1 - s;
  } else {
    d = z * z;
    p = w * z;
  }
  Real y = 2 * w / z;
  if (a == 1) {
    for (int j = b + 2; j <= n; j += 2) {
      d = (1 + Real(a) / (j - 2)) * d * z;
      p = p + d * y / (j - 1);
    }
  } else {
    // z^((n - 1) div 2) by repeated squaring.
    Real t = 1;
    Real base = z;
    for (int e = (n - 1) / 2; e > 0; e >>= 1) {
      if ((e & 1) != 0) {
        t *= base;
      }
      base *= base;
    }
    d = d * t * n / b;
    p = p * t + w * z * (t - 1) / (z - 1);
  }
  y = w * z;
  z = 2 / z;
  for (int i = a + 2; i <= m; i += 2) {
    const int j = i + n - 2;
    d = y * d * j / (i - 2);
    p = p - z * d / j;
  }
  if (std::isnan(p)) {
    return Real(0);
  }
  return std::clamp(p, Real(0), Real(1));
}

}  // namespace xylor

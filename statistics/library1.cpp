// Library 1: distribution functions from the exact finite series of the F
// distribution, CACM Algorithm 322 (Morris 1969). The t, normal and
// chi-square distributions are its special cases F(1, n) = t^2,
// F(1, inf) = z^2 and F(n, inf) = chi2 / n, with 5000 standing for infinity.
#include <algorithm>
#include <cmath>

#include "statistics/distributions.h"
#include "statistics/quantar_binding.h"

namespace xylor {

long double PROBSeries(int32_t m, int32_t n, long double f) {
  if (f < 0.000001L || std::isnan(f)) {
    return 0.0L;
  }
  m = std::min(m, 300);
  n = std::min(n, 5000);
  if (m < 1 || n < 1) {
    return StatisticsMissingValue;
  }
  if (std::isinf(f)) {
    return 1.0L;  // the series would form 0 * infinity
  }
  const int32_t a = m % 2 == 1 ? 1 : 2;
  const int32_t b = n % 2 == 1 ? 1 : 2;
  const long double w = m * f / n;
  long double z = 1.0L / (1.0L + w);
  long double d = 0.0L;
  long double p = 0.0L;
  if (a == 1 && b == 1) {
    const long double s = std::sqrt(w);
    d = 0.3183098862L * z / s;
    p = 2.0L * 0.3183098862L * std::atan(s);
  } else if (a == 1) {
    p = std::sqrt(w * z);
    d = p * z / (2.0L * w);
  } else if (b == 1) {
    const long double s = std::sqrt(z);
    d = z * s / 2.0L;
    p = 1.0L - s;
  } else {
    d = z * z;
    p = w * z;
  }
  long double y = 2.0L * w / z;
  if (a == 1) {
    for (int32_t j = b + 2; j <= n; j += 2) {
      d = (1.0L + static_cast<long double>(a) / (j - 2)) * d * z;
      p = p + d * y / (j - 1);
    }
  } else {
    const long double t = IntPower(z, (n - 1) / 2);
    d = d * t * n / b;
    p = p * t + w * z * (t - 1.0L) / (z - 1.0L);
  }
  y = w * z;
  z = 2.0L / z;
  for (int32_t i = a + 2; i <= m; i += 2) {
    const int32_t j = i + n - 2;
    d = y * d * j / (i - 2);
    p = p - z * d / j;
  }
  if (std::isnan(p)) {
    return 0.0L;
  }
  return std::clamp(p, 0.0L, 1.0L);
}

long double PROB(int32_t m, int32_t n, long double f) {
  const QuantarEntryPoints* quantar = BoundQuantar();
  if (quantar == nullptr) {
    return PROBSeries(m, n, f);
  }
  // The shortcut and the degree check stay here, so both paths answer the
  // same marker (vf_PROB's own is -1).
  if (f < 0.000001L || std::isnan(f)) {
    return 0.0L;
  }
  if (std::min(m, 300) < 1 || std::min(n, 5000) < 1) {
    return StatisticsMissingValue;
  }
  const float x = ToSingle(f);
  return quantar->vf_PROB(&m, &n, &x);
}

namespace {

// 0.5 +- P(F(1, n) <= v^2) / 2: a symmetric distribution from its square.
long double FromSquare(int32_t n, long double v) {
  if (std::fabs(v) < 1e-12L) {
    return 0.5L;
  }
  const long double prob = PROB(1, n, v * v);
  if (IsMissing(prob)) {
    return StatisticsMissingValue;
  }
  const long double h = prob / 2.0L;
  return v >= 0.0L ? 0.5L + h : 0.5L - h;
}

}  // namespace

long double ST_Alpha_n(long double z) {
  return FromSquare(5000, z);
}

long double ST_Alpha_t(int32_t n, long double t) {
  return FromSquare(n, t);
}

long double ST_Alpha_chi2(int32_t n, long double x) {
  if (n < 1) {
    return StatisticsMissingValue;
  }
  return PROB(n, 5000, x / n);
}

long double ST_Alpha_F(int32_t a, int32_t b, long double x) {
  return PROB(a, b, x);
}

}  // namespace xylor

// Library 1: distribution functions from the exact finite series of the F
// distribution, CACM Algorithm 322 (Morris 1969). The t, normal and
// chi-square distributions are its special cases F(1, n) = t^2,
// F(1, inf) = z^2 and F(n, inf) = chi2 / n, with 5000 standing for infinity.
#include <cmath>

#include "distlib/f_series.h"
#include "statistics/distributions.h"
#include "statistics/quantar_binding.h"

namespace xylor {

namespace {

// The shortcut for small f comes before the degree check: PROB(0, 5, 0) is 0.
bool BelowShortcut(long double f) {
  return f < 0.000001L || std::isnan(f);
}

bool DegreesValid(int32_t m, int32_t n) {
  return m >= 1 && n >= 1;
}

}  // namespace

long double PROBSeries(int32_t m, int32_t n, long double f) {
  if (BelowShortcut(f)) {
    return 0.0L;
  }
  if (!DegreesValid(m, n)) {
    return StatisticsMissingValue;
  }
  return FDistributionSeries(m, n, f);
}

long double PROB(int32_t m, int32_t n, long double f) {
  const QuantarEntryPoints* quantar = BoundQuantar();
  if (quantar == nullptr) {
    return PROBSeries(m, n, f);
  }
  // Checked here too, so both paths answer the same marker (vf_PROB's own
  // is -1).
  if (BelowShortcut(f)) {
    return 0.0L;
  }
  if (!DegreesValid(m, n)) {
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

// Reference values beside the approximations: exact paths of this code, and
// libQuantar beyond their reach.
#include "statistics/reference_values.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "distlib/f_series.h"
#include "statistics/quantar_binding.h"

namespace xylor {
namespace {

constexpr long double kEpsilon = std::numeric_limits<long double>::epsilon();
constexpr int kMaxGammaTerms = 100000;

std::optional<long double> FromQuantarAnswer(float v) {
  const long double value = FromQuantar(v);
  if (IsMissing(value) || std::isnan(value)) {
    return std::nullopt;
  }
  return value;
}

// 0.5 +- P(|T| <= |t|) / 2 from the F(1, n) series.
std::optional<long double> TProbability(int32_t n, long double t) {
  if (n > kFSeriesMaxDenominator) {
    return std::nullopt;
  }
  const long double h = FDistributionSeries(1, n, t * t) / 2.0L;
  return t >= 0.0L ? 0.5L + h : 0.5L - h;
}

std::optional<long double> SeriesAlpha(Distribution distribution, long double x, int32_t df1,
                                       int32_t df2) {
  switch (distribution) {
    case Distribution::Normal:
      return 0.5L * std::erfc(-x / std::numbers::sqrt2_v<long double>);
    case Distribution::T:
      return TProbability(df1, x);
    case Distribution::Chi2:
      return ChiSquareProbability(df1, x);
    case Distribution::F:
      if (df1 > kFSeriesMaxNumerator || df2 > kFSeriesMaxDenominator) {
        return std::nullopt;
      }
      return FDistributionSeries(df1, df2, x);
  }
  return std::nullopt;
}

// The x with cdf(x) = p by bisection: the distribution functions are
// monotone, where a faster search could be led astray by the flat tails.
std::optional<long double> Invert(const std::function<std::optional<long double>(long double)>& cdf,
                                  long double p, bool positive) {
  long double lo = positive ? 0.0L : -1.0L;
  long double hi = 1.0L;
  for (int i = 0;; ++i) {
    const auto atHi = cdf(hi);
    if (!atHi) {
      return std::nullopt;
    }
    if (*atHi >= p) {
      break;
    }
    if (i == 200) {
      return std::nullopt;
    }
    lo = hi;
    hi *= 2.0L;
  }
  for (int i = 0; !positive; ++i) {
    const auto atLo = cdf(lo);
    if (!atLo) {
      return std::nullopt;
    }
    if (*atLo <= p) {
      break;
    }
    if (i == 200) {
      return std::nullopt;
    }
    hi = lo;
    lo *= 2.0L;
  }
  for (int i = 0; i < 400 && hi - lo > 4 * kEpsilon * std::fmax(std::fabs(lo), std::fabs(hi));
       ++i) {
    const long double middle = lo + (hi - lo) / 2.0L;
    const auto atMiddle = cdf(middle);
    if (!atMiddle) {
      return std::nullopt;
    }
    (*atMiddle < p ? lo : hi) = middle;
  }
  return lo + (hi - lo) / 2.0L;
}

bool DegreesValid(Distribution distribution, int32_t df1, int32_t df2) {
  switch (distribution) {
    case Distribution::Normal:
      return true;
    case Distribution::T:
    case Distribution::Chi2:
      return df1 >= 1;
    case Distribution::F:
      return df1 >= 1 && df2 >= 1;
  }
  return false;
}

}  // namespace

std::optional<long double> ChiSquareProbability(int32_t n, long double x) {
  if (n < 1 || std::isnan(x)) {
    return std::nullopt;
  }
  if (x <= 0.0L) {
    return 0.0L;
  }
  if (std::isinf(x)) {
    return 1.0L;
  }
  const long double s = n / 2.0L;
  const long double y = x / 2.0L;
  const long double front = std::exp(s * std::log(y) - y - std::lgamma(s));
  if (y < s + 1.0L) {
    // P(s, y) = e^-y y^s sum y^k / Gamma(s + k + 1)
    long double term = 1.0L / s;
    long double sum = term;
    for (int k = 1; k < kMaxGammaTerms; ++k) {
      term *= y / (s + k);
      sum += term;
      if (term < sum * kEpsilon) {
        return std::fmin(1.0L, front * sum);
      }
    }
    return std::nullopt;
  }
  // Q(s, y) by its continued fraction (modified Lentz).
  constexpr long double tiny = std::numeric_limits<long double>::min() / kEpsilon;
  long double b = y + 1.0L - s;
  long double c = 1.0L / tiny;
  long double d = 1.0L / b;
  long double h = d;
  for (int i = 1; i < kMaxGammaTerms; ++i) {
    const long double an = -i * (i - s);
    b += 2.0L;
    d = an * d + b;
    if (std::fabs(d) < tiny) {
      d = tiny;
    }
    c = b + an / c;
    if (std::fabs(c) < tiny) {
      c = tiny;
    }
    d = 1.0L / d;
    const long double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0L) < kEpsilon) {
      return std::fmax(0.0L, 1.0L - front * h);
    }
  }
  return std::nullopt;
}

std::optional<long double> ReferenceAlpha(Distribution distribution, long double x, int32_t df1,
                                          int32_t df2) {
  if (std::isnan(x) || !DegreesValid(distribution, df1, df2)) {
    return std::nullopt;
  }
  if (const auto exact = SeriesAlpha(distribution, x, df1, df2)) {
    return exact;
  }
  if (const QuantarEntryPoints* q = BoundQuantar()) {
    const float v = ToSingle(x);
    switch (distribution) {
      case Distribution::Normal:
        return FromQuantarAnswer(q->vf_Nalpha(&v));
      case Distribution::T:
        return FromQuantarAnswer(q->vf_Talpha(&v, &df1));
      case Distribution::Chi2:
        return FromQuantarAnswer(q->vf_Chi2alpha(&v, &df1));
      case Distribution::F:
        return FromQuantarAnswer(q->vf_Falpha(&v, &df1, &df2));
    }
  }
  return std::nullopt;
}

std::optional<long double> ReferenceKrit(Distribution distribution, long double p, int32_t df1,
                                         int32_t df2) {
  if (!(p > 0.0L && p < 1.0L) || !DegreesValid(distribution, df1, df2)) {
    return std::nullopt;
  }
  const bool positive = distribution == Distribution::Chi2 || distribution == Distribution::F;
  if (const auto exact = Invert(
          [&](long double x) { return SeriesAlpha(distribution, x, df1, df2); }, p, positive)) {
    return exact;
  }
  if (const QuantarEntryPoints* q = BoundQuantar()) {
    const float v = ToSingle(p);
    switch (distribution) {
      case Distribution::Normal:
        return FromQuantarAnswer(q->vf_N(&v));
      case Distribution::T:
        return FromQuantarAnswer(q->vf_T(&v, &df1));
      case Distribution::Chi2:
        return FromQuantarAnswer(q->vf_Chi2(&v, &df1));
      case Distribution::F:
        return FromQuantarAnswer(q->vf_F(&v, &df1, &df2));
    }
  }
  return std::nullopt;
}

bool DiffersFromReference(long double value, long double reference, long double tolerance) {
  return !(std::fabs(value - reference) <= tolerance * std::fabs(reference));
}

}  // namespace xylor

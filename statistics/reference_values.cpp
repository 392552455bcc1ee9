// Reference values beside the approximations: Boost.Math in extended
// precision, for every distribution and any degrees of freedom.
#include "statistics/reference_values.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <exception>
#include <limits>

namespace xylor {
namespace {

// Relative convergence threshold of the gamma series, the continued fraction and the bisection
// width.
constexpr long double kEpsilon = std::numeric_limits<long double>::epsilon();
constexpr int kMaxGammaTerms = 100000;

// Errors come back as NaN (answered as nothing), never as exceptions or
// messages; a p far in a tail is computed, not refused.
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// Only NaN is refused; an infinite value passes through as a value.
std::optional<long double> Finite(long double v) {
  if (std::isnan(v)) {
    return std::nullopt;
  }
  return v;
}

// The normal ignores both counts, and t and chi-square check only df1; an enum value outside the
// four is refused.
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

// The x with cdf(x) = p by bisection, where Boost.Math's own inversion gives
// up (Boost 1.74 finds no root for the F quantile at p = 0.5 with equal
// degrees of freedom): the distribution functions are monotone.
template <typename Cdf>
std::optional<long double> Invert(const Cdf& cdf, long double p, bool positive) {
  // Set by any NaN from the cdf. The search still runs, but its result is discarded.
  bool failed = false;
  auto below = [&](long double v) {  // cdf(v) < p
    const long double c = cdf(v);
    failed = failed || std::isnan(c);
    return c < p;
  };
  // The bracket starts at [0, 1] for chi-square and F and at [-1, 1] otherwise. hi doubles until
  // cdf(hi) >= p, and lo takes its old value, so a root near 23 ends at [16, 32]. After 200
  // doublings nothing is answered.
  long double lo = positive ? 0.0L : -1.0L;
  long double hi = 1.0L;
  for (int i = 0; below(hi); ++i) {
    if (i == 200) {
      return std::nullopt;
    }
    lo = hi;
    hi *= 2.0L;
  }
  // Only for the symmetric distributions, lo doubles downward until cdf(lo) < p.
  for (int i = 0; !positive && !below(lo); ++i) {
    if (i == 200) {
      return std::nullopt;
    }
    hi = lo;
    lo *= 2.0L;
  }
  // For a root at 0 (normal or t at p = 0.5), hi settles at 0 and lo shrinks toward it. The
  // relative width test then never passes, and the 400-step cap ends the loop.
  for (int i = 0; i < 400 && hi - lo > 4 * kEpsilon * std::fmax(std::fabs(lo), std::fabs(hi));
       ++i) {
    const long double middle = lo + (hi - lo) / 2.0L;
    (below(middle) ? lo : hi) = middle;
  }
  if (failed) {
    return std::nullopt;
  }
  return lo + (hi - lo) / 2.0L;
}

// Builds the Boost distribution under the ignore-error policy and hands it to f. An exception, or
// an enum value outside the four, answers nothing.
template <typename Function>
std::optional<long double> WithDistribution(Distribution distribution, int32_t df1, int32_t df2,
                                            Function f) {
  namespace bm = boost::math;
  try {
    switch (distribution) {
      case Distribution::Normal:
        return f(bm::normal_distribution<long double, Policy>());
      case Distribution::T:
        return f(bm::students_t_distribution<long double, Policy>(df1));
      case Distribution::Chi2:
        return f(bm::chi_squared_distribution<long double, Policy>(df1));
      case Distribution::F:
        return f(bm::fisher_f_distribution<long double, Policy>(df1, df2));
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Regularized lower incomplete gamma P(n/2, x/2): a series below s + 1, and 1 - Q by continued
// fraction above. Example with n = 2 and x = 2: front is e^-1, the sum 1 + 1/2 + 1/6 + ... reaches
// e - 1, so P = 1 - e^-1 ≈ 0.632.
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
  // e^-y y^s / Gamma(s), formed in logarithms so that a large s or y does not overflow before the
  // quotient.
  const long double front = std::exp(s * std::log(y) - y - std::lgamma(s));
  if (y < s + 1.0L) {
    // P(s, y) = e^-y y^s sum y^k / Gamma(s + k + 1)
    long double term = 1.0L / s;
    long double sum = term;
    for (int k = 1; k < kMaxGammaTerms; ++k) {
      term *= y / (s + k);
      sum += term;
      // Converged once a term no longer moves the sum; fmin keeps rounding from passing 1.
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
    // Near-zero denominators are replaced by tiny, so the Lentz recurrences never divide by zero.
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
      // fmax keeps 1 - Q from rounding below 0.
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
  if (std::isinf(x)) {
    return x > 0 ? 1.0L : 0.0L;
  }
  // The support of chi-square and F starts at 0.
  if (x <= 0 && (distribution == Distribution::Chi2 || distribution == Distribution::F)) {
    return 0.0L;
  }
  return WithDistribution(distribution, df1, df2,
                          [x](const auto& d) { return Finite(boost::math::cdf(d, x)); });
}

std::optional<long double> ReferenceKrit(Distribution distribution, long double p, int32_t df1,
                                         int32_t df2) {
  // Only p strictly inside (0, 1) is computed.
  if (!(p > 0.0L && p < 1.0L) || !DegreesValid(distribution, df1, df2)) {
    return std::nullopt;
  }
  const bool positive = distribution == Distribution::Chi2 || distribution == Distribution::F;
  return WithDistribution(distribution, df1, df2, [p, positive](const auto& d) {
    std::optional<long double> x;
    try {
      // A NaN or an exception from Boost's quantile falls through to bisection on the cdf.
      x = Finite(boost::math::quantile(d, p));
    } catch (const std::exception&) {
    }
    if (!x) {
      x = Invert([&d](long double v) { return boost::math::cdf(d, v); }, p, positive);
    }
    return x;
  });
}

bool DiffersFromReference(long double value, long double reference, long double tolerance) {
  // Written as a negation, so a NaN on either side counts as differing; a reference of 0 makes any
  // nonzero value differ.
  return !(std::fabs(value - reference) <= tolerance * std::fabs(reference));
}

}  // namespace xylor

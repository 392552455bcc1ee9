// Library 0: closed-form quantile approximations and the secant search that
// inverts them into distribution functions.
#include <cmath>

#include "common/message_sink.h"
#include "statistics/distributions.h"

namespace xylor {
namespace {

constexpr long double kSearchTolerance = 0.00005L;

// Finds the probability whose quantile Q is x, starting at p0 with a first
// step of dp. With tails the search stops once it runs past 0.9999 or below
// 0.0001 while x still lies beyond.
template <typename Quantile>
long double SecantSearch(Quantile q, long double x, long double p0, long double dp, bool tails) {
  const long double z0 = q(p0);
  if (std::fabs(z0 - x) <= kSearchTolerance) {
    return p0;
  }
  const long double p1 = x >= z0 ? p0 + dp : p0 - dp;
  const long double z1 = q(p1);
  long double s = (p1 - p0) / (z1 - z0);
  long double p = p0;
  long double z = z0;
  for (int step = 0; step < kSecantSearchMaxSteps && std::fabs(z - x) > kSearchTolerance; ++step) {
    long double next = p + s * (x - z);
    if (next >= 1.0L) {
      next = (p + 1.0L) / 2.0L;
    }
    if (!(next > 0.0L)) {
      next = p / 2.0L;
    }
    const long double zNext = q(next);
    s = (next - p) / (zNext - z);
    p = next;
    z = zNext;
    if (tails && ((p > 0.9999L && x > z) || (p < 0.0001L && x < z))) {
      break;
    }
  }
  return p;
}

// The raw forms of the chi-square and F quantiles. The searches below run on
// them outside their domains too, where the values still point the search
// the right way and a marker would not.
long double Chi2Expansion(int32_t n, long double p) {
  const long double x = V0_Krit_Normal(p);
  const long double x2 = x * x;
  const long double x4 = x2 * x2;
  const long double terms[5] = {
      1.414213562L * x,
      0.666666667L * (x2 - 1.0L),
      0.07856742013L * x * (x2 - 7.0L),
      -0.002469135803L * (6.0L * x4 + 14.0L * x2 - 32.0L),
      0.0001454952225L * x * (9.0L * x4 + 256.0L * x2 - 433.0L),
  };
  const long double logN = std::log(static_cast<long double>(n));
  long double result = n;
  for (int i = 1; i <= 5; ++i) {
    result += std::exp(logN * (2 - i) / 2.0L) * terms[i - 1];
  }
  return result;
}

// The cube root of the F quantile: the root y of A·y² + B·y + C = 0.
long double CubeRootF(int32_t a, int32_t b, long double p) {
  const long double z = V0_Krit_Normal(p);
  const long double e = 2.0L / (9.0L * a);
  const long double d = 2.0L / (9.0L * b);
  const long double z2 = z * z;
  const long double A = z2 * d - (1.0L - d) * (1.0L - d);
  const long double B = 2.0L * (1.0L - e) * (1.0L - d);
  const long double C = z2 * e - (1.0L - e) * (1.0L - e);
  long double discriminant = B * B - 4.0L * A * C;
  if (discriminant < 0.0L) {
    discriminant = 0.0L;  // rounding at z = 0, or outside the form's range
  }
  // The root takes the sign of z: with the upper root alone, a probability
  // below 0.5 would answer the quantile of 1 - p.
  return (-B - std::copysign(std::sqrt(discriminant), z)) / (2.0L * A);
}

long double CubeRootFCubed(int32_t a, int32_t b, long double p) {
  const long double y = CubeRootF(a, b, p);
  return y * y * y;
}

}  // namespace

long double V0_Krit_Normal(long double p) {
  if (p >= 1.0L || p <= 0.0L || std::isnan(p)) {
    ShowMessage(MessageKind::Information, "Error of the normal distribution parameter");
    return 0.0L;
  }
  if (std::fabs(p - 0.5L) < 0.000001L) {
    return 0.0L;
  }
  const long double q = p >= 0.5L ? p : 1.0L - p;
  const long double t = std::sqrt(std::log(1.0L / ((1.0L - q) * (1.0L - q))));
  constexpr long double c0 = 2.515517L, c1 = 0.802853L, c2 = 0.010328L;
  constexpr long double d1 = 1.432788L, d2 = 0.189269L, d3 = 0.001308L;
  const long double x =
      t - (c0 + c1 * t + c2 * t * t) / (1.0L + d1 * t + d2 * t * t + d3 * t * t * t);
  return p >= 0.5L ? x : -x;
}

long double V0_Krit_t(int32_t n, long double p) {
  const long double x = V0_Krit_Normal(p);
  const long double x2 = x * x;
  const long double x3 = x2 * x;
  const long double x5 = x3 * x2;
  const long double x7 = x5 * x2;
  const long double x9 = x7 * x2;
  const long double g1 = (x3 + x) / 4.0L;
  const long double g2 = (5.0L * x5 + 16.0L * x3 + 3.0L * x) / 96.0L;
  const long double g3 = (3.0L * x7 + 19.0L * x5 + 17.0L * x3 - 15.0L * x) / 384.0L;
  const long double g4 =
      (79.0L * x9 + 776.0L * x7 + 1482.0L * x5 - 1920.0L * x3 - 945.0L * x) / 92160.0L;
  // n^-i by repeated division, as the expansion is usually written.
  const long double n1 = 1.0L / n;
  const long double n2 = n1 / n;
  const long double n3 = n2 / n;
  const long double n4 = n3 / n;
  return x + g1 * n1 + g2 * n2 + g3 * n3 + g4 * n4;
}

long double V0_Krit_chi2(int32_t n, long double p) {
  // Small n in the lower tail: the expansion falls below zero, where no
  // chi-square value lies.
  const long double x = Chi2Expansion(n, p);
  return x > 0.0L ? x : StatisticsMissingValue;
}

long double V0_Krit_F(int32_t a, int32_t b, long double p) {
  // The cube-root form reaches only normal quantiles between
  // -(1 - e) / sqrt(e) and (1 - d) / sqrt(d); beyond them (the upper tail of
  // a small denominator, the lower tail of a small numerator) its root is
  // not positive, and its cube would be an F value of the wrong sign.
  const long double y = CubeRootF(a, b, p);
  return y > 0.0L && std::isfinite(y) ? y * y * y : StatisticsMissingValue;
}

long double V0_Alpha_n(long double x) {
  if (std::fabs(x) <= 0.00005L) {
    return 0.5L;
  }
  if (x > 7.0L) {
    return 1.0L;
  }
  if (x < -7.0L) {
    return 0.0L;
  }
  return SecantSearch(V0_Krit_Normal, x, x > 0.0L ? 0.8L : 0.2L, 0.1L, false);
}

long double V0_Alpha_t(int32_t n, long double t) {
  return SecantSearch([n](long double p) { return V0_Krit_t(n, p); }, t, 0.5L, 0.3L, true);
}

long double V0_Alpha_chi2(int32_t n, long double x) {
  if (!(x > 0.0L)) {
    return 0.0L;
  }
  if (n == 1) {
    return 2.0L * V0_Alpha_n(std::sqrt(x)) - 1.0L;
  }
  return SecantSearch([n](long double p) { return Chi2Expansion(n, p); }, x, 0.5L, 0.1L, true);
}

long double V0_Alpha_F(int32_t a, int32_t b, long double x) {
  if (!(x > 0.0L)) {
    return 0.0L;
  }
  if (a == b) {
    long double t =
        std::fabs(x - 1.0L) * std::sqrt(static_cast<long double>(a)) / (2.0L * std::sqrt(x));
    if (x < 1.0L) {
      t = -t;
    }
    return V0_Alpha_t(a, t);
  }
  if (x >= 1.0L) {
    return SecantSearch([a, b](long double p) { return CubeRootFCubed(a, b, p); }, x, 0.75L, 0.15L,
                        true);
  }
  return 1.0L - SecantSearch([a, b](long double p) { return CubeRootFCubed(b, a, p); }, 1.0L / x,
                             0.75L, 0.15L, true);
}

}  // namespace xylor

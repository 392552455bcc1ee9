// Distribution functions and quantiles computed for the tests alone, by a
// method the code under test does not use: numeric integration of the
// densities (adaptive 20-point Gauss-Legendre, nodes found by Newton's
// method), inverted by bisection. Slow, accurate to about 1e-12 — checked
// against published tables in the tests.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace xylor::testing_support {

class QuadratureReference {
 public:
  QuadratureReference() {
    // Roots of the Legendre polynomial P20 and their weights.
    constexpr int n = kNodes;
    for (int i = 0; i < n / 2; ++i) {
      long double x = std::cos(std::numbers::pi_v<long double> * (i + 0.75L) / (n + 0.5L));
      long double derivative = 0;
      for (int iteration = 0; iteration < 100; ++iteration) {
        long double p0 = 1, p1 = 0;
        for (int j = 1; j <= n; ++j) {
          const long double p2 = p1;
          p1 = p0;
          p0 = ((2 * j - 1) * x * p1 - (j - 1) * p2) / j;
        }
        derivative = n * (x * p0 - p1) / (x * x - 1);
        const long double step = p0 / derivative;
        x -= step;
        if (std::fabs(step) < 1e-19L) {
          break;
        }
      }
      nodes_[i] = -x;
      nodes_[n - 1 - i] = x;
      weights_[i] = weights_[n - 1 - i] = 2 / ((1 - x * x) * derivative * derivative);
    }
  }

  long double Normal(long double x) const {
    return 0.5L * std::erfc(-x / std::numbers::sqrt2_v<long double>);
  }
  long double T(int n, long double t) const {
    const long double tail = 0.5L * Beta(n / 2.0L, 0.5L, n / (n + t * t), t * t / (n + t * t));
    return t < 0 ? tail : 1 - tail;
  }
  long double Chi2(int n, long double x) const {
    if (x <= 0) {
      return 0;
    }
    const long double s = n / 2.0L, y = x / 2.0L;
    const long double logGamma = std::lgamma(s);
    const auto density = [s, logGamma](long double t) {
      return std::exp((s - 1) * std::log(t) - t - logGamma);
    };
    if (y < s) {  // t = u^2: 2 u^(n-1) e^(-u^2) du, smooth at 0
      return Integrate(
          [s, logGamma](long double u) {
            return 2 * std::exp((2 * s - 1) * std::log(u) - u * u - logGamma);
          },
          0, std::sqrt(y));
    }
    return 1 - Integrate(density, y, y + 80 + 30 * std::sqrt(s));
  }
  long double F(int a, int b, long double f) const {
    return f <= 0 ? 0 : Beta(a / 2.0L, b / 2.0L, a * f / (a * f + b), b / (a * f + b));
  }

  // The x with cdf(x) = p; chi-square and F quantiles are positive.
  long double Quantile(const std::function<long double(long double)>& cdf, long double p,
                       bool positive) const {
    long double lo = positive ? 0 : -1, hi = 1;
    while (cdf(hi) < p) {
      lo = hi;
      hi *= 2;
    }
    while (!positive && cdf(lo) > p) {
      hi = lo;
      lo *= 2;
    }
    while (hi - lo > 1e-13L * std::fmax(std::fabs(lo), std::fabs(hi)) && hi - lo > 1e-25L) {
      const long double middle = (lo + hi) / 2;
      (cdf(middle) < p ? lo : hi) = middle;
    }
    return (lo + hi) / 2;
  }
  long double NormalQuantile(long double p) const {
    return Quantile([this](long double x) { return Normal(x); }, p, false);
  }
  long double TQuantile(int n, long double p) const {
    return Quantile([this, n](long double x) { return T(n, x); }, p, false);
  }
  long double Chi2Quantile(int n, long double p) const {
    return Quantile([this, n](long double x) { return Chi2(n, x); }, p, true);
  }
  long double FQuantile(int a, int b, long double p) const {
    return Quantile([this, a, b](long double x) { return F(a, b, x); }, p, true);
  }

 private:
  static constexpr int kNodes = 20;

  // 20-point Gauss-Legendre on one interval.
  template <typename Function>
  long double Panel(const Function& f, long double lo, long double hi) const {
    long double sum = 0;
    const long double middle = (lo + hi) / 2, half = (hi - lo) / 2;
    for (int i = 0; i < kNodes; ++i) {
      sum += weights_[i] * f(middle + nodes_[i] * half);
    }
    return sum * half;
  }

  // Halves an interval until its two halves agree with the whole, so a
  // sharp peak (a density with hundreds of degrees of freedom) is resolved.
  template <typename Function>
  long double Adaptive(const Function& f, long double lo, long double hi, long double whole,
                       long double tolerance, int depth) const {
    const long double middle = (lo + hi) / 2;
    const long double left = Panel(f, lo, middle), right = Panel(f, middle, hi);
    if (depth == 0 || std::fabs(left + right - whole) <= tolerance) {
      return left + right;
    }
    return Adaptive(f, lo, middle, left, tolerance, depth - 1) +
           Adaptive(f, middle, hi, right, tolerance, depth - 1);
  }

  template <typename Function>
  long double Integrate(const Function& f, long double lo, long double hi) const {
    // A first estimate from 16 panels sets the tolerance.
    long double estimate = 0;
    for (int i = 0; i < 16; ++i) {
      estimate += Panel(f, lo + (hi - lo) * i / 16, lo + (hi - lo) * (i + 1) / 16);
    }
    const long double tolerance = 1e-16L * std::fabs(estimate) + 1e-300L;
    return Adaptive(f, lo, hi, Panel(f, lo, hi), tolerance, 24);
  }

  // Regularized incomplete beta I_x(a, b), y = 1 - x given apart so neither
  // loses digits: integrated from the nearer end so the far end, where the
  // density may be singular, stays outside.
  long double Beta(long double a, long double b, long double x, long double y) const {
    if (x <= 0) {
      return 0;
    }
    if (y <= 0) {
      return 1;
    }
    if (x > a / (a + b)) {
      return 1 - Beta(b, a, y, x);
    }
    const long double logBeta = std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b);
    // t = u^2: 2 u^(2a-1) (1-u^2)^(b-1) du, with 2a - 1 a whole number.
    return Integrate(
        [a, b, logBeta](long double u) {
          return 2 * std::exp((2 * a - 1) * std::log(u) + (b - 1) * std::log1p(-u * u) - logBeta);
        },
        0, std::sqrt(x));
  }

  std::array<long double, kNodes> nodes_{};
  std::array<long double, kNodes> weights_{};
};

}  // namespace xylor::testing_support

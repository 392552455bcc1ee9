// The nine C exports of libQuantar.so. Eight wrap Boost.Math distributions,
// the ninth evaluates the Algorithm 322 series of the F distribution
// (Morris, CACM 12(3), 1969, "Algorithm 322: F-distribution").
//
// Boost reports domain and overflow errors through errno here, never by an
// exception; each export still catches everything, since nothing may cross
// the C boundary.
#include "distlib/quantar.h"

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/policies/policy.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

namespace bm = boost::math;
using QuietPolicy =
    bm::policies::policy<bm::policies::domain_error<bm::policies::errno_on_error>,
                         bm::policies::overflow_error<bm::policies::errno_on_error>,
                         bm::policies::pole_error<bm::policies::errno_on_error>,
                         bm::policies::evaluation_error<bm::policies::errno_on_error>,
                         bm::policies::rounding_error<bm::policies::errno_on_error>,
                         bm::policies::promote_double<false>>;

constexpr float kMissing = -10000.0f;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool IsMissingInput(float v) {
  return std::fabs(v + 10000.0f) < 0.0002f;
}

// A double result in single precision: NaN (a domain error) becomes the
// marker, values beyond the float range become infinities instead of an
// undefined conversion.
float ToSingle(double v) {
  if (std::isnan(v)) {
    return kMissing;
  }
  if (v > std::numeric_limits<float>::max()) {
    return std::numeric_limits<float>::infinity();
  }
  if (v < -std::numeric_limits<float>::max()) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

// Shared frame of the quantile exports: marker test, clamp into [0, 1],
// the ends of the support at exactly 0 and 1.
template <typename Quantile>
float QuantileOf(float p, double lowerEnd, Quantile quantile) {
  if (IsMissingInput(p) || std::isnan(p)) {
    return kMissing;
  }
  const double clamped = std::clamp(static_cast<double>(p), 0.0, 1.0);
  if (clamped <= 0.0) {
    return ToSingle(lowerEnd);
  }
  if (clamped >= 1.0) {
    return ToSingle(kInfinity);
  }
  return ToSingle(quantile(clamped));
}

// Shared frame of the distribution-function exports.
template <typename Cdf>
float CdfOf(float x, bool nonNegative, Cdf cdf) {
  if (IsMissingInput(x) || std::isnan(x)) {
    return kMissing;
  }
  double v = x;
  if (nonNegative && v < 0.0) {
    v = 0.0;
  }
  if (std::isinf(v)) {
    return v > 0.0 ? 1.0f : 0.0f;
  }
  return ToSingle(cdf(v));
}

// Boost's errno policy must not disturb the caller's errno either.
template <typename Body>
float Guarded(Body body) {
  const int savedErrno = errno;
  float result = kMissing;
  try {
    result = body();
  } catch (...) {
    result = kMissing;
  }
  errno = savedErrno;
  return result;
}

double IntPower(double base, int exponent) {
  double result = 1.0;
  while (exponent > 0) {
    if ((exponent & 1) != 0) {
      result *= base;
    }
    base *= base;
    exponent >>= 1;
  }
  return result;
}

// The series in double: in single precision z^((N-1) div 2) underflows for
// large even N (300/5000 degrees of freedom) and the sum collapses to 1.
double ProbSeries(int m, int n, double x) {
  m = std::min(m, 300);
  n = std::min(n, 5000);
  if (std::min(m, n) <= 0) {
    return -1.0;
  }
  if (std::isinf(x) && x > 0.0) {
    return 1.0;  // the series would form 0 * infinity
  }
  const int a = 2 * (m / 2) - m + 2;
  const int b = 2 * (n / 2) - n + 2;
  const double w = m * x / n;
  double z = 1.0 / (w + 1.0);
  double d = 0.0;
  double p = 0.0;
  if (a == 1 && b == 1) {
    const double s = std::sqrt(w);
    const double c = std::numbers::inv_pi;
    d = c * z / s;
    p = 2.0 * c * std::atan(s);
  } else if (a == 1) {
    p = std::sqrt(w * z);
    d = p * z / (2.0 * w);
  } else if (b == 1) {
    const double s = std::sqrt(z);
    d = z * s / 2.0;
    p = 1.0 - s;
  } else {
    d = z * z;
    p = w * z;
  }
  double y = 2.0 * w / z;
  if (a == 1) {
    for (int j = b + 2; j <= n; j += 2) {
      d = (1.0 + a / static_cast<double>(j - 2)) * d * z;
      p = p + d * y / (j - 1);
    }
  } else {
    const double t = IntPower(z, (n - 1) / 2);
    d = d * t * n / b;
    p = w * z * (t - 1.0) / (z - 1.0) + p * t;
  }
  y = w * z;
  z = 2.0 / z;
  for (int i = a + 2; i <= m; i += 2) {
    const int j = i + n - 2;
    d = y * d * j / (i - 2);
    p = p - z * d / j;
  }
  if (std::isnan(p)) {
    return 0.0;
  }
  return std::clamp(p, 0.0, 1.0);
}

}  // namespace

extern "C" {

float vf_N(const float* P) {
  return Guarded([&] {
    return QuantileOf(*P, -kInfinity, [](double p) {
      return bm::quantile(bm::normal_distribution<double, QuietPolicy>(), p);
    });
  });
}

float vf_Nalpha(const float* X) {
  return Guarded([&] {
    return CdfOf(*X, false, [](double x) {
      return bm::cdf(bm::normal_distribution<double, QuietPolicy>(), x);
    });
  });
}

float vf_T(const float* P, const int32_t* DF) {
  return Guarded([&] {
    if (IsMissingInput(*P)) {
      return kMissing;
    }
    if (*DF < 1) {
      return kMissing;
    }
    const bm::students_t_distribution<double, QuietPolicy> dist(*DF);
    return QuantileOf(*P, -kInfinity, [&](double p) { return bm::quantile(dist, p); });
  });
}

float vf_Talpha(const float* T, const int32_t* DF) {
  return Guarded([&] {
    if (IsMissingInput(*T)) {
      return kMissing;
    }
    if (*DF < 1) {
      return kMissing;
    }
    const bm::students_t_distribution<double, QuietPolicy> dist(*DF);
    return CdfOf(*T, false, [&](double t) { return bm::cdf(dist, t); });
  });
}

float vf_Chi2(const float* P, const int32_t* DF) {
  return Guarded([&] {
    if (IsMissingInput(*P)) {
      return kMissing;
    }
    if (*DF < 1) {
      return kMissing;
    }
    const bm::chi_squared_distribution<double, QuietPolicy> dist(*DF);
    return QuantileOf(*P, 0.0, [&](double p) { return bm::quantile(dist, p); });
  });
}

float vf_Chi2alpha(const float* X, const int32_t* DF) {
  return Guarded([&] {
    if (IsMissingInput(*X)) {
      return kMissing;
    }
    if (*DF < 1) {
      return kMissing;
    }
    const bm::chi_squared_distribution<double, QuietPolicy> dist(*DF);
    return CdfOf(*X, true, [&](double x) { return bm::cdf(dist, x); });
  });
}

float vf_F(const float* P, const int32_t* DFN, const int32_t* DFD) {
  return Guarded([&] {
    if (IsMissingInput(*P)) {
      return kMissing;
    }
    if (*DFN < 1 || *DFD < 1) {
      return kMissing;
    }
    const bm::fisher_f_distribution<double, QuietPolicy> dist(*DFN, *DFD);
    return QuantileOf(*P, 0.0, [&](double p) { return bm::quantile(dist, p); });
  });
}

float vf_Falpha(const float* X, const int32_t* DFN, const int32_t* DFD) {
  return Guarded([&] {
    if (IsMissingInput(*X)) {
      return kMissing;
    }
    if (*DFN < 1 || *DFD < 1) {
      return kMissing;
    }
    const bm::fisher_f_distribution<double, QuietPolicy> dist(*DFN, *DFD);
    return CdfOf(*X, true, [&](double x) { return bm::cdf(dist, x); });
  });
}

float vf_PROB(const int32_t* M, const int32_t* N, const float* X) {
  return Guarded([&] { return static_cast<float>(ProbSeries(*M, *N, *X)); });
}

}  // extern "C"

// The nine C exports of libQuantar.so. Eight wrap Boost.Math distributions,
// the ninth evaluates the Algorithm 322 series of the F distribution in
// double: in single precision z^((N-1) div 2) underflows for large even N
// and the sum collapses to 1.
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

#include "distlib/f_series.h"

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

// The series answers NaN for degrees below 1; this library's marker for
// them is -1.
double ProbSeries(int m, int n, double x) {
  const double p = xylor::FDistributionSeries(m, n, x);
  return std::isnan(p) ? -1.0 : p;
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

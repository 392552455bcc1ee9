// libQuantar.so against Boost.Math in double precision: the wrappers must
// agree to single precision, the series of vf_PROB to about 1e-6 over the
// whole degree-of-freedom range, including the large even ones where a
// single-precision evaluation collapses to 1.
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "distlib/quantar.h"

namespace xylor {
namespace {

namespace bm = boost::math;

constexpr float kInf = std::numeric_limits<float>::infinity();

::testing::AssertionResult NearRelative(double actual, double expected, double relative) {
  const double scale = std::max(1.0, std::fabs(expected));
  if (std::fabs(actual - expected) <= relative * scale) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << actual << " differs from " << expected << " by more than " << relative << " (relative)";
}

struct WrapperCase {
  const char* id;
  std::function<float()> call;
  double expected;  // Boost.Math in double precision
};

TEST(Quantar, WrappersAgreeWithBoostToSinglePrecision) {
  auto f = [](float v) { return v; };
  auto i = [](int32_t v) { return v; };
  const std::vector<WrapperCase> cases = {
      {"N 0.975",
       [&] {
         float p = f(0.975f);
         return vf_N(&p);
       },
       bm::quantile(bm::normal(), double(0.975f))},
      {"N 0.001",
       [&] {
         float p = f(0.001f);
         return vf_N(&p);
       },
       bm::quantile(bm::normal(), double(0.001f))},
      {"Nalpha -1.5",
       [&] {
         float x = f(-1.5f);
         return vf_Nalpha(&x);
       },
       bm::cdf(bm::normal(), -1.5)},
      {"T 0.975 df5",
       [&] {
         float p = f(0.975f);
         int32_t n = i(5);
         return vf_T(&p, &n);
       },
       bm::quantile(bm::students_t(5), double(0.975f))},
      {"T 0.1 df1",
       [&] {
         float p = f(0.1f);
         int32_t n = i(1);
         return vf_T(&p, &n);
       },
       bm::quantile(bm::students_t(1), double(0.1f))},
      {"Talpha 2.5 df7",
       [&] {
         float t = f(2.5f);
         int32_t n = i(7);
         return vf_Talpha(&t, &n);
       },
       bm::cdf(bm::students_t(7), 2.5)},
      {"Chi2 0.95 df10",
       [&] {
         float p = f(0.95f);
         int32_t n = i(10);
         return vf_Chi2(&p, &n);
       },
       bm::quantile(bm::chi_squared(10), double(0.95f))},
      {"Chi2alpha 18.307 df10",
       [&] {
         float x = f(18.307f);
         int32_t n = i(10);
         return vf_Chi2alpha(&x, &n);
       },
       bm::cdf(bm::chi_squared(10), double(18.307f))},
      {"F 0.95 3/10",
       [&] {
         float p = f(0.95f);
         int32_t a = i(3), b = i(10);
         return vf_F(&p, &a, &b);
       },
       bm::quantile(bm::fisher_f(3, 10), double(0.95f))},
      {"Falpha 2.6 11/13",
       [&] {
         float x = f(2.6f);
         int32_t a = i(11), b = i(13);
         return vf_Falpha(&x, &a, &b);
       },
       bm::cdf(bm::fisher_f(11, 13), double(2.6f))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(NearRelative(c.call(), c.expected, 2e-7));
  }
}

// Marker, clamping and the ends of the domain: never a kit message, an
// exception or a crash, always a defined answer.
TEST(Quantar, MarkersClampsAndDomainEnds) {
  float missing = -10000.0f, nearMissing = -10000.0001f, zero = 0.0f, one = 1.0f;
  float below = -0.5f, above = 1.5f, negative = -3.0f;
  float nan = std::numeric_limits<float>::quiet_NaN();
  int32_t df5 = 5, df0 = 0, dfNeg = -2, df2 = 2, df3 = 3;

  EXPECT_EQ(vf_T(&missing, &df5), -10000.0f);
  EXPECT_EQ(vf_N(&nearMissing), -10000.0f);
  EXPECT_EQ(vf_Chi2alpha(&missing, &df5), -10000.0f);
  EXPECT_EQ(vf_Falpha(&missing, &df2, &df3), -10000.0f);

  EXPECT_EQ(vf_Falpha(&negative, &df2, &df3), 0.0f);  // X raised to 0
  EXPECT_EQ(vf_Chi2alpha(&negative, &df5), 0.0f);
  EXPECT_EQ(vf_Nalpha(&zero), 0.5f);

  // Probabilities clamp into [0, 1]; the quantile of 0 or 1 is the end of
  // the support.
  EXPECT_EQ(vf_N(&zero), -kInf);
  EXPECT_EQ(vf_N(&above), kInf);
  EXPECT_EQ(vf_T(&below, &df5), -kInf);
  EXPECT_EQ(vf_T(&one, &df5), kInf);
  EXPECT_EQ(vf_Chi2(&zero, &df5), 0.0f);
  EXPECT_EQ(vf_Chi2(&one, &df5), kInf);
  EXPECT_EQ(vf_F(&zero, &df2, &df3), 0.0f);
  EXPECT_EQ(vf_F(&above, &df2, &df3), kInf);

  // Degrees of freedom below the minimum and NaN input give the marker.
  float p = 0.9f;
  EXPECT_EQ(vf_T(&p, &df0), -10000.0f);
  EXPECT_EQ(vf_Talpha(&p, &dfNeg), -10000.0f);
  EXPECT_EQ(vf_Chi2(&p, &df0), -10000.0f);
  EXPECT_EQ(vf_Chi2alpha(&p, &df0), -10000.0f);
  EXPECT_EQ(vf_F(&p, &df0, &df3), -10000.0f);
  EXPECT_EQ(vf_Falpha(&p, &df2, &dfNeg), -10000.0f);
  EXPECT_EQ(vf_N(&nan), -10000.0f);
  EXPECT_EQ(vf_Talpha(&nan, &df5), -10000.0f);

  // A quantile beyond the float range is infinite, not an undefined cast.
  float tiny = 1e-40f;
  int32_t df1 = 1;
  EXPECT_EQ(vf_T(&tiny, &df1), -kInf);
}

TEST(Quantar, ProbSeriesRules) {
  int32_t one = 1, zero = 0, five = 5, m400 = 400, n6000 = 6000, m300 = 300, n5000 = 5000;
  float x1 = 1.0f, x0 = 0.0f, nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(vf_PROB(&one, &one, &x1), 0.5f);
  EXPECT_EQ(vf_PROB(&zero, &five, &x1), -1.0f);
  EXPECT_EQ(vf_PROB(&five, &zero, &x1), -1.0f);
  EXPECT_EQ(vf_PROB(&five, &five, &x0), 0.0f);
  EXPECT_EQ(vf_PROB(&five, &five, &nan), 0.0f);
  for (float x : {0.3f, 1.0f, 1.2f, 4.0f}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(vf_PROB(&m400, &n6000, &x), vf_PROB(&m300, &n5000, &x));
  }
}

// The series over a grid of odd and even degrees of freedom, against the F
// distribution of Boost. The large even pairs are those where the
// single-precision form underflows.
TEST(Quantar, ProbSeriesMatchesBoostOverTheGrid) {
  const int ms[] = {1, 2, 3, 4, 5, 10, 11, 30, 299, 300};
  const int ns[] = {1, 2, 3, 4, 13, 20, 100, 301, 4999, 5000};
  const float xs[] = {0.05f, 0.3f, 0.8f, 1.0f, 1.05f, 1.5f, 2.6f, 8.0f};
  for (int m : ms) {
    for (int n : ns) {
      for (float x : xs) {
        SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(n) + " x=" + std::to_string(x));
        const double expected = bm::cdf(bm::fisher_f(m, n), double(x));
        EXPECT_NEAR(vf_PROB(&m, &n, &x), expected, 2e-6);
      }
    }
  }
}

}  // namespace
}  // namespace xylor

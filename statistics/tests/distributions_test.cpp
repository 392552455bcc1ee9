// Distribution functions: the dispatch rules, the library-0 approximations
// (pinned values from scripts/statistics_reference.py, accuracy bounds
// measured against Boost.Math), the Algorithm 322 series against Boost's F
// distribution, library mode 2 through libQuantar, and the settings file.
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "statistics/distributions.h"
#include "statistics/reference_values.h"
#include "statistics/tests/quadrature_reference.h"
#include "statistics/tests/test_support.h"

namespace xylor {
namespace {

namespace bm = boost::math;
using testing_support::QuadratureReference;
using testing_support::RecordedMessages;
using testing_support::SetAllModes;

constexpr long double kMarker = StatisticsMissingValue;

class Distributions : public ::testing::Test {
 protected:
  void TearDown() override { SetAllModes(1); }
};

TEST_F(Distributions, QuantileFramesCheckTheProbability) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int(mode));
    SetAllModes(mode);
    EXPECT_EQ(Krit_Normal(0.5L), 0.0L);
    EXPECT_EQ(Krit_Normal(1.2L), kMarker);
    EXPECT_EQ(Krit_Normal(-0.1L), kMarker);
    // A clamped probability doubles the critical value at the clamp.
    EXPECT_EQ(Krit_Normal(0.99999L), 2 * Krit_Normal(0.99995L));
    EXPECT_EQ(Krit_Normal(0.00001L), 2 * Krit_Normal(0.00005L));
    EXPECT_EQ(Krit_t(0.99999L, 7), 2 * Krit_t(0.99995L, 7));
    for (int df : {1, 2, 5, 100, 100000}) {
      EXPECT_EQ(Krit_t(0.5L, df), 0.0L);
    }
    EXPECT_EQ(Krit_t(-0.1L, 5), kMarker);
    EXPECT_EQ(Krit_t(1.5L, 5), kMarker);
    EXPECT_EQ(Krit_t(0.9L, 0), kMarker);
  }
}

TEST_F(Distributions, DegreesOfFreedomBelowOneGiveTheMarker) {
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    SetAllModes(mode);
    EXPECT_EQ(Alpha_t(1.0L, 0), kMarker);
    EXPECT_EQ(Krit_chi2(0.9L, 0), kMarker);
    EXPECT_EQ(Alpha_chi2(3.0L, -1), kMarker);
    EXPECT_EQ(Krit_F(0.9L, 0, 5), kMarker);
    EXPECT_EQ(Krit_F(0.5L, 0, 0), kMarker);
    EXPECT_EQ(Alpha_F(2.0L, 3, 0), kMarker);
    EXPECT_EQ(CorrelationProbability(0.5L, 0), kMarker);
  }
}

TEST_F(Distributions, NaNGivesTheMarkerInEveryMode) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const struct {
    const char* name;
    std::function<long double()> call;
  } cases[] = {
      {"Krit_Normal", [&] { return Krit_Normal(nan); }},
      {"Alpha_n", [&] { return Alpha_n(nan); }},
      {"Krit_t", [&] { return Krit_t(nan, 5); }},
      {"Alpha_t", [&] { return Alpha_t(nan, 5); }},
      {"Krit_chi2", [&] { return Krit_chi2(nan, 5); }},
      {"Alpha_chi2", [&] { return Alpha_chi2(nan, 5); }},
      {"Krit_F", [&] { return Krit_F(nan, 3, 7); }},
      {"Krit_F t case", [&] { return Krit_F(nan, 1, 7); }},
      {"Krit_F chi2 case", [&] { return Krit_F(nan, 3, 5000); }},
      {"Alpha_F", [&] { return Alpha_F(nan, 3, 7); }},
      {"CorrelationProbability", [&] { return CorrelationProbability(nan, 10); }},
  };
  for (uint8_t mode : {0, 1, 2}) {
    SetAllModes(mode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      EXPECT_EQ(c.call(), kMarker);
    }
  }
}

TEST_F(Distributions, UnknownModeGivesTheMarkerForItsDistributionOnly) {
  SetLibraryMode(Distribution::T, 3);
  EXPECT_EQ(LibraryMode(Distribution::T), 3);
  EXPECT_EQ(Krit_t(0.9L, 5), kMarker);
  EXPECT_EQ(Alpha_t(1.0L, 5), kMarker);
  EXPECT_EQ(CorrelationProbability(0.5L, 10), kMarker);  // follows the t mode
  EXPECT_EQ(Krit_F(0.9L, 1, 5), kMarker);                // t case of Krit_F
  EXPECT_NE(Krit_Normal(0.9L), kMarker);
  EXPECT_NE(Krit_F(0.9L, 3, 7), kMarker);
  SetLibraryMode(Distribution::F, 200);
  EXPECT_EQ(Alpha_F(2.0L, 3, 7), kMarker);
  EXPECT_EQ(Krit_F(0.9L, 3, 7), kMarker);
}

// Pinned values: scripts/statistics_reference.py, an independent evaluation
// of the same formulas in double precision.
TEST(Library0, PinnedValues) {
  struct Case {
    const char* id;
    long double actual;
    long double expected;
  };
  const Case cases[] = {
      {"V0_Krit_Normal(0.975)", V0_Krit_Normal(0.975L), 1.96039491692534L},
      {"V0_Krit_Normal(0.05)", V0_Krit_Normal(0.05L), -1.64521144014381L},
      {"V0_Krit_t(5, 0.975)", V0_Krit_t(5, 0.975L), 2.57113801787821L},
      {"V0_Krit_t(30, 0.1)", V0_Krit_t(30, 0.1L), -1.31060127989292L},
      {"V0_Krit_chi2(10, 0.95)", V0_Krit_chi2(10, 0.95L), 18.3100900586085L},
      {"V0_Krit_chi2(3, 0.05)", V0_Krit_chi2(3, 0.05L), 0.372243631809287L},
      {"V0_Krit_F(3, 10, 0.95)", V0_Krit_F(3, 10, 0.95L), 3.70405133219643L},
      {"V0_Krit_F(8, 20, 0.1)", V0_Krit_F(8, 20, 0.1L), 0.412465152446361L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(c.actual, c.expected, 1e-11L);
  }
  EXPECT_NEAR(V0_Alpha_n(1.96L), 0.97498L, 0.00001L);
  EXPECT_EQ(V0_Alpha_n(7.5L), 1.0L);
  EXPECT_EQ(V0_Alpha_n(-7.5L), 0.0L);
  EXPECT_EQ(V0_Alpha_n(0.00001L), 0.5L);
}

// How close the approximations really are: the worst error over a grid of
// probabilities and a band of degrees of freedom, against Boost.Math. The
// bounds are the measured worst cases rounded up by about 10 %, so a change
// to a constant or a term shows here. Quantile errors are relative to
// max(1, |q|); a distribution function is evaluated at the exact quantile of
// p and compared with p.
struct AccuracyCase {
  const char* id;
  std::function<double(double p)> error;
  double bound;
};

std::string AccuracyName(const ::testing::TestParamInfo<AccuracyCase>& info) {
  return info.param.id;
}

class Library0Accuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(Library0Accuracy, WithinItsMeasuredBound) {
  const AccuracyCase& c = GetParam();
  double worst = 0.0;
  for (double p :
       {0.001, 0.01, 0.025, 0.05, 0.1, 0.25, 0.4, 0.6, 0.75, 0.9, 0.95, 0.975, 0.99, 0.999}) {
    worst = std::max(worst, c.error(p));
  }
  EXPECT_LE(worst, c.bound);
  EXPECT_GT(worst, c.bound / 4) << "the bound is stale; measure again";
}

// A marker (a form outside its domain, tested on its own) counts as no error.
double Relative(long double approximation, double exact) {
  if (approximation == kMarker) {
    return 0;
  }
  return std::fabs(double(approximation) - exact) / std::max(1.0, std::fabs(exact));
}

AccuracyCase TQuantile(const char* id, std::vector<int> dfs, double bound) {
  return {id,
          [dfs](double p) {
            double e = 0;
            for (int n : dfs) {
              e = std::max(e, Relative(V0_Krit_t(n, p), bm::quantile(bm::students_t(n), p)));
            }
            return e;
          },
          bound};
}

AccuracyCase Chi2Quantile(const char* id, std::vector<int> dfs, double bound) {
  return {id,
          [dfs](double p) {
            double e = 0;
            for (int n : dfs) {
              e = std::max(e, Relative(V0_Krit_chi2(n, p), bm::quantile(bm::chi_squared(n), p)));
            }
            return e;
          },
          bound};
}

AccuracyCase FQuantile(const char* id, std::vector<int> denominators, double bound) {
  return {id,
          [denominators](double p) {
            double e = 0;
            for (int a : {2, 3, 5, 10, 30}) {
              for (int b : denominators) {
                e = std::max(e, Relative(V0_Krit_F(a, b, p), bm::quantile(bm::fisher_f(a, b), p)));
              }
            }
            return e;
          },
          bound};
}

AccuracyCase TAlpha(const char* id, std::vector<int> dfs, double bound) {
  return {id,
          [dfs](double p) {
            double e = 0;
            for (int n : dfs) {
              e = std::max(
                  e, std::fabs(double(V0_Alpha_t(n, bm::quantile(bm::students_t(n), p))) - p));
            }
            return e;
          },
          bound};
}

AccuracyCase Chi2Alpha(const char* id, std::vector<int> dfs, double bound) {
  return {id,
          [dfs](double p) {
            double e = 0;
            for (int n : dfs) {
              e = std::max(
                  e, std::fabs(double(V0_Alpha_chi2(n, bm::quantile(bm::chi_squared(n), p))) - p));
            }
            return e;
          },
          bound};
}

AccuracyCase FAlpha(const char* id, bool sameDegrees, double bound) {
  return {id,
          [sameDegrees](double p) {
            double e = 0;
            for (int a : {2, 3, 5, 10, 30}) {
              for (int b : {2, 3, 5, 10, 30, 100}) {
                if ((a == b) == sameDegrees) {
                  const double x = bm::quantile(bm::fisher_f(a, b), p);
                  e = std::max(e, std::fabs(double(V0_Alpha_F(a, b, x)) - p));
                }
              }
            }
            return e;
          },
          bound};
}

INSTANTIATE_TEST_SUITE_P(
    AgainstBoost, Library0Accuracy,
    ::testing::Values(
        AccuracyCase{"NormalQuantile",
                     [](double p) {
                       return std::fabs(double(V0_Krit_Normal(p)) - bm::quantile(bm::normal(), p));
                     },
                     4.5e-4},
        TQuantile("TQuantile_df1", {1}, 0.70), TQuantile("TQuantile_df2", {2}, 0.132),
        TQuantile("TQuantile_df3to4", {3, 4}, 0.030), TQuantile("TQuantile_df5", {5}, 0.0033),
        TQuantile("TQuantile_df10to100", {10, 30, 100}, 4.7e-4),
        Chi2Quantile("Chi2Quantile_df1", {1}, 0.18), Chi2Quantile("Chi2Quantile_df2", {2}, 0.19),
        Chi2Quantile("Chi2Quantile_df3to5", {3, 4, 5}, 0.040),
        Chi2Quantile("Chi2Quantile_df10", {10}, 0.0033),
        Chi2Quantile("Chi2Quantile_df30to100", {30, 100}, 1.31e-4),
        FQuantile("FQuantile_den5", {5}, 0.52), FQuantile("FQuantile_den10", {10}, 0.066),
        FQuantile("FQuantile_den30to100", {30, 100}, 0.023),
        AccuracyCase{"NormalAlpha",
                     [](double p) {
                       return std::fabs(double(V0_Alpha_n(bm::quantile(bm::normal(), p))) - p);
                     },
                     1.9e-4},
        TAlpha("TAlpha_df1", {1}, 0.0035),
        TAlpha("TAlpha_df2to100", {2, 3, 5, 10, 30, 100}, 4.8e-4),
        Chi2Alpha("Chi2Alpha_df1", {1}, 3.8e-4), Chi2Alpha("Chi2Alpha_df2", {2}, 0.035),
        Chi2Alpha("Chi2Alpha_df3to5", {3, 4, 5}, 0.0058),
        Chi2Alpha("Chi2Alpha_df10to100", {10, 30, 100}, 2.3e-4),
        FAlpha("FAlpha_equalDegrees", true, 4.8e-4), FAlpha("FAlpha_otherDegrees", false, 0.0133)),
    AccuracyName);

TEST(Library0, OpenChoicesGiveNumbersNotNaN) {
  // Near p = 0.5 the discriminant of the cube-root form rounds below zero.
  for (int a : {1, 2, 3, 7, 40}) {
    for (int b : {1, 2, 3, 7, 40}) {
      for (long double p : {0.5L, 0.5000001L, 0.4999999L, 0.50001L}) {
        SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(b));
        EXPECT_FALSE(std::isnan(V0_Krit_F(a, b, p)));
      }
    }
  }
  // Non-positive chi-square and F values.
  EXPECT_EQ(V0_Alpha_chi2(1, -2.0L), 0.0L);
  EXPECT_EQ(V0_Alpha_chi2(4, -2.0L), 0.0L);
  EXPECT_EQ(V0_Alpha_F(3, 3, -1.0L), 0.0L);
  EXPECT_EQ(V0_Alpha_F(3, 5, 0.0L), 0.0L);
  EXPECT_EQ(V0_Alpha_F(5, 3, -0.5L), 0.0L);
  // The cube-root form of F(1, 2) is not monotone near x = 7000: without a
  // bound on its steps this search never ends.
  const long double p = V0_Alpha_F(1, 2, 7000.0L);
  EXPECT_GE(p, 0.0L);
  EXPECT_LE(p, 1.0L);
}

// ---- Domains of the approximations, against quantiles integrated in the
// tests (checked here against published tables).

TEST(QuadratureReference, MatchesPublishedTables) {
  const QuadratureReference exact;
  const struct {
    const char* id;
    long double actual, published, tolerance;
  } cases[] = {
      {"z 0.975", exact.NormalQuantile(0.975L), 1.95996L, 0.000005L},
      {"t 0.975 df 1", exact.TQuantile(1, 0.975L), 12.706L, 0.0005L},
      {"t 0.975 df 10", exact.TQuantile(10, 0.975L), 2.228L, 0.0005L},
      {"t 0.995 df 3", exact.TQuantile(3, 0.995L), 5.841L, 0.0005L},
      {"chi2 0.05 df 1", exact.Chi2Quantile(1, 0.05L), 0.00393L, 0.000005L},
      {"chi2 0.95 df 10", exact.Chi2Quantile(10, 0.95L), 18.307L, 0.0005L},
      {"chi2 0.99 df 30", exact.Chi2Quantile(30, 0.99L), 50.892L, 0.0005L},
      {"F 0.95 (2,1)", exact.FQuantile(2, 1, 0.95L), 199.5L, 0.05L},
      {"F 0.95 (3,10)", exact.FQuantile(3, 10, 0.95L), 3.708L, 0.0005L},
      {"F 0.99 (5,10)", exact.FQuantile(5, 10, 0.99L), 5.636L, 0.0005L},
      {"F 0.9999 (10,3)", exact.FQuantile(10, 3, 0.9999L), 602.8L, 0.05L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(c.actual, c.published, c.tolerance);
  }
}

TEST_F(Distributions, ApproximatedQuantilesNeverHaveTheWrongSign) {
  // Modes 0 and 1 share their critical values. A form outside its domain
  // answers the marker; any other answer lies on the side of the exact
  // quantile: positive for chi-square and F, the side of p - 0.5 for the
  // normal and t distributions.
  const long double ps[] = {0.00005L, 0.0001L, 0.001L, 0.01L,  0.025L,  0.05L,
                            0.1L,     0.3L,    0.45L,  0.55L,  0.7L,    0.9L,
                            0.95L,    0.975L,  0.99L,  0.999L, 0.9999L, 0.99995L};
  const int dfs[] = {1, 2, 3, 4, 5, 7, 10, 30, 100, 5000, 6000};
  int markers = 0;
  const auto check = [&markers](const std::string& id, long double value, bool positive) {
    SCOPED_TRACE(id);
    if (value == kMarker) {
      ++markers;
      return;
    }
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(value > 0, positive) << double(value);
    EXPECT_NE(value, 0);
  };
  for (uint8_t mode : {0, 1}) {
    SetAllModes(mode);
    markers = 0;
    for (long double p : ps) {
      const std::string at = " mode " + std::to_string(mode) + " p=" + std::to_string(double(p));
      check("normal" + at, Krit_Normal(p), p > 0.5L);
      for (int n : dfs) {
        const std::string df = at + " df " + std::to_string(n);
        check("t" + df, Krit_t(p, n), p > 0.5L);
        check("chi2" + df, Krit_chi2(p, n), true);
        for (int b : dfs) {
          check("F" + df + "/" + std::to_string(b), Krit_F(p, n, b), true);
        }
      }
    }
    // The tails of small degrees of freedom lie outside the forms.
    EXPECT_GT(markers, 20);
  }
}

TEST_F(Distributions, FormsOutsideTheirDomainAnswerTheMarker) {
  const QuadratureReference exact;
  const struct {
    const char* id;
    std::function<long double()> call;
    long double exact;
  } cases[] = {
      // The upper tail of a small denominator: the cube-root form's root is
      // negative (once -1395).
      {"F(0.9999; 10, 3)", [] { return Krit_F(0.9999L, 10, 3); }, 602.8L},
      {"F(0.999; 4, 2)", [] { return Krit_F(0.999L, 4, 2); }, exact.FQuantile(4, 2, 0.999L)},
      // The lower tail of a small numerator.
      {"F(0.001; 2, 10)", [] { return Krit_F(0.001L, 2, 10); }, exact.FQuantile(2, 10, 0.001L)},
      // The chi-square expansion below zero, directly and through F.
      {"chi2(0.001; 1)", [] { return Krit_chi2(0.001L, 1); }, exact.Chi2Quantile(1, 0.001L)},
      {"chi2(0.0001; 3)", [] { return Krit_chi2(0.0001L, 3); }, exact.Chi2Quantile(3, 0.0001L)},
      {"F(0.999; 6000, 2)", [] { return Krit_F(0.999L, 6000, 2); },
       exact.FQuantile(6000, 2, 0.999L)},
  };
  for (uint8_t mode : {0, 1}) {
    SetAllModes(mode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " mode " + std::to_string(mode));
      EXPECT_EQ(c.call(), kMarker);
      EXPECT_GT(c.exact, 0);  // where a positive quantile exists
    }
  }
  // Mode 2 answers them.
  ASSERT_TRUE(EnsureQuantar());
  SetAllModes(2);
  EXPECT_NEAR(double(Krit_F(0.9999L, 10, 3)), 602.8, 0.15);  // p rounded to single
  EXPECT_NEAR(double(Krit_chi2(0.001L, 1)), double(exact.Chi2Quantile(1, 0.001L)), 1e-9);
  // Inside the domain the forms still answer, however rough at small df.
  SetAllModes(1);
  EXPECT_GT(Krit_F(0.95L, 2, 1), 1e7L);
  EXPECT_NEAR(double(Krit_chi2(0.05L, 1)), 0.165, 0.001);
}

TEST_F(Distributions, ReferenceValuesKeepExtendedPrecisionWithQuantarLoaded) {
  // libQuantar loaded changes nothing (the grid runs in the test program
  // without it).
  ASSERT_TRUE(EnsureQuantar());
  EXPECT_NEAR(double(*ReferenceKrit(Distribution::T, 0.975L, 1)), 12.7062047361747, 1e-9);
  // Far in the tail, where p in single precision would move it by 0.1 %.
  const long double f = QuadratureReference().FQuantile(3, 1, 0.99995L);
  EXPECT_NEAR(double(*ReferenceKrit(Distribution::F, 0.99995L, 3, 1) / f), 1, 1e-9);
  const auto t = ReferenceKrit(Distribution::T, 0.975L, 6000);
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(double(*t), 1.9604, 0.0001);
  EXPECT_TRUE(ReferenceAlpha(Distribution::F, 2.0L, 301, 10).has_value());
  // Beyond the series' degrees of freedom too, never libQuantar's single
  // precision (986,895 here): with two denominator degrees the tail is
  // 1 - (1 + 2 / (d1 x))^(-d1 / 2), so x = 2 / (d1 (p^(-2 / d1) - 1)),
  // evaluated with mpmath to 40 digits.
  const auto far = ReferenceKrit(Distribution::F, 0.999999L, 1000, 2);
  ASSERT_TRUE(far.has_value());
  EXPECT_NEAR(double(*far) / 999999.4989999166669583335, 1, 1e-9);
}

TEST(ReferenceValues, DifferenceAndGaps) {
  EXPECT_FALSE(DiffersFromReference(12.7L, 12.706L));
  EXPECT_TRUE(DiffersFromReference(11.31L, 12.706L));
  EXPECT_TRUE(DiffersFromReference(kMarker, 602.8L));
  EXPECT_FALSE(DiffersFromReference(0, 0));
  EXPECT_TRUE(DiffersFromReference(1e-9L, 0));
  for (long double p : {0.0L, 1.0L, -0.5L, 1.5L}) {
    EXPECT_FALSE(ReferenceKrit(Distribution::T, p, 5).has_value());
  }
  EXPECT_FALSE(ReferenceKrit(Distribution::F, 0.9L, 3, 0).has_value());
  EXPECT_FALSE(ReferenceAlpha(Distribution::Chi2, 1.0L, 0).has_value());
  EXPECT_FALSE(ReferenceAlpha(Distribution::T, std::numeric_limits<long double>::quiet_NaN(), 5)
                   .has_value());
}

TEST(Library0, ParameterErrorIsReported) {
  RecordedMessages messages;
  EXPECT_EQ(V0_Krit_Normal(1.0L), 0.0L);
  EXPECT_EQ(V0_Krit_Normal(-0.2L), 0.0L);
  ASSERT_EQ(messages.texts.size(), 2u);
  EXPECT_EQ(messages.texts[0], "Error of the normal distribution parameter");
  // Krit_chi2 does not check p: modes 0 and 1 reach the message, and the
  // expansion runs with x = 0.
  messages.texts.clear();
  EXPECT_NEAR(Krit_chi2(1.5L, 4), 4 - 0.666666667L + 0.002469135803L * 32 / 4, 1e-15L);
  EXPECT_EQ(messages.texts.size(), 1u);
}

// ---- Library 1

TEST(Library1, SeriesAgreesWithBoostFDistribution) {
  for (int m : {1, 2, 3, 4, 10, 11, 299, 300}) {
    for (int n : {1, 2, 3, 4, 13, 20, 4999, 5000}) {
      for (long double f : {0.01L, 0.3L, 1.0L, 1.5L, 2.6L, 10.0L}) {
        SCOPED_TRACE(std::to_string(m) + "/" + std::to_string(n) +
                     " f=" + std::to_string(double(f)));
        EXPECT_NEAR(double(PROBSeries(m, n, f)), bm::cdf(bm::fisher_f(m, n), double(f)), 1e-13);
      }
    }
  }
}

TEST(Library1, SeriesRules) {
  EXPECT_NEAR(PROBSeries(1, 1, 1.0L), 0.5L, 1e-18L);
  for (long double f : {0.2L, 1.0L, 7.5L}) {
    EXPECT_NEAR(PROBSeries(2, 2, f), f / (1 + f), 1e-15L);
  }
  EXPECT_NEAR(PROBSeries(11, 13, 2.6L), 0.94772L, 0.000005L);
  EXPECT_NEAR(PROBSeries(10, 20, 1.5L), 0.78905L, 0.000005L);
  EXPECT_EQ(PROBSeries(0, 5, 1.0L), kMarker);
  EXPECT_EQ(PROBSeries(5, -1, 1.0L), kMarker);
  EXPECT_EQ(PROBSeries(7, 9, 0.0L), 0.0L);
  EXPECT_EQ(PROBSeries(7, 9, -3.0L), 0.0L);
  EXPECT_EQ(PROBSeries(400, 6000, 1.1L), PROBSeries(300, 5000, 1.1L));
  EXPECT_NE(PROBSeries(299, 4999, 1.1L), PROBSeries(300, 5000, 1.1L));
}

TEST(Library1, SpecialCasesOfTheSeries) {
  // Through PROB, which answers in single precision once libQuantar is
  // loaded (other tests here load it): tolerances of 1e-6.
  // With 5000 denominator degrees of freedom the series stands for the
  // chi-square (within 3e-4 here) and normal distributions.
  EXPECT_NEAR(ST_Alpha_chi2(10, 18.307L), 0.9497L, 0.00005L);
  EXPECT_NEAR(double(ST_Alpha_chi2(10, 18.307L)), bm::cdf(bm::fisher_f(10, 5000), 1.8307), 1e-6);
  EXPECT_NEAR(double(ST_Alpha_chi2(10, 18.307L)), bm::cdf(bm::chi_squared(10), 18.307), 3e-4);
  EXPECT_NEAR(double(ST_Alpha_n(1.96L)), bm::cdf(bm::normal(), 1.96), 1e-4);
  EXPECT_EQ(ST_Alpha_n(0.0L), 0.5L);
  for (long double t : {-2.5L, -0.3L, 0.7L, 3.1L}) {
    EXPECT_NEAR(double(ST_Alpha_t(7, t)), bm::cdf(bm::students_t(7), double(t)), 1e-6);
  }
  EXPECT_EQ(ST_Alpha_t(0, 1.0L), kMarker);
  EXPECT_EQ(ST_Alpha_chi2(0, 1.0L), kMarker);
}

// ---- Dispatch

TEST_F(Distributions, KritFSpecialCasesFollowTheTAndChiSquareModes) {
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    SetAllModes(mode);
    SetLibraryMode(Distribution::F, 7);  // the special cases must not consult it
    for (long double p : {0.1L, 0.9L, 0.95L}) {
      const long double t = Krit_t((p + 1) / 2, 12);
      EXPECT_EQ(Krit_F(p, 1, 12), t * t);
      EXPECT_EQ(Krit_F(p, 5, 5000), Krit_chi2(p, 5) / 5);
      EXPECT_EQ(Krit_F(p, 5, 9000), Krit_chi2(p, 5) / 5);
      EXPECT_EQ(Krit_F(p, 6000, 8), 8 / Krit_chi2(1 - p, 8));
    }
    EXPECT_EQ(Krit_F(1.5L, 1, 12), kMarker);  // (p + 1) / 2 > 1
    EXPECT_EQ(Krit_F(1.5L, 6, 6), kMarker);
  }
  // F(n, n) from t(n) is exact: with mode 2 it meets Boost's F quantile.
  SetAllModes(2);
  EXPECT_NEAR(double(Krit_F(0.95L, 8, 8)), bm::quantile(bm::fisher_f(8, 8), 0.95), 1e-4);
}

TEST_F(Distributions, ProbabilitiesOutsideZeroToOneGiveNoQuantileSilently) {
  ASSERT_TRUE(EnsureQuantar());
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    SetAllModes(mode);
    // (p + 1) / 2 = 0.25 once made this t(0.25; 10)^2 without a word.
    EXPECT_EQ(Krit_F(-0.5L, 1, 10), kMarker);
  }
  // libQuantar clamps p into [0, 1]: 0 and infinity came back as values.
  SetAllModes(2);
  EXPECT_EQ(Krit_chi2(1.5L, 5), kMarker);
  EXPECT_EQ(Krit_chi2(-0.5L, 5), kMarker);
  EXPECT_EQ(Krit_F(1.5L, 3, 7), kMarker);
  EXPECT_EQ(Krit_F(-0.2L, 3, 7), kMarker);
  EXPECT_EQ(Krit_F(1.5L, 3, 6000), kMarker);  // through chi-square
  EXPECT_EQ(Krit_F(-0.5L, 6000, 3), kMarker);
  EXPECT_GT(Krit_chi2(1.0L, 5), 1e30L);  // the ends themselves stay
  EXPECT_EQ(Krit_F(0.0L, 3, 7), 0.0L);
}

TEST_F(Distributions, ModeTwoAnswersThroughQuantar) {
  ASSERT_TRUE(EnsureQuantar());
  SetAllModes(2);
  for (auto d : {Distribution::Normal, Distribution::T, Distribution::Chi2, Distribution::F}) {
    EXPECT_EQ(LibraryMode(d), 2);
  }
  EXPECT_NEAR(double(Krit_Normal(0.975L)), bm::quantile(bm::normal(), 0.975), 2e-6);
  EXPECT_EQ(Krit_Normal(0.99999L), 2 * Krit_Normal(0.99995L));
  EXPECT_NEAR(double(Alpha_n(-1.2L)), bm::cdf(bm::normal(), -1.2), 1e-7);
  EXPECT_NEAR(double(Krit_t(0.975L, 5)), bm::quantile(bm::students_t(5), 0.975), 4e-6);
  EXPECT_NEAR(double(Alpha_t(2.0L, 9)), bm::cdf(bm::students_t(9), 2.0), 1e-7);
  EXPECT_NEAR(double(Krit_chi2(0.95L, 10)), bm::quantile(bm::chi_squared(10), 0.95), 4e-5);
  EXPECT_NEAR(double(Alpha_chi2(18.307L, 10)), bm::cdf(bm::chi_squared(10), 18.307), 1e-6);
  EXPECT_NEAR(double(Krit_F(0.95L, 3, 10)), bm::quantile(bm::fisher_f(3, 10), 0.95), 8e-6);
  EXPECT_NEAR(double(Alpha_F(2.6L, 11, 13)), bm::cdf(bm::fisher_f(11, 13), 2.6), 1e-6);
  // libQuantar's own marker becomes this code's marker.
  EXPECT_EQ(Alpha_t(-10000.0L, 5), kMarker);
  // Once loaded, PROB is answered in single precision by vf_PROB.
  const long double viaQuantar = PROB(11, 13, 2.6L);
  EXPECT_EQ(viaQuantar, static_cast<long double>(static_cast<float>(viaQuantar)));
  EXPECT_NEAR(viaQuantar, PROBSeries(11, 13, 2.6L), 1e-6L);
  EXPECT_EQ(PROB(0, 5, 1.0L), kMarker);
  EXPECT_EQ(PROB(5, 5, 0.0L), 0.0L);
}

TEST_F(Distributions, ModesZeroAndOneShareQuantilesAndDifferInAlpha) {
  SetAllModes(0);
  const long double t0 = Krit_t(0.9L, 6), c0 = Krit_chi2(0.9L, 6), f0 = Krit_F(0.9L, 3, 9);
  const long double a0 = Alpha_t(1.3L, 6);
  SetAllModes(1);
  EXPECT_EQ(Krit_t(0.9L, 6), t0);
  EXPECT_EQ(Krit_chi2(0.9L, 6), c0);
  EXPECT_EQ(Krit_F(0.9L, 3, 9), f0);
  EXPECT_EQ(Alpha_t(1.3L, 6), ST_Alpha_t(6, 1.3L));
  EXPECT_NE(Alpha_t(1.3L, 6), a0);
  EXPECT_EQ(Alpha_n(0.0L), 0.5L);
  SetAllModes(0);
  EXPECT_EQ(Alpha_n(0.0L), 0.5L);
  EXPECT_EQ(Alpha_t(1.3L, 6), V0_Alpha_t(6, 1.3L));
}

TEST_F(Distributions, CorrelationProbability) {
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(int(mode));
    SetAllModes(mode);
    const long double r = 0.6L;
    EXPECT_EQ(CorrelationProbability(r, 10),
              Alpha_t(r * std::sqrt(10.0L) / std::sqrt(1 - r * r), 10));
    EXPECT_EQ(CorrelationProbability(1.0L, 10), 1.0L);
    EXPECT_EQ(CorrelationProbability(-1.0L, 10), 0.0L);
  }
}

TEST(Libraries, NamesAndCount) {
  EXPECT_EQ(LibraryCount(), 3);
  EXPECT_STREQ(LibraryName(0), "Basic library, Korvina (1988)");
  EXPECT_STREQ(LibraryName(1), "Algorithm 322, Halvard (1968)");
  EXPECT_STREQ(LibraryName(2), "Fortran IMSL library");
  EXPECT_STREQ(LibraryName(3), "");
  EXPECT_STREQ(LibraryName(-1), "");
}

// ---- Settings file

class Settings : public testing_support::SettingsDirectory {};

TEST_F(Settings, WithoutTheFileEveryModeIsOne) {
  SetAllModes(0);
  ReadLibrarySettings();
  for (auto d : {Distribution::Normal, Distribution::T, Distribution::Chi2, Distribution::F}) {
    EXPECT_EQ(LibraryMode(d), 1);
  }
}

TEST_F(Settings, KeysValuesAndDefaults) {
  struct Case {
    const char* id;
    const char* text;
    uint8_t n, t, c, f;
  };
  const Case cases[] = {
      {"all keys", "LibraryMode-N=0\nLibraryMode-T=2\nLibraryMode-C=0\nLibraryMode-F=2\n", 0, 2, 0,
       2},
      {"names ignore case, CRLF", "librarymode-n=0\r\nLIBRARYMODE-F=0\r\n", 0, 1, 1, 0},
      {"first match wins", "LibraryMode-T=0\nLibraryMode-T=2\n", 1, 0, 1, 1},
      {"empty and bad values", "LibraryMode-N=\nLibraryMode-T=two\nLibraryMode-C=1.5\n", 1, 1, 1,
       1},
      {"out of byte range", "LibraryMode-N=256\nLibraryMode-T=-1\n", 1, 1, 1, 1},
      {"unknown mode kept", "LibraryMode-C=3\n", 1, 1, 3, 1},
      {"no equals sign", "LibraryMode-N 0\n", 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WriteSettings(c.text);
    ReadLibrarySettings();
    EXPECT_EQ(LibraryMode(Distribution::Normal), c.n);
    EXPECT_EQ(LibraryMode(Distribution::T), c.t);
    EXPECT_EQ(LibraryMode(Distribution::Chi2), c.c);
    EXPECT_EQ(LibraryMode(Distribution::F), c.f);
  }
  // A mode 2 loaded the library beside this program.
  EXPECT_TRUE(QuantarLoaded());
}

}  // namespace
}  // namespace xylor

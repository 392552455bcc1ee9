// TStatistics and LinearExuations. Reference values: Anscombe's first data
// set (Anscombe, "Graphs in Statistical Analysis", Am. Stat. 27, 1973:
// mean x 9, variance of x 11 (divisor n - 1), regression y = 3.00 + 0.500 x,
// r = 0.816), Boost.Math for the correlation probability, and fits that are
// exact by construction.
#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "statistics/distributions.h"
#include "statistics/statistics_object.h"
#include "statistics/tests/test_support.h"

namespace xylor {
namespace {

using testing_support::RecordedMessages;

constexpr long double kMarker = StatisticsMissingValue;

void AddAll(TStatistics& s, const std::vector<std::pair<long double, long double>>& pairs) {
  for (const auto& [x, y] : pairs) {
    ASSERT_TRUE(s.AddData(x, y));
  }
}

TEST(TStatistics, AnscombeFirstSet) {
  TStatistics s;
  AddAll(s, {{10, 8.04},
             {8, 6.95},
             {13, 7.58},
             {9, 8.81},
             {11, 8.33},
             {14, 9.96},
             {6, 7.24},
             {4, 4.26},
             {12, 10.84},
             {7, 4.82},
             {5, 5.68}});
  s.Execute(1);
  const TStatRes& r = s.Results;
  EXPECT_TRUE(r.Calculated);
  EXPECT_EQ(r.Degree, 1);
  EXPECT_EQ(r.Count, 11);
  EXPECT_EQ(r.CountY, 11);
  EXPECT_NEAR(r.MeanX, 9.0L, 1e-15L);
  EXPECT_NEAR(r.SdX, std::sqrt(10.0L), 1e-15L);  // population form: 110 / 11
  EXPECT_EQ(r.MinX, 4);
  EXPECT_EQ(r.MaxX, 14);
  EXPECT_NEAR(r.MeanY, 7.50L, 0.001L);
  EXPECT_EQ(r.MinY, static_cast<long double>(4.26));
  EXPECT_EQ(r.MaxY, static_cast<long double>(10.84));
  EXPECT_NEAR(r.R, 0.816L, 0.0005L);
  EXPECT_NEAR(r.R2, r.R * r.R, 1e-18L);
  ASSERT_EQ(r.Coefficients.size(), 2u);
  EXPECT_NEAR(r.Coefficients[0], 3.00L, 0.001L);
  EXPECT_NEAR(r.Coefficients[1], 0.500L, 0.001L);
  EXPECT_NEAR(s.Estimate(10), r.Coefficients[0] + 10 * r.Coefficients[1], 1e-15L);
  // Library mode 1: the exact t series (single precision once libQuantar
  // is loaded).
  EXPECT_EQ(r.RProbability, CorrelationProbability(r.R, 9));
  const double t = double(r.R) * 3 / std::sqrt(1 - double(r.R * r.R));
  EXPECT_NEAR(double(r.RProbability), boost::math::cdf(boost::math::students_t(9), t), 1e-6);
  // Sums of the normal equations.
  EXPECT_EQ(s.SumX, 99);
  EXPECT_EQ(s.SumX2, 1001);
  EXPECT_NEAR(s.SumY, 82.51L, 1e-15L);
}

TEST(TStatistics, ExactLineAndItsRoundedCorrelation) {
  TStatistics s;
  AddAll(s, {{1, 2}, {2, 4}, {3, 6}});
  s.Execute(1);
  EXPECT_NEAR(s.Results.Coefficients[0], 0.0L, 1e-15L);
  EXPECT_NEAR(s.Results.Coefficients[1], 2.0L, 1e-15L);
  EXPECT_NEAR(s.Results.R, 1.0L, 1e-15L);
  EXPECT_EQ(s.Results.R2, s.Results.R * s.Results.R);
  // |1 - R^2| within 1e-6: 1 only when the rounded R exceeds 1.
  EXPECT_EQ(s.Results.RProbability, s.Results.R > 1.0L ? 1.0L : 0.0L);
}

TEST(TStatistics, CorrelationProbabilityRules) {
  TStatistics two;
  AddAll(two, {{1, 5}, {2, 3}});
  two.Execute(1);
  EXPECT_EQ(two.Results.RProbability, 0.0L);  // fewer than three pairs

  TStatistics constantY;
  AddAll(constantY, {{1, 5}, {2, 5}, {4, 5}, {7, 5}});
  constantY.Execute(2);
  EXPECT_EQ(constantY.Results.R, 0.0L);
  EXPECT_EQ(constantY.Results.RProbability, 0.5L);  // t = 0
  EXPECT_EQ(constantY.Results.R2, 0.0L);            // not 0/0
  EXPECT_NEAR(constantY.Estimate(3), 5.0L, 1e-12L);
}

TEST(TStatistics, ParabolaThroughThreePoints) {
  TStatistics s;
  // y = 1 - 2x + 0.5x^2
  AddAll(s, {{-1, 3.5}, {2, -1}, {4, 1}});
  s.Execute(2);
  ASSERT_EQ(s.Results.Degree, 2);
  EXPECT_NEAR(s.Results.Coefficients[0], 1.0L, 1e-14L);
  EXPECT_NEAR(s.Results.Coefficients[1], -2.0L, 1e-14L);
  EXPECT_NEAR(s.Results.Coefficients[2], 0.5L, 1e-14L);
  EXPECT_NEAR(s.Results.R2, 1.0L, 1e-14L);
  EXPECT_NEAR(s.Estimate(3), -0.5L, 1e-14L);
}

// Dates as day numbers (about 45,000): x^6 of the normal equations reaches
// 1e28, far beyond what extended precision can solve without shifting x. The
// coefficients still describe the polynomial in raw x.
TEST(TStatistics, CubicOnDayNumbersIsRecovered) {
  constexpr long double x0 = 45000;  // 15 March 2023
  // y = 1 + 0.05 t - 0.002 t^2 + 0.0001 t^3 with t = x - x0.
  const long double b[] = {1, 0.05L, -0.002L, 0.0001L};
  auto cubic = [&](long double x) {
    const long double t = x - x0;
    return b[0] + t * (b[1] + t * (b[2] + t * b[3]));
  };
  TStatistics s;
  for (int day = 0; day <= 30; ++day) {
    ASSERT_TRUE(s.AddData(x0 + day, cubic(x0 + day)));
  }
  s.Execute(3);
  ASSERT_EQ(s.Results.Degree, 3);
  ASSERT_EQ(s.Results.Coefficients.size(), 4u);
  // The raw coefficients: expand b in powers of x.
  const long double raw[] = {
      b[0] - b[1] * x0 + b[2] * x0 * x0 - b[3] * x0 * x0 * x0,
      b[1] - 2 * b[2] * x0 + 3 * b[3] * x0 * x0,
      b[2] - 3 * b[3] * x0,
      b[3],
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(s.Results.Coefficients[i], raw[i], std::fabs(raw[i]) * 1e-12L);
  }
  // Inside the data and a month beyond it, as a forecast uses it.
  for (int day : {0, 15, 30, 45, 60}) {
    SCOPED_TRACE(day);
    EXPECT_NEAR(s.Estimate(x0 + day), cubic(x0 + day), 1e-6L);
  }
  EXPECT_NEAR(s.Results.R2, 1.0L, 1e-12L);
  EXPECT_EQ(s.SumX, 31 * x0 + 465);  // the sums stay those of raw x
}

TEST(TStatistics, ForecastCurveAndItsLimitDay) {
  TStatistics s;
  AddAll(s, {{10, 10}, {11, 11}, {12, 12}, {13, 13}});  // y = x
  s.Execute(1);
  struct Case {
    const char* name;
    long double limit;
    long double limitDay;
  };
  const Case cases[] = {
      {"equal on a day does not count", 12, 13},
      {"above on the first fitted day", 9.5L, 10},
      {"between two days", 12.5L, 13},
      {"never above", 100, kMarker},
      {"marker switches the search off", kMarker, kMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ForecastCurvePoints curve = s.ForecastCurve(c.limit, 5, 1, 1);
    EXPECT_NEAR(curve.LimitDay, c.limitDay, 1e-12L);
    ASSERT_EQ(curve.Points.size(), 10u);  // 9 ... 18
    EXPECT_NEAR(curve.Points.front().x, 9, 1e-12L);
    EXPECT_NEAR(curve.Points.back().x, 18, 1e-12L);
    EXPECT_NEAR(curve.Points.back().y, 18, 1e-12L);
  }
  EXPECT_THROW(s.ForecastCurve(0, 5, 0, 0), std::invalid_argument);
}

TEST(TStatistics, ForecastCurveWithoutAFitOrAtDegreeZero) {
  RecordedMessages messages;
  TStatistics s;
  EXPECT_TRUE(s.ForecastCurve(1, 30, 0, 1).Points.empty());
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Regression was not calculated"});
  messages.texts.clear();
  AddAll(s, {{3, 1}, {3, 2}, {3, 6}});
  s.Execute(2);  // singular: degree 0
  const ForecastCurvePoints flat = s.ForecastCurve(2.5L, 30, 0, 1);
  ASSERT_EQ(flat.Points.size(), 31u);
  EXPECT_EQ(flat.Points[30].y, 3.0L);  // MeanY
  EXPECT_EQ(flat.LimitDay, 3.0L);
  // Once for the curve, not once per day.
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Zero degree of regression"});
}

TEST(TStatistics, SingularSystemFallsBackToDegreeZero) {
  RecordedMessages messages;
  TStatistics s;
  AddAll(s, {{3, 1}, {3, 2}, {3, 6}});
  s.Execute(2);
  EXPECT_TRUE(s.Results.Calculated);
  EXPECT_EQ(s.Results.Degree, 0);
  EXPECT_EQ(s.Results.R2, s.Results.R * s.Results.R);
  EXPECT_EQ(s.Estimate(10), 3.0L);  // MeanY
  EXPECT_EQ(s.InverseEstimate(2), kMarker);
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{"Zero degree of regression", "Zero degree of regression"}));
}

TEST(TStatistics, NothingFittedYet) {
  RecordedMessages messages;
  TStatistics s;
  EXPECT_EQ(s.Estimate(1), kMarker);
  EXPECT_EQ(s.InverseEstimate(1), kMarker);
  s.Execute(1);  // no pairs
  EXPECT_FALSE(s.Results.Calculated);
  EXPECT_EQ(s.Estimate(1), kMarker);
  EXPECT_EQ(messages.texts.size(), 3u);
  EXPECT_EQ(messages.texts[0], "Regression was not calculated");
  EXPECT_EQ(s.RegressionCoefficient(0), kMarker);
}

TEST(TStatistics, DegreeZeroKeepsTheFormerFit) {
  TStatistics s;
  AddAll(s, {{10, 1}, {20, 3}, {30, 5}});
  s.Execute(1);
  EXPECT_NEAR(s.InverseEstimate(4), 25.0L, 1e-15L);
  const auto coefficients = s.Results.Coefficients;
  const long double r2 = s.Results.R2;
  ASSERT_TRUE(s.AddData(40, 0));
  s.Execute(0);
  EXPECT_TRUE(s.Results.Calculated);
  EXPECT_EQ(s.Results.Degree, 0);
  EXPECT_EQ(s.Results.Count, 4);
  EXPECT_EQ(s.Results.Coefficients, coefficients);
  EXPECT_EQ(s.Results.R2, r2);
  EXPECT_EQ(s.RegressionCoefficient(1), kMarker);  // beyond the degree
}

TEST(TStatistics, InverseEstimateOfAFlatLine) {
  TStatistics s;
  AddAll(s, {{1, 2}, {2, 2}, {3, 2}});
  s.Execute(1);
  ASSERT_EQ(s.Results.Degree, 1);
  EXPECT_EQ(s.Results.Coefficients[1], 0.0L);
  EXPECT_EQ(s.InverseEstimate(5), kMarker);
}

TEST(TStatistics, MarkerTests) {
  TStatistics tolerant(MarkerTest::Tolerant);
  EXPECT_FALSE(tolerant.AddData(-9999.9999L, 5));
  EXPECT_FALSE(tolerant.AddData(5, -9999.99995L));
  EXPECT_TRUE(tolerant.AddData(-9999.9997L, 5));
  EXPECT_EQ(tolerant.Count(), 1);

  TStatistics exact(MarkerTest::Exact);
  EXPECT_FALSE(exact.AddData(-9999.9999L, 5));
  EXPECT_FALSE(exact.AddData(5, static_cast<double>(-9999.9999)));  // a C caller's double
  EXPECT_TRUE(exact.AddData(-9999.99995L, 5));
  EXPECT_EQ(exact.Count(), 1);
}

TEST(TStatistics, RestrictXAndStaleResults) {
  TStatistics s;
  AddAll(s, {{1, 1}, {2, 2}, {3, 3}, {4, 5}});
  s.Execute(1);
  EXPECT_EQ(s.RestrictX(2, 3), 2);
  EXPECT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Pairs[0].x, 2);
  EXPECT_EQ(s.Pairs[1].x, 3);
  // Results describe the last Execute until the next one.
  EXPECT_EQ(s.Results.Count, 4);
  s.Execute(1);
  EXPECT_EQ(s.Results.Count, 2);
}

TEST(TStatistics, RegistryFollowsLifetimes) {
  const auto before = StatisticsRegistry().size();
  auto a = std::make_unique<TStatistics>();
  {
    TStatistics b;
    EXPECT_EQ(StatisticsRegistry().size(), before + 2);
    EXPECT_EQ(StatisticsRegistryIndex(&b), static_cast<int32_t>(before + 1));
  }
  EXPECT_EQ(StatisticsRegistryIndex(a.get()), static_cast<int32_t>(before));
  // Freeing the first of two live objects moves the second into its place;
  // the freed address itself is never looked at again.
  auto c = std::make_unique<TStatistics>();
  a.reset();
  EXPECT_EQ(StatisticsRegistry().size(), before + 1);
  EXPECT_EQ(StatisticsRegistryIndex(c.get()), static_cast<int32_t>(before));
  c.reset();
  EXPECT_EQ(StatisticsRegistry().size(), before);
}

// Threads that each fit lines (a map's cells) make and drop objects at once;
// the registry must come out whole.
TEST(TStatistics, RegistryKeepsUpWithThreads) {
  const auto before = StatisticsRegistry().size();
  auto fit = [] {
    for (int i = 0; i < 20000; ++i) {
      TStatistics line;
      line.AddData(1, 2);
    }
  };
  std::thread other(fit);
  fit();
  other.join();
  EXPECT_EQ(StatisticsRegistry().size(), before);
}

TEST(LinearExuations, SolvesWithRowExchange) {
  // x1 + x2 = 5, x0 + x1 = 3, 2x0 + x1 + x2 = 7  ->  (1, 2, 3); the first
  // pivot is zero, so rows 0 and 1 change places.
  TwoDimArray m = {{0, 1, 1, 5}, {1, 1, 0, 3}, {2, 1, 1, 7}};
  ASSERT_TRUE(LinearExuations(2, m));
  EXPECT_NEAR(m[0][3], 1.0L, 1e-15L);
  EXPECT_NEAR(m[1][3], 2.0L, 1e-15L);
  EXPECT_NEAR(m[2][3], 3.0L, 1e-15L);
}

TEST(LinearExuations, RefusesSingularAndMisshapenSystems) {
  RecordedMessages messages;
  TwoDimArray singular = {{1, 2, 3}, {2, 4, 6}};
  EXPECT_FALSE(LinearExuations(1, singular));
  EXPECT_TRUE(messages.texts.empty());

  TwoDimArray fewRows = {{1, 2, 3}};
  EXPECT_FALSE(LinearExuations(1, fewRows));
  TwoDimArray shortRow = {{1, 2, 3}, {1, 2}};
  EXPECT_FALSE(LinearExuations(1, shortRow));
  EXPECT_EQ(messages.texts, (std::vector<std::string>{"LinearExuations: low number of exuations: 0",
                                                      "LinearExuations: error of exuation [1]"}));
}

}  // namespace
}  // namespace xylor

// Basic statistics, histogram statistics and regression lines against
// values computed in exact rational arithmetic (make_reference_tables.py).
#include <gtest/gtest.h>

#include <cmath>

#include "charttools/statistics/regression_line.h"
#include "charttools/statistics/series_statistics.h"
#include "charttools/statistics/tests/reference_rows.h"
#include "common/message_sink.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

using namespace chart_statistics_reference;

// The probability of the lower quantile; the upper quantile is at 1 - kQ, here 0.95.
constexpr long double kQ = 0.05L;  // the answer 5 to the quantile question
// An absolute bound, so the larger a reference value is, the fewer relative digits it leaves for
// error.
constexpr long double kTol = 1e-15L;

// Every row is computed at kQ: the count must match exactly, and every other statistic within
// kTol.
TEST(BasicStatistics, MatchesReferenceTable) {
  for (const BasicRow& row : kBasicRows) {
    SCOPED_TRACE(row.name);
    const BasicStatistics s = ComputeBasicStatistics(row.values, kQ);
    EXPECT_EQ(s.count, row.count);
    EXPECT_NEAR(s.sum, row.sum, kTol);
    EXPECT_NEAR(s.mean, row.mean, kTol);
    EXPECT_NEAR(s.sd, row.sd, kTol);
    EXPECT_NEAR(s.minimum, row.minimum, kTol);
    EXPECT_NEAR(s.lowQuantile, row.lowQuantile, kTol);
    EXPECT_NEAR(s.median, row.median, kTol);
    EXPECT_NEAR(s.highQuantile, row.highQuantile, kTol);
    EXPECT_NEAR(s.maximum, row.maximum, kTol);
  }
}

// Each of -1, 0, 0.5 and 0.7 leaves both quantiles missing, while the median of 1, 2, 3, 4 is
// still (2 + 3) / 2 = 2.5.
TEST(BasicStatistics, QuantileRowsOnlyForProbabilitiesBelowOneHalf) {
  for (long double q : {-1.0L, 0.0L, 0.5L, 0.7L}) {
    SCOPED_TRACE(static_cast<double>(q));
    const BasicStatistics s = ComputeBasicStatistics({1, 2, 3, 4}, q);
    EXPECT_EQ(s.lowQuantile, StatisticsMissingValue);
    EXPECT_EQ(s.highQuantile, StatisticsMissingValue);
    EXPECT_EQ(s.median, 2.5L);
  }
  // An empty list still gives a count of 0, but it has no mean or maximum, so both hold the
  // missing value.
  const BasicStatistics none = ComputeBasicStatistics({}, kQ);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.mean, StatisticsMissingValue);
  EXPECT_EQ(none.maximum, StatisticsMissingValue);
}

// With four sorted values, p = 0 and p = 1 pick the first and last exactly; probabilities outside
// [0, 1], NaN included, give the missing value rather than an extrapolation.
TEST(SortedQuantile, EndsAndOutOfRange) {
  const std::vector<long double> v = {1, 2, 3, 4};
  EXPECT_EQ(SortedQuantile(v, 0), 1);
  EXPECT_EQ(SortedQuantile(v, 1), 4);
  EXPECT_NEAR(SortedQuantile(v, 1.0L / 3), 2.0L, 1e-18L);  // h = 1 exactly: no step past the end
  EXPECT_EQ(SortedQuantile(v, -0.01L), StatisticsMissingValue);
  EXPECT_EQ(SortedQuantile(v, 1.01L), StatisticsMissingValue);
  EXPECT_EQ(SortedQuantile(v, NAN), StatisticsMissingValue);
}

// Mean and sd get looser bounds (1e-14 and 1e-12) than kTol, while minimum, quantiles and maximum
// must equal the table bit for bit.
TEST(HistogramStatistics, MatchesReferenceTable) {
  for (const HistogramRow& row : kHistogramRows) {
    SCOPED_TRACE(row.name);
    HistogramStatistics s;
    ASSERT_TRUE(ComputeHistogramStatistics(row.x, row.weight, kQ, s));
    EXPECT_EQ(s.classes, row.classes);
    EXPECT_NEAR(s.weightTotal, row.weightTotal, kTol);
    EXPECT_NEAR(s.mean, row.mean, 1e-14L);
    EXPECT_NEAR(s.sd, row.sd, 1e-12L);
    EXPECT_EQ(s.minimum, row.minimum);
    EXPECT_EQ(s.lowQuantile, row.lowQuantile);
    EXPECT_EQ(s.highQuantile, row.highQuantile);
    EXPECT_EQ(s.maximum, row.maximum);
  }
}

// Classes at dates with times (x near 45,000): the spread is that of the
// offsets from the first day, which are exact and small, so their long
// double spread is the reference. Sum x^2 w / W - mean^2 missed it from the
// 11th digit on.
TEST(HistogramStatistics, SpreadOfDatesKeepsItsDigits) {
  constexpr double kDay = 45424;  // 12 May 2024
  std::vector<long double> x, offsets, weight;
  // i runs 0, 7, ..., 196, so there are 29 classes reaching up to 196 / 24, about 8.2 days after
  // kDay, with weights cycling from 1 to 5.
  for (int i = 0; i < 200; i += 7) {
    x.push_back(kDay + i / 24.0);
    offsets.push_back(x.back() - kDay);  // exact: both within a factor of 2
    weight.push_back(i % 5 + 1);
  }
  // The reference mean and spread are taken in two passes over the small offsets, so no large
  // square of a date enters them.
  long double total = 0, sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    total += weight[i];
    sum += weight[i] * offsets[i];
  }
  const long double mean = sum / total;
  long double squares = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    squares += weight[i] * (offsets[i] - mean) * (offsets[i] - mean);
  }
  const long double sd = std::sqrt(squares / total);
  HistogramStatistics s;
  ASSERT_TRUE(ComputeHistogramStatistics(x, weight, kQ, s));
  // The mean is compared after kDay is added back: 1e-12 on about 45,000 asks for close to 17
  // significant digits.
  EXPECT_NEAR(s.mean, kDay + mean, 1e-12L);
  // The spread is held to a relative 1e-14 of itself.
  EXPECT_NEAR(s.sd, sd, 1e-14L * sd);
}

TEST(HistogramStatistics, UpperQuantileFallsBackToTheLastClass) {
  // A negative total: the running total never reaches either target.
  HistogramStatistics s;
  ASSERT_TRUE(ComputeHistogramStatistics({1, 2, 3}, {-1, -1, -1}, kQ, s));
  EXPECT_EQ(s.lowQuantile, StatisticsMissingValue);
  EXPECT_EQ(s.highQuantile, 3);
}

// Weights 1 and -1 sum to 0, and an empty series has no total, so both calls fail; setting classes
// to 42 beforehand shows that a failing call leaves the output untouched.
TEST(HistogramStatistics, ZeroWeightTotalOrNoClassesFail) {
  HistogramStatistics s;
  s.classes = 42;
  EXPECT_FALSE(ComputeHistogramStatistics({1, 2}, {1, -1}, kQ, s));
  EXPECT_FALSE(ComputeHistogramStatistics({}, {}, kQ, s));
  EXPECT_EQ(s.classes, 42);
}

// Only pairs with 2 <= x <= 9 are kept, the bounds passed to RestrictX(2, 9) below, so eight pairs
// remain.
TEST(Correlation, OfAParabolaRestrictedLikeAddRegression) {
  std::vector<long double> x, y;
  for (size_t i = 0; i < kParabolaX.size(); ++i) {
    if (kParabolaX[i] >= 2 && kParabolaX[i] <= 9) {
      x.push_back(kParabolaX[i]);
      y.push_back(kParabolaY[i]);
    }
  }
  const CorrelationResult c = ComputeCorrelation(x, y);
  EXPECT_EQ(c.count, 8);
  EXPECT_NEAR(c.r, kParabolaR, 1e-15L);
  // The probability is the lower tail of r, so a strongly positive r gives a value near 1.
  EXPECT_GT(c.probability, 0.99L);
}

TEST(Correlation, TwoSidedPValueAgainstClosedForms) {
  // Student's t with 1 and 2 degrees of freedom has closed-form tails:
  // P(|T| >= t) = 1 - 2 atan(t) / pi and 1 - t / sqrt(2 + t^2).
  const long double pi = std::acos(-1.0L);
  // A count n gives n - 2 degrees of freedom and t = |r| sqrt(n - 2) / sqrt(1 - r^2), so n = 3 and
  // n = 4 meet the two closed forms; the negative r checks that only |r| counts.
  for (const long double r : {0.1L, 0.5L, -0.9L, 0.999L}) {
    const long double t1 = std::fabs(r) / std::sqrt(1 - r * r);
    EXPECT_NEAR(TwoSidedCorrelationP(r, 3), 1 - 2 * std::atan(t1) / pi, 1e-9) << r;
    const long double t2 = std::fabs(r) * std::sqrt(2.0L) / std::sqrt(1 - r * r);
    EXPECT_NEAR(TwoSidedCorrelationP(r, 4), 1 - t2 / std::sqrt(2 + t2 * t2), 1e-9) << r;
  }
  // The tabulated 5 % critical r of 10 pairs.
  EXPECT_NEAR(TwoSidedCorrelationP(0.6319L, 10), 0.05, 1e-4);
  // At r = 1 the tail is exactly 0; two pairs leave no degrees of freedom and an |r| above 1 is no
  // correlation, so both of those give the missing value.
  EXPECT_EQ(TwoSidedCorrelationP(1, 10), 0);
  EXPECT_EQ(TwoSidedCorrelationP(0.5L, 2), StatisticsMissingValue);
  EXPECT_EQ(TwoSidedCorrelationP(1.5L, 10), StatisticsMissingValue);
}

// Each test of this fixture collects the text of every message in messages_, so a test can require
// that no warning was sent.
class RegressionLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetMessageSink returns the sink it replaces; TearDown puts it back, so later tests send
    // their messages where they went before.
    previous_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override { SetMessageSink(previous_); }
  std::vector<std::string> messages_;
  MessageSink previous_;
};

TEST_F(RegressionLine, ParabolaOverARestrictedRange) {
  TStatistics s;
  for (size_t i = 0; i < kParabolaX.size(); ++i) {
    s.AddData(kParabolaX[i], kParabolaY[i]);
  }
  // RestrictX returns how many pairs it keeps.
  EXPECT_EQ(s.RestrictX(2, 9), 8);
  s.Execute(2);
  ASSERT_EQ(s.Results.Degree, 2);
  // Coefficients are indexed by power: the constant, then x, then x^2.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.Results.Coefficients[i], kParabolaCoefficients[i], 1e-12L) << i;
  }
  // Extent 10 %: from 2 - 0.7 to 9 + 0.7 in 100 steps.
  const std::vector<CurvePoint> points = RegressionLinePoints(s, 10);
  // The range 9 - 2 = 7 is extended by 10 %, that is 0.7, at both ends, and 100 steps give 101
  // points.
  ASSERT_EQ(points.size(), 101u);
  EXPECT_NEAR(points.front().x, 1.3L, 1e-15L);
  // The last point must equal 9.7 exactly, not merely be near it as the first and middle points
  // are.
  EXPECT_EQ(points.back().x, 9.7L);
  EXPECT_NEAR(points[50].x, 5.5L, 1e-15L);
  const long double* c = kParabolaCoefficients;
  for (const CurvePoint& p : {points.front(), points[50], points.back()}) {
    EXPECT_NEAR(p.y, c[0] + c[1] * p.x + c[2] * p.x * p.x, 1e-12L);
  }
  EXPECT_TRUE(messages_.empty());
}

// Each case fits y = 3x + 1 at degree 1 and expects two points. In the second case 75 % of the
// range 4 is 3, so the start 2 - 3 = -1 is raised to 0 and the end is 6 + 3 = 9; in the third case
// 50 % of 4 is 2, which gives -4 and 4.
TEST_F(RegressionLine, StartsAndEnds) {
  struct Case {
    const char* name;
    std::vector<long double> x;
    long double extent;
    size_t count;
    long double first, last;
  };
  const Case cases[] = {
      {"straight line: two points", {2, 4, 6}, 0, 2, 2, 6},
      {"extent below 0 from positive x stops at 0", {2, 4, 6}, 75, 2, 0, 9},
      {"negative x extends freely", {-2, 0, 2}, 50, 2, -4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStatistics s;
    for (long double x : c.x) {
      s.AddData(x, 3 * x + 1);
    }
    s.Execute(1);
    const std::vector<CurvePoint> points = RegressionLinePoints(s, c.extent);
    ASSERT_EQ(points.size(), c.count);
    EXPECT_NEAR(points.front().x, c.first, 1e-15L);
    EXPECT_NEAR(points.back().x, c.last, 1e-15L);
    EXPECT_NEAR(points.back().y, 3 * c.last + 1, 1e-14L);
  }
}

TEST_F(RegressionLine, NoFitOrEqualX) {
  TStatistics s;
  // A fit that was never executed gives no points.
  EXPECT_TRUE(RegressionLinePoints(s, 0).empty());
  // All x equal: the fit falls to degree 0, the line is the mean of y at
  // that one x, without the estimate's warnings.
  for (long double y : {1.0L, 2.0L, 6.0L}) {
    s.AddData(5, y);
  }
  s.Execute(2);
  ASSERT_EQ(s.Results.Degree, 0);
  const std::vector<CurvePoint> points = RegressionLinePoints(s, 20);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 5);
  // The single point sits at x = 5, with y the mean (1 + 2 + 6) / 3 = 3.
  EXPECT_EQ(points[0].y, 3);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace xylor

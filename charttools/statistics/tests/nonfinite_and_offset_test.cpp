// Points that are not numbers and means far larger than the spread: every
// statistic, fit and transformation of the chart tools leaves out NaN and
// infinities and says how many, and sums of squares keep their digits at any
// offset. Expected values: make_offset_references.py (mpmath, 50 digits, on
// the same doubles as made here).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "charttools/statistics/broken_line.h"
#include "charttools/statistics/series_statistics.h"
#include "charttools/statistics/series_transform.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Noise(int k, int mul, int mod) {
  return static_cast<double>((k * mul) % mod - mod / 2);
}

// 20 points on a rising line with a NaN at index 4 and +inf at index 11.
struct NanSeries {
  std::vector<long double> x, y;
  NanSeries() {
    for (int k = 0; k < 20; ++k) {
      const double xv = k + 1;
      x.push_back(xv);
      y.push_back(0.5 * xv + 0.3 * Noise(k, 7, 5));
    }
    y[4] = kNaN;
    y[11] = kInf;
  }
};

TEST(NonFinitePoints, AreLeftOutOfEveryStatisticAndCounted) {
  const NanSeries s;
  const CorrelationResult c = ComputeCorrelation(s.x, s.y);
  EXPECT_EQ(c.count, 18);
  EXPECT_EQ(c.leftOut, 2);
  EXPECT_NEAR(static_cast<double>(c.r), 0.989865173785520701881896, 1e-15);
  EXPECT_NEAR(static_cast<double>(TwoSidedCorrelationP(c.r, c.count)) / 5.421842294003414209e-15, 1,
              1e-9);

  const BasicStatistics y = ComputeBasicStatistics(s.y, 0.05L);
  EXPECT_EQ(y.count, 18);
  EXPECT_EQ(y.leftOut, 2);
  EXPECT_NEAR(static_cast<double>(y.lowQuantile), 0.835, 1e-15);
  EXPECT_EQ(static_cast<double>(y.maximum), 10.3);
  EXPECT_NEAR(static_cast<double>(y.sd), 3.065257325109231733886207, 1e-14);
  EXPECT_TRUE(std::isfinite(static_cast<double>(y.sum)));

  HistogramStatistics h;
  ASSERT_TRUE(ComputeHistogramStatistics(s.x, s.y, 0.05L, h));
  EXPECT_EQ(h.classes, 18);
  EXPECT_EQ(h.leftOut, 2);
  EXPECT_TRUE(std::isfinite(static_cast<double>(h.mean)));

  const BrokenLineScan scan(s.x, s.y, -kInf, kInf, BrokenLineF::Ratio);
  EXPECT_EQ(scan.N0(), 18);
  EXPECT_EQ(scan.LeftOut(), 2);
  EXPECT_TRUE(std::isfinite(static_cast<double>(scan.S0())));
}

TEST(NonFinitePoints, DivideByMaximumWhereverTheNanSits) {
  // The maximum of the numbers, whichever place the NaN or the infinity
  // takes; those points come out not valid and counted, never as failures.
  for (size_t at : {size_t{0}, size_t{2}, size_t{4}}) {
    for (double bad : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(std::to_string(at) + " " + std::to_string(bad));
      std::vector<long double> t = {1, 2, 4, 3, 2};
      t[at] = bad;
      const std::vector<long double> o(t.size(), 0);
      const TransformResult r = TransformValues(SeriesTransformation::DivideByMaximum, t, o, {});
      ASSERT_EQ(r.status, TransformStatus::Done);
      EXPECT_EQ(r.leftOut, 1);
      EXPECT_EQ(r.failures, 0);
      const double maximum = at == 2 ? 3 : 4;
      for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(r.valid[i], i != at);
        if (i != at) {
          EXPECT_EQ(r.values[i], static_cast<double>(t[i]) / maximum);
        }
      }
    }
  }
}

// R of a straight-line fit where the mean dwarfs the spread: the statistics
// object's one-pass sums cancel; the chart's come from deviations.
TEST(LargeOffsets, CorrelationKeepsItsDigits) {
  struct Case {
    const char* name;
    std::vector<long double> x, y;
    double r;
  };
  std::vector<Case> cases(3);
  cases[0].name = "1e8 +- 1e-3";
  cases[0].r = 0.1694965303335729274492857;
  cases[1].name = "1e6 + 1e-6 noise";
  cases[1].r = 0.1694967511783743609476753;
  for (int k = 0; k < 20; ++k) {
    const double x = k + 1;
    cases[0].x.push_back(x);
    cases[0].y.push_back(1e8 + 1e-3 * Noise(k, 37, 17) + 1e-4 * x);
    cases[1].x.push_back(x);
    cases[1].y.push_back(1e6 + 1e-6 * Noise(k, 37, 17) + 1e-7 * x);
  }
  cases[2].name = "hourly at Julian days";
  cases[2].r = 0.5694947974468935694873308;
  for (int k = 0; k < 48; ++k) {
    cases[2].x.push_back(2460000.5 + k / 24.0);
    cases[2].y.push_back(10 + 0.01 * k + 0.1 * Noise(k, 13, 7));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(static_cast<double>(ComputeCorrelation(c.x, c.y).r), c.r, 1e-9 * c.r);
    TStatistics statistics;
    for (size_t i = 0; i < c.x.size(); ++i) {
      statistics.AddData(c.x[i], c.y[i]);
    }
    statistics.Execute(1);
    const FitStatistics fit = ComputeFitStatistics(statistics);
    EXPECT_NEAR(static_cast<double>(fit.r), c.r, 1e-9 * c.r);
    EXPECT_NEAR(static_cast<double>(fit.r2), c.r * c.r, 2e-9 * c.r * c.r);
  }
}

TEST(LargeOffsets, BrokenLineScanKeepsItsDigits) {
  std::vector<long double> x, y;
  for (int k = 0; k < 40; ++k) {
    x.push_back(2460000.5 + k / 24.0);
    y.push_back((k < 20 ? 5 + 0.1 * k : 7 + 0.5 * (k - 20)) + 0.05 * Noise(k, 13, 7));
  }
  const BrokenLineScan scan(x, y, x.front(), x.back(), BrokenLineF::Ratio);
  const TBrokenLineRec r = scan.Record(x[19]);
  ASSERT_TRUE(r.filled);
  ASSERT_EQ(r.N1, 20);
  const struct {
    const char* name;
    long double got;
    double expected;
  } values[] = {
      {"r1", r.r1, 0.985329278170088902003883},  {"r2", r.r2, 0.9993938475380163017333224},
      {"b1", r.b1, 2.400000000061173411794665},  {"b2", r.b2, 12.05684210549360996027222},
      {"S1", r.S1, 0.1994999999217688557871616}, {"S2", r.S2, 0.2036447370075830569558618},
      {"S0", r.S0, 54.36266815209005468489153},  {"F", r.F, 0.007471243469435139806378675},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    EXPECT_NEAR(static_cast<double>(v.got) / v.expected, 1, 1e-9);
  }
}

TEST(TwoSidedP, InDoubleDownToTheEndOfItsRange) {
  const struct {
    double r;
    int n;
    double p;
  } cases[] = {
      {0.99, 10, 4.322718437500015311139301e-8},  // single precision gave 5.96e-8
      {0.5, 30, 0.004899933667068090414886683},
      {-0.3, 12, 0.3434385710546875187359787},
      {0.999999, 50, 1.922085743766610073640567e-138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r);
    EXPECT_NEAR(static_cast<double>(TwoSidedCorrelationP(c.r, c.n)) / c.p, 1, 1e-9);
  }
  // 9.1e-3698: beyond any double, below the bound the windows show.
  EXPECT_LT(TwoSidedCorrelationP(0.9999L, 2000), kSmallestShownP);
  EXPECT_EQ(TwoSidedCorrelationP(0.5L, 2), StatisticsMissingValue);
  EXPECT_EQ(TwoSidedCorrelationP(1.5L, 20), StatisticsMissingValue);
}

}  // namespace
}  // namespace xylor

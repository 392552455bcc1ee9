// The broken-line scan against values computed in exact rational arithmetic
// (make_reference_tables.py), and the cases where a record stays empty or a
// statistic is undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "charttools/statistics/broken_line.h"
#include "charttools/statistics/tests/reference_rows.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

using namespace chart_statistics_reference;

constexpr long double kTol = 1e-13L;

void ExpectRecord(const TBrokenLineRec& r, const BrokenLineRow& e) {
  ASSERT_TRUE(r.filled);
  EXPECT_EQ(r.N1, e.N1);
  EXPECT_EQ(r.N2, e.N2);
  EXPECT_EQ(r.breakpoint, static_cast<double>(e.breakpoint));
  EXPECT_NEAR(r.a1, e.a1, kTol);
  EXPECT_NEAR(r.b1, e.b1, kTol);
  EXPECT_NEAR(r.r1, e.r1, kTol);
  EXPECT_NEAR(r.S1, e.S1, kTol);
  EXPECT_NEAR(r.a2, e.a2, kTol);
  EXPECT_NEAR(r.b2, e.b2, kTol);
  EXPECT_NEAR(r.r2, e.r2, kTol);
  EXPECT_NEAR(r.S2, e.S2, kTol);
  EXPECT_NEAR(r.D, e.D, kTol);
  EXPECT_NEAR(r.C, e.C, kTol);
  EXPECT_NEAR(r.U, e.U, 1e-11L);
  EXPECT_NEAR(r.S0, e.S0, kTol);
  EXPECT_NEAR(r.F, e.F, 1e-12L * std::fabs(e.F));
  EXPECT_NEAR(BrokenLineStatistic(r, 6), e.rmsd, kTol);
  // The normal distribution function of library mode 1 is an approximation
  // good to about 1e-5; the F series is exact.
  EXPECT_NEAR(r.pU, e.pU, 2e-5L);
  EXPECT_NEAR(r.pF, e.pF, 1e-6L);
}

struct VariantCase {
  const char* name;
  BrokenLineF variant;
  const BrokenLineRow* rows;
};

class BrokenLineReference : public ::testing::TestWithParam<VariantCase> {};

TEST_P(BrokenLineReference, EveryCandidateMatches) {
  const std::optional<BrokenLineFields> f = InitialBrokenLineFields(kBrokenLineX);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->xFrom, 1);
  EXPECT_EQ(f->xTo, 15);
  EXPECT_EQ(f->bpFrom, 4);  // 4th smallest
  EXPECT_EQ(f->bpTo, 11);   // 5th largest
  EXPECT_EQ(f->bpStep, 14.0L / 15);
  const BrokenLineScan scan(kBrokenLineX, kBrokenLineY, f->xFrom, f->xTo, GetParam().variant);
  EXPECT_EQ(scan.N0(), 16);
  const std::vector<TBrokenLineRec> records = ScanBrokenLine(scan, f->bpFrom, f->bpTo, f->bpStep);
  ASSERT_EQ(records.size(), 8u);
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    ExpectRecord(records[k], GetParam().rows[k]);
  }
  // Probabilities filled afterwards are the same.
  std::vector<TBrokenLineRec> later = ScanBrokenLine(scan, f->bpFrom, f->bpTo, f->bpStep, false);
  for (size_t k = 0; k < later.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(later[k].probabilities);
    EXPECT_EQ(later[k].pU, 0);
    FillBrokenLineProbabilities(later[k], GetParam().variant);
    EXPECT_EQ(later[k].pU, records[k].pU);
    EXPECT_EQ(later[k].pF, records[k].pF);
    EXPECT_EQ(later[k].F, records[k].F);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, BrokenLineReference,
                         ::testing::Values(VariantCase{"Ratio", BrokenLineF::Ratio,
                                                       kBrokenLineDesktop},
                                           VariantCase{"SumOfSquares", BrokenLineF::SumOfSquares,
                                                       kBrokenLineSumOfSquares}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrokenLine, ExtremesAndFindRecord) {
  const BrokenLineScan ratio(kBrokenLineX, kBrokenLineY, 1, 15, BrokenLineF::Ratio);
  const std::vector<TBrokenLineRec> records = ScanBrokenLine(ratio, 4, 11, 14.0L / 15);
  // Expected from the table: largest U, smallest F, first on ties.
  int maxU = 0, minF = 0, maxF = 0;
  for (int k = 1; k < 8; ++k) {
    if (kBrokenLineDesktop[k].U > kBrokenLineDesktop[maxU].U)
      maxU = k;
    if (kBrokenLineDesktop[k].F < kBrokenLineDesktop[minF].F)
      minF = k;
    if (kBrokenLineSumOfSquares[k].F > kBrokenLineSumOfSquares[maxF].F)
      maxF = k;
  }
  const BrokenLineExtremes e = FindBrokenLineExtremes(records, BrokenLineF::Ratio);
  EXPECT_EQ(e.maxU, maxU);
  EXPECT_EQ(e.extremeF, minF);
  const BrokenLineScan squares(kBrokenLineX, kBrokenLineY, 1, 15, BrokenLineF::SumOfSquares);
  EXPECT_EQ(
      FindBrokenLineExtremes(ScanBrokenLine(squares, 4, 11, 14.0L / 15), BrokenLineF::SumOfSquares)
          .extremeF,
      maxF);
  // Unfilled records and the first of equal records.
  std::vector<TBrokenLineRec> withGaps = {TBrokenLineRec{}, records[minF], records[minF]};
  EXPECT_EQ(FindBrokenLineExtremes(withGaps, BrokenLineF::Ratio).extremeF, 1);
  EXPECT_EQ(FindBrokenLineExtremes({TBrokenLineRec{}}, BrokenLineF::Ratio).maxU, -1);

  // Records 0 and 1 split alike (x <= 4); the first one is found.
  EXPECT_EQ(FindBrokenLineRecord(records, 4), 0);
  EXPECT_EQ(FindBrokenLineRecord(records, 4.99L), 0);
  EXPECT_EQ(FindBrokenLineRecord(records, 7.2L), 4);    // maxx1 = 7 <= x < 8
  EXPECT_EQ(FindBrokenLineRecord(records, 10.5L), -1);  // only in the last record
  EXPECT_EQ(FindBrokenLineRecord(records, 0.5L), -1);
}

TEST(BrokenLine, TooFewPointsOrCandidates) {
  EXPECT_FALSE(InitialBrokenLineFields(std::vector<long double>(9, 1)).has_value());
  EXPECT_TRUE(InitialBrokenLineFields(std::vector<long double>(10, 1)).has_value());

  struct Case {
    const char* name;
    long double from, to, step;
    int64_t count;
  };
  const Case cases[] = {
      {"step larger than the range", 4, 11, 20, 1},
      {"step reaches the end exactly", 1, 2, 0.1L, 11},
      {"zero step", 4, 11, 0, 0},
      {"negative step", 4, 11, -1, 0},
      {"end before start", 11, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrokenLineCandidateCount(c.from, c.to, c.step), c.count);
  }
}

TEST(BrokenLine, DecimalStepsMeetEverySplitOnce) {
  // x 0.1 ... 4.0 as a chart holds them, made three ways; the break lies
  // between 2.2 and 2.3, a split the scan skipped while 1.05 came twice.
  struct Case {
    const char* name;
    double (*x)(int i);
  } cases[] = {
      {"i / 10", [](int i) { return i / 10.0; }},
      {"0.1 i", [](int i) { return 0.1 * i; }},
      {"summed",
       [](int i) {
         double x = 0;
         for (int k = 0; k < i; ++k) {
           x += 0.1;
         }
         return x;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long double> x, y;
    for (int i = 1; i <= 40; ++i) {
      const double v = c.x(i);
      x.push_back(v);
      y.push_back((i <= 22 ? v : 2.2 + 3 * (v - 2.2)) + 0.01 * std::sin(i * 2.1));
    }
    const std::optional<BrokenLineFields> f = InitialBrokenLineFields(x);
    ASSERT_TRUE(f.has_value());
    // The fields as the window holds them: typed decimals, or as computed.
    const struct {
      long double from, to, step;
    } fields[] = {{0.4, 3.6, 0.1}, {f->bpFrom, f->bpTo, f->bpStep}};
    for (const auto& field : fields) {
      const BrokenLineScan scan(x, y, f->xFrom, f->xTo, BrokenLineF::Ratio);
      const std::vector<TBrokenLineRec> records =
          ScanBrokenLine(scan, field.from, field.to, field.step);
      ASSERT_EQ(records.size(), 33u);
      for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].N1, static_cast<int32_t>(4 + k)) << k;
        EXPECT_NEAR(records[k].breakpoint, 0.45 + 0.1 * k, 1e-12) << k;
      }
      const BrokenLineExtremes e = FindBrokenLineExtremes(records, BrokenLineF::Ratio);
      ASSERT_GE(e.extremeF, 0);
      EXPECT_NEAR(records[e.extremeF].breakpoint, 2.25, 1e-12);
    }
  }
}

TEST(BrokenLine, RecordsThatStayEmptyOrUndefined) {
  const BrokenLineScan scan(kBrokenLineX, kBrokenLineY, 1, 15, BrokenLineF::Ratio);
  // Three points left of 3.5, three right of 12.5: no record.
  for (long double c : {3.5L, 12.5L, 0.0L, 20.0L}) {
    SCOPED_TRACE(static_cast<double>(c));
    const TBrokenLineRec r = scan.Record(c);
    EXPECT_FALSE(r.filled);
    EXPECT_EQ(r.breakpoint, 0);
    EXPECT_EQ(r.N1, 0);
  }

  // Two exact parallel lines: equal slopes give the common point marker,
  // correlations of 1 give z = 0, and S1 + S2 = 0 gives F = 0 in the ratio
  // form and leaves the sum-of-squares form undefined.
  std::vector<long double> x, y;
  for (int i = 0; i < 12; ++i) {
    x.push_back(i);
    y.push_back(2 * i + (i < 6 ? 0 : 5));
  }
  for (BrokenLineF variant : {BrokenLineF::Ratio, BrokenLineF::SumOfSquares}) {
    const TBrokenLineRec r = BrokenLineScan(x, y, 0, 11, variant).Record(5.5L);
    ASSERT_TRUE(r.filled);
    EXPECT_EQ(r.breakpoint, 5.5);
    EXPECT_NEAR(r.b1, 2, 1e-15L);
    EXPECT_NEAR(r.D, 5, 1e-14L);
    if (r.b1 == r.b2) {
      EXPECT_EQ(r.C, StatisticsMissingValue);
    }
    EXPECT_EQ(r.U, 0);
    EXPECT_NEAR(r.pU, 0.5L, 1e-12L);
    ASSERT_EQ(r.S1 + r.S2, 0);
    EXPECT_EQ(r.F, variant == BrokenLineF::Ratio ? 0 : StatisticsMissingValue);
  }
  // One exact line: S0 = S1 + S2 = 0 leaves F undefined in both forms, and
  // the extremes search passes it over.
  std::vector<long double> line;
  for (long double v : x) {
    line.push_back(2 * v);
  }
  for (BrokenLineF variant : {BrokenLineF::Ratio, BrokenLineF::SumOfSquares}) {
    const std::vector<TBrokenLineRec> records = {
        BrokenLineScan(x, line, 0, 11, variant).Record(5.5L)};
    EXPECT_EQ(records[0].F, StatisticsMissingValue);
    EXPECT_EQ(records[0].pF, StatisticsMissingValue);
    const BrokenLineExtremes e = FindBrokenLineExtremes(records, variant);
    EXPECT_EQ(e.maxU, 0);
    EXPECT_EQ(e.extremeF, -1);
  }

  // A perfectly falling subset (r = -1) also gives z = 0, not an infinity.
  std::vector<long double> fy;
  for (int i = 0; i < 12; ++i) {
    fy.push_back(i < 6 ? -i : i * 0.5 + (i % 2) * 0.1);
  }
  const TBrokenLineRec falling = BrokenLineScan(x, fy, 0, 11, BrokenLineF::Ratio).Record(5.5L);
  EXPECT_TRUE(std::isfinite(falling.U));
}

TEST(BrokenLine, EqualXInASubsetGivesTheMeanAsItsLine) {
  std::vector<long double> x = {1, 1, 1, 1, 2, 3, 4, 5};
  std::vector<long double> y = {1, 2, 3, 6, 2, 3, 4, 5};
  const TBrokenLineRec r = BrokenLineScan(x, y, 0, 10, BrokenLineF::Ratio).Record(1);
  ASSERT_TRUE(r.filled);
  EXPECT_EQ(r.b1, 0);
  EXPECT_EQ(r.a1, 3);
  EXPECT_EQ(r.r1, 0);
  EXPECT_NEAR(r.S1, 14, 1e-15L);
}

// Day numbers far from 0: the prefix sums must not lose the fit to
// cancellation. Every candidate is compared with a refit by TStatistics
// (whose raw sums of x^2 keep about ten digits of r here).
TEST(BrokenLine, AgreesWithRefitsOnDayNumbers) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 2);
  std::vector<long double> x, y;
  for (int i = 0; i < 300; ++i) {
    const long double day = 45000 + i * 0.5L;
    x.push_back(day);
    y.push_back((i < 180 ? 0.3L * i : 54 - 0.2L * (i - 180)) + noise(random));
  }
  const BrokenLineScan scan(x, y, 45000, 46000, BrokenLineF::Ratio);
  for (long double c = 45010; c < 45140; c += 13.3L) {
    SCOPED_TRACE(static_cast<double>(c));
    const TBrokenLineRec r = scan.Record(c);
    ASSERT_TRUE(r.filled);
    TStatistics left, right;
    for (size_t i = 0; i < x.size(); ++i) {
      (x[i] <= c ? left : right).AddData(x[i], y[i]);
    }
    left.Execute(1);
    right.Execute(1);
    EXPECT_EQ(r.N1, left.Results.Count);
    EXPECT_NEAR(r.a1, left.Results.Coefficients[0], 1e-8L);
    EXPECT_NEAR(r.b1, left.Results.Coefficients[1], 1e-12L);
    EXPECT_NEAR(r.r1, left.Results.R, 1e-10L);
    EXPECT_NEAR(r.a2, right.Results.Coefficients[0], 1e-8L);
    EXPECT_NEAR(r.b2, right.Results.Coefficients[1], 1e-12L);
    EXPECT_NEAR(r.r2, right.Results.R, 1e-10L);
  }
}

TEST(BrokenLine, StatisticNamesAndValues) {
  TBrokenLineRec r;
  r.D = 1;
  r.C = 2;
  r.U = 3;
  r.pU = 4;
  r.F = 5;
  r.pF = 6;
  r.N1 = 2;
  r.N2 = 2;
  r.S1 = 10;
  r.S2 = 6;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(BrokenLineStatistic(r, i), i + 1);
  }
  EXPECT_EQ(BrokenLineStatistic(r, 6), 2);
  EXPECT_EQ(BrokenLineStatistic(r, 7), StatisticsMissingValue);
  EXPECT_STREQ(BrokenLineStatisticName(0), "Difference of estimation in BP");
  EXPECT_STREQ(BrokenLineStatisticName(6), "RMSD");
}

}  // namespace
}  // namespace xylor

// The broken-line regression: for each candidate breakpoint c, one
// least-squares line through the points with x <= c and one through those
// with x > c, and seven statistics of the pair. Qt-free.
//
// The points are sorted once and their moments about the means gathered
// (Welford's updates) for every prefix and every suffix, so a candidate
// costs a binary search and a few operations instead of two refits: a scan of
// all candidates of n points is O(n log n). Moments about the running means,
// not differences of raw sums, keep the digits of a spread that is small
// beside the values (hourly data at Julian days, 1e8 +- 1e-3). Points that
// are not finite (NaN, an infinity) are left out and counted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "statistics/real_functions.h"

namespace xylor {

// One candidate. Subset 1 holds the points with x <= candidate, subset 2
// those with x > candidate. A record whose subsets do not both hold more than
// three points is not filled: every field stays 0.
struct TBrokenLineRec {
  bool filled = false;
  bool probabilities = false;  // pU and pF are computed
  double breakpoint = 0;       // (maxx1 + minx2) / 2
  int32_t N1 = 0, N2 = 0;
  long double a1 = 0, a2 = 0;  // intercepts
  long double b1 = 0, b2 = 0;  // slopes
  long double r1 = 0, r2 = 0;  // correlation coefficients
  long double minx1 = 0, minx2 = 0, maxx1 = 0, maxx2 = 0;
  long double S1 = 0, S2 = 0;  // residual sums of squares
  long double D = 0;           // line 2 - line 1 at the breakpoint
  long double C = 0;           // x where the lines meet; the marker for equal slopes
  long double U = 0;           // correlation difference
  long double pU = 0;
  long double F = 0;  // the marker when the sums leave it undefined
  long double pF = 0;
  long double S0 = 0;  // residual sum of one line over the whole range
};

// The seven statistics, in the order of their names and numbers.
inline constexpr int kBrokenLineStatisticCount = 7;
// "Difference of estimation in BP", "Common point", "Correlation difference",
// "Probability of CorrelDiff", "F test", "Probability of F", "RMSD".
const char* BrokenLineStatisticName(int index);
// Statistic index of a record; RMSD is sqrt((S1 + S2) / (N1 + N2)). The
// marker for an index outside 0 ... 6 or an unfilled record's RMSD.
long double BrokenLineStatistic(const TBrokenLineRec& record, int index);

// Which F the scan computes. Ratio: F = (S1 + S2) / (S0 - S1 - S2) with
// p = P(F(N0 - 1, 1) <= F), the smallest F is the extreme (desktop program).
// SumOfSquares: F = S0 / (S1 + S2) with p = P(F(N0 - 1, N0 - 1) <= F), the
// largest F is the extreme (critical values tool).
enum class BrokenLineF { Ratio, SumOfSquares };

// The fields a window starts with: the x range of all points, candidates from
// the 4th smallest to the 5th largest x, step (largest - smallest) / (n - 1).
struct BrokenLineFields {
  long double xFrom = 0, xTo = 0;
  long double bpFrom = 0, bpTo = 0, bpStep = 0;
};
// Nothing for fewer than 10 points. x that are not finite are passed over.
std::optional<BrokenLineFields> InitialBrokenLineFields(std::vector<long double> x);

// The candidate breakpoints from, from + step, ... while <= to, each made
// from its index k as from + k step (no drift). From, step and the data x are
// binary images of decimals, so a candidate meant to equal a data x (step 0.1
// on x 0.1 ... 4.0) may come out a few units in the last place either side
// of it. Compared within the tolerance, such an x counts as equal: it goes to
// subset 1 whichever side rounding put it, and the last candidate is kept
// when it equals to.
struct BrokenLineCandidates {
  BrokenLineCandidates(long double from, long double to, long double step);
  // 0 when step is not positive or to < from; the count is not capped.
  int64_t Count() const { return count; }
  long double At(int64_t k) const { return from + static_cast<long double>(k) * step; }

  long double from, to, step;
  long double tolerance;  // far below a step, far above the rounding
  int64_t count;
};
int64_t BrokenLineCandidateCount(long double from, long double to, long double step);

class BrokenLineScan {
 public:
  // Takes the finite points with x in [xFrom, xTo] and fits the line of the
  // whole range (S0, N0).
  BrokenLineScan(const std::vector<long double>& x, const std::vector<long double>& y,
                 long double xFrom, long double xTo, BrokenLineF variant);

  int32_t N0() const { return static_cast<int32_t>(x_.size()); }
  // Points with an x or y that is not finite, left out.
  int32_t LeftOut() const { return leftOut_; }
  long double S0() const { return s0_; }
  // The record of one candidate breakpoint. Without probabilities, pU and
  // pF stay 0 until FillBrokenLineProbabilities: each costs a distribution
  // function (about 15 us for the normal one of library mode 1, 20 times
  // the rest of the record), and a scan needs them for a few records only.
  // Data x within tolerance above the candidate count as equal to it.
  TBrokenLineRec Record(long double candidate, bool withProbabilities = true,
                        long double tolerance = 0) const;

 private:
  // Count, means and the sums of squares and products of deviations from
  // the means.
  struct Moments {
    long double n = 0, mx = 0, my = 0, sxx = 0, syy = 0, sxy = 0;
    void Add(long double x, long double y);
  };
  struct Line {
    long double a = 0, b = 0, r = 0, rss = 0;
  };
  // The line through points [begin, end) of the sorted points: a prefix
  // (begin 0) or a suffix (end the count).
  Line Fit(size_t begin, size_t end) const;

  BrokenLineF variant_;
  std::vector<long double> x_, y_;  // sorted by x
  std::vector<Moments> prefix_;     // prefix_[k]: the first k points
  std::vector<Moments> suffix_;     // suffix_[k]: the points from k on
  long double s0_ = 0;
  int32_t leftOut_ = 0;
};

// pU and pF of a filled record (N0 = N1 + N2), once.
void FillBrokenLineProbabilities(TBrokenLineRec& record, BrokenLineF variant);

// Records of every candidate in order (records 0, 1, ...).
std::vector<TBrokenLineRec> ScanBrokenLine(const BrokenLineScan& scan, long double from,
                                           long double to, long double step,
                                           bool withProbabilities = true);

// The record with the largest U and the record with the extreme F (smallest
// for Ratio, largest for SumOfSquares), the first on ties; unfilled records
// and undefined values are passed over. -1 when there is none.
struct BrokenLineExtremes {
  int32_t maxU = -1;
  int32_t extremeF = -1;
};
BrokenLineExtremes FindBrokenLineExtremes(const std::vector<TBrokenLineRec>& records,
                                          BrokenLineF variant);

// The first record k among all but the last with maxx1 <= x < minx2; -1 when
// there is none.
int32_t FindBrokenLineRecord(const std::vector<TBrokenLineRec>& records, long double x);

}  // namespace xylor

// Statistics of one chart series: the basic statistics of a list of values
// with quantiles, the correlation of x and y, and the weighted statistics of
// a series read as a histogram (classes at x, weights y). Qt-free.
//
// A point that is not a finite number (NaN, an infinity) takes part in no
// statistic: it is left out, and every result says how many were.
//
// Sums of squares are taken about the means (two passes), never as
// sum v^2 / n - mean^2: with a mean far larger than the spread (1e8 +- 1e-3,
// hourly data at Julian days) that difference cancels every digit of the
// spread. The statistics object of the statistics library keeps its one-pass
// formula, which its exported interface documents.
#pragma once

#include <cstdint>
#include <vector>

#include "statistics/real_functions.h"

namespace xylor {

class TStatistics;

// Quantile of values sorted in ascending order at probability p, linear
// between neighbours: with m + 1 values, h = p m and d = trunc(h), the value
// (d + 1 - h) v(d) + (h - d) v(d + 1). StatisticsMissingValue for fewer than
// two values or p outside [0, 1].
long double SortedQuantile(const std::vector<long double>& sorted, long double p);

// True for a quantile probability that gives the pair of quantile rows.
bool QuantileRowsWanted(long double q);

struct BasicStatistics {
  int32_t count = 0;    // finite values
  int32_t leftOut = 0;  // values that are not finite
  long double sum = 0;
  long double mean = StatisticsMissingValue;  // the marker without values
  long double sd = StatisticsMissingValue;    // population form (divisor n)
  long double minimum = StatisticsMissingValue;
  long double lowQuantile = StatisticsMissingValue;  // at q
  long double median = StatisticsMissingValue;
  long double highQuantile = StatisticsMissingValue;  // at 1 - q
  long double maximum = StatisticsMissingValue;
};

// Minimum, median and maximum are quantiles, so fewer than two values give
// the marker there too. Of the finite values only.
BasicStatistics ComputeBasicStatistics(std::vector<long double> values, long double q);

struct CorrelationResult {
  long double r = 0;
  long double probability = 0;  // of r, a fraction
  int32_t count = 0;
  int32_t leftOut = 0;  // pairs with an x or y that is not finite
};

// The pairs whose x and y are both finite, in their order, and how many
// others there were.
struct FinitePairs {
  std::vector<long double> x, y;
  int32_t leftOut = 0;
};
FinitePairs FinitePairsOf(const std::vector<long double>& x, const std::vector<long double>& y);

// The two-sided p-value of a correlation r of count pairs (a fraction): the
// chance of an |r| at least this large without correlation, from Student's t
// with count - 2 degrees of freedom, in double through Boost.Math (not the
// library modes, whose single-precision paths stop near 6e-8). Values below
// the double range come out as 0. The marker for fewer than three pairs or
// |r| > 1.
long double TwoSidedCorrelationP(long double r, int32_t count);
// Below this a p is shown as "< 1e-300": the double range ends soon after.
inline constexpr long double kSmallestShownP = 1e-300L;

// The correlation, the determination and the probability of r of the fit a
// statistics object holds, from sums of squares about the means. R2 is r^2
// for a line, 1 - RSS / Syy for a higher degree. The probability is that of
// the library's t mode (CorrelationProbability), 0 for fewer than three
// pairs; r within 1e-6 of +-1 gives 1 or 0. All 0 without a fit.
struct FitStatistics {
  long double r = 0, r2 = 0, probability = 0;
};
FitStatistics ComputeFitStatistics(const TStatistics& statistics);

// Correlation of the finite pairs through a straight-line fit (pairs with a
// marker are left out as the statistics object does).
CorrelationResult ComputeCorrelation(const std::vector<long double>& x,
                                     const std::vector<long double>& y);

struct HistogramStatistics {
  int32_t classes = 0;
  int32_t leftOut = 0;  // classes with an x or weight that is not finite
  long double weightTotal = 0;
  long double mean = 0;
  long double sd = 0;
  long double minimum = 0;
  long double maximum = 0;
  long double lowQuantile = StatisticsMissingValue;   // at q, when asked
  long double highQuantile = StatisticsMissingValue;  // at 1 - q, when asked
};

// Classes at x with weights y in the order given, those with a finite x and
// weight. False (result untouched) when there are no such classes or the
// weight total is 0: the mean is undefined.
// With 0 < q < 0.5 the quantiles come from a walk accumulating the weights:
// the lower one is the x where the running total first reaches q W, the
// upper one (possibly at the same class) where it first reaches (1 - q) W,
// or the last x when it never does. "Reaches" allows a rounding error of
// the totals (1e-12 W), so equal weights meet an exact target on its class.
bool ComputeHistogramStatistics(const std::vector<long double>& x,
                                const std::vector<long double>& weight, long double q,
                                HistogramStatistics& result);

}  // namespace xylor

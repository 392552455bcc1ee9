// Statistics of one chart series: the basic statistics of a list of values
// with quantiles, the correlation of x and y, and the weighted statistics of
// a series read as a histogram (classes at x, weights y). Qt-free.
#pragma once

#include <cstdint>
#include <vector>

#include "statistics/real_functions.h"

namespace xylor {

// Quantile of values sorted in ascending order at probability p, linear
// between neighbours: with m + 1 values, h = p m and d = trunc(h), the value
// (d + 1 - h) v(d) + (h - d) v(d + 1). StatisticsMissingValue for fewer than
// two values or p outside [0, 1].
long double SortedQuantile(const std::vector<long double>& sorted, long double p);

// True for a quantile probability that gives the pair of quantile rows.
bool QuantileRowsWanted(long double q);

struct BasicStatistics {
  int32_t count = 0;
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
// the marker there too.
BasicStatistics ComputeBasicStatistics(std::vector<long double> values, long double q);

struct CorrelationResult {
  long double r = 0;
  long double probability = 0;  // of r, a fraction
  int32_t count = 0;
};

// The two-sided p-value of a correlation r of count pairs (a fraction): the
// chance of an |r| at least this large without correlation, from Student's t
// with count - 2 degrees of freedom through the exact series (not the t
// mode's approximations). The marker for fewer than three pairs or |r| > 1.
long double TwoSidedCorrelationP(long double r, int32_t count);

// Correlation of the pairs through TStatistics (pairs with a marker are
// left out as the statistics object does).
CorrelationResult ComputeCorrelation(const std::vector<long double>& x,
                                     const std::vector<long double>& y);

struct HistogramStatistics {
  int32_t classes = 0;
  long double weightTotal = 0;
  long double mean = 0;
  long double sd = 0;
  long double minimum = 0;
  long double maximum = 0;
  long double lowQuantile = StatisticsMissingValue;   // at q, when asked
  long double highQuantile = StatisticsMissingValue;  // at 1 - q, when asked
};

// Classes at x with weights y in the order given. False (result untouched)
// when there are no classes or the weight total is 0: the mean is undefined.
// With 0 < q < 0.5 the quantiles come from a walk accumulating the weights:
// the lower one is the x where the running total first reaches q W, the
// upper one (possibly at the same class) where it first reaches (1 - q) W,
// or the last x when it never does. "Reaches" allows a rounding error of
// the totals (1e-12 W), so equal weights meet an exact target on its class.
bool ComputeHistogramStatistics(const std::vector<long double>& x,
                                const std::vector<long double>& weight, long double q,
                                HistogramStatistics& result);

}  // namespace xylor

/*
 * Computes summary statistics for chart series: interpolated quantiles, the basic statistics of
 * one series, correlation and fit statistics of a TStatistics regression, a two-sided correlation
 * p-value, and weighted statistics of histogram classes. Each entry point first drops non-finite
 * input, through std::partition or FinitePairsOf, and reports how many values it left out.
 * ComputeBasicStatistics sorts before calling SortedQuantile, which needs sorted input.
 * ComputeCorrelation feeds the finite pairs into a TStatistics, runs Execute(1), and reads r and
 * its probability through ComputeFitStatistics.
 */
#include "charttools/statistics/series_statistics.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/math/distributions/students_t.hpp>

#include "statistics/distributions.h"
#include "statistics/statistics_object.h"

namespace xylor {

namespace {

// p far in the tail underflows to 0 rather than throwing.
using PValuePolicy = boost::math::policies::policy<
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>>;

}  // namespace

// Linear interpolation at position p m over the m + 1 sorted values. For 5 values and p = 0.3: h =
// 1.2, giving 0.8 sorted[1] + 0.2 sorted[2].
long double SortedQuantile(const std::vector<long double>& sorted, long double p) {
  // Fewer than two values, or a p outside [0, 1] or NaN, give the missing marker.
  if (sorted.size() < 2 || !(p >= 0 && p <= 1)) {
    return StatisticsMissingValue;
  }
  const size_t m = sorted.size() - 1;
  if (p == 0) {
    return sorted.front();
  }
  if (p == 1) {
    return sorted.back();
  }
  const long double h = p * static_cast<long double>(m);
  const auto d = static_cast<size_t>(h);
  // Catches p m rounding up to m, which would read sorted[m + 1].
  if (d >= m) {
    return sorted.back();
  }
  const long double frac = h - static_cast<long double>(d);
  return (1 - frac) * sorted[d] + frac * sorted[d + 1];
}

bool QuantileRowsWanted(long double q) {
  // Limiting q to below 0.5 keeps the low quantile q beneath the high quantile 1 - q.
  return q > 0 && q < 0.5L;
}

BasicStatistics ComputeBasicStatistics(std::vector<long double> values, long double q) {
  BasicStatistics s;
  // A NaN would also break the sort's ordering, and with it every quantile.
  const auto finiteEnd =
      std::partition(values.begin(), values.end(), [](long double v) { return std::isfinite(v); });
  s.leftOut = static_cast<int32_t>(values.end() - finiteEnd);
  values.erase(finiteEnd, values.end());
  std::sort(values.begin(), values.end());
  s.count = static_cast<int32_t>(values.size());
  for (long double v : values) {
    s.sum += v;
  }
  if (!values.empty()) {
    s.mean = s.sum / s.count;
    // Deviations from the mean: never negative, unlike sum v^2 / n - mean^2.
    long double squares = 0;
    for (long double v : values) {
      squares += (v - s.mean) * (v - s.mean);
    }
    // Dividing by count, not count - 1, gives the population standard deviation.
    s.sd = std::sqrt(squares / s.count);
  }
  // With one value, SortedQuantile returns the missing marker, so minimum, median and maximum are
  // missing while mean holds that value.
  s.minimum = SortedQuantile(values, 0);
  s.median = SortedQuantile(values, 0.5L);
  s.maximum = SortedQuantile(values, 1);
  if (QuantileRowsWanted(q)) {
    s.lowQuantile = SortedQuantile(values, q);
    s.highQuantile = SortedQuantile(values, 1 - q);
  }
  return s;
}

// Pairs past the shorter vector are neither kept nor counted in leftOut.
FinitePairs FinitePairsOf(const std::vector<long double>& x, const std::vector<long double>& y) {
  FinitePairs pairs;
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      pairs.x.push_back(x[i]);
      pairs.y.push_back(y[i]);
    } else {
      ++pairs.leftOut;
    }
  }
  return pairs;
}

FitStatistics ComputeFitStatistics(const TStatistics& statistics) {
  FitStatistics f;
  const TStatRes& res = statistics.Results;
  const std::vector<StatPair>& pairs = statistics.Pairs;
  if (!res.Calculated || pairs.empty()) {
    return f;
  }
  const auto n = static_cast<long double>(pairs.size());
  long double mx = 0, my = 0;
  for (const StatPair& p : pairs) {
    mx += p.x;
    my += p.y;
  }
  mx /= n;
  my /= n;
  long double sxx = 0, syy = 0, sxy = 0;
  for (const StatPair& p : pairs) {
    const long double dx = p.x - mx, dy = p.y - my;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  // r is 0 when either spread is zero.
  f.r = sxx > 0 && syy > 0 ? std::clamp(sxy / std::sqrt(sxx * syy), -1.0L, 1.0L) : 0;
  // Degree 0 or 1 takes r squared; higher degrees use 1 - rss / syy from the fitted curve, so r2
  // stays 0 when y is constant.
  if (res.Degree <= 1) {
    f.r2 = f.r * f.r;
  } else if (syy > 0) {
    long double rss = 0;
    for (const StatPair& p : pairs) {
      const long double e = p.y - statistics.Estimate(p.x);
      rss += e * e;
    }
    f.r2 = 1 - rss / syy;
  }
  // Fewer than 3 pairs would leave fewer than 1 degree of freedom.
  if (pairs.size() < 3) {
    f.probability = 0;
  } else if (std::fabs(1 - f.r * f.r) > 0.000001L) {
    f.probability = CorrelationProbability(f.r, static_cast<int32_t>(pairs.size()) - 2);
  } else {
    // The lower tail of a t beyond any table: all of it for r = 1.
    f.probability = f.r > 0 ? 1 : 0;
  }
  return f;
}

CorrelationResult ComputeCorrelation(const std::vector<long double>& x,
                                     const std::vector<long double>& y) {
  const FinitePairs finite = FinitePairsOf(x, y);
  TStatistics statistics;
  for (size_t i = 0; i < finite.x.size(); ++i) {
    statistics.AddData(finite.x[i], finite.y[i]);
  }
  statistics.Execute(1);
  CorrelationResult result;
  result.leftOut = finite.leftOut;
  if (statistics.Results.Calculated) {
    const FitStatistics fit = ComputeFitStatistics(statistics);
    result.r = fit.r;
    result.probability = fit.probability;
    result.count = statistics.Results.Count;
  }
  return result;
}

long double TwoSidedCorrelationP(long double r, int32_t count) {
  // The negated test also rejects a NaN r.
  if (count < 3 || !(std::fabs(r) <= 1)) {
    return StatisticsMissingValue;
  }
  const double a = std::fabs(static_cast<double>(r));
  // 1 - r^2 as a product: near |r| = 1 the square would round the rest away.
  const double rest = (1 - a) * (1 + a);
  if (rest <= 0) {
    return 0;
  }
  const int32_t df = count - 2;
  // For r = 0.5 and count 6: df 4, rest 0.75, t = 0.5 * 2 / 0.866 = 1.155.
  const double t = a * std::sqrt(static_cast<double>(df)) / std::sqrt(rest);
  try {
    const boost::math::students_t_distribution<double, PValuePolicy> student(df);
    // Twice the upper tail of |t| gives both tails; any exception thrown by Boost returns the
    // missing marker instead.
    return std::clamp(2 * boost::math::cdf(boost::math::complement(student, t)), 0.0, 1.0);
  } catch (const std::exception&) {
    return StatisticsMissingValue;
  }
}

bool ComputeHistogramStatistics(const std::vector<long double>& allX,
                                const std::vector<long double>& allWeight, long double q,
                                HistogramStatistics& result) {
  // Class values and weights are paired, and non-finite ones are dropped.
  const FinitePairs classes = FinitePairsOf(allX, allWeight);
  const std::vector<long double>& x = classes.x;
  const std::vector<long double>& weight = classes.y;
  const size_t n = x.size();
  if (n == 0) {
    return false;
  }
  HistogramStatistics s;
  s.classes = static_cast<int32_t>(n);
  s.leftOut = classes.leftOut;
  long double sumXW = 0;
  s.minimum = s.maximum = x[0];
  for (size_t i = 0; i < n; ++i) {
    s.weightTotal += weight[i];
    sumXW += x[i] * weight[i];
    s.minimum = std::min(s.minimum, x[i]);
    s.maximum = std::max(s.maximum, x[i]);
  }
  // Like an empty input, a zero total weight returns false and leaves result untouched.
  if (s.weightTotal == 0) {
    return false;
  }
  s.mean = sumXW / s.weightTotal;
  // Weighted squares of the deviations from the mean, not sum x^2 w / W -
  // mean^2: with dates (x near 45,000) that difference loses the spread's
  // last digits.
  long double squares = 0;
  for (size_t i = 0; i < n; ++i) {
    squares += weight[i] * (x[i] - s.mean) * (x[i] - s.mean);
  }
  const long double variance = squares / s.weightTotal;
  s.sd = variance > 0 ? std::sqrt(variance) : 0;
  if (QuantileRowsWanted(q)) {
    // The slack lets a running sum that rounded just below a target still reach it.
    const long double slack = 1e-12L * std::fabs(s.weightTotal);
    const long double lowTarget = q * s.weightTotal - slack;
    const long double highTarget = (1 - q) * s.weightTotal - slack;
    bool lowFound = false, highFound = false;
    long double running = 0;
    // For weights 1, 2, 3, 4 and q = 0.25, the targets are 2.5 and 7.5: running sums 1, 3, 6, 10
    // put the low quantile at the second class and the high one at the fourth.
    for (size_t i = 0; i < n && !highFound; ++i) {
      running += weight[i];
      if (!lowFound && running >= lowTarget) {
        s.lowQuantile = x[i];
        lowFound = true;
      }
      // Testing lowFound lets one class set both quantiles when its weight crosses both targets.
      if (lowFound && running >= highTarget) {
        s.highQuantile = x[i];
        highFound = true;
      }
    }
    // If the running sum never reaches highTarget, the last class is used.
    if (!highFound) {
      s.highQuantile = x[n - 1];
    }
  }
  result = s;
  return true;
}

}  // namespace xylor

#include "charttools/statistics/series_statistics.h"

#include <algorithm>
#include <cmath>

#include "statistics/distributions.h"
#include "statistics/statistics_object.h"

namespace xylor {

long double SortedQuantile(const std::vector<long double>& sorted, long double p) {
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
  if (d >= m) {
    return sorted.back();
  }
  const long double frac = h - static_cast<long double>(d);
  return (1 - frac) * sorted[d] + frac * sorted[d + 1];
}

bool QuantileRowsWanted(long double q) {
  return q > 0 && q < 0.5L;
}

BasicStatistics ComputeBasicStatistics(std::vector<long double> values, long double q) {
  BasicStatistics s;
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
    s.sd = std::sqrt(squares / s.count);
  }
  s.minimum = SortedQuantile(values, 0);
  s.median = SortedQuantile(values, 0.5L);
  s.maximum = SortedQuantile(values, 1);
  if (QuantileRowsWanted(q)) {
    s.lowQuantile = SortedQuantile(values, q);
    s.highQuantile = SortedQuantile(values, 1 - q);
  }
  return s;
}

CorrelationResult ComputeCorrelation(const std::vector<long double>& x,
                                     const std::vector<long double>& y) {
  TStatistics statistics;
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    statistics.AddData(x[i], y[i]);
  }
  statistics.Execute(1);
  CorrelationResult result;
  if (statistics.Results.Calculated) {
    result.r = statistics.Results.R;
    result.probability = statistics.Results.RProbability;
    result.count = statistics.Results.Count;
  }
  return result;
}

long double TwoSidedCorrelationP(long double r, int32_t count) {
  if (count < 3 || !(std::fabs(r) <= 1)) {
    return StatisticsMissingValue;
  }
  if (std::fabs(r) == 1) {
    return 0;
  }
  const int32_t df = count - 2;
  const long double t =
      std::fabs(r) * std::sqrt(static_cast<long double>(df)) / std::sqrt(1 - r * r);
  const long double upper = 1 - ST_Alpha_t(df, t);
  return std::clamp(2 * upper, 0.0L, 1.0L);
}

bool ComputeHistogramStatistics(const std::vector<long double>& x,
                                const std::vector<long double>& weight, long double q,
                                HistogramStatistics& result) {
  const size_t n = std::min(x.size(), weight.size());
  if (n == 0) {
    return false;
  }
  HistogramStatistics s;
  s.classes = static_cast<int32_t>(n);
  long double sumXW = 0;
  s.minimum = s.maximum = x[0];
  for (size_t i = 0; i < n; ++i) {
    s.weightTotal += weight[i];
    sumXW += x[i] * weight[i];
    s.minimum = std::min(s.minimum, x[i]);
    s.maximum = std::max(s.maximum, x[i]);
  }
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
    const long double slack = 1e-12L * std::fabs(s.weightTotal);
    const long double lowTarget = q * s.weightTotal - slack;
    const long double highTarget = (1 - q) * s.weightTotal - slack;
    bool lowFound = false, highFound = false;
    long double running = 0;
    for (size_t i = 0; i < n && !highFound; ++i) {
      running += weight[i];
      if (!lowFound && running >= lowTarget) {
        s.lowQuantile = x[i];
        lowFound = true;
      }
      if (lowFound && running >= highTarget) {
        s.highQuantile = x[i];
        highFound = true;
      }
    }
    if (!highFound) {
      s.highQuantile = x[n - 1];
    }
  }
  result = s;
  return true;
}

}  // namespace xylor

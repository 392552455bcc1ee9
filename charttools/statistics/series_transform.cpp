/*
 * Transforms one coordinate of a series point by point. TransformValues first takes the mean, the
 * population sd and the maximum over the usable points in two passes. It then checks the
 * parameters and a zero sd or maximum, and only after that fills one double per point, marking
 * points that were left out and results that do not fit in a double. DefaultTransformParameters
 * offers starting values; for the difference it fits a line of t on o with the statistics object.
 */
#include "charttools/statistics/series_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "statistics/statistics_object.h"

namespace xylor {

namespace {

// Horner's rule with c[0] as the constant term, walking from the highest coefficient down. For c =
// {1, 2, 3} and v = 2: s = 3, then 3*2+2 = 8, then 8*2+1 = 17. An empty c gives 0.
long double Polynomial(const std::vector<long double>& c, long double v) {
  long double s = 0;
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    s = s * v + *it;
  }
  return s;
}

}  // namespace

bool TakesParameters(SeriesTransformation transformation) {
  return transformation == SeriesTransformation::Polynomial ||
         transformation == SeriesTransformation::Power ||
         transformation == SeriesTransformation::DifferenceFromEstimation;
}

TransformResult TransformValues(SeriesTransformation transformation,
                                const std::vector<long double>& t,
                                const std::vector<long double>& o,
                                const std::vector<long double>& parameters) {
  TransformResult result;
  const size_t n = t.size();
  const bool readsO = transformation == SeriesTransformation::DifferenceFromEstimation;
  // The same test decides both the statistics and the output, so a point left out never enters the
  // mean, sd or maximum. Only the difference also requires o to exist at i and be finite.
  auto usable = [&](size_t i) {
    return std::isfinite(t[i]) && (!readsO || (i < o.size() && std::isfinite(o[i])));
  };
  long double mean = 0, sd = 0, maximum = 0;
  size_t finite = 0;
  for (size_t i = 0; i < n; ++i) {
    if (usable(i)) {
      // The first usable value seeds the maximum, so {-4, -1} gets -1 rather than 0.
      maximum = finite == 0 ? t[i] : std::max(maximum, t[i]);
      mean += t[i];
      ++finite;
    }
  }
  // With no usable points mean, sd and maximum stay 0, so normalization and divide by maximum stop
  // with their warnings.
  if (finite > 0) {
    mean /= finite;
    long double squares = 0;
    for (size_t i = 0; i < n; ++i) {
      if (usable(i)) {
        squares += (t[i] - mean) * (t[i] - mean);
      }
    }
    sd = std::sqrt(squares / finite);
  }
  // Every check returns before values are sized, so on an error values and valid are empty.
  switch (transformation) {
    case SeriesTransformation::Polynomial:
      if (parameters.empty()) {
        result.status = TransformStatus::ParameterError;
        return result;
      }
      break;
    case SeriesTransformation::DifferenceFromEstimation:
      if (parameters.size() < 2 || o.size() < n) {
        result.status = TransformStatus::ParameterError;
        return result;
      }
      break;
    case SeriesTransformation::Power:
      if (parameters.size() != 1) {
        result.status = TransformStatus::OneParameterRequired;
        return result;
      }
      break;
    case SeriesTransformation::Normalization:
      if (!(sd > 0)) {
        result.status = TransformStatus::SdNotPositive;
        result.figure = sd;
        return result;
      }
      break;
    case SeriesTransformation::DivideByMaximum:
      // The largest value, not the largest magnitude: {-4, -1, 0} stops here while {-4, -1}
      // divides by -1.
      if (maximum == 0) {
        result.status = TransformStatus::MaximumZero;
        result.figure = maximum;
        return result;
      }
      break;
    case SeriesTransformation::Centralization:
    case SeriesTransformation::Log:
      break;
  }
  result.values.resize(n);
  result.valid.assign(n, true);
  for (size_t i = 0; i < n; ++i) {
    if (!usable(i)) {
      result.values[i] = NAN;
      result.valid[i] = false;
      ++result.leftOut;
      continue;
    }
    const long double v = t[i];
    long double w = 0;
    switch (transformation) {
      case SeriesTransformation::Polynomial:
        w = Polynomial(parameters, v);
        break;
      case SeriesTransformation::Normalization:
        w = (v - mean) / sd;
        break;
      case SeriesTransformation::Centralization:
        w = v - mean;
        break;
      case SeriesTransformation::DivideByMaximum:
        w = v / maximum;
        break;
      case SeriesTransformation::Power:
        // Through the logarithm, as defined: a value that is not positive
        // has no result, even where the power itself would.
        w = v > 0 ? std::exp(parameters[0] * std::log(v)) : NAN;
        break;
      case SeriesTransformation::Log:
        w = v > 0 ? std::log(v) : NAN;
        break;
      case SeriesTransformation::DifferenceFromEstimation:
        w = v - Polynomial(parameters, o[i]);
        break;
    }
    // Narrowed only within the double range (beyond it the conversion is
    // not defined); a value outside fails.
    if (std::fabs(w) <= std::numeric_limits<double>::max()) {
      result.values[i] = static_cast<double>(w);
    } else {
      result.values[i] = NAN;
      result.valid[i] = false;
      ++result.failures;
    }
  }
  return result;
}

std::vector<long double> DefaultTransformParameters(SeriesTransformation transformation,
                                                    const std::vector<long double>& t,
                                                    const std::vector<long double>& o) {
  switch (transformation) {
    case SeriesTransformation::Polynomial:
      return {0, 1};
    case SeriesTransformation::Power:
      return {2};
    case SeriesTransformation::DifferenceFromEstimation: {
      TStatistics statistics;
      // Only the common length is read, and pairs with a non-finite o or t are skipped.
      for (size_t i = 0; i < std::min(t.size(), o.size()); ++i) {
        if (std::isfinite(o[i]) && std::isfinite(t[i])) {
          statistics.AddData(o[i], t[i]);
        }
      }
      statistics.Execute(1);
      // Without a calculated first-degree fit nothing is offered; otherwise the coefficients are
      // returned as intercept and slope.
      if (!statistics.Results.Calculated || statistics.Results.Degree != 1) {
        return {};
      }
      return {statistics.Results.Coefficients[0], statistics.Results.Coefficients[1]};
    }
    default:
      return {};
  }
}

}  // namespace xylor

// The seven transformations of one coordinate of a chart series: the values
// t(i) become t'(i), the other coordinate o(i) stays. Qt-free.
#pragma once

#include <cstdint>
#include <vector>

namespace xylor {

enum class SeriesTransformation {
  Polynomial,                // P(t), coefficients p0, p1, ... (at least 1)
  Normalization,             // (t - mean) / sd
  Centralization,            // t - mean
  DivideByMaximum,           // t / max (the largest value, not the largest |t|)
  Power,                     // exp(q ln t), exactly one parameter q
  Log,                       // ln t
  DifferenceFromEstimation,  // t - P(o), coefficients of P (at least 2)
};
inline constexpr int kSeriesTransformationCount = 7;

// Whether the transformation reads parameters.
bool TakesParameters(SeriesTransformation transformation);

enum class TransformStatus {
  Done,
  ParameterError,        // too few coefficients: "Error of parameters!"
  OneParameterRequired,  // power: "One parameter must be specified!"
  SdNotPositive,         // normalization: "Warning: STD = " + figure
  MaximumZero,           // divide by maximum: "Warning: MAX = " + figure
};

struct TransformResult {
  TransformStatus status = TransformStatus::Done;
  long double figure = 0;  // the sd or the maximum a warning names
  // One entry per source point, as the chart holds it (double); valid[i] is
  // false for a point left out: power and log of a value that is not
  // positive, or a result that is not finite once narrowed to double (the
  // work is done in long double, where 3e150 cubed still fits).
  std::vector<double> values;
  std::vector<bool> valid;
  int32_t failures = 0;
  // Points left out before transforming: t (or o, which the difference
  // reads) is NaN or infinite. They are not valid and not failures.
  int32_t leftOut = 0;
};

// mean, sd (divisor n) and the maximum are of the finite t: a NaN or an
// infinity is no number to take part in them. Empty input transforms to
// nothing.
TransformResult TransformValues(SeriesTransformation transformation,
                                const std::vector<long double>& t,
                                const std::vector<long double>& o,
                                const std::vector<long double>& parameters);

// The parameters double-clicking the memo offers: (0, 1) for the
// polynomial, (2) for the power, the intercept and slope of the
// least-squares line of t on o for the difference; nothing otherwise, and
// nothing for the difference when no line can be fitted.
std::vector<long double> DefaultTransformParameters(SeriesTransformation transformation,
                                                    const std::vector<long double>& t,
                                                    const std::vector<long double>& o);

}  // namespace xylor

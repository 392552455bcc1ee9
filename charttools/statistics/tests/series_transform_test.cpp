// The seven series transformations, their parameter checks and the values
// they leave out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "charttools/statistics/series_transform.h"

namespace xylor {
namespace {

using T = SeriesTransformation;

// One table row: t holds the values transformed, o holds the other coordinate read by
// DifferenceFromEstimation, and every row expects a figure of 0.
struct Case {
  const char* name;
  T transformation;
  std::vector<long double> t, o, parameters;
  TransformStatus status;
  std::vector<long double> values;  // NAN where a point is left out
  long double figure = 0;
};

TEST(SeriesTransform, Table) {
  // The mean is 3 and the squared offsets are 4 + 1 + 0 + 1 + 4 = 10, so the variance is 10 / 5 =
  // 2.
  const long double sd = std::sqrt(2.0L);  // of 1, 2, 3, 4, 5 (divisor n)
  const Case cases[] = {
      {"polynomial default is the identity",
       T::Polynomial,
       {3, -1, 2.5L},
       {},
       {0, 1},
       TransformStatus::Done,
       {3, -1, 2.5L}},
      {"polynomial 1 + 2v + 3v^2",
       T::Polynomial,
       {0, 1, -2},
       {},
       {1, 2, 3},
       TransformStatus::Done,
       {1, 6, 9}},
      {"polynomial without coefficients",
       T::Polynomial,
       {1},
       {},
       {},
       TransformStatus::ParameterError,
       {}},
      {"normalization",
       T::Normalization,
       {1, 2, 3, 4, 5},
       {},
       {},
       TransformStatus::Done,
       {-2 / sd, -1 / sd, 0, 1 / sd, 2 / sd}},
      {"normalization of a constant",
       T::Normalization,
       {4, 4, 4},
       {},
       {},
       TransformStatus::SdNotPositive,
       {},
       0},
      {"centralization", T::Centralization, {1, 2, 6}, {}, {}, TransformStatus::Done, {-2, -1, 3}},
      {"divide by a negative maximum flips signs",
       T::DivideByMaximum,
       {-2, -4, -8},
       {},
       {},
       TransformStatus::Done,
       {1, 2, 4}},
      {"divide by a zero maximum",
       T::DivideByMaximum,
       {-2, 0, -8},
       {},
       {},
       TransformStatus::MaximumZero,
       {},
       0},
      {"power leaves out values that are not positive",
       T::Power,
       {2, 0, -3, 0.5L},
       {},
       {2},
       TransformStatus::Done,
       {4, NAN, NAN, 0.25L}},
      {"power needs exactly one parameter",
       T::Power,
       {2},
       {},
       {2, 3},
       TransformStatus::OneParameterRequired,
       {}},
      {"power without parameters",
       T::Power,
       {2},
       {},
       {},
       TransformStatus::OneParameterRequired,
       {}},
      {"log", T::Log, {1, std::exp(2.0L), -1}, {}, {}, TransformStatus::Done, {0, 2, NAN}},
      // Worked in long double, held in double: a result beyond the double
      // range fails like a logarithm of zero (3e150 cubed is 2.7e451).
      {"power beyond the double range",
       T::Power,
       {3e150L, 2, 1e103L, 1e102L},
       {},
       {3},
       TransformStatus::Done,
       {NAN, 8, NAN, 1e306L}},
      {"polynomial beyond the double range",
       T::Polynomial,
       {1e200L, -3},
       {},
       {0, 0, 1},
       TransformStatus::Done,
       {NAN, 9}},
      {"divide by a tiny maximum",
       T::DivideByMaximum,
       {-1e300L, 1e-300L},
       {},
       {},
       TransformStatus::Done,
       {NAN, 1}},
      {"difference from a line",
       T::DifferenceFromEstimation,
       {5, 8, 7},
       {1, 2, 3},
       {1, 2},
       TransformStatus::Done,
       {2, 3, 0}},
      {"difference needs two coefficients",
       T::DifferenceFromEstimation,
       {5},
       {1},
       {1},
       TransformStatus::ParameterError,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransformResult r = TransformValues(c.transformation, c.t, c.o, c.parameters);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.figure, c.figure);
    // Cases that end with an error status expect no values, so this size check leaves the
    // per-point loop with nothing to check.
    ASSERT_EQ(r.values.size(), c.values.size());
    int failures = 0;
    for (size_t i = 0; i < c.values.size(); ++i) {
      SCOPED_TRACE(i);
      // A NaN among the expected values marks a point that must be flagged as not valid and
      // counted as a failure.
      if (std::isnan(c.values[i])) {
        EXPECT_FALSE(r.valid[i]);
        ++failures;
      } else {
        EXPECT_TRUE(r.valid[i]);
        // The bound is relative for expected values above 1 in size and absolute below that.
        EXPECT_NEAR(r.values[i], c.values[i], 1e-15L * std::max(1.0L, std::fabs(c.values[i])));
      }
    }
    EXPECT_EQ(r.failures, failures);
  }
}

TEST(SeriesTransform, DefaultParameters) {
  // Polynomial defaults to 0 + 1v, the identity, and Power to squaring; Log takes no parameters.
  EXPECT_EQ(DefaultTransformParameters(T::Polynomial, {}, {}), (std::vector<long double>{0, 1}));
  EXPECT_EQ(DefaultTransformParameters(T::Power, {}, {}), (std::vector<long double>{2}));
  EXPECT_TRUE(DefaultTransformParameters(T::Log, {1}, {1}).empty());
  // t = 1 + 2 o exactly: the least-squares line gives it back, and the
  // difference from it is 0 everywhere.
  const std::vector<long double> o = {1, 2, 3, 4}, t = {3, 5, 7, 9};
  // For DifferenceFromEstimation the default is the least-squares line of t on o, intercept first.
  const std::vector<long double> p = DefaultTransformParameters(T::DifferenceFromEstimation, t, o);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[0], 1, 1e-15L);
  EXPECT_NEAR(p[1], 2, 1e-15L);
  for (long double v : TransformValues(T::DifferenceFromEstimation, t, o, p).values) {
    EXPECT_NEAR(v, 0, 1e-15L);
  }
  // Equal o: no line, no default.
  EXPECT_TRUE(DefaultTransformParameters(T::DifferenceFromEstimation, t, {2, 2, 2, 2}).empty());
  EXPECT_TRUE(TakesParameters(T::Power));
  EXPECT_FALSE(TakesParameters(T::Log));
}

}  // namespace
}  // namespace xylor

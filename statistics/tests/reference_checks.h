// Shared by the test programs with and without libQuantar: the reference
// values against the quadrature of the tests over a grid of probabilities
// and degrees of freedom.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "statistics/reference_values.h"
#include "statistics/tests/quadrature_reference.h"

namespace xylor::testing_support {

// Quantiles within `quantileTolerance` relative, probabilities at the exact
// quantile within `probabilityTolerance` relative to the smaller tail.
inline void ExpectReferencesMatchQuadrature(double quantileTolerance, double probabilityTolerance) {
  const QuadratureReference exact;
  const long double ps[] = {0.0001L, 0.001L, 0.01L, 0.05L, 0.1L,   0.3L,   0.5L,
                            0.7L,    0.9L,   0.95L, 0.99L, 0.999L, 0.9999L};
  struct Case {
    Distribution distribution;
    int df1, df2;
  };
  std::vector<Case> cases = {{Distribution::Normal, 0, 0}};
  for (int n : {1, 2, 3, 5, 10, 30, 100, 1000}) {
    cases.push_back({Distribution::T, n, 0});
    cases.push_back({Distribution::Chi2, n, 0});
  }
  for (int a : {1, 2, 3, 5, 10, 30}) {
    for (int b : {1, 2, 3, 5, 10, 30, 100}) {
      cases.push_back({Distribution::F, a, b});
    }
  }
  for (const Case& c : cases) {
    for (long double p : ps) {
      long double q = 0;
      switch (c.distribution) {
        case Distribution::Normal:
          q = exact.NormalQuantile(p);
          break;
        case Distribution::T:
          q = exact.TQuantile(c.df1, p);
          break;
        case Distribution::Chi2:
          q = exact.Chi2Quantile(c.df1, p);
          break;
        case Distribution::F:
          q = exact.FQuantile(c.df1, c.df2, p);
          break;
      }
      SCOPED_TRACE("distribution " + std::to_string(int(c.distribution)) + " df " +
                   std::to_string(c.df1) + "/" + std::to_string(c.df2) +
                   " p=" + std::to_string(double(p)));
      const auto krit = ReferenceKrit(c.distribution, p, c.df1, c.df2);
      ASSERT_TRUE(krit.has_value());
      EXPECT_LE(std::fabs(double(*krit - q)),
                quantileTolerance * std::fmax(1e-3, std::fabs(double(q))))
          << double(*krit) << " vs " << double(q);
      const auto alpha = ReferenceAlpha(c.distribution, q, c.df1, c.df2);
      ASSERT_TRUE(alpha.has_value());
      EXPECT_LE(std::fabs(double(*alpha - p)), probabilityTolerance * std::fmin(p, 1 - p))
          << double(*alpha) << " vs " << double(p);
    }
  }
}

}  // namespace xylor::testing_support

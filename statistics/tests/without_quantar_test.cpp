// Runs in a directory without libQuantar.so: mode 2 cannot be served and
// falls back to 1, and PROB keeps its own series.
#include <gtest/gtest.h>

#include "statistics/distributions.h"
#include "statistics/reference_values.h"
#include "statistics/tests/reference_checks.h"
#include "statistics/tests/test_support.h"

namespace xylor {
namespace {

class WithoutQuantar : public testing_support::SettingsDirectory {};

TEST_F(WithoutQuantar, ModeTwoFallsBackToOne) {
  SetLibraryMode(Distribution::Normal, 0);
  SetLibraryMode(Distribution::T, 2);
  EXPECT_EQ(LibraryMode(Distribution::T), 1);
  EXPECT_EQ(LibraryMode(Distribution::Normal), 0);
  EXPECT_FALSE(EnsureQuantar());
  EXPECT_FALSE(EnsureQuantar());  // tried again, still missing
  EXPECT_FALSE(QuantarLoaded());
  EXPECT_EQ(PROB(11, 13, 2.6L), PROBSeries(11, 13, 2.6L));
}

TEST_F(WithoutQuantar, SettingsWithModeTwoStartInModeOne) {
  WriteSettings("LibraryMode-N=0\nLibraryMode-T=2\nLibraryMode-F=2\nEnsureVFdll=1\n");
  ReadLibrarySettings();
  EXPECT_EQ(LibraryMode(Distribution::Normal), 0);
  EXPECT_EQ(LibraryMode(Distribution::T), 1);
  EXPECT_EQ(LibraryMode(Distribution::Chi2), 1);
  EXPECT_EQ(LibraryMode(Distribution::F), 1);
  EXPECT_FALSE(QuantarLoaded());
}

// Without libQuantar the reference values come from this code's exact paths
// in extended precision.
TEST(ReferenceValuesWithoutQuantar, MatchTheQuadrature) {
  ASSERT_FALSE(QuantarLoaded());
  testing_support::ExpectReferencesMatchQuadrature(1e-9, 1e-9);
  EXPECT_NEAR(double(*ReferenceKrit(Distribution::T, 0.975L, 1)), 12.7062047361747, 1e-9);
  // Where the series would cap the degrees of freedom there is none.
  EXPECT_FALSE(ReferenceKrit(Distribution::T, 0.9L, 6000).has_value());
  EXPECT_FALSE(ReferenceAlpha(Distribution::F, 2.0L, 301, 10).has_value());
  EXPECT_FALSE(ReferenceAlpha(Distribution::F, 2.0L, 10, 5001).has_value());
  EXPECT_TRUE(ReferenceAlpha(Distribution::Chi2, 2.0L, 100000).has_value());
}

}  // namespace
}  // namespace xylor

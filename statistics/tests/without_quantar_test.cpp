// Runs in a directory without libQuantar.so: mode 2 cannot be served and
// falls back to 1, and PROB keeps its own series.
#include <gtest/gtest.h>

#include <optional>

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

// Without libQuantar the reference values come from Boost.Math in extended
// precision, at any degrees of freedom.
TEST(ReferenceValuesWithoutQuantar, MatchTheQuadrature) {
  ASSERT_FALSE(QuantarLoaded());
  testing_support::ExpectReferencesMatchQuadrature(1e-9, 1e-9);
  EXPECT_NEAR(double(*ReferenceKrit(Distribution::T, 0.975L, 1)), 12.7062047361747, 1e-9);
  // Beyond the degrees of freedom the series reach (t beyond 5000, F beyond
  // 300 and 5000) as well; mpmath, 40 digits, from the incomplete beta
  // function.
  const struct {
    const char* name;
    std::optional<long double> got;
    double expected;
  } beyond[] = {
      {"t(0.9; 6000)", ReferenceKrit(Distribution::T, 0.9L, 6000), 1.281692678865057492057937},
      {"P(F(301, 10) <= 2)", ReferenceAlpha(Distribution::F, 2.0L, 301, 10),
       0.8895341277302648271339628},
      {"P(F(10, 5001) <= 2)", ReferenceAlpha(Distribution::F, 2.0L, 10, 5001),
       0.9705201668782983545321697},
  };
  for (const auto& b : beyond) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(b.got.has_value());
    EXPECT_NEAR(double(*b.got) / b.expected, 1, 1e-12);
  }
  EXPECT_TRUE(ReferenceAlpha(Distribution::Chi2, 2.0L, 100000).has_value());
}

}  // namespace
}  // namespace xylor

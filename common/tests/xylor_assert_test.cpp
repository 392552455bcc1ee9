/*
 * Checks that XYLOR_ASSERT stops the program with the file, the message and the condition when the
 * check fails, and that its condition is evaluated only in builds where XYLOR_ASSERTIONS_ON is
 * set.
 */
#include "common/xylor_assert.h"

#include <gtest/gtest.h>

namespace {

// Counts calls to Counted, to show whether the condition was evaluated.
int evaluations = 0;

bool Counted(bool value) {
  ++evaluations;
  return value;
}

TEST(XylorAssertDeathTest, ABrokenInvariantStopsNamingWhereAndWhy) {
  if (!XYLOR_ASSERTIONS_ON) {
    GTEST_SKIP() << "invariants are not checked in this build";
  }
  const int index = 5;
  EXPECT_DEATH(XYLOR_ASSERT(index < 3, "index within the days"),
               "xylor_assert_test.cpp:[0-9]+: invariant broken: index within the days "
               "\\(index < 3\\)");
}

TEST(XylorAssert, AHeldInvariantPassesAndIsEvaluatedOnlyWhenChecked) {
  evaluations = 0;
  XYLOR_ASSERT(Counted(true), "holds");
  // One evaluation when checks are on, none when they are off.
  EXPECT_EQ(evaluations, XYLOR_ASSERTIONS_ON ? 1 : 0);
}

}  // namespace

// Calls libSunPath.so through the C functions of sunpath_from_c.c.
#include <gtest/gtest.h>

#include "common/date_time.h"

extern "C" {
double SunPathDaylightFromC(double longitude, double latitude, int32_t timeZone, double date);
double SunPathDayEnergyFromC(double date);
double SunPathDayEnergyAtFromC(double longitude, double latitude, double date);
}

namespace xylor {
namespace {

TEST(SunPathFromC, AnswersTheLongestDayAtPrague) {
  const TDateTime date = EncodeDate(2024, 6, 21);
  // sun_reference.csv (PyEphem): 50.1 N 14.4 E, UTC+1, rise 232.651, set 1215.956 min.
  EXPECT_NEAR(SunPathDaylightFromC(14.4, 50.1, 1, date), 1215.956 - 232.651, 0.5);
  // FAO-56 Ra at 50.1 N on 21 June, 41.8 MJ/m2 = 11,600 Wh/m2 (eq. 21).
  EXPECT_NEAR(SunPathDayEnergyFromC(date), 11600, 116);
  EXPECT_NEAR(SunPathDayEnergyAtFromC(14.4, 50.1, date), SunPathDayEnergyFromC(date), 1e-6);
}

}  // namespace
}  // namespace xylor

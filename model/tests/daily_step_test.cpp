#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "model/phenology.h"

namespace xylor {
namespace {

TEST(MissingValue, HasTheExactBitPattern) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(MissingValue), 0xC0C387FEB851EB85ull);
}

TEST(DailyStep, DefaultParameters) {
  const TModelParams defaults;
  EXPECT_EQ(defaults.K, 557.0);
  EXPECT_EQ(defaults.SwarmingThreshold, 140.0);
  EXPECT_EQ(defaults.StartDay, 92);
  EXPECT_EQ(defaults.DayLength, 14.5);
  EXPECT_EQ(defaults.StandardAltitude, 0.0f);
  EXPECT_EQ(defaults.DegPerMavg, -0.005);
  EXPECT_EQ(defaults.DegPerMmax, -0.0107);
  EXPECT_EQ(defaults.Glag, 0.0);
  EXPECT_EQ(defaults.SunCalc, 0);
}

// A maximum bark temperature of 31 C gives (9.603 * 31 - 310.667) / 24 = -0.5406: no
// reduction. The reduction turns positive above 310.667 / 9.603 = 32.351 C.
TEST(DailyStep, HeatReductionOnlyAboveItsZero) {
  // maxT solving 0.01884 m^2 + 0.534 m + 1.656 = 31 with R = 0.
  const double maxT31 =
      (-0.534 + std::sqrt(0.534 * 0.534 + 4 * 0.01884 * (31 - 1.656))) / (2 * 0.01884);
  EXPECT_NEAR(MaxBarkTemperature(maxT31, 0), 31.0, 1e-12);
  EXPECT_NEAR(HeatReduction(maxT31, 0), -0.540583, 1e-6);
  // Above 30.4 C but a non-positive reduction: nothing is taken off.
  EXPECT_DOUBLE_EQ(EffectiveBarkTemperature(20, maxT31, 0), MeanBarkTemperature(20, 0) - 8.3);
  EXPECT_GT(HeatReduction(maxT31 + 1, 0), 0);
}

TEST(DailyStep, EffectiveTemperatureGoesNegativeOnVeryHotDays) {
  // maxT 40 C, R 8000 Wh/m2: bark max = 30.144 + 21.36 + 1.656 + 23.64 = 76.8 C.
  const double e = EffectiveBarkTemperature(12, 40, 8000);
  EXPECT_NEAR(MaxBarkTemperature(40, 8000), 76.8, 1e-9);
  EXPECT_LT(e, 0);
  double G = 0.2;
  DevelopmentStep(G, 8000, 40, 12, 557);
  EXPECT_LT(G, 0.2);  // G can decrease
  // Below 8.3 C of mean bark temperature nothing develops.
  EXPECT_EQ(EffectiveBarkTemperature(5, 10, 0), 0);
}

TEST(DailyStep, SwarmingSumAndOnset) {
  double sum = 0;
  EXPECT_FALSE(SwarmingStep(sum, 8.0, 140));  // below 8.3 adds nothing
  EXPECT_EQ(sum, 0);
  sum = 150;
  EXPECT_FALSE(SwarmingStep(sum, 16.5, 140));  // exactly 16.5 never starts swarming
  EXPECT_DOUBLE_EQ(sum, 158.2);
  EXPECT_TRUE(SwarmingStep(sum, 16.6, 140));
  sum = 135;
  EXPECT_FALSE(SwarmingStep(sum, 14.3, 140));  // passes 140 on a cool day...
  EXPECT_DOUBLE_EQ(sum, 141);
  EXPECT_TRUE(SwarmingStep(sum, 17, 140));  // ...and swarms on the next warm day
}

TEST(DailyStep, AltitudeCorrection) {
  struct Case {
    const char* id;
    std::optional<float> altitude;
    float reference;
    double rate, t, expected;
  } cases[] = {
      {"no altitude stays at the reference", std::nullopt, 300, -0.005, 20, 20},
      {"0 m is an altitude: 300 m lower", 0, 300, -0.005, 20, 21.5},
      {"below sea level", -5, 300, -0.0107, 20, 23.2635},
      {"500 m higher: mean -2.5", 800, 300, -0.005, 20, 17.5},
      {"500 m higher: max -5.35", 800, 300, -0.0107, 25, 19.65},
      {"lower than the station warms", 100, 300, -0.005, 20, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(AltitudeCorrection(c.altitude, c.rate, c.t, c.reference), c.expected, 1e-12);
  }
}

TEST(DailyStep, InfestationIndex) {
  EXPECT_EQ(InfestationIndex(true, 0.25), -0.75);
  EXPECT_EQ(InfestationIndex(false, 0.25), 0.25);
  EXPECT_EQ(InfestationIndex(true, 1.2), 0);
  EXPECT_EQ(InfestationIndex(true, 1.0), 0);
  EXPECT_EQ(InfestationIndex(false, 1.2), 1.2);
}

}  // namespace
}  // namespace xylor

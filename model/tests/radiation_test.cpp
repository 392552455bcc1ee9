#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/season.h"
#include "model/sun_dll.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class Radiation : public ::testing::Test {
 protected:
  void TearDown() override { SelectRadiationModelSet(0); }
};

TEST_F(Radiation, FromSunshineWithBothCoefficientSets) {
  // W = 5000 Wh/m2 (18 MJ/m2), S = 8 h.
  EXPECT_NEAR(RadiationFromSunshine(5000, 8), 2600, 1);
  SelectRadiationModelSet(1);
  EXPECT_STREQ(CurrentRadiationModelSet().Label, "Valmor");
  EXPECT_NEAR(RadiationFromSunshine(5000, 8), 1913, 1);
  SelectRadiationModelSet(0);
  const RadiationModelSet& set = CurrentRadiationModelSet();
  EXPECT_STREQ(set.Label, "Rudolfov");
  EXPECT_EQ(set.c, 0.134862);
  EXPECT_EQ(set.p, 0.899443);
  EXPECT_EQ(set.a, 1.464277);
  EXPECT_EQ(set.q, 0.628226);
  EXPECT_THROW(SelectRadiationModelSet(2), std::out_of_range);
}

TEST_F(Radiation, ZeroSunshineStillGivesRadiationAndNegativeInputsAreRefused) {
  const double expected = 0.134862 * std::pow(18.0, 0.899443) * 1.464277 / 0.0036;
  EXPECT_NEAR(RadiationFromSunshine(5000, 0), expected, 1e-9);
  EXPECT_GT(RadiationFromSunshine(5000, 0), 0);
  EXPECT_EQ(RadiationFromSunshine(0, 8), 0);
  EXPECT_THROW(RadiationFromSunshine(5000, -1), std::domain_error);
  EXPECT_THROW(RadiationFromSunshine(-9999.99, 8), std::domain_error);
  EXPECT_THROW(RadiationFromSunshine(5000, NaN), std::domain_error);
}

TEST_F(Radiation, SourceZeroReadsOnlyTheRadiationColumn) {
  const TWeatherDay row{150, EncodeDate(2024, 5, 29), 25, 15, 4321, NaN};
  EXPECT_EQ(DailyRadiation(row, 0, 2024), 4321);  // no sun library needed, Sun_h unread
  TWeatherDay missing = row;
  missing.E_Wh_m2 = NaN;
  try {
    DailyRadiation(missing, 0, 2024);
    FAIL() << "a missing radiation value must not pass";
  } catch (const WeatherValueError& error) {
    EXPECT_NE(std::string(error.what()).find("2024-05-29"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("E_Wh_m2"), std::string::npos);
  }
}

TEST(WeatherChecks, MissingValuesStopTheSeasonNamingTheRow) {
  struct Case {
    const char* id;
    double maxT, avgT, E;
  } cases[] = {
      {"NaN maximum", NaN, 10, 3000},
      {"marker mean", 20, -9999.99, 3000},
      {"infinite maximum", std::numeric_limits<double>::infinity(), 10, 3000},
      {"negative radiation", 20, 10, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<TWeatherDay> rows{{100, EncodeDate(2024, 4, 9), 20, 10, 3000, NaN},
                                  {101, EncodeDate(2024, 4, 10), c.maxT, c.avgT, c.E, NaN}};
    FixedDayLength dayLength(15);
    try {
      RunSeason(rows, {2024, 0, ShortDayPolicy::Stop, false}, dayLength);
      FAIL() << "accepted";
    } catch (const WeatherValueError& error) {
      EXPECT_NE(std::string(error.what()).find("2024-04-10"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace xylor

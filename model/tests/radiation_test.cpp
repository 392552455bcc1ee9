/*
 * Tests the sunshine radiation formula and its coefficient sets, the split halves of the formula,
 * and the row adapter's radiation for source 0. It also checks which weather values a season run
 * checks on which rows. The run cases use a fixed day length, so no sun library is needed, and
 * each refused row's message must carry that row's ISO date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/season.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const RadiationModelSet& Rudolfov = RadiationModelSets[0];

TEST(Radiation, FromSunshineWithBothCoefficientSets) {
  // W = 5000 Wh/m2 (18 MJ/m2), S = 8 h.
  EXPECT_NEAR(RadiationFromSunshine(5000, 8, RadiationModelSetAt(0)), 2600, 1);
  EXPECT_STREQ(RadiationModelSetAt(1).Label, "Valmor");
  // Valmor at the same input: 0.070161 * 18^1.006048 = 1.285, times (8^0.636666 + 1.59948) =
  // 5.357, gives 6.886, and over 0.0036 about 1913.
  EXPECT_NEAR(RadiationFromSunshine(5000, 8, RadiationModelSetAt(1)), 1913, 1);
  const RadiationModelSet& set = RadiationModelSetAt(0);
  EXPECT_STREQ(set.Label, "Rudolfov");
  EXPECT_EQ(set.c, 0.134862);
  EXPECT_EQ(set.p, 0.899443);
  EXPECT_EQ(set.a, 1.464277);
  EXPECT_EQ(set.q, 0.628226);
  // Only indexes 0 and 1 exist, and the neighbour on each side of that range throws.
  EXPECT_THROW(RadiationModelSetAt(2), std::out_of_range);
  EXPECT_THROW(RadiationModelSetAt(-1), std::out_of_range);
}

TEST(Radiation, ZeroSunshineStillGivesRadiationAndNegativeInputsAreRefused) {
  // With S = 0, S^q is 0 and only the addend a remains, so the result is c * 18^p * a / 0.0036,
  // which is still positive.
  const double expected = 0.134862 * std::pow(18.0, 0.899443) * 1.464277 / 0.0036;
  EXPECT_NEAR(RadiationFromSunshine(5000, 0, Rudolfov), expected, 1e-9);
  EXPECT_GT(RadiationFromSunshine(5000, 0, Rudolfov), 0);
  // W = 0 takes the zero-base branch of the power with a positive p, giving 0 whatever S is.
  EXPECT_EQ(RadiationFromSunshine(0, 8, Rudolfov), 0);
  EXPECT_THROW(RadiationFromSunshine(5000, -1, Rudolfov), std::domain_error);
  // The -9999.99 marker is negative, so it is refused like any negative W.
  EXPECT_THROW(RadiationFromSunshine(-9999.99, 8, Rudolfov), std::domain_error);
  EXPECT_THROW(RadiationFromSunshine(5000, NaN, Rudolfov), std::domain_error);
}

// A caller that keeps the sunshine term of a set gets that set's answer.
TEST(Radiation, SunshineTermOfAGivenSet) {
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    const RadiationModelSet& set = RadiationModelSets[static_cast<std::size_t>(index)];
    const double expected = RadiationFromSunshine(5000, 6.5, set);
    // Exact equality holds because both paths run the same operations in the same order.
    EXPECT_EQ(RadiationFromSunshineTerm(5000, SunshineTerm(6.5, set), set), expected);
    EXPECT_THROW(SunshineTerm(-1, set), std::domain_error);
    // The W check sits in PotentialTerm, so the split path refuses a NaN W too.
    EXPECT_THROW(RadiationFromSunshineTerm(NaN, SunshineTerm(6.5, set), set), std::domain_error);
  }
}

TEST(Radiation, SourceZeroReadsOnlyTheRadiationColumn) {
  // Fields are day of year, date, maxT, avgT, E_Wh_m2 and Sun_h; sunshine is NaN, so any read of
  // it under source 0 would show.
  const TWeatherDay row{150, EncodeDate(2024, 5, 29), 25, 15, 4321, NaN};
  const TModelParams params;  // source 0
  SunAtSetPosition sun;
  const RowRules rules{params, Rudolfov, std::nullopt};
  // No sun library needed, Sun_h unread.
  EXPECT_EQ(WeatherRowValues(row, row.dat, rules, sun).Radiation(), 4321);
  const RowRules halved{params, Rudolfov, std::nullopt, 0.5};
  // The fourth rule field scales the radiation column: 4321 * 0.5 = 2160.5.
  EXPECT_EQ(WeatherRowValues(row, row.dat, halved, sun).Radiation(), 2160.5);
  TWeatherDay missing = row;
  missing.E_Wh_m2 = NaN;
  try {
    // The missing column is refused when the radiation is asked for, with a message naming both
    // the ISO date and the column.
    WeatherRowValues(missing, missing.dat, rules, sun).Radiation();
    FAIL() << "a missing radiation value must not pass";
  } catch (const WeatherValueError& error) {
    EXPECT_NE(std::string(error.what()).find("2024-05-29"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("E_Wh_m2"), std::string::npos);
  }
}

// Seven rows of maxT 30 reach onset on day 106; day 107 is the first day of
// development. One value of one row is changed per case: the run stops with
// a message naming the row only when it uses that value on that row (the
// maximum always, mean and radiation from the row after onset on, with
// radiation source 0 the radiation column alone) and the value is missing or
// impossible.
TEST(WeatherChecks, ARowIsRefusedOnlyForAValueTheRunUsesThere) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* id;
    int dy;
    // Member pointer to the column the case overwrites on the row of day dy.
    double TWeatherDay::*column;
    double value;
    bool refused;
  } cases[] = {
      {"mean missing before onset", 103, &TWeatherDay::avgT, NaN, false},
      {"mean marker before onset", 103, &TWeatherDay::avgT, -9999.99, false},
      {"radiation missing before onset", 103, &TWeatherDay::E_Wh_m2, NaN, false},
      {"radiation negative before onset", 103, &TWeatherDay::E_Wh_m2, -1, false},
      {"maximum missing before onset", 103, &TWeatherDay::maxT, NaN, true},
      {"maximum infinite before onset", 103, &TWeatherDay::maxT, Inf, true},
      {"maximum above 70 C", 103, &TWeatherDay::maxT, 70.5, true},
      {"maximum of 70 C", 107, &TWeatherDay::maxT, 70, false},
      {"maximum 1e200 after onset", 107, &TWeatherDay::maxT, 1e200, true},
      {"mean marker after onset", 107, &TWeatherDay::avgT, -9999.99, true},
      {"mean below -100 C", 107, &TWeatherDay::avgT, -100.5, true},
      {"mean of -100 C", 107, &TWeatherDay::avgT, -100, false},
      {"radiation missing after onset", 107, &TWeatherDay::E_Wh_m2, NaN, true},
      {"radiation negative", 107, &TWeatherDay::E_Wh_m2, -1, true},
      {"radiation above the solar constant", 107, &TWeatherDay::E_Wh_m2, 32665, true},
      {"sunshine missing, not read by source 0", 107, &TWeatherDay::Sun_h, NaN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<TWeatherDay> rows;
    // Eight rows, days 100 to 107, so a case's row index is dy - 100.
    for (int dy = 100; dy <= 107; ++dy) {
      rows.push_back({dy, DateOfDayOfYear(2024, dy), 30, 15, 3000, NaN});
    }
    rows[static_cast<std::size_t>(c.dy - 100)].*c.column = c.value;
    // 15 h stays above the 14.5 h default threshold, so no row ends the run and no sun library is
    // asked.
    FixedDayLength dayLength(15);
    try {
      const SeasonState run = RunSeason(rows, {2024, std::nullopt, ShortDayPolicy::Stop, false},
                                        dayLength, {}, Rudolfov);
      EXPECT_FALSE(c.refused) << "accepted";
      // An accepted run records only the onset stage on day 106 and keeps a finite G, even with
      // the extreme accepted values.
      EXPECT_EQ(run.Stages.size(), 1u);
      EXPECT_EQ(run.Stages[0].Dy, 106);
      EXPECT_TRUE(std::isfinite(run.G));
    } catch (const WeatherValueError& error) {
      EXPECT_TRUE(c.refused) << error.what();
      EXPECT_NE(std::string(error.what()).find(FormatIsoDate(DateOfDayOfYear(2024, c.dy))),
                std::string::npos)
          << error.what();
    }
  }
}

// After onset a short day that ends the run uses none of its values.
TEST(WeatherChecks, TheShortDayThatEndsTheRunIsNotChecked) {
  std::vector<TWeatherDay> rows;
  for (int dy = 160; dy <= 173; ++dy) {
    rows.push_back({dy, DateOfDayOfYear(2024, dy), 30, 15, 3000, NaN});
  }
  // Day 173 of 2024 is 21 June; all three values the run would read after onset are removed there.
  rows.back().maxT = rows.back().avgT = rows.back().E_Wh_m2 = NaN;  // 21 June
  // 10 h is short, but no run ends before 21 June, so days up to 172 develop. Day 173 then ends
  // the run without being read, and its NaN values raise nothing.
  FixedDayLength dayLength(10);
  const SeasonState run =
      RunSeason(rows, {2024, std::nullopt, ShortDayPolicy::Stop, false}, dayLength, {}, Rudolfov);
  EXPECT_TRUE(run.Terminated);
  EXPECT_EQ(run.LastDy, 172);
}

}  // namespace
}  // namespace xylor

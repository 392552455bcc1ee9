#include "model/sun_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/message_sink.h"
#include "model/season.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class SunLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadSunLibrary();
    previous_ = SetMessageSink([this](MessageKind kind, const std::string& text) {
      messages_.push_back(text);
      EXPECT_EQ(kind, MessageKind::Error);
    });
  }
  void TearDown() override {
    SetMessageSink(previous_);
    UnloadSunLibrary();
  }
  std::vector<std::string> messages_;
  MessageSink previous_;
};

TEST_F(SunLibraryTest, MissingLibraryShowsTheMessageEachTimeAndRunsStopCleanly) {
  EXPECT_FALSE(LoadSunLibrary("NoSuchSunPath.DLL"));
  EXPECT_FALSE(LoadSunLibrary("NoSuchSunPath.DLL"));
  EXPECT_EQ(messages_, std::vector<std::string>(
                           2, "Cannot load SunPath.DLL. This functionality is disabled!"));
  EXPECT_THROW(DayLength(EncodeDate(2024, 6, 21)), SunLibraryUnavailable);
  EXPECT_THROW(PotentialRadiation(173, 2024), SunLibraryUnavailable);
  EXPECT_THROW(SunTermsAt(16.6, 49.2, EncodeDate(2024, 6, 21)), SunLibraryUnavailable);

  // Radiation source 0 before onset needs no sun library; after onset the day length does.
  std::vector<TWeatherDay> rows;
  for (int dy = 100; dy <= 120; ++dy) {
    rows.push_back({dy, DateOfDayOfYear(2024, dy), 22.3, 15, 3000, NaN});
  }
  SunAtSetPosition dayLength;
  TModelParams params;
  const RadiationModelSet& set = RadiationModelSets[0];
  const SeasonSettings settings{2024, std::nullopt, ShortDayPolicy::Stop, false};
  const std::span<const TWeatherDay> beforeOnset(rows.data(), 9);
  EXPECT_FALSE(RunSeason(beforeOnset, settings, dayLength, params, set).OnsetReached);
  EXPECT_THROW(RunSeason(rows, settings, dayLength, params, set), SunLibraryUnavailable);
  // Radiation is not used before onset, so no source needs the library there.
  params.SunCalc = 2;
  EXPECT_FALSE(RunSeason(beforeOnset, settings, dayLength, params, set).OnsetReached);
  EXPECT_THROW(RunSeason(rows, settings, dayLength, params, set), SunLibraryUnavailable);
}

// A position the library would drop is refused before it reaches the
// library: the library would answer every day as one without daylight.
TEST_F(SunLibraryTest, InvalidPositionIsRefused) {
  ASSERT_TRUE(LoadSunLibrary());
  SetSunPosition(16.6, 49.2);
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> refused[] = {
      {16.6, -95}, {16.6, 90.5}, {361, 49.2}, {-inf, 49.2}, {16.6, std::nan("")}};
  for (const auto& [longitude, latitude] : refused) {
    SCOPED_TRACE(std::to_string(longitude) + " " + std::to_string(latitude));
    EXPECT_FALSE(ValidSunPosition(longitude, latitude));
    EXPECT_THROW(SetSunPosition(longitude, latitude), std::invalid_argument);
  }
  EXPECT_TRUE(ValidSunPosition(-360, -90));
  // The position set before stays in force.
  EXPECT_NEAR(DayLength(EncodeDate(2024, 6, 21)), 16.236, 0.02);
}

TEST_F(SunLibraryTest, DayLengthAndPotentialRadiationFromTheLibrary) {
  ASSERT_TRUE(LoadSunLibrary());
  EXPECT_TRUE(messages_.empty());
  SetSunPosition(16.6, 49.2);
  // The sunrise equation at -0.833 deg with declination +-23.44 deg at 49.2 N:
  // cos H = (sin(-0.833) -+ sin 49.2 sin 23.44) / (cos 49.2 cos 23.44), day = 2H / 15.
  EXPECT_NEAR(DayLength(EncodeDate(2024, 6, 21)), 16.236, 0.02);
  EXPECT_NEAR(DayLength(EncodeDate(2024, 12, 21)), 8.19, 0.02);

  // FAO-56 extraterrestrial radiation Ra (Allen et al. 1998, equations 21-25), MJ/m2 per
  // day, turned into Wh/m2.
  auto faoRa = [](int dy, double latitudeDeg) {
    const double pi = std::acos(-1.0);
    const double phi = latitudeDeg * pi / 180;
    const double dr = 1 + 0.033 * std::cos(2 * pi * dy / 365);
    const double delta = 0.409 * std::sin(2 * pi * dy / 365 - 1.39);
    const double ws = std::acos(-std::tan(phi) * std::tan(delta));
    const double ra =
        24 * 60 / pi * 0.0820 * dr *
        (ws * std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::sin(ws));
    return ra / 0.0036;
  };
  // Its one-sine declination (eq. 24) is only good near the solstices, where the declination
  // hardly moves; the sun library's own tests compare the whole year.
  for (int dy : {173, 356}) {
    SCOPED_TRACE(dy);
    EXPECT_NEAR(PotentialRadiation(dy, 2024), faoRa(dy, 49.2), 0.01 * faoRa(dy, 49.2));
  }
  EXPECT_NEAR(faoRa(173, 49.2), 11610, 30);  // about 41.8 MJ/m2 on 21 June

  // The row adapter's radiation by source, at the position set.
  const RadiationModelSet& set = RadiationModelSets[0];
  TModelParams fromSunshine, share;
  fromSunshine.SunCalc = 1;
  share.SunCalc = 2;
  const RowRules bySunshine{fromSunshine, set, std::nullopt}, byShare{share, set, std::nullopt};
  SunAtSetPosition sun;
  const TWeatherDay row{173, EncodeDate(2024, 6, 21), 25, 18, NaN, 8};
  const double expected = RadiationFromSunshine(PotentialRadiation(173, 2024), 8, set);
  EXPECT_EQ(WeatherRowValues(row, row.dat, bySunshine, sun).Radiation(), expected);
  EXPECT_EQ(WeatherRowValues(row, row.dat, byShare, sun).Radiation(),
            0.4 * PotentialRadiation(173, 2024));
  TWeatherDay negative = row;
  negative.Sun_h = -1;
  EXPECT_THROW(WeatherRowValues(negative, row.dat, bySunshine, sun).Radiation(), WeatherValueError);
}

// The sun terms at a position given with the call are those of the current
// position's calls, whichever position is current, and from any thread.
TEST_F(SunLibraryTest, SunTermsAtAnswerAsTheCurrentPositionDoes) {
  ASSERT_TRUE(LoadSunLibrary());
  const double places[][2] = {{16.6, 49.2}, {-8.6, 41.1}, {24.9, 60.2}, {15, 69.6}};
  struct Terms {
    double hours, radiation;
  };
  std::vector<Terms> expected;
  for (const auto& place : places) {
    SetSunPosition(place[0], place[1]);
    for (int dy = 1; dy <= 366; dy += 3) {
      expected.push_back({DayLength(DateOfDayOfYear(2024, dy)), PotentialRadiation(dy, 2024)});
    }
  }
  SetSunPosition(0, 0);
  auto ask = [&](std::vector<Terms>* answers) {
    for (const auto& place : places) {
      for (int dy = 1; dy <= 366; dy += 3) {
        const SunDayTerms terms = SunTermsAt(place[0], place[1], DateOfDayOfYear(2024, dy) + 0.6);
        answers->push_back({terms.DayLength, terms.PotentialRadiation});
      }
    }
  };
  std::vector<Terms> mine, other;
  std::thread thread(ask, &other);
  ask(&mine);
  thread.join();
  ASSERT_EQ(mine.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mine[i].hours, expected[i].hours);
    // One integral from sunrise to sunset against the sum of four parts.
    EXPECT_NEAR(mine[i].radiation, expected[i].radiation, 1e-9 * expected[i].radiation);
    EXPECT_EQ(other[i].hours, mine[i].hours);
    EXPECT_EQ(other[i].radiation, mine[i].radiation);
  }
  // The current position is left as it was.
  EXPECT_EQ(DayLength(EncodeDate(2024, 6, 21)),
            SunTermsAt(0, 0, EncodeDate(2024, 6, 21)).DayLength);
  EXPECT_THROW(SunTermsAt(16.6, 91, EncodeDate(2024, 6, 21)), std::invalid_argument);
}

}  // namespace
}  // namespace xylor

// libSunPath.so as its callers meet it: opened by the name "SunPath.DLL" and
// bound by the function names, with no Qt and no C++ across the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/runtime_library.h"

namespace xylor {
namespace {

using SetGeoParamFn = void (*)(double, double, int32_t);
using TimeOfDayFn = double (*)(double, double);
using EnergyFluxFn = double (*)(double, double, double);
using SunDayAtFn = int32_t (*)(double, double, int32_t, double, double, double*, double*, double*);

class SunPathLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = RuntimeLibrary::Open("SunPath.DLL");
    ASSERT_TRUE(library_.IsLoaded()) << "libSunPath.so not found beside the test";
    setGeoParam_ = library_.Bind<SetGeoParamFn>("SetGeoParam");
    sunriseTime_ = library_.Bind<TimeOfDayFn>("SunriseTime");
    sunsetTime_ = library_.Bind<TimeOfDayFn>("SunsetTime");
    sunlightDuration_ = library_.Bind<TimeOfDayFn>("SunlightDuration");
    energyFlux_ = library_.Bind<EnergyFluxFn>("EnergyFlux");
    sunDayAt_ = library_.Bind<SunDayAtFn>("SunDayAt");
    ASSERT_NE(setGeoParam_, nullptr);
    ASSERT_NE(sunriseTime_, nullptr);
    ASSERT_NE(sunsetTime_, nullptr);
    ASSERT_NE(sunlightDuration_, nullptr);
    ASSERT_NE(energyFlux_, nullptr);
    ASSERT_NE(sunDayAt_, nullptr);
  }

  RuntimeLibrary library_;
  SetGeoParamFn setGeoParam_ = nullptr;
  TimeOfDayFn sunriseTime_ = nullptr;
  TimeOfDayFn sunsetTime_ = nullptr;
  TimeOfDayFn sunlightDuration_ = nullptr;
  EnergyFluxFn energyFlux_ = nullptr;
  SunDayAtFn sunDayAt_ = nullptr;
};

TEST_F(SunPathLibrary, AnswersADayThroughTheExports) {
  const TDateTime date = EncodeDate(2024, 6, 21);
  setGeoParam_(14.4, 50.1, 1);
  // sun_reference.csv (PyEphem): rise 232.651, set 1215.956 minutes after midnight.
  const double rise = sunriseTime_(date, 0.5);
  const double set = sunsetTime_(date, 0.5);
  EXPECT_NEAR(rise * 1440, 232.651, 0.5);
  EXPECT_NEAR(set * 1440, 1215.956, 0.5);
  EXPECT_NEAR(sunlightDuration_(date, 0.5), (set - rise) * 1440, 1e-9);
  // FAO-56 Ra at 50.1 N on 21 June: about 11,600 Wh/m2.
  EXPECT_NEAR(energyFlux_(date, rise, set) * (set - rise) * 24, 11600, 116);
}

TEST_F(SunPathLibrary, UnusableInputIsReportedAndNeverNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TDateTime date = EncodeDate(2024, 6, 21);

  ::testing::internal::CaptureStderr();
  setGeoParam_(nan, 95, 1);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("SunPath: invalid position (longitude nan, latitude 95"),
            std::string::npos)
      << message;
  EXPECT_EQ(sunriseTime_(date, 0.5), 0.5);
  EXPECT_EQ(sunsetTime_(date, 0.5), 0.5);
  EXPECT_EQ(sunlightDuration_(date, 0.5), 0);
  EXPECT_EQ(energyFlux_(date, 0.4, 0.6), 0);

  setGeoParam_(14.4, 50.1, 1);
  EXPECT_TRUE(std::isfinite(sunriseTime_(nan, nan)));
  EXPECT_TRUE(std::isfinite(sunlightDuration_(date, nan)));
  EXPECT_EQ(energyFlux_(date, nan, 0.6), 0);
  EXPECT_GT(sunlightDuration_(date, 0.5), 0);
}

// The position-free day answers what SetGeoParam and the day's calls answer
// for that position, leaves the position set before alone, and gives every
// thread the same answers when threads ask at once.
TEST_F(SunPathLibrary, SunDayAtAnswersForItsPositionOnAnyThread) {
  const TDateTime first = EncodeDate(2024, 4, 1);
  const double places[][2] = {{16.6, 49.2}, {12.1, 50.9}, {18.8, 48.6}};
  struct Day {
    double rise, set, energy;
  };
  std::vector<Day> expected;
  for (const auto& place : places) {
    setGeoParam_(place[0], place[1], 1);
    for (int d = 0; d < 200; ++d) {
      const double rise = sunriseTime_(first + d, 0.5);
      const double set = sunsetTime_(first + d, 0.5);
      // EnergyFlux averages over the interval: times its hours.
      expected.push_back({rise, set, energyFlux_(first + d, rise, set) * (set - rise) * 24});
    }
  }
  setGeoParam_(0, 0, 0);
  const double equatorRise = sunriseTime_(first + 300, 0.5);
  sunriseTime_(first + 301, 0.5);  // the date kept is another one now
  auto ask = [&](std::vector<Day>* answers) {
    for (const auto& place : places) {
      for (int d = 0; d < 200; ++d) {
        Day day{};
        if (sunDayAt_(place[0], place[1], 1, first + d, 0.5, &day.rise, &day.set, &day.energy) !=
            1) {
          day.rise = -1;
        }
        answers->push_back(day);
      }
    }
  };
  std::vector<Day> mine, other;
  std::thread thread(ask, &other);
  ask(&mine);
  thread.join();
  ASSERT_EQ(mine.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mine[i].rise, expected[i].rise);
    EXPECT_EQ(mine[i].set, expected[i].set);
    EXPECT_NEAR(mine[i].energy, expected[i].energy, 1e-9 * expected[i].energy);
    EXPECT_EQ(other[i].rise, mine[i].rise);
    EXPECT_EQ(other[i].energy, mine[i].energy);
  }
  // The position of SetGeoParam is still the one set last.
  EXPECT_EQ(sunriseTime_(first + 300, 0.5), equatorRise);

  double rise = 0, set = 0, energy = 1;
  EXPECT_EQ(sunDayAt_(16.6, 95, 1, first, 0.5, &rise, &set, &energy), 0);
  EXPECT_EQ(rise, 0.5);
  EXPECT_EQ(set, 0.5);
  EXPECT_EQ(energy, 0);
  EXPECT_EQ(sunDayAt_(16.6, 49.2, 1, std::numeric_limits<double>::quiet_NaN(), 0.5, nullptr,
                      nullptr, &energy),
            0);
}

}  // namespace
}  // namespace xylor

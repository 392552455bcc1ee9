// libSunPath.so as its callers meet it: opened by the name "SunPath.DLL" and
// bound by the five function names, with no Qt and no C++ across the line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/date_time.h"
#include "common/runtime_library.h"

namespace xylor {
namespace {

using SetGeoParamFn = void (*)(double, double, int32_t);
using TimeOfDayFn = double (*)(double, double);
using EnergyFluxFn = double (*)(double, double, double);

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
    ASSERT_NE(setGeoParam_, nullptr);
    ASSERT_NE(sunriseTime_, nullptr);
    ASSERT_NE(sunsetTime_, nullptr);
    ASSERT_NE(sunlightDuration_, nullptr);
    ASSERT_NE(energyFlux_, nullptr);
  }

  RuntimeLibrary library_;
  SetGeoParamFn setGeoParam_ = nullptr;
  TimeOfDayFn sunriseTime_ = nullptr;
  TimeOfDayFn sunsetTime_ = nullptr;
  TimeOfDayFn sunlightDuration_ = nullptr;
  EnergyFluxFn energyFlux_ = nullptr;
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

}  // namespace
}  // namespace xylor

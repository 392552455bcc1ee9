#include "model/sun_library.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "common/message_sink.h"
#include "common/number_text.h"
#include "common/runtime_library.h"

namespace xylor {
namespace {

using SetGeoParamFn = void (*)(double, double, std::int32_t);
using TimeOfDayFn = double (*)(double, double);
using EnergyFluxFn = double (*)(double, double, double);

// The zone of the library's clock: hours east of UTC.
constexpr std::int32_t TimeZoneHours = 1;
// The local time of day that picks the solar day of a date (noon).
constexpr double DayAnchor = 0.5;
// EnergyFlux integrates exactly, so a few sub-intervals suffice.
constexpr int RadiationSubIntervals = 4;

struct SunLibrary {
  RuntimeLibrary library;
  SetGeoParamFn SetGeoParam = nullptr;
  TimeOfDayFn SunriseTime = nullptr;
  TimeOfDayFn SunsetTime = nullptr;
  TimeOfDayFn SunlightDuration = nullptr;
  EnergyFluxFn EnergyFlux = nullptr;

  bool Bound() const {
    return SetGeoParam && SunriseTime && SunsetTime && SunlightDuration && EnergyFlux;
  }
};

SunLibrary& Sun() {
  static SunLibrary sun;
  return sun;
}

const SunLibrary& RequireSun() {
  const SunLibrary& sun = Sun();
  if (!sun.Bound()) {
    throw SunLibraryUnavailable();
  }
  return sun;
}

}  // namespace

SunLibraryUnavailable::SunLibraryUnavailable()
    : std::runtime_error(
          "the sun-position library (SunPath.DLL) is not loaded: day length and potential "
          "radiation cannot be computed") {}

bool LoadSunLibrary(const char* libraryName) {
  SunLibrary& sun = Sun();
  if (sun.Bound()) {
    return true;
  }
  SunLibrary loaded;
  loaded.library = RuntimeLibrary::Open(libraryName);
  loaded.SetGeoParam = loaded.library.Bind<SetGeoParamFn>("SetGeoParam");
  loaded.SunriseTime = loaded.library.Bind<TimeOfDayFn>("SunriseTime");
  loaded.SunsetTime = loaded.library.Bind<TimeOfDayFn>("SunsetTime");
  loaded.SunlightDuration = loaded.library.Bind<TimeOfDayFn>("SunlightDuration");
  loaded.EnergyFlux = loaded.library.Bind<EnergyFluxFn>("EnergyFlux");
  if (!loaded.Bound()) {
    ShowMessage(MessageKind::Error, SunLibraryLoadFailedMessage);
    return false;
  }
  sun = std::move(loaded);
  return true;
}

bool SunLibraryLoaded() {
  return Sun().Bound();
}

void UnloadSunLibrary() {
  Sun() = SunLibrary{};
}

bool ValidSunPosition(double longitude, double latitude) {
  return std::isfinite(longitude) && std::isfinite(latitude) && std::abs(longitude) <= 360 &&
         std::abs(latitude) <= 90;
}

std::string InvalidPositionMessage(double longitude, double latitude) {
  return "invalid position: longitude " + ShortestText(longitude) + ", latitude " +
         ShortestText(latitude) + " (longitude within +-360, latitude within +-90 degrees)";
}

void SetSunPosition(double longitude, double latitude) {
  if (!ValidSunPosition(longitude, latitude)) {
    throw std::invalid_argument(InvalidPositionMessage(longitude, latitude));
  }
  RequireSun().SetGeoParam(longitude, latitude, TimeZoneHours);
}

double SunriseOf(TDateTime date) {
  return RequireSun().SunriseTime(date, DayAnchor);
}

double SunsetOf(TDateTime date) {
  return RequireSun().SunsetTime(date, DayAnchor);
}

double DayLength(TDateTime date) {
  return RequireSun().SunlightDuration(date, DayAnchor) / 60;
}

double PotentialRadiation(int dayOfYear, int year) {
  const SunLibrary& sun = RequireSun();
  const TDateTime date = DateOfDayOfYear(year, dayOfYear);
  const double rise = sun.SunriseTime(date, DayAnchor);
  const double set = sun.SunsetTime(date, DayAnchor);
  const double step = (set - rise) / RadiationSubIntervals;
  double sum = 0;
  if (step <= 0) {
    return sum;  // polar night
  }
  // Sub-interval i starts at rise + i * step; counting avoids an extra sliver
  // from accumulated rounding in t.
  for (int i = 0; i < RadiationSubIntervals; ++i) {
    const double t = rise + i * step;
    sum += sun.EnergyFlux(date, t, t + step) * step * 24;
  }
  return sum;
}

}  // namespace xylor

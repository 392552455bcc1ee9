#include "model/sun_library.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "common/message_sink.h"
#include "common/number_text.h"
#include "common/runtime_library.h"
#include "sunpath/sunpath.h"

namespace xylor {
namespace {

// The types of the library's functions, taken from its own header, so that
// a changed signature fails to compile here instead of calling wrongly.
using SetGeoParamFn = decltype(&::SetGeoParam);
using TimeOfDayFn = decltype(&::SunriseTime);
static_assert(std::is_same_v<TimeOfDayFn, decltype(&::SunsetTime)> &&
              std::is_same_v<TimeOfDayFn, decltype(&::SunlightDuration)>);
using EnergyFluxFn = decltype(&::EnergyFlux);
using SunDayAtFn = decltype(&::SunDayAt);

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
  SunDayAtFn SunDayAt = nullptr;

  bool Bound() const {
    return SetGeoParam && SunriseTime && SunsetTime && SunlightDuration && EnergyFlux && SunDayAt;
  }
};

// The library once bound never changes until released, so readers on any
// thread take it without a lock; loading and releasing take the lock.
struct SunState {
  std::mutex mutex;
  std::unique_ptr<SunLibrary> library;
  std::atomic<const SunLibrary*> bound = nullptr;
};

SunState& State() {
  static SunState state;
  return state;
}

const SunLibrary& RequireSun() {
  const SunLibrary* sun = State().bound.load(std::memory_order_acquire);
  if (sun == nullptr) {
    throw SunLibraryUnavailable();
  }
  return *sun;
}

}  // namespace

SunLibraryUnavailable::SunLibraryUnavailable()
    : std::runtime_error(
          "the sun-position library (SunPath.DLL) is not loaded: day length and potential "
          "radiation cannot be computed") {}

bool LoadSunLibrary(const char* libraryName) {
  SunState& state = State();
  std::unique_lock lock(state.mutex);
  if (state.library) {
    return true;
  }
  auto loaded = std::make_unique<SunLibrary>();
  loaded->library = RuntimeLibrary::Open(libraryName);
  loaded->SetGeoParam = loaded->library.Bind<SetGeoParamFn>("SetGeoParam");
  loaded->SunriseTime = loaded->library.Bind<TimeOfDayFn>("SunriseTime");
  loaded->SunsetTime = loaded->library.Bind<TimeOfDayFn>("SunsetTime");
  loaded->SunlightDuration = loaded->library.Bind<TimeOfDayFn>("SunlightDuration");
  loaded->EnergyFlux = loaded->library.Bind<EnergyFluxFn>("EnergyFlux");
  loaded->SunDayAt = loaded->library.Bind<SunDayAtFn>("SunDayAt");
  if (!loaded->Bound()) {
    lock.unlock();  // the message sink may ask the library again
    ShowMessage(MessageKind::Error, SunLibraryLoadFailedMessage);
    return false;
  }
  state.library = std::move(loaded);
  state.bound.store(state.library.get(), std::memory_order_release);
  return true;
}

bool SunLibraryLoaded() {
  return State().bound.load(std::memory_order_acquire) != nullptr;
}

void UnloadSunLibrary() {
  SunState& state = State();
  const std::lock_guard lock(state.mutex);
  state.bound.store(nullptr, std::memory_order_release);
  state.library.reset();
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
  return PotentialRadiationOn(DateOfDayOfYear(year, dayOfYear));
}

double PotentialRadiationOn(TDateTime date) {
  const SunLibrary& sun = RequireSun();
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

SunDayTerms SunTermsAt(double longitude, double latitude, TDateTime date) {
  const SunLibrary& sun = RequireSun();
  if (!ValidSunPosition(longitude, latitude)) {
    throw std::invalid_argument(InvalidPositionMessage(longitude, latitude));
  }
  double rise = 0.5, set = 0.5, energy = 0;
  sun.SunDayAt(longitude, latitude, TimeZoneHours, date, DayAnchor, &rise, &set, &energy);
  // The same arithmetic as SunlightDuration / 60.
  return {(set - rise) * 1440 / 60, energy};
}

}  // namespace xylor

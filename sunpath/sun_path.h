// Sunrise, sunset, daylight and the extraterrestrial irradiance on a
// horizontal surface for one day at one position: the computation behind the
// C exports of libSunPath.so (sunpath.h), usable directly by tests.
//
// Times are fractions of the day on the local clock of the position's zone,
// counted from the local midnight that starts the date; dates are date values
// (days from 30 December 1899). See sunpath.h for the conventions.
#pragma once

#include <limits>
#include <optional>

#include "sunpath/solar_coordinates.h"

namespace xylor {

// Solar constant, W/m2 (WMO 1981; FAO-56 uses the same 0.0820 MJ m-2 min-1).
inline constexpr double kSolarConstant = 1367.0;
// Altitude of the sun's centre at sunrise and sunset, degrees: 34' standard
// refraction plus 16' solar semi-diameter.
inline constexpr double kSunriseAltitudeDegrees = -0.833;
// Date values the library answers for: 1 January 1 to 31 December 9999.
inline constexpr double kFirstDate = -693593;
inline constexpr double kLastDate = 2958465;

// A position as the computations use it.
struct SunPosition {
  double longitude = 0;  // degrees east, -180..180
  double sinLatitude = 0;
  double cosLatitude = 1;
  int timeZone = 0;  // hours east of UTC
};

// Longitude in degrees east (-360..360), latitude in degrees north (-90..90),
// zone in whole hours east of UTC (-14..14); nothing for anything else, or a
// non-finite value.
std::optional<SunPosition> MakeSunPosition(double longitude, double latitude, int timeZone);

// Everything a date needs at one position.
struct SunDay {
  double date = 0;  // whole date value
  double sunrise = 0.5;
  double sunset = 0.5;
  // cos(zenith) = a + b * cos(hour angle), with the sun of local solar noon.
  double a = 0;
  double b = 0;
  double upHalfArc = 0;            // radians of hour angle from noon to the geometric horizon
  double sinUpHalfArc = 0;         // its sine
  double hourAngleAtMidnight = 0;  // radians; hour angle = this + 2 pi t
  double irradiance = 0;           // W/m2 at normal incidence outside the atmosphere
};

// The day of `date` (its whole part) at `position`; nothing for a date that
// is not finite or outside kFirstDate..kLastDate. Keeps no state of its own
// (the solar coordinates come from the calling thread's cache), so any
// number of threads may call it.
std::optional<SunDay> SunDayOf(const SunPosition& position, double date, double dayTime);

// Extraterrestrial energy on a horizontal surface from sunrise to sunset,
// Wh/m2: the integral the mean flux over that interval averages.
double EnergyFromRiseToSet(const SunDay& day);

// The library's one-position state: the position set last and its last date.
class SunPath {
 public:
  // Sets the position (see MakeSunPosition). Returns false for an unusable
  // one and then leaves no position set.
  bool SetPosition(double longitude, double latitude, int timeZone);
  bool HasPosition() const { return position_.has_value(); }

  // Without a position, or for a date outside kFirstDate..kLastDate or not
  // finite, every day is answered as a day without daylight at noon:
  // sunrise = sunset = 0.5, daylight 0, flux 0. Nothing returned is ever NaN.
  double Sunrise(double date, double dayTime);
  double Sunset(double date, double dayTime);
  double DaylightMinutes(double date, double dayTime);
  // Mean irradiance, W/m2, over the local-time interval [startTime, endTime]
  // of `date`; below the horizon counts 0. For endTime <= startTime the
  // irradiance at startTime.
  double MeanFlux(double date, double startTime, double endTime);

 private:
  const SunDay* DayOf(double date, double dayTime);

  // sin(angle), remembering the last two: a day's sub-intervals share their
  // bounds, so the end of one is the start of the next.
  double Sine(double angle);

  struct KnownSine {
    double angle = std::numeric_limits<double>::quiet_NaN();  // NaN matches nothing
    double sine = 0;
  };
  KnownSine sines_[2];

  std::optional<SunPosition> position_;
  std::optional<SunDay> cached_;
};

}  // namespace xylor

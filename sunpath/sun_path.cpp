// Sunrise and sunset follow the NOAA Solar Calculator (after Meeus,
// "Astronomical Algorithms", ch. 15 "Rising, Transit and Setting"): the hour
// angle at which the sun's centre reaches kSunriseAltitudeDegrees, with the
// declination and the equation of time taken at the event itself (iterated),
// not at noon: at 60 degrees north that alone moves the events by up to a
// minute around the equinoxes.
//
// The irradiance is the extraterrestrial one on a horizontal surface,
// I = S0 / r^2 * cos Z with cos Z = sin(phi) sin(delta) + cos(phi) cos(delta)
// cos(omega), integrated exactly in the hour angle omega over the part of the
// interval with the sun above the geometric horizon (the same integral gives
// the FAO-56 daily extraterrestrial radiation, Allen et al. 1998, eq. 21).
#include "sunpath/sun_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sunpath/solar_coordinates.h"

namespace xylor {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kDegree = kPi / 180;
constexpr double kMinutesPerDay = 1440;

// Two refinements bring sunrise and sunset to well under a second of the
// fixed point at any latitude below the polar circles.
constexpr int kEventRefinements = 2;

// Interval bounds beyond this many days from the date are not answered; it
// keeps the hour angles far from overflow.
constexpr double kLongestTime = 1e6;

const double kSinSunriseAltitude = std::sin(kSunriseAltitudeDegrees * kDegree);

// Integral of max(0, a + b cos w) dw over [w1, w2] (w1 <= w2) where the sun
// is up for |w - 2 pi k| <= halfArc.
double IntegralAboveHorizon(double a, double b, double halfArc, double w1, double w2) {
  if (halfArc <= 0) {
    return 0;
  }
  // Whole days first, then the remainder shorter than a day.
  const double wholeDays = std::floor((w2 - w1) / kTwoPi);
  double sum = wholeDays * 2 * (a * halfArc + b * std::sin(halfArc));
  w1 += wholeDays * kTwoPi;
  const double shift = kTwoPi * std::floor((w1 + kPi) / kTwoPi);
  w1 -= shift;  // now -pi <= w1 < pi, and w2 < w1 + 2 pi < 3 pi
  w2 -= shift;
  for (const double centre : {0.0, kTwoPi}) {
    const double lo = std::max(w1, centre - halfArc);
    const double hi = std::min(w2, centre + halfArc);
    if (hi > lo) {
      sum += a * (hi - lo) + b * (std::sin(hi - centre) - std::sin(lo - centre));
    }
  }
  return sum;
}

}  // namespace

bool SunPath::SetPosition(double longitude, double latitude, int timeZone) {
  cached_.reset();
  position_.reset();
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 360 ||
      std::abs(latitude) > 90 || timeZone < -14 || timeZone > 14) {
    return false;
  }
  Position position;
  // 350 east is 10 west: keep solar noon near the middle of the local day.
  position.longitude = std::remainder(longitude, 360.0);
  position.sinLatitude = std::sin(latitude * kDegree);
  position.cosLatitude = std::cos(latitude * kDegree);
  position.timeZone = timeZone;
  position_ = position;
  return true;
}

double SunPath::JulianDay(double wholeDate, double localTime) const {
  return kJulianDayOfDateZero + wholeDate + localTime - position_->timeZone / 24.0;
}

double SunPath::SolarNoon(double equationOfTime) const {
  // Mean solar noon moves 4 minutes per degree of longitude.
  return (720 - 4 * position_->longitude + 60 * position_->timeZone - equationOfTime) /
         kMinutesPerDay;
}

double SunPath::RefineEvent(double wholeDate, double estimate, double sign) const {
  const SolarCoordinates sun = SolarCoordinatesAt(JulianDay(wholeDate, estimate));
  const double a = position_->sinLatitude * std::sin(sun.declination);
  const double b = position_->cosLatitude * std::cos(sun.declination);
  if (b <= 0) {
    return estimate;
  }
  // Near the polar circles the sun may just fail to reach the altitude at the
  // estimate; clamping keeps the event at noon or midnight instead of NaN.
  const double cosHalfArc = std::clamp((kSinSunriseAltitude - a) / b, -1.0, 1.0);
  return SolarNoon(sun.equationOfTime) + sign * std::acos(cosHalfArc) / kTwoPi;
}

SunPath::Day SunPath::ComputeDay(double wholeDate, double dayTime) const {
  Day day;
  day.date = wholeDate;

  // The anchor seeds the search; solar noon follows from the sun there, and
  // the sun at that noon gives the day's irradiance and first estimates.
  const double seed = std::isfinite(dayTime) ? std::clamp(dayTime, 0.0, 1.0) : 0.5;
  const double firstNoon = SolarNoon(SolarCoordinatesAt(JulianDay(wholeDate, seed)).equationOfTime);
  const SolarCoordinates sun = SolarCoordinatesAt(JulianDay(wholeDate, firstNoon));
  const double noon = SolarNoon(sun.equationOfTime);

  day.a = position_->sinLatitude * std::sin(sun.declination);
  day.b = position_->cosLatitude * std::cos(sun.declination);
  day.irradiance = kSolarConstant / (sun.radiusVector * sun.radiusVector);
  // Hour angle is 0 at solar noon and grows by 2 pi per day.
  day.hourAngleAtMidnight = -kTwoPi * noon;

  // The highest and lowest sun of the day decide polar night and polar day.
  const double highest = day.a + day.b;
  const double lowest = day.a - day.b;
  if (highest <= 0) {
    day.upHalfArc = 0;
  } else if (lowest >= 0) {
    day.upHalfArc = kPi;
  } else {
    day.upHalfArc = std::acos(-day.a / day.b);
  }

  if (highest <= kSinSunriseAltitude) {
    day.sunrise = noon;
    day.sunset = noon;
  } else if (lowest >= kSinSunriseAltitude) {
    day.sunrise = 0;
    day.sunset = 1;
  } else {
    const double halfDay = std::acos((kSinSunriseAltitude - day.a) / day.b) / kTwoPi;
    day.sunrise = noon - halfDay;
    day.sunset = noon + halfDay;
    for (int i = 0; i < kEventRefinements; ++i) {
      day.sunrise = RefineEvent(wholeDate, day.sunrise, -1);
      day.sunset = RefineEvent(wholeDate, day.sunset, +1);
    }
  }
  return day;
}

const SunPath::Day* SunPath::DayOf(double date, double dayTime) {
  if (!position_ || !std::isfinite(date)) {
    return nullptr;
  }
  const double wholeDate = std::floor(date);
  if (wholeDate < kFirstDate || wholeDate > kLastDate) {
    return nullptr;
  }
  if (!cached_ || cached_->date != wholeDate) {
    cached_ = ComputeDay(wholeDate, dayTime);
  }
  return &*cached_;
}

double SunPath::Sunrise(double date, double dayTime) {
  const Day* day = DayOf(date, dayTime);
  return day ? day->sunrise : 0.5;
}

double SunPath::Sunset(double date, double dayTime) {
  const Day* day = DayOf(date, dayTime);
  return day ? day->sunset : 0.5;
}

double SunPath::DaylightMinutes(double date, double dayTime) {
  const Day* day = DayOf(date, dayTime);
  return day ? (day->sunset - day->sunrise) * kMinutesPerDay : 0;
}

double SunPath::MeanFlux(double date, double startTime, double endTime) {
  if (!std::isfinite(startTime) || !std::isfinite(endTime) || std::abs(startTime) > kLongestTime ||
      std::abs(endTime) > kLongestTime) {
    return 0;
  }
  const Day* day = DayOf(date, 0.5);
  if (day == nullptr) {
    return 0;
  }
  const double w1 = day->hourAngleAtMidnight + kTwoPi * startTime;
  const double w2 = day->hourAngleAtMidnight + kTwoPi * endTime;
  // Intervals too short to integrate are a moment.
  if (!(w2 - w1 > 1e-12)) {
    return day->irradiance * std::max(0.0, day->a + day->b * std::cos(w1));
  }
  return day->irradiance * IntegralAboveHorizon(day->a, day->b, day->upHalfArc, w1, w2) / (w2 - w1);
}

}  // namespace xylor

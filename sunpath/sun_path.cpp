// Sunrise and sunset follow the NOAA Solar Calculator (after Meeus,
// "Astronomical Algorithms", ch. 15 "Rising, Transit and Setting"): the hour
// angle at which the sun's centre reaches kSunriseAltitudeDegrees, with the
// declination and the equation of time taken at the event itself (one
// step from an estimate made with the sun at the dayTime anchor), not at
// noon: at 60 degrees north the noon sun alone moves the events by the
// better part of a minute around the equinoxes.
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
// Multiplications instead of divisions on the hot path.
constexpr double kDaysPerMinute = 1 / kMinutesPerDay;
constexpr double kDaysPerRadian = 1 / kTwoPi;

// Interval bounds beyond this many days from the date are not answered; it
// keeps the hour angles far from overflow.
constexpr double kLongestTime = 1e6;

const double kSinSunriseAltitude = std::sin(kSunriseAltitudeDegrees * kDegree);

// Local solar noon, day fraction, for an equation of time in minutes.
double SolarNoon(const SunPosition& position, double equationOfTime) {
  // Mean solar noon moves 4 minutes per degree of longitude.
  return (720 - 4 * position.longitude + 60 * position.timeZone - equationOfTime) * kDaysPerMinute;
}

// The cosine of the hour angle from noon to the sun's centre at the sunrise
// altitude for the sun as it stands at `sun`.
double CosEventHalfArc(const SunPosition& position, const SolarCoordinates& sun) {
  const double a = position.sinLatitude * sun.sinDeclination;
  const double b = position.cosLatitude * sun.cosDeclination;
  // Where the sun does not reach the altitude (polar day or night, or just
  // so near the polar circles) the clamp puts the event at midnight or noon
  // instead of NaN; b = 0 only at the poles, where the clamp does the same.
  return b > 0 ? std::clamp((kSinSunriseAltitude - a) / b, -1.0, 1.0) : (a > 0 ? -1.0 : 1.0);
}

// The arc of the anchor's sun, from which the events' arcs are reached, with
// the coefficients of acos's Taylor series about its cosine.
struct KnownArc {
  double cosine = 1;
  double angle = 0;  // acos(cosine)
  double sine = 0;   // sin(angle)
  double inverseSine = 0;
  double k2 = 0, k3 = 0, k4 = 0;  // of d^2, d^3, d^4 relative to d's
};

KnownArc ArcOf(double cosine) {
  KnownArc arc;
  arc.cosine = cosine;
  arc.angle = std::acos(cosine);
  const double q = 1 - cosine * cosine;
  arc.sine = std::sqrt(q);
  if (arc.sine > 0) {
    const double x = cosine;
    const double x2 = x * x;
    arc.inverseSine = 1 / arc.sine;
    const double inverseQ = arc.inverseSine * arc.inverseSine;
    arc.k2 = x / 2 * inverseQ;
    arc.k3 = (1 + 2 * x2) / 6 * inverseQ * inverseQ;
    arc.k4 = x * (3 + 2 * x2) / 8 * inverseQ * inverseQ * inverseQ;
  }
  return arc;
}

// acos(y) for y near a known arc: the events' suns differ from the anchor's
// by the sun's motion over a few hours, so the Taylor series to the fourth
// order gives acos(y) to within 1e-12 rad (1e-8 s of time) for a fraction
// of the cost of acos. Where the remainder could be larger (near the polar
// circles, or a far-off estimate) acos itself.
double AcosNear(const KnownArc& known, double y) {
  const double d = y - known.cosine;
  const double m = std::max(std::abs(known.cosine), std::abs(y));
  const double q = 1 - m * m;
  // The fifth-order term is at most d^5 / 120 * 105 / q^4.5 on [x, y];
  // compared squared, so no root is taken.
  const double d2 = d * d;
  const double d5 = d2 * d2 * d;
  const double q2 = q * q;
  const double q9 = q2 * q2 * q2 * q2 * q;
  if (!(known.sine > 0 && 0.765625 * d5 * d5 <= 1e-24 * q9)) {
    return std::acos(y);
  }
  return known.angle - d * known.inverseSine * (1 + d * (known.k2 + d * (known.k3 + d * known.k4)));
}

// acos(y) for y whose sine sqrt(1 - y^2) is known, near a known arc: the
// arc less asin of the sine of the difference, by its series, within
// 1e-13 rad for differences up to 0.05 rad (the geometric horizon and the
// sunrise altitude lie 0.01 to 0.05 rad of hour angle apart away from the
// polar circles); acos itself further off.
double AcosNear(const KnownArc& known, double y, double sineOfY) {
  const double z = known.sine * y - known.cosine * sineOfY;  // sin(known - acos(y))
  const double cosDifference = known.cosine * y + known.sine * sineOfY;
  if (!(std::abs(z) <= 0.05 && cosDifference > 0)) {
    return std::acos(y);
  }
  const double z2 = z * z;
  return known.angle - z * (1 + z2 * (1.0 / 6 + z2 * (3.0 / 40 + z2 * (5.0 / 112))));
}

// Sunrise (sign -1) or sunset (+1) of the date for the sun as it stands at
// `sun` (evaluated at an estimate of that event).
double EventFromSunAt(const SunPosition& position, const SolarCoordinates& sun, double sign,
                      const KnownArc& anchorArc) {
  return SolarNoon(position, sun.equationOfTime) +
         sign * AcosNear(anchorArc, CosEventHalfArc(position, sun)) * kDaysPerRadian;
}

SunDay ComputeDay(const SunPosition& position, double wholeDate, double dayTime) {
  SunDay day;
  day.date = wholeDate;

  // The sun at the anchor gives first estimates of the events; the sun taken
  // at each estimate gives the event. One such step leaves well under a
  // second: the sun moves too little in the minute or so the estimate is
  // off.
  const SolarDay& solar = SolarDayOf(wholeDate, position.timeZone);
  const double anchor = std::isfinite(dayTime) ? std::clamp(dayTime, 0.0, 1.0) : 0.5;
  // Callers anchor at noon; its sun is kept with the date.
  const SolarCoordinates anchorSun = anchor == 0.5 ? solar.Noon() : solar.At(anchor);
  const double anchorNoon = SolarNoon(position, anchorSun.equationOfTime);
  const KnownArc anchorArc = ArcOf(CosEventHalfArc(position, anchorSun));
  const double anchorHalfArc = anchorArc.angle * kDaysPerRadian;
  const SolarCoordinates riseSun = solar.At(anchorNoon - anchorHalfArc);
  const SolarCoordinates setSun = solar.At(anchorNoon + anchorHalfArc);

  // The day's sun for the irradiance: the mean of the two, that is the sun
  // of solar noon to well within the accuracy of the theory.
  SolarCoordinates sun;
  sun.sinDeclination = (riseSun.sinDeclination + setSun.sinDeclination) / 2;
  sun.cosDeclination = std::sqrt(1 - sun.sinDeclination * sun.sinDeclination);
  sun.equationOfTime = (riseSun.equationOfTime + setSun.equationOfTime) / 2;
  sun.radiusVector = (riseSun.radiusVector + setSun.radiusVector) / 2;
  const double noon = SolarNoon(position, sun.equationOfTime);

  day.a = position.sinLatitude * sun.sinDeclination;
  day.b = position.cosLatitude * sun.cosDeclination;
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
    const double cosUpHalfArc = -day.a / day.b;
    day.sinUpHalfArc = std::sqrt(1 - cosUpHalfArc * cosUpHalfArc);
    day.upHalfArc = AcosNear(anchorArc, cosUpHalfArc, day.sinUpHalfArc);
  }

  if (highest <= kSinSunriseAltitude) {
    day.sunrise = noon;
    day.sunset = noon;
  } else if (lowest >= kSinSunriseAltitude) {
    day.sunrise = 0;
    day.sunset = 1;
  } else {
    day.sunrise = EventFromSunAt(position, riseSun, -1, anchorArc);
    day.sunset = EventFromSunAt(position, setSun, +1, anchorArc);
  }
  return day;
}

// Integral of max(0, a + b cos w) dw over [w1, w2] (w1 <= w2) where the sun
// is up for |w - 2 pi k| <= halfArc; `sine` answers sin for the bounds of
// the usual case.
template <typename Sine>
double IntegralAboveHorizon(double a, double b, double halfArc, double w1, double w2, Sine sine) {
  if (halfArc <= 0) {
    return 0;
  }
  // The usual call: a part of the day around its own noon.
  if (w1 >= -kPi && w2 <= kPi) {
    const double lo = std::max(w1, -halfArc);
    const double hi = std::min(w2, halfArc);
    return hi > lo ? a * (hi - lo) + b * (sine(hi) - sine(lo)) : 0;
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

std::optional<SunPosition> MakeSunPosition(double longitude, double latitude, int timeZone) {
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 360 ||
      std::abs(latitude) > 90 || timeZone < -14 || timeZone > 14) {
    return std::nullopt;
  }
  SunPosition position;
  // 350 east is 10 west: keep solar noon near the middle of the local day.
  position.longitude = std::remainder(longitude, 360.0);
  position.sinLatitude = std::sin(latitude * kDegree);
  position.cosLatitude = std::cos(latitude * kDegree);
  position.timeZone = timeZone;
  return position;
}

std::optional<SunDay> SunDayOf(const SunPosition& position, double date, double dayTime) {
  if (!std::isfinite(date)) {
    return std::nullopt;
  }
  const double wholeDate = std::floor(date);
  if (wholeDate < kFirstDate || wholeDate > kLastDate) {
    return std::nullopt;
  }
  return ComputeDay(position, wholeDate, dayTime);
}

double EnergyFromRiseToSet(const SunDay& day) {
  if (!(day.sunset > day.sunrise)) {
    return 0;
  }
  const double w1 = day.hourAngleAtMidnight + kTwoPi * day.sunrise;
  const double w2 = day.hourAngleAtMidnight + kTwoPi * day.sunset;
  // The events lie beyond the geometric horizon, so the bounds are usually
  // the day arc itself, whose sine is known.
  auto sine = [&](double angle) {
    if (angle == day.upHalfArc && day.sinUpHalfArc > 0) {
      return day.sinUpHalfArc;
    }
    if (angle == -day.upHalfArc && day.sinUpHalfArc > 0) {
      return -day.sinUpHalfArc;
    }
    return std::sin(angle);
  };
  // Mean irradiance times the interval: W/m2 * (w2 - w1) / (2 pi) days * 24 h.
  return day.irradiance * IntegralAboveHorizon(day.a, day.b, day.upHalfArc, w1, w2, sine) *
         (24 * kDaysPerRadian);
}

bool SunPath::SetPosition(double longitude, double latitude, int timeZone) {
  cached_.reset();
  position_ = MakeSunPosition(longitude, latitude, timeZone);
  return position_.has_value();
}

const SunDay* SunPath::DayOf(double date, double dayTime) {
  if (!position_ || !std::isfinite(date)) {
    return nullptr;
  }
  const double wholeDate = std::floor(date);
  if (wholeDate < kFirstDate || wholeDate > kLastDate) {
    return nullptr;
  }
  if (!cached_ || cached_->date != wholeDate) {
    cached_ = ComputeDay(*position_, wholeDate, dayTime);
  }
  return &*cached_;
}

double SunPath::Sunrise(double date, double dayTime) {
  const SunDay* day = DayOf(date, dayTime);
  return day ? day->sunrise : 0.5;
}

double SunPath::Sunset(double date, double dayTime) {
  const SunDay* day = DayOf(date, dayTime);
  return day ? day->sunset : 0.5;
}

double SunPath::DaylightMinutes(double date, double dayTime) {
  const SunDay* day = DayOf(date, dayTime);
  return day ? (day->sunset - day->sunrise) * kMinutesPerDay : 0;
}

double SunPath::Sine(double angle) {
  for (const auto& known : sines_) {
    if (known.angle == angle) {
      return known.sine;
    }
  }
  sines_[1] = sines_[0];
  sines_[0] = {angle, std::sin(angle)};
  return sines_[0].sine;
}

double SunPath::MeanFlux(double date, double startTime, double endTime) {
  if (!std::isfinite(startTime) || !std::isfinite(endTime) || std::abs(startTime) > kLongestTime ||
      std::abs(endTime) > kLongestTime) {
    return 0;
  }
  const SunDay* day = DayOf(date, 0.5);
  if (day == nullptr) {
    return 0;
  }
  const double w1 = day->hourAngleAtMidnight + kTwoPi * startTime;
  const double w2 = day->hourAngleAtMidnight + kTwoPi * endTime;
  // Intervals too short to integrate are a moment.
  if (!(w2 - w1 > 1e-12)) {
    return day->irradiance * std::max(0.0, day->a + day->b * std::cos(w1));
  }
  return day->irradiance *
         IntegralAboveHorizon(day->a, day->b, day->upHalfArc, w1, w2,
                              [this](double angle) { return Sine(angle); }) /
         (w2 - w1);
}

}  // namespace xylor

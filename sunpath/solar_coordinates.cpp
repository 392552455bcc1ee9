#include "sunpath/solar_coordinates.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace xylor {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

}  // namespace

SolarCoordinates SolarCoordinatesAt(double julianDay) {
  // Julian centuries from J2000.0 (Meeus 25.1).
  const double t = (julianDay - 2451545.0) / 36525.0;

  // Geometric mean longitude L0 and mean anomaly M, degrees (25.2, 25.3).
  const double meanLongitude = std::fmod(280.46646 + t * (36000.76983 + t * 0.0003032), 360.0);
  const double meanAnomaly = 357.52911 + t * (35999.05029 - t * 0.0001537);
  // Eccentricity of the earth's orbit (25.4).
  const double eccentricity = 0.016708634 - t * (0.000042037 + t * 0.0000001267);

  const double m = meanAnomaly * kDegree;
  const double sinM = std::sin(m);
  const double cosM = std::cos(m);
  const double sin2M = 2 * sinM * cosM;
  const double sin3M = sinM * (3 - 4 * sinM * sinM);

  // Equation of the centre, degrees.
  const double centre = sinM * (1.914602 - t * (0.004817 + t * 0.000014)) +
                        sin2M * (0.019993 - t * 0.000101) + sin3M * 0.000289;
  const double trueLongitude = meanLongitude + centre;
  // Radius vector (25.5), AU, with the true anomaly M + C. The centre is
  // below 2 degrees, so short series give cos(M + C) to 1e-11 without
  // another cosine.
  const double c = centre * kDegree;
  const double c2 = c * c;
  const double cosC = 1 - c2 / 2 * (1 - c2 / 12);
  const double sinC = c * (1 - c2 / 6 * (1 - c2 / 20));
  const double cosTrueAnomaly = cosM * cosC - sinM * sinC;
  const double radius =
      1.000001018 * (1 - eccentricity * eccentricity) / (1 + eccentricity * cosTrueAnomaly);

  // Apparent longitude: nutation and aberration through the longitude of the
  // moon's ascending node omega.
  const double omega = (125.04 - 1934.136 * t) * kDegree;
  const double sinOmega = std::sin(omega);
  const double cosOmega = std::cos(omega);
  const double apparentLongitude = (trueLongitude - 0.00569 - 0.00478 * sinOmega) * kDegree;

  // Mean obliquity of the ecliptic (22.2), corrected for nutation.
  const double meanObliquity =
      23.0 + (26.0 + (21.448 - t * (46.8150 + t * (0.00059 - t * 0.001813))) / 60.0) / 60.0;
  const double obliquity = (meanObliquity + 0.00256 * cosOmega) * kDegree;

  const double sinObliquity = std::sin(obliquity);
  const double cosObliquity = std::cos(obliquity);

  SolarCoordinates sun;
  // sin(delta) = sin(epsilon) sin(lambda) (Meeus 25.7).
  sun.sinDeclination = sinObliquity * std::sin(apparentLongitude);
  sun.cosDeclination = std::sqrt(1 - sun.sinDeclination * sun.sinDeclination);
  sun.radiusVector = radius;

  // Equation of time (Meeus 28.3, Smart's series), radians of hour angle;
  // y = tan^2(epsilon / 2).
  const double y = (1 - cosObliquity) / (1 + cosObliquity);
  const double l0 = meanLongitude * kDegree;
  const double sin2L0 = std::sin(2 * l0);
  const double cos2L0 = std::cos(2 * l0);
  const double sin4L0 = 2 * sin2L0 * cos2L0;
  const double equation = y * sin2L0 - 2 * eccentricity * sinM +
                          4 * eccentricity * y * sinM * cos2L0 - 0.5 * y * y * sin4L0 -
                          1.25 * eccentricity * eccentricity * sin2M;
  // One degree of hour angle is four minutes of time.
  sun.equationOfTime = 4 * equation / kDegree;
  return sun;
}

SolarDay::SolarDay(double wholeDate, int timeZone) : wholeDate_(wholeDate), timeZone_(timeZone) {
  const double noon = kJulianDayOfDateZero + wholeDate + 0.5 - timeZone / 24.0;
  SolarCoordinates sun[5];  // at noon - 1, - 0.5, 0, + 0.5, + 1 day
  for (int i = 0; i < 5; ++i) {
    sun[i] = SolarCoordinatesAt(noon + (i - 2) * 0.5);
  }
  // The quartic through the five values: its even and odd parts from the
  // sums and differences of the values symmetric about noon.
  auto through = [&](double SolarCoordinates::*value) {
    const double f0 = sun[2].*value;
    const double evenHalf = (sun[1].*value + sun[3].*value) / 2 - f0;
    const double evenOne = (sun[0].*value + sun[4].*value) / 2 - f0;
    const double oddHalf = (sun[3].*value - sun[1].*value) / 2;
    const double oddOne = (sun[4].*value - sun[0].*value) / 2;
    Quartic q;
    q.c[0] = f0;
    q.c[2] = (16 * evenHalf - evenOne) / 3;
    q.c[4] = evenOne - q.c[2];
    q.c[1] = (8 * oddHalf - oddOne) / 3;
    q.c[3] = oddOne - q.c[1];
    return q;
  };
  sinDeclination_ = through(&SolarCoordinates::sinDeclination);
  equationOfTime_ = through(&SolarCoordinates::equationOfTime);
  radiusVector_ = through(&SolarCoordinates::radiusVector);
  noon_ = At(0.5);
}

SolarCoordinates SolarDay::At(double localTime) const {
  const double u = localTime - 0.5;
  SolarCoordinates sun;
  sun.sinDeclination = sinDeclination_.At(u);
  sun.cosDeclination = std::sqrt(1 - sun.sinDeclination * sun.sinDeclination);
  sun.equationOfTime = equationOfTime_.At(u);
  sun.radiusVector = radiusVector_.At(u);
  return sun;
}

const SolarDay& SolarDayOf(double wholeDate, int timeZone) {
  // Direct-mapped by date: two years of dates stay side by side, which holds
  // the seasons of a batch or a map.
  constexpr std::size_t kSlots = 1024;
  struct Slot {
    bool used = false;
    SolarDay day;
  };
  thread_local std::array<Slot, kSlots> slots;
  const auto key = static_cast<std::int64_t>(wholeDate);
  Slot& slot = slots[static_cast<std::size_t>(key) % kSlots];
  if (!slot.used || slot.day.WholeDate() != wholeDate || slot.day.TimeZone() != timeZone) {
    slot.day = SolarDay(wholeDate, timeZone);
    slot.used = true;
  }
  return slot.day;
}

}  // namespace xylor

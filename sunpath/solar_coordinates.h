// Apparent position of the sun seen from the earth's centre, for the
// sun-position library. Low-precision solar coordinates after J. Meeus,
// "Astronomical Algorithms" (2nd ed., 1998), chapter 25 "Solar Coordinates"
// and chapter 28 "Equation of Time", in the form of the NOAA Solar Calculator
// (NOAA Global Monitoring Laboratory). Declination is good to about 0.01
// degree and the equation of time to a few seconds within 1900-2100.
#pragma once

namespace xylor {

// Julian day of the date value 0 (30 December 1899, 00:00 UT).
inline constexpr double kJulianDayOfDateZero = 2415018.5;

struct SolarCoordinates {
  // Declination delta (positive north) as its sine and cosine, which is all
  // the hour-angle formulas need.
  double sinDeclination = 0;
  double cosDeclination = 1;
  double equationOfTime = 0;  // minutes: apparent minus mean solar time
  double radiusVector = 1;    // earth-sun distance, astronomical units
};

// The sun at the instant `julianDay` (UT; the difference to TT is ignored,
// it moves the sun by less than 0.001 degree).
SolarCoordinates SolarCoordinatesAt(double julianDay);

// The sun through one local day: the series evaluated at five instants, from
// noon of the day before to noon of the day after (the sunrise and sunset
// estimates of far-off meridians fall half a day outside the date), and the
// polynomial through them for the instants between. The coordinates change
// so smoothly that it stays within 5e-12 of the series in sin(declination)
// and in the radius vector (AU) and within 5e-9 minutes in the equation of
// time, the rounding noise of the series itself; at the local noon of the
// date it is the series.
class SolarDay {
 public:
  SolarDay() = default;
  // `wholeDate` a whole date value, `timeZone` hours east of UTC.
  SolarDay(double wholeDate, int timeZone);
  // The sun at `localTime` (day fraction from the local midnight of the date).
  SolarCoordinates At(double localTime) const;
  // At(0.5), kept: every place of a date starts from the sun of its noon.
  const SolarCoordinates& Noon() const { return noon_; }

  double WholeDate() const { return wholeDate_; }
  int TimeZone() const { return timeZone_; }

 private:
  // A quartic in u = t - 0.5, the days from the local noon.
  struct Quartic {
    double c[5] = {};
    double At(double u) const { return c[0] + u * (c[1] + u * (c[2] + u * (c[3] + u * c[4]))); }
  };
  double wholeDate_ = 0;
  int timeZone_ = 0;
  Quartic sinDeclination_, equationOfTime_, radiusVector_;
  SolarCoordinates noon_;
};

// The SolarDay of a date from a cache of the calling thread: a place's season
// meets each date again at every other place, and the series costs most of a
// place's sun terms. Thread-safe; the reference stays valid until this
// thread's next call.
const SolarDay& SolarDayOf(double wholeDate, int timeZone);

}  // namespace xylor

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

}  // namespace xylor

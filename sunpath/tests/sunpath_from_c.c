/* Compiled as C (with -pedantic-errors): sunpath.h must stay a valid C
 * header, and a C caller reaches the library through it. */
#include "sunpath/sunpath.h"

double SunPathDaylightFromC(double longitude, double latitude, int32_t timeZone, double date) {
  SetGeoParam(longitude, latitude, timeZone);
  return SunlightDuration(date, 0.5);
}

double SunPathDayEnergyFromC(double date) {
  const double rise = SunriseTime(date, 0.5);
  const double set = SunsetTime(date, 0.5);
  return EnergyFlux(date, rise, set) * (set - rise) * 24;
}

double SunPathDayEnergyAtFromC(double longitude, double latitude, double date) {
  double energy = -1;
  return SunDayAt(longitude, latitude, 1, date, 0.5, 0, 0, &energy) == 1 ? energy : -1;
}

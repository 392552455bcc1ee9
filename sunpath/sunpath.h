/* Sun-position library (libSunPath.so): sunrise, sunset, daylight and the
 * extraterrestrial energy flux on a horizontal surface at one geographic
 * position. Loaded at run time by name ("SunPath.DLL"); valid C.
 *
 * Units and conventions
 * - Dates are date values: days counted from 30 December 1899, the fraction
 *   being the time of day. Only the whole-day part of a `date` argument is used.
 * - Times (results of SunriseTime/SunsetTime and the interval bounds of
 *   EnergyFlux) are fractions of the day, 0 <= t < 1, on the local clock of the
 *   zone set with SetGeoParam.
 * - The integer argument of SetGeoParam is that zone: hours east of UTC
 *   (1 = Central European standard time, no daylight saving).
 * - The constant 0.5 the callers pass as `dayTime` is the local time of day
 *   (as a day fraction; 0.5 = noon) that picks the solar day: the sunrise
 *   before and the sunset after that moment are answered.
 * - Sunrise and sunset are the moments the sun's centre is 0.833 degrees below
 *   the horizon (refraction plus the solar semi-diameter). On a day without
 *   sunrise (polar night) rise = set = local solar noon and the daylight is 0;
 *   on a day without sunset (polar day) rise = 0, set = 1.
 *
 * State: the position is process-wide and every call refers to the one set
 * last. Nothing here is thread-safe, as the callers are single-threaded.
 */
#ifndef XYLOR_SUNPATH_H
#define XYLOR_SUNPATH_H

#include <stdint.h>

#include "common/xylor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the position: longitude in degrees east, latitude in degrees north,
 * time zone in whole hours east of UTC. */
XYLOR_API void SetGeoParam(double longitude, double latitude, int32_t timeZone);

/* Local time of sunrise of `date`, as a fraction of the day. */
XYLOR_API double SunriseTime(double date, double dayTime);

/* Local time of sunset of `date`, as a fraction of the day. */
XYLOR_API double SunsetTime(double date, double dayTime);

/* Daylight of `date` in minutes: (sunset - sunrise) * 1440. */
XYLOR_API double SunlightDuration(double date, double dayTime);

/* Mean extraterrestrial irradiance on a horizontal surface, W/m2, over the
 * local-time interval [startTime, endTime] of `date` (day fractions), counting
 * 0 while the sun is below the horizon. Solar constant and orbital eccentricity
 * are included, so flux * (endTime - startTime) * 24 is the energy in Wh/m2.
 * For endTime <= startTime the instantaneous irradiance at startTime. */
XYLOR_API double EnergyFlux(double date, double startTime, double endTime);

#ifdef __cplusplus
}
#endif

#endif

/* Sun-position library (libSunPath.so): sunrise, sunset, daylight and the
 * extraterrestrial energy flux on a horizontal surface at one geographic
 * position. Loaded at run time by name ("SunPath.DLL"); valid C.
 *
 * Units and conventions
 * - Dates are date values: days counted from 30 December 1899, the fraction
 *   being the time of day. Only the whole-day part of a `date` argument is used.
 * - Times (results of SunriseTime/SunsetTime and the interval bounds of
 *   EnergyFlux) are fractions of the day on the local clock of the zone set
 *   with SetGeoParam, counted from the local midnight that starts `date`:
 *   normally 0 <= t < 1. Near the polar circles, or far from the zone's
 *   meridian, a sunset just after midnight is answered as t > 1 (and a
 *   sunrise just before as t < 0), so that set - rise stays the daylight.
 * - The integer argument of SetGeoParam is that zone: hours east of UTC
 *   (1 = Central European standard time, no daylight saving).
 * - The constant 0.5 the callers pass as `dayTime` is the local time of day
 *   (as a day fraction; 0.5 = noon) that picks the solar day: the sunrise
 *   before and the sunset after the solar noon of `date` are answered.
 *   dayTime only seeds the search (values are clamped to 0..1, NaN counts as
 *   0.5); any value within the day gives the same events to within a second.
 * - Sunrise and sunset are the moments the sun's centre is 0.833 degrees below
 *   the horizon (refraction plus the solar semi-diameter). On a day without
 *   sunrise (polar night) rise = set = local solar noon and the daylight is 0;
 *   on a day without sunset (polar day) rise = 0, set = 1.
 * - Nothing returned is NaN and no call fails loudly: before a valid position
 *   is set, after an unusable one (reported on standard error by
 *   SetGeoParam), or for a date that is not finite or outside the years
 *   1..9999, every day is answered as rise = set = 0.5 with no daylight and
 *   a flux of 0.
 *
 * Accuracy: sunrise and sunset within 5 seconds of a full ephemeris between
 * 35 and 60 degrees north (low-precision solar coordinates of Meeus,
 * "Astronomical Algorithms", as in the NOAA Solar Calculator).
 *
 * State: the position of SetGeoParam is process-wide and the calls above
 * SunDayAt refer to the one set last; they are not thread-safe. The last
 * date's quantities are kept, so the calls for one date cost little after the
 * first. SunDayAt takes its position with the call, keeps nothing of it and
 * may be called from any number of threads at once.
 */
#ifndef XYLOR_SUNPATH_H
#define XYLOR_SUNPATH_H

#include <stdint.h>

#include "common/xylor_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the position: longitude in degrees east (-360..360), latitude in
 * degrees north (-90..90), time zone in whole hours east of UTC (-14..14).
 * Anything else leaves no position set and is reported on standard error. */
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
 * The integral is exact, so a few sub-intervals of a day give its exact sum.
 * For endTime <= startTime the instantaneous irradiance at startTime. */
XYLOR_API double EnergyFlux(double date, double startTime, double endTime);

/* One date at a position given with the call (the arguments of SetGeoParam),
 * for callers that ask many places, possibly from several threads: the
 * sunrise and sunset as SunriseTime and SunsetTime answer them for that
 * position, and the extraterrestrial energy on a horizontal surface from
 * sunrise to sunset in Wh/m2 (EnergyFlux over that interval times its hours).
 * Returns 1; for an unusable position or date 0, with the day without
 * daylight (0.5, 0.5, 0). A null output pointer is skipped. */
XYLOR_API int32_t SunDayAt(double longitude, double latitude, int32_t timeZone, double date,
                           double dayTime, double* sunrise, double* sunset, double* energy);

#ifdef __cplusplus
}
#endif

#endif

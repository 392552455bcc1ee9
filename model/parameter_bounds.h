// The values a run accepts for the model parameters and the run settings, one
// definition for every program that takes them from a person (the command
// line, the desktop's edits). Outside them a run is meaningless, and the
// extremes would overflow to infinite or undefined results. Qt-free.
#pragma once

#include <string>

#include "model/model_params.h"

namespace xylor {

// low..high, both included; unit for messages ("" when none).
struct ValueRange {
  double Low;
  double High;
  const char* Unit;
};

// K at least one degree-day keeps G finite; a season holds a few
// generations, so the G lag stays within a few either way; a day has 24 hours.
inline constexpr ValueRange KRange{1, 100000, "degree-days"};
inline constexpr ValueRange StartDayRange{1, 366, ""};
inline constexpr ValueRange DayLengthRange{0, 24, "h"};
inline constexpr ValueRange GlagRange{-10, 10, "generations"};
inline constexpr ValueRange SiteAltitudeRange{MinSiteAltitude, MaxSiteAltitude, "m"};
// Lapse rates of the air temperature are about -0.01 C/m; ten times that over
// the altitude range already moves a temperature by hundreds of degrees.
inline constexpr ValueRange LapseRateRange{-0.1, 0.1, "C per m"};
// The calendar years the date values and the sun-position library cover.
inline constexpr ValueRange YearRange{1, 9999, ""};
inline constexpr ValueRange LatitudeRange{-90, 90, "degrees"};
inline constexpr ValueRange LongitudeRange{-180, 180, "degrees"};

// Whether value lies in the range; NaN never does.
constexpr bool InRange(const ValueRange& range, double value) {
  return value >= range.Low && value <= range.High;
}

// "1..100000 degree-days", the bounds in plain decimals (never 1e+05).
std::string RangeText(const ValueRange& range);

}  // namespace xylor

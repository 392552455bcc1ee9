// The model's parameter set and the shared result types of the
// phenology model. Units: temperatures in degrees C, altitudes in m, radiation
// in Wh/m2, day length in hours, G in generations.
#pragma once

#include <cstdint>

#include "common/date_time.h"

namespace xylor {

// Returned by the model library when no model answers a request. Its bit
// pattern is C0C387FEB851EB85.
inline constexpr double MissingValue = -9999.99;

// Altitudes a run accepts for a site or station, m: the span of the dry land
// (Dead Sea to Everest) with a margin. Beyond them the lapse rates would give
// temperatures no weather has.
inline constexpr double MinSiteAltitude = -500;
inline constexpr double MaxSiteAltitude = 9000;

struct TModelParams {
  double K = 557.0;                  // thermal constant, degree-days ("parameter_K")
  double SwarmingThreshold = 140.0;  // degree-days, fixed
  std::int32_t StartDay = 92;        // day of year ("StartDay")
  double DayLength = 14.5;           // day-length threshold, hours ("parDayLength")
  float StandardAltitude = 0.0f;     // reference altitude of the station, m
  double DegPerMavg = -0.005;        // lapse rate of the mean temperature, C per m
  double DegPerMmax = -0.0107;       // lapse rate of the maximum temperature, C per m
  double Glag = 0.0;                 // G lag, generations ("parameter_Glag")
  std::int32_t SunCalc = 0;          // radiation source: 0, 1 or other

  friend bool operator==(const TModelParams&, const TModelParams&) = default;
};

// The answer of one location run.
struct TModelResult {
  double Value = MissingValue;  // per-day index of the last day computed
  TDateTime Date = 0;           // the last day computed
  double PrognosisValue = MissingValue;
  TDateTime PrognosisDate = 0;
  bool Terminated = false;   // the short-day end was reached
  std::int32_t OnsetDy = 0;  // day of year of the swarming onset, 0 before it
};

}  // namespace xylor

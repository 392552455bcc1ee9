// A whole season over weather rows: altitude correction, radiation by the
// radiation source, and the season run, with the parameter set in force.
#pragma once

#include <span>

#include "model/season_run.h"

namespace xylor {

struct SeasonSettings {
  int Year = 0;
  float Altitude = 0;  // target altitude, m; 0 or below: no correction
  ShortDayPolicy Policy = ShortDayPolicy::Stop;
  bool StoreUnclippedG = false;
};

// Day length from the sun-position library at the position set last.
class SunLibraryDayLength : public DayLengthSource {
 public:
  double HoursOf(TDateTime date) override;
};

// One day length for every date (a precomputed or assumed value).
class FixedDayLength : public DayLengthSource {
 public:
  explicit FixedDayLength(double hours) : hours_(hours) {}
  double HoursOf(TDateTime) override { return hours_; }

 private:
  double hours_;
};

// Runs the rows (one year, date order, from the start day on) until the stop
// policy ends the run. Reads G lag, radiation source, lapse rates and the
// reference altitude from ModelParams(). Throws WeatherValueError for a value
// the run uses on its row that is missing or impossible (values a row does not
// use are not looked at), SunLibraryUnavailable when the radiation source or
// the development phase needs the sun-position library and it is not loaded.
TSeasonRun RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                     DayLengthSource& dayLength);

// The same with a parameter set of the caller's (a model that keeps its own).
TSeasonRun RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                     DayLengthSource& dayLength, const TModelParams& params);

}  // namespace xylor

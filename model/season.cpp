/*
 * Implements the weather-row adapter, the sun terms at the library's set position and the season
 * loop. RunSeason wraps each row with the date of its day of year, the row rules and the caller's
 * sun terms, hands it to a SeasonRun, and stops at the first row AddDay refuses. The run's state
 * at that point is the result.
 */
#include "model/season.h"

#include "model/phenology.h"
#include "model/sun_library.h"
#include "model/weather_checks.h"

namespace xylor {

// The base version keeps nothing: each call asks for the potential radiation again.
double SunTerms::PotentialTermOn(TDateTime dayDate, const RadiationModelSet& set) {
  return PotentialTerm(PotentialRadiationOn(dayDate), set);
}

double SunAtSetPosition::HoursOf(TDateTime date) {
  return DayLength(date);
}

double SunAtSetPosition::PotentialRadiationOn(TDateTime dayDate) {
  return xylor::PotentialRadiationOn(dayDate);
}

// The row's value is checked only when the run asks for it, then moved to the target altitude with
// the lapse rate of the maximum.
double WeatherRowValues::MaxT() {
  return AltitudeCorrection(rules_.Altitude, rules_.Params.DegPerMmax,
                            CheckedTemperature(row_, "maxT", row_.maxT),
                            rules_.Params.StandardAltitude);
}

double WeatherRowValues::AvgT() {
  return AltitudeCorrection(rules_.Altitude, rules_.Params.DegPerMavg,
                            CheckedTemperature(row_, "avgT", row_.avgT),
                            rules_.Params.StandardAltitude);
}

double WeatherRowValues::Radiation() {
  double radiation = 0;
  // Source 0 reads the measured radiation, source 1 combines the sunshine hours with the potential
  // term, and any other value uses a share of the potential radiation.
  if (rules_.Params.SunCalc == 0) {
    radiation = CheckedRadiationValue(row_, "E_Wh_m2", row_.E_Wh_m2, MaxDailyRadiation);
  } else if (rules_.Params.SunCalc == 1) {
    const double sunshine = CheckedRadiationValue(row_, "Sun_h", row_.Sun_h, MaxSunshineHours);
    const double potential = sun_.PotentialTermOn(dayDate_, rules_.Coefficients);
    // A NaN term means the caller has none, so it is computed from this row's sunshine.
    const double term =
        std::isnan(sunshineTerm_) ? SunshineTerm(sunshine, rules_.Coefficients) : sunshineTerm_;
    radiation = RadiationFromTerms(potential, term);
  } else {
    radiation = PotentialRadiationShare * sun_.PotentialRadiationOn(dayDate_);
  }
  // The factor applies to every source.
  return radiation * rules_.RadiationFactor;
}

SeasonState RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                      SunTerms& sun, const TModelParams& params,
                      const RadiationModelSet& coefficients) {
  const RowRules rules{params, coefficients, settings.Altitude};
  SeasonRun run(settings.Year, params, settings.Policy, settings.StoreUnclippedG);
  for (const TWeatherDay& row : rows) {
    // The sun terms get the date built from the year and the row's day of year, while the run
    // itself gets the row's own date.
    WeatherRowValues values(row, DateOfDayOfYear(settings.Year, row.dy), rules, sun);
    // False means the stop policy ended the run, so later rows would be ignored anyway.
    if (!run.AddDay(row.dy, row.dat, values, sun)) {
      break;
    }
  }
  return run.State();
}

}  // namespace xylor

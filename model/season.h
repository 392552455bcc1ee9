// A whole season over weather rows: the one adapter that turns a weather row
// into the values the season run asks for (altitude correction, radiation by
// the radiation source), and the season run with a parameter set, a
// radiation coefficient set and the sun terms of the place given by the
// caller.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "model/season_run.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

namespace xylor {

struct SeasonSettings {
  int Year = 0;
  std::optional<float> Altitude;  // target altitude, m; none: the station's (no correction)
  ShortDayPolicy Policy = ShortDayPolicy::Stop;
  bool StoreUnclippedG = false;
};

// The sun terms of one place, the place passed to the sun-position library
// with every call (nothing process-wide is set or read), each date asked
// once: the day length and the radiation of a row share their date.
class PlaceSun final : public SunTerms {
 public:
  PlaceSun(double longitude, double latitude) : longitude_(longitude), latitude_(latitude) {}
  double HoursOf(TDateTime date) override { return At(date).DayLength; }
  double PotentialRadiationOn(TDateTime dayDate) override { return At(dayDate).PotentialRadiation; }

 private:
  const SunDayTerms& At(TDateTime date) {
    const double wholeDate = std::floor(date);
    if (wholeDate != date_) {
      terms_ = SunTermsAt(longitude_, latitude_, wholeDate);
      date_ = wholeDate;
    }
    return terms_;
  }

  double longitude_, latitude_;
  double date_ = std::numeric_limits<double>::quiet_NaN();
  SunDayTerms terms_;
};

// The sun-position library at the position set last (SetSunPosition), the
// position the C exports leave for their callers: checks compare a place's
// sun terms with it. Runs pass their place (PlaceSun).
class SunAtSetPosition : public SunTerms {
 public:
  double HoursOf(TDateTime date) override;
  double PotentialRadiationOn(TDateTime dayDate) override;
};

// One day length for every date (a precomputed or assumed value); the
// potential radiation still comes from the library at the position set last.
class FixedDayLength : public SunAtSetPosition {
 public:
  explicit FixedDayLength(double hours) : hours_(hours) {}
  double HoursOf(TDateTime) override { return hours_; }

 private:
  double hours_;
};

// What turns a row into the run's values: the parameter set (lapse rates,
// reference altitude, radiation source), the coefficient set of the
// radiation from sunshine, the target altitude and a factor on the radiation.
struct RowRules {
  const TModelParams& Params;
  const RadiationModelSet& Coefficients;
  std::optional<float> Altitude;  // none: no altitude correction
  double RadiationFactor = 1;
};

// A weather row's values as the run asks for them: checked and corrected to
// the target altitude only then, so a value the row does not need may be
// missing. Radiation by source: 0 the row's E_Wh_m2, 1 from its Sun_h and the
// day's potential radiation, other 0.4 of the potential radiation; times the
// radiation factor. `sunshineTerm` is SunshineTerm of the row's Sun_h when
// the caller has it already (NaN: computed here). Throws WeatherValueError
// for a value the run uses that is missing or impossible.
class WeatherRowValues : public DayValues {
 public:
  WeatherRowValues(const TWeatherDay& row, TDateTime dayDate, const RowRules& rules, SunTerms& sun,
                   double sunshineTerm = std::numeric_limits<double>::quiet_NaN())
      : row_(row), dayDate_(dayDate), rules_(rules), sun_(sun), sunshineTerm_(sunshineTerm) {}
  double MaxT() override;
  double AvgT() override;
  double Radiation() override;

 private:
  const TWeatherDay& row_;
  TDateTime dayDate_;  // the date of the row's day of year
  const RowRules& rules_;
  SunTerms& sun_;
  double sunshineTerm_;
};

// Runs the rows (one year, date order, from the start day on) until the stop
// policy ends the run, with the caller's parameter set, coefficient set and
// sun terms. Throws WeatherValueError for a value the run uses on its row
// that is missing or impossible (values a row does not use are not looked
// at), SunLibraryUnavailable when the radiation source or the development
// phase needs the sun-position library and it is not loaded.
SeasonState RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                      SunTerms& sun, const TModelParams& params,
                      const RadiationModelSet& coefficients);

}  // namespace xylor

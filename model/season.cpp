#include "model/season.h"

#include "model/phenology.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "model/weather_checks.h"

namespace xylor {

double SunLibraryDayLength::HoursOf(TDateTime date) {
  return DayLength(date);
}

TSeasonRun RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                     DayLengthSource& dayLength) {
  return RunSeason(rows, settings, dayLength, ModelParams());
}

namespace {

// A weather row's values as the run asks for them: checked and corrected to
// the target altitude only then, so a value the row does not need may be
// missing.
class RowValues : public DayValues {
 public:
  RowValues(const TWeatherDay& row, const SeasonSettings& settings, const TModelParams& params)
      : row_(row), settings_(settings), params_(params) {}
  double MaxT() override {
    return AltitudeCorrection(settings_.Altitude, params_.DegPerMmax,
                              CheckedTemperature(row_, "maxT", row_.maxT),
                              params_.StandardAltitude);
  }
  double AvgT() override {
    return AltitudeCorrection(settings_.Altitude, params_.DegPerMavg,
                              CheckedTemperature(row_, "avgT", row_.avgT),
                              params_.StandardAltitude);
  }
  double Radiation() override { return DailyRadiation(row_, params_.SunCalc, settings_.Year); }

 private:
  const TWeatherDay& row_;
  const SeasonSettings& settings_;
  const TModelParams& params_;
};

}  // namespace

TSeasonRun RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                     DayLengthSource& dayLength, const TModelParams& params) {
  SeasonRun run(settings.Year, params, settings.Policy, settings.StoreUnclippedG);
  for (const TWeatherDay& row : rows) {
    RowValues values(row, settings, params);
    if (!run.AddDay(row.dy, row.dat, values, dayLength)) {
      break;
    }
  }
  return run.State();
}

}  // namespace xylor

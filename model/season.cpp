#include "model/season.h"

#include "model/phenology.h"
#include "model/sun_dll.h"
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

TSeasonRun RunSeason(std::span<const TWeatherDay> rows, const SeasonSettings& settings,
                     DayLengthSource& dayLength, const TModelParams& params) {
  SeasonRun run(settings.Year, params, settings.Policy, settings.StoreUnclippedG);
  for (const TWeatherDay& row : rows) {
    const double maxT =
        AltitudeCorrection(settings.Altitude, params.DegPerMmax,
                           CheckedTemperature(row, "maxT", row.maxT), params.StandardAltitude);
    const double avgT =
        AltitudeCorrection(settings.Altitude, params.DegPerMavg,
                           CheckedTemperature(row, "avgT", row.avgT), params.StandardAltitude);
    const double radiation = DailyRadiation(row, params.SunCalc, settings.Year);
    if (!run.AddDay(row.dy, row.dat, maxT, avgT, radiation, dayLength)) {
      break;
    }
  }
  return run.State();
}

}  // namespace xylor

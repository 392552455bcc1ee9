#include "maps/cell_runner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "model/season.h"
#include "modellib/location_run.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

// The stage records of the season the location run computed: the same rows
// (the model's weather of the year up to the end date), altitude and
// parameters. The location run answers with the onset day only, so the
// season is run once more for the later steps.
std::vector<std::int16_t> StageDays(TModelModule& model, TDateTime date, TDateTime endDate,
                                    float altitude) {
  const TModelParams& params = model.Params;
  const int year = DecodeDate(std::min(date, endDate)).year;
  if (std::floor(date) - EncodeDate(year, 1, 1) + 1 < params.StartDay) {
    return {};
  }
  const std::vector<TWeatherDay>& all = model.WeatherRows(year, params.StartDay);
  const auto end = std::find_if(all.begin(), all.end(),
                                [&](const TWeatherDay& row) { return row.dat > endDate; });
  SunLibraryDayLength dayLength;
  const TSeasonRun season = RunSeason(
      std::span<const TWeatherDay>(all.data(), static_cast<std::size_t>(end - all.begin())),
      {year, altitude, ShortDayPolicy::Stop, false}, dayLength, params);
  std::vector<std::int16_t> days;
  if (season.OnsetReached) {
    for (const TStageRecord& stage : season.Stages) {
      days.push_back(static_cast<std::int16_t>(stage.Dy));
    }
  }
  return days;
}

}  // namespace

CellAnswer CellRunner::Run(double longitude, double latitude, float altitude) {
  TDateTime date = date_;
  TModelResult result;
  CellAnswer answer;
  {
    std::lock_guard lock(mutex_);
    result = RunLocation(model_, {longitude, latitude, 0, 0}, date, altitude, endDate_);
    // The sun position of this place is still set.
    answer.stageDays = StageDays(model_, date_, endDate_, altitude);
  }
  if (result.Date == 0) {
    throw std::runtime_error("the model's weather has no rows in the year of " +
                             FormatIsoDate(date_));
  }
  // A run ended by short days stops before the date; any other stops where
  // the weather does.
  const TDateTime last = std::min(date_, endDate_);
  if (!result.Terminated && std::floor(result.Date) < std::floor(last)) {
    throw std::runtime_error("the model's weather ends on " + FormatIsoDate(result.Date) +
                             ", before " + FormatIsoDate(last));
  }
  if (answer.OnsetDy() != result.OnsetDy) {
    throw std::logic_error("the stage records disagree with the location run on the onset day");
  }
  answer.index = result.Value;
  answer.terminated = result.Terminated;
  answer.prognosisValue = result.PrognosisValue;
  answer.prognosisDy = result.PrognosisDate == 0 ? 0 : DayOfYear(result.PrognosisDate);
  return answer;
}

}  // namespace xylor

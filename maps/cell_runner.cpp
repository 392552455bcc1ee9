/*
 * Runs the model at one grid cell and turns the runner's results into CellAnswer values, throwing
 * when the weather does not cover the days a map needs. A CellRunner is built either for one date
 * with an end date, which uses Run, or for a list of dates, which RunDates passes to the runner's
 * RunToEach.
 */
#include "maps/cell_runner.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "modellib/location_run.h"
#include "modellib/model_module.h"

namespace xylor {

// The runner is set up for the year of the earlier of date and endDate and runs up to endDate.
CellRunner::CellRunner(TModelModule& model, TDateTime date, TDateTime endDate)
    : runner_(model.Runner(DecodeDate(std::min(date, endDate)).year, endDate)),
      date_(date),
      endDate_(endDate) {}

// The list must not be empty, since back() is read. Both the runner and the date members use its
// last date.
CellRunner::CellRunner(TModelModule& model, const std::vector<TDateTime>& dates)
    : runner_(model.Runner(DecodeDate(dates.back()).year, dates.back())),
      date_(dates.back()),
      endDate_(dates.back()),
      dates_(dates) {}

namespace {

// The checks and the answer of one date, as a single-date map takes them:
// `date` is the map's date, `last` the last day the run had to reach (the
// date, or an earlier end date).
CellAnswer FromResult(const TModelResult& result, const std::vector<TStageRecord>& stages,
                      TDateTime date, TDateTime last) {
  CellAnswer answer;
  for (const TStageRecord& stage : stages) {
    // Each stage's day is narrowed to 16 bits for the answer.
    answer.stageDays.push_back(static_cast<std::int16_t>(stage.Dy));
  }
  answer.stagesReached = stages.size();
  // A result date of zero marks a year with no weather rows.
  if (result.Date == 0) {
    throw std::runtime_error("the model's weather has no rows in the year of " +
                             FormatIsoDate(date));
  }
  // A run ended by short days stops before the date; any other stops where
  // the weather does.
  if (!result.Terminated && std::floor(result.Date) < std::floor(last)) {
    throw std::runtime_error("the model's weather ends on " + FormatIsoDate(result.Date) +
                             ", before " + FormatIsoDate(last));
  }
  answer.index = result.Value;
  answer.terminated = result.Terminated;
  answer.prognosisValue = result.PrognosisValue;
  // A zero prognosis date stays day 0 instead of going through DayOfYear.
  answer.prognosisDy = result.PrognosisDate == 0 ? 0 : DayOfYear(result.PrognosisDate);
  answer.lastDy = DayOfYear(result.Date);
  return answer;
}

}  // namespace

std::vector<CellAnswer> CellRunner::RunDates(double longitude, double latitude,
                                             float altitude) const {
  if (dates_.empty()) {
    // A single-date runner gives one answer from Run.
    return {Run(longitude, latitude, altitude)};
  }
  std::vector<TStageRecord> lastStages;
  std::vector<std::size_t> reached;
  const std::vector<TModelResult> results =
      runner_->RunToEach({longitude, latitude, 0, 0}, dates_, altitude, &lastStages, &reached);
  std::vector<CellAnswer> answers;
  answers.reserve(results.size());
  static const std::vector<TStageRecord> kNone;
  for (std::size_t k = 0; k < results.size(); ++k) {
    const bool last = k + 1 == results.size();
    // Only the last answer carries stage days, and each date is checked against itself.
    // stagesReached is then replaced by the runner's count for that date.
    answers.push_back(FromResult(results[k], last ? lastStages : kNone, dates_[k], dates_[k]));
    answers.back().stagesReached = reached[k];
  }
  return answers;
}

CellAnswer CellRunner::Run(double longitude, double latitude, float altitude) const {
  TDateTime date = date_;
  std::vector<TStageRecord> stages;
  std::optional<float> cellAltitude = altitude;
  const TModelResult result =
      runner_->Run({longitude, latitude, 0, 0}, date, cellAltitude, &stages);
  // The run only has to reach the earlier of date_ and endDate_, while the error messages name
  // date_.
  return FromResult(result, stages, date_, std::min(date_, endDate_));
}

}  // namespace xylor

#include "maps/cell_runner.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "modellib/location_run.h"
#include "modellib/model_module.h"

namespace xylor {

CellRunner::CellRunner(TModelModule& model, TDateTime date, TDateTime endDate)
    : runner_(model.Runner(DecodeDate(std::min(date, endDate)).year, endDate)),
      date_(date),
      endDate_(endDate) {}

CellAnswer CellRunner::Run(double longitude, double latitude, float altitude) const {
  TDateTime date = date_;
  CellAnswer answer;
  std::vector<TStageRecord> stages;
  std::optional<float> cellAltitude = altitude;
  const TModelResult result =
      runner_->Run({longitude, latitude, 0, 0}, date, cellAltitude, &stages);
  for (const TStageRecord& stage : stages) {
    answer.stageDays.push_back(static_cast<std::int16_t>(stage.Dy));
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
  answer.index = result.Value;
  answer.terminated = result.Terminated;
  answer.prognosisValue = result.PrognosisValue;
  answer.prognosisDy = result.PrognosisDate == 0 ? 0 : DayOfYear(result.PrognosisDate);
  return answer;
}

}  // namespace xylor

#include "maps/cell_runner.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "modellib/location_run.h"
#include "modellib/model_module.h"

namespace xylor {

CellAnswer CellRunner::Run(double longitude, double latitude, float altitude) {
  TDateTime date = date_;
  TModelResult result;
  {
    std::lock_guard lock(mutex_);
    result = RunLocation(model_, {longitude, latitude, 0, 0}, date, altitude, endDate_);
  }
  if (result.Date == 0) {
    throw std::runtime_error("the model's weather has no rows in the year of " +
                             FormatIsoDate(date_));
  }
  // A run ended by short days stops before the date; any other stops where
  // the weather does.
  if (!result.Terminated && std::floor(result.Date) < std::floor(std::min(date_, endDate_))) {
    throw std::runtime_error("the model's weather ends on " + FormatIsoDate(result.Date) +
                             ", before " + FormatIsoDate(std::min(date_, endDate_)));
  }
  return {result.Value, result.OnsetDy, result.Terminated, result.PrognosisValue,
          result.PrognosisDate == 0 ? 0 : DayOfYear(result.PrognosisDate)};
}

}  // namespace xylor

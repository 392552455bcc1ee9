// The one place where a map asks the model library: the location run at one
// cell's centre and altitude, as the C export ModelGfromID2 answers it, plus
// the days of the season's stage steps at that place.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/date_time.h"

namespace xylor {

class TModelModule;

struct CellAnswer {
  double index = 0;  // development index at the last day computed
  bool terminated = false;
  double prognosisValue = 0;
  std::int32_t prognosisDy = 0;  // 0: no prognosis date
  // Day of year of each step reached: [0] swarming onset, [k] G = k / 2.
  // Empty before onset.
  std::vector<std::int16_t> stageDays;

  std::int32_t OnsetDy() const { return stageDays.empty() ? 0 : stageDays.front(); }
};

// Calls are serialised: the model library keeps process-wide state (the sun
// position, the model's weather cache). Throws with a reason for a cell the
// library refuses or a date its weather does not reach.
class CellRunner {
 public:
  CellRunner(TModelModule& model, TDateTime date, TDateTime endDate)
      : model_(model), date_(date), endDate_(endDate) {}

  CellAnswer Run(double longitude, double latitude, float altitude);

 private:
  TModelModule& model_;
  TDateTime date_;
  TDateTime endDate_;
  std::mutex mutex_;
};

}  // namespace xylor

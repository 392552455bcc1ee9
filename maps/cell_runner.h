// The one place where a map asks the model library: the location run at one
// cell's centre and altitude, as the C++ location run answers it, plus
// the days of the season's stage steps at that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/date_time.h"

namespace xylor {

class TModelModule;
class LocationRunner;

struct CellAnswer {
  double index = 0;  // development index at the last day computed
  bool terminated = false;
  double prognosisValue = 0;
  std::int32_t prognosisDy = 0;  // 0: no prognosis date
  std::int32_t lastDy = 0;       // day of year of the last day computed
  // Day of year of each step reached: [0] swarming onset, [k] G = k / 2.
  // Empty before onset. The answers of a series leave it empty but in the
  // last date's: a date's steps are the first `stagesReached` of those.
  std::vector<std::int16_t> stageDays;
  std::size_t stagesReached = 0;

  std::int32_t OnsetDy() const { return stageDays.empty() ? 0 : stageDays.front(); }
};

// Every cell runs on the model's location runner, which holds the weather
// and everything else that depends on the date only and needs no
// process-wide state, so any number of threads may call Run at once. Run
// throws with a reason for a cell the library refuses or a date its weather
// does not reach.
class CellRunner {
 public:
  // Reads the model's weather of the year (and throws as its query does).
  CellRunner(TModelModule& model, TDateTime date, TDateTime endDate);
  // The runner of a series: the map of each of `dates` (ascending, of one
  // year) as a single-date run without an end date of its own makes it.
  CellRunner(TModelModule& model, const std::vector<TDateTime>& dates);

  // The answer at the cell's own altitude (m), whatever its sign.
  CellAnswer Run(double longitude, double latitude, float altitude) const;

  // The answers at each date of the series, the season computed once; the
  // stage days only in the last (see CellAnswer).
  std::vector<CellAnswer> RunDates(double longitude, double latitude, float altitude) const;

 private:
  std::shared_ptr<const LocationRunner> runner_;
  TDateTime date_;
  TDateTime endDate_;
  std::vector<TDateTime> dates_;  // a series' dates; empty for one date
};

}  // namespace xylor

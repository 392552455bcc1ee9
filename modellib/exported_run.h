// The contract of the location exports (ModelG, ModelGfromID, ModelGfromID2)
// over one run: the checks, the "altitude 0 or below asks the grid" rule, the
// outputs and the failure codes. The C exports and the HTTP service's
// binding of the request core both answer through it, so a request gets the
// same bytes from either.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/date_time.h"
#include "model/season_run.h"
#include "modellib/location_run.h"

namespace xylor {

// The in/out arguments of the exports (see modellib/xylorlib.h).
struct ExportedRunArguments {
  double lambda = 0;
  double phi = 0;
  double observationDate = 0;
  double observedG = 0;
  double* date = nullptr;
  float* altitude = nullptr;
  double* prognosisValue = nullptr;
  double* lastDate = nullptr;
  double* prognosisDate = nullptr;
  bool* terminated = nullptr;

  bool OutputsGiven() const {
    return date && altitude && prognosisValue && lastDate && prognosisDate && terminated;
  }
};

// A code of xylorlib.h (XYLOR_RUN_OK for an answer) and why it failed.
struct ExportedRunOutcome {
  int code = 0;
  std::string reason;
};

// The run itself: RunLocation of the model (or an equivalent), called after
// the request passed CheckLocationRequest.
using LocationRunCall =
    std::function<TModelResult(const LocationRequest& request, TDateTime& date,
                               std::optional<float>& altitude, std::optional<float>* gridValue)>;

// The development index, or MissingValue with the arguments untouched and the
// outcome's code and reason set. The outputs must be given (OutputsGiven).
// Never throws.
double ExportedLocationRun(const ExportedRunArguments& args, TDateTime endDate,
                           const LocationRunCall& run, ExportedRunOutcome& outcome);

}  // namespace xylor

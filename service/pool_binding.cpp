#include "service/pool_binding.h"

#include <algorithm>
#include <optional>

#include "model/model_params.h"
#include "modellib/exported_run.h"
#include "modellib/xylorlib.h"

namespace xylor {

PoolBinding::PoolBinding(ModelPool& pool) : pool_(pool), endDate_(Today()) {}

double PoolBinding::ModelGfromID2(int32_t modelId, double lambda, double phi,
                                  TDateTime observationDate, double observedG, TDateTime& date,
                                  float& altitude, double& prognosisValue, TDateTime& lastDate,
                                  TDateTime& prognosisDate, bool& terminated) {
  if (beforeRun) {
    beforeRun();
  }
  lastCode_ = XYLOR_RUN_OK;
  lastReason_.clear();
  std::string why;
  if (!pool_.Load(modelId, &why)) {
    lastCode_ = XYLOR_RUN_NO_MODEL;
    lastReason_ = why;
    return MissingValue;
  }
  const TDateTime endDate = endDate_;
  ExportedRunOutcome outcome;
  const double value = ExportedLocationRun(
      {lambda, phi, observationDate, observedG, &date, &altitude, &prognosisValue, &lastDate,
       &prognosisDate, &terminated},
      endDate,
      [&](const LocationRequest& request, TDateTime& runDate, std::optional<float>& runAltitude,
          std::optional<float>* gridValue) {
        const int year = DecodeDate(std::min(runDate, endDate)).year;
        const ModelPool::Lease lease = pool_.Runner(modelId, year, endDate);
        return lease.runner->Run(request, runDate, runAltitude, nullptr, gridValue);
      },
      outcome);
  lastCode_ = outcome.code;
  lastReason_ = outcome.reason;
  return value;
}

int PoolBinding::GetLastRunError(QString* text) {
  *text = QString::fromStdString(lastReason_);
  return lastCode_;
}

}  // namespace xylor

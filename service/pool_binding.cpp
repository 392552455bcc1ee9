/*
 * Runs the request core's per-place model calls against the shared model pool. Each call resets
 * the last error, loads the model, and leases a runner for the place's year and this binding's end
 * date. It then keeps the run's code and reason for GetLastRunError, so that error always belongs
 * to the latest call. SetEndDate has to come before the runs it should govern.
 */
#include "service/pool_binding.h"

#include <algorithm>
#include <optional>

#include "model/model_params.h"
#include "modellib/exported_run.h"
#include "modellib/xylorlib.h"

namespace xylor {

// Until SetEndDate is called, runs end at the day this binding was made.
PoolBinding::PoolBinding(ModelPool& pool) : pool_(pool), endDate_(Today()) {}

double PoolBinding::ModelGfromID2(int32_t modelId, double lambda, double phi,
                                  TDateTime observationDate, double observedG, TDateTime& date,
                                  float& altitude, double& prognosisValue, TDateTime& lastDate,
                                  TDateTime& prognosisDate, bool& terminated) {
  // Lets the owner yield its compute slot between places; when it is left empty, nothing is
  // called.
  if (beforeRun) {
    beforeRun();
  }
  // Reset before anything can fail, so an error from an earlier place never shows for this one.
  lastCode_ = XYLOR_RUN_OK;
  lastReason_.clear();
  std::string why;
  if (!pool_.Load(modelId, &why)) {
    lastCode_ = XYLOR_RUN_NO_MODEL;
    lastReason_ = why;
    return MissingValue;
  }
  // Copied once, so the callback's year choice and the lease use the same end date for the whole
  // place.
  const TDateTime endDate = endDate_;
  ExportedRunOutcome outcome;
  const double value = ExportedLocationRun(
      {lambda, phi, observationDate, observedG, &date, &altitude, &prognosisValue, &lastDate,
       &prognosisDate, &terminated},
      endDate,
      [&](const LocationRequest& request, TDateTime& runDate, std::optional<float>& runAltitude,
          std::optional<float>* gridValue) {
        // The weather year is taken from the earlier of the place's date and the end date, so a
        // date past the end reads the end date's year.
        const int year = DecodeDate(std::min(runDate, endDate)).year;
        const ModelPool::Lease lease = pool_.Runner(modelId, year, endDate);
        // Looked up here rather than in the run, which skips it before the
        // start day: such a place is answered at its own altitude, as the
        // location route answers it.
        if (!runAltitude) {
          runAltitude = lease.runner->GridAltitude(request.Longitude, request.Latitude, gridValue);
        }
        return lease.runner->Run(request, runDate, runAltitude, nullptr, gridValue);
      },
      outcome);
  // A failed run overwrites the reset values here, including when the load above succeeded.
  lastCode_ = outcome.code;
  lastReason_ = outcome.reason;
  return value;
}

std::optional<bool> PoolBinding::HasWeather(int32_t modelId, int year) {
  return pool_.HasWeather(modelId, year);
}

int PoolBinding::GetLastRunError(QString* text) {
  *text = QString::fromStdString(lastReason_);
  return lastCode_;
}

}  // namespace xylor

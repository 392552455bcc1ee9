#include "service/pool_runner.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "common/model_list.h"
#include "common/number_text.h"
#include "model/model_params.h"
#include "modellib/location_run.h"

namespace xylor {

QStringList PoolRunner::Models() {
  return SplitModelList(pool_.ModelListText());
}

bool PoolRunner::Prepare(int32_t modelId, TDateTime, QString* why) {
  std::string reason;
  if (!pool_.Load(modelId, &reason)) {
    *why = QString::fromStdString(reason);
    return false;
  }
  return true;
}

PlaceAnswer PoolRunner::Run(int32_t modelId, const PlaceQuery& query) {
  if (beforeRun) {
    beforeRun();
  }
  PlaceAnswer answer;
  auto fail = [&](PlaceAnswer::Status status, std::string reason) {
    answer.status = status;
    answer.reason = std::move(reason);
    return answer;
  };
  // The location route's lower limit; the run checks the rest.
  if (query.altitude && *query.altitude < MinSiteAltitude) {
    return fail(PlaceAnswer::Status::Refused, "invalid altitude " + ShortestText(*query.altitude) +
                                                  " m (at least " + ShortestText(MinSiteAltitude) +
                                                  " m)");
  }
  try {
    const int year = DecodeDate(std::min(query.date, query.endDate)).year;
    // Before the start day the run reads no weather: the year is asked
    // here, so a year without weather is never "not swarmed yet".
    if (!pool_.HasWeather(modelId, year)) {
      return fail(PlaceAnswer::Status::NoWeather, {});
    }
    const ModelPool::Lease lease = pool_.Runner(modelId, year, query.endDate);
    std::optional<float> altitude = query.altitude;
    // Looked up here rather than in the run, which skips it before the start
    // day: such a place is answered at its own altitude, as the location
    // route answers it.
    if (!altitude) {
      altitude = lease.runner->GridAltitude(query.longitude, query.latitude);
    }
    TDateTime date = query.date;
    const TModelResult result = lease.runner->Run(
        {query.longitude, query.latitude, query.observationDate, query.observedG}, date, altitude);
    if (result.Value == -1 && !(result.Date > 0)) {
      return fail(PlaceAnswer::Status::NoWeather, {});
    }
    answer.status = PlaceAnswer::Status::Answered;
    answer.index = result.Value;
    answer.indexDate = result.Date;
    answer.prognosisValue = result.PrognosisValue;
    answer.prognosisDate = result.PrognosisDate;
    answer.terminated = result.Terminated;
    answer.altitude = altitude;
    return answer;
  } catch (const InvalidRunInput& error) {
    return fail(PlaceAnswer::Status::Refused, error.what());
  } catch (const std::exception& error) {
    // The model, its grid or weather, or the sun-position library.
    return fail(PlaceAnswer::Status::Failed, error.what());
  }
}

}  // namespace xylor

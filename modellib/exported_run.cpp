#include "modellib/exported_run.h"

#include <cmath>
#include <exception>
#include <utility>

#include "model/model_params.h"
#include "model/sun_library.h"
#include "modellib/xylorlib.h"

namespace xylor {

double ExportedLocationRun(const ExportedRunArguments& args, TDateTime endDate,
                           const LocationRunCall& run, ExportedRunOutcome& outcome) {
  auto fail = [&](int code, std::string text) {
    outcome.code = code;
    outcome.reason = std::move(text);
    return MissingValue;
  };
  outcome = {};
  try {
    double newDate = *args.date;
    // The C contract: an altitude of 0 or below asks the model's grid. A
    // value that is not finite stays, to be refused by the run's checks.
    std::optional<float> newAltitude;
    if (!(std::isfinite(*args.altitude) && *args.altitude <= 0)) {
      newAltitude = *args.altitude;
    }
    const LocationRequest request{args.lambda, args.phi, args.observationDate, args.observedG};
    CheckLocationRequest(request, newDate, newAltitude, endDate);
    std::optional<float> gridValue;
    const TModelResult result = run(request, newDate, newAltitude, &gridValue);
    *args.date = newDate;
    // The altitude used: the grid's answer as it comes when it was asked.
    if (gridValue) {
      *args.altitude = *gridValue;
    } else if (newAltitude) {
      *args.altitude = *newAltitude;
    }
    *args.prognosisValue = result.PrognosisValue;
    *args.lastDate = result.Date;
    *args.prognosisDate = result.PrognosisDate;
    *args.terminated = result.Terminated;
    return result.Value;
  } catch (const InvalidRunInput& error) {
    return fail(XYLOR_RUN_INVALID_INPUT, error.what());
  } catch (const SunLibraryUnavailable& error) {
    return fail(XYLOR_RUN_FAILED, error.what());
  } catch (const std::exception& error) {
    // The weather query, a reconnection or a weather value the run needs.
    return fail(XYLOR_RUN_DATA_ERROR, error.what());
  } catch (...) {
    return fail(XYLOR_RUN_FAILED, "model run failed");
  }
}

}  // namespace xylor

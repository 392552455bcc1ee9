// The C exports of libXYLORlib.so over the process's ModelLibrary, the one
// model state the C contract needs to hold between calls. No
// exception leaves an export: a failed run answers MissingValue with the
// arguments untouched and keeps its reason for GetLastRunError.
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/message_sink.h"
#include "model/sun_library.h"
#include "modellib/exported_run.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "modellib/xylorlib.h"

namespace {

using xylor::ModelLibrary;
using xylor::TDateTime;

// The process's library of the C contract (the one process-wide library)
// and the outcome of the last run through the exports: a code of xylorlib.h
// (0 for an answer) and the reason of a failure.
struct ExportState {
  // Replaced as a whole by InitDll and FinitModels.
  ModelLibrary library;
  int lastRunCode = 0;
  std::string lastRunText;
};

ExportState& State() {
  // A function-local static, so there is one instance for the process, built on the first call to
  // any export.
  static ExportState state;
  return state;
}

ModelLibrary& Library() {
  return State().library;
}

void SetLastRun(int code, std::string text) {
  State().lastRunCode = code;
  State().lastRunText = std::move(text);
}

// A null pointer becomes an empty QString instead of being read.
QString Text(const char* text) {
  return text != nullptr ? QString::fromUtf8(text) : QString();
}

double Run(int32_t id, double lambda, double phi, double observationDate, double observedG,
           double* date, float* altitude, double* prognosisValue, double* lastDate,
           double* prognosisDate, bool* terminated) {
  ModelLibrary& library = Library();
  const xylor::ExportedRunArguments args{lambda,        phi,       observationDate, observedG,
                                         date,          altitude,  prognosisValue,  lastDate,
                                         prognosisDate, terminated};
  // The outputs are checked before anything runs, so no pointer is ever written through a null
  // argument.
  if (!args.OutputsGiven()) {
    SetLastRun(XYLOR_RUN_INVALID_INPUT, "an output argument is a null pointer");
    return xylor::MissingValue;
  }
  try {
    // The last outcome is cleared first, so a run that succeeds never leaves an earlier failure
    // for GetLastRunError.
    SetLastRun(XYLOR_RUN_OK, {});
    std::string why;
    // On a null result, why holds the reason, which is then reported with XYLOR_RUN_NO_MODEL.
    xylor::TModelModule* model = library.Model(id, &why);
    if (model == nullptr) {
      SetLastRun(XYLOR_RUN_NO_MODEL, why);
      return xylor::MissingValue;
    }
    // The end date is read once, so the request check and RunLocation both use the same bound.
    const TDateTime endDate = library.EndDate();
    xylor::ExportedRunOutcome outcome;
    const double value = xylor::ExportedLocationRun(
        args, endDate,
        [&](const xylor::LocationRequest& request, TDateTime& runDate,
            std::optional<float>& runAltitude, std::optional<float>* gridValue) {
          // Callers of the C interface ask the sun-position library about
          // the place of their last run next.
          if (xylor::SunLibraryLoaded()) {
            // The lambda and phi used here are Run's own arguments, captured by the lambda, and
            // they are set before the model runs.
            xylor::SetSunPosition(lambda, phi);
          }
          return xylor::RunLocation(*model, request, runDate, runAltitude, endDate, gridValue);
        },
        outcome);
    // ExportedLocationRun resets the outcome, so a successful answer stores code 0 and an empty
    // reason.
    SetLastRun(outcome.code, std::move(outcome.reason));
    return value;
  } catch (...) {
    SetLastRun(XYLOR_RUN_FAILED, "model run failed");
    return xylor::MissingValue;
  }
}

}  // namespace

XYLOR_EXTERN_C XYLOR_API void InitDll(const char* directory) {
  try {
    // If reading the directory throws, the assignment never happens and the previous library stays
    // in use.
    Library() = ModelLibrary(Text(directory));
  } catch (...) {
    xylor::ShowMessage(xylor::MessageKind::Error, "the model list could not be read");
  }
}

XYLOR_EXTERN_C XYLOR_API bool InitModel(const char* modelName) {
  try {
    ModelLibrary& library = Library();
    return library.Model(library.Find(Text(modelName))) != nullptr;
  } catch (...) {
    return false;
  }
}

XYLOR_EXTERN_C XYLOR_API bool InitModelID(int32_t modelId) {
  try {
    return Library().Model(modelId) != nullptr;
  } catch (...) {
    return false;
  }
}

XYLOR_EXTERN_C XYLOR_API void FinitModels(void) {
  try {
    // Assigning an empty library drops every loaded model. The last run's code and text are kept.
    Library() = ModelLibrary();
  } catch (...) {
  }
}

XYLOR_EXTERN_C XYLOR_API const char* GetModelList(void) {
  try {
    return Library().ModelListText();
  } catch (...) {
    // A string literal, so the returned pointer stays valid.
    return "";
  }
}

XYLOR_EXTERN_C XYLOR_API void SetEndDate(double date) {
  Library().SetEndDate(date);
}

XYLOR_EXTERN_C XYLOR_API double ModelG(const char* modelName, double lambda, double phi,
                                       double* date, float* altitude, double* prognosisValue,
                                       double* lastDate, double* prognosisDate, bool* terminated) {
  int id = -1;
  try {
    ModelLibrary& library = Library();
    id = library.Find(Text(modelName));
    // A negative id means the name is not in the list, and the name is quoted in the stored
    // reason.
    if (id < 0) {
      SetLastRun(XYLOR_RUN_NO_MODEL,
                 "model \"" + Text(modelName).toStdString() + "\" is not in the model list");
      return xylor::MissingValue;
    }
  } catch (...) {
    SetLastRun(XYLOR_RUN_FAILED, "model run failed");
    return xylor::MissingValue;
  }
  // ModelG and ModelGfromID pass 0 for the observation date and the observed value; only
  // ModelGfromID2 passes the caller's values.
  return Run(id, lambda, phi, 0, 0, date, altitude, prognosisValue, lastDate, prognosisDate,
             terminated);
}

XYLOR_EXTERN_C XYLOR_API double ModelGfromID(int32_t modelId, double lambda, double phi,
                                             double* date, float* altitude, double* prognosisValue,
                                             double* lastDate, double* prognosisDate,
                                             bool* terminated) {
  return Run(modelId, lambda, phi, 0, 0, date, altitude, prognosisValue, lastDate, prognosisDate,
             terminated);
}

XYLOR_EXTERN_C XYLOR_API double ModelGfromID2(int32_t modelId, double lambda, double phi,
                                              double observationDate, double observedG,
                                              double* date, float* altitude, double* prognosisValue,
                                              double* lastDate, double* prognosisDate,
                                              bool* terminated) {
  return Run(modelId, lambda, phi, observationDate, observedG, date, altitude, prognosisValue,
             lastDate, prognosisDate, terminated);
}

XYLOR_EXTERN_C XYLOR_API int GetLastRunError(char* text, int textSize) {
  const ExportState& state = State();
  // With no buffer or a size of 0 or below, only the code is returned.
  if (text != nullptr && textSize > 0) {
    const std::string& reason = state.lastRunText;
    // One byte is kept for the terminator. For example, with textSize 4 and the reason "no model",
    // 3 bytes are copied, giving "no " followed by '\0'.
    const std::size_t length = std::min(reason.size(), static_cast<std::size_t>(textSize - 1));
    std::memcpy(text, reason.data(), length);
    text[length] = '\0';
  }
  return state.lastRunCode;
}

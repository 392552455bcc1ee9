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
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "modellib/xylorlib.h"

namespace {

using xylor::ModelLibrary;

ModelLibrary& Library() {
  static ModelLibrary library;
  return library;
}

QString Text(const char* text) {
  return text != nullptr ? QString::fromUtf8(text) : QString();
}

bool AllOutputs(const void* a, const void* b, const void* c, const void* d, const void* e,
                const void* f) {
  return a && b && c && d && e && f;
}

double Run(int32_t id, double lambda, double phi, double observationDate, double observedG,
           double* date, float* altitude, double* prognosisValue, double* lastDate,
           double* prognosisDate, bool* terminated) {
  ModelLibrary& library = Library();
  auto fail = [&](int code, std::string text) {
    library.SetLastRun(code, std::move(text));
    return xylor::MissingValue;
  };
  if (!AllOutputs(date, altitude, prognosisValue, lastDate, prognosisDate, terminated)) {
    return fail(XYLOR_RUN_INVALID_INPUT, "an output argument is a null pointer");
  }
  try {
    library.SetLastRun(XYLOR_RUN_OK, {});
    std::string why;
    xylor::TModelModule* model = library.Model(id, &why);
    if (model == nullptr) {
      return fail(XYLOR_RUN_NO_MODEL, why);
    }
    double newDate = *date;
    // The C contract: an altitude of 0 or below asks the model's grid. A
    // value that is not finite stays, to be refused by the run's checks.
    std::optional<float> newAltitude;
    if (!(std::isfinite(*altitude) && *altitude <= 0)) {
      newAltitude = *altitude;
    }
    const xylor::LocationRequest request{lambda, phi, observationDate, observedG};
    xylor::CheckLocationRequest(request, newDate, newAltitude, library.EndDate());
    // Callers of the C interface ask the sun-position library about the
    // place of their last run next.
    if (xylor::SunLibraryLoaded()) {
      xylor::SetSunPosition(lambda, phi);
    }
    std::optional<float> gridValue;
    const xylor::TModelResult result =
        xylor::RunLocation(*model, request, newDate, newAltitude, library.EndDate(), &gridValue);
    *date = newDate;
    // The altitude used: the grid's answer as it comes when it was asked.
    if (gridValue) {
      *altitude = *gridValue;
    } else if (newAltitude) {
      *altitude = *newAltitude;
    }
    *prognosisValue = result.PrognosisValue;
    *lastDate = result.Date;
    *prognosisDate = result.PrognosisDate;
    *terminated = result.Terminated;
    return result.Value;
  } catch (const xylor::InvalidRunInput& error) {
    return fail(XYLOR_RUN_INVALID_INPUT, error.what());
  } catch (const xylor::SunLibraryUnavailable& error) {
    return fail(XYLOR_RUN_FAILED, error.what());
  } catch (const std::exception& error) {
    // The weather query, a reconnection or a weather value the run needs.
    return fail(XYLOR_RUN_DATA_ERROR, error.what());
  } catch (...) {
    return fail(XYLOR_RUN_FAILED, "model run failed");
  }
}

}  // namespace

XYLOR_EXTERN_C XYLOR_API void InitDll(const char* directory) {
  try {
    Library().Init(Text(directory));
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
    Library().Finit();
  } catch (...) {
  }
}

XYLOR_EXTERN_C XYLOR_API const char* GetModelList(void) {
  try {
    return Library().ModelListText();
  } catch (...) {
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
    if (id < 0) {
      library.SetLastRun(XYLOR_RUN_NO_MODEL, "model \"" + Text(modelName).toStdString() +
                                                 "\" is not in the model list");
      return xylor::MissingValue;
    }
  } catch (...) {
    Library().SetLastRun(XYLOR_RUN_FAILED, "model run failed");
    return xylor::MissingValue;
  }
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
  const ModelLibrary& library = Library();
  if (text != nullptr && textSize > 0) {
    const std::string& reason = library.LastRunText();
    const std::size_t length = std::min(reason.size(), static_cast<std::size_t>(textSize - 1));
    std::memcpy(text, reason.data(), length);
    text[length] = '\0';
  }
  return library.LastRunCode();
}

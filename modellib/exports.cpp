// The C exports of libXYLORlib.so over the process-wide ModelLibrary. No
// exception leaves an export: a failed run is reported through the message
// sink and answers MissingValue with the arguments untouched.
#include <QString>

#include <exception>

#include "common/message_sink.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "modellib/xylorlib.h"

namespace {

using xylor::ModelLibrary;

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
  if (!AllOutputs(date, altitude, prognosisValue, lastDate, prognosisDate, terminated)) {
    return xylor::MissingValue;
  }
  try {
    ModelLibrary& library = ModelLibrary::Instance();
    xylor::TModelModule* model = library.Model(id);
    if (model == nullptr) {
      return xylor::MissingValue;
    }
    double newDate = *date;
    float newAltitude = *altitude;
    const xylor::TModelResult result = xylor::RunLocation(
        *model, {lambda, phi, observationDate, observedG}, newDate, newAltitude, library.EndDate());
    *date = newDate;
    *altitude = newAltitude;
    *prognosisValue = result.PrognosisValue;
    *lastDate = result.Date;
    *prognosisDate = result.PrognosisDate;
    *terminated = result.Terminated;
    return result.Value;
  } catch (const std::exception& error) {
    xylor::ShowMessage(xylor::MessageKind::Error, error.what());
  } catch (...) {
    xylor::ShowMessage(xylor::MessageKind::Error, "model run failed");
  }
  return xylor::MissingValue;
}

}  // namespace

XYLOR_EXTERN_C XYLOR_API void InitDll(const char* directory) {
  try {
    ModelLibrary::Instance().Init(Text(directory));
  } catch (...) {
    xylor::ShowMessage(xylor::MessageKind::Error, "the model list could not be read");
  }
}

XYLOR_EXTERN_C XYLOR_API bool InitModel(const char* modelName) {
  try {
    ModelLibrary& library = ModelLibrary::Instance();
    return library.Model(library.Find(Text(modelName))) != nullptr;
  } catch (...) {
    return false;
  }
}

XYLOR_EXTERN_C XYLOR_API bool InitModelID(int32_t modelId) {
  try {
    return ModelLibrary::Instance().Model(modelId) != nullptr;
  } catch (...) {
    return false;
  }
}

XYLOR_EXTERN_C XYLOR_API void FinitModels(void) {
  try {
    ModelLibrary::Instance().Finit();
  } catch (...) {
  }
}

XYLOR_EXTERN_C XYLOR_API const char* GetModelList(void) {
  try {
    return ModelLibrary::Instance().ModelListText();
  } catch (...) {
    return "";
  }
}

XYLOR_EXTERN_C XYLOR_API void SetEndDate(double date) {
  ModelLibrary::Instance().SetEndDate(date);
}

XYLOR_EXTERN_C XYLOR_API double ModelG(const char* modelName, double lambda, double phi,
                                       double* date, float* altitude, double* prognosisValue,
                                       double* lastDate, double* prognosisDate, bool* terminated) {
  int id = -1;
  try {
    id = ModelLibrary::Instance().Find(Text(modelName));
  } catch (...) {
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

#include "json_processor/library_binding.h"

#include "common/model_list.h"
#include "modellib/xylorlib.h"

#include <algorithm>
#include <cmath>

namespace xylor {
namespace {

class ExportedLibrary final : public ModelLibraryBinding {
 public:
  void InitDll(const QString& directory) override {
    ::InitDll(directory.toLocal8Bit().constData());
  }
  QString GetModelList() override { return QString::fromLocal8Bit(::GetModelList()); }
  void FinitModels() override { ::FinitModels(); }
  bool InitModelID(int32_t modelId) override { return ::InitModelID(modelId); }
  void SetEndDate(TDateTime date) override { ::SetEndDate(date); }
  double ModelGfromID2(int32_t modelId, double lambda, double phi, TDateTime observationDate,
                       double observedG, TDateTime& date, float& altitude, double& prognosisValue,
                       TDateTime& lastDate, TDateTime& prognosisDate, bool& terminated) override {
    return ::ModelGfromID2(modelId, lambda, phi, observationDate, observedG, &date, &altitude,
                           &prognosisValue, &lastDate, &prognosisDate, &terminated);
  }
  int GetLastRunError(QString* text) override {
    char reason[1024];
    const int code = ::GetLastRunError(reason, sizeof reason);
    *text = QString::fromUtf8(reason);
    return code;
  }
};

}  // namespace

ModelLibraryBinding& XylorLibrary() {
  static ExportedLibrary library;
  return library;
}

QStringList ExportsRunner::Models() {
  return SplitModelList(library_.GetModelList());
}

bool ExportsRunner::Prepare(int32_t modelId, TDateTime endDate, QString* why) {
  if (!library_.InitModelID(modelId)) {
    why->clear();
    return false;
  }
  // The exports keep one end date for every later run.
  library_.SetEndDate(endDate);
  return true;
}

PlaceAnswer ExportsRunner::Run(int32_t modelId, const PlaceQuery& query) {
  PlaceAnswer answer;
  // Before the start day the run reads no weather: only the binding can tell
  // such a date in a year without weather from one not yet started.
  const int year = DecodeDate(std::min(query.date, query.endDate)).year;
  if (const std::optional<bool> has = library_.HasWeather(modelId, year); has && !*has) {
    answer.status = PlaceAnswer::Status::NoWeather;
    return answer;
  }
  TDateTime date = query.date;
  // The C contract: 0 or below asks the grid.
  float altitude = query.altitude.value_or(0.0f);
  const double result = library_.ModelGfromID2(
      modelId, query.longitude, query.latitude, query.observationDate, query.observedG, date,
      altitude, answer.prognosisValue, answer.indexDate, answer.prognosisDate, answer.terminated);
  if (!(result >= -1)) {
    QString why;
    const int code = library_.GetLastRunError(&why);
    answer.reason = why.toStdString();
    // A listed model that fails is the installation's fault; a marker
    // without a code is a place the library has no model for.
    const bool noModel = code == XYLOR_RUN_OK || (code == XYLOR_RUN_NO_MODEL && modelId < 0);
    answer.status = code == XYLOR_RUN_INVALID_INPUT ? PlaceAnswer::Status::Refused
                    : noModel                       ? PlaceAnswer::Status::NoModel
                                                    : PlaceAnswer::Status::Failed;
    return answer;
  }
  // A run over no weather at all ends without a date: its -1 would read as
  // "not yet swarmed".
  if (result == -1 && !(answer.indexDate > 0)) {
    answer.status = PlaceAnswer::Status::NoWeather;
    return answer;
  }
  answer.status = PlaceAnswer::Status::Answered;
  answer.index = result;
  // The grid's no-data answer (0 or below) is no altitude.
  if (altitude > 0 && std::isfinite(altitude)) {
    answer.altitude = altitude;
  }
  return answer;
}

}  // namespace xylor

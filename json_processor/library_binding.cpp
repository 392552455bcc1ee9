#include "json_processor/library_binding.h"

#include "modellib/xylorlib.h"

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

}  // namespace xylor

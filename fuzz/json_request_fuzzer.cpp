// Request documents of any content through the request core: parsing,
// every top-level and location key, the answers written back, and the result
// text, which must always read again to itself. The model library is a
// stand-in that answers from the place's coordinates, so no model files are
// needed.
#include "common/omk_common.h"
#include "json_processor/json_request.h"
#include "json_processor/json_text.h"

#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

class StandIn final : public xylor::ModelLibraryBinding {
 public:
  void InitDll(const QString&) override {}
  QString GetModelList() override { return QStringLiteral("Demo;Two words;X"); }
  void FinitModels() override {}
  bool InitModelID(int32_t id) override { return id != 2; }
  void SetEndDate(xylor::TDateTime date) override { end_ = date; }
  double ModelGfromID2(int32_t id, double lambda, double phi, xylor::TDateTime observationDate,
                       double observedG, xylor::TDateTime& date, float& altitude,
                       double& prognosisValue, xylor::TDateTime& lastDate,
                       xylor::TDateTime& prognosisDate, bool& terminated) override {
    if (id < 0 || id > 1) {
      return -9999.99;
    }
    // Values of every kind come back, the odd ones included.
    const double mix = lambda * 3 + phi + observedG + observationDate * 1e-5;
    altitude = altitude > 0 ? altitude : static_cast<float>(std::fmod(std::fabs(mix), 900.0));
    prognosisValue = std::isfinite(mix) ? std::fmod(mix, 3.0) : mix;
    lastDate = date = std::fabs(phi) < 1 ? 0 : end_;
    prognosisDate = std::fabs(lambda) > 1e6 ? -5 : end_ + 3;
    terminated = lambda < 0;
    return std::isfinite(mix) ? std::fmod(mix, 4.0) - 1.5 : mix;
  }

 private:
  xylor::TDateTime end_ = 45488;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StandIn library;
  xylor::JsonRequestProcessor xylor(library);
  xylor.ModelList = xylor::SplitModelList(library.GetModelList());
  xylor.StageG = {0, 0.25, 0.5, 1.0, 0};
  xylor.Now = [] { return QDateTime(QDate(2024, 7, 15), QTime(12, 0)); };

  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  try {
    xylor::jsonStrToDate(QString::fromUtf8(bytes.left(16)));
  } catch (const xylor::EConvertError&) {
  }
  if (!xylor.ParseRequest(bytes)) {
    return 0;
  }
  try {
    xylor.ExtractRequest();
  } catch (const xylor::RequestRejected&) {
    return 0;  // a request the batch sets aside
  } catch (const xylor::OperationalFailure&) {
    return 0;  // a model the stand-in cannot load: the batch stops
  }
  const QByteArray result = xylor.ResultText();
  rapidjson::Document again;
  if (!xylor::json::Read(result.constData(), static_cast<size_t>(result.size()),
                         xylor::JsonRequestProcessor::kMaxDepth, again) ||
      !again.IsObject() || xylor::json::Write(again) != result) {
    std::abort();
  }
  return 0;
}

// The request core's view of the model library, served by the service's
// model pool: what the exports answer, for one request at a time, with the
// request's own end date, so requests can run side by side.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "json_processor/library_binding.h"
#include "service/model_pool.h"

namespace xylor {

class PoolBinding final : public ModelLibraryBinding {
 public:
  explicit PoolBinding(ModelPool& pool);

  void InitDll(const QString&) override {}  // the pool has its models
  QString GetModelList() override { return pool_.ModelListText(); }
  void FinitModels() override {}
  bool InitModelID(int32_t modelId) override { return pool_.Load(modelId); }
  void SetEndDate(TDateTime date) override { endDate_ = date; }
  double ModelGfromID2(int32_t modelId, double lambda, double phi, TDateTime observationDate,
                       double observedG, TDateTime& date, float& altitude, double& prognosisValue,
                       TDateTime& lastDate, TDateTime& prognosisDate, bool& terminated) override;
  int GetLastRunError(QString* text) override;
  // Throws ModelUnavailable when the model or its weather cannot be read.
  std::optional<bool> HasWeather(int32_t modelId, int year) override;

  // Called before every run of a place (a long request yields its model
  // slot there).
  std::function<void()> beforeRun;

 private:
  ModelPool& pool_;
  TDateTime endDate_;
  int lastCode_ = 0;
  std::string lastReason_;
};

}  // namespace xylor

// The request core's runner in the service: the model pool's runners, called
// as the location route calls them, with the C++ rules (a given altitude,
// 0 or below included, is the altitude of the run; none asks the grid), for
// one request at a time with the request's own end date, so requests run side
// by side.
#pragma once

#include <functional>

#include "json_processor/place_runner.h"
#include "service/model_pool.h"

namespace xylor {

class PoolRunner final : public PlaceRunner {
 public:
  explicit PoolRunner(ModelPool& pool) : pool_(pool) {}

  QStringList Models() override;
  bool Prepare(int32_t modelId, TDateTime endDate, QString* why) override;
  PlaceAnswer Run(int32_t modelId, const PlaceQuery& query) override;

  // Called before every run of a place (a long request yields its model
  // slot there).
  std::function<void()> beforeRun;

 private:
  ModelPool& pool_;
};

}  // namespace xylor

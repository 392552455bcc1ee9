// What the request core needs of a model library: its models, one prepared
// model per request and the answer for one place as a plain struct. The
// service serves it from its model pool (the C++ rules of the location
// route); the program Xylor_JSON serves it over the library's C exports
// (ExportsRunner in library_binding.h, with the C contract).
#pragma once

#include "common/date_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace xylor {

struct PlaceQuery {
  double longitude = 0;           // degrees east
  double latitude = 0;            // degrees north
  TDateTime date = 0;             // the observation date, else the request date
  TDateTime observationDate = 0;  // 0: no observation
  double observedG = 0;
  // Metres; none asks the model's elevation grid. What a given value means
  // is the runner's rule (the C contract reads 0 or below as none).
  std::optional<float> altitude;
  TDateTime endDate = 0;
};

struct PlaceAnswer {
  enum class Status {
    Answered,
    NoModel,    // the model is not listed
    Refused,    // the place is outside what the model takes (reason)
    NoWeather,  // the model has no weather for the year of the place
    Failed,     // the installation failed: model, weather or a library (reason)
  };
  Status status = Status::Failed;
  std::string reason;
  double index = 0;
  TDateTime indexDate = 0;  // 0: no day computed
  double prognosisValue = 0;
  TDateTime prognosisDate = 0;  // 0: none
  bool terminated = false;
  // The altitude the place was run at; none when it has none (no grid, or
  // no data there).
  std::optional<float> altitude;
};

class PlaceRunner {
 public:
  virtual ~PlaceRunner() = default;
  // The model names; the index is the model id.
  virtual QStringList Models() = 0;
  // Loads the model for a request ending at endDate; false, with the reason
  // in *why, when it cannot be loaded.
  virtual bool Prepare(int32_t modelId, TDateTime endDate, QString* why) = 0;
  // Never throws for a place: the status says what happened.
  virtual PlaceAnswer Run(int32_t modelId, const PlaceQuery& query) = 0;
};

}  // namespace xylor

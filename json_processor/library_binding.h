// The caller's side of the model library's C exports, as the program
// Xylor_JSON calls them. The program binds them to libXYLORlib; tests bind them
// to a stand-in that records what it was asked. (The library's own state is
// the different class modellib/model_library.h.) The request core reaches them
// through ExportsRunner, which keeps the C contract.
#pragma once

#include "common/date_time.h"
#include "json_processor/place_runner.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace xylor {

class ModelLibraryBinding {
 public:
  virtual ~ModelLibraryBinding() = default;

  // "directory" ends with "/"; the library reads "<directory>modellist.ini".
  virtual void InitDll(const QString& directory) = 0;
  // The model names joined by ";".
  virtual QString GetModelList() = 0;
  virtual void FinitModels() = 0;
  virtual bool InitModelID(int32_t modelId) = 0;
  virtual void SetEndDate(TDateTime date) = 0;
  // The development index, or -9999.99 when the model is missing; see
  // modellib/xylorlib.h for the in/out arguments.
  virtual double ModelGfromID2(int32_t modelId, double lambda, double phi,
                               TDateTime observationDate, double observedG, TDateTime& date,
                               float& altitude, double& prognosisValue, TDateTime& lastDate,
                               TDateTime& prognosisDate, bool& terminated) = 0;
  // The code of the last run (0: it answered; see XylorRunError in
  // modellib/xylorlib.h) and its reason in *text.
  virtual int GetLastRunError(QString* text) {
    text->clear();
    return 0;
  }
  // Whether the model has weather rows dated in the year; nullopt when the
  // binding cannot tell (the library's exports do not say). A run before the
  // start day reads no weather, so only this tells such a date in a year
  // without weather from one that has not started yet.
  virtual std::optional<bool> HasWeather(int32_t /*modelId*/, int /*year*/) { return std::nullopt; }
};

// The exports of libXYLORlib (process-wide state; one per process).
ModelLibraryBinding& XylorLibrary();

// The request core's runner over the C exports, with their contract: an
// altitude of 0 or below asks the model's grid, a run that fails answers the
// missing-value marker and tells its code through GetLastRunError. The
// answer leaves no marker: it becomes the status.
class ExportsRunner final : public PlaceRunner {
 public:
  explicit ExportsRunner(ModelLibraryBinding& library) : library_(library) {}

  ModelLibraryBinding& Library() { return library_; }

  QStringList Models() override;
  bool Prepare(int32_t modelId, TDateTime endDate, QString* why) override;
  PlaceAnswer Run(int32_t modelId, const PlaceQuery& query) override;

 private:
  ModelLibraryBinding& library_;
};

}  // namespace xylor

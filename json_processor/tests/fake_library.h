// A stand-in for the model library: records what the request core asks and
// answers with values a test sets, so every written value has a known source.
#pragma once

#include "common/date_time.h"
#include "json_processor/library_binding.h"

#include <functional>
#include <optional>
#include <vector>

namespace xylor::testing {

inline constexpr double kMissingValue = -9999.99;

struct LibraryCall {
  int32_t modelId = 0;
  double lambda = 0;
  double phi = 0;
  TDateTime observationDate = 0;
  double observedG = 0;
  TDateTime date = 0;
  float altitude = 0;
};

struct FakeAnswer {
  double result = 0.75;
  // The altitude handed back; by default the one passed, or 420 m when none
  // was passed (as an elevation grid would supply).
  std::optional<float> altitude;
  double predicted = 1.0;
  bool withDates = true;  // index date = end date, predicted date = end date + 10
  bool terminated = false;

  // Chained setters for case tables: FakeAnswer().Result(1.5).Terminated().
  FakeAnswer Result(double v) const { return Set(&FakeAnswer::result, v); }
  FakeAnswer Altitude(float v) const { return Set(&FakeAnswer::altitude, std::optional<float>(v)); }
  FakeAnswer Predicted(double v) const { return Set(&FakeAnswer::predicted, v); }
  FakeAnswer NoDates() const { return Set(&FakeAnswer::withDates, false); }
  FakeAnswer Terminated() const { return Set(&FakeAnswer::terminated, true); }

 private:
  template <typename T>
  FakeAnswer Set(T FakeAnswer::*member, T value) const {
    FakeAnswer copy = *this;
    copy.*member = value;
    return copy;
  }
};

class FakeLibrary : public ModelLibraryBinding {
 public:
  // Model 2 cannot be loaded.
  QString list = QStringLiteral("Demo;Other model;Broken");
  FakeAnswer answer;
  TDateTime endDate = EncodeDate(2024, 7, 15);
  std::vector<LibraryCall> calls;
  std::vector<int32_t> inits;
  std::vector<TDateTime> endDates;
  QString initDirectory;
  int finits = 0;
  // What GetLastRunError reports after a run.
  int runErrorCode = 0;
  QString runErrorText;
  // Called at each run, for what happens meanwhile outside the program.
  std::function<void()> duringRun;
  // What HasWeather answers (nullopt: cannot tell, as the exports), and the
  // years it was asked.
  std::optional<bool> hasWeather;
  std::vector<int> weatherYears;

  void InitDll(const QString& directory) override { initDirectory = directory; }
  QString GetModelList() override { return list; }
  void FinitModels() override { ++finits; }
  bool InitModelID(int32_t modelId) override {
    inits.push_back(modelId);
    return modelId == 0 || modelId == 1;
  }
  void SetEndDate(TDateTime date) override {
    endDates.push_back(date);
    endDate = date;
  }
  double ModelGfromID2(int32_t modelId, double lambda, double phi, TDateTime observationDate,
                       double observedG, TDateTime& date, float& altitude, double& prognosisValue,
                       TDateTime& lastDate, TDateTime& prognosisDate, bool& terminated) override {
    calls.push_back({modelId, lambda, phi, observationDate, observedG, date, altitude});
    if (duringRun) {
      duringRun();
    }
    if (modelId < 0 || modelId > 1) {
      return kMissingValue;
    }
    altitude = answer.altitude.value_or(altitude > 0 ? altitude : 420.0f);
    prognosisValue = answer.predicted;
    lastDate = answer.withDates ? endDate : 0;
    date = lastDate;
    prognosisDate = answer.withDates ? endDate + 10 : 0;
    terminated = answer.terminated;
    return answer.result;
  }
  int GetLastRunError(QString* text) override {
    *text = runErrorText;
    return runErrorCode;
  }
  std::optional<bool> HasWeather(int32_t, int year) override {
    weatherYears.push_back(year);
    return hasWeather;
  }
};

}  // namespace xylor::testing

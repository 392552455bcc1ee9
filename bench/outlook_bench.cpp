// An outlook over 30 analog years (a generated model of 1994..2024) against a
// point query of the same model, place and date: the outlook should cost the
// season runs and little more (at most 40 point queries).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>

#include "common/date_time.h"
#include "model/sun_library.h"
#include "modellib/location_run.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"
#include "modellib/tests/model_fixture.h"

namespace xylor {
namespace {

testing::DayWeather Generated(int year, int dy) {
  const double wave = std::sin((dy - 80) * 3.14159 / 250);
  const double maxT = 6 + 24 * wave + 4 * std::sin(dy * 1.7 + year) + 0.1 * (year % 7);
  return {maxT, maxT - 7, 2000 + 4000 * wave, 5 + 5 * std::sin(dy * 0.9 + year)};
}

class GeneratedModel : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    if (model_) {
      return;
    }
    if (!LoadSunLibrary()) {
      state.SkipWithError("no sun library");
      return;
    }
    const std::string dir =
        fixture_.AddModel("years31", "StartDay=92\nStandardAltitude=300\n", Generated, 1994, 2024);
    model_ = TModelModule::Load("Years31", QString::fromStdString(dir));
  }

 protected:
  static constexpr double kLongitude = 16.6, kLatitude = 49.2;
  static TDateTime Date() { return EncodeDate(2024, 6, 15); }
  static inline testing::ModelFixture fixture_{"outlook_bench"};
  static inline std::unique_ptr<TModelModule> model_;
};

// The location run to the date, as `xylor location` and the service ask it.
BENCHMARK_F(GeneratedModel, PointQuery)(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    TDateTime date = Date();
    std::optional<float> altitude = 400.0f;
    benchmark::DoNotOptimize(RunLocation(
        *model_, {kLongitude + 0.0001 * (i++ % 997), kLatitude, 0, 0}, date, altitude, Date()));
  }
}

// The outlook of a new place each time, the weather years kept with the model.
BENCHMARK_F(GeneratedModel, OutlookThirtyYears)(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    OutlookRequest request;
    request.Longitude = kLongitude + 0.0001 * (i++ % 997);
    request.Latitude = kLatitude;
    request.Date = Date();
    request.Altitude = 400.0f;
    const SeasonOutlook outlook = RunOutlook(*model_, request);
    if (outlook.AnalogYears.size() != 30) {
      state.SkipWithError("not 30 analog years");
      break;
    }
    benchmark::DoNotOptimize(outlook.Stages.data());
  }
}

}  // namespace
}  // namespace xylor

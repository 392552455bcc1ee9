// The model library as a batch uses it: the demo model with radiation from
// sunshine (source 1), asked for many different places of one year.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/date_time.h"
#include "modellib/xylorlib.h"

namespace xylor {
namespace {

// Installs the demo model into a temporary directory with SunCalc=1.
std::string InstallDemo() {
  static std::string root;
  if (!root.empty()) {
    return root;
  }
  root = (std::filesystem::temp_directory_path() / ("xylor_bench_" + std::to_string(getpid())))
             .string();
  std::filesystem::remove_all(root);
  const std::string command =
      std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + root + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    return root = "";
  }
  const std::string ini = root + "/models/Demo/IniVals.ini";
  std::ifstream in(ini);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  content.replace(content.find("SunCalc=0"), 9, "SunCalc=1");
  std::ofstream(ini) << content;
  return root;
}

double Ask(double lambda, double phi) {
  double date = EncodeDate(2024, 9, 30), prognosis = 0, last = 0, prognosisDate = 0;
  float altitude = 400;
  bool terminated = false;
  return ModelGfromID2(0, lambda, phi, 0, 0, &date, &altitude, &prognosis, &last, &prognosisDate,
                       &terminated);
}

class DemoModel : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    const std::string root = InstallDemo();
    if (root.empty()) {
      state.SkipWithError("the demo model could not be installed");
      return;
    }
    InitDll((root + "/").c_str());
    SetEndDate(EncodeDate(2024, 12, 31));
    if (!InitModelID(0) || Ask(16.6, 49.2) < -1) {
      state.SkipWithError("the demo model does not answer");
    }
  }
  void TearDown(benchmark::State&) override { FinitModels(); }
};

// A new place each call: the sun library computes every day anew.
BENCHMARK_F(DemoModel, NewPlaceWholeSeason)(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Ask(16.2 + 0.0001 * (i % 7919), 49.0 + 0.0001 * (i % 4001)));
    ++i;
  }
}

BENCHMARK_DEFINE_F(DemoModel, TenThousandPlaces)(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      benchmark::DoNotOptimize(Ask(16.2 + 0.00008 * i, 48.9 + 0.00006 * i));
    }
  }
}
BENCHMARK_REGISTER_F(DemoModel, TenThousandPlaces)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace xylor

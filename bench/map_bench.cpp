// xylor map on the demo model: the season up to the end of September for a
// band of the demo grid (one of 16) and for the whole grid, on one and two
// threads, radiation from sunshine (SunCalc=1) so every cell asks the sun's
// path. Reports cells with data per second, in all and per thread; the
// figures include loading the model and the grid and writing the maps.
#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "cli/xylor_cli.h"

namespace xylor {
namespace {

std::string Root() {
  static const std::string root =
      (std::filesystem::temp_directory_path() / ("xylor_map_bench_" + std::to_string(getpid())))
          .string();
  return root;
}

bool InstallDemo() {
  std::filesystem::remove_all(Root());
  const std::string command =
      std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + Root() + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    return false;
  }
  const std::string ini = Root() + "/models/Demo/IniVals.ini";
  std::stringstream text;
  text << std::ifstream(ini).rdbuf();
  std::string content = text.str();
  content.replace(content.find("SunCalc=0"), 9, "SunCalc=1");
  std::ofstream(ini) << content;
  std::filesystem::create_directories(Root() + "/out");
  return true;
}

// Arguments: the number of tiles (the first one is mapped) and threads.
void Map(benchmark::State& state) {
  if (!InstallDemo()) {
    state.SkipWithError("the demo model could not be installed");
    return;
  }
  const std::string tile = "1/" + std::to_string(state.range(0));
  const std::vector<std::string> args = {"map",
                                         "--model",
                                         "demo",
                                         "--date",
                                         "2024-09-30",
                                         "--dem",
                                         std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc",
                                         "--out",
                                         Root() + "/out",
                                         "--tile",
                                         tile,
                                         "--threads",
                                         std::to_string(state.range(1)),
                                         "--appdata",
                                         Root()};
  std::int64_t cells = 0;
  for (auto _ : state) {
    std::ostringstream out, err;
    if (RunXylor(args, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    rapidjson::Document summary;
    summary.Parse(out.str().c_str());
    cells += summary.HasParseError() ? 0 : summary["cells"].GetInt64();
  }
  state.counters["cells_per_second"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
  state.counters["cells_per_second_per_thread"] =
      benchmark::Counter(static_cast<double>(cells) / static_cast<double>(state.range(1)),
                         benchmark::Counter::kIsRate);
  std::filesystem::remove_all(Root());
}
BENCHMARK(Map)
    ->ArgNames({"tiles", "threads"})
    ->Args({16, 1})
    ->Args({16, 2})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A season of weekly maps (26 dates, 1 April to 23 September) against the
// single map of its last date, on the whole demo grid and one thread: the
// series computes each cell's season once and writes every date's files.
void Series(benchmark::State& state) {
  if (!InstallDemo()) {
    state.SkipWithError("the demo model could not be installed");
    return;
  }
  std::vector<std::string> args = {"map",
                                   "--model",
                                   "demo",
                                   "--dem",
                                   std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc",
                                   "--out",
                                   Root() + "/out",
                                   "--appdata",
                                   Root()};
  if (state.range(0) == 1) {
    args.insert(args.end(), {"--date", "2024-09-23"});
  } else {
    args.insert(args.end(), {"--from", "2024-04-01", "--to", "2024-09-23", "--every", "7"});
  }
  for (auto _ : state) {
    std::ostringstream out, err;
    if (RunXylor(args, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  std::filesystem::remove_all(Root());
}
BENCHMARK(Series)
    ->ArgNames({"dates"})
    ->Arg(1)
    ->Arg(26)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The outlook map of a date against the single map of that date, on the
// whole demo grid and one thread: each cell runs its own season to the date
// and every analog year's season after it. Dates: 2024-06-10 (the outlook
// map's example) and 2024-07-15 (the point outlook's).
void Outlook(benchmark::State& state) {
  if (!InstallDemo()) {
    state.SkipWithError("the demo model could not be installed");
    return;
  }
  const char* date = state.range(0) == 0 ? "2024-06-10" : "2024-07-15";
  std::vector<std::string> args = {"map",
                                   "--model",
                                   "demo",
                                   "--date",
                                   date,
                                   "--dem",
                                   std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc",
                                   "--appdata",
                                   Root()};
  if (state.range(1) == 1) {
    args.push_back("--outlook");
  }
  std::int64_t analogYears = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A single map replaces the folder's files, an outlook wants none of its own.
    std::filesystem::remove_all(Root() + "/out");
    std::filesystem::create_directories(Root() + "/out");
    state.ResumeTiming();
    std::vector<std::string> run = args;
    run.insert(run.end(), {"--out", Root() + "/out"});
    std::ostringstream out, err;
    if (RunXylor(run, out, err) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    rapidjson::Document summary;
    summary.Parse(out.str().c_str());
    if (!summary.HasParseError() && summary.HasMember("analog_years")) {
      analogYears = summary["analog_years"].Size();
    }
  }
  state.counters["analog_years"] = static_cast<double>(analogYears);
  std::filesystem::remove_all(Root());
}
BENCHMARK(Outlook)
    ->ArgNames({"date", "outlook"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  // A whole map draws its quick-look, which needs fonts; no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The tiles a web map asks of a published map of 1000 x 1000 cells of 100 m
// in S-JTSK (a million cells, as a region's map): the first tile of a layer
// (reading the layer and placing the grid), further tiles of it, and for
// comparison the layer's whole overlay picture, which the page drew before
// it drew tiles. Each "first" iteration starts a fresh catalogue.
#include <unistd.h>

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "maps/cell_places.h"
#include "maps/map_publish.h"
#include "maps/map_rasters.h"
#include "service/map_catalog.h"

namespace xylor {
namespace {

constexpr int kSide = 1000;
const char* const kId = "region";

// The tile of zoom z at a WGS 84 place, as x and y.
std::pair<int, int> TileAt(double lat, double lon, int z) {
  const double n = std::ldexp(1.0, z);
  const double mercator = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
  return {static_cast<int>((lon + 180) / 360 * n),
          static_cast<int>((1 - mercator / std::numbers::pi) / 2 * n)};
}

// The published map, made once: its index and two bands of stage days.
const std::filesystem::path& Root() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("xylor_map_tiles_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / kId);
    const RasterGeometry g{kSide, kSide, -650000, -1100000, 100, 100, EpsgWkt(5514)};
    auto values = [&](auto f) {
      std::vector<double> v(static_cast<std::size_t>(kSide) * kSide);
      for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
          v[static_cast<std::size_t>(r) * kSide + c] = f(r, c);
        }
      }
      return v;
    };
    std::vector<MapFile> files =
        EncodeLayer({"index", LayerType::Float64, -9999, {{"", "index", values([](int r, int c) {
                                                             return 1.0 + std::sin(r / 50.0) *
                                                                              std::cos(c / 70.0);
                                                           })}}},
                    g, MapFormat::GTiff, "");
    for (MapFile& file :
         EncodeLayer({"stage_day",
                      LayerType::Float64,
                      -9999,
                      {{"", "onset", values([](int r, int c) { return 110.0 + (r + c) / 50.0; })},
                       {"", "g0_5",
                        values([](int r, int c) { return c < 300 ? 0.0 : 150.0 + r / 40.0; })}}},
                     g, MapFormat::GTiff, "")) {
      files.push_back(std::move(file));
    }
    files.push_back({"summary.json",
                     R"({"model":"demo","date":"2024-07-15","end_date":"2024-07-15",)"
                     R"("index_min":0,"index_max":2,"files":["index.tif","stage_day.tif"]})"});
    PublishFiles(path / kId, files);
    return path;
  }();
  return root;
}

// The map's middle, in WGS 84.
std::pair<double, double> Middle(const MapCatalog& catalog) {
  const std::string json = *catalog.LayerJson(kId, "index");
  auto number = [&](const char* key) {
    const std::size_t at = json.find(std::string("\"") + key + "\":");
    return std::stod(json.substr(at + std::string(key).size() + 3));
  };
  return {(number("south") + number("north")) / 2, (number("west") + number("east")) / 2};
}

// Arguments: 0 the index, 1 the onset day layer.
const char* LayerOf(benchmark::State& state) {
  return state.range(0) == 0 ? "index" : "stage_day_onset";
}

void FirstTile(benchmark::State& state) {
  const std::filesystem::path& root = Root();
  const auto [lat, lon] = Middle(MapCatalog(root));
  const auto [x, y] = TileAt(lat, lon, 12);
  for (auto _ : state) {
    const MapCatalog catalog(root);
    if (!catalog.Tile(kId, 12, x, y, LayerOf(state)).png) {
      state.SkipWithError("no tile");
      break;
    }
  }
}
BENCHMARK(FirstTile)->ArgName("layer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Tiles of zoom 14 over the map, each drawn anew from the values kept.
void FurtherTiles(benchmark::State& state) {
  const MapCatalog catalog(Root());
  const auto [lat, lon] = Middle(catalog);
  const auto [x0, y0] = TileAt(lat, lon, 14);
  catalog.Tile(kId, 14, x0, y0, LayerOf(state));
  int k = 0;
  for (auto _ : state) {
    ++k;
    if (!catalog.Tile(kId, 14, x0 - 20 + k % 40, y0 - 20 + (k / 40) % 40, LayerOf(state)).png) {
      state.SkipWithError("no tile");
      break;
    }
  }
}
BENCHMARK(FurtherTiles)->ArgName("layer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WholePicture(benchmark::State& state) {
  const std::filesystem::path& root = Root();
  for (auto _ : state) {
    const MapCatalog catalog(root);
    if (!catalog.LayerPng(kId, LayerOf(state))) {
      state.SkipWithError("no picture");
      break;
    }
  }
}
BENCHMARK(WholePicture)->ArgName("layer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(xylor::Root());
  return 0;
}

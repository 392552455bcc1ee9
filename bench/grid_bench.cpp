// ReadGridFile of a 2000 x 2000 ".asc" grid (about 4 million values) and ValueAt
// lookups, the projection included.
#include "modellib/geo_rastr.h"
#include "modellib/krovak.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr int kSize = 2000;

// A grid of 100 m cells over most of the Czech Republic, with values written
// the way elevation models are (one decimal), one in fifty as NAN.
std::string GridText() {
  std::string text = "ncols " + std::to_string(kSize) + "\nnrows " + std::to_string(kSize) +
                     "\nxllcorner -905000\nyllcorner -1230000\ncellsize 100\n"
                     "NODATA_value -9999\n";
  text.reserve(text.size() + size_t{kSize} * kSize * 7);
  std::mt19937 random(42);
  std::uniform_real_distribution<double> altitude(150, 1600);
  char buffer[32];
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      if (random() % 50 == 0) {
        text += "NAN";
      } else {
        const int n = std::snprintf(buffer, sizeof buffer, "%.1f", altitude(random));
        text.append(buffer, static_cast<size_t>(n));
      }
      text += c + 1 < kSize ? ' ' : '\n';
    }
  }
  return text;
}

void BM_ReadGridFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath("dem.asc");
  qint64 bytes = 0;
  {
    const std::string text = GridText();
    bytes = static_cast<qint64>(text.size());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
      state.SkipWithError("cannot write the grid file");
      return;
    }
  }
  for (auto _ : state) {
    std::optional<xylor::TGeoRastr> grid = xylor::ReadGridFile(path);
    if (!grid) {
      state.SkipWithError("ReadGridFile failed");
      return;
    }
    benchmark::DoNotOptimize(grid->data.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadGridFile)->Unit(benchmark::kMillisecond);

void BM_ValueAt(benchmark::State& state) {
  std::optional<xylor::TGeoRastr> grid = xylor::ReadGrid(GridText());
  if (!grid) {
    state.SkipWithError("ReadGrid failed");
    return;
  }
  // Positions spread over the grid, so lookups touch memory as real requests do.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lon(13.0, 18.0), lat(49.0, 50.8);
  std::vector<std::pair<double, double>> points(4096);
  for (auto& p : points) {
    p = {lon(random), lat(random)};
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = points[i++ & 4095];
    benchmark::DoNotOptimize(grid->ValueAt(p.first, p.second));
  }
}
BENCHMARK(BM_ValueAt);

void BM_KrovakProject(benchmark::State& state) {
  double lon = 15.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xylor::KrovakProject(lon, 49.8));
    lon += 1e-9;
  }
}
BENCHMARK(BM_KrovakProject);

}  // namespace

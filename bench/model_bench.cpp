// Season runs and potential radiation: the cost per weather row and per year.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/season.h"
#include "model/sun_library.h"

namespace xylor {
namespace {

// 2024 is a leap year, so the day-of-year loops below run to 366 and every day of the year has a
// row or a table entry.
constexpr int Year = 2024;

// A smooth warm season from the start day to the end of the year.
std::vector<TWeatherDay> SeasonRows() {
  std::vector<TWeatherDay> rows;
  // The rows run from day 92 to day 366, 275 rows in all. Each row carries its day, its date, the
  // seasonal value plus 6, the seasonal value itself, and two small periodic terms, with periods
  // of 7 and 5 days.
  for (int dy = 92; dy <= 366; ++dy) {
    // The cosine is lowest at day 15, where the value is 9.6 - 10.6 = -1.0, and highest at day
    // 198, where it is 9.6 + 10.6 = 20.2.
    const double seasonal = 9.6 - 10.6 * std::cos(2 * M_PI * (dy - 15) / 366.0);
    rows.push_back({dy, DateOfDayOfYear(Year, dy), seasonal + 6, seasonal, 2500.0 + 10 * (dy % 7),
                    6.0 + (dy % 5)});
  }
  return rows;
}

// Radiation source 0 never asks for the potential radiation.
class PrecomputedDayLength : public SunAtSetPosition {
 public:
  PrecomputedDayLength() {
    const TDateTime first = DateOfDayOfYear(Year, 1);
    for (int dy = 1; dy <= 366; ++dy) {
      // The sine crosses zero at day 81, so the day length is 12 h there and peaks near day 172 at
      // 12 + 4.2 = 16.2 h. Entry 0 is never filled and stays 0.
      hours_[dy] = 12 + 4.2 * std::sin(2 * M_PI * (dy - 81) / 366.0);
    }
    first_ = first;
  }
  // The index is the whole days since 1 January of Year plus one: 1 January reads entry 1 and 31
  // December reads entry 366.
  double HoursOf(TDateTime date) override { return hours_[static_cast<int>(date - first_) + 1]; }

 private:
  double hours_[DayIndexSize] = {};
  TDateTime first_ = 0;
};

// SkipWithError does not return, so SetSunPosition still runs after a failed load. The skipped
// state then runs no iterations of the caller's loop.
void RequireSunLibrary(benchmark::State& state) {
  if (!LoadSunLibrary()) {
    state.SkipWithError("libSunPath.so not found");
  }
  SetSunPosition(16.6, 49.2);
}

void BM_SeasonSourceZeroPrecomputedDayLength(benchmark::State& state) {
  const auto rows = SeasonRows();
  const TModelParams params;
  PrecomputedDayLength dayLength;
  const SeasonSettings settings{Year, 250, ShortDayPolicy::Skip, false};
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunSeason(rows, settings, dayLength, params, RadiationModelSets[0]));
  }
  // The items count is the iterations times 275 rows.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
  // Both flags together turn the row count over the elapsed time into time per row.
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rows.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SeasonSourceZeroPrecomputedDayLength)->Unit(benchmark::kMicrosecond);

void BM_SeasonSourceOneSunLibrary(benchmark::State& state) {
  RequireSunLibrary(state);
  const auto rows = SeasonRows();
  TModelParams params;
  // This selects radiation source 1, the library's potential radiation. That is why this benchmark
  // needs RequireSunLibrary while the source 0 one does not.
  params.SunCalc = 1;
  SunAtSetPosition dayLength;
  const SeasonSettings settings{Year, 250, ShortDayPolicy::Skip, false};
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunSeason(rows, settings, dayLength, params, RadiationModelSets[0]));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_SeasonSourceOneSunLibrary)->Unit(benchmark::kMicrosecond);

void BM_PotentialRadiation(benchmark::State& state) {
  RequireSunLibrary(state);
  int dy = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PotentialRadiation(dy, Year));
    // The day cycles 1, 2, …, 366, 1: 366 % 366 + 1 = 1.
    dy = dy % 366 + 1;  // a new day each time: no cached date
  }
}
BENCHMARK(BM_PotentialRadiation)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace xylor

// libSunPath.so called as the season run calls it: one new date's sunrise,
// one day's potential radiation (8 EnergyFlux sub-intervals), and a whole
// year of rise, set, daylight and radiation after SetGeoParam.
#include <benchmark/benchmark.h>

#include "common/date_time.h"
#include "sunpath/sunpath.h"

namespace {

constexpr int kSubIntervals = 8;

double DailyRadiation(double date) {
  const double rise = SunriseTime(date, 0.5);
  const double set = SunsetTime(date, 0.5);
  const double step = (set - rise) / kSubIntervals;
  double sum = 0;
  for (int i = 0; i < kSubIntervals; ++i) {
    const double t = rise + i * step;
    sum += EnergyFlux(date, t, t + step) * step * 24;
  }
  return sum;
}

void BM_SunriseNewDate(benchmark::State& state) {
  SetGeoParam(14.4, 50.1, 1);
  double date = xylor::EncodeDate(2024, 1, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SunriseTime(date, 0.5));
    date += 1;  // every call misses the one-date cache
  }
}
BENCHMARK(BM_SunriseNewDate);

void BM_DayPotentialRadiation(benchmark::State& state) {
  SetGeoParam(14.4, 50.1, 1);
  double date = xylor::EncodeDate(2024, 1, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DailyRadiation(date));
    date += 1;
  }
}
BENCHMARK(BM_DayPotentialRadiation);

void BM_YearAtNewPosition(benchmark::State& state) {
  const double first = xylor::EncodeDate(2024, 1, 1);
  for (auto _ : state) {
    SetGeoParam(14.4, 50.1, 1);
    double total = 0;
    for (int day = 0; day < 366; ++day) {
      total += DailyRadiation(first + day) + SunlightDuration(first + day, 0.5);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_YearAtNewPosition)->Unit(benchmark::kMicrosecond);

}  // namespace

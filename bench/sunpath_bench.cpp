// libSunPath.so called as the season run calls it: one new date's sunrise,
// one day's potential radiation (8 EnergyFlux sub-intervals), and a whole
// year of rise, set, daylight and radiation after SetGeoParam; and a year at
// a new place each time through the position-free SunDayAt, as the model
// library's location run asks it.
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

void BM_YearAtNewPlaceSunDayAt(benchmark::State& state) {
  const double first = xylor::EncodeDate(2024, 1, 1);
  int place = 0;
  for (auto _ : state) {
    const double longitude = 12 + 0.0001 * (place % 7919);
    const double latitude = 48.5 + 0.0001 * (place % 4001);
    ++place;
    double total = 0;
    for (int day = 0; day < 366; ++day) {
      double rise = 0, set = 0, energy = 0;
      SunDayAt(longitude, latitude, 1, first + day, 0.5, &rise, &set, &energy);
      total += energy + (set - rise);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_YearAtNewPlaceSunDayAt)->Unit(benchmark::kMicrosecond);

}  // namespace

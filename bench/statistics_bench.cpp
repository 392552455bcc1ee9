// Costs of the statistics code: the Algorithm 322 series at its cap (300 and
// 5000 degrees of freedom: about 2500 + 150 passes), the library-0
// quantiles, the secant searches built on them, and least-squares fits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "distlib/quantar.h"
#include "statistics/distributions.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

// Odd numerator: the denominator loop runs its 2500 passes.
void BM_PROBSeries_299_5000(benchmark::State& state) {
  // The same three arguments each pass; only the series is timed.
  for (auto _ : state) {
    benchmark::DoNotOptimize(PROBSeries(299, 5000, 1.05L));
  }
}
BENCHMARK(BM_PROBSeries_299_5000);

// This differs from the run above only in the even numerator.
void BM_PROBSeries_300_5000(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(PROBSeries(300, 5000, 1.05L));
  }
}
BENCHMARK(BM_PROBSeries_300_5000);

// Arguments go through pointers to a 32-bit int and a float, the same values as the 299 series
// run.
void BM_vf_PROB_299_5000(benchmark::State& state) {
  const int32_t m = 299, n = 5000;
  const float x = 1.05f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vf_PROB(&m, &n, &x));
  }
}
BENCHMARK(BM_vf_PROB_299_5000);

void BM_V0_Krit_Normal(benchmark::State& state) {
  long double p = 0.975L;
  for (auto _ : state) {
    // Passing p through DoNotOptimize each pass keeps the compiler from treating it as constant
    // and hoisting the quantile out of the loop. The same holds in the benchmarks below.
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(V0_Krit_Normal(p));
  }
}
BENCHMARK(BM_V0_Krit_Normal);

void BM_V0_Krit_t(benchmark::State& state) {
  long double p = 0.975L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    // This is the t distribution with 12 degrees of freedom at p = 0.975.
    benchmark::DoNotOptimize(V0_Krit_t(12, p));
  }
}
BENCHMARK(BM_V0_Krit_t);

void BM_V0_Krit_chi2(benchmark::State& state) {
  long double p = 0.95L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(V0_Krit_chi2(10, p));
  }
}
BENCHMARK(BM_V0_Krit_chi2);

void BM_V0_Krit_F(benchmark::State& state) {
  long double p = 0.95L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    // This is F with 3 and 10 degrees of freedom at p = 0.95.
    benchmark::DoNotOptimize(V0_Krit_F(3, 10, p));
  }
}
BENCHMARK(BM_V0_Krit_F);

void BM_V0_Alpha_n(benchmark::State& state) {
  long double x = 1.7L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    // The input passes through DoNotOptimize before each call, as with the quantiles above.
    benchmark::DoNotOptimize(V0_Alpha_n(x));
  }
}
BENCHMARK(BM_V0_Alpha_n);

void BM_V0_Alpha_t(benchmark::State& state) {
  long double x = 2.2L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(V0_Alpha_t(12, x));
  }
}
BENCHMARK(BM_V0_Alpha_t);

void BM_V0_Alpha_chi2(benchmark::State& state) {
  long double x = 15.0L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(V0_Alpha_chi2(10, x));
  }
}
BENCHMARK(BM_V0_Alpha_chi2);

void BM_V0_Alpha_F(benchmark::State& state) {
  long double x = 2.8L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(V0_Alpha_F(3, 10, x));
  }
}
BENCHMARK(BM_V0_Alpha_F);

// A fit that runs out of steps: the non-monotone F(1, 2) quantile.
void BM_V0_Alpha_F_StepBound(benchmark::State& state) {
  // 7000 lies far out in the tail, so the timing shows the cost of a search that takes every
  // allowed step.
  long double x = 7000.0L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(V0_Alpha_F(1, 2, x));
  }
}
BENCHMARK(BM_V0_Alpha_F_StepBound);

// The prognosis line: 31 days, degree 1.
void BM_Execute_Degree1_31Pairs(benchmark::State& state) {
  TStatistics s;
  // Days 150 to 180 follow a slope of 0.013 with a 0.001 sine wobble, so the line does not fit the
  // points exactly.
  for (int day = 0; day < 31; ++day) {
    s.AddData(150 + day, 0.2L + 0.013L * day + 0.001L * std::sin(day));
  }
  // The data is added once, before the loop, so only the fit itself is timed. Each pass refits the
  // same 31 pairs.
  for (auto _ : state) {
    s.Execute(1);
    benchmark::DoNotOptimize(s.Results.Coefficients.data());
  }
}
BENCHMARK(BM_Execute_Degree1_31Pairs);

void BM_Execute_Degree3_10000Pairs(benchmark::State& state) {
  TStatistics s;
  for (int i = 0; i < 10000; ++i) {
    // x runs from 0 to 99.99 in steps of 0.01 under a cubic with 0.01 sine noise.
    const long double x = i / 100.0L;
    s.AddData(x, 1 + x - 0.02L * x * x + 0.0001L * x * x * x + 0.01L * std::sin(i));
  }
  for (auto _ : state) {
    // The degree 3 fit is repeated over the same 10,000 pairs.
    s.Execute(3);
    benchmark::DoNotOptimize(s.Results.Coefficients.data());
  }
}
BENCHMARK(BM_Execute_Degree3_10000Pairs);

}  // namespace
}  // namespace xylor

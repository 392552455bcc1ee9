// The broken-line scan of a 10,000-point series over every candidate
// breakpoint (the window's default fields: one candidate per point): the
// statistics as the window's scan computes them (probabilities later, for
// the few records shown), with the sort and the prefix and suffix moments
// included, and with both probabilities of every record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "charttools/statistics/broken_line.h"

namespace xylor {
namespace {

struct Series {
  std::vector<long double> x, y;
};

Series MakeSeries(int n) {
  Series s;
  for (int i = 0; i < n; ++i) {
    // Day numbers, a bend at 60 %, a deterministic wobble as noise.
    const long double x = 45000 + i * 0.1L;
    const long double bend = 0.6L * n;
    s.x.push_back(x);
    s.y.push_back((i < bend ? 0.02L * i : 0.02L * bend - 0.05L * (i - bend)) + std::sin(i * 1.7L));
  }
  return s;
}

void BM_BrokenLineAllCandidates(benchmark::State& state) {
  const Series s = MakeSeries(static_cast<int>(state.range(0)));
  const BrokenLineFields f = *InitialBrokenLineFields(s.x);
  const BrokenLineScan scan(s.x, s.y, f.xFrom, f.xTo, BrokenLineF::Ratio);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanBrokenLine(scan, f.bpFrom, f.bpTo, f.bpStep, false));
  }
  state.counters["candidates"] =
      static_cast<double>(BrokenLineCandidateCount(f.bpFrom, f.bpTo, f.bpStep));
}
BENCHMARK(BM_BrokenLineAllCandidates)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BrokenLineWithSetUp(benchmark::State& state) {
  const Series s = MakeSeries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const BrokenLineFields f = *InitialBrokenLineFields(s.x);
    const BrokenLineScan scan(s.x, s.y, f.xFrom, f.xTo, BrokenLineF::Ratio);
    std::vector<TBrokenLineRec> records = ScanBrokenLine(scan, f.bpFrom, f.bpTo, f.bpStep, false);
    const BrokenLineExtremes e = FindBrokenLineExtremes(records, BrokenLineF::Ratio);
    FillBrokenLineProbabilities(records[e.maxU], BrokenLineF::Ratio);
    FillBrokenLineProbabilities(records[e.extremeF], BrokenLineF::Ratio);
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_BrokenLineWithSetUp)->Arg(10000)->Unit(benchmark::kMillisecond);

// pU through the normal distribution function of library mode 1 (an F(1,
// 5000) series of 2500 terms) dominates here.
void BM_BrokenLineWithProbabilities(benchmark::State& state) {
  const Series s = MakeSeries(static_cast<int>(state.range(0)));
  const BrokenLineFields f = *InitialBrokenLineFields(s.x);
  const BrokenLineScan scan(s.x, s.y, f.xFrom, f.xTo, BrokenLineF::Ratio);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanBrokenLine(scan, f.bpFrom, f.bpTo, f.bpStep, true));
  }
}
BENCHMARK(BM_BrokenLineWithProbabilities)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xylor

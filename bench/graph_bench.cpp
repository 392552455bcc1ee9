// The graph window as a model run fills it: one day-by-day series of many
// points on a date axis, appended in one step, against appending point by
// point. Each iteration starts from a new, shown window; its making and
// freeing are not timed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QList>
#include <QPointF>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <cmath>
#include <memory>

#include "charttools/form_graph.h"

namespace xylor {
namespace {

QList<QPointF> Season(int days) {
  QList<QPointF> points;
  points.reserve(days);
  for (int d = 0; d < days; ++d) {
    points.append({DateValueToChartX(36526 + d), 2.5 / (1 + std::exp(-(d % 365 - 90) / 20.0))});
  }
  return points;
}

std::unique_ptr<TFormGraph> ShownWindow() {
  auto window = std::make_unique<TFormGraph>();
  window->show();
  QCoreApplication::processEvents();
  return window;
}

void BM_GraphAppendBulk(benchmark::State& state) {
  const QList<QPointF> points = Season(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto window = ShownWindow();
    state.ResumeTiming();
    QLineSeries* series = window->AddLine(2, Qt::red, QStringLiteral("G"), Qt::SolidLine, true);
    AppendGraphPoints(series, points);
    benchmark::DoNotOptimize(series->count());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphAppendBulk)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same, and the window drawn once with the series.
void BM_GraphAppendBulkAndDraw(benchmark::State& state) {
  const QList<QPointF> points = Season(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto window = ShownWindow();
    state.ResumeTiming();
    QLineSeries* series = window->AddLine(2, Qt::red, QStringLiteral("G"), Qt::SolidLine, true);
    AppendGraphPoints(series, points);
    benchmark::DoNotOptimize(window->ChartView()->grab());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphAppendBulkAndDraw)->Arg(20000)->Unit(benchmark::kMillisecond);

// Callers that still append point by point: the chart lays the whole series
// out again for each point, so this grows with the square of the points (kept
// small; 2,000 points take four times as long).
void BM_GraphAppendPointByPoint(benchmark::State& state) {
  const QList<QPointF> points = Season(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto window = ShownWindow();
    state.ResumeTiming();
    QLineSeries* series = window->AddLine(2, Qt::red, QStringLiteral("G"), Qt::SolidLine, true);
    for (const QPointF& p : points) {
      series->append(p);
    }
    benchmark::DoNotOptimize(series->count());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GraphAppendPointByPoint)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xylor

// The window needs an application object; no display is needed.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

/*
 * Links the chart property editor's series menu to the statistics, regression and transformation
 * tools. InstallChartStatisticsTools stores the running program in a file-level variable and fills
 * the editor's hooks with wrappers that pass on only QXYSeries and report other series. The show
 * functions read a series' values, taking date x from the graph window when its day-of-year view
 * redrew them, and compute them with the statistics library. They then write named rows into pages
 * of the shared results window, with positions of dates shown as dates and spreads as days. The
 * stored program later picks the F form of the broken-line window and a flag of the transformation
 * window.
 */
#include "charttools/statistics_windows/chart_statistics_tools.h"

#include "charttools/editor/chart_prop_hooks.h"
#include "charttools/editor/form_chart_prop.h"
#include "charttools/form_graph.h"
#include "charttools/statistics/broken_line.h"
#include "charttools/statistics/series_statistics.h"
#include "charttools/statistics_windows/form_add_regression.h"
#include "charttools/statistics_windows/form_broken_line.h"
#include "charttools/statistics_windows/form_series_transform.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "charttools/statistics_windows/series_access.h"
#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/ui/prompts.h"

#include <QTableWidget>
#include <QtCharts/QXYSeries>

#include <cmath>
#include <functional>

namespace xylor {

namespace {

using R = TFormStatResults;

// Read when the broken-line and transformation windows are created, so SetChartToolsProgram or
// InstallChartStatisticsTools must run before either opens; until then it holds Desktop.
ChartToolsProgram g_program = ChartToolsProgram::Desktop;

// For p = 0.05 the label is "Q " followed by 100 * 0.05 = 5 as OMKFloatToStr writes it.
QString QuantileName(double p) {
  return QStringLiteral("Q ") + OMKFloatToStr(100 * p);
}

// The values the statistics read. A series in the graph window's day-of-year
// view is drawn over days of the year but its x are still dates.
SeriesValues StatisticsValues(QXYSeries* series) {
  // The x are rebuilt from the graph window's date points only when the read found no date x, a
  // graph window exists, the series is on its chart and that window reports date x; y keep the
  // values read.
  SeriesValues v = ReadSeriesValues(series);
  if (!v.dateX && FormGraph != nullptr && series->chart() == FormGraph->Chart() &&
      FormGraph->HasDateX(series)) {
    v.dateX = true;
    v.x.clear();
    for (const QPointF& p : FormGraph->DatePoints(series)) {
      v.x.push_back(ChartXToDateValue(p.x()));
    }
  }
  return v;
}

// Positions of dates are shown as dates, their spread in days; the sum of
// dates stays a plain number.
void SetPosition(QTableWidget* grid, const QString& name, long double value, int column,
                 bool dates) {
  if (dates) {
    R::SetDate(grid, name, value, column);
  } else {
    R::SetValue(grid, name, value, column);
  }
}

void SetSpread(QTableWidget* grid, const QString& name, long double value, int column, bool dates) {
  if (dates) {
    R::SetDays(grid, name, value, column);
  } else {
    R::SetValue(grid, name, value, column);
  }
}

// One label is shared by the statistics, correlation and histogram pages.
const QString kLeftOutRow = QStringLiteral("Left out (NaN, inf)");

// Writes a single column into named rows, so the X and Y calls fill the same rows side by side.
void FillBasicColumn(QTableWidget* grid, int column, const BasicStatistics& s, double q,
                     bool dates) {
  R::SetInteger(grid, QStringLiteral("Count"), s.count, column);
  R::SetValue(grid, QStringLiteral("Sum"), s.sum, column);
  SetPosition(grid, QStringLiteral("Average"), s.mean, column, dates);
  SetSpread(grid, QStringLiteral("Standard deviation"), s.sd, column, dates);
  SetPosition(grid, QStringLiteral("Minimum"), s.minimum, column, dates);
  // The same QuantileRowsWanted test decides the histogram page, so both pages drop their quantile
  // rows together.
  const bool quantiles = QuantileRowsWanted(q);
  if (quantiles) {
    SetPosition(grid, QuantileName(q), s.lowQuantile, column, dates);
  }
  // The median sits between the two quantile rows, keeping the rows in order of probability: q,
  // median, 1 - q.
  SetPosition(grid, QStringLiteral("Median"), s.median, column, dates);
  if (quantiles) {
    SetPosition(grid, QuantileName(1 - q), s.highQuantile, column, dates);
  }
  SetPosition(grid, QStringLiteral("Maximum"), s.maximum, column, dates);
}

}  // namespace

void ShowSeriesStatistics(QXYSeries* series) {
  const SeriesValues v = StatisticsValues(series);
  TFormStatResults* window = ShowStatResults();
  // Read from the results window on each call, so each new page uses the window's current setting.
  const double q = QuantileProbability(window);
  QTableWidget* grid = window->NewPage(QStringLiteral("Statistics: ") + series->name(), 10, 3);
  const BasicStatistics x = ComputeBasicStatistics(v.x, q);
  const BasicStatistics y = ComputeBasicStatistics(v.y, q);
  if (x.leftOut > 0 || y.leftOut > 0) {
    // Both columns get the row, so it lines up; a 0 says that side was whole.
    R::Row(grid, QStringLiteral("Count"));
    R::Row(grid, kLeftOutRow);
  }
  FillBasicColumn(grid, R::Column(grid, QStringLiteral("X")), x, q, v.dateX);
  // y are never treated as dates, so the Y column shows plain numbers.
  FillBasicColumn(grid, R::Column(grid, QStringLiteral("Y")), y, q, false);
  if (x.leftOut > 0 || y.leftOut > 0) {
    // Written to the fixed columns 1 for X and 2 for Y, after both columns have been filled.
    R::SetInteger(grid, kLeftOutRow, x.leftOut, 1);
    R::SetInteger(grid, kLeftOutRow, y.leftOut, 2);
  }
}

void ShowSeriesCorrelation(QXYSeries* series) {
  const SeriesValues v = StatisticsValues(series);
  const CorrelationResult c = ComputeCorrelation(v.x, v.y);
  TFormStatResults* window = ShowStatResults();
  QTableWidget* grid = window->NewPage(QStringLiteral("Correlation: ") + series->name(), 3, 2);
  R::SetValue(grid, QStringLiteral("Correlation (r)"), c.r);
  // Shown as a percent, so 0.975 appears as 97.5.
  R::SetValue(grid, QStringLiteral("Probability (P %)"), 100 * c.probability);
  R::SetInteger(grid, QStringLiteral("Count"), c.count);
  if (c.leftOut > 0) {
    R::SetInteger(grid, kLeftOutRow, c.leftOut);
  }
  // The chance of an |r| this large without correlation; "Probability" is
  // the lower tail of r, easily mistaken for it. Beyond the double range it
  // is shown as a bound, never as 0.
  const long double p = TwoSidedCorrelationP(c.r, c.count);
  // The missing value is written as it stands; a p below kSmallestShownP appears as a text bound,
  // and any other p as a percent, so 0.05 shows as 5.
  if (p == StatisticsMissingValue) {
    R::SetValue(grid, QStringLiteral("p two-sided (%)"), p);
  } else if (p < kSmallestShownP) {
    R::SetText(grid, QStringLiteral("p two-sided (%)"), QStringLiteral("< 1e-298"));
  } else {
    R::SetValue(grid, QStringLiteral("p two-sided (%)"), 100 * p);
  }
}

void ShowSeriesHistogram(QXYSeries* series) {
  const SeriesValues v = StatisticsValues(series);
  // The results window is shown before the weight check, so it appears even when the error box
  // takes the place of the page.
  TFormStatResults* window = ShowStatResults();
  const double q = QuantileProbability(window);
  HistogramStatistics h;
  if (!ComputeHistogramStatistics(v.x, v.y, q, h)) {
    ShowMessageBox(MessageKind::Error,
                   QStringLiteral("The weight total of \"%1\" is 0: no weighted statistics")
                       .arg(series->name()));
    return;
  }
  QTableWidget* grid = window->NewPage(QStringLiteral("Histogram: ") + series->name(), 6, 2);
  R::SetInteger(grid, QStringLiteral("Count of classes"), h.classes);
  if (h.leftOut > 0) {
    R::SetInteger(grid, kLeftOutRow, h.leftOut);
  }
  R::SetValue(grid, QStringLiteral("Weight total"), h.weightTotal);
  // Every value of this page goes into column 1.
  SetPosition(grid, QStringLiteral("Average"), h.mean, 1, v.dateX);
  SetSpread(grid, QStringLiteral("Std"), h.sd, 1, v.dateX);
  SetPosition(grid, QStringLiteral("Minimum"), h.minimum, 1, v.dateX);
  if (QuantileRowsWanted(q)) {
    SetPosition(grid, QuantileName(q), h.lowQuantile, 1, v.dateX);
    SetPosition(grid, QuantileName(1 - q), h.highQuantile, 1, v.dateX);
  }
  SetPosition(grid, QStringLiteral("Maximum"), h.maximum, 1, v.dateX);
}

QTableWidget* ShowBrokenLineRecord(int index, const TBrokenLineRec& r) {
  TFormStatResults* window = ShowStatResults();
  // Page rather than NewPage, so an existing page with this title is written over.
  QTableWidget* grid = window->Page(QStringLiteral("Broken line ") + QString::number(index));
  // Both subsets are written by one loop, subset 1 into column 1 and subset 2 into column 2.
  const struct {
    int subset;
    int32_t n;
    long double r, s, a, b;
  } subsets[] = {{1, r.N1, r.r1, r.S1, r.a1, r.b1}, {2, r.N2, r.r2, r.S2, r.a2, r.b2}};
  for (const auto& s : subsets) {
    const int column = s.subset;
    R::SetInteger(grid, QStringLiteral("Subset"), s.subset, column);
    R::SetInteger(grid, QStringLiteral("Count"), s.n, column);
    R::SetValue(grid, QStringLiteral("Correlation"), s.r, column);
    // RMSD is sqrt(S / N), so S = 8 and N = 2 give 2; an empty subset shows 0 rather than dividing
    // by zero.
    R::SetValue(grid, QStringLiteral("RMSD"), s.n > 0 ? std::sqrt(s.s / s.n) : 0, column);
    R::SetValue(grid, QStringLiteral("Regression intercept"), s.a, column);
    R::SetValue(grid, QStringLiteral("Regression slope"), s.b, column);
  }
  // Column 3 holds the break point and the figures of the whole split.
  R::SetValue(grid, QStringLiteral("Break point"), r.breakpoint, 3);
  // Each statistic from BrokenLineStatistic, by index below kBrokenLineStatisticCount, is written
  // under the name BrokenLineStatisticName gives it.
  for (int i = 0; i < kBrokenLineStatisticCount; ++i) {
    const long double value = BrokenLineStatistic(r, i);
    const QString name = QString::fromLatin1(BrokenLineStatisticName(i));
    if (value != StatisticsMissingValue) {
      R::SetValue(grid, name, value, 3);
      continue;
    }
    // Left out; a page filled again must not keep an earlier record's value.
    for (int row = 1; row < grid->rowCount(); ++row) {
      if (grid->item(row, 0) != nullptr && grid->item(row, 0)->text() == name &&
          grid->item(row, 3) != nullptr) {
        grid->item(row, 3)->setText(QString());
      }
    }
  }
  return grid;
}

void SetChartToolsProgram(ChartToolsProgram program) {
  g_program = program;
}

ChartToolsProgram CurrentChartToolsProgram() {
  return g_program;
}

void InstallChartStatisticsTools(ChartToolsProgram program) {
  SetChartToolsProgram(program);
  // The tools work on x and y values; other series have none to give.
  auto onXY = [](std::function<void(QXYSeries*)> tool) {
    return [tool](QWidget*, QChart*, QAbstractSeries* series) {
      if (auto* xy = qobject_cast<QXYSeries*>(series)) {
        tool(xy);
      } else {
        ShowMessage(MessageKind::Information, "This series has no x and y values");
      }
    };
  };
  ChartPropHooks& hooks = ChartPropertyHooks();
  hooks.basicStatistics = onXY(&ShowSeriesStatistics);
  hooks.histogram = onXY(&ShowSeriesHistogram);
  hooks.correlation = onXY(&ShowSeriesCorrelation);
  hooks.addRegression = onXY([](QXYSeries* s) { AddRegression(s); });
  hooks.brokenLineRegression = onXY([](QXYSeries* s) { ShowBrokenLineRegression(s); });
  hooks.xTransformation =
      onXY([](QXYSeries* s) { ShowSeriesTransformation(s, SeriesCoordinate::X); });
  hooks.yTransformation =
      onXY([](QXYSeries* s) { ShowSeriesTransformation(s, SeriesCoordinate::Y); });
  // Only Desktop keeps chart files and bar stacking in the editor.
  const bool desktop = program == ChartToolsProgram::Desktop;
  SetChartPropFeatures({.chartFiles = desktop, .barStacking = desktop});
}

TFormAddRegression* AddRegression(QXYSeries* series) {
  // Shown without waiting and returned so the caller can reach the window.
  auto* window = new TFormAddRegression(series);
  window->show();
  return window;
}

TFormBrokenLine* ShowBrokenLineRegression(QXYSeries* series) {
  // The critical values program scans with the sum-of-squares F; every other program uses the
  // ratio.
  auto* window = new TFormBrokenLine(series, g_program == ChartToolsProgram::CriticalValues
                                                 ? BrokenLineF::SumOfSquares
                                                 : BrokenLineF::Ratio);
  window->show();
  return window;
}

TFormSeriesTransform* ShowSeriesTransformation(QXYSeries* series, SeriesCoordinate coordinate) {
  auto* window =
      new TFormSeriesTransform(series, coordinate, g_program == ChartToolsProgram::Desktop);
  window->show();
  return window;
}

}  // namespace xylor

// Entry points of the chart statistics for the series menu of the chart
// property editor. Each takes the series the user chose; the windows work on
// the series' chart and keep no ownership of either.
#pragma once

class QTableWidget;
class QXYSeries;

namespace xylor {

class TFormAddRegression;
class TFormBrokenLine;
class TFormSeriesTransform;
struct TBrokenLineRec;

// The two programs with chart tools differ in two details: the critical
// values tool scans broken lines with F = S0 / (S1 + S2) (largest F the
// extreme) and names no coordinate in the transformation caption.
enum class ChartToolsProgram { Desktop, CriticalValues };
void SetChartToolsProgram(ChartToolsProgram program);
ChartToolsProgram CurrentChartToolsProgram();

// What a program with chart tools calls at start-up: sets the program and
// puts the statistics, regression and transformation commands into the
// series menu of the chart property editor (the critical values tool's editor
// also goes without complete chart files and bar stacking).
void InstallChartStatisticsTools(ChartToolsProgram program);

// "&Basic statistics": x and y of the series on a new results page; x that
// are dates show as dates, their standard deviation in days.
void ShowSeriesStatistics(QXYSeries* series);
// "&Correlation": correlation of x and y, its probability, the count and
// the two-sided p-value of r.
void ShowSeriesCorrelation(QXYSeries* series);
// "Y is weight (&Histogram)": classes at x weighted by y. A zero weight
// total shows an error instead of a page.
void ShowSeriesHistogram(QXYSeries* series);

// "Add regression": a new non-modal window, freed when closed.
TFormAddRegression* AddRegression(QXYSeries* series);
// "Broken Line Regression": a new non-modal window, freed when closed.
TFormBrokenLine* ShowBrokenLineRegression(QXYSeries* series);

enum class SeriesCoordinate { X = 0, Y = 1 };
// "X value transformation" / "Y value transformation": a new non-modal
// window, freed when closed.
TFormSeriesTransform* ShowSeriesTransformation(QXYSeries* series, SeriesCoordinate coordinate);

// The results page "Broken line " + index of one broken-line record (an
// existing page of that title is filled again).
QTableWidget* ShowBrokenLineRecord(int index, const TBrokenLineRec& record);

}  // namespace xylor

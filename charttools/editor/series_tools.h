// Work on the series of a chart that the property editor offers: kind names,
// order, legend entries, merging, bar stacking, arrows from points and the
// export of a series as semicolon-separated text.
#pragma once

#include <QLineF>
#include <QList>
#include <QLocale>
#include <QPointF>
#include <QString>

class QAbstractBarSeries;
class QAbstractSeries;
class QChart;
class QXYSeries;

namespace xylor::chartedit {

// Kind codes as the chart files store them.
enum SeriesKind {
  kKindOther = 0,
  kKindPoint = 1,
  kKindLine = 2,
  kKindFastLine = 3,
  kKindArea = 4,
  kKindBar = 5,
  kKindHorizontalBar = 6,
  kKindPie = 7,
  kKindArrow = 8,
  kKindGantt = 9,
  kKindBubble = 10,
  kKindShape = 11,
};

// The kind of a series as the chart files name it; a stacked or percent bar
// series (the stacking modes) is a bar series too.
int SeriesKindOf(const QAbstractSeries* series);
// "Point", "Line", ..., "?" for a code without a name.
QString SeriesKindName(int kind);
// "index kind: title", as the editor lists a series.
QString SeriesListEntry(int index, const QAbstractSeries* series);

// Puts the chart's series in `order` (the same series, reordered). Qt Charts
// keeps series in the order they were added, so the series are taken off and
// added again, each on the axes it had and with its legend entry shown or
// hidden as before.
void ReorderSeries(QChart* chart, const QList<QAbstractSeries*>& order);
// Moves the series at `from` one place up (-1) or down (+1); false when it
// is already first or last.
bool MoveSeries(QChart* chart, int from, int step);

// Shown in the legend; survives ReorderSeries.
bool SeriesInLegend(const QChart* chart, const QAbstractSeries* series);
void SetSeriesInLegend(QChart* chart, QAbstractSeries* series, bool shown);

// The series' drawing colour (line, marker, bar or slice colour).
QColor SeriesColor(const QAbstractSeries* series);
void SetSeriesColor(QAbstractSeries* series, const QColor& color);

// Line pen style codes (chart_look.h); the code chosen is kept, so inside
// frame (drawn solid) stays checked.
int LinePenStyleIndex(const QXYSeries* series);
void SetLinePenStyleIndex(QXYSeries* series, int index);
// Sets the custom bar width in pixels (kept for the files) and draws the bars
// that wide as far as Qt's relative bar width allows.
void ApplyBarWidthPixels(QAbstractBarSeries* series, int pixels);
bool BarMarksVisible(const QAbstractBarSeries* series);
void SetBarMarksVisible(QAbstractBarSeries* series, bool visible);
// Multi-bar modes: 0 no stack, 1 side, 2 stacked, 3 stacked 100 %, 4 side
// all, 5 self stack. Side draws as grouped bars, the stacked modes as a
// stacked series and 100 % as a percent series; a change of drawing replaces
// the series by one of the right class in the same place, with its sets,
// axes and look. Returns the series that holds the bars afterwards.
int BarStacking(const QAbstractBarSeries* series);
QAbstractBarSeries* SetBarStacking(QChart* chart, QAbstractBarSeries* series, int mode);

// Takes series off the chart and deletes them ("&Delete", "Delete all"),
// removes the axes no series uses any more (RemoveUnusedAxes) and fits the
// automatic axes to the points left.
void DeleteSeries(QChart* chart, const QList<QAbstractSeries*>& series);
// Every series, from the last to the first, as DeleteSeries.
void DeleteAllSeries(QChart* chart);
// Removes and deletes every axis no series is attached to, but keeps one axis
// on the left and one at the bottom (a visible one first) so the chart keeps
// its frame and axis titles. On a chart without series the axes kept are
// automatic again, with ticks of their own.
void RemoveUnusedAxes(QChart* chart);

// Appends, in order, the points of every series of `others` to `target`,
// then takes the others off the chart and deletes them.
void MergeSeries(QChart* chart, QXYSeries* target, const QList<QXYSeries*>& others);

// Arrows from the origin to origin + (point - origin) * multiplier.
QList<QLineF> ArrowsFromPoints(const QList<QPointF>& points, QPointF origin, double multiplier);
// Each arrow's end moved to start + (end - start) * multiplier.
QList<QLineF> ScaledArrows(const QList<QLineF>& arrows, double multiplier);

// The export text of a series: a header line with the bottom axis title and
// the series title in double quotes, then "x;y" per point. A value on a date
// axis is written as a date in `dates`' short format (four-digit year), any
// other as the shortest real that reads back the same (at most 17
// significant digits), with "." whatever the locale. Lines end in CR LF.
QString SeriesDataText(const QChart* chart, const QXYSeries* series,
                       const QLocale& dates = QLocale());
// Every x-y series of the chart as semicolon-separated text for a spreadsheet
// or a script: a header line "Series";<bottom axis title>;<left axis title>
// (each in double quotes; "x" and "y" when an axis has no title), then one
// line per point: the series title in double quotes, x and y. Dates are
// written in ISO form (2024-05-02, with "T12:00:00" when the value has a time
// of day), other values as the shortest real that reads back the same, with
// "." whatever the locale. Lines end in CR LF.
QString ChartCsvText(const QChart* chart);

// Writes text to fileName through a temporary file, so a failed write leaves
// the old file (or none). False with *error on failure.
bool WriteTextFile(const QString& fileName, const QString& text, QString* error);

}  // namespace xylor::chartedit

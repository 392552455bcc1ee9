// The parts of a chart's look that the chart files and the chart property
// editor share, over Qt Charts: where QChart has the property it is used, and
// what it lacks (title text while hidden, border, bevel, legend colour width,
// axis "automatic" and values format, series kind details) is kept in dynamic
// properties of the chart, axis or series, so every window reads and writes
// them the same way. Colours cross the files as platform colour values
// (0x00BBGGRR or a system colour constant); pen and brush styles as the
// files' style codes.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QAbstractAxis;
class QAbstractBarSeries;
class QAbstractSeries;
class QChart;
class QScatterSeries;
class QValueAxis;

namespace xylor {

// --- colours, fonts, styles ---
QColor ColorFromTColor(std::int32_t color);
std::int32_t TColorFromColor(const QColor& color);
// Pen style codes: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot,
// 5 clear, 6 inside frame (drawn solid).
Qt::PenStyle PenStyleFromCode(int code);
int PenStyleCode(Qt::PenStyle style);
// Brush style codes: 0 solid, 1 clear, 2 horizontal, 3 vertical, 4 forward
// diagonal, 5 backward diagonal, 6 cross, 7 diagonal cross.
Qt::BrushStyle BrushStyleFromCode(int code);
int BrushStyleCode(Qt::BrushStyle style);

// --- chart ---
// Title lines joined by CR LF, also while the title is hidden.
QString ChartTitleText(const QChart* chart);
void SetChartTitleText(QChart* chart, const QString& text);
bool ChartTitleVisible(const QChart* chart);
void SetChartTitleVisible(QChart* chart, bool visible);
bool ChartBorderVisible(const QChart* chart);
void SetChartBorderVisible(QChart* chart, bool visible);
// 0: neither inner nor outer bevel; otherwise a raised outer bevel this wide.
int ChartBevelWidth(const QChart* chart);
void SetChartBevelWidth(QChart* chart, int width);
// Percent of the legend symbol (kept for the files; Qt draws its own markers).
int LegendColorWidth(const QChart* chart);
void SetLegendColorWidth(QChart* chart, int percent);
QColor ChartColor(const QChart* chart);
void SetChartColor(QChart* chart, const QColor& color);

// --- dates on axes ---
inline constexpr double kMsPerDay = 86400000.0;
// Milliseconds since the Unix epoch (UTC) of a date value (days since 30 Dec
// 1899), as a date-time axis expects.
double DateValueToChartX(double dateValue);
// The date value of a date-time axis x.
double ChartXToDateValue(double chartX);

// --- axes ---
// The axis on that side that the chart's series are drawn on (the first
// series' with an axis there); the first axis on that side when no series
// uses one; null when the side has none.
QAbstractAxis* ChartAxis(const QChart* chart, Qt::Alignment side);
// A date axis's values are date values (days since 30 Dec 1899).
bool AxisAutomatic(const QAbstractAxis* axis);
void SetAxisAutomatic(QAbstractAxis* axis, bool automatic);
double AxisMinimum(const QAbstractAxis* axis);
double AxisMaximum(const QAbstractAxis* axis);
void SetAxisMinimum(QAbstractAxis* axis, double value);
void SetAxisMaximum(QAbstractAxis* axis, double value);
// 0: the axis chooses its ticks.
double AxisIncrement(const QAbstractAxis* axis);
void SetAxisIncrement(QAbstractAxis* axis, double increment);
// The format as the files hold it ("0.00", "%.2f", "dd.mm.yyyy"), kept as
// written. A value axis shows its labels as the format's description says
// (chart_files/axis_format.h); a format that cannot be used leaves the axis
// its default labels and answers false with the reason in *why. An empty
// format gives the default labels. A date axis takes date formats only.
QString AxisValuesFormat(const QAbstractAxis* axis);
bool SetAxisValuesFormat(QAbstractAxis* axis, const QString& format, QString* why = nullptr);
// Shows the labels of a value axis in its values format with digits enough
// to tell its ticks apart (chart::FormatForTicks): the ticks follow the range,
// so this runs whenever they change (axis_ticks.h). localized: the chart
// writes its numbers in its locale (QChart::localizeNumbers).
void FitValueLabels(QValueAxis* axis, bool localized);
// Why the labels of axis show more digits than its values format asks for
// (it cannot tell neighbouring ticks apart), for a warning; empty when they
// show the format as it is.
QString AxisFormatTooNarrow(const QAbstractAxis* axis);
// Fits every automatic axis to the points of the series attached to it (a
// vertical value axis on round numbers) and puts the chart's ticks on round
// values (axis_ticks.h).
void FitAutomaticAxes(QChart* chart);

// --- series ---
// The file's kind code of a series (arrow before point, as the files test).
int SeriesKindCode(const QAbstractSeries* series);
// Point series pointer: style code 0 rectangle ... 8 small dot, sizes in
// pixels from the centre.
int PointerStyle(const QScatterSeries* series);
void SetPointerStyle(QScatterSeries* series, int code);
int PointerHorizSize(const QScatterSeries* series);
int PointerVertSize(const QScatterSeries* series);
void SetPointerSize(QScatterSeries* series, int horizSize, int vertSize);
// Bar series: the brush of its bars as a style code, and the custom bar
// width in pixels (0: the chart's automatic width).
int BarBrushStyle(const QAbstractBarSeries* series);
void SetBarBrushStyle(QAbstractBarSeries* series, int code);
int BarWidthPixels(const QAbstractBarSeries* series);
void SetBarWidthPixels(QAbstractBarSeries* series, int pixels);

}  // namespace xylor

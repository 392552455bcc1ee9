// The chart side of the statistics windows: the values of a series as the
// statistics see them, new series placed beside a source series, and the
// small prompts the windows share.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

class QLineSeries;
class QPushButton;
class QWidget;
class QXYSeries;

namespace xylor {

// x on a date-time axis is held in milliseconds; the statistics work on date
// values (days since 30 Dec 1899), as the rest of the program does.
struct SeriesValues {
  std::vector<long double> x, y;
  bool dateX = false;
};
// A series of dates that the graph window draws as days of the year is read
// as its dates, and what is made from it goes back among the dates.
bool OnDateTimeAxis(QXYSeries* series);
SeriesValues ReadSeriesValues(QXYSeries* series);
// The points of series with x as the chart's x (dates in either view).
QList<QPointF> SeriesChartPoints(QXYSeries* series);
// The chart's x of a statistics x (back to milliseconds for dates).
double ChartX(long double x, bool dateX);

// Attaches a new series to the source's chart and axes; the series becomes
// the chart's. The points given are appended and the axes grow to show them.
void AddSeriesBeside(QXYSeries* source, QXYSeries* series, const QList<QPointF>& points);
// A line series beside source with the given pen.
QLineSeries* AddLineBeside(QXYSeries* source, const QString& title, const QColor& color, int width,
                           Qt::PenStyle style, const QList<QPointF>& points);

// A number typed by the user (user's decimal separator). On a text that does
// not convert, an error message naming it, and nothing.
std::optional<double> ReadNumberField(const QString& text);
// Yes / No question with a warning or question icon; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text, bool warning);
// A flat button that shows a colour and lets the user choose another.
void PaintColourButton(QPushButton* button, const QColor& color);
std::optional<QColor> ChooseColour(QWidget* parent, const QColor& current);

}  // namespace xylor

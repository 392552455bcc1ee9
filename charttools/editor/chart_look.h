// What the chart property editor adds to the chart look of chart_look.h:
// title lines, title alignment, legend title and the bevel's stepping width.
// Qt Charts lacks the alignment and the legend title; they are kept as
// dynamic properties and drawn where Qt allows it.
#pragma once

#include <QString>
#include <QStringList>

class QAbstractAxis;
class QChart;

namespace xylor::chartedit {

// Title lines as typed (the chart's title text split at its line breaks).
QStringList ChartTitleLines(const QChart* chart);
void SetChartTitleLines(QChart* chart, const QStringList& lines);
// Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
Qt::Alignment ChartTitleAlignment(const QChart* chart);
void SetChartTitleAlignment(QChart* chart, Qt::Alignment alignment);

bool AxisIsDate(const QAbstractAxis* axis);

// Kept with the chart and drawn above the legend's entries (Qt's legend has
// no title line of its own); empty: none.
QString LegendTitle(const QChart* chart);
void SetLegendTitle(QChart* chart, const QString& title);

// Switches the raised bevel on or off. Each switching on steps the width on
// from the one it had when last on: 1, 2, 3, 4, 5, then 1 again.
void SwitchBevel(QChart* chart, bool on);
int NextBevelWidth(int width);

}  // namespace xylor::chartedit

// Ticks of a chart's axes on round values. A value axis without an
// increment of the user's steps by 1, 2, 2.5 or 5 x 10^k; a date axis at the
// bottom ticks on the starts of hours, days, weeks (Mondays), months (every
// 1, 2, 3 or 6) or years, as many as its labels have room for. Qt's date axis
// only spaces its ticks evenly, so a date axis's ticks, labels and grid lines
// are drawn by a layer of the chart, while the axis keeps its title, line and
// the room for one row of labels. The ticks follow every change of an axis
// range (zoom, pan, new points) and of the plot size.
#pragma once

#include <QList>
#include <QString>

class QAbstractAxis;
class QChart;
class QDateTimeAxis;

namespace xylor {

// The round step (1, 2, 2.5 or 5 x 10^k) that divides span into at most
// maxTicks intervals; 0 when span is not a positive finite number.
double RoundTickStep(double span, int maxTicks);

enum class DateTickUnit { Hour, Day, Week, Month, Year };
struct DateTickStep {
  DateTickUnit unit = DateTickUnit::Day;
  int count = 1;
};
// The tick positions (milliseconds since 1 Jan 1970 UTC, as a date axis
// holds them) from lo to hi: starts of the smallest unit that gives at most
// maxTicks of them. Empty for a range that holds no date.
QList<double> DateTicks(double lo, double hi, int maxTicks, DateTickStep* step = nullptr);

// Puts the axes of chart on round ticks, from now on (once per chart).
void UseRoundTicks(QChart* chart);
// A value axis whose ticks are set here, not by an increment of the user's.
bool AxisTicksAutomatic(const QAbstractAxis* axis);
// The label format (Qt's letters) of a date axis, also while its labels are
// drawn by the tick layer.
QString DateAxisLabelFormat(const QDateTimeAxis* axis);

}  // namespace xylor

/*
 * Connects chart series to the statistics code: reading a series' points as x and y vectors, and
 * placing derived series beside a source on the same chart and axes. On a horizontal date-time
 * axis, x is milliseconds since the epoch and is converted to date values on reading and back
 * through ChartX. A series drawn by the graph window FormGraph is read through that window's
 * DatePoints, and in its day-of-year view new series are handed to the window. Other series use
 * their own points and chart directly. The rest are small prompts shared by the statistics
 * windows.
 */
#include "charttools/statistics_windows/series_access.h"

#include "charttools/chart_look.h"  // DateValueToChartX, ChartXToDateValue
#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/ui/prompts.h"

#include <QColorDialog>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

namespace xylor {

namespace {

// Widens the axes of series so its points show.
void GrowAxes(QXYSeries* series, const QList<QPointF>& points) {
  // Without points the axes stay as they are.
  if (points.isEmpty()) {
    return;
  }
  double minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
  for (const QPointF& p : points) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
  }
  // Axes only grow: an axis from 0 to 10 with points reaching 12 becomes 0 to 12. Horizontal axes
  // take the x range and vertical axes the y range.
  for (QAbstractAxis* axis : series->attachedAxes()) {
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const double lo = horizontal ? minX : minY, hi = horizontal ? maxX : maxY;
    if (auto* value = qobject_cast<QValueAxis*>(axis)) {
      value->setRange(std::min(value->min(), lo), std::max(value->max(), hi));
    } else if (auto* date = qobject_cast<QDateTimeAxis*>(axis)) {
      // Date-time axis values are UTC milliseconds since the epoch.
      const auto from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(lo), Qt::UTC);
      const auto to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(hi), Qt::UTC);
      date->setRange(std::min(date->min(), from), std::max(date->max(), to));
    }
  }
}

}  // namespace

bool OnDateTimeAxis(QXYSeries* series) {
  for (QAbstractAxis* axis : series->attachedAxes()) {
    // Only a horizontal date-time axis counts; a date-time y axis does not make x a date.
    if (axis->orientation() == Qt::Horizontal && qobject_cast<QDateTimeAxis*>(axis) != nullptr) {
      return true;
    }
  }
  return false;
}

namespace {

// The graph window drawing series, when it does.
TFormGraph* GraphOf(const QXYSeries* series) {
  // A series not on a chart, or on any chart other than FormGraph's, gets null.
  return FormGraph != nullptr && series->chart() != nullptr && series->chart() == FormGraph->Chart()
             ? FormGraph
             : nullptr;
}

// A series of dates drawn as days of the year.
bool InDayOfYearView(QXYSeries* series) {
  TFormGraph* graph = GraphOf(series);
  return graph != nullptr && graph->HasDateX(series) && !OnDateTimeAxis(series);
}

}  // namespace

QList<QPointF> SeriesChartPoints(QXYSeries* series) {
  TFormGraph* graph = GraphOf(series);
  return graph != nullptr ? graph->DatePoints(series) : series->points();
}

SeriesValues ReadSeriesValues(QXYSeries* series) {
  SeriesValues v;
  TFormGraph* graph = GraphOf(series);
  // x counts as a date either on a date-time axis or when the graph window reports date x for this
  // series.
  v.dateX = OnDateTimeAxis(series) || (graph != nullptr && graph->HasDateX(series));
  const QList<QPointF> points = SeriesChartPoints(series);
  v.x.reserve(points.size());
  v.y.reserve(points.size());
  for (const QPointF& p : points) {
    v.x.push_back(v.dateX ? ChartXToDateValue(p.x()) : p.x());
    v.y.push_back(p.y());
  }
  return v;
}

double ChartX(long double x, bool dateX) {
  return dateX ? DateValueToChartX(static_cast<double>(x)) : static_cast<double>(x);
}

void AddSeriesBeside(QXYSeries* source, QXYSeries* series, const QList<QPointF>& points) {
  // In the day-of-year view the graph window adds the series itself with the source's points as
  // dates.
  if (InDayOfYearView(source)) {
    GraphOf(source)->AddDateSeries(series, source, points);
    return;
  }
  QChart* chart = source->chart();
  // The series joins the chart before any axis is attached, since Qt attaches axes only to a
  // series already on a chart.
  chart->addSeries(series);
  for (QAbstractAxis* axis : source->attachedAxes()) {
    series->attachAxis(axis);
  }
  // The graph window fits its axes to its own lines only; a series added
  // here widens them itself (the window's next full fit includes it).
  series->append(points);
  GrowAxes(series, points);
}

QLineSeries* AddLineBeside(QXYSeries* source, const QString& title, const QColor& color, int width,
                           Qt::PenStyle style, const QList<QPointF>& points) {
  auto* line = new QLineSeries;
  QPen pen(color);
  pen.setWidth(width);
  pen.setStyle(style);
  line->setPen(pen);
  line->setColor(color);
  line->setName(title);
  AddSeriesBeside(source, line, points);
  return line;
}

std::optional<double> ReadNumberField(const QString& text) {
  try {
    // On failure the conversion error's own text is shown, and the caller gets nothing.
    return StrToFloat(text);
  } catch (const EConvertError& e) {
    ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
    return std::nullopt;
  }
}

bool AskYesNo(QWidget* parent, const QString& text, bool warning) {
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question,
                  warning ? QStringLiteral("Warning") : QStringLiteral("Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  UserPrompts().Exec(box);
  // Closing the box without pressing Yes also yields false.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

void PaintColourButton(QPushButton* button, const QColor& color) {
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                       "#808080; min-width: 40px; min-height: 18px; }")
                            .arg(color.name()));
  // The colour is also kept as the "colour" property, to be read back later.
  button->setProperty("colour", color);
}

std::optional<QColor> ChooseColour(QWidget* parent, const QColor& current) {
  QColorDialog dialog(current, parent);
  // A cancelled dialog gives no colour, so the caller keeps the current one.
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.currentColor();
}

}  // namespace xylor

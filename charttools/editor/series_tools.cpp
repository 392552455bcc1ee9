/*
 * Gathers the series operations of the chart editor: kind names and list entries, legend
 * visibility, reordering, colours, line styles, bar widths and stacking, deletion with axis
 * cleanup, merging, arrows and text exports. Choices that Qt Charts cannot hold itself (the hidden
 * legend flag, the line style code, the stacking mode) are kept as dynamic properties on the
 * series. Those properties are read back only while they still agree with what the series draws.
 * Any step that adds a series to the chart again also reapplies its legend flag to the markers of
 * that series. Deleting series also removes axes left unused and refits the automatic axes and the
 * graph window.
 */
#include "charttools/editor/series_tools.h"

#include "charttools/chart_look.h"
#include "charttools/editor/chart_look.h"
#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/save_file.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QHorizontalPercentBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPercentBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QStackedBarSeries>

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace xylor::chartedit {
namespace {

// Dynamic property names.
constexpr char kHiddenInLegend[] = "xylorHiddenInLegend";
// The line style code chosen in the editor; LinePenStyleIndex trusts it only while it still gives
// the pen's current style, so a pen changed elsewhere wins.
constexpr char kPenStyleIndex[] = "xylorPenStyleIndex";
// The stacking mode (0 to 5); modes 2 and 5 both draw stacked, and every mode other than 2, 3 and
// 5 draws plain, so the drawn class alone cannot tell which mode was chosen.
constexpr char kBarStacking[] = "xylorBarStacking";

// True only for the three horizontal bar classes; every other series counts as vertical.
bool Horizontal(const QAbstractBarSeries* series) {
  return series->type() == QAbstractSeries::SeriesTypeHorizontalBar ||
         series->type() == QAbstractSeries::SeriesTypeHorizontalStackedBar ||
         series->type() == QAbstractSeries::SeriesTypeHorizontalPercentBar;
}

// Mode 2 or 5 stacks, mode 3 gives percent and any other mode gives plain bars; for example,
// horizontal with mode 3 gives a QHorizontalPercentBarSeries. The caller owns the new series.
QAbstractBarSeries* NewBarSeries(bool horizontal, int mode) {
  const bool stacked = mode == 2 || mode == 5;
  const bool percent = mode == 3;
  if (horizontal) {
    if (stacked) {
      return new QHorizontalStackedBarSeries;
    }
    if (percent) {
      return new QHorizontalPercentBarSeries;
    }
    return new QHorizontalBarSeries;
  }
  if (stacked) {
    return new QStackedBarSeries;
  }
  if (percent) {
    return new QPercentBarSeries;
  }
  return new QBarSeries;
}

// The class a mode draws with, as a series type, for a vertical series.
QAbstractSeries::SeriesType DrawnAs(int mode) {
  // This mapping must stay the same as the one in NewBarSeries, or SetBarStacking would rebuild a
  // series that already draws right, or keep one that does not.
  if (mode == 2 || mode == 5) {
    return QAbstractSeries::SeriesTypeStackedBar;
  }
  if (mode == 3) {
    return QAbstractSeries::SeriesTypePercentBar;
  }
  return QAbstractSeries::SeriesTypeBar;
}

// Maps each horizontal bar type to its vertical twin, so that a stacking check can compare any
// series with DrawnAs without regard to orientation.
QAbstractSeries::SeriesType Vertical(QAbstractSeries::SeriesType type) {
  switch (type) {
    case QAbstractSeries::SeriesTypeHorizontalBar:
      return QAbstractSeries::SeriesTypeBar;
    case QAbstractSeries::SeriesTypeHorizontalStackedBar:
      return QAbstractSeries::SeriesTypeStackedBar;
    case QAbstractSeries::SeriesTypeHorizontalPercentBar:
      return QAbstractSeries::SeriesTypePercentBar;
    default:
      return type;
  }
}

// Turns the stored width in pixels into Qt's fraction of one category band. For example, a plot
// area 600 wide with 12 categories gives a band of 50, so 20 pixels becomes 0.4, while 100 pixels
// clamps to 1.0. A width of zero or less, or no chart, leaves the width as it is. The category
// count starts at 1, so a series without values does not divide by zero.
void ApplyBarWidth(QAbstractBarSeries* series) {
  const int pixels = BarWidthPixels(series);
  QChart* chart = series->chart();
  if (pixels <= 0 || chart == nullptr) {
    return;
  }
  qsizetype categories = 1;
  for (const QBarSet* set : series->barSets()) {
    categories = std::max<qsizetype>(categories, set->count());
  }
  const QRectF area = chart->plotArea();
  const qreal band = (Horizontal(series) ? area.height() : area.width()) / double(categories);
  if (band > 0) {
    series->setBarWidth(std::clamp(pixels / band, 0.01, 1.0));
  }
}

// A value on a date axis is turned back into a date and written in the short form of the given
// locale.
QString ExportValue(double value, bool date, const QLocale& dates) {
  if (date) {
    return FormatShortDate(ChartXToDateValue(value), dates);
  }
  // The shortest text that reads back to the same double (up to 17
  // significant digits), as the graph's CSV writes it.
  return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

// True when the series has an attached axis of that orientation that AxisIsDate accepts.
bool OnDateAxis(const QAbstractSeries* series, Qt::Orientation orientation) {
  // attachedAxes() reads only, though Qt does not mark it const.
  for (const QAbstractAxis* axis : const_cast<QAbstractSeries*>(series)->attachedAxes()) {
    if (axis->orientation() == orientation && AxisIsDate(axis)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// SeriesKindCode can answer kKindOther for a bar class, so each bar series of any stacking falls
// back here to Bar or HBar by its orientation.
int SeriesKindOf(const QAbstractSeries* series) {
  const int kind = SeriesKindCode(series);
  if (kind == kKindOther) {
    if (auto* bars = qobject_cast<const QAbstractBarSeries*>(series)) {
      return Horizontal(bars) ? kKindHorizontalBar : kKindBar;
    }
  }
  return kind;
}

// The names are indexed by kind code, and a code outside the table gives "?".
QString SeriesKindName(int kind) {
  static const char* const kNames[] = {"?",    "Point", "Line",  "FLine", "Area",   "Bar",
                                       "HBar", "Pie",   "Arrow", "Gantt", "Bubble", "Shape"};
  if (kind < 0 || kind >= int(std::size(kNames))) {
    return QStringLiteral("?");
  }
  return QString::fromLatin1(kNames[kind]);
}

// For example, index 3 on a line series named Speed gives "3 Line: Speed".
QString SeriesListEntry(int index, const QAbstractSeries* series) {
  return QString::number(index) + QLatin1Char(' ') + SeriesKindName(SeriesKindOf(series)) +
         QStringLiteral(": ") + series->name();
}

bool SeriesInLegend(const QChart* chart, const QAbstractSeries* series) {
  Q_UNUSED(chart);
  // A series whose flag was never set counts as shown; the chart is not consulted.
  return !series->property(kHiddenInLegend).toBool();
}

// The property keeps the choice for later re-adds, and the markers that exist now are hidden or
// shown at once.
void SetSeriesInLegend(QChart* chart, QAbstractSeries* series, bool shown) {
  series->setProperty(kHiddenInLegend, !shown);
  for (QLegendMarker* marker : chart->legend()->markers(series)) {
    marker->setVisible(shown);
  }
}

// Takes the listed series out and adds them back in the given order, so they end up after any
// series not listed. Their axes are read before removal so that each series can be attached to the
// same axes again. Callers pass a tail of chart->series() so the rest keep their places.
void ReorderSeries(QChart* chart, const QList<QAbstractSeries*>& order) {
  QList<QList<QAbstractAxis*>> axes;
  for (QAbstractSeries* series : order) {
    axes.append(series->attachedAxes());
  }
  for (QAbstractSeries* series : order) {
    chart->removeSeries(series);
  }
  for (qsizetype i = 0; i < order.size(); ++i) {
    chart->addSeries(order[i]);
    for (QAbstractAxis* axis : axes[i]) {
      order[i]->attachAxis(axis);
    }
    SetSeriesInLegend(chart, order[i], SeriesInLegend(chart, order[i]));
  }
}

// For example, from 2 with step -1 swaps entries 1 and 2, then adds back the series from index 1
// on. A move past either end returns false and changes nothing.
bool MoveSeries(QChart* chart, int from, int step) {
  QList<QAbstractSeries*> order = chart->series();
  const int to = from + step;
  if (from < 0 || from >= order.size() || to < 0 || to >= order.size()) {
    return false;
  }
  order.swapItemsAt(from, to);
  // Only the two and what follows them need to go round again.
  ReorderSeries(chart, order.mid(std::min(from, to)));
  return true;
}

// Bar and pie series report the colour of their first set or slice; one with none, or any other
// kind, gives an invalid QColor.
QColor SeriesColor(const QAbstractSeries* series) {
  if (auto* xy = qobject_cast<const QXYSeries*>(series)) {
    return xy->color();
  }
  if (auto* area = qobject_cast<const QAreaSeries*>(series)) {
    return area->color();
  }
  if (auto* bars = qobject_cast<const QAbstractBarSeries*>(series)) {
    return bars->barSets().isEmpty() ? QColor() : bars->barSets().constFirst()->color();
  }
  if (auto* pie = qobject_cast<const QPieSeries*>(series)) {
    return pie->slices().isEmpty() ? QColor() : pie->slices().constFirst()->color();
  }
  return {};
}

// Every set or slice gets the same colour; kinds not handled here are left unchanged.
void SetSeriesColor(QAbstractSeries* series, const QColor& color) {
  if (auto* xy = qobject_cast<QXYSeries*>(series)) {
    xy->setColor(color);
  } else if (auto* area = qobject_cast<QAreaSeries*>(series)) {
    area->setColor(color);
  } else if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
    for (QBarSet* set : bars->barSets()) {
      set->setColor(color);
    }
  } else if (auto* pie = qobject_cast<QPieSeries*>(series)) {
    for (QPieSlice* slice : pie->slices()) {
      slice->setColor(color);
    }
  }
}

int LinePenStyleIndex(const QXYSeries* series) {
  const QVariant kept = series->property(kPenStyleIndex);
  const Qt::PenStyle style = series->pen().style();
  if (kept.isValid() && PenStyleFromCode(kept.toInt()) == style) {
    return kept.toInt();
  }
  return PenStyleCode(style);
}

void SetLinePenStyleIndex(QXYSeries* series, int index) {
  // A code outside 0 to 6 is clamped, so 9 becomes 6.
  index = std::clamp(index, 0, 6);
  QPen pen = series->pen();
  pen.setStyle(PenStyleFromCode(index));
  series->setPen(pen);
  series->setProperty(kPenStyleIndex, index);
}

// Stores the width in pixels, then converts it at once; without a chart only the stored value
// changes.
void ApplyBarWidthPixels(QAbstractBarSeries* series, int pixels) {
  SetBarWidthPixels(series, pixels);
  ApplyBarWidth(series);
}

bool BarMarksVisible(const QAbstractBarSeries* series) {
  // The bar marks are the value labels of the series.
  return series->isLabelsVisible();
}

void SetBarMarksVisible(QAbstractBarSeries* series, bool visible) {
  series->setLabelsVisible(visible);
}

// The kept mode wins while it still matches the drawn class. Otherwise the mode comes from the
// class: stacked gives 2, percent gives 3, plain gives 1. For example, a kept 5 on a series that
// now draws plain gives 1.
int BarStacking(const QAbstractBarSeries* series) {
  const QVariant kept = series->property(kBarStacking);
  const QAbstractSeries::SeriesType drawn = Vertical(series->type());
  if (kept.isValid() && DrawnAs(kept.toInt()) == drawn) {
    return kept.toInt();
  }
  if (drawn == QAbstractSeries::SeriesTypeStackedBar) {
    return 2;
  }
  if (drawn == QAbstractSeries::SeriesTypePercentBar) {
    return 3;
  }
  return 1;
}

// When the drawn class already fits the mode, only the mode is recorded; for example, mode 4 on a
// plain series leaves it in place. Otherwise a series of the right class takes over the sets, the
// settings and the place, and the old series is deleted. Callers must go on with the returned
// pointer.
QAbstractBarSeries* SetBarStacking(QChart* chart, QAbstractBarSeries* series, int mode) {
  mode = std::clamp(mode, 0, 5);
  if (DrawnAs(mode) == Vertical(series->type())) {
    series->setProperty(kBarStacking, mode);
    return series;
  }
  QAbstractBarSeries* replacement = NewBarSeries(Horizontal(series), mode);
  replacement->setName(series->name());
  replacement->setVisible(series->isVisible());
  replacement->setLabelsVisible(series->isLabelsVisible());
  replacement->setBarWidth(series->barWidth());
  // Copies every dynamic property, the legend flag among them, before the new mode is written over
  // the copied one.
  for (const QByteArray& name : series->dynamicPropertyNames()) {
    replacement->setProperty(name.constData(), series->property(name.constData()));
  }
  replacement->setProperty(kBarStacking, mode);
  const QList<QBarSet*> sets = series->barSets();
  for (QBarSet* set : sets) {
    // take() lets each set go without deleting it, so the same sets can move to the replacement.
    series->take(set);
  }
  replacement->append(sets);

  // The old place is read before removal because addSeries puts the replacement last; reordering
  // from that place moves it back, with the series that followed it.
  QList<QAbstractSeries*> order = chart->series();
  const qsizetype at = order.indexOf(series);
  const QList<QAbstractAxis*> axes = series->attachedAxes();
  chart->removeSeries(series);
  delete series;
  chart->addSeries(replacement);
  for (QAbstractAxis* axis : axes) {
    replacement->attachAxis(axis);
  }
  SetSeriesInLegend(chart, replacement, SeriesInLegend(chart, replacement));
  order[at] = replacement;
  ReorderSeries(chart, order.mid(at));
  return replacement;
}

// Removes and deletes each series, so none of the given pointers may be used afterwards, then
// tidies the axes and refits those set to automatic.
void DeleteSeries(QChart* chart, const QList<QAbstractSeries*>& series) {
  for (QAbstractSeries* s : series) {
    chart->removeSeries(s);
    delete s;
  }
  RemoveUnusedAxes(chart);
  FitAutomaticAxes(chart);
  // The graph window keeps extents of its own for appending points.
  if (FormGraph != nullptr && FormGraph->Chart() == chart) {
    FormGraph->Refit();
  }
}

void DeleteAllSeries(QChart* chart) {
  QList<QAbstractSeries*> series = chart->series();
  // The series are removed from the last to the first.
  std::reverse(series.begin(), series.end());
  DeleteSeries(chart, series);
}

// Removes and deletes every axis that no series uses, except that a left or bottom side without a
// used axis keeps one. For example, when the left side has an unused hidden axis A and an unused
// visible axis B, B is kept and A is deleted.
void RemoveUnusedAxes(QChart* chart) {
  QSet<QAbstractAxis*> used;
  for (QAbstractSeries* series : chart->series()) {
    for (QAbstractAxis* axis : series->attachedAxes()) {
      used.insert(axis);
    }
  }
  QList<QAbstractAxis*> unused;
  for (QAbstractAxis* axis : chart->axes()) {
    if (!used.contains(axis)) {
      unused.append(axis);
    }
  }
  for (const Qt::Alignment side : {Qt::AlignLeft, Qt::AlignBottom}) {
    const auto onSide = [side](const QAbstractAxis* axis) { return axis->alignment() == side; };
    const QList<QAbstractAxis*> all = chart->axes();
    if (std::any_of(all.begin(), all.end(),
                    [&](QAbstractAxis* a) { return onSide(a) && used.contains(a); })) {
      continue;
    }
    // Nothing on this side is used: keep its first visible axis, or its first.
    QAbstractAxis* keep = nullptr;
    for (QAbstractAxis* axis : unused) {
      if (onSide(axis) && (keep == nullptr || (!keep->isVisible() && axis->isVisible()))) {
        keep = axis;
      }
    }
    // When a side has no axis at all, keep stays null and nothing is removed from the list.
    unused.removeOne(keep);
  }
  for (QAbstractAxis* axis : unused) {
    chart->removeAxis(axis);
    delete axis;
  }
  // An empty chart keeps its axes for their titles only: the scale and the
  // ticks of the series that were on them would frame the next ones.
  if (chart->series().isEmpty()) {
    for (QAbstractAxis* axis : chart->axes()) {
      SetAxisAutomatic(axis, true);
      SetAxisIncrement(axis, 0);
    }
  }
}

// The target keeps its own points and gets those of the others appended in list order, and the
// others are deleted; the target's axes are not changed. A target that is also in the list is
// neither copied nor deleted.
void MergeSeries(QChart* chart, QXYSeries* target, const QList<QXYSeries*>& others) {
  QList<QPointF> points = target->points();
  for (const QXYSeries* other : others) {
    if (other != target) {
      points.append(other->points());
    }
  }
  target->replace(points);
  for (QXYSeries* other : others) {
    if (other != target) {
      chart->removeSeries(other);
      delete other;
    }
  }
}

// Each arrow starts at origin and points toward its point, stretched by the multiplier; for
// example, origin (0,0), point (2,1) and multiplier 3 give (0,0)-(6,3).
QList<QLineF> ArrowsFromPoints(const QList<QPointF>& points, QPointF origin, double multiplier) {
  QList<QLineF> arrows;
  arrows.reserve(points.size());
  for (const QPointF& p : points) {
    arrows.append(QLineF(origin, origin + (p - origin) * multiplier));
  }
  return arrows;
}

// Keeps each start and scales only the length, so a multiplier of 0.5 halves every arrow.
QList<QLineF> ScaledArrows(const QList<QLineF>& arrows, double multiplier) {
  QList<QLineF> scaled;
  scaled.reserve(arrows.size());
  for (const QLineF& a : arrows) {
    scaled.append(QLineF(a.p1(), a.p1() + (a.p2() - a.p1()) * multiplier));
  }
  return scaled;
}

// The header holds the bottom axis title and the series name in quotes, then one x;y line per
// point with CRLF endings. Each coordinate is written as a date when its own axis is a date axis.
QString SeriesDataText(const QChart* chart, const QXYSeries* series, const QLocale& dates) {
  const QAbstractAxis* bottom = ChartAxis(chart, Qt::AlignBottom);
  const QString quote = QStringLiteral("\"");
  const QString eol = QStringLiteral("\r\n");
  QString text = quote + (bottom ? bottom->titleText() : QString()) + quote + QLatin1Char(';') +
                 quote + series->name() + quote + eol;
  const bool xDates = OnDateAxis(series, Qt::Horizontal);
  const bool yDates = OnDateAxis(series, Qt::Vertical);
  for (const QPointF& p : series->points()) {
    text += ExportValue(p.x(), xDates, dates) + QLatin1Char(';') +
            ExportValue(p.y(), yDates, dates) + eol;
  }
  return text;
}

// Writes one table for every XY series, with a Series;x;y header and one line per point. Other
// series kinds are skipped, and the titles fall back to x and y when an axis is missing or has no
// title. Quotes inside names are doubled.
QString ChartCsvText(const QChart* chart) {
  const auto quoted = [](QString text) {
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
  };
  const auto title = [chart](Qt::Alignment side, const char* none) {
    const QAbstractAxis* axis = ChartAxis(chart, side);
    return axis != nullptr && !axis->titleText().isEmpty() ? axis->titleText()
                                                           : QString::fromLatin1(none);
  };
  const auto value = [](double v, bool date) {
    if (date) {
      // Dates are read as milliseconds since the epoch in UTC; midnight gives the date alone, so 0
      // gives 1970-01-01.
      const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::llround(v), Qt::UTC);
      return when.time() == QTime(0, 0) ? when.date().toString(Qt::ISODate)
                                        : when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    return QLocale::c().toString(v, 'g', QLocale::FloatingPointShortest);
  };
  const QString eol = QStringLiteral("\r\n");
  QString text = quoted(QStringLiteral("Series")) + QLatin1Char(';') +
                 quoted(title(Qt::AlignBottom, "x")) + QLatin1Char(';') +
                 quoted(title(Qt::AlignLeft, "y")) + eol;
  for (const QAbstractSeries* s : chart->series()) {
    const auto* series = qobject_cast<const QXYSeries*>(s);
    if (series == nullptr) {
      continue;
    }
    const QString name = quoted(series->name());
    const bool xDates = OnDateAxis(series, Qt::Horizontal);
    const bool yDates = OnDateAxis(series, Qt::Vertical);
    for (const QPointF& p : series->points()) {
      text += name + QLatin1Char(';') + value(p.x(), xDates) + QLatin1Char(';') +
              value(p.y(), yDates) + eol;
    }
  }
  return text;
}

bool WriteTextFile(const QString& fileName, const QString& text, QString* error) {
  // The text is written as UTF-8, and both the result and the error text come from SaveFileBytes.
  return SaveFileBytes(fileName, text.toUtf8(), error);
}

}  // namespace xylor::chartedit

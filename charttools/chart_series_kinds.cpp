/*
 * Adds figure-drawing series kinds to Qt Charts by pairing scatter series, which hold the data,
 * with one overlay graphics item per chart. AddSeriesToChart attaches a series to axes found or
 * made by AxisFor. For drawn kinds it also finds or creates the chart's OverlayLayer and wires the
 * series' point, colour, visibility and LookChanged signals, plus the axes' range signals, to the
 * layer's update. On each paint the layer walks the chart's series and calls PaintOverlay on every
 * visible, non-empty OverlaySeries, which maps its data points to pixels with
 * QChart::mapToPosition. Per-point extras (arrow ends, bar ends, radii) live in lists kept
 * index-aligned with the points.
 */
#include "charttools/chart_series_kinds.h"

#include <QGraphicsObject>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace xylor {
namespace {

// One per chart: draws the drawn kinds above the series, clipped to the plot
// area. A child of the chart, so it goes with it.
class OverlayLayer : public QGraphicsObject {
 public:
  // Z value 10 puts the figures above the series items. The plot-area hook calls
  // prepareGeometryChange before update because boundingRect follows the plot area, so the scene
  // must learn of the bounds change before they move.
  explicit OverlayLayer(QChart* chart) : QGraphicsObject(chart), chart_(chart) {
    setObjectName(QStringLiteral("SeriesOverlay"));
    setZValue(10);
    connect(chart, &QChart::plotAreaChanged, this, [this] {
      prepareGeometryChange();
      update();
    });
  }
  QRectF boundingRect() const override { return chart_->plotArea(); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->save();
    painter->setClipRect(chart_->plotArea());
    painter->setRenderHint(QPainter::Antialiasing);
    // Only OverlaySeries members are painted here, and hidden or empty ones are skipped; all other
    // series on the chart are drawn by Qt Charts itself.
    for (QAbstractSeries* series : chart_->series()) {
      auto* drawn = qobject_cast<OverlaySeries*>(series);
      if (drawn != nullptr && drawn->isVisible() && drawn->count() > 0) {
        drawn->PaintOverlay(*painter, *chart_);
      }
    }
    painter->restore();
  }

 private:
  QChart* chart_;
};

// Reuses an OverlayLayer already among the chart's child items, so each chart gets at most one;
// otherwise it makes one, which the chart owns as its parent.
OverlayLayer* LayerOf(QChart* chart) {
  for (QGraphicsItem* child : chart->childItems()) {
    if (auto* object = dynamic_cast<OverlayLayer*>(child)) {
      return object;
    }
  }
  return new OverlayLayer(chart);
}

bool Finite(const QPointF& p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Finds or makes the axis of type T on side; a new axis takes the title and
// fonts of another axis on that side.
template <typename T>
QAbstractAxis* AxisFor(QChart* chart, Qt::Alignment side) {
  // other ends up as the last axis on this side that is not a T, and a new axis copies its title,
  // fonts and grid setting; the first T found on the side is returned unchanged.
  QAbstractAxis* other = nullptr;
  for (QAbstractAxis* axis : chart->axes()) {
    if (axis->alignment() == side) {
      if (qobject_cast<T*>(axis)) {
        return axis;
      }
      other = axis;
    }
  }
  auto* axis = new T(chart);
  if constexpr (std::is_same_v<T, QDateTimeAxis>) {
    axis->setFormat(QStringLiteral("dd.MM.yyyy"));
  }
  if (other != nullptr) {
    axis->setTitleText(other->titleText());
    axis->setTitleFont(other->titleFont());
    axis->setLabelsFont(other->labelsFont());
    axis->setGridLineVisible(other->isGridLineVisible());
  }
  chart->addAxis(axis, side);
  return axis;
}

}  // namespace

// Marker size 1 with a transparent border leaves the scatter markers barely visible, while the
// series still supplies colour, legend entry and axis ranges.
OverlaySeries::OverlaySeries(QObject* parent) : QScatterSeries(parent) {
  // The points carry the data; the figures are drawn by PaintOverlay.
  setMarkerSize(1);
  setBorderColor(Qt::transparent);
}

ArrowSeries::ArrowSeries(QObject* parent) : OverlaySeries(parent) {}

void ArrowSeries::AddArrow(const QPointF& start, const QPointF& end) {
  // Pads ends_ with the starts of earlier points that had no end, so the new end lands at the same
  // index as the new point. The end is stored before append, so it is already there when
  // pointAdded triggers a repaint.
  while (ends_.size() < count()) {
    ends_.append(at(static_cast<int>(ends_.size())));
  }
  ends_.append(end);
  append(start);
}

QPointF ArrowSeries::EndOf(int index) const {
  // Points past the end of ends_, such as those set with replace, end at their own start, which
  // gives a zero-length arrow.
  return index < ends_.size() ? ends_[index] : at(index);
}

void ArrowSeries::SetEnd(int index, const QPointF& end) {
  // Out-of-range indices are ignored. Padding with starts leaves every earlier arrow as it was.
  if (index < 0 || index >= count()) {
    return;
  }
  while (ends_.size() <= index) {
    ends_.append(at(static_cast<int>(ends_.size())));
  }
  ends_[index] = end;
  emit LookChanged();
}

void ArrowSeries::SetPenWidth(int width) {
  penWidth_ = std::max(width, 0);
  emit LookChanged();
}

void ArrowSeries::SetHeadSize(int width, int height) {
  headWidth_ = std::max(width, 0);
  headHeight_ = std::max(height, 0);
  emit LookChanged();
}

void ArrowSeries::PaintOverlay(QPainter& painter, QChart& chart) {
  painter.setPen(QPen(color(), penWidth_));
  painter.setBrush(color());
  for (int i = 0; i < count(); ++i) {
    const QPointF start = at(i);
    const QPointF end = EndOf(i);
    if (!Finite(start) || !Finite(end)) {
      continue;
    }
    const QPointF a = chart.mapToPosition(start, this);
    const QPointF b = chart.mapToPosition(end, this);
    painter.drawLine(a, b);
    // Arrows shorter than 1e-9 pixels get no head because their direction is undefined. Example:
    // a=(0,0) and b=(10,0) give unit (1,0) and normal (0,1); with headHeight 4 and headWidth 4,
    // base is (6,0) and the head corners are (10,0), (6,2) and (6,-2).
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length < 1e-9) {
      continue;
    }
    // The head: a triangle headHeight long and headWidth wide at the end.
    const QPointF unit = d / length;
    const QPointF normal(-unit.y(), unit.x());
    const QPointF base = b - unit * headHeight_;
    painter.drawPolygon(
        QPolygonF({b, base + normal * (headWidth_ / 2.0), base - normal * (headWidth_ / 2.0)}));
  }
}

GanttSeries::GanttSeries(QObject* parent) : OverlaySeries(parent) {}

void GanttSeries::AddBar(double start, double end, double y) {
  // Keeps the same index alignment as ArrowSeries: a missing end becomes the start x, which is a
  // zero-length bar.
  while (ends_.size() < count()) {
    ends_.append(at(static_cast<int>(ends_.size())).x());
  }
  ends_.append(end);
  append(start, y);
}

double GanttSeries::EndOf(int index) const {
  return index < ends_.size() ? ends_[index] : at(index).x();
}

void GanttSeries::SetEnd(int index, double end) {
  if (index < 0 || index >= count()) {
    return;
  }
  while (ends_.size() <= index) {
    ends_.append(at(static_cast<int>(ends_.size())).x());
  }
  ends_[index] = end;
  emit LookChanged();
}

void GanttSeries::PaintOverlay(QPainter& painter, QChart& chart) {
  painter.setPen(QPen(color().darker(150), 1));
  painter.setBrush(color());
  for (int i = 0; i < count(); ++i) {
    const QPointF start = at(i);
    const QPointF end(EndOf(i), start.y());
    if (!Finite(start) || !Finite(end)) {
      continue;
    }
    const QPointF a = chart.mapToPosition(start, this);
    const QPointF b = chart.mapToPosition(end, this);
    // A bar of zero length still shows as a short mark.
    QRectF bar(QPointF(std::min(a.x(), b.x()), a.y() - 5),
               QPointF(std::max(a.x(), b.x()), a.y() + 5));
    // Bars are 10 pixels tall and centred on the point's y. A bar narrower than 3 pixels is
    // widened by 1.5 on each side, so a bar whose start equals its end is drawn 3 pixels wide.
    if (bar.width() < 3) {
      bar.adjust(-1.5, 0, 1.5, 0);
    }
    painter.drawRect(bar);
  }
}

BubbleSeries::BubbleSeries(QObject* parent) : OverlaySeries(parent) {}

void BubbleSeries::AddBubble(const QPointF& centre, double radius) {
  // Earlier points without a radius get 0, which PaintOverlay draws at the default 6 pixels.
  while (radii_.size() < count()) {
    radii_.append(0);
  }
  radii_.append(radius);
  append(centre);
}

double BubbleSeries::RadiusOf(int index) const {
  return index < radii_.size() ? radii_[index] : 0;
}

void BubbleSeries::PaintOverlay(QPainter& painter, QChart& chart) {
  QColor fill = color();
  fill.setAlpha(160);
  painter.setPen(QPen(color().darker(150), 1));
  painter.setBrush(fill);
  for (int i = 0; i < count(); ++i) {
    const QPointF centre = at(i);
    if (!Finite(centre)) {
      continue;
    }
    const QPointF c = chart.mapToPosition(centre, this);
    double r = 6;
    // The radius is in y units: mapping centre.y + radius and taking its pixel distance from the
    // centre gives r. A radius of 2 on an axis of 50 pixels per unit is drawn with r = 100. Zero,
    // negative or non-finite radii keep 6.
    if (const double radius = RadiusOf(i); radius > 0 && std::isfinite(radius)) {
      r = std::fabs(chart.mapToPosition(QPointF(centre.x(), centre.y() + radius), this).y() -
                    c.y());
    }
    painter.drawEllipse(c, r, r);
  }
}

ChartShapeSeries::ChartShapeSeries(QObject* parent) : OverlaySeries(parent) {}

void ChartShapeSeries::SetTransparent(bool transparent) {
  transparent_ = transparent;
  emit LookChanged();
}

void ChartShapeSeries::SetShapeBrush(const QBrush& brush) {
  brush_ = brush;
  emit LookChanged();
}

void ChartShapeSeries::SetShapePen(const QPen& pen) {
  pen_ = pen;
  emit LookChanged();
}

void ChartShapeSeries::SetShapeFont(const QFont& font) {
  font_ = font;
  emit LookChanged();
}

void ChartShapeSeries::SetTextColor(const QColor& color) {
  textColor_ = color;
  emit LookChanged();
}

void ChartShapeSeries::SetText(const QString& text) {
  text_ = text;
  emit LookChanged();
}

void ChartShapeSeries::PaintOverlay(QPainter& painter, QChart& chart) {
  // Only the first two points are used, as opposite corners of the box. normalized() makes the box
  // valid whichever corner comes first.
  if (count() < 2 || !Finite(at(0)) || !Finite(at(1))) {
    return;
  }
  const QRectF box =
      QRectF(chart.mapToPosition(at(0), this), chart.mapToPosition(at(1), this)).normalized();
  if (!transparent_) {
    QBrush brush = brush_;
    // A texture brush keeps its image; any other style is recoloured with the series colour, so
    // setColor on the series changes the fill.
    if (brush.style() != Qt::TexturePattern) {
      brush.setColor(color());
    }
    painter.setBrush(brush);
    painter.setPen(pen_);
    painter.drawRect(box);
  }
  painter.setFont(font_);
  painter.setPen(textColor_);
  QString text = text_;
  // Stored text separates lines with CR LF; converting it to LF leaves a single break per line,
  // and word wrap applies inside the box.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void AddSeriesToChart(QChart* chart, QAbstractSeries* series, bool xDates, bool yDates,
                      bool rightAxis) {
  chart->addSeries(series);
  // Pie series are added to the chart but take no axes.
  if (qobject_cast<QPieSeries*>(series) != nullptr) {
    return;
  }
  const Qt::Alignment ySide = rightAxis ? Qt::AlignRight : Qt::AlignLeft;
  // Bar series always take value axes, even when the date flags are set.
  const bool bars = qobject_cast<QAbstractBarSeries*>(series) != nullptr;
  QAbstractAxis* x = xDates && !bars ? AxisFor<QDateTimeAxis>(chart, Qt::AlignBottom)
                                     : AxisFor<QValueAxis>(chart, Qt::AlignBottom);
  QAbstractAxis* y =
      yDates && !bars ? AxisFor<QDateTimeAxis>(chart, ySide) : AxisFor<QValueAxis>(chart, ySide);
  series->attachAxis(x);
  series->attachAxis(y);
  // Every signal that changes what the overlay shows schedules a layer update, including axis
  // range changes that move the pixel mapping. The layer is the connection context, so these
  // connections end when the layer is destroyed.
  if (auto* drawn = qobject_cast<OverlaySeries*>(series)) {
    OverlayLayer* layer = LayerOf(chart);
    const auto repaint = [layer] { layer->update(); };
    QObject::connect(drawn, &OverlaySeries::LookChanged, layer, repaint);
    QObject::connect(drawn, &QXYSeries::pointsReplaced, layer, repaint);
    QObject::connect(drawn, &QXYSeries::pointAdded, layer, repaint);
    QObject::connect(drawn, &QXYSeries::pointRemoved, layer, repaint);
    QObject::connect(drawn, &QXYSeries::pointReplaced, layer, repaint);
    QObject::connect(drawn, &QXYSeries::colorChanged, layer, repaint);
    QObject::connect(drawn, &QAbstractSeries::visibleChanged, layer, repaint);
    for (QAbstractAxis* axis : {x, y}) {
      if (auto* v = qobject_cast<QValueAxis*>(axis)) {
        QObject::connect(v, &QValueAxis::rangeChanged, layer, repaint);
      } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
        QObject::connect(d, &QDateTimeAxis::rangeChanged, layer, repaint);
      }
    }
  }
}

}  // namespace xylor

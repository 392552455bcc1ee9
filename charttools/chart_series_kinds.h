// Series kinds Qt Charts lacks: arrow, Gantt, bubble and chart shape. Each is
// a scatter series for its data, colour, title, legend entry and axes (its
// markers are hidden), and draws its own figures over the plot area. Add them
// to a chart with AddSeriesToChart, which installs the drawing layer.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QtCharts/QScatterSeries>

class QChart;
class QPainter;

namespace xylor {

// Base of the drawn kinds. Setters repaint.
class OverlaySeries : public QScatterSeries {
  Q_OBJECT

 public:
  explicit OverlaySeries(QObject* parent = nullptr);
  // Draws the series in chart coordinates (the plot area is the clip).
  virtual void PaintOverlay(QPainter& painter, QChart& chart) = 0;

 signals:
  void LookChanged();
};

// Arrows from each point (start) to its end; an arrow without an end set
// ends at its start.
class ArrowSeries : public OverlaySeries {
  Q_OBJECT

 public:
  explicit ArrowSeries(QObject* parent = nullptr);
  void AddArrow(const QPointF& start, const QPointF& end);
  QPointF EndOf(int index) const;
  void SetEnd(int index, const QPointF& end);
  int PenWidth() const { return penWidth_; }
  int HeadWidth() const { return headWidth_; }
  int HeadHeight() const { return headHeight_; }
  void SetPenWidth(int width);
  void SetHeadSize(int width, int height);
  void PaintOverlay(QPainter& painter, QChart& chart) override;

 private:
  QList<QPointF> ends_;  // by point index; shorter than the points when unset
  int penWidth_ = 1;
  int headWidth_ = 4;
  int headHeight_ = 4;
};

// Horizontal bars from each point's x (start) to its end, at its y.
class GanttSeries : public OverlaySeries {
  Q_OBJECT

 public:
  explicit GanttSeries(QObject* parent = nullptr);
  void AddBar(double start, double end, double y);
  double EndOf(int index) const;
  void SetEnd(int index, double end);
  void PaintOverlay(QPainter& painter, QChart& chart) override;

 private:
  QList<double> ends_;
};

// Circles at the points with a radius in y-axis units; without one a circle
// of 6 pixels.
class BubbleSeries : public OverlaySeries {
  Q_OBJECT

 public:
  explicit BubbleSeries(QObject* parent = nullptr);
  void AddBubble(const QPointF& centre, double radius);
  double RadiusOf(int index) const;
  void PaintOverlay(QPainter& painter, QChart& chart) override;

 private:
  QList<double> radii_;
};

// A text box over the rectangle between its first two points: brush (its
// colour is the series colour), pen, font and text lines; transparent draws
// the text only.
class ChartShapeSeries : public OverlaySeries {
  Q_OBJECT

 public:
  explicit ChartShapeSeries(QObject* parent = nullptr);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);
  // The brush's style; a texture brush (a bitmap) keeps its image.
  QBrush ShapeBrush() const { return brush_; }
  void SetShapeBrush(const QBrush& brush);
  QPen ShapePen() const { return pen_; }
  void SetShapePen(const QPen& pen);
  QFont ShapeFont() const { return font_; }
  void SetShapeFont(const QFont& font);
  QColor TextColor() const { return textColor_; }
  void SetTextColor(const QColor& color);
  // Lines joined by CR LF.
  QString Text() const { return text_; }
  void SetText(const QString& text);
  void PaintOverlay(QPainter& painter, QChart& chart) override;

 private:
  bool transparent_ = false;
  QBrush brush_{Qt::SolidPattern};
  QPen pen_{Qt::black};
  QFont font_;
  QColor textColor_{Qt::black};
  QString text_;
};

// Adds series to chart and binds it to the chart's axes, making any that are
// missing: the bottom axis (a date axis for date x values), the left or the
// right one (rightAxis) for y. Bar series take value axes; pie series none.
// Drawn kinds get the chart's drawing layer.
void AddSeriesToChart(QChart* chart, QAbstractSeries* series, bool xDates, bool yDates,
                      bool rightAxis);

}  // namespace xylor

#include "charttools/editor/chart_look.h"

#include "charttools/chart_look.h"

#include <QGraphicsLayout>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTimer>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>

#include <algorithm>

namespace xylor::chartedit {
namespace {

// Dynamic property names.
constexpr char kTitleAlignment[] = "xylorTitleAlignment";
constexpr char kTitlePlacer[] = "xylorTitlePlacer";
constexpr char kLegendTitle[] = "xylorLegendTitle";
constexpr char kLastBevelWidth[] = "xylorLastBevelWidth";

// Qt lays the title out centred above the plot area, each time the chart's
// layout runs; a left or right title is moved to the plot area's edge after
// every such run. The title is the topmost text item of the chart itself
// (axis titles are text items of the chart too, lower down).
QGraphicsTextItem* TitleItem(const QChart* chart) {
  if (chart->title().isEmpty()) {
    return nullptr;
  }
  QGraphicsTextItem* top = nullptr;
  for (QGraphicsItem* item : chart->childItems()) {
    auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
    if (text != nullptr && text->isVisible() && !text->toPlainText().isEmpty() &&
        (top == nullptr || text->pos().y() < top->pos().y())) {
      top = text;
    }
  }
  return top;
}

void PlaceTitle(QChart* chart) {
  QGraphicsTextItem* title = TitleItem(chart);
  const Qt::Alignment alignment = ChartTitleAlignment(chart);
  if (title == nullptr || alignment == Qt::AlignHCenter) {
    return;
  }
  const QRectF area = chart->plotArea();
  const qreal width = title->boundingRect().width();
  const qreal x = alignment == Qt::AlignLeft ? area.left() : area.right() - width;
  title->setPos(std::max<qreal>(0, x), title->pos().y());
}

// Places the title again once the layout has run: the layout runs when the
// chart is resized or asks for it, after the events that said so.
class TitlePlacer : public QObject {
 public:
  explicit TitlePlacer(QChart* chart) : QObject(chart), chart_(chart) {
    setObjectName(QString::fromLatin1(kTitlePlacer));
    chart->installEventFilter(this);
    connect(chart, &QChart::plotAreaChanged, this, [this]() { PlaceTitle(chart_); });
  }
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::LayoutRequest:
      case QEvent::GraphicsSceneResize:
      case QEvent::Polish:
        if (!pending_) {
          pending_ = true;
          QTimer::singleShot(0, this, [this]() {
            pending_ = false;
            PlaceTitle(chart_);
          });
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QChart* chart_;
  bool pending_ = false;
};

}  // namespace

QStringList ChartTitleLines(const QChart* chart) {
  const QString text = ChartTitleText(chart);
  return text.isEmpty() ? QStringList()
                        : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

void SetChartTitleLines(QChart* chart, const QStringList& lines) {
  SetChartTitleText(chart, lines.join(QStringLiteral("\r\n")));
  PlaceTitle(chart);
}

Qt::Alignment ChartTitleAlignment(const QChart* chart) {
  const QVariant value = chart->property(kTitleAlignment);
  return value.isValid() ? Qt::Alignment(value.toInt()) : Qt::AlignHCenter;
}

void SetChartTitleAlignment(QChart* chart, Qt::Alignment alignment) {
  chart->setProperty(kTitleAlignment, int(alignment));
  if (chart->findChild<QObject*>(QString::fromLatin1(kTitlePlacer), Qt::FindDirectChildrenOnly) ==
      nullptr) {
    new TitlePlacer(chart);
  }
  if (alignment == Qt::AlignHCenter) {
    // Back to where Qt puts it.
    chart->layout()->invalidate();
  }
  PlaceTitle(chart);
}

bool AxisIsDate(const QAbstractAxis* axis) {
  return qobject_cast<const QDateTimeAxis*>(axis) != nullptr;
}

QString LegendTitle(const QChart* chart) {
  return chart->property(kLegendTitle).toString();
}

void SetLegendTitle(QChart* chart, const QString& title) {
  chart->setProperty(kLegendTitle, title);
}

void SwitchBevel(QChart* chart, bool on) {
  const int width = ChartBevelWidth(chart);
  if (on) {
    SetChartBevelWidth(chart, NextBevelWidth(chart->property(kLastBevelWidth).toInt()));
    return;
  }
  // The width is remembered while the bevel is off, wherever it was set.
  if (width > 0) {
    chart->setProperty(kLastBevelWidth, width);
  }
  SetChartBevelWidth(chart, 0);
}

int NextBevelWidth(int width) {
  return width > 4 ? 1 : std::max(0, width) + 1;
}

}  // namespace xylor::chartedit

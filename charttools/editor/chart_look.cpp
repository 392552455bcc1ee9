#include "charttools/editor/chart_look.h"

#include "charttools/chart_look.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QTimer>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>

#include <algorithm>
#include <cmath>

namespace xylor::chartedit {
namespace {

// Dynamic property names.
constexpr char kTitleAlignment[] = "xylorTitleAlignment";
constexpr char kTitlePlacer[] = "xylorTitlePlacer";
constexpr char kLegendTitle[] = "xylorLegendTitle";
constexpr char kLegendTitlePlacer[] = "xylorLegendTitlePlacer";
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

// Qt's legend has no title: the title is a text item of the legend above its
// entries, in the legend font one point larger and bold. The legend layout
// keeps room for it as its top margin; Qt centres the entries without minding
// that margin, so after each layout run entries that came up into the
// title's room are moved down below it (they fit: the room was taken from
// the space they are centred in).
class LegendTitlePlacer : public QObject {
 public:
  explicit LegendTitlePlacer(QChart* chart)
      // The legend owns the item: it goes with the legend.
      : QObject(chart), legend_(chart->legend()), item_(new QGraphicsSimpleTextItem(legend_)) {
    setObjectName(QString::fromLatin1(kLegendTitlePlacer));
    item_->setData(0, QString::fromLatin1(kLegendTitlePlacer));
    legend_->layout()->getContentsMargins(&left_, &top_, &right_, &bottom_);
    legend_->installEventFilter(this);
    connect(legend_, &QGraphicsWidget::geometryChanged, this, &LegendTitlePlacer::Schedule);
    connect(legend_, &QLegend::fontChanged, this, &LegendTitlePlacer::Update);
    connect(legend_, &QLegend::labelColorChanged, this, &LegendTitlePlacer::Update);
    connect(chart, &QChart::plotAreaChanged, this, &LegendTitlePlacer::Schedule);
  }
  void Update() {
    const QString title = LegendTitle(static_cast<QChart*>(parent()));
    QFont font = legend_->font();
    font.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 8) + 1);
    font.setBold(true);
    item_->setFont(font);
    item_->setBrush(legend_->labelColor());
    item_->setText(title);
    item_->setVisible(!title.isEmpty());
    room_ = title.isEmpty() ? 0 : item_->boundingRect().height() + kGap;
    extra_ = 0;
    ApplyMargins();
    Place();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) {
      Schedule();
    }
    return false;
  }

 private:
  static constexpr qreal kGap = 2;

  void Schedule() {
    if (!pending_) {
      pending_ = true;
      QTimer::singleShot(0, this, [this]() {
        pending_ = false;
        Place();
      });
    }
  }

  // The group of the entries is the legend's item group.
  QGraphicsItem* Entries() const {
    for (QGraphicsItem* child : legend_->childItems()) {
      if (qgraphicsitem_cast<QGraphicsItemGroup*>(child) != nullptr) {
        return child;
      }
    }
    return nullptr;
  }

  void ApplyMargins() {
    legend_->layout()->setContentsMargins(left_, top_ + room_, right_ + extra_, bottom_);
  }

  void Place() {
    if (!item_->isVisible()) {
      return;
    }
    const qreal height = item_->boundingRect().height() + kGap;
    qreal x = left_;
    qreal y = top_;
    if (QGraphicsItem* entries = Entries()) {
      // A title wider than the entries widens the legend; the layout that
      // follows places it again.
      const qreal extra = std::max<qreal>(
          0, std::ceil(item_->boundingRect().width() - entries->childrenBoundingRect().width()));
      if (extra != extra_) {
        extra_ = extra;
        ApplyMargins();
        return;
      }
      if (entries->y() < top_ + height) {
        entries->setY(top_ + height);
      }
      x = entries->x();
      y = entries->y() - height;
    }
    item_->setPos(x, y);
  }

  QLegend* legend_;
  QGraphicsSimpleTextItem* item_;
  qreal left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // Qt's own margins
  qreal room_ = 0;                                     // above the entries, for the title
  qreal extra_ = 0;  // beside them, for a title wider than they are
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
  auto* placer = chart->findChild<LegendTitlePlacer*>(QString::fromLatin1(kLegendTitlePlacer),
                                                      Qt::FindDirectChildrenOnly);
  if (placer == nullptr) {
    if (title.isEmpty()) {
      return;
    }
    placer = new LegendTitlePlacer(chart);
  }
  placer->Update();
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

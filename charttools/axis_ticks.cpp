#include "charttools/axis_ticks.h"

#include "charttools/chart_look.h"  // kMsPerDay

#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsObject>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace xylor {
namespace {

// Dynamic property names.
constexpr char kAutoTicks[] = "xylorAutoTicks";
constexpr char kTickedFormat[] = "xylorTickedFormat";
constexpr char kTickedCount[] = "xylorTickedCount";
constexpr char kWatched[] = "xylorTicksWatched";

constexpr double kMsPerHour = 3600000.0;
// What a blank label row of a date axis shows; it keeps the row's height.
const QString kBlankFormat = QStringLiteral(" ");
// Qt's room between the axis line and its labels.
constexpr qreal kLabelPadding = 4;

QDateTime Utc(double ms) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)), Qt::UTC);
}

double Ms(const QDate& date) {
  return static_cast<double>(QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
}

// Ticks every `step` ms from the first multiple of step (plus offset) at or
// after lo.
QList<double> EvenTicks(double lo, double hi, double step, double offset) {
  QList<double> ticks;
  for (double t = std::ceil((lo - offset) / step) * step + offset; t <= hi; t += step) {
    ticks.append(t);
  }
  return ticks;
}

QList<double> MonthTicks(double lo, double hi, int months) {
  QList<double> ticks;
  const QDate first = Utc(lo).date();
  QDate d(first.year(), first.month(), 1);
  if (Ms(d) < lo) {
    d = d.addMonths(1);
  }
  while ((d.month() - 1) % months != 0) {
    d = d.addMonths(1);
  }
  for (; d.isValid() && Ms(d) <= hi; d = d.addMonths(months)) {
    ticks.append(Ms(d));
  }
  return ticks;
}

QList<double> YearTicks(double lo, double hi, int years) {
  QList<double> ticks;
  const QDate first = Utc(lo).date();
  int y = first.year() + (Ms(QDate(first.year(), 1, 1)) < lo ? 1 : 0);
  y += ((years - y % years) % years + years) % years;
  for (; y <= 9999 && Ms(QDate(y, 1, 1)) <= hi; y += years) {
    ticks.append(Ms(QDate(y, 1, 1)));
  }
  return ticks;
}

QList<double> TicksOf(double lo, double hi, DateTickStep step) {
  switch (step.unit) {
    case DateTickUnit::Hour:
      return EvenTicks(lo, hi, step.count * kMsPerHour, 0);
    case DateTickUnit::Day:
      return EvenTicks(lo, hi, step.count * kMsPerDay, 0);
    case DateTickUnit::Week:
      // 5 Jan 1970 was a Monday.
      return EvenTicks(lo, hi, step.count * 7 * kMsPerDay, 4 * kMsPerDay);
    case DateTickUnit::Month:
      return MonthTicks(lo, hi, step.count);
    case DateTickUnit::Year:
      return YearTicks(lo, hi, step.count);
  }
  return {};
}

// The length of a step, roughly, to skip steps that give far too many ticks.
double RoughLength(DateTickStep step) {
  switch (step.unit) {
    case DateTickUnit::Hour:
      return step.count * kMsPerHour;
    case DateTickUnit::Day:
      return step.count * kMsPerDay;
    case DateTickUnit::Week:
      return step.count * 7 * kMsPerDay;
    case DateTickUnit::Month:
      return step.count * 28 * kMsPerDay;
    case DateTickUnit::Year:
      return step.count * 365 * kMsPerDay;
  }
  return kMsPerDay;
}

bool IsValueAxis(const QAbstractAxis* axis) {
  return axis->type() == QAbstractAxis::AxisTypeValue;
}

// The date axis whose ticks the layer draws: a visible date axis at the
// bottom with no other visible axis there (stacked axes leave no place to
// tell where its labels are).
bool DrawsDateTicks(const QChart* chart, const QAbstractAxis* axis) {
  if (axis->type() != QAbstractAxis::AxisTypeDateTime || axis->alignment() != Qt::AlignBottom ||
      !axis->isVisible()) {
    return false;
  }
  for (const QAbstractAxis* other : chart->axes()) {
    if (other != axis && other->alignment() == Qt::AlignBottom && other->isVisible()) {
      return false;
    }
  }
  return true;
}

class RoundTicks : public QGraphicsObject {
 public:
  explicit RoundTicks(QChart* chart) : QGraphicsObject(chart), chart_(chart) {
    setObjectName(QStringLiteral("RoundTicks"));
    // Between Qt's grid lines and its axes: under the series.
    setZValue(2.5);
    // After the layout that changed the plot, not inside it.
    connect(chart, &QChart::plotAreaChanged, this, [this] { RefreshLater(); });
    Refresh();
  }

  void RefreshLater() {
    if (!pending_) {
      pending_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            pending_ = false;
            Refresh();
          },
          Qt::QueuedConnection);
    }
  }

  QRectF boundingRect() const override { return chart_->rect(); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    for (QAbstractAxis* axis : chart_->axes()) {
      if (auto* d = qobject_cast<QDateTimeAxis*>(axis); d && d->property(kTickedFormat).isValid()) {
        PaintDateTicks(*painter, *d);
      }
    }
  }

  void Refresh() {
    if (refreshing_) {
      return;
    }
    refreshing_ = true;
    for (QAbstractAxis* axis : chart_->axes()) {
      Watch(axis);
      if (IsValueAxis(axis)) {
        ApplyValueTicks(static_cast<QValueAxis*>(axis));
      } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
        if (DrawsDateTicks(chart_, d)) {
          TakeOver(d);
        } else {
          GiveBack(d);
        }
      }
    }
    refreshing_ = false;
    prepareGeometryChange();
    update();
  }

 private:
  void Watch(QAbstractAxis* axis) {
    if (axis->property(kWatched).toBool()) {
      return;
    }
    axis->setProperty(kWatched, true);
    const auto refresh = [this] { Refresh(); };
    connect(axis, &QAbstractAxis::visibleChanged, this, refresh);
    if (auto* v = qobject_cast<QValueAxis*>(axis); v && IsValueAxis(axis)) {
      connect(v, &QValueAxis::rangeChanged, this, refresh);
      // Qt lays the ticks out for a new range before rangeChanged reaches
      // anyone: with the step of a narrow range over a wide one that is
      // millions of ticks. The step follows the range already when its ends
      // change, which Qt signals first.
      const auto follow = [this, v] {
        if (!applying_) {
          ApplyValueTicks(v);
        }
      };
      connect(v, &QValueAxis::minChanged, this, follow);
      connect(v, &QValueAxis::maxChanged, this, follow);
      // An increment set by someone else is the user's and stays.
      const auto mine = [this, v] {
        if (!applying_) {
          v->setProperty(kAutoTicks, false);
        }
      };
      connect(v, &QValueAxis::tickIntervalChanged, this, mine);
      // Others set a tick count of their own (nice numbers); it is put back
      // to the ticks drawn.
      connect(v, &QValueAxis::tickCountChanged, this, [this] {
        if (!applying_) {
          RefreshLater();
        }
      });
      connect(v, &QValueAxis::tickAnchorChanged, this, mine);
      // An increment of the user's changes the ticks the labels must tell
      // apart.
      const auto labels = [this, v] { FitValueLabels(v, chart_->localizeNumbers()); };
      connect(v, &QValueAxis::tickIntervalChanged, this, labels);
      connect(v, &QValueAxis::tickTypeChanged, this, labels);
      connect(v, &QValueAxis::tickTypeChanged, this, [this, v](QValueAxis::TickType type) {
        if (!applying_ && type == QValueAxis::TicksFixed) {
          v->setProperty(kAutoTicks, false);
          RefreshLater();
        }
      });
    } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
      connect(d, &QDateTimeAxis::rangeChanged, this, refresh);
      // A label format set while the layer draws the labels is the one it
      // draws them in.
      connect(d, &QDateTimeAxis::formatChanged, this, [this, d](const QString& format) {
        if (!applying_ && d->property(kTickedFormat).isValid()) {
          d->setProperty(kTickedFormat, format);
          applying_ = true;
          d->setFormat(kBlankFormat);
          applying_ = false;
          update();
        }
      });
    }
  }

  int MaxTicks(const QAbstractAxis* axis, qreal labelLength) const {
    const QRectF plot = chart_->plotArea();
    const qreal length = axis->orientation() == Qt::Horizontal ? plot.width() : plot.height();
    if (length <= 0) {
      return 6;
    }
    return std::clamp(static_cast<int>(length / labelLength), 2, 16);
  }

  void ApplyValueTicks(QValueAxis* axis) {
    ApplyValueStep(axis);
    // Labels with digits enough for the ticks now drawn.
    FitValueLabels(axis, chart_->localizeNumbers());
  }

  void ApplyValueStep(QValueAxis* axis) {
    const bool mine = axis->property(kAutoTicks).toBool();
    if (axis->tickType() == QValueAxis::TicksDynamic && !mine) {
      return;  // the user's increment
    }
    const double span = axis->max() - axis->min();
    double step =
        RoundTickStep(span, MaxTicks(axis, axis->orientation() == Qt::Horizontal ? 70 : 35));
    // Labels of whole numbers (days of the year) tick on whole numbers.
    static const QRegularExpression whole(QStringLiteral("%[-+ 0#]*\\d*[diuxXo]"));
    if (step > 0 && step < 10 && axis->labelFormat().contains(whole)) {
      step = step <= 1 ? 1 : step <= 2 ? 2 : 5;
    }
    const double anchor = step > 0 ? std::ceil(axis->min() / step) * step : 0;
    if (!(step > 0) || !std::isfinite(anchor)) {
      // No step for this range (wider than a double holds): Qt's even
      // ticks, never the step of another range.
      if (mine) {
        applying_ = true;
        axis->setTickType(QValueAxis::TicksFixed);
        applying_ = false;
      }
      return;
    }
    // Qt sizes the axis for labels of as many decimals as tickCount ticks
    // need, and draws them with as many as the ticks drawn need: the two
    // agree when tickCount is the number of ticks drawn.
    const int count = std::max(2, static_cast<int>(std::floor((axis->max() - anchor) / step)) + 1);
    if (mine && axis->tickType() == QValueAxis::TicksDynamic && axis->tickAnchor() == anchor &&
        axis->tickInterval() == step && axis->tickCount() == count) {
      return;
    }
    applying_ = true;
    axis->setProperty(kAutoTicks, true);
    axis->setTickAnchor(anchor);
    axis->setTickInterval(step);
    axis->setTickCount(count);
    axis->setTickType(QValueAxis::TicksDynamic);
    applying_ = false;
  }

  void TakeOver(QDateTimeAxis* axis) {
    if (axis->property(kTickedFormat).isValid()) {
      return;
    }
    applying_ = true;
    axis->setProperty(kTickedFormat, axis->format());
    axis->setProperty(kTickedCount, axis->tickCount());
    axis->setFormat(kBlankFormat);
    // Qt's own ticks only at the ends, where they fall on the plot's frame.
    axis->setTickCount(2);
    applying_ = false;
  }

  void GiveBack(QDateTimeAxis* axis) {
    const QVariant format = axis->property(kTickedFormat);
    if (!format.isValid()) {
      return;
    }
    applying_ = true;
    axis->setProperty(kTickedFormat, QVariant());
    axis->setFormat(format.toString());
    axis->setTickCount(axis->property(kTickedCount).toInt());
    applying_ = false;
  }

  void PaintDateTicks(QPainter& painter, const QDateTimeAxis& axis) {
    const QRectF plot = chart_->plotArea();
    const double lo = static_cast<double>(axis.min().toMSecsSinceEpoch());
    const double hi = static_cast<double>(axis.max().toMSecsSinceEpoch());
    if (!(hi > lo) || plot.width() <= 0) {
      return;
    }
    QString format = axis.property(kTickedFormat).toString();
    const QFontMetricsF metrics(axis.labelsFont());
    const qreal labelWidth = metrics.horizontalAdvance(Utc(lo).toString(format)) + 14;
    DateTickStep step;
    const QList<double> ticks = DateTicks(lo, hi, MaxTicks(&axis, labelWidth), &step);
    if (step.unit == DateTickUnit::Hour &&
        !format.contains(QLatin1Char('h'), Qt::CaseInsensitive)) {
      format += QStringLiteral(" hh:mm");
    }
    const bool reverse = axis.isReverse();
    painter.save();
    for (const double t : ticks) {
      const double f = (t - lo) / (hi - lo);
      const qreal x = plot.left() + (reverse ? 1 - f : f) * plot.width();
      if (axis.isGridLineVisible()) {
        painter.setPen(axis.gridLinePen());
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      }
      if (axis.isLineVisible()) {
        painter.setPen(axis.linePen());
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + kLabelPadding));
      }
      if (axis.labelsVisible()) {
        const QString text = Utc(t).toString(format);
        const qreal width = metrics.horizontalAdvance(text);
        // Qt lays the chart's texts out at the screen's resolution, also
        // when the chart is drawn into a picture of another: these labels
        // are scaled to match.
        const qreal device = painter.device() != nullptr ? painter.device()->logicalDpiY() : 0;
        const qreal k = device > 0 ? metrics.fontDpi() / device : 1;
        painter.save();
        painter.translate(x, plot.bottom() + kLabelPadding);
        painter.scale(k, k);
        painter.setFont(axis.labelsFont());
        painter.setPen(QPen(axis.labelsBrush(), 0));
        // Room to spare: a printer's font metrics differ from the screen's.
        painter.drawText(QRectF((-width / 2 - 20) / k, 0, (width + 40) / k, metrics.height() / k),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
        painter.restore();
      }
    }
    painter.restore();
  }

  QChart* chart_;
  bool refreshing_ = false;
  bool applying_ = false;
  bool pending_ = false;
};

}  // namespace

double RoundTickStep(double span, int maxTicks) {
  if (!(span > 0) || !std::isfinite(span) || maxTicks < 1) {
    return 0;
  }
  const double raw = span / maxTicks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // A little slack so 1.0000000001 x 10^k does not jump to 2 x 10^k.
    if (m * magnitude >= raw * (1 - 1e-9)) {
      return m * magnitude;
    }
  }
  return 10 * magnitude;
}

QList<double> DateTicks(double lo, double hi, int maxTicks, DateTickStep* chosen) {
  // 1 Jan 100 to 31 Dec 9999, what a date axis holds.
  const double first = Ms(QDate(100, 1, 1)), last = Ms(QDate(9999, 12, 31));
  lo = std::max(lo, first);
  hi = std::min(hi, last);
  if (!(lo <= hi) || maxTicks < 1) {
    return {};
  }
  static const DateTickStep kSteps[] = {
      {DateTickUnit::Hour, 1},   {DateTickUnit::Hour, 2},    {DateTickUnit::Hour, 3},
      {DateTickUnit::Hour, 6},   {DateTickUnit::Hour, 12},   {DateTickUnit::Day, 1},
      {DateTickUnit::Day, 2},    {DateTickUnit::Week, 1},    {DateTickUnit::Week, 2},
      {DateTickUnit::Month, 1},  {DateTickUnit::Month, 2},   {DateTickUnit::Month, 3},
      {DateTickUnit::Month, 6},  {DateTickUnit::Year, 1},    {DateTickUnit::Year, 2},
      {DateTickUnit::Year, 5},   {DateTickUnit::Year, 10},   {DateTickUnit::Year, 20},
      {DateTickUnit::Year, 50},  {DateTickUnit::Year, 100},  {DateTickUnit::Year, 200},
      {DateTickUnit::Year, 500}, {DateTickUnit::Year, 1000}, {DateTickUnit::Year, 2000},
      {DateTickUnit::Year, 5000}};
  for (const DateTickStep& step : kSteps) {
    if ((hi - lo) / RoughLength(step) > maxTicks + 1) {
      continue;
    }
    QList<double> ticks = TicksOf(lo, hi, step);
    if (ticks.size() <= maxTicks) {
      if (chosen != nullptr) {
        *chosen = step;
      }
      return ticks;
    }
  }
  return {};
}

void UseRoundTicks(QChart* chart) {
  for (QGraphicsItem* child : chart->childItems()) {
    if (auto* ticks = dynamic_cast<RoundTicks*>(child)) {
      ticks->Refresh();
      return;
    }
  }
  new RoundTicks(chart);
}

bool AxisTicksAutomatic(const QAbstractAxis* axis) {
  return axis->property(kAutoTicks).toBool();
}

QString DateAxisLabelFormat(const QDateTimeAxis* axis) {
  const QVariant drawn = axis->property(kTickedFormat);
  return drawn.isValid() ? drawn.toString() : axis->format();
}

}  // namespace xylor

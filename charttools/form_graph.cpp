/*
 * A top-level window that draws line series on a Qt chart. It offers zoom, pan, a read-out of the
 * nearest point, a day-of-year view of date series, and saving as PNG, SVG, PDF or CSV. AddLine
 * and AddGraphLine create a series, and AttachToAxes connects its point signals to ExtendBy or
 * Rescale. Those fill the Extent members, which ApplyExtents turns into axis ranges unless the
 * view is zoomed. Mouse input arrives through eventFilter on the chart view's viewport. In the
 * day-of-year view, converted_ holds each series' real dates while the series shows days, and
 * ToDayOfYear, ToDates and AppendDates keep the two in step. A single window is reached through
 * the global FormGraph, which ShowGraphWindow creates on first use.
 */
#include "charttools/form_graph.h"

#include "charttools/axis_ticks.h"
#include "charttools/chart_look.h"
#include "charttools/editor/form_chart_prop.h"
#include "charttools/editor/series_tools.h"
#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/save_file.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QRubberBand>
#include <QSaveFile>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace xylor {

// The window the free functions at the end of this file work on; the destructor resets it when
// that window goes, and ShowGraphWindow makes a new one on demand.
TFormGraph* FormGraph = nullptr;

namespace {

// Colours of the lower end of the background gradient, of the axis lines and plot frame, and of
// the grid lines.
const QColor kGradientBottom(234, 234, 234);
const QColor kAxisLine(64, 64, 64);
const QColor kGridLine(169, 169, 169);
// The chart's x of a date is milliseconds from 1 Jan 1970.
// The value axis's own default.
constexpr int kValueTicks = 5;

// A function-local static, so the handler exists before first use and is shared by every
// TFormGraph; while it is empty, BtnPropertiesClick opens ShowChartProp instead.
std::function<void(QChart*)>& PropertiesHandler() {
  static std::function<void(QChart*)> handler;
  return handler;
}

// Asks the font database on each call; Verdana when it is installed, otherwise DejaVu Sans.
QString ChartFontFamily() {
  return QFontDatabase::families().contains(QStringLiteral("Verdana"))
             ? QStringLiteral("Verdana")
             : QStringLiteral("DejaVu Sans");
}

QBrush BottomUpGradient() {
  // In ObjectBoundingMode the coordinates run 0 to 1 over whatever is filled, so (0, 1) to (0, 0)
  // runs from the bottom edge to the top edge; the chart background and the plot area each get the
  // full fade of their own.
  QLinearGradient gradient(0, 1, 0, 0);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, kGradientBottom);
  gradient.setColorAt(1, Qt::white);
  return gradient;
}

// Styles one axis; ApplyLook calls it for every axis, so an axis added later gets this look only
// when ApplyLook runs again.
void StyleAxis(QAbstractAxis* axis, const QFont& font) {
  axis->setLinePenColor(kAxisLine);
  axis->setGridLineColor(kGridLine);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  axis->setLabelsColor(Qt::black);
}

// What a saved image may be: Qt's painters work up to 2^15 pixels a side,
// and a bitmap of more than 10^8 pixels takes more memory than a graph needs.
constexpr int kMinDpi = 36, kMaxDpi = 2400, kMaxSide = 16384;
// The pixel product is checked in 64 bits in SaveGraph: 16384 x 16384 passes the side limit but,
// at about 268 million pixels, fails this one.
constexpr qint64 kMaxPixels = 100'000'000;
// The smallest layout a chart is drawn at (in pixels at 96 DPI).
constexpr int kMinLayoutWidth = 100, kMinLayoutHeight = 75;

// The range of a value or date axis in its numbers (a date axis's in
// milliseconds since 1970, as its series hold x); false for other axes.
bool RangeOf(const QAbstractAxis* axis, double* lo, double* hi) {
  // Value axes are told apart by type() and cast statically; date axes are found through
  // qobject_cast. A date axis from 1 Jan 1970 00:00 UTC to 2 Jan gives lo 0 and hi 86 400 000.
  if (axis->type() == QAbstractAxis::AxisTypeValue) {
    const auto* v = static_cast<const QValueAxis*>(axis);
    *lo = v->min();
    *hi = v->max();
    return true;
  }
  if (const auto* d = qobject_cast<const QDateTimeAxis*>(axis)) {
    *lo = static_cast<double>(d->min().toMSecsSinceEpoch());
    *hi = static_cast<double>(d->max().toMSecsSinceEpoch());
    return true;
  }
  return false;
}

// The inverse of RangeOf: date values are rounded to whole milliseconds and read as UTC, as
// RangeOf wrote them. Axes of any other kind keep their range.
void SetRangeOf(QAbstractAxis* axis, double lo, double hi) {
  if (axis->type() == QAbstractAxis::AxisTypeValue) {
    static_cast<QValueAxis*>(axis)->setRange(lo, hi);
  } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
    d->setRange(QDateTime::fromMSecsSinceEpoch(std::llround(lo), Qt::UTC),
                QDateTime::fromMSecsSinceEpoch(std::llround(hi), Qt::UTC));
  }
}

// Sets the part [f0, f1] of an axis's range (fractions of its length from
// its start, beyond [0, 1] to zoom out or pan) as its new range, unless that
// range is too narrow to draw or beyond what the axis holds.
void ShowPart(QAbstractAxis* axis, double f0, double f1) {
  // Example: on a range of 0 to 100, f0 0.25 and f1 0.5 give 25 to 50, and f0 -0.5 with f1 1.5
  // give -50 to 150 (twice as wide). The !(f1 > f0) test also turns away NaN fractions.
  double lo = 0, hi = 0;
  if (!RangeOf(axis, &lo, &hi) || !(f1 > f0)) {
    return;
  }
  // On a reversed axis the fractions count from the end drawn first, which is the axis maximum, so
  // they are mirrored: 0.25 to 0.5 becomes 0.5 to 0.75.
  if (axis->isReverse()) {
    std::tie(f0, f1) = std::pair(1 - f1, 1 - f0);
  }
  const double span = hi - lo;
  const double newLo = lo + f0 * span, newHi = lo + f1 * span;
  // A huge span times a fraction can overflow to infinity; such a range is not applied.
  if (!std::isfinite(newLo) || !std::isfinite(newHi)) {
    return;
  }
  // A date range must be at least a minute wide and inside the years the date functions handle. A
  // value range must be wider than 1e-12 of its larger end and no wider than 1e300: near 1e6 it
  // has to be wider than 1e-6.
  if (axis->type() == QAbstractAxis::AxisTypeDateTime) {
    // A minute at least, within 1 Jan 100 to 31 Dec 9999.
    constexpr double kMinute = 60000;
    const double first = DateValueToChartX(EncodeDate(100, 1, 1));
    const double last = DateValueToChartX(EncodeDate(9999, 12, 31));
    if (newHi - newLo < kMinute || newLo < first || newHi > last) {
      return;
    }
  } else if (!(newHi - newLo > 1e-12 * std::max(std::abs(newLo), std::abs(newHi))) ||
             newHi - newLo > 1e300) {
    return;
  }
  SetRangeOf(axis, newLo, newHi);
}

// SaveGraph compares a file's suffix against these strings; a value outside the three formats gets
// the empty string.
const char* Extension(GraphFileFormat format) {
  switch (format) {
    case GraphFileFormat::Png:
      return ".png";
    case GraphFileFormat::Svg:
      return ".svg";
    case GraphFileFormat::Pdf:
      return ".pdf";
  }
  return "";
}

}  // namespace

// Qt::Window makes this a top-level window even when it has a parent; with WA_DeleteOnClose a
// close deletes it, and the destructor then clears FormGraph.
TFormGraph::TFormGraph(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormGraph"));
  setWindowTitle(QStringLiteral("Graph"));
  setAttribute(Qt::WA_DeleteOnClose);
  chart_ = new QChart;
  // The view is given the chart, which it then owns and deletes with itself.
  chartView_ = new QChartView(chart_, this);
  chartView_->setObjectName(QStringLiteral("Chart"));
  chartView_->setRenderHint(QPainter::Antialiasing);
  BtnProperties = new QPushButton(QStringLiteral("Properties"), this);
  BtnProperties->setObjectName(QStringLiteral("BtnProperties"));
  BtnCopy = new QPushButton(QStringLiteral("Copy"), this);
  BtnCopy->setObjectName(QStringLiteral("BtnCopy"));
  BtnSave = new QPushButton(QStringLiteral("Save"), this);
  BtnSave->setObjectName(QStringLiteral("BtnSave"));
  BtnSaveCsv = new QPushButton(QStringLiteral("Save CSV"), this);
  BtnSaveCsv->setObjectName(QStringLiteral("BtnSaveCsv"));
  BtnSaveCsv->setToolTip(QStringLiteral("Save the points of every series as a CSV file"));
  cbDayOfYear = new QCheckBox(QStringLiteral("Day of year"), this);
  cbDayOfYear->setObjectName(QStringLiteral("cbDayOfYear"));
  cbDayOfYear->setToolTip(QStringLiteral("Draw the dates as days of their year, so years overlay"));
  // Shown once EnsureDateAxis creates a date axis, since the day-of-year view means nothing
  // without dates.
  cbDayOfYear->setVisible(false);
  BtnClear = new QPushButton(QStringLiteral("Clear chart"), this);
  BtnClear->setObjectName(QStringLiteral("BtnClear"));
  BtnClear->setToolTip(QStringLiteral("Remove every series from the chart"));
  btnZoomReset = new QToolButton(this);
  btnZoomReset->setObjectName(QStringLiteral("btnZoomReset"));
  btnZoomReset->setText(QStringLiteral("Reset zoom"));
  btnZoomReset->setToolTip(
      QStringLiteral("Show the whole chart again (drag over the plot to zoom, the wheel zooms, "
                     "a drag with the right or middle button or with Shift pans)"));
  btnZoomReset->setEnabled(false);
  LabelReadout = new QLabel(this);
  LabelReadout->setObjectName(QStringLiteral("LabelReadout"));
  LabelReadout->setToolTip(QStringLiteral("The point nearest to the mouse"));
  // A long read-out is cut, it never widens the window; the line keeps its
  // height while empty.
  LabelReadout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  LabelReadout->setMinimumHeight(LabelReadout->fontMetrics().height() + 4);
  LabelReadout->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("PanelBottom"));
  auto* buttons = new QHBoxLayout(panel);
  buttons->addWidget(BtnProperties);
  buttons->addWidget(BtnCopy);
  buttons->addWidget(BtnSave);
  buttons->addWidget(BtnSaveCsv);
  buttons->addStretch();
  buttons->addWidget(cbDayOfYear);
  buttons->addWidget(btnZoomReset);
  buttons->addWidget(BtnClear);
  ListSeries = new QListWidget(this);
  ListSeries->setObjectName(QStringLiteral("ListSeries"));
  ListSeries->setToolTip(QStringLiteral("The series of the chart (a check shows or hides one)"));
  ListSeries->setTextElideMode(Qt::ElideMiddle);
  ListSeries->setMaximumWidth(280);
  // Shown by UpdateSeriesList only when the legend no longer fits the chart's height.
  ListSeries->setVisible(false);
  connect(ListSeries, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Rows match indexes in chart_->series() because UpdateSeriesList builds them in that order.
    // The signal comes only from the user's check, because UpdateSeriesList blocks it while it
    // fills the list.
    const int index = ListSeries->row(item);
    const QList<QAbstractSeries*> all = chart_->series();
    if (index >= 0 && index < all.size()) {
      all[index]->setVisible(item->checkState() == Qt::Checked);
      for (QLegendMarker* marker : chart_->legend()->markers(all[index])) {
        // The marker is kept visible so the legend, when shown again, still lists the hidden
        // series.
        marker->setVisible(true);
      }
    }
  });
  auto* chartRow = new QHBoxLayout;
  chartRow->setContentsMargins(0, 0, 0, 0);
  chartRow->addWidget(chartView_, 1);
  chartRow->addWidget(ListSeries);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(chartRow, 1);
  auto* status = new QHBoxLayout;
  status->setContentsMargins(9, 0, 9, 0);
  status->addWidget(LabelReadout);
  layout->addLayout(status);
  layout->addWidget(panel);

  connect(BtnProperties, &QPushButton::clicked, this, &TFormGraph::BtnPropertiesClick);
  connect(BtnCopy, &QPushButton::clicked, this, &TFormGraph::BtnCopyClick);
  connect(BtnSave, &QPushButton::clicked, this, &TFormGraph::BtnSaveClick);
  connect(BtnSaveCsv, &QPushButton::clicked, this, &TFormGraph::BtnSaveCsvClick);
  connect(BtnClear, &QPushButton::clicked, this, &TFormGraph::BtnClearClick);
  connect(cbDayOfYear, &QCheckBox::toggled, this, [this](bool on) {
    // A zoom of the one view means nothing in the other.
    ZoomReset();
    SetDayOfYear(on);
  });
  connect(btnZoomReset, &QToolButton::clicked, this, &TFormGraph::BtnZoomResetClick);
  // Legend entries are connected before a click reaches them; zoom, pan and
  // the read-out come from the mouse over the plot.
  chartView_->viewport()->installEventFilter(this);
  chartView_->viewport()->setMouseTracking(true);
  chart_->legend()->setShowToolTips(true);
  // A child of the viewport, so its geometry is in the same viewport coordinates as the mouse
  // positions in eventFilter.
  rubberBand_ = new QRubberBand(QRubberBand::Rectangle, chartView_->viewport());
  rubberBand_->setObjectName(QStringLiteral("ZoomBand"));

  // The read-out's marker: a ring round the point and a dashed cross
  // through it, above the series.
  marker_ = new QGraphicsEllipseItem(QRectF(-5, -5, 10, 10), chart_);
  // The ring and the cross are children of the chart, so they sit in the chart's coordinates, as
  // mapToPosition and plotArea give them.
  marker_->setBrush(Qt::NoBrush);
  marker_->setZValue(21);
  // A pen width of 0 draws a cosmetic line one pixel wide at any scale.
  QPen cross(QColor(64, 64, 64), 0, Qt::DashLine);
  crossX_ = new QGraphicsLineItem(chart_);
  crossY_ = new QGraphicsLineItem(chart_);
  for (QGraphicsLineItem* line : {crossX_, crossY_}) {
    line->setPen(cross);
    line->setZValue(20);
  }
  // Hides the marker and cross until the mouse is over a point.
  ClearReadout();
  // A resize or a new layout moves the plot area, so the marker is mapped again.
  connect(chart_, &QChart::plotAreaChanged, this, &TFormGraph::PlaceMarker);

  // The left axis exists from the start, so an empty chart still shows a frame and ApplyLook
  // styles it with the others.
  axisY_ = new QValueAxis(chart_);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  ApplyLook();
  UseRoundTicks(chart_);
  SetTitle(QStringLiteral("TChart"));
  resize(640, 460);
  // Where the user left it last time, and on screen whatever its size.
  RememberPlacement(this, QStringLiteral("FormGraph"));
}

TFormGraph::~TFormGraph() {
  // The chart and its series go after this window's members: nothing of
  // theirs may call back into them.
  chart_->disconnect(this);
  // Only connections to this window are cut; other receivers of the series keep theirs.
  for (QAbstractSeries* series : chart_->series()) {
    series->disconnect(this);
  }
  // A window made other than through ShowGraphWindow leaves the global alone.
  if (FormGraph == this) {
    FormGraph = nullptr;
  }
}

void TFormGraph::ApplyLook() {
  const QString family = ChartFontFamily();
  QFont font(family, 8);
  QFont titleFont(family, 11, QFont::Bold);
  // Value labels in the user's number format, as the rest of the program
  // writes numbers; no group separators, which the labels never had.
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  chart_->setLocale(locale);
  chart_->setLocalizeNumbers(true);
  chart_->setBackgroundBrush(BottomUpGradient());
  chart_->setPlotAreaBackgroundBrush(BottomUpGradient());
  chart_->setPlotAreaBackgroundPen(QPen(kAxisLine));
  chart_->setPlotAreaBackgroundVisible(true);
  chart_->setTitleFont(titleFont);
  chart_->setTitleBrush(Qt::black);
  // Axis labels in the user's number form (a decimal comma in Czech).
  chart_->setLocale(QLocale());
  chart_->setLocalizeNumbers(true);
  chart_->legend()->setFont(font);
  chart_->legend()->setAlignment(Qt::AlignRight);
  // Styles every axis present now, so callers run ApplyLook again after adding an axis to give it
  // the same font and colours.
  for (QAbstractAxis* axis : chart_->axes()) {
    StyleAxis(axis, font);
  }
}

void TFormGraph::SetTitle(const QString& text) {
  SetChartTitleText(chart_, text);
}

void TFormGraph::AttachToAxes(QLineSeries* series, bool dateTimeX) {
  // The left value axis is made on first need. Date series share axisDate_ and any other series
  // shares axisX_, so all series of one kind share one bottom axis.
  if (axisY_ == nullptr) {
    axisY_ = new QValueAxis(chart_);
    chart_->addAxis(axisY_, Qt::AlignLeft);
  }
  QAbstractAxis* axisX = nullptr;
  if (dateTimeX) {
    EnsureDateAxis();
    axisX = axisDate_;
  } else {
    if (axisX_ == nullptr) {
      axisX_ = new QValueAxis(chart_);
      chart_->addAxis(axisX_, Qt::AlignBottom);
    }
    axisX = axisX_;
  }
  // Before attaching, so a bottom axis created just now already has the chart's look.
  ApplyLook();
  series->attachAxis(axisX);
  series->attachAxis(axisY_);
  // After a date series arrives on a chart that only had the value x axis (or the other way
  // round), the idle bottom axis is removed and its title moves to the one kept.
  DropIdleBottomAxes(axisX);
  UseRoundTicks(chart_);

  // Points come after the series is attached; grow the axes to hold them.
  // Appending extends the extents by the new point only, so a series
  // appended point by point is not scanned again for each point.
  connect(series, &QXYSeries::pointAdded, this,
          [this, series](int index) { ExtendBy(series, index); });
  // Replacing or removing points can shrink the extents, which an incremental update cannot do, so
  // the full scan runs.
  connect(series, &QXYSeries::pointsReplaced, this, &TFormGraph::Rescale);
  connect(series, &QXYSeries::pointsRemoved, this, &TFormGraph::Rescale);
  // A replaced point shows at the next append, as it always did.
  connect(series, &QXYSeries::pointReplaced, this, [this]() { stale_ = true; });
  if (dateTimeX) {
    // Dates appended point by point in the day-of-year view join it once
    // the caller is done.
    const auto join = [this, series = QPointer<QLineSeries>(series)]() {
      // Each pointAdded queues one call. Once the first queued call has moved the series to the
      // day-of-year axis, OnDateAxis is false and the later calls do nothing. The QPointer makes a
      // call do nothing if the series was deleted in between.
      if (dayOfYear_ && OnDateAxis(series)) {
        QMetaObject::invokeMethod(
            this,
            [this, series]() {
              if (series && dayOfYear_ && OnDateAxis(series)) {
                ToDayOfYear(series);
              }
            },
            Qt::QueuedConnection);
      }
    };
    connect(series, &QXYSeries::pointAdded, this, join);
    connect(series, &QXYSeries::pointsReplaced, this, join);
  }
}

void TFormGraph::DropIdleBottomAxes(QAbstractAxis* keep) {
  // chart_->axes returns a list copy, so removing axes inside the loop does not disturb it.
  for (QAbstractAxis* axis : chart_->axes(Qt::Horizontal)) {
    if (axis == keep || axis->alignment() != Qt::AlignBottom) {
      continue;
    }
    bool used = false;
    for (QAbstractSeries* s : chart_->series()) {
      used = used || s->attachedAxes().contains(axis);
    }
    // The axis of the day-of-year view stays while its dates are away.
    if (used || (axis == axisDayOfYear_ && !converted_.isEmpty())) {
      continue;
    }
    // The title moves only into an empty title on the kept axis, and only from a visible axis
    // other than the day-of-year axis. This keeps a title the user gave the x axis when the date
    // axis replaces the value axis.
    if (keep->titleText().isEmpty() && axis->isVisible() && axis != axisDayOfYear_) {
      keep->setTitleText(axis->titleText());
    }
    chart_->removeAxis(axis);
    delete axis;
  }
}

// Widens the extent to hold v; ApplyExtents takes min > max to mean that no point has been added.
void TFormGraph::Extent::Add(double v) {
  min = std::min(min, v);
  max = std::max(max, v);
}

qsizetype TFormGraph::CountPoints() const {
  // Counts only x-y series, as Rescale does when it sets counted_, so ExtendBy can compare the two
  // counts.
  qsizetype points = 0;
  for (QAbstractSeries* s : chart_->series()) {
    if (auto* xy = qobject_cast<QXYSeries*>(s)) {
      points += xy->count();
    }
  }
  return points;
}

bool TFormGraph::OnDateAxis(QXYSeries* series) const {
  return axisDate_ != nullptr && series->attachedAxes().contains(axisDate_);
}

// The date axis is checked first, then the day-of-year axis; a series on neither falls to the
// value x extent.
TFormGraph::Extent& TFormGraph::ExtentFor(QXYSeries* series) {
  if (OnDateAxis(series)) {
    return date_;
  }
  if (axisDayOfYear_ != nullptr && series->attachedAxes().contains(axisDayOfYear_)) {
    return dayOfYear_x_;
  }
  return x_;
}

TFormGraph::Extent& TFormGraph::YExtentFor(QXYSeries* series) {
  // A series attached to the right axis feeds yRight_; every other series feeds y_.
  return axisRight_ != nullptr && series->attachedAxes().contains(axisRight_) ? yRight_ : y_;
}

void TFormGraph::UseRightAxis(QXYSeries* series, const QString& title) {
  // Created once and then shared by every series sent to the right.
  if (axisRight_ == nullptr) {
    axisRight_ = new QValueAxis(chart_);
    chart_->addAxis(axisRight_, Qt::AlignRight);
    ApplyLook();
    // The left axis draws the grid.
    axisRight_->setGridLineVisible(false);
  }
  axisRight_->setTitleText(title);
  // Every vertical axis is detached first, because a series drawn against two vertical axes would
  // have two y scales.
  for (QAbstractAxis* axis : series->attachedAxes()) {
    if (axis->orientation() == Qt::Vertical) {
      series->detachAxis(axis);
    }
  }
  series->attachAxis(axisRight_);
  UseRoundTicks(chart_);
  // The series' y values now belong to yRight_ instead of y_, so all extents are rebuilt.
  Rescale();
}

void TFormGraph::Rescale() {
  // Every extent starts empty and counted_ restarts at zero, so the scan below rebuilds both from
  // the points alone. stale_ is cleared because every replaced point is now counted.
  x_ = date_ = dayOfYear_x_ = y_ = yRight_ = Extent{};
  counted_ = 0;
  stale_ = false;
  for (QAbstractSeries* s : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(s);
    if (xy == nullptr) {
      continue;
    }
    counted_ += xy->count();
    Extent& x = ExtentFor(xy);
    Extent& y = YExtentFor(xy);
    for (const QPointF& p : xy->points()) {
      x.Add(p.x());
      y.Add(p.y());
    }
  }
  ApplyExtents();
}

// Example: with counted_ at 10, one point appended to the only series gives 11 points, so only
// that point widens the extents. If a 4-point series was removed meanwhile, the count is 7 and the
// full scan runs instead.
void TFormGraph::ExtendBy(QXYSeries* series, int index) {
  const qsizetype points = CountPoints();
  // Anything but this one point added (a series removed, points cleared or
  // replaced) needs the full scan.
  if (stale_ || points != counted_ + 1) {
    Rescale();
    return;
  }
  counted_ = points;
  const QPointF p = series->at(index);
  ExtentFor(series).Add(p.x());
  YExtentFor(series).Add(p.y());
  ApplyExtents();
}

void TFormGraph::ApplyExtents() {
  // A zoomed view stays until "Reset zoom", also while points come in.
  if (zoomed_) {
    return;
  }
  // An axis given a fixed scale (the property editor, a settings file) keeps it.
  if (y_.min <= y_.max && AxisAutomatic(axisY_)) {
    // A single value still gets an axis of some height. Nice numbers also
    // change the tick count they start from; starting from the same count
    // each time makes the range depend on the points only, not on how many
    // steps they were added in.
    axisY_->setRange(y_.min, y_.max > y_.min ? y_.max : y_.min + 1);
    axisY_->setTickCount(kValueTicks);
    axisY_->applyNiceNumbers();
  }
  if (axisRight_ != nullptr && yRight_.min <= yRight_.max && AxisAutomatic(axisRight_)) {
    axisRight_->setRange(yRight_.min, yRight_.max > yRight_.min ? yRight_.max : yRight_.min + 1);
    axisRight_->setTickCount(kValueTicks);
    axisRight_->applyNiceNumbers();
  }
  // The value x axis gets the exact range of the data, without nice numbers or a fixed tick count.
  if (axisX_ != nullptr && x_.min <= x_.max && AxisAutomatic(axisX_)) {
    axisX_->setRange(x_.min, x_.max > x_.min ? x_.max : x_.min + 1);
  }
  if (axisDayOfYear_ != nullptr && dayOfYear_x_.min <= dayOfYear_x_.max &&
      AxisAutomatic(axisDayOfYear_)) {
    axisDayOfYear_->setRange(dayOfYear_x_.min, dayOfYear_x_.max > dayOfYear_x_.min
                                                   ? dayOfYear_x_.max
                                                   : dayOfYear_x_.min + 1);
  }
  // Extents are cast to whole milliseconds, truncated toward zero, and read as UTC, matching how
  // RangeOf reads the axis.
  if (axisDate_ != nullptr && date_.min <= date_.max && AxisAutomatic(axisDate_)) {
    axisDate_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date_.min), Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date_.max), Qt::UTC));
  }
}

QLineSeries* TFormGraph::AddLine(int penWidth, const QColor& color, const QString& title,
                                 Qt::PenStyle penStyle, bool dateTimeX) {
  // The chart is the series' QObject parent; addSeries comes before AttachToAxes, because axes can
  // only be attached to a series that is on the chart.
  auto* series = new QLineSeries(chart_);
  QPen pen(color);
  pen.setWidth(penWidth);
  pen.setStyle(penStyle);
  series->setPen(pen);
  series->setName(title);
  chart_->addSeries(series);
  AttachToAxes(series, dateTimeX);
  // The legend makes a new marker for the new series, and only markers connected here respond to
  // clicks and hovers.
  ConnectLegendMarkers();
  connect(series, &QAbstractSeries::nameChanged, this, &TFormGraph::UpdateSeriesList);
  // Queued, so the list is rebuilt after the dead series has left chart_->series().
  connect(series, &QObject::destroyed, this, &TFormGraph::UpdateSeriesList, Qt::QueuedConnection);
  UpdateSeriesList();
  return series;
}

void TFormGraph::resizeEvent(QResizeEvent* event) {
  // Whether the legend fits depends on the view's height, so every resize decides between the
  // legend and the list again.
  QWidget::resizeEvent(event);
  UpdateSeriesList();
}

void TFormGraph::UpdateSeriesList() {
  const QList<QAbstractSeries*> all = chart_->series();
  QLegend* legend = chart_->legend();
  // The legend stacks its entries down the chart's side; what does not fit
  // is cut off there.
  const QFontMetrics metrics(legend->font());
  // Example: with a legend font 13 pixels high, 20 series need 20 x 19 + 20 = 400 pixels. A view
  // 360 pixels high leaves 360 - 39 = 321, so the legend is hidden and the list shown.
  const qreal needed = all.size() * (metrics.height() + 6.0) + 20;
  const qreal room = chartView_->height() - metrics.height() * 3.0;
  const bool overflow = needed > room;
  // legendHiddenForList_ means a legend is shown again only if this code hid it, not one hidden
  // through the property editor.
  if (overflow && legend->isVisible()) {
    legend->hide();
    legendHiddenForList_ = true;
  } else if (!overflow && legendHiddenForList_) {
    legend->show();
    legendHiddenForList_ = false;
  }
  ListSeries->setVisible(overflow);
  if (!overflow) {
    return;
  }
  // Blocked so that setting check states while filling does not fire itemChanged and change series
  // visibility.
  const QSignalBlocker blocker(ListSeries);
  ListSeries->clear();
  for (QAbstractSeries* series : all) {
    auto* item = new QListWidgetItem(series->name(), ListSeries);
    QPixmap swatch(12, 12);
    const auto* xy = qobject_cast<QXYSeries*>(series);
    // Only x-y series have a single colour to show; other kinds get a grey swatch.
    swatch.fill(xy != nullptr ? xy->color() : Qt::gray);
    item->setIcon(QIcon(swatch));
    const QString tip = SeriesToolTip(series);
    item->setToolTip(tip.isEmpty() ? series->name() : series->name() + '\n' + tip);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(series->isVisible() ? Qt::Checked : Qt::Unchecked);
  }
}

namespace {

// The day of its year (1 January = 1, with the time of day as a fraction) of
// a chart's date x.
double DayOfYearOf(double chartX) {
  // Example: 2 February at noon is 32.5 days after 1 January, plus 1 gives 33.5.
  const double date = ChartXToDateValue(chartX);
  return date - EncodeDate(QDateOf(date).year(), 1, 1) + 1;
}

}  // namespace

bool TFormGraph::HasDateX(QXYSeries* series) const {
  // A series converted to the day-of-year view still counts as having dates, though it now sits on
  // the day axis.
  return OnDateAxis(series) || converted_.contains(series);
}

QList<QPointF> TFormGraph::DatePoints(QXYSeries* series) const {
  const auto found = converted_.constFind(series);
  // For a converted series these are the stored dates; for any other series, the points it shows.
  return found != converted_.constEnd() ? found->dates : series->points();
}

void TFormGraph::AddDateSeries(QXYSeries* series, QXYSeries* beside, const QList<QPointF>& points) {
  // Places a new series on the date axis and on the vertical axes of `beside`, so it shares that
  // series' y scale, left or right.
  EnsureDateAxis();
  chart_->addSeries(series);
  series->attachAxis(axisDate_);
  for (QAbstractAxis* axis : beside->attachedAxes()) {
    if (axis->orientation() == Qt::Vertical) {
      series->attachAxis(axis);
    }
  }
  // The points go in before any conversion, because ToDayOfYear takes the series' current points
  // as its dates.
  series->replace(points);
  if (dayOfYear_) {
    ToDayOfYear(series);
  }
  ConnectLegendMarkers();
  Rescale();
}

void TFormGraph::SetDayOfYear(bool on) {
  // Sets the check box without its toggled signal, which would reset the zoom and call this again.
  if (cbDayOfYear->isChecked() != on) {
    const QSignalBlocker blocker(cbDayOfYear);
    cbDayOfYear->setChecked(on);
  }
  if (on == dayOfYear_) {
    return;
  }
  dayOfYear_ = on;
  if (on) {
    EnsureDayOfYearAxis();
  }
  if (axisDayOfYear_ != nullptr) {
    axisDayOfYear_->setVisible(on);
  }
  if (axisDate_ != nullptr) {
    axisDate_->setVisible(!on);
  }
  // Series on the date axis are converted to days, and converted series go back to dates. Each
  // series moves between extents, so Rescale follows.
  for (QAbstractSeries* s : chart_->series()) {
    if (auto* xy = qobject_cast<QXYSeries*>(s)) {
      if (on && OnDateAxis(xy)) {
        ToDayOfYear(xy);
      } else if (!on && converted_.contains(xy)) {
        ToDates(xy);
      }
    }
  }
  Rescale();
}

void TFormGraph::EnsureDateAxis() {
  if (axisDate_ != nullptr) {
    return;
  }
  axisDate_ = new QDateTimeAxis(chart_);
  axisDate_->setFormat(QStringLiteral("dd.MM.yyyy"));
  axisDate_->setTickCount(6);
  chart_->addAxis(axisDate_, Qt::AlignBottom);
  axisDate_->setVisible(!dayOfYear_);
  // From the first date axis on, the day-of-year box is offered.
  cbDayOfYear->setVisible(true);
}

void TFormGraph::EnsureDayOfYearAxis() {
  if (axisDayOfYear_ != nullptr) {
    return;
  }
  axisDayOfYear_ = new QValueAxis(chart_);
  axisDayOfYear_->setTitleText(QStringLiteral("Day of year"));
  // A printf-style format, so the day axis labels show whole days.
  axisDayOfYear_->setLabelFormat(QStringLiteral("%d"));
  chart_->addAxis(axisDayOfYear_, Qt::AlignBottom);
  ApplyLook();
}

void TFormGraph::ToDayOfYear(QXYSeries* series) {
  EnsureDayOfYearAxis();
  Converted entry;
  // The series' current points are taken as its dates, so this must run while the series still
  // shows dates.
  entry.dates = series->points();
  entry.shown.reserve(entry.dates.size());
  for (const QPointF& p : entry.dates) {
    entry.shown.append({DayOfYearOf(p.x()), p.y()});
  }
  // The cleanup on destruction is connected only the first time a series is converted, so
  // reconverting does not connect it twice.
  if (!converted_.contains(series)) {
    connect(series, &QObject::destroyed, this,
            [this, series]() { converted_.remove(static_cast<QXYSeries*>(series)); });
  }
  // Detached from the date axis before the day axis is attached and the points replaced, so the
  // new points are mapped against the day axis.
  series->detachAxis(axisDate_);
  series->attachAxis(axisDayOfYear_);
  series->replace(entry.shown);
  converted_.insert(series, entry);
}

void TFormGraph::ToDates(QXYSeries* series) {
  // take() removes the entry, so the series no longer counts as converted.
  const Converted entry = converted_.take(series);
  QList<QPointF> dates = entry.dates;
  const QList<QPointF> shown = series->points();
  // If the shown points are unchanged, the stored dates come back exactly. Example of an edited
  // series: the first date in 2023 and a shown x of 33.5 give 2 February 2023, 12:00. A series
  // with no stored dates uses 1970.
  if (shown != entry.shown) {
    // Changed in this view (the property editor): the days stay in the year
    // of the series' first date.
    const double january =
        entry.dates.isEmpty()
            ? EncodeDate(1970, 1, 1)
            : EncodeDate(QDateOf(ChartXToDateValue(entry.dates.first().x())).year(), 1, 1);
    dates.clear();
    for (const QPointF& p : shown) {
      dates.append({DateValueToChartX(january - 1 + p.x()), p.y()});
    }
  }
  // The date axis goes when no series uses it (deleting series in the
  // day-of-year view); the dates come back on a new one.
  EnsureDateAxis();
  series->detachAxis(axisDayOfYear_);
  series->attachAxis(axisDate_);
  series->replace(dates);
}

void TFormGraph::AppendDates(QXYSeries* series, const QList<QPointF>& points) {
  // operator[] would add an empty entry for an unknown series; AppendGraphPoints calls this only
  // for series already in converted_.
  Converted& entry = converted_[series];
  entry.dates.append(points);
  for (const QPointF& p : points) {
    entry.shown.append({DayOfYearOf(p.x()), p.y()});
  }
  // The whole series is replaced once, which sends a single pointsReplaced signal for all the new
  // points.
  series->replace(entry.shown);
}

void TFormGraph::ClearChart() {
  // The read-out is cleared first, so the marker does not point into series that are about to be
  // deleted.
  ClearReadout();
  // Qt removes and deletes every series. RemoveUnusedAxes keeps one left and one bottom axis, so
  // the chart keeps its frame.
  chart_->removeAllSeries();
  chartedit::RemoveUnusedAxes(chart_);
  Refit();
  UpdateSeriesList();
  emit ChartCleared();
}

// Ends any zoom without restoring the old ranges, then fits the automatic axes to the points and
// places the marker again.
void TFormGraph::Refit() {
  // Series may have come from elsewhere (a chart file, the editor's undo).
  ConnectLegendMarkers();
  zoomed_ = false;
  zoomStart_.clear();
  btnZoomReset->setEnabled(false);
  Rescale();
  PlaceMarker();
}

QList<QAbstractAxis*> TFormGraph::ZoomAxes() const {
  QList<QAbstractAxis*> axes;
  for (QAbstractAxis* axis : chart_->axes()) {
    double lo = 0, hi = 0;
    // Only visible value and date axes zoom, so the hidden date axis of the day-of-year view keeps
    // its range.
    if (axis->isVisible() && RangeOf(axis, &lo, &hi)) {
      axes.append(axis);
    }
  }
  return axes;
}

void TFormGraph::BeginZoom() {
  // The ranges are recorded only at the first step of a zoom, so ZoomReset goes back past any
  // number of later zoom and pan steps.
  if (zoomed_) {
    return;
  }
  zoomStart_.clear();
  // Hidden axes are recorded too, so their ranges also come back on reset.
  for (QAbstractAxis* axis : chart_->axes()) {
    double lo = 0, hi = 0;
    if (RangeOf(axis, &lo, &hi)) {
      zoomStart_.insert(axis, {lo, hi});
    }
  }
  zoomed_ = true;
  btnZoomReset->setEnabled(true);
}

void TFormGraph::ZoomTo(const QRectF& area) {
  const QRectF plot = chart_->plotArea();
  if (plot.isEmpty() || area.isEmpty()) {
    return;
  }
  BeginZoom();
  // Example: with plot left 50 and width 400, a band from x 150 to 250 gives the part 0.25 to 0.5.
  // Vertical fractions count up from the plot bottom, since values grow upward.
  for (QAbstractAxis* axis : ZoomAxes()) {
    if (axis->orientation() == Qt::Horizontal) {
      ShowPart(axis, (area.left() - plot.left()) / plot.width(),
               (area.right() - plot.left()) / plot.width());
    } else {
      ShowPart(axis, (plot.bottom() - area.bottom()) / plot.height(),
               (plot.bottom() - area.top()) / plot.height());
    }
  }
  PlaceMarker();
}

void TFormGraph::ZoomAround(QPointF at, double factor) {
  const QRectF plot = chart_->plotArea();
  if (plot.isEmpty() || !(factor > 0) || !std::isfinite(factor)) {
    return;
  }
  BeginZoom();
  for (QAbstractAxis* axis : ZoomAxes()) {
    // f is where the cursor sits along the axis. The new part [f - f*factor, f + (1 - f)*factor]
    // is factor times as long and keeps f at the same place: f 0.5 and factor 0.8 give 0.1 to 0.9.
    const double f = axis->orientation() == Qt::Horizontal
                         ? (at.x() - plot.left()) / plot.width()
                         : (plot.bottom() - at.y()) / plot.height();
    ShowPart(axis, f - f * factor, f + (1 - f) * factor);
  }
  PlaceMarker();
}

void TFormGraph::Pan(QPointF by) {
  const QRectF plot = chart_->plotArea();
  if (plot.isEmpty() || by.isNull()) {
    return;
  }
  BeginZoom();
  for (QAbstractAxis* axis : ZoomAxes()) {
    // Example: a 40-pixel drag to the right on a plot 400 wide gives f -0.1, showing the part -0.1
    // to 0.9, so the content follows the mouse. A downward drag gives a positive y fraction, which
    // also moves the content down.
    const double f =
        axis->orientation() == Qt::Horizontal ? -by.x() / plot.width() : by.y() / plot.height();
    ShowPart(axis, f, 1 + f);
  }
  PlaceMarker();
}

void TFormGraph::ZoomReset() {
  if (!zoomed_) {
    return;
  }
  // Restores each recorded range, including fixed-scale axes that Refit will not refit; Refit then
  // fits the automatic axes to the current points and forgets the recorded ranges.
  for (QAbstractAxis* axis : chart_->axes()) {
    const auto found = zoomStart_.constFind(axis);
    if (found != zoomStart_.constEnd()) {
      SetRangeOf(axis, found->min, found->max);
    }
  }
  // Automatic axes fit the points as they are now.
  Refit();
}

void TFormGraph::UpdateReadout(QPointF at) {
  const QRectF plot = chart_->plotArea();
  if (!plot.contains(at)) {
    ClearReadout();
    return;
  }
  // Points count when they fall in the plot widened by one pixel on every side, so points on the
  // frame can still be read.
  const QRectF inside = plot.adjusted(-1, -1, 1, 1);
  QXYSeries* best = nullptr;
  int bestIndex = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  // Searches every point of each visible, attached x-y series on each mouse move, comparing
  // squared screen distances. On a tie the point found first is kept.
  for (QAbstractSeries* s : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(s);
    if (xy == nullptr || !xy->isVisible() || xy->attachedAxes().isEmpty()) {
      continue;
    }
    const QList<QPointF> points = xy->points();
    for (int i = 0; i < points.size(); ++i) {
      const QPointF& p = points[i];
      // A point that is NaN or infinite cannot be mapped to a position.
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
        continue;
      }
      const QPointF where = chart_->mapToPosition(p, xy);
      if (!inside.contains(where)) {
        continue;
      }
      const QPointF d = where - at;
      const double distance = d.x() * d.x() + d.y() * d.y();
      if (distance < bestDistance) {
        bestDistance = distance;
        best = xy;
        bestIndex = i;
      }
    }
  }
  if (best == nullptr) {
    ClearReadout();
    return;
  }
  readSeries_ = best;
  readIndex_ = bestIndex;
  LabelReadout->setText(ReadoutText(best, bestIndex));
  LabelReadout->setToolTip(SeriesToolTip(best).isEmpty()
                               ? QStringLiteral("The point nearest to the mouse")
                               : SeriesToolTip(best));
  PlaceMarker();
}

void TFormGraph::ClearReadout() {
  readSeries_ = nullptr;
  readIndex_ = -1;
  LabelReadout->clear();
  PlaceMarker();
}

void TFormGraph::PlaceMarker() {
  const QRectF plot = chart_->plotArea();
  QPointF where;
  // Checked again because points may have been removed or the series taken off this chart since
  // the read-out picked them.
  bool shown = readSeries_ != nullptr && readIndex_ >= 0 && readIndex_ < readSeries_->count() &&
               readSeries_->chart() == chart_;
  // Mapped on each call because a zoom, pan or relayout moves the point on screen; a point moved
  // outside the plot hides the marker.
  if (shown) {
    where = chart_->mapToPosition(readSeries_->at(readIndex_), readSeries_);
    shown = plot.adjusted(-1, -1, 1, 1).contains(where);
  }
  marker_->setVisible(shown);
  crossX_->setVisible(shown);
  crossY_->setVisible(shown);
  if (shown) {
    marker_->setPen(QPen(readSeries_->color(), 2));
    marker_->setPos(where);
    // The dashed lines cross the whole plot through the point.
    crossX_->setLine(QLineF(plot.left(), where.y(), plot.right(), where.y()));
    crossY_->setLine(QLineF(where.x(), plot.top(), where.x(), plot.bottom()));
  }
}

QString TFormGraph::ReadoutText(QXYSeries* series, int index) const {
  // In the day-of-year view the point's own date is read out.
  const QPointF p = DatePoints(series).value(index, series->at(index));
  // The y value is shown as a date when any vertical axis of the series is a date-time axis.
  bool yDate = false;
  for (const QAbstractAxis* axis : series->attachedAxes()) {
    yDate |= axis->orientation() == Qt::Vertical && axis->type() == QAbstractAxis::AxisTypeDateTime;
  }
  const auto text = [](double v, bool date) {
    if (!date) {
      return FloatToStr(v, QLocale());
    }
    const double value = ChartXToDateValue(v);
    QString shown = FormatShortDate(value);
    // The fraction of the day gives the time, rounded to milliseconds: a fraction of 0.75 shows
    // 18:00. The time is left out when it rounds to 0 or to a whole day.
    const double ms = std::round((value - std::floor(value)) * kMsPerDay);
    if (ms > 0 && ms < kMsPerDay) {
      shown += QLatin1Char(' ') +
               QLocale().toString(QTime::fromMSecsSinceStartOfDay(int(ms)), QLocale::ShortFormat);
    }
    return shown;
  };
  // An unnamed series shows as "Series".
  const QString name = series->name().isEmpty() ? QStringLiteral("Series") : series->name();
  return name + QStringLiteral(":   x = ") + text(p.x(), HasDateX(series)) +
         QStringLiteral("   y = ") + text(p.y(), yDate);
}

namespace {

// A legend entry dimmed while its series is hidden.
void StyleMarker(QLegendMarker* marker) {
  // A hidden series' entry has its label, brush and pen at 40 % opacity; showing the series sets
  // them back to full opacity.
  const bool shown = marker->series()->isVisible();
  const qreal alpha = shown ? 1.0 : 0.4;
  const auto faded = [alpha](QColor color) {
    color.setAlphaF(alpha);
    return color;
  };
  QBrush label = marker->labelBrush();
  label.setColor(faded(label.color()));
  marker->setLabelBrush(label);
  QBrush brush = marker->brush();
  brush.setColor(faded(brush.color()));
  marker->setBrush(brush);
  QPen pen = marker->pen();
  pen.setColor(faded(pen.color()));
  marker->setPen(pen);
}

}  // namespace

void TFormGraph::ConnectLegendMarkers() {
  // The legend makes new markers as series change. UniqueConnection lets this run on every mouse
  // press without connecting a marker twice.
  for (QLegendMarker* marker : chart_->legend()->markers()) {
    connect(marker, &QLegendMarker::clicked, this, &TFormGraph::LegendMarkerClicked,
            Qt::UniqueConnection);
    connect(marker, &QLegendMarker::hovered, this, &TFormGraph::LegendMarkerHovered,
            Qt::UniqueConnection);
  }
}

bool TFormGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched != chartView_->viewport()) {
    return QWidget::eventFilter(watched, event);
  }
  // From viewport pixels through the scene to the chart's own coordinates, the coordinates that
  // plotArea and mapToPosition use.
  const auto toChart = [this](QPointF p) {
    return chart_->mapFromScene(chartView_->mapToScene(p.toPoint()));
  };
  const QRectF plot = chart_->plotArea();
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      ConnectLegendMarkers();
      // Markers are connected here because the press then goes on to the legend.
      const auto* e = static_cast<QMouseEvent*>(event);
      // Outside the plot (the legend, the axes) clicks go on as they were.
      if (drag_ != Drag::None || !plot.contains(toChart(e->position()))) {
        break;
      }
      // The middle or right button, or the left button with Shift, pans; a plain left drag draws a
      // zoom band; any other button is passed on.
      const bool pan = e->button() == Qt::MiddleButton || e->button() == Qt::RightButton ||
                       (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier));
      if (!pan && e->button() != Qt::LeftButton) {
        break;
      }
      drag_ = pan ? Drag::Pan : Drag::Zoom;
      dragFrom_ = e->position().toPoint();
      if (!pan) {
        rubberBand_->setGeometry(QRect(dragFrom_, QSize()));
        rubberBand_->show();
      }
      // Handling the press here keeps the view from seeing it.
      return true;
    }
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      const QPoint at = e->position().toPoint();
      if (drag_ == Drag::Zoom) {
        rubberBand_->setGeometry(QRect(dragFrom_, at).normalized());
        return true;
      }
      if (drag_ == Drag::Pan) {
        // Each move pans by its own step from the previous position, so a drag pans by the total
        // mouse travel.
        Pan(toChart(at) - toChart(dragFrom_));
        dragFrom_ = at;
        return true;
      }
      // Kept in chart coordinates.
      lastMouse_ = toChart(e->position());
      UpdateReadout(lastMouse_);
      break;  // the legend's tool tips still see the mouse
    }
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<QMouseEvent*>(event);
      if (drag_ == Drag::Zoom) {
        rubberBand_->hide();
        drag_ = Drag::None;
        // The band is in viewport pixels; its corners are mapped to chart coordinates before
        // zooming.
        const QRect band = QRect(dragFrom_, e->position().toPoint()).normalized();
        // A click is no zoom.
        if (band.width() > 4 && band.height() > 4) {
          ZoomTo(QRectF(toChart(band.topLeft()), toChart(band.bottomRight())).normalized());
        }
        return true;
      }
      if (drag_ == Drag::Pan) {
        drag_ = Drag::None;
        return true;
      }
      break;
    }
    case QEvent::Wheel: {
      const auto* e = static_cast<QWheelEvent*>(event);
      const QPointF at = toChart(e->position());
      // Outside the plot, or on a purely horizontal wheel, the view gets the wheel event.
      if (!plot.contains(at) || e->angleDelta().y() == 0) {
        break;
      }
      // One notch of the wheel: a quarter nearer or farther.
      ZoomAround(at, std::pow(1.25, -e->angleDelta().y() / 120.0));
      return true;
    }
    case QEvent::Leave:
      // The read-out shows only while the mouse is over the plot.
      ClearReadout();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormGraph::LegendMarkerHovered(bool over) {
  // The marker is the signal's sender; a marker whose series is gone does nothing.
  auto* marker = qobject_cast<QLegendMarker*>(sender());
  if (marker == nullptr || marker->series() == nullptr) {
    return;
  }
  const QString tip = SeriesToolTip(marker->series());
  // A tip shows only for series given one through SetSeriesToolTip, under the series name.
  if (over && !tip.isEmpty()) {
    QToolTip::showText(QCursor::pos(), marker->series()->name() + '\n' + tip, chartView_);
  } else {
    QToolTip::hideText();
  }
}

void TFormGraph::LegendMarkerClicked() {
  auto* marker = qobject_cast<QLegendMarker*>(sender());
  if (marker == nullptr || marker->series() == nullptr) {
    return;
  }
  QAbstractSeries* series = marker->series();
  // Only the series and its legend entry change; check states in ListSeries are set again at its
  // next rebuild.
  series->setVisible(!series->isVisible());
  // Hiding a series hides its legend entry too; keep it, to show it again.
  marker->setVisible(true);
  StyleMarker(marker);
}

void TFormGraph::BtnClearClick() {
  ClearChart();
}

void TFormGraph::BtnSaveCsvClick() {
  const std::optional<QString> fileName =
      AskCsvFileName(this, QStringLiteral("Save all series as"), LastFolder());
  if (!fileName) {
    return;
  }
  // The data are the dates, whichever view is shown.
  const bool dayOfYear = dayOfYear_;
  // Each switch rescales and converts every date series, and the user's view is restored after the
  // text is made.
  SetDayOfYear(false);
  const QByteArray text = chartedit::ChartCsvText(chart_).toUtf8();
  SetDayOfYear(dayOfYear);
  QString error;
  // The folder is remembered only after a save that worked.
  if (!SaveFileBytes(*fileName, text, &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
    return;
  }
  LastFolder() = QFileInfo(*fileName).absolutePath();
}

QString& TFormGraph::LastFolder() {
  // One folder shared by every graph window and by the image and CSV saves, for the program's
  // lifetime.
  static QString folder;
  return folder;
}

bool TFormGraph::SaveGraph(QString fileName, GraphFileFormat format, QString* error) const {
  // The chart's current size at 96 DPI keeps the layout shown on screen. A chart smaller than the
  // minimum layout is saved at 640 x 420.
  QSize pixels = chart_->size().toSize();
  if (pixels.width() < kMinLayoutWidth || pixels.height() < kMinLayoutHeight) {
    pixels = QSize(640, 420);
  }
  return SaveGraph(std::move(fileName), format, GraphImageSize{pixels, 96}, error);
}

namespace {

// The chart laid out at another size for as long as this lives, without the
// read-out's marker; then as it was.
class ChartLaidOutAt {
 public:
  // Hides only the items that are visible now and shows only those again, so an item already
  // hidden stays hidden.
  ChartLaidOutAt(QChart* chart, QSizeF size, QList<QGraphicsItem*> hidden)
      : chart_(chart), size_(chart->size()) {
    for (QGraphicsItem* item : hidden) {
      if (item->isVisible()) {
        item->hide();
        hidden_.append(item);
      }
    }
    Resize(size);
  }
  // Runs on every exit from the saving block, including early returns, so the window gets its
  // layout back.
  ~ChartLaidOutAt() {
    Resize(size_);
    for (QGraphicsItem* item : hidden_) {
      item->show();
    }
  }
  // Not copyable, so the old size is restored exactly once.
  ChartLaidOutAt(const ChartLaidOutAt&) = delete;
  ChartLaidOutAt& operator=(const ChartLaidOutAt&) = delete;

 private:
  void Resize(QSizeF size) {
    chart_->resize(size);
    // The chart lays itself out on a posted request; draw the new layout now.
    QCoreApplication::sendPostedEvents(chart_, QEvent::LayoutRequest);
  }

  QChart* chart_;
  QSizeF size_;
  QList<QGraphicsItem*> hidden_;
};

}  // namespace

bool TFormGraph::SaveGraph(QString fileName, GraphFileFormat format, const GraphImageSize& size,
                           QString* error) const {
  auto fail = [error](const QString& text) {
    if (error) {
      *error = text;
    }
    return false;
  };
  while (fileName.endsWith(QLatin1Char('.'))) {
    // Trailing dots go, so "graph." becomes "graph" and then gets the extension of the format.
    fileName.chop(1);
  }
  if (fileName.isEmpty()) {
    return fail(QStringLiteral("No file name"));
  }
  // The extension typed decides when it names a format; any other name
  // gets the extension of the format asked for, so the file says what it is.
  const QString suffix = QLatin1Char('.') + QFileInfo(fileName).suffix().toLower();
  // The comparison ignores case: "Plot.SVG" saves as SVG under that name, and "data.txt" becomes
  // "data.txt.png" when PNG is chosen.
  bool named = false;
  for (const GraphFileFormat known :
       {GraphFileFormat::Png, GraphFileFormat::Svg, GraphFileFormat::Pdf}) {
    if (suffix == QLatin1String(Extension(known))) {
      format = known;
      named = true;
    }
  }
  if (!named) {
    fileName += QLatin1String(Extension(format));
  }
  const QSize pixels = size.pixels;
  if (size.dpi < kMinDpi || size.dpi > kMaxDpi || pixels.width() < 1 || pixels.height() < 1 ||
      pixels.width() > kMaxSide || pixels.height() > kMaxSide ||
      qint64(pixels.width()) * pixels.height() > kMaxPixels) {
    return fail(QStringLiteral("An image of %1 x %2 pixels at %3 DPI cannot be saved: at most "
                               "%4 pixels a side, %5 million pixels and %6 to %7 DPI")
                    .arg(pixels.width())
                    .arg(pixels.height())
                    .arg(size.dpi)
                    .arg(kMaxSide)
                    .arg(kMaxPixels / 1000000)
                    .arg(kMinDpi)
                    .arg(kMaxDpi));
  }
  // The chart is laid out at 96 DPI and drawn scaled. Example: 3000 x 2000 pixels at 300 DPI give
  // a scale of 3.125 and a layout of 960 x 640; 200 x 150 pixels at 300 DPI give 64 x 48, which is
  // too small.
  const double scale = size.dpi / 96.0;
  const QSizeF layout(pixels.width() / scale, pixels.height() / scale);
  if (layout.width() < kMinLayoutWidth || layout.height() < kMinLayoutHeight) {
    return fail(QStringLiteral("An image of %1 x %2 pixels is too small for %3 DPI: the chart "
                               "needs at least %4 x %5 pixels at 96 DPI")
                    .arg(pixels.width())
                    .arg(pixels.height())
                    .arg(size.dpi)
                    .arg(kMinLayoutWidth)
                    .arg(kMinLayoutHeight));
  }
  QImage image;
  if (format == GraphFileFormat::Png) {
    // The bitmap is allocated before the file is opened, so a lack of memory fails before anything
    // on disk is touched.
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
      return fail(QStringLiteral("Not enough memory for an image of %1 x %2 pixels")
                      .arg(pixels.width())
                      .arg(pixels.height()));
    }
  }
  // QSaveFile writes to a temporary file; the target changes only at the commit below, and
  // cancelWriting drops the temporary file.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    return fail(QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") +
                file.errorString());
  }
  bool ok = true;
  {
    // The layout is changed only inside this block, and is restored before the file is committed.
    const ChartLaidOutAt laidOut(chart_, layout, {marker_, crossX_, crossY_});
    // The chart's rectangle in the scene at the temporary layout; each format renders exactly this
    // part.
    const QRectF source = chart_->mapRectToScene(QRectF(QPointF(0, 0), layout));
    QGraphicsScene* scene = chart_->scene();
    switch (format) {
      case GraphFileFormat::Png: {
        image.fill(Qt::white);
        // Dots per metre from DPI: 300 DPI gives 11 811.
        const int dotsPerMeter = qRound(size.dpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The layout is rendered into the full pixel size, which scales the 96-DPI drawing up to
        // the DPI asked for.
        scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)), source);
        // Encoded in memory: a disk that fills shows in the write below, not
        // as a failure inside the PNG encoder (which then leaks its image).
        QBuffer encoded;
        ok = painter.end() && encoded.open(QIODevice::WriteOnly) && image.save(&encoded, "PNG");
        if (ok && file.write(encoded.data()) != encoded.size()) {
          const QString why = file.errorString();
          file.cancelWriting();
          return fail(QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") + why);
        }
        break;
      }
      case GraphFileFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        // Texts are sized in points at the generator's resolution: at the
        // 96 DPI the chart is laid out at they fit the view box as drawn.
        // The file's width and height (in mm) still give the print size
        // of the pixels at dpi.
        svg.setSize(layout.toSize());
        svg.setResolution(96);
        svg.setViewBox(QRectF(QPointF(0, 0), layout));
        svg.setTitle(ChartTitleText(chart_));
        QPainter painter(&svg);
        scene->render(&painter, QRectF(QPointF(0, 0), layout), source);
        ok = painter.end();
        break;
      }
      case GraphFileFormat::Pdf: {
        QPdfWriter pdf(&file);
        // The page size in points is pixels x 72 / DPI: 1200 pixels at 300 DPI give 288 points,
        // which is 4 inches.
        pdf.setPageSize(
            QPageSize(QSizeF(pixels.width() * 72.0 / size.dpi, pixels.height() * 72.0 / size.dpi),
                      QPageSize::Point));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(size.dpi);
        pdf.setTitle(ChartTitleText(chart_));
        QPainter painter(&pdf);
        // The target is the writer's page in its own device units at the DPI set above.
        scene->render(&painter, QRectF(0, 0, pdf.width(), pdf.height()), source);
        ok = painter.end();
        break;
      }
    }
  }
  // A failed drawing discards the temporary file, so the target file is not touched.
  if (!ok) {
    file.cancelWriting();
    return fail(QStringLiteral("Cannot draw the graph into ") + fileName);
  }
  QString why;
  if (!CommitSaveFile(file, &why)) {
    return fail(why);
  }
  return true;
}

void TFormGraph::SetPropertiesHandler(std::function<void(QChart*)> handler) {
  // Applies to every graph window, since the handler is a single static.
  PropertiesHandler() = std::move(handler);
}

void TFormGraph::BtnPropertiesClick() {
  if (PropertiesHandler()) {
    PropertiesHandler()(chart_);
  } else {
    ShowChartProp(chart_);
  }
}

void TFormGraph::BtnCopyClick() {
  // Copies the view as it is on screen, with any zoom and the read-out marker, at screen
  // resolution.
  QGuiApplication::clipboard()->setImage(chartView_->grab().toImage());
}

void TFormGraph::BtnSaveClick() {
  const QStringList filters = {QStringLiteral("PNG image (*.png)"),
                               QStringLiteral("Scalable vector graphics (*.svg)"),
                               QStringLiteral("PDF document (*.pdf)")};
  const auto choice =
      UserPrompts().SaveFileName(this, QStringLiteral("Save graph as"), filters, LastFolder());
  if (!choice || choice->fileName.isEmpty()) {
    return;
  }
  // The chosen filter's index plus one is cast to GraphFileFormat; SaveGraph still lets a typed
  // .png, .svg or .pdf extension decide the format.
  if (choice->filter < 0 || choice->filter >= filters.size()) {
    ShowMessage(MessageKind::Warning, "You need select a graphic file format");
    return;
  }
  // The size asked last time, at first the chart's own.
  static GraphImageSize last{QSize(), 96};
  // A function static, so the last size is offered again in any graph window. At first its size is
  // invalid, so the chart's current size is used.
  GraphImageSize start = last;
  if (!start.pixels.isValid()) {
    start.pixels = chart_->size().toSize();
  }
  TFormImageSize dialog(start, this);
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return;
  }
  // Remembered once the dialog is accepted, even if the save then fails.
  last = dialog.Size();
  QString error;
  if (!SaveGraph(choice->fileName, static_cast<GraphFileFormat>(choice->filter + 1), last,
                 &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
    return;
  }
  LastFolder() = QFileInfo(choice->fileName).absolutePath();
}

TFormImageSize::TFormImageSize(const GraphImageSize& start, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormImageSize"));
  setWindowTitle(QStringLiteral("Image size"));
  // Spin boxes with a name and a range; the last image's size fills them.
  const auto spin = [this](const char* name, int low, int high, int value) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(low, high);
    box->setValue(value);
    return box;
  };
  // The boxes keep each side and the DPI within what SaveGraph accepts; the pixel total and the
  // smallest layout are checked only when saving.
  EditWidth = spin("EditWidth", 16, kMaxSide, start.pixels.width());
  EditHeight = spin("EditHeight", 16, kMaxSide, start.pixels.height());
  EditDpi = spin("EditDpi", kMinDpi, kMaxDpi, start.dpi);
  auto* printed = new QLabel(this);
  printed->setObjectName(QStringLiteral("LblPrintSize"));
  const auto showPrinted = [this, printed] {
    // Centimetres per pixel at the chosen DPI: 1200 pixels at 300 DPI print as 10.2 cm.
    const double cm = 2.54 / EditDpi->value();
    printed->setText(QStringLiteral("%1 x %2 cm")
                         .arg(QLocale().toString(EditWidth->value() * cm, 'f', 1))
                         .arg(QLocale().toString(EditHeight->value() * cm, 'f', 1)));
  };
  for (QSpinBox* box : {EditWidth, EditHeight, EditDpi}) {
    // The printed size follows each change to any of the three boxes.
    connect(box, &QSpinBox::valueChanged, this, showPrinted);
  }
  showPrinted();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout(this);
  form->addRow(QStringLiteral("Width (pixels)"), EditWidth);
  form->addRow(QStringLiteral("Height (pixels)"), EditHeight);
  form->addRow(QStringLiteral("Resolution (DPI)"), EditDpi);
  form->addRow(QStringLiteral("Printed"), printed);
  form->addRow(buttons);
}

GraphImageSize TFormImageSize::Size() const {
  // Read from the boxes at the time of the call.
  return {QSize(EditWidth->value(), EditHeight->value()), EditDpi->value()};
}

TFormGraph* ShowGraphWindow() {
  // A window is created only when none exists; later calls show the same one.
  if (FormGraph == nullptr) {
    FormGraph = new TFormGraph;
    DeleteWithApplication(FormGraph);
  }
  FormGraph->show();
  return FormGraph;
}

void AppendGraphPoints(QXYSeries* series, const QList<QPointF>& points) {
  if (points.isEmpty()) {
    return;
  }
  // A series of dates in a day-of-year view takes its points as dates.
  TFormGraph* graph = nullptr;
  // The graph window is found as the parent widget of a view showing the series' chart; the first
  // such window is used.
  if (series->chart() != nullptr && series->chart()->scene() != nullptr) {
    for (QGraphicsView* view : series->chart()->scene()->views()) {
      graph = graph != nullptr ? graph : qobject_cast<TFormGraph*>(view->parentWidget());
    }
  }
  // In the day-of-year view, a series still on the date axis is first converted. The new points
  // are then stored as dates and shown as days.
  if (graph != nullptr && graph->dayOfYear_) {
    if (!graph->converted_.contains(series) && graph->OnDateAxis(series)) {
      graph->ToDayOfYear(series);
    }
    if (graph->converted_.contains(series)) {
      graph->AppendDates(series, points);
      return;
    }
  }
  // One replacement is one layout and one pointsReplaced, where append(list)
  // adds (and signals) point by point.
  QList<QPointF> all = series->points();
  // The old and new points are joined and replaced in one go.
  all.append(points);
  series->replace(all);
}

QLineSeries* AddGraphLine(int penWidth, const QColor& color, const QString& title,
                          Qt::PenStyle penStyle, bool dateTimeX) {
  // A line added before any window exists opens the window first.
  if (FormGraph == nullptr) {
    ShowGraphWindow();
  }
  return FormGraph->AddLine(penWidth, color, title, penStyle, dateTimeX);
}

namespace {
constexpr const char* kToolTipProperty = "xylorToolTip";
}  // namespace

void SetSeriesToolTip(QAbstractSeries* series, const QString& text) {
  // Kept as a dynamic property of the series, which the series list, the read-out and the legend
  // hover read.
  series->setProperty(kToolTipProperty, text);
}

QString SeriesToolTip(const QAbstractSeries* series) {
  // A series never given a tip yields an empty string, and callers then show no tip text.
  return series->property(kToolTipProperty).toString();
}

void SetGraphTitle(const QString& text) {
  // Opens the graph window first if none exists, as AddGraphLine does.
  if (FormGraph == nullptr) {
    ShowGraphWindow();
  }
  FormGraph->SetTitle(text);
}

}  // namespace xylor

#include "charttools/form_graph.h"

#include "charttools/chart_look.h"
#include "charttools/editor/form_chart_prop.h"
#include "charttools/editor/series_tools.h"
#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/qdate_values.h"
#include "common/save_file.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <limits>

namespace xylor {

TFormGraph* FormGraph = nullptr;

namespace {

const QColor kGradientBottom(234, 234, 234);
const QColor kAxisLine(64, 64, 64);
const QColor kGridLine(169, 169, 169);
// The chart's x of a date is milliseconds from 1 Jan 1970.
const double kUnixEpochDateValue = EncodeDate(1970, 1, 1);
constexpr double kMsPerDay = 86400000.0;
// The value axis's own default.
constexpr int kValueTicks = 5;

std::function<void(QChart*)>& PropertiesHandler() {
  static std::function<void(QChart*)> handler;
  return handler;
}

QString ChartFontFamily() {
  return QFontDatabase::families().contains(QStringLiteral("Verdana"))
             ? QStringLiteral("Verdana")
             : QStringLiteral("DejaVu Sans");
}

QBrush BottomUpGradient() {
  QLinearGradient gradient(0, 1, 0, 0);
  gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
  gradient.setColorAt(0, kGradientBottom);
  gradient.setColorAt(1, Qt::white);
  return gradient;
}

void StyleAxis(QAbstractAxis* axis, const QFont& font) {
  axis->setLinePenColor(kAxisLine);
  axis->setGridLineColor(kGridLine);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  axis->setLabelsColor(Qt::black);
}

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

double DateValueToChartX(double dateValue) {
  return (dateValue - kUnixEpochDateValue) * kMsPerDay;
}

double ChartXToDateValue(double chartX) {
  return chartX / kMsPerDay + kUnixEpochDateValue;
}

TFormGraph::TFormGraph(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormGraph"));
  setWindowTitle(QStringLiteral("Graph"));
  setAttribute(Qt::WA_DeleteOnClose);
  chart_ = new QChart;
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
  cbDayOfYear->setVisible(false);
  BtnClear = new QPushButton(QStringLiteral("Clear chart"), this);
  BtnClear->setObjectName(QStringLiteral("BtnClear"));
  BtnClear->setToolTip(QStringLiteral("Remove every series from the chart"));

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("PanelBottom"));
  auto* buttons = new QHBoxLayout(panel);
  buttons->addWidget(BtnProperties);
  buttons->addWidget(BtnCopy);
  buttons->addWidget(BtnSave);
  buttons->addWidget(BtnSaveCsv);
  buttons->addStretch();
  buttons->addWidget(cbDayOfYear);
  buttons->addWidget(BtnClear);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chartView_, 1);
  layout->addWidget(panel);

  connect(BtnProperties, &QPushButton::clicked, this, &TFormGraph::BtnPropertiesClick);
  connect(BtnCopy, &QPushButton::clicked, this, &TFormGraph::BtnCopyClick);
  connect(BtnSave, &QPushButton::clicked, this, &TFormGraph::BtnSaveClick);
  connect(BtnSaveCsv, &QPushButton::clicked, this, &TFormGraph::BtnSaveCsvClick);
  connect(BtnClear, &QPushButton::clicked, this, &TFormGraph::BtnClearClick);
  connect(cbDayOfYear, &QCheckBox::toggled, this, &TFormGraph::SetDayOfYear);
  // Legend entries are connected before a click reaches them.
  chartView_->viewport()->installEventFilter(this);
  chart_->legend()->setShowToolTips(true);

  axisY_ = new QValueAxis(chart_);
  chart_->addAxis(axisY_, Qt::AlignLeft);
  ApplyLook();
  SetTitle(QStringLiteral("TChart"));
  resize(640, 460);
}

TFormGraph::~TFormGraph() {
  // The chart and its series go after this window's members: nothing of
  // theirs may call back into them.
  for (QAbstractSeries* series : chart_->series()) {
    series->disconnect(this);
  }
  if (FormGraph == this) {
    FormGraph = nullptr;
  }
}

void TFormGraph::ApplyLook() {
  const QString family = ChartFontFamily();
  QFont font(family, 8);
  QFont titleFont(family, 11, QFont::Bold);
  chart_->setBackgroundBrush(BottomUpGradient());
  chart_->setPlotAreaBackgroundBrush(BottomUpGradient());
  chart_->setPlotAreaBackgroundPen(QPen(kAxisLine));
  chart_->setPlotAreaBackgroundVisible(true);
  chart_->setTitleFont(titleFont);
  chart_->setTitleBrush(Qt::black);
  chart_->legend()->setFont(font);
  chart_->legend()->setAlignment(Qt::AlignRight);
  for (QAbstractAxis* axis : chart_->axes()) {
    StyleAxis(axis, font);
  }
}

void TFormGraph::SetTitle(const QString& text) {
  SetChartTitleText(chart_, text);
}

void TFormGraph::AttachToAxes(QLineSeries* series, bool dateTimeX) {
  QAbstractAxis* axisX = nullptr;
  if (dateTimeX) {
    if (axisDate_ == nullptr) {
      axisDate_ = new QDateTimeAxis(chart_);
      axisDate_->setFormat(QStringLiteral("dd.MM.yyyy"));
      axisDate_->setTickCount(6);
      chart_->addAxis(axisDate_, Qt::AlignBottom);
      axisDate_->setVisible(!dayOfYear_);
      cbDayOfYear->setVisible(true);
    }
    axisX = axisDate_;
  } else {
    if (axisX_ == nullptr) {
      axisX_ = new QValueAxis(chart_);
      chart_->addAxis(axisX_, Qt::AlignBottom);
    }
    axisX = axisX_;
  }
  ApplyLook();
  series->attachAxis(axisX);
  series->attachAxis(axisY_);

  // Points come after the series is attached; grow the axes to hold them.
  // Appending extends the extents by the new point only, so a series
  // appended point by point is not scanned again for each point.
  connect(series, &QXYSeries::pointAdded, this,
          [this, series](int index) { ExtendBy(series, index); });
  connect(series, &QXYSeries::pointsReplaced, this, &TFormGraph::Rescale);
  connect(series, &QXYSeries::pointsRemoved, this, &TFormGraph::Rescale);
  // A replaced point shows at the next append, as it always did.
  connect(series, &QXYSeries::pointReplaced, this, [this]() { stale_ = true; });
  if (dateTimeX) {
    // Dates appended point by point in the day-of-year view join it once
    // the caller is done.
    const auto join = [this, series = QPointer<QLineSeries>(series)]() {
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

void TFormGraph::Extent::Add(double v) {
  min = std::min(min, v);
  max = std::max(max, v);
}

qsizetype TFormGraph::CountPoints() const {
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

TFormGraph::Extent& TFormGraph::ExtentFor(QXYSeries* series) {
  if (OnDateAxis(series)) {
    return date_;
  }
  if (axisDayOfYear_ != nullptr && series->attachedAxes().contains(axisDayOfYear_)) {
    return dayOfYear_x_;
  }
  return x_;
}

void TFormGraph::Rescale() {
  x_ = date_ = dayOfYear_x_ = y_ = Extent{};
  counted_ = 0;
  stale_ = false;
  for (QAbstractSeries* s : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(s);
    if (xy == nullptr) {
      continue;
    }
    counted_ += xy->count();
    Extent& x = ExtentFor(xy);
    for (const QPointF& p : xy->points()) {
      x.Add(p.x());
      y_.Add(p.y());
    }
  }
  ApplyExtents();
}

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
  y_.Add(p.y());
  ApplyExtents();
}

void TFormGraph::ApplyExtents() {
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
  if (axisX_ != nullptr && x_.min <= x_.max && AxisAutomatic(axisX_)) {
    axisX_->setRange(x_.min, x_.max > x_.min ? x_.max : x_.min + 1);
  }
  if (axisDayOfYear_ != nullptr && dayOfYear_x_.min <= dayOfYear_x_.max &&
      AxisAutomatic(axisDayOfYear_)) {
    axisDayOfYear_->setRange(dayOfYear_x_.min, dayOfYear_x_.max > dayOfYear_x_.min
                                                   ? dayOfYear_x_.max
                                                   : dayOfYear_x_.min + 1);
  }
  if (axisDate_ != nullptr && date_.min <= date_.max && AxisAutomatic(axisDate_)) {
    axisDate_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date_.min), Qt::UTC),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date_.max), Qt::UTC));
  }
}

QLineSeries* TFormGraph::AddLine(int penWidth, const QColor& color, const QString& title,
                                 Qt::PenStyle penStyle, bool dateTimeX) {
  auto* series = new QLineSeries(chart_);
  QPen pen(color);
  pen.setWidth(penWidth);
  pen.setStyle(penStyle);
  series->setPen(pen);
  series->setName(title);
  chart_->addSeries(series);
  AttachToAxes(series, dateTimeX);
  ConnectLegendMarkers();
  return series;
}

namespace {

// The day of its year (1 January = 1, with the time of day as a fraction) of
// a chart's date x.
double DayOfYearOf(double chartX) {
  const double date = ChartXToDateValue(chartX);
  return date - EncodeDate(QDateOf(date).year(), 1, 1) + 1;
}

}  // namespace

bool TFormGraph::HasDateX(QXYSeries* series) const {
  return OnDateAxis(series) || converted_.contains(series);
}

QList<QPointF> TFormGraph::DatePoints(QXYSeries* series) const {
  const auto found = converted_.constFind(series);
  return found != converted_.constEnd() ? found->dates : series->points();
}

void TFormGraph::SetDayOfYear(bool on) {
  if (cbDayOfYear->isChecked() != on) {
    const QSignalBlocker blocker(cbDayOfYear);
    cbDayOfYear->setChecked(on);
  }
  if (on == dayOfYear_) {
    return;
  }
  dayOfYear_ = on;
  if (on && axisDayOfYear_ == nullptr) {
    axisDayOfYear_ = new QValueAxis(chart_);
    axisDayOfYear_->setTitleText(QStringLiteral("Day of year"));
    axisDayOfYear_->setLabelFormat(QStringLiteral("%d"));
    chart_->addAxis(axisDayOfYear_, Qt::AlignBottom);
    ApplyLook();
  }
  if (axisDayOfYear_ != nullptr) {
    axisDayOfYear_->setVisible(on);
  }
  if (axisDate_ != nullptr) {
    axisDate_->setVisible(!on);
  }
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

void TFormGraph::ToDayOfYear(QXYSeries* series) {
  Converted entry;
  entry.dates = series->points();
  entry.shown.reserve(entry.dates.size());
  for (const QPointF& p : entry.dates) {
    entry.shown.append({DayOfYearOf(p.x()), p.y()});
  }
  if (!converted_.contains(series)) {
    connect(series, &QObject::destroyed, this,
            [this, series]() { converted_.remove(static_cast<QXYSeries*>(series)); });
  }
  series->detachAxis(axisDate_);
  series->attachAxis(axisDayOfYear_);
  series->replace(entry.shown);
  converted_.insert(series, entry);
}

void TFormGraph::ToDates(QXYSeries* series) {
  const Converted entry = converted_.take(series);
  QList<QPointF> dates = entry.dates;
  const QList<QPointF> shown = series->points();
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
  series->detachAxis(axisDayOfYear_);
  series->attachAxis(axisDate_);
  series->replace(dates);
}

void TFormGraph::AppendDates(QXYSeries* series, const QList<QPointF>& points) {
  Converted& entry = converted_[series];
  entry.dates.append(points);
  for (const QPointF& p : points) {
    entry.shown.append({DayOfYearOf(p.x()), p.y()});
  }
  series->replace(entry.shown);
}

void TFormGraph::ClearChart() {
  chart_->removeAllSeries();
  Rescale();
}

namespace {

// A legend entry dimmed while its series is hidden.
void StyleMarker(QLegendMarker* marker) {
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
  for (QLegendMarker* marker : chart_->legend()->markers()) {
    connect(marker, &QLegendMarker::clicked, this, &TFormGraph::LegendMarkerClicked,
            Qt::UniqueConnection);
  }
}

bool TFormGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chartView_->viewport() && event->type() == QEvent::MouseButtonPress) {
    ConnectLegendMarkers();
  }
  return QWidget::eventFilter(watched, event);
}

void TFormGraph::LegendMarkerClicked() {
  auto* marker = qobject_cast<QLegendMarker*>(sender());
  if (marker == nullptr || marker->series() == nullptr) {
    return;
  }
  QAbstractSeries* series = marker->series();
  series->setVisible(!series->isVisible());
  // Hiding a series hides its legend entry too; keep it, to show it again.
  marker->setVisible(true);
  StyleMarker(marker);
}

void TFormGraph::BtnClearClick() {
  ClearChart();
}

void TFormGraph::BtnSaveCsvClick() {
  const std::optional<QString> fileName = AskCsvFileName(this, QStringLiteral("Save data as"));
  if (!fileName) {
    return;
  }
  // The data are the dates, whichever view is shown.
  const bool dayOfYear = dayOfYear_;
  SetDayOfYear(false);
  const QByteArray text = chartedit::ChartCsvText(chart_).toUtf8();
  SetDayOfYear(dayOfYear);
  QString error;
  if (!SaveFileBytes(*fileName, text, &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
  }
}

bool TFormGraph::SaveGraph(QString fileName, GraphFileFormat format, QString* error) const {
  auto fail = [error](const QString& text) {
    if (error) {
      *error = text;
    }
    return false;
  };
  while (fileName.endsWith(QLatin1Char('.'))) {
    fileName.chop(1);
  }
  if (fileName.isEmpty()) {
    return fail(QStringLiteral("No file name"));
  }
  if (QFileInfo(fileName).suffix().isEmpty()) {
    fileName += QLatin1String(Extension(format));
  }
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    return fail(QStringLiteral("Cannot write ") + fileName + QStringLiteral(": ") +
                file.errorString());
  }
  const QRect area = chartView_->viewport()->rect();
  bool ok = true;
  switch (format) {
    case GraphFileFormat::Png:
      ok = chartView_->grab().save(&file, "PNG");
      break;
    case GraphFileFormat::Svg: {
      QSvgGenerator svg;
      svg.setOutputDevice(&file);
      svg.setSize(area.size());
      svg.setViewBox(area);
      svg.setTitle(chart_->title());
      QPainter painter(&svg);
      chartView_->render(&painter, QRectF(area), area);
      ok = painter.end();
      break;
    }
    case GraphFileFormat::Pdf: {
      QPdfWriter pdf(&file);
      pdf.setPageSize(QPageSize(QSizeF(area.width(), area.height()), QPageSize::Point));
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      pdf.setResolution(72);
      QPainter painter(&pdf);
      chartView_->render(&painter, QRectF(area), area);
      ok = painter.end();
      break;
    }
  }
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
  QGuiApplication::clipboard()->setImage(chartView_->grab().toImage());
}

void TFormGraph::BtnSaveClick() {
  const QStringList filters = {QStringLiteral("PNG image (*.png)"),
                               QStringLiteral("Scalable vector graphics (*.svg)"),
                               QStringLiteral("PDF document (*.pdf)")};
  const auto choice = UserPrompts().SaveFileName(this, QStringLiteral("Save graph as"), filters);
  if (!choice || choice->fileName.isEmpty()) {
    return;
  }
  if (choice->filter < 0 || choice->filter >= filters.size()) {
    ShowMessage(MessageKind::Warning, "You need select a graphic file format");
    return;
  }
  QString error;
  if (!SaveGraph(choice->fileName, static_cast<GraphFileFormat>(choice->filter + 1), &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
  }
}

TFormGraph* ShowGraphWindow() {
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
  if (series->chart() != nullptr && series->chart()->scene() != nullptr) {
    for (QGraphicsView* view : series->chart()->scene()->views()) {
      graph = graph != nullptr ? graph : qobject_cast<TFormGraph*>(view->parentWidget());
    }
  }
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
  all.append(points);
  series->replace(all);
}

QLineSeries* AddGraphLine(int penWidth, const QColor& color, const QString& title,
                          Qt::PenStyle penStyle, bool dateTimeX) {
  if (FormGraph == nullptr) {
    ShowGraphWindow();
  }
  return FormGraph->AddLine(penWidth, color, title, penStyle, dateTimeX);
}

void SetGraphTitle(const QString& text) {
  if (FormGraph == nullptr) {
    ShowGraphWindow();
  }
  FormGraph->SetTitle(text);
}

}  // namespace xylor

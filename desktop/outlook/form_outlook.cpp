/*
 * Computes and shows a season outlook for one model, place and date, keeping the loaded model
 * module between runs. Open only stores the inputs, and it drops the cached module when the
 * directory changes. btnCalculateClick loads the module if needed, builds an OutlookRequest from
 * the stored place and the date edit, and runs RunOutlook; any std::exception turns the status
 * line red with its text. ShowOutlook then rebuilds the display every time: it clears the table
 * and installs a fresh chart, and if an outlook exists it fills one row per stage and one line
 * each for the observed curve, every analog year and the median. The free ShowOutlook keeps a
 * single window in a function-local static and calculates on each call.
 */
#include "desktop/outlook/form_outlook.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>

#include "charttools/chart_look.h"
#include "common/date_time.h"
#include "common/number_text.h"
#include "common/qdate_values.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"

namespace xylor {
namespace {

// A zero date value shows as a dash, so a stage never reached gets "–" in its cells instead of a
// formatted date.
QString DateText(TDateTime date) {
  return date == 0 ? QStringLiteral("–") : QString::fromStdString(FormatIsoDate(date));
}

// Pairs Dates[i] with Index[i] as (x, y), with x converted by DateValueToChartX; it reads Index at
// every index of Dates, so Index must be at least as long. The series is created unowned and
// passes to the chart on addSeries.
QLineSeries* CurveSeries(const SeasonCurve& curve, const QPen& pen, const QString& name) {
  auto* series = new QLineSeries;
  series->setName(name);
  series->setPen(pen);
  QList<QPointF> points;
  for (std::size_t i = 0; i < curve.Dates.size(); ++i) {
    points.append({DateValueToChartX(curve.Dates[i]), curve.Index[i]});
  }
  // replace sets all points in one call rather than one append per point.
  series->replace(points);
  return series;
}

}  // namespace

// The Qt::Window flag makes this a top-level window even when it has a parent; the object names
// set below are how tests find the children.
TFormOutlook::TFormOutlook(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormOutlook"));
  setWindowTitle(QStringLiteral("Outlook"));
  lblPlace = new QLabel(this);
  lblPlace->setObjectName(QStringLiteral("lblPlace"));
  EditDate = new QDateEdit(this);
  EditDate->setObjectName(QStringLiteral("EditDate"));
  EditDate->setCalendarPopup(true);
  EditDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  btnCalculate = new QPushButton(QStringLiteral("&Calculate"), this);
  btnCalculate->setObjectName(QStringLiteral("btnCalculate"));
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->setWordWrap(true);
  // Starts with no rows; the six columns match the six header labels below.
  gridOutlook = new QTableWidget(0, 6, this);
  gridOutlook->setObjectName(QStringLiteral("gridOutlook"));
  gridOutlook->setHorizontalHeaderLabels({QStringLiteral("G"), QStringLiteral("Reached"),
                                          QStringLiteral("Median"), QStringLiteral("10 %"),
                                          QStringLiteral("90 %"), QStringLiteral("Years")});
  gridOutlook->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridOutlook->verticalHeader()->hide();
  gridOutlook->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  chartOutlook = new QChartView(this);
  chartOutlook->setObjectName(QStringLiteral("chartOutlook"));
  chartOutlook->setRenderHint(QPainter::Antialiasing);
  chartOutlook->setMinimumHeight(260);

  auto* top = new QHBoxLayout;
  top->addWidget(lblPlace, 1);
  top->addWidget(new QLabel(QStringLiteral("Date:"), this));
  top->addWidget(EditDate);
  top->addWidget(btnCalculate);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lblStatus);
  layout->addWidget(gridOutlook, 1);
  layout->addWidget(chartOutlook, 2);
  resize(760, 640);
  // The lambda drops the bool result, which the clicked signal has no use for.
  connect(btnCalculate, &QPushButton::clicked, this, [this] { btnCalculateClick(); });
}

TFormOutlook::~TFormOutlook() = default;

void TFormOutlook::Open(const QString& modelName, const QString& modelDirectory, double longitude,
                        double latitude, std::optional<float> altitude, QDate date) {
  // Only a new directory drops the cached module; the next calculate reloads it lazily.
  if (modelDirectory != modelDirectory_) {
    model_.reset();
  }
  modelName_ = modelName;
  modelDirectory_ = modelDirectory;
  longitude_ = longitude;
  latitude_ = latitude;
  altitude_ = altitude;
  // Only stores inputs; nothing is computed until btnCalculateClick.
  EditDate->setDate(date);
  lblPlace->setText(QStringLiteral("%1 at %2 N, %3 E")
                        .arg(modelName, QString::fromStdString(ShortestText(latitude)),
                             QString::fromStdString(ShortestText(longitude))));
}

bool TFormOutlook::btnCalculateClick() {
  // Cleared first, so a failing run leaves no outlook behind and ShowOutlook empties the table and
  // chart.
  outlook_.reset();
  try {
    if (!model_) {
      // A Load that throws leaves model_ null, so the next click tries loading again.
      model_ = TModelModule::Load(modelName_, modelDirectory_);
    }
    OutlookRequest request;
    request.Longitude = longitude_;
    request.Latitude = latitude_;
    request.Altitude = altitude_;
    request.Date = DateValueOf(EditDate->date());
    // The chart draws Curves, Observed and Median, which this flag asks the run to keep.
    request.KeepCurves = true;
    outlook_ = std::make_unique<SeasonOutlook>(RunOutlook(*model_, request));
  } catch (const std::exception& error) {
    // This red style stays until a successful ShowOutlook resets it.
    lblStatus->setStyleSheet(QStringLiteral("color: #b42318"));
    lblStatus->setText(QStringLiteral("No outlook: ") + QString::fromStdString(error.what()));
  }
  // Runs on failure too, so the previous results are cleared from the screen.
  ShowOutlook();
  return outlook_ != nullptr;
}

void TFormOutlook::ShowOutlook() {
  gridOutlook->setRowCount(0);
  // A new chart each time, even with no outlook, so lines from an earlier run never linger.
  auto* chart = new QChart;
  chart->legend()->hide();
  chartOutlook->setChart(chart);  // the view deletes the chart it showed
  if (!outlook_) {
    return;
  }
  const SeasonOutlook& o = *outlook_;
  QString years;
  // Joined with single spaces: years {2019, 2021} give "2019 2021".
  for (const int year : o.AnalogYears) {
    years += (years.isEmpty() ? QString() : QStringLiteral(" ")) + QString::number(year);
  }
  lblStatus->setStyleSheet(QString());
  // E.g. "Index on 2024-07-15: 0.8125; altitude of the station; years 2019 2021; 2 skipped"; the
  // skipped part is empty when nothing was skipped.
  lblStatus->setText(
      QStringLiteral("Index on %1: %2; altitude %3; years %4%5")
          .arg(DateText(o.Date), QString::number(o.Index, 'f', 4),
               o.Altitude ? QString::fromStdString(ShortestText(*o.Altitude)) + QStringLiteral(" m")
                          : QStringLiteral("of the station"),
               years,
               o.Skipped.empty() ? QString()
                                 : QStringLiteral("; %1 skipped").arg(o.Skipped.size())));
  // The denominator of the "Years" column, e.g. "7 of 9".
  const int count = static_cast<int>(o.AnalogYears.size());
  gridOutlook->setRowCount(static_cast<int>(o.Stages.size()));
  for (int row = 0; row < gridOutlook->rowCount(); ++row) {
    const OutlookStage& s = o.Stages[static_cast<std::size_t>(row)];
    // A stage with G of 0 is labelled "onset" instead of a number.
    const QStringList cells{
        s.G == 0 ? QStringLiteral("onset") : QString::fromStdString(ShortestText(s.G)),
        DateText(s.Reached),
        DateText(s.Median),
        DateText(s.P10),
        DateText(s.P90),
        QStringLiteral("%1 of %2").arg(s.Years).arg(count)};
    for (int column = 0; column < cells.size(); ++column) {
      gridOutlook->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
  }

  chart->setTitle(QStringLiteral("Index after %1 with each year's weather").arg(DateText(o.Date)));
  QList<QAbstractSeries*> all;
  all.append(CurveSeries(o.Observed, QPen(QColor(47, 111, 159), 2), QStringLiteral("observed")));
  // AnalogYears[i] names Curves[i], so the two vectors are taken to line up index by index.
  for (std::size_t i = 0; i < o.Curves.size(); ++i) {
    all.append(CurveSeries(o.Curves[i], QPen(QColor(110, 120, 135, 150), 1),
                           QString::number(o.AnalogYears[i])));
  }
  QPen dashed(QColor(180, 35, 24), 2);
  dashed.setStyle(Qt::DashLine);
  all.append(CurveSeries(o.Median, dashed, QStringLiteral("median")));
  // The x values are read as milliseconds since the epoch when the range is set below.
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("dd MMM"));
  auto* y = new QValueAxis;
  y->setTitleText(QStringLiteral("G"));
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // The axes span every line, not only the first one added.
  double left = 0, right = 0, bottom = 0, top = 0;
  // The bounds start from the first point seen rather than 0, so data far from zero is not
  // stretched down to it.
  bool first = true;
  for (QAbstractSeries* series : all) {
    // The cast holds because every entry of all comes from CurveSeries.
    for (const QPointF& p : static_cast<QLineSeries*>(series)->points()) {
      left = first ? p.x() : std::min(left, p.x());
      right = first ? p.x() : std::max(right, p.x());
      bottom = first ? p.y() : std::min(bottom, p.y());
      top = first ? p.y() : std::max(top, p.y());
      first = false;
    }
    // The series is added to the chart before attaching axes, which Qt Charts needs.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
  }
  // With no points at all, the axes keep their default ranges.
  if (!first) {
    x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(left), Qt::UTC),
                QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(right), Qt::UTC));
    // Rounds outward to half units: bottom 0.3 and top 1.74 give floor(0.6)/2 = 0 and ceil(3.48)/2
    // = 2.
    y->setRange(std::floor(bottom * 2) / 2, std::ceil(top * 2) / 2);
    y->setTickType(QValueAxis::TicksDynamic);
    // Anchored at 0 with a step of 0.5, the ticks land on the rounded limits.
    y->setTickAnchor(0);
    y->setTickInterval(0.5);
  }
}

TFormOutlook* ShowOutlook(const QString& modelName, const QString& modelDirectory, double longitude,
                          double latitude, std::optional<float> altitude, QDate date) {
  // Never deleted; with delete-on-close off, closing only hides the window, so the pointer stays
  // valid for later calls.
  static TFormOutlook* window = nullptr;
  if (window == nullptr) {
    window = new TFormOutlook;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  window->Open(modelName, modelDirectory, longitude, latitude, altitude, date);
  window->show();
  window->raise();
  // Calculates at once; a failure shows in the status line, and the caller reads the result
  // through Outlook().
  window->btnCalculateClick();
  return window;
}

}  // namespace xylor

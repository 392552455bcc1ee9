/*
 * A side window that fits a polynomial to one series of a graph window's chart and draws the
 * fitted curve ahead as a dashed gray line. Open binds the graph and lists its series in chart
 * order, keeping each one in listed_ so that a list index leads back to that exact series.
 * SeriesChosen then binds series_ and fills the end date and limit from the series' last point.
 * BtnForecastClick checks the binding again, fits the points of the period with TStatistics,
 * appends the curve and reports the limit day and the crossing. graph_, series_ and listed_ are
 * QPointers, so they read null once their objects are deleted.
 */
#include "desktop/side_windows/form_time_forecast.h"

#include "charttools/form_graph.h"
#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"
#include "desktop/side_windows/up_down.h"
#include "statistics/statistics_object.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

#include <QTime>

#include <algorithm>
#include <cmath>

namespace xylor {
namespace {

const QColor kForecastColor(128, 128, 128);
// Shown in both result fields when the curve never goes above the limit within the drawn range, or
// when no limit was given.
const QString kNoLimitDay = QStringLiteral("xxxx");
// A period beyond a century is a typing error; drawn day by day it would
// take the memory of millions of points.
constexpr int kMaxPeriodDays = 36600;
// The degree is kept in a byte.
constexpr int kMaxDegree = 255;

// Used by DayOf to turn date-time axis milliseconds into days: 86400000 ms is one day.
constexpr double kMsPerDay = 86400000.0;
constexpr int kFieldWidth = 120;

// The day number of a chart x: a date-time axis counts milliseconds from
// 1 January 1970, a value axis holds the day number itself.
double DayOf(double chartX, bool dateAxis) {
  // Example: chartX 86400000 is one day after 1 January 1970, so the result is EncodeDate(1970, 1,
  // 1) + 1.
  return dateAxis ? chartX / kMsPerDay + EncodeDate(1970, 1, 1) : chartX;
}
// The inverse of DayOf, used when the fitted points go back onto the chart in the series' own axis
// kind.
double ChartXOf(double day, bool dateAxis) {
  return dateAxis ? DateValueToChartX(day) : day;
}

// Where the fitted curve reaches limit between the day below (at or under
// the limit) and the day above: halving the interval, so any degree works.
long double CrossingBetween(const TStatistics& stats, long double limit, long double below,
                            long double above) {
  // Requires Estimate(below) <= limit < Estimate(above), and every step keeps this. Forty halvings
  // shrink a one-day interval to 2^-40 day, far below the minute that FormatCrossing shows.
  // Example: for y = day - d0 with limit 6.5, searching between d0+6 and d0+7 converges to d0+6.5.
  for (int i = 0; i < 40; ++i) {
    const long double middle = (below + above) / 2;
    (stats.Estimate(middle) > limit ? above : below) = middle;
  }
  // below is the latest point known to be at or under the limit, so the crossing is never reported
  // after the curve rises above it.
  return below;
}

// A date value with its time of day in the user's short formats.
QString FormatCrossing(double date) {
  const double day = std::floor(date);
  // The fraction of the day becomes minutes. Example: 45006.5 gives day 45006 and 720 minutes,
  // which is 12:00.
  const int minutes = static_cast<int>(std::lround((date - day) * 24 * 60));
  // The minutes are capped at 1439 because a fraction just under 1 rounds to 1440, and
  // QTime::addSecs would wrap that to 00:00 of the same day.
  return FormatShortDate(day) + QLatin1Char(' ') +
         QLocale().toString(QTime(0, 0).addSecs(std::min(minutes, 24 * 60 - 1) * 60),
                            QLocale::ShortFormat);
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* edit = new QLineEdit(text, parent);
  // Fields are found by object name, as the tests do with Child.
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// An edit with its arrows, as one row of the form.
QWidget* WithUpDown(QWidget* parent, QLineEdit* edit, TUpDown* upDown) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // The edit and its arrows as wide as the other fields.
  edit->setFixedWidth(kFieldWidth - upDown->sizeHint().width() - layout->spacing());
  layout->addWidget(edit);
  layout->addWidget(upDown);
  layout->addStretch();
  return row;
}

}  // namespace

TFormTimeForecast::TFormTimeForecast(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormTimeForecast"));
  setWindowTitle(QStringLiteral("Forecast"));

  cbSeriesName = new QComboBox(this);
  cbSeriesName->setObjectName(QStringLiteral("cbSeriesName"));
  cbSeriesName->setMinimumWidth(240);
  EditEndDate = NewEdit(this, "EditEndDate");
  EditEndDate->setFixedWidth(kFieldWidth);
  EditPeriodLen = NewEdit(this, "EditPeriodLen", QStringLiteral("30"));
  // The arrows keep to 5 to 365, but BtnForecastClick reads the typed text and only checks the
  // upper bound kMaxPeriodDays, so a typed 4 is used as typed.
  UpDownPeriodLen = new TUpDown(EditPeriodLen, 5, 365, this);
  UpDownPeriodLen->setObjectName(QStringLiteral("UpDownPeriodLen"));
  EditDegree = NewEdit(this, "EditDegree", QStringLiteral("1"));
  // Typed degrees from 0 to kMaxDegree are accepted by BtnForecastClick, beyond the arrows' range.
  UpDownDegree = new TUpDown(EditDegree, 1, 3, this);
  UpDownDegree->setObjectName(QStringLiteral("UpDownDegree"));
  EditLimit = NewEdit(this, "EditLimit");
  EditLimit->setFixedWidth(kFieldWidth);
  btnForecast = new QPushButton(QStringLiteral("&Forecast"), this);
  btnForecast->setObjectName(QStringLiteral("btnForecast"));
  EditLimitDay = NewEdit(this, "EditLimitDay");
  EditLimitDay->setReadOnly(true);
  EditLimitDay->setFixedWidth(kFieldWidth);
  // The read-only result fields take the tooltip colours, which sets them apart from the inputs;
  // EditCrossing reuses this palette.
  QPalette palette = EditLimitDay->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  EditLimitDay->setPalette(palette);
  EditCrossing = NewEdit(this, "EditCrossing");
  EditCrossing->setReadOnly(true);
  EditCrossing->setFixedWidth(kFieldWidth + 40);
  EditCrossing->setPalette(palette);
  auto* rule = new QLabel(QLatin1String(LimitDayRule), this);
  rule->setObjectName(QStringLiteral("LblLimitDayRule"));
  rule->setWordWrap(true);
  rule->setMaximumWidth(360);

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->addRow(QStringLiteral("Data series"), cbSeriesName);
  form->addRow(QStringLiteral("End date"), EditEndDate);
  form->addRow(QStringLiteral("Period (days)"), WithUpDown(this, EditPeriodLen, UpDownPeriodLen));
  form->addRow(QStringLiteral("Degree"), WithUpDown(this, EditDegree, UpDownDegree));
  form->addRow(QStringLiteral("Limit value"), EditLimit);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnForecast);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("PanelBottom"));
  bottom->setAutoFillBackground(true);
  QPalette panelPalette = bottom->palette();
  panelPalette.setColor(QPalette::Window, panelPalette.color(QPalette::Window).darker(106));
  bottom->setPalette(panelPalette);
  auto* bottomLayout = new QFormLayout(bottom);
  bottomLayout->setContentsMargins(12, 8, 12, 8);
  bottomLayout->addRow(QStringLiteral("Limit day"), EditLimitDay);
  bottomLayout->addRow(QStringLiteral("Crossing"), EditCrossing);
  bottomLayout->addRow(rule);

  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(12, 12, 12, 10);
  topLayout->addLayout(form);
  topLayout->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addStretch();
  layout->addWidget(bottom);

  // Index -1 comes from clearing or resetting the list and binds nothing.
  connect(cbSeriesName, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) {
      SeriesChosen(index);
    }
  });
  connect(btnForecast, &QPushButton::clicked, this, &TFormTimeForecast::BtnForecastClick);
  // Return forecasts, Escape closes, as in a dialog.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return and Enter click the button, so they take the same path as a mouse press.
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, btnForecast,
            &QPushButton::click);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  RememberPlacement(this, QStringLiteral("FormTimeForecast"));
}

void TFormTimeForecast::Open(TFormGraph* graph) {
  graph_ = graph;
  series_ = nullptr;
  listed_.clear();
  {
    // Without the blocker, clear and the first addItem would emit currentIndexChanged and bind a
    // series before the user chooses one.
    const QSignalBlocker blocker(cbSeriesName);
    cbSeriesName->clear();
    if (graph != nullptr) {
      for (QAbstractSeries* s : graph->Chart()->series()) {
        cbSeriesName->addItem(s->name());
        listed_.append(s);
      }
    }
    // Set while signals are still blocked, so after opening no entry is current and series_ stays
    // null.
    cbSeriesName->setCurrentIndex(-1);
  }
  // Only the limit and the results are cleared; the end date, period and degree keep their values
  // across openings.
  EditLimit->clear();
  EditLimitDay->clear();
  EditCrossing->clear();
}

void TFormTimeForecast::SeriesChosen(int index) {
  EditLimitDay->clear();
  EditCrossing->clear();
  series_ = nullptr;
  // An index outside listed_ or a closed graph window leaves series_ null, so a later press shows
  // the warning.
  if (graph_.isNull() || index < 0 || index >= listed_.size()) {
    return;
  }
  // listed_ may hold a null for a series deleted since opening, and series that are not XY series
  // also cast to null; both leave nothing bound.
  series_ = qobject_cast<QXYSeries*>(listed_[index].data());
  if (series_.isNull()) {
    return;
  }
  if (series_->count() == 0) {
    // Nothing to take the end date and the limit from; "Forecast" says why.
    EditEndDate->clear();
    EditLimit->clear();
    return;
  }
  const QPointF last = graph_->DatePoints(series_).constLast();
  EditEndDate->setText(FormatShortDate(DayOf(last.x(), graph_->HasDateX(series_))));
  // The limit is the first whole number above the last value, truncated toward zero. Example: 2.8
  // gives 3, -50 gives -49, -0.5 gives 1.
  EditLimit->setText(FloatToStr(std::trunc(last.y()) + 1));
}

void TFormTimeForecast::BtnForecastClick() {
  EditLimitDay->clear();
  EditCrossing->clear();
  // series_ can still exist after it was taken off the chart, so being on the chart is checked as
  // well as being non-null.
  if (graph_.isNull() || series_.isNull() || !graph_->Chart()->series().contains(series_.data())) {
    ShowMessage(MessageKind::Warning,
                "Choose a data series of the graph first (the graph window may have been closed "
                "since: open the forecast again from the main window).");
    return;
  }
  if (series_->count() == 0) {
    ShowMessage(MessageKind::Warning,
                "The data series \"" + series_->name().toStdString() + "\" has no points.");
    return;
  }
  int degree = 0;
  int period = 0;
  double endDate = 0;
  try {
    degree = StrToInt(EditDegree->text());
    period = StrToInt(EditPeriodLen->text());
    const std::optional<TDateTime> end = ParseShortDate(EditEndDate->text());
    if (!end) {
      // A date that fails to parse goes through the same catch and message as a bad number.
      throw EConvertError(NotADateMessage(EditEndDate->text()).toStdString());
    }
    endDate = *end;
  } catch (const EConvertError& e) {
    ShowMessage(MessageKind::Error, e.what());
    return;
  }
  // The check comes before the uint8_t cast in Execute, where 256 would wrap to 0.
  if (degree < 0 || degree > kMaxDegree) {
    ShowMessage(MessageKind::Error,
                "The degree must be a whole number from 0 to " + std::to_string(kMaxDegree) + ".");
    return;
  }
  if (period > kMaxPeriodDays) {
    ShowMessage(MessageKind::Error,
                "The period must be at most " + std::to_string(kMaxPeriodDays) + " days.");
    return;
  }

  // The dates, also while the chart shows days of the year.
  const bool dateAxis = graph_->HasDateX(series_);
  // Both ends are inclusive. Example: end 45004 with period 4 fits days 45000 to 45004, which is
  // five days.
  const double start = endDate - period;
  TStatistics stats(MarkerTest::Tolerant);
  for (const QPointF& p : graph_->DatePoints(series_)) {
    const double x = DayOf(p.x(), dateAxis);
    if (start <= x && x <= endDate) {
      stats.AddData(x, p.y());
    }
  }
  stats.Execute(static_cast<uint8_t>(degree));

  long double limit = StatisticsMissingValue;
  try {
    limit = StrToFloat(EditLimit->text());
  } catch (const EConvertError&) {
    // No limit: the line is drawn without a search.
  }
  // A series that cannot change after a day (development ends with the
  // short days) is not drawn on beyond it.
  long double forward = period;
  // If the series has a forecast end and the fit succeeded, the line goes forward only to that
  // end, between 0 and period days. Example: MaxX 45004, end 45006 and period 4 give 2.
  if (const std::optional<double> end = ForecastEndOf(series_); end && stats.Results.Calculated) {
    forward = std::clamp<long double>(*end - stats.Results.MaxX, 0, period);
  }
  const ForecastCurvePoints curve = stats.ForecastCurve(limit, forward, 0, 1);
  // With no curve points, nothing is added to the chart, but the limit day fields are still set
  // below.
  if (!curve.Points.empty()) {
    QLineSeries* line = graph_->AddLine(
        1, kForecastColor, QStringLiteral("Forecast (%1)").arg(int{stats.Results.Degree}),
        Qt::DashLine, dateAxis);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(curve.Points.size()));
    for (const StatPair& p : curve.Points) {
      points.append({ChartXOf(static_cast<double>(p.x), dateAxis), static_cast<double>(p.y)});
    }
    AppendGraphPoints(line, points);
  }
  // Reached both when the limit parse failed and when no drawn day is above the limit.
  if (curve.LimitDay == stats.MissingX) {
    EditLimitDay->setText(kNoLimitDay);
    EditCrossing->setText(kNoLimitDay);
    return;
  }
  EditLimitDay->setText(FormatShortDate(static_cast<double>(curve.LimitDay)));
  // When the first fitted day is already above the limit, there is no earlier day at or under it
  // to search from.
  if (curve.LimitDay <= curve.Points.front().x) {
    // Above the limit from the first fitted day: the crossing lies before.
    EditCrossing->setText(QStringLiteral("before ") +
                          FormatShortDate(static_cast<double>(curve.LimitDay)));
    return;
  }
  // The day before the limit day is at or under the limit and the limit day is above it, which is
  // the bracket CrossingBetween needs.
  EditCrossing->setText(FormatCrossing(
      static_cast<double>(CrossingBetween(stats, limit, curve.LimitDay - 1, curve.LimitDay))));
}

namespace {
// A dynamic Qt property on the series, so the end travels with the series object itself.
constexpr const char* kForecastEndProperty = "xylorForecastEnd";
}  // namespace

void SetForecastEnd(QAbstractSeries* series, double date) {
  series->setProperty(kForecastEndProperty, date);
}

std::optional<double> ForecastEndOf(const QAbstractSeries* series) {
  const QVariant value = series->property(kForecastEndProperty);
  // If the property was never set, the QVariant is invalid and the result is nullopt, which leaves
  // the forward reach at the full period.
  return value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

TFormTimeForecast* ShowTimeForecast(TFormGraph* graph) {
  // The QPointer reads null if the window is deleted, and the next call then creates a new one.
  static QPointer<TFormTimeForecast> window;
  if (window.isNull()) {
    window = new TFormTimeForecast;
    DeleteWithApplication(window);
  }
  // Each call re-opens on the given graph, which relists its series and drops the previous
  // binding.
  window->Open(graph);
  window->show();
  window->raise();
  return window;
}

}  // namespace xylor

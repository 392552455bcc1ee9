// The "Forecast" window: extends one series of the graph window's chart into
// the future. A polynomial fitted to the series' points of a trailing period
// is drawn as a dashed gray line from the first fitted day to the end of the
// data plus the period, and the first day on which it rises above a limit is
// shown.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QtCharts/QXYSeries>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace xylor {

class TFormGraph;
class TUpDown;

class TFormTimeForecast : public QWidget {
  Q_OBJECT

 public:
  explicit TFormTimeForecast(QWidget* parent = nullptr);

  // Binds the graph window's chart and lists the titles of its series, in
  // the chart's order; no series is bound and the limit fields are cleared.
  void Open(TFormGraph* graph);
  // The series chosen last in the list, or null.
  QXYSeries* BoundSeries() const { return series_.data(); }

  // The series at index of the list chosen: binds that very series (two
  // runs may share a title), and takes the end date and the limit value from
  // its last point.
  void SeriesChosen(int index);
  // Fits the period's points and draws the forecast line on the chart.
  void BtnForecastClick();

 private:
  QPointer<TFormGraph> graph_;
  QPointer<QXYSeries> series_;
  // The chart's series as listed at the opening, one per entry.
  QList<QPointer<QAbstractSeries>> listed_;
  QComboBox* cbSeriesName;
  QLineEdit* EditEndDate;
  QLineEdit* EditPeriodLen;
  TUpDown* UpDownPeriodLen;
  QLineEdit* EditDegree;
  TUpDown* UpDownDegree;
  QLineEdit* EditLimit;
  QPushButton* btnForecast;
  QLineEdit* EditLimitDay;
  QLineEdit* EditCrossing;
};

// The rule of "Limit day", as the window states it.
inline constexpr const char* LimitDayRule =
    "Limit day: the first whole day on which the fitted curve is strictly above the limit. "
    "Crossing: when the curve reaches the limit. The model library's prognosis takes the day "
    "of the crossing (its fraction dropped), so its date can be one day earlier.";

// The last day (a date value) a forecast of series may reach: the series
// cannot change after it (development stops at the short-day end). The
// forecast line and its limit day stop there.
void SetForecastEnd(QAbstractSeries* series, double date);
std::optional<double> ForecastEndOf(const QAbstractSeries* series);

// The main window's "Forecast": creates the window on first use (one for the
// program's life), opens it on the graph window's chart and shows it
// (non-modal). The graph window may be closed later; the window then asks for
// a new opening instead of drawing.
TFormTimeForecast* ShowTimeForecast(TFormGraph* graph);

}  // namespace xylor

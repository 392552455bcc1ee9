// The "Forecast" window: extends one series of the graph window's chart into
// the future. A polynomial fitted to the series' points of a trailing period
// is drawn as a dashed gray line from the first fitted day to the end of the
// data plus the period, and the first day on which it rises above a limit is
// shown.
#pragma once

#include <QPointer>
#include <QWidget>
#include <QtCharts/QXYSeries>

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
  // The series whose title was chosen last (the first of that title), or null.
  QXYSeries* BoundSeries() const { return series_.data(); }

  // A series chosen in the list: binds it, and takes the end date and the
  // limit value from its last point.
  void SeriesChosen(const QString& title);
  // Fits the period's points and draws the forecast line on the chart.
  void BtnForecastClick();

 private:
  QPointer<TFormGraph> graph_;
  QPointer<QXYSeries> series_;
  QComboBox* cbSeriesName;
  QLineEdit* EditEndDate;
  QLineEdit* EditPeriodLen;
  TUpDown* UpDownPeriodLen;
  QLineEdit* EditDegree;
  TUpDown* UpDownDegree;
  QLineEdit* EditLimit;
  QPushButton* btnForecast;
  QLineEdit* EditLimitDay;
};

// The main window's "Forecast": creates the window on first use (one for the
// program's life), opens it on the graph window's chart and shows it
// (non-modal). The graph window may be closed later; the window then asks for
// a new opening instead of drawing.
TFormTimeForecast* ShowTimeForecast(TFormGraph* graph);

}  // namespace xylor

// "Add regression": a polynomial regression of y on x over a chosen x range,
// drawn on the series' chart as a new line with a chosen colour, width and
// pen pattern. Points left out by a narrower range stay out. On a date axis
// the range is shown and typed as dates and the coefficients count days from
// the first date.
#pragma once

#include "statistics/statistics_object.h"

#include <QPointer>
#include <QWidget>

#include <QtCharts/QXYSeries>
#include <optional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace xylor {

class TFormAddRegression : public QWidget {
  Q_OBJECT

 public:
  explicit TFormAddRegression(QXYSeries* series, QWidget* parent = nullptr);

  const TStatistics& Statistics() const { return statistics_; }

 public slots:
  void BtnCalculateClick();
  void BtnAddLineClick();
  void PanelColourClick();

 private:
  void FillRange();
  // The range field's x: the value shown while the text is unchanged (a
  // date shown to the second must not cut off the last point), else typed.
  std::optional<double> ReadRange(QLineEdit* edit, long double shown) const;
  void ShowCoefficients();

  TStatistics statistics_{MarkerTest::Tolerant};
  QPointer<QXYSeries> series_;
  bool dateX_ = false;
  long double shownMin_ = 0, shownMax_ = 0;
  QLineEdit* EditXMin;
  QLineEdit* EditXMax;
  QLineEdit* EditCount;
  QSpinBox* SpinDegree;
  QLineEdit* EditCorrelation;
  QLineEdit* EditDetermination;
  QLineEdit* EditP;
  QLineEdit* EditTwoSidedP;
  QPlainTextEdit* MemoCoefficients;
  QPushButton* PanelColour;
  QSpinBox* SpinWidth;
  QComboBox* ComboPattern;
  QLineEdit* EditExtent;
  QPushButton* BtnCalculate;
  QPushButton* BtnAddLine;
};

}  // namespace xylor

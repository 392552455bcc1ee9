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
class QLabel;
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
  void ShowCoefficients();

  TStatistics statistics_{MarkerTest::Tolerant};
  QPointer<QXYSeries> series_;
  bool dateX_ = false;
  QLineEdit* EditXMin;
  QLineEdit* EditXMax;
  QLineEdit* EditCount;
  QLabel* LabelLeftOut;  // how many points were not numbers; hidden for none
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

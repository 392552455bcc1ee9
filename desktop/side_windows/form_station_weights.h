// The "2 station weights" window: the weights with which the values of two
// weather stations at different altitudes combine linearly into a value for a
// goal altitude (interpolation between them, extrapolation beyond). The three
// altitudes are kept in the main window's settings list; the weights go to the
// clipboard as "w1;w2".
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace xylor {

class KeyValueList;

class TFormStationWeights : public QWidget {
  Q_OBJECT

 public:
  explicit TFormStationWeights(QWidget* parent = nullptr);

  // Binds the settings list (not owned; it must outlive the window) and fills
  // the altitudes from it; a target altitude other than 0 replaces the goal.
  void Open(KeyValueList* settings, double targetAltitude);
  // Computes the weights, puts them on the clipboard and stores the three
  // altitudes. On a text that is no number, or equal station altitudes, a
  // message and nothing is written or stored.
  void BtnCalculateClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KeyValueList* settings_ = nullptr;
  QLineEdit* EditSt1;
  QLineEdit* EditSt2;
  QLineEdit* EditGoal;
  QLineEdit* EditW1;
  QLineEdit* EditW2;
  QPushButton* btnCalculate;
  // Whether the weights interpolate or extrapolate.
  QLabel* LabelRange;
};

// The main window's "Weights": creates the window on first use (one for the
// program's life), opens it on the main window's settings list ("IniVals.ini")
// and its target altitude, and shows it (non-modal).
TFormStationWeights* ShowStationWeights(KeyValueList& settings, double targetAltitude);

}  // namespace xylor

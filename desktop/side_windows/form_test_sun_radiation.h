// The "Test Sun radiation" window: the radiation functions of the model tried
// on one day at the place the main window gives it. It shows the
// day length, the potential radiation of the day and the global radiation of
// a sunshine duration with either coefficient set, and switches the set in
// force for the whole program.
#pragma once

#include <functional>

#include "common/date_time.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace xylor {

class TFormTestSunRadiation : public QWidget {
  Q_OBJECT

 public:
  explicit TFormTestSunRadiation(QWidget* parent = nullptr);

  // Shows the date and its day length as the sunshine duration and clears
  // both results.
  void Open(TDateTime date, double dayLength);
  // The place (degrees east / north) whose day length and potential
  // radiation the window computes.
  void SetPlace(double longitude, double latitude) {
    longitude_ = longitude;
    latitude_ = latitude;
  }
  // The program's radiation coefficient set (index into RadiationModelSets),
  // which Calculate uses. A choice in cbModel is the program's: it changes
  // the set here and tells `chosen`, so later model runs use it too.
  void SetCoefficientSet(int index, std::function<void(int)> chosen = {});
  int CoefficientSet() const { return coefficientSet_; }
  // Potential radiation of the date and the radiation of the sunshine
  // duration. A text that is no date or number stops it with a message;
  // fields written before keep their new values.
  void BtnCalculateClick();
  // The sunshine duration := the day length of the date shown.
  void FillDayLength();
  // Item 0 "Rudolfov", 1 "Valmor": the program's coefficient set (SetCoefficientSet).
  void ModelChosen(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* EditDat;
  QLineEdit* EditSun;
  QLineEdit* EditTheorRad;
  QLineEdit* EditRad;
  QComboBox* cbModel;
  QPushButton* btnCalculate;

 private:
  int coefficientSet_ = 0;
  double longitude_ = 0;
  double latitude_ = 0;
  std::function<void(int)> chosen_;
};

// The main window's "Test sun duration" at its place: creates the window on
// first use (one for the program's life), opens it on the date and its day
// length and shows it (non-modal).
// `coefficientSet` and `chosen` as for SetCoefficientSet.
TFormTestSunRadiation* ShowSunTest(double longitude, double latitude, TDateTime today,
                                   double dayLength, int coefficientSet,
                                   std::function<void(int)> chosen = {});
// The same for today, with the day length from the sun-position library; when
// the library is not loaded, a message and the sunshine duration stays empty.
TFormTestSunRadiation* ShowSunTest(double longitude, double latitude, int coefficientSet,
                                   std::function<void(int)> chosen = {});

}  // namespace xylor

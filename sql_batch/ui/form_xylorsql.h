// The SQL batch calculator's window: two statements, the tables to fill, the
// model and the radiation coefficient set, a connection and "Calculate". The
// batch itself is sql_batch.h.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "model/model_params.h"
#include "modellib/model_catalog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace xylor::sqlbatch {

class TFormXYLORsql : public QWidget {
  Q_OBJECT

 public:
  explicit TFormXYLORsql(QWidget* parent = nullptr);
  ~TFormXYLORsql() override;

  // The parameters the next run uses (start day, K, day-length threshold).
  const TModelParams& Params() const { return params_; }
  // Index of the radiation coefficient set chosen in cbSun ("Rudolfov" until then).
  int CoefficientSet() const { return coefficientSet_; }

 public slots:
  void FormActivate();  // start-up, first activation only
  void cbModelChange(int index);
  void cbSunChange(int index);
  void btnConnectClick();
  void btnSettingsClick();
  void btnSQLcycleClick();
  void btnCalculateClick();

 protected:
  bool event(QEvent* event) override;

 private:
  bool started_ = false;
  bool starting_ = false;
  std::vector<CatalogEntry> modelList_;
  TModelParams params_;
  int coefficientSet_ = 0;

  QPushButton* btnSettings;
  QPushButton* btnConnect;
  QLineEdit* EditTresult;
  QLineEdit* EditLimitDates;
  QPlainTextEdit* MemoSQLcycle;
  QPushButton* btnSQLcycle;
  QPlainTextEdit* MemoSQLdata;
  QComboBox* cbModel;
  QComboBox* cbSun;
  QPushButton* btnCalculate;
  QProgressBar* ProgressBar;
  QStatusBar* StatusBar;
  QLabel* StatusStation;
  QLabel* StatusYear;
};

}  // namespace xylor::sqlbatch

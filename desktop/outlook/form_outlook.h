// The "Outlook" window: for the model, place and date of the main window, the
// rest of the season with each past year of the model's weather: every stage
// step's date reached or its median with the 10th to 90th percentile range
// and the share of years, and a chart of each year's index after the date
// (faint) with their median (dashed).
#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QChartView;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace xylor {

class TModelModule;
struct SeasonOutlook;

class TFormOutlook : public QWidget {
  Q_OBJECT

 public:
  explicit TFormOutlook(QWidget* parent = nullptr);
  ~TFormOutlook() override;

  // The model of the main window (its directory holds "IniVals.ini"), the
  // place (altitude none: the model's grid) and the date; nothing runs yet.
  void Open(const QString& modelName, const QString& modelDirectory, double longitude,
            double latitude, std::optional<float> altitude, QDate date);

  // Runs the outlook for the window's inputs and shows it; on no answer the
  // table and chart are cleared and the reason shows in the status line.
  // True when there is an answer.
  bool btnCalculateClick();

  const SeasonOutlook* Outlook() const { return outlook_.get(); }

 private:
  void ShowOutlook();

  QString modelName_, modelDirectory_;
  double longitude_ = 0, latitude_ = 0;
  std::optional<float> altitude_;
  std::unique_ptr<TModelModule> model_;
  std::unique_ptr<SeasonOutlook> outlook_;
  QLabel* lblPlace;
  QDateEdit* EditDate;
  QPushButton* btnCalculate;
  QLabel* lblStatus;
  QTableWidget* gridOutlook;
  QChartView* chartOutlook;
};

// The main window's "Outlook": creates the window on first use (one for the
// program's life), opens it for the given inputs, shows it (non-modal) and
// runs the outlook.
TFormOutlook* ShowOutlook(const QString& modelName, const QString& modelDirectory, double longitude,
                          double latitude, std::optional<float> altitude, QDate date);

}  // namespace xylor

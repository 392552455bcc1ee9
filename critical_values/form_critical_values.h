// "OMK Critical Values": values and probabilities of the normal, chi-square,
// Student t and F distributions converted into each other, their
// distribution functions (or inverses) plotted in the graph window, and the
// library mode of each distribution edited and saved. Beside a computed
// value that is more than 0.1 % off the accurate one, the row shows the
// accurate value ("reference ...").
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QPushButton;

namespace xylor {

enum class CriticalRow { Normal, Chi2, T, F };

class TFormOMKCriticalValues : public QWidget {
  Q_OBJECT

 public:
  explicit TFormOMKCriticalValues(QWidget* parent = nullptr);

  // Where "OMKStatistics.ini" is saved: the common directory, settled at
  // the first activation.
  void SetSettingsFolder(const QString& folder) { settingsFolder_ = folder; }
  // For a window shown without the program's start-up (tools, tests): the
  // first activation then asks nothing.
  void SkipStartup() { activated_ = true; }
  const QString& SettingsFolder() const { return settingsFolder_; }

  // The compute and graph buttons of a row.
  void Compute(CriticalRow row);
  void Plot(CriticalRow row);
  // The complementary probability, or for EditF the reciprocal F with the
  // degrees of freedom exchanged.
  void EditDblClick(QLineEdit* edit);
  void ModeEditChanged(QLineEdit* edit);
  void SaveSetting();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    QLineEdit* value;
    QLineEdit* probability;
    QLineEdit* mode;
    QToolButton* compute;
    QToolButton* graph;
    QLabel* reference;
  };
  // df1 and df2; nothing when the row cannot run with them (or a text does
  // not convert, after its message).
  std::optional<std::pair<int, int>> DegreesFor(CriticalRow row);
  long double Krit(CriticalRow row, long double p, int df1, int df2) const;
  long double Alpha(CriticalRow row, long double x, int df1, int df2) const;
  void FormActivate();
  // Puts the mode in effect back into a row's mode edit (empty when that
  // mode is not one of the libraries), without setting it again.
  void ShowModeInEffect(int row);
  // The accurate value beside a computed one when they differ by more than
  // 0.1 %; hidden otherwise. `percent`: a probability shown in percent.
  void ShowReference(int row, long double computed, std::optional<long double> reference,
                     bool percent);

  QLineEdit* EditN1;
  QLineEdit* EditN2;
  Row rows_[4] = {};
  QPushButton* btnSaveSetting;
  QCheckBox* cbInversion;
  QCheckBox* cbVF;
  QString settingsFolder_;
  bool activated_ = false;
};

}  // namespace xylor

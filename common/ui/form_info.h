// The "Program info" window every windowed program shows at start-up: title,
// version, copyright, user, and a list of facts (name=value lines) behind
// "More Info >>". It also owns the program's settings key (window placement,
// recent files, typed values) from OpenSettingsKey until it is destroyed.
#pragma once

#include "common/settings/settings_key.h"
#include "common/settings_list.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace xylor {

class TFormInfo;

// The program's info window; set while one exists.
extern TFormInfo* FormInfo;

// "a.b.c.d" -> "a.b.0.0" for a text with at least two dots, the first not at
// its start; anything else comes back unchanged.
QString StandardVersion(const QString& version);

// Makes the client area hold what the window's layout needs. Window frames
// are drawn outside the client area on this platform, so a frame never eats
// into it; only a layout that needs more than the designed size can.
void RepareClientSize(QWidget* form);

// Moves window, and shrinks it when it is larger, so that its frame lies
// within its screen's available area (a remembered place from a larger or
// differently scaled screen, a default size too large for this one).
void KeepOnScreen(QWidget* window);

// Restores window's placement under name through FormInfo when it is first
// shown and writes it when it is hidden or closed; without FormInfo only
// keeps the window on screen at its first showing.
void RememberPlacement(QWidget* window, const QString& name);

class TFormInfo : public QDialog {
  Q_OBJECT

 public:
  explicit TFormInfo(QWidget* parent = nullptr);
  ~TFormInfo() override;

  void SetTitle(const QString& programTitle, const QString& comment, const QString& copyrightYear,
                const QString& version);
  // 0 means AutoCloseInfoForm. A value of 0 or less shows the window modally
  // and returns false; otherwise it closes itself after that many seconds.
  bool ShowTimeLimited(int limitSeconds);
  // Sets the line name=value of the facts (an empty value removes it).
  void AddFeature(const QString& parameterName, const QString& value);
  QString Feature(const QString& parameterName) const { return facts_.Value(parameterName); }
  const KeyValueList& Facts() const { return facts_; }
  QString GetCopyright() const;
  const QString& ProgramVersion() const { return programVersion_; }

  // Opens "\Software\OMK\<application>\<ProgramVersion>" and, with askName,
  // asks for the user's name on the first start.
  void OpenSettingsKey(const QString& application, bool askName = true);
  SettingsKey& Reg() { return reg_; }

  bool SaveRegisterValue(const QString& name, const QString& value) {
    return reg_.SaveRegisterValue(name, value);
  }
  bool SaveRegisterValue(const QString& name, const char* value) {
    return reg_.SaveRegisterValue(name, value);
  }
  bool SaveRegisterValue(const QString& name, int value) {
    return reg_.SaveRegisterValue(name, value);
  }
  bool SaveRegisterValue(const QString& name, bool value) {
    return reg_.SaveRegisterValue(name, value);
  }
  bool ReadRegisterValue(const QString& name, QString& out) const {
    return reg_.ReadRegisterValue(name, out);
  }
  bool ReadRegisterValue(const QString& name, int& out) const {
    return reg_.ReadRegisterValue(name, out);
  }
  bool ReadRegisterValue(const QString& name, bool& out) const {
    return reg_.ReadRegisterValue(name, out);
  }
  QString ReadRegisterValueConst(const QString& name, const QString& constant) {
    return reg_.ReadRegisterValueConst(name, constant);
  }
  qsizetype ReadFileList(QStringList& list) const { return reg_.ReadFileList(list); }
  qsizetype SaveFileList(const QStringList& list) { return reg_.SaveFileList(list); }

  // Placement of a window under Name ("<Name>Top", "<Name>Left", ...). A
  // maximised window is stored with a negative top and comes back maximised.
  // A restored window lies within its screen's available area (KeepOnScreen).
  bool ReadRegisterFormSize(const QString& name, QWidget* form);
  bool WriteRegisterFormSize(const QString& name, QWidget* form);

 public slots:
  void BtnOKClick();
  void BtnMoreClick();
  void BtnAppDataDirClick();
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillVersionFacts();
  void ShowFacts();
  int ScaledHeight(int designHeight) const;

  SettingsKey reg_;
  QString programVersion_;
  KeyValueList facts_;
  QLabel* LblTitle;
  QLabel* LblComment;
  QLabel* LblVersion;
  QLabel* LblCopyright;
  QLabel* LabelUser;
  QLabel* LabelCompany;
  QLabel* LblFormVersion;
  QPlainTextEdit* MemoInfo;
  QPushButton* BtnOK;
  QPushButton* BtnMore;
  QPushButton* BtnAppDataDir;
  QTimer* Timer1;
};

}  // namespace xylor

// The directory dialog "Select directory" and the user-parameters dialog
// "User parameters". Both windows are created per call and freed after it.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace xylor {

// The directory as typed (it need not exist), or empty when cancelled. The
// edit starts at the deepest existing directory on start.
QString SelectDirectoryExt(const QString& start, const QString& caption);

// True with the two texts when confirmed; Cancel leaves them unchanged.
bool SetUserParams(QString& name, QString& company);

class TFormSelectDirectory : public QDialog {
  Q_OBJECT

 public:
  TFormSelectDirectory(const QString& start, const QString& caption, QWidget* parent = nullptr);
  QString Directory() const;

 public slots:
  void BtnSelectLocalClick();
  void BtnSelectNetworkClick();

 private:
  void Browse(const QString& caption);

  QLabel* LblCaption;
  QLineEdit* EditDir;
  QPushButton* BtnSelectLocal;
  QPushButton* BtnSelectNetwork;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

class TFormUserParams : public QDialog {
  Q_OBJECT

 public:
  TFormUserParams(const QString& name, const QString& company, QWidget* parent = nullptr);
  QString Name() const;
  QString Company() const;

 public slots:
  void EditNameChange();

 private:
  QLineEdit* EditName;
  QLineEdit* EditCompany;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

}  // namespace xylor

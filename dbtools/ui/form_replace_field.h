// The fill dialog of the table window: one field of the records from the
// first or the active one to the last gets a constant, a series, the values of
// a file, its number padded, or its text with a part replaced.
#pragma once

#include "dbtools/ui/field_tools.h"

#include <QDialog>
#include <QPoint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace xylor {

class TDataSource;
class TLngModule;

class TFormReplaceField : public QDialog {
  Q_OBJECT

 public:
  // fields: those of the dataset; the ones a fill cannot write are left out.
  // lng: the table window's language module, or null for the built-in texts.
  TFormReplaceField(const QList<FieldInfo>& fields, const TLngModule* lng,
                    QWidget* parent = nullptr);

  // The operation the controls describe (its start record still 0).
  FillRequest Request() const;
  bool FromFirstRecord() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FieldChanged();
  void ChooseFile();

  QList<FieldInfo> fields_;
  const TLngModule* lng_;

  QComboBox* CBfields;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QRadioButton* RadioButton3;
  QRadioButton* RadioButton4;
  QRadioButton* RadioButton5;
  QRadioButton* RadioButton6;
  QLineEdit* EditConst;
  QLineEdit* EditFrom;
  QLineEdit* EditStep;
  QLineEdit* EditFile;
  QToolButton* BtnFile;
  QLineEdit* EditNumLen;
  QLineEdit* EditNumChar;
  QLineEdit* EditFind;
  QLineEdit* EditReplace;
  QCheckBox* CBnull;
  QGroupBox* RG_start;
  QRadioButton* RG_startFirst;
  QRadioButton* RG_startActive;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

// The table window's Fill command: runs the fill dialog at topLeft over the
// data source's table, starting at currentRecord when the user keeps "from the
// active record", and reads the table again afterwards. Errors are shown to
// the user. Returns whether any record was written.
bool FillFieldValues(TDataSource* source, int currentRecord, const TLngModule* lng, QWidget* parent,
                     QPoint topLeft = QPoint());

}  // namespace xylor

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
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace xylor {

class TableDataSource;
class TLngModule;

class TFormReplaceField : public QDialog {
  Q_OBJECT

 public:
  // fields: those of the dataset; the ones a fill cannot write are left out.
  // lng: the table window's language module, or null for the built-in texts.
  // tableFolder: where the file prompt starts (the table's folder), or empty.
  TFormReplaceField(const QList<FieldInfo>& fields, const TLngModule* lng,
                    QWidget* parent = nullptr, const QString& tableFolder = QString());

  // The operation the controls describe (its start record still 0); false
  // with error when a number typed is no whole number (series from and step,
  // read in the user's locale).
  bool Request(FillRequest* request, QString* error) const;
  bool FromFirstRecord() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FieldChanged();
  void ChooseFile();
  // Shows the value file's first lines as they will be read.
  void PreviewFile();

  QList<FieldInfo> fields_;
  const TLngModule* lng_;
  QString tableFolder_;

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
  QComboBox* CBcodePage;
  QLabel* LblEncoding;
  QPlainTextEdit* MemoFile;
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
// active record", and reads the table again afterwards. A request refused
// before anything is written (a missing file, a constant that is no number)
// is shown and the dialog comes back; a run ends with its summary (records
// written, skipped with why, refused, failed). A run that takes long shows
// its progress with Cancel (bulk_progress.h); a cancelled run writes nothing
// and says so. Returns whether any record was written.
bool FillFieldValues(TableDataSource* source, int currentRecord, const TLngModule* lng,
                     QWidget* parent, QPoint topLeft = QPoint());

}  // namespace xylor

// The text import of the table window: the columns of a delimited text file
// are matched to fields (key columns, value columns, skipped columns, constant
// keys), and each line updates the first record whose keys it matches.
#pragma once

#include "dbtools/ui/field_tools.h"
#include "dbtools/ui/text_file_lines.h"

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace xylor {

class TableDataSource;

class TFormTextInput : public QDialog {
  Q_OBJECT

 public:
  // fileBytes: the file as read; DataMemo shows its lines decoded (UTF-8
  // when they are, else in the code page chosen in CBcodePage).
  TFormTextInput(const QStringList& fieldNames, const QByteArray& fileBytes,
                 QWidget* parent = nullptr);

  // The grid's rows in order: one per column of the file.
  QList<ImportColumn> Columns() const;
  QChar Separator() const;
  // The file's lines as DataMemo shows them, and those that cannot be read.
  const TextFileLines& Lines() const { return lines_; }

 private:
  // Adds the chosen field with marker (a field already in the grid is not
  // added again); a skipped column has no field.
  void AddRow(const QString& field, const QString& marker);
  void AddChosen(const QString& marker);
  void RemoveRow();
  void Decode();

  QByteArray bytes_;
  TextFileLines lines_;

  QListWidget* ListBoxAttrib;
  QTableWidget* SelectGrid;
  QPushButton* BtnPar;
  QPushButton* BtnVal;
  QPushButton* BtnParC;
  QLineEdit* EditCnd;
  QPushButton* BtnSkip;
  QPushButton* BtnRemove;
  QRadioButton* RBtab;
  QRadioButton* RBblank;
  QRadioButton* RBother;
  QLineEdit* EditSep;
  QComboBox* CBcodePage;
  QLabel* LblEncoding;
  QPlainTextEdit* DataMemo;
  QPushButton* BtnImport;
  QPushButton* BtnCancel;
};

// The table window's Import command: fileName (asked for when empty, starting
// in the table's folder) into the data source's table through the dialog; the
// table is read again afterwards and a summary is shown (lines that updated a
// record, lines without one, lines refused). An import that takes long shows
// its progress with Cancel (bulk_progress.h); a cancelled one writes nothing
// and says so. Returns whether the import ran.
bool ImportTextFile(TableDataSource* source, QString fileName, QWidget* parent);

}  // namespace xylor

// The table server's window: open a table file, say which field holds which
// quantity, pick a model and a date, and fill every row with the model's
// answer (table_server.h does the work). The field assignment is remembered
// per table in a file beside it.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "dbtools/connections/table_dataset.h"
#include "table_server/table_server.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSqlTableModel;

namespace xylor {

class TableDataSource;
class TFormTable;

class TFormXYLORsvr : public QWidget {
  Q_OBJECT

 public:
  explicit TFormXYLORsvr(QWidget* parent = nullptr);
  ~TFormXYLORsvr() override;

  // Opens the table file (Paradox .db, dBase .dbf, text .txt) and restores
  // its field map; "Selected table does not exist!" for a missing file.
  void OpenTable(const QString& path);
  const dbtools::TableDataset& Table() const { return table_; }
  // The field names and the model as the controls hold them.
  table_server::FieldMap FieldMapOfControls() const;
  // The open dialog's filter, in the dialog's own notation.
  static QStringList OpenDialogFilters();

 public slots:
  void FormActivate();  // start-up, first activation only
  void btnOpenTblClick();
  void btnTableClick();
  void btnCalculateClick();
  void btnClearAltitClick();
  void btnClearModelClick();
  void btnClearPrognClick();
  void btnInfoClick();
  void LblModelClick();
  void EditDateDblClick();
  // Double-click on one of the seven field-name edits: the field selected
  // in ListFields goes into it.
  void EditFieldDblClick(QLineEdit* edit);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CloseTable();
  void ClearFieldEdits();
  void ApplyFieldMap(const table_server::FieldMap& map);
  void Report(const table_server::RunResult& result);
  void RefreshTableView();

  dbtools::TableDataset table_;
  bool started_ = false;
  QStringList modelNames_;  // the library's list; index = model id
  QString connectionName_;  // the table window's database connection
  QSqlTableModel* tableModel_ = nullptr;
  TableDataSource* tableSource_ = nullptr;
  QPointer<TFormTable> tableWindow_;

  QLineEdit* EditTbl;
  QPushButton* btnOpenTbl;
  QPushButton* btnTable;
  QListWidget* ListFields;
  QLabel* LblModel;
  QComboBox* cbModel;
  QLineEdit* EditDate;
  QLineEdit* EditLambda;
  QLineEdit* EditPhi;
  QLineEdit* EditAltitude;
  QGroupBox* GroupModel;
  QLineEdit* EditMdate;
  QLineEdit* EditMval;
  QGroupBox* GroupProgn;
  QLineEdit* EditPdate;
  QLineEdit* EditPval;
  QPushButton* btnClearAltit;
  QPushButton* btnClearModel;
  QPushButton* btnClearProgn;
  QPushButton* btnCalculate;
  QPushButton* btnInfo;
};

}  // namespace xylor

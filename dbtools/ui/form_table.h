// The table window: any open dataset (a table or a query result, as a Qt Sql
// model) in a grid with a record navigator and the record count. Several can
// be open; each frees itself when closed. The dataset belongs to the opener.
//
// A dataset here is a QSqlQueryModel; a QSqlTableModel counts as modifiable
// (the navigator gains its delete button) unless it is a table file the user
// may not write, whose editing tools are shown disabled with the reason. It
// is "open" while its query is active.
#pragma once

#include <QList>
#include <QPointer>
#include <QSqlQueryModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QToolButton;

namespace xylor {

class TLngModule;

// What the grid and navigator are bound to: one dataset, possibly shared by
// several windows.
class TableDataSource : public QObject {
  Q_OBJECT

 public:
  explicit TableDataSource(QSqlQueryModel* dataSet, QObject* parent = nullptr)
      : QObject(parent), dataSet_(dataSet) {}
  QSqlQueryModel* DataSet() const { return dataSet_; }

 private:
  QPointer<QSqlQueryModel> dataSet_;
};

bool IsDataSetOpen(const QSqlQueryModel* dataSet);
// The number of records (all rows fetched); -1 when the dataset is closed.
qint64 RecordCount(QSqlQueryModel* dataSet);
// The count label's text: "---" when closed, empty for an unknown (negative)
// count, else the number.
QString CountLabelText(bool open, qint64 count);

class TFormTable : public QWidget {
  Q_OBJECT

 public:
  using OwnerCallback = std::function<void(QObject* owner)>;

  explicit TFormTable(QWidget* parent = nullptr);
  ~TFormTable() override;

  // tableNumber >= 0: the browse window of that table ("T<n> Browse");
  // -1: a query window ("Query <position> (Time <time>)").
  void ShowDataSource(int tableNumber, TableDataSource* dataSource);
  void ShowDataSource(int tableNumber, TableDataSource* dataSource, QObject* owner,
                      OwnerCallback ownerCallback);
  // Shows the dataset through a data source of the window's own.
  void ShowDataSet(const QString& caption, QSqlQueryModel* dataSet);
  void SetLanguage(int language);

  QSqlQueryModel* DataSet() const;
  TableDataSource* DataSource() const { return dataSource_; }
  int TableNumber() const { return tableNumber_; }
  TLngModule* LngModule() const { return lng_; }
  // Given to file tables the copy command writes.
  QString DestinationDatabaseName;

  // Why the shown table may not be written (empty when it may, or when it is
  // no table file).
  QString ReadOnlyReason() const;
  // The folder of the shown table file, where file prompts start; empty for
  // other data.
  QString TableFolder() const;

  // The record the grid stands on; -1 when there is none.
  int CurrentRecord() const;
  void RefreshCount();

 public slots:
  void FormActivate();
  void NavFirstClick();
  void NavPriorClick();
  void NavNextClick();
  void NavLastClick();
  void NavRefreshClick();
  void NavDeleteClick();

  // The commands.
  void BtnExportClick();
  void BtnDBcopyClick();
  // The right-click choice of what to copy to.
  void BtnDBcopyMenu();
  void BtnDelAllClick();
  void BtnFillClick();
  void BtnImportClick();
  void BtnGraphClick();
  void BtnAddPointsClick();
  void BtnAddLineClick();
  void DBGridCellClick(const QModelIndex& index);
  // The grid's context-menu command: the analysis window of the current
  // cell when it holds text.
  void AnalyzeCurrentTextField();

  // Copies the shown dataset to a file by its extension: a table file
  // (asking the copy mode when it exists), a spreadsheet or a file database.
  // False when it failed or was cancelled (a failure is shown); a copy that
  // ran ends with a summary of the records written and skipped. Like Clear
  // all, Fill and Import, a copy that takes long shows its progress with
  // Cancel (bulk_progress.h), which leaves the destination as it was.
  bool CopyToFile(const QString& fileName);
  // Copies the shown dataset into a table of the MS SQL connection; a table
  // that does not exist is created with the dataset's layout. Ends with
  // "Data copy successful." and the summary, or with "Copy to MS SQL server
  // was aborted." and the reason.
  bool CopyToMSSql();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Bind(TableDataSource* dataSource);
  void Unbind();
  // Each column as wide as its shown contents, at most half the view.
  void FitColumns();
  void EnableEditingTools();
  // A modifiable dataset the user may write.
  bool EditingAllowed() const;
  void SetCurrentRow(int row);
  void ApplyNavigatorHints(const QStringList& hints);
  // The text of a language number, or fallback without a language module.
  QString Text(int number, const QString& fallback, QChar append = QChar()) const;
  bool CopyToSpreadsheet(const QString& fileName);
  void AddSeries(bool line);

  QPointer<TableDataSource> dataSource_;
  TableDataSource* ownDataSource_ = nullptr;
  QList<QMetaObject::Connection> handlers_;
  int tableNumber_ = -1;
  std::pair<int, int> keptIndex_{-1, -1};  // row and column over a reset
  bool registeredAsQuery_ = false;
  // A statement of a bulk command is running on the dataset's connection.
  bool statementRunning_ = false;
  TLngModule* lng_ = nullptr;
  QPointer<QObject> owner_;
  OwnerCallback ownerCallback_;

  QWidget* DBNavigator;
  QToolButton* NavFirst;
  QToolButton* NavPrior;
  QToolButton* NavNext;
  QToolButton* NavLast;
  QToolButton* NavDelete;
  QToolButton* NavRefresh;
  QLabel* LblCountTitle;
  QLabel* LblCount;
  QLabel* LblReadOnly;
  QPushButton* BtnExport;
  QPushButton* BtnDBcopy;
  QPushButton* BtnFill;
  QPushButton* BtnImport;
  QPushButton* BtnDelAll;
  QPushButton* BtnGraph;
  QTableView* DBGrid;
  QAction* ActTextFieldAnalyze;
  QSplitter* Splitter;
  QWidget* PanelChart;
  QComboBox* CB_X;
  QComboBox* CB_Y;
  QCheckBox* CB_date;
  QPushButton* BtnAddPoints;
  QPushButton* BtnAddLine;
  QFrame* PanelPrg;
  QProgressBar* ProgressBar;
};

// Every open table window, in the order they were opened.
const QList<TFormTable*>& TableWindows();
// The browse window of a table number, or null.
TFormTable* BrowseWindow(int tableNumber);
const QList<TFormTable*>& QueryWindows();

// The choice "Select data source" among the open table windows; null when
// cancelled or nothing was chosen.
TFormTable* SelectTableWindow();

// The current record's field as text; "No field" when the dataset has no such
// field, "Error" when it is not open.
QString TableWindowFieldText(const TFormTable* window, const QString& fieldName);

}  // namespace xylor

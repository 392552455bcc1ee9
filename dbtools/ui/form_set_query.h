// The query builder: composes a SELECT over the tables of a table-directory
// connection (fields, distinct values of a field, conditions with operators,
// parameters, relations between tables), loads and saves it as a ".sql" file
// and runs it into a table window. The builder lives until that table window
// closes, or until the user cancels.
//
// Entry point for programs: OpenQueryBuilder asks for the tables (the table
// list, modal) and shows the builder without blocking; the callback gets each
// table window the builder produces.
#pragma once

#include "dbtools/connections/query_text.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSqlQueryModel;
class QSqlTableModel;
class QTableView;
class QToolButton;

namespace xylor {
class TableDataSource;
class TFormTable;
class TLngModule;
}  // namespace xylor

namespace xylor::dbtools {

// The relation dialog: one field of each list, equal.
class TFormSetRelation : public QDialog {
  Q_OBJECT

 public:
  TFormSetRelation(const QStringList& fields, QWidget* parent = nullptr);
  // "(first=second)", or empty while a list has no choice.
  QString Relation() const;

 private:
  QListWidget* ListFirst;
  QListWidget* ListSecond;
};

class TFormSetQuery : public QWidget {
  Q_OBJECT

 public:
  using ResultCallback = std::function<void(TFormTable* window)>;

  // tables: one table (single-table mode) or several with their aliases.
  // fields: the field list to start from ("*" for all).
  TFormSetQuery(const QString& connectionName, const QString& directory,
                const QList<QueryTable>& tables, const QString& fields, int language,
                QWidget* parent = nullptr);
  ~TFormSetQuery() override;

  // Called with the table window each successful run opens.
  void SetResultCallback(ResultCallback callback) { resultCallback_ = std::move(callback); }

  const QList<QueryTable>& Tables() const { return tables_; }
  QString TablesClause() const;
  QString QueryFields() const;
  QString Statement() const;
  void SetStatement(const QString& sql);
  // The result of the last run, while it is shown.
  QSqlQueryModel* Result() const { return result_.get(); }

  // Runs the statement (asking for parameter values); true when a result is
  // open. With "editable" ticked, SELECT * over the one table (with at most
  // WHERE and ORDER BY) gives a result that can be edited; any other
  // statement runs read-only, and the user is told so.
  bool RunQuery();
  // Saves the statement next to its first table (see NextSaveFileName); the
  // saved path, or empty when nothing was saved.
  QString SaveStatement();
  // Replaces the statement by a ".sql" file chosen by the user.
  bool LoadStatement();

 signals:
  void ResultShown(xylor::TFormTable* window);

 public slots:
  void ListFieldsClick(QListWidgetItem* item);
  void BtnAddFieldClick();
  void BtnAddCondClick();
  void BtnParamClick();
  void BtnRelationClick();
  void BtnSQLClick();
  void BtnMemoClick();
  void BtnTableClick();
  void BtnOKClick();
  void DeleteConditionClick();
  void EditConditionClick();
  void AddOrderByClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadFields();
  void SetTexts();
  QString CurrentField() const;
  QStringList ChosenValues() const;
  void AddCondition(const ConditionText& condition);
  QStringList Conditions() const;
  void Warn(int message);
  bool AskParameters(const QString& sql, QList<QPair<QString, QVariant>>* values);
  void ShowResult();
  // The table panel's navigator; see NavigatorClick.
  void NavigatorClick(const QString& button);
  QSqlTableModel* PanelModel() const;

  QString connectionName_;
  QString directory_;
  QList<QueryTable> tables_;
  TLngModule* lng_ = nullptr;
  ResultCallback resultCallback_;
  std::unique_ptr<QSqlQueryModel> result_;
  TableDataSource* dataSource_ = nullptr;
  std::unique_ptr<QSqlTableModel> panelModel_;

  QListWidget* ListFields;
  QListWidget* ListMemos;
  QListWidget* ListVals;
  QListWidget* ListConds;
  QLabel* LblFields;
  QLabel* LblConds;
  QLabel* LblSelection;
  QLabel* LblValues;
  QLineEdit* EditQueryFields;
  QComboBox* CBoper;
  QRadioButton* RB_Number;
  QRadioButton* RB_Character;
  QCheckBox* CBdistinct;
  QCheckBox* CB_RequestLive;
  QPlainTextEdit* MemoSQL;
  QToolButton* BtnAddField;
  QToolButton* BtnAddCond;
  QToolButton* BtnParam;
  QToolButton* BtnRelation;
  QToolButton* BtnSQL;
  QPushButton* BtnMemo;
  QWidget* PanelMemo;
  QRadioButton* RB_MemoNull;
  QRadioButton* RB_MemoNotNull;
  QPushButton* BtnTable;
  QWidget* PanelTable;
  QComboBox* CBtables;
  QTableView* GridTable;
  QWidget* PanelNavigator;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
  QAction* ActDelete;
  QAction* ActEdit;
  QAction* ActSave;
  QAction* ActLoad;
  QAction* ActOrderBy;
};

// Where the builder starts from.
struct QueryBuilderRequest {
  QString connectionName;  // an open table-directory connection
  QString directory;       // its directory
  QString firstTable;      // a table file (path or file name of the directory), or empty
  QString fields = QStringLiteral("*");
  int language = 0;  // 0: the program's default language
};

// Shows the table list (modal) and then the builder, not modal. Returns the
// builder, or null when the user cancelled the table list or chose no table.
// onResult gets each table window the builder opens; the builder is freed
// when that window closes (or when the user cancels it).
TFormSetQuery* OpenQueryBuilder(const QueryBuilderRequest& request,
                                TFormSetQuery::ResultCallback onResult, QWidget* parent = nullptr);

}  // namespace xylor::dbtools

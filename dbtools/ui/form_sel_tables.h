// The table list of the query builder: which table files take part in a
// statement, each with its alias "T<n>". Tables of the database directory are
// listed by their file name, others by their full path.
#pragma once

#include "dbtools/connections/query_text.h"

#include <QDialog>
#include <QList>
#include <QString>

class QPushButton;
class QTableWidget;

namespace xylor::dbtools {

class TFormSelTables : public QDialog {
  Q_OBJECT

 public:
  // directory: the database directory; firstTable (a path or a file name of
  // the directory) fills the first row.
  TFormSelTables(const QString& directory, const QString& firstTable, QWidget* parent = nullptr);

  // The rows with a table name, in the order shown.
  QList<QueryTable> Tables() const;
  // Adds a row for the table file (a path), or fills an empty last row.
  void AddTable(const QString& path);

 public slots:
  void BtnAddClick();
  void BtnDeleteClick();

 private:
  QString directory_;
  QTableWidget* GridTables;
  QPushButton* BtnAdd;
  QPushButton* BtnDelete;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;
};

}  // namespace xylor::dbtools

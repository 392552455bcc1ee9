// Batch copy of a query's rows into a table, in the modes of the table
// window's copy command. Destination columns are matched to source columns
// by name (letter case ignored); the rest are left alone. The whole move is
// one transaction: an error leaves the destination as it was.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace xylor::dbtools {

enum class BatchMode {
  Append,           // insert every source row
  Update,           // update the rows whose key fields match; others are skipped
  AppendAndUpdate,  // update matching rows, insert the others
  Copy,             // replace the destination's content (create the table when missing)
  Delete,           // delete the rows whose key fields match a source row
};

struct BatchMoveResult {
  int appended = 0;
  int updated = 0;
  int deleted = 0;
};

// source: an executed SELECT (any connection). destination: an open
// connection and a table name. keyFields: needed for Update, AppendAndUpdate
// and Delete.
bool BatchMove(QSqlQuery& source, const QSqlDatabase& destination, const QString& table,
               BatchMode mode, const QStringList& keyFields, BatchMoveResult* result,
               QString* error);

// The same into a table file by path (.dbf, .db, .txt, .csv); Copy creates the
// file when it does not exist, with field types taken from the source values.
bool CopyToTableFile(QSqlQuery& source, const QString& path, BatchMode mode,
                     const QStringList& keyFields, BatchMoveResult* result, QString* error);

}  // namespace xylor::dbtools

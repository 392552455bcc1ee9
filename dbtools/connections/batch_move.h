// Batch copy of a query's rows into a table, in the modes of the table
// window's copy command. Destination columns are matched to source columns
// by name (letter case ignored); the rest are left alone. The whole move is
// one transaction: an error, or a value a destination column would not hold
// exactly (a digit lost, a number rounded), leaves the destination as it was
// and names the record and the field.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include "dbtools/connections/bulk_step.h"

namespace xylor::dbtools {

enum class BatchMode {
  Append,           // insert every source row
  Update,           // update the rows whose key fields match; others are skipped
  AppendAndUpdate,  // update matching rows, insert the others
  Copy,             // replace the destination's content (create the table when missing,
                    // with the source's layout)
  Delete,           // delete the rows whose key fields match a source row
};

struct BatchMoveResult {
  int appended = 0;
  int updated = 0;  // source records that updated at least one row
  // Source records whose key matched more than one destination row, all of
  // which they updated: "record 2 (3 rows)", in source order.
  QStringList multipleMatches;
  int deleted = 0;
  // Source records that changed nothing (Update and Delete without a record
  // of the same key), and why.
  int skipped = 0;
  QString skippedWhy;
  bool tableCreated = false;
  // The user cancelled the move (step answered false): nothing was written.
  bool cancelled = false;
};

// "Records written: 3 (2 appended, 1 updated); deleted: 0; skipped: 1 (no
// record with the same key); failed: 0." A move that failed wrote nothing,
// so a result always has 0 failed records. Records that matched more than
// one row follow: " Records matching more than one row: record 2 (3 rows)."
QString BatchMoveSummary(const BatchMoveResult& result);

// source: an executed SELECT (any connection). destination: an open
// connection and a table name. keyFields: needed for Update, AppendAndUpdate
// and Delete. Copy and Append into a table that does not exist create it
// with the source's columns, types, widths and decimals.
// step (may be empty) hears of each source record; when it answers false the
// move is rolled back, result->cancelled is set and *error is kCancelledByUser.
bool BatchMove(QSqlQuery& source, const QSqlDatabase& destination, const QString& table,
               BatchMode mode, const QStringList& keyFields, BatchMoveResult* result,
               QString* error, const BulkStep& step = {});

// The same into a table file by path (.dbf, .db, .txt, .csv); Copy creates the
// file when it does not exist, with the source's layout: a field read from a
// dBase file keeps its width and decimals, other fields get what their
// values need (see copy_layout.h).
bool CopyToTableFile(QSqlQuery& source, const QString& path, BatchMode mode,
                     const QStringList& keyFields, BatchMoveResult* result, QString* error,
                     const BulkStep& step = {});

}  // namespace xylor::dbtools

// The table window's commands apart from the window: saving fields as text,
// copying the shown dataset to a table file, deleting all records.
#pragma once

#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/bulk_step.h"

#include <QString>
#include <QStringList>

#include <functional>

class QSqlQueryModel;
class QSqlTableModel;
class QWidget;

namespace xylor {

class SettingsKey;

// What the program gives the commands.
struct TableCommandSettings {
  // The program's settings key for the MS SQL connection, asked when the
  // copy runs (the key opens after start-up); empty or null: none.
  std::function<const SettingsKey*()> programKey;
};

// The process-wide settings; programs fill them at start-up.
TableCommandSettings& TableCommands();

// Before a table file is opened: for a dBase file that names no code page,
// the code page it is read and written in. The choice made for the file
// before (kept in the user's settings) is used again; otherwise the user
// chooses among the 8-bit code pages. False when the user cancelled (the file
// is then not opened); true at once for any other file.
bool ChooseCodePageOfFile(const QString& path, QWidget* parent);

// Writes "line", tab, the field names, CR LF, then per record its number from
// 1 and the fields' texts, tab-separated, CR LF (a text holding a tab, a line
// break or a quote in double quotes, RFC 4180), as 8-bit text in the code
// page of the table file the dataset shows (UTF-8 for anything else, which
// has no code page of its own). The file is replaced as a whole or not at all:
// an unknown field, a character the code page cannot hold (named with its
// record and field) or a failed write leaves the old file as it was. On
// success *records is the number of records written. step (may be empty)
// hears of each record; when it answers false nothing is written and *error
// is kCancelledByUser.
bool SaveFieldsAsText(QSqlQueryModel* dataSet, const QString& path, const QStringList& fields,
                      int* records, QString* error, const dbtools::BulkStep& step = {});

// Deletes every record the table model shows, in one transaction: on failure
// none is deleted and *error says why; on success *deleted is their number.
// step (may be empty) hears of the work as it goes; when it answers false
// nothing is deleted, *cancelled is set and *error is kCancelledByUser.
bool DeleteAllRecords(QSqlTableModel* table, int* deleted, QString* error,
                      const dbtools::BulkStep& step = {}, bool* cancelled = nullptr);

// What a copy by file name does with the file's extension: file databases
// are the Access and SQLite files of the file-database export.
enum class CopyTarget { TableFile, Spreadsheet, FileDatabase, Unsupported };
CopyTarget CopyTargetOf(const QString& path);

// Copies the dataset into a table file (.dbf, .db, .txt, .csv) in mode.
// A new file is created only when the copy succeeds: a failed copy leaves no
// file behind, and an existing one as it was.
// A cancelled copy (step answered false) is a failure with result->cancelled.
bool CopyDataSetToTableFile(QSqlQueryModel* dataSet, const QString& path, dbtools::BatchMode mode,
                            const QStringList& keyFields, dbtools::BatchMoveResult* result,
                            QString* error, const dbtools::BulkStep& step = {});

}  // namespace xylor

// The table window's commands apart from the window: saving fields as text,
// copying the shown dataset to a table file, a spreadsheet or an MS SQL
// table, deleting all records, and the places where the field tools plug in.
#pragma once

#include "dbtools/connections/batch_move.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSqlQueryModel;
class QSqlTableModel;
class QWidget;

namespace xylor {

class SettingsKey;
class TFormTable;

// Tools of other modules the commands call. An empty one makes its command
// say that it is not available; nothing is written then.
struct TableCommandHooks {
  // Copies the dataset into a file database (.mdb, .accdb).
  std::function<bool(QWidget* parent, QSqlQueryModel* dataSet, const QString& path, QString* error)>
      exportToFileDatabase;
  // The fill dialog for the window's dataset.
  std::function<void(TFormTable* window)> fill;
  // The text import of a file into the window's dataset; true when it ran.
  std::function<bool(TFormTable* window, const QString& path)> importText;
  // The memo view of a field, and its closing with the window.
  std::function<void(TFormTable* window, const QString& field)> memoView;
  std::function<void(TFormTable* window)> closeMemoViews;
  // The text-field analysis of a field at a screen position.
  std::function<void(TFormTable* window, const QString& field, const QPoint& at)> textFieldView;
  // The multiple field choice: the chosen names in list order, or nullopt
  // when cancelled. Without it a plain list dialog is used.
  std::function<std::optional<QStringList>(QWidget* parent, const QString& caption,
                                           const QStringList& fields)>
      chooseFields;
  // The program's settings key for the MS SQL connection; may be null.
  const SettingsKey* programKey = nullptr;
};

// The process-wide hooks; programs fill them at start-up.
TableCommandHooks& TableCommands();

// The fields "Save as text" offers: all but binary ones.
QStringList TextFieldNames(const QSqlQueryModel* dataSet);

// Writes "line", tab, the field names, CR LF, then per record its number from
// 1 and the fields' texts, tab-separated, CR LF (UTF-8). The file is replaced
// as a whole or not at all. An unknown field fails before anything is written.
bool SaveFieldsAsText(QSqlQueryModel* dataSet, const QString& path, const QStringList& fields,
                      QString* error);

// Deletes every record the table model shows, in one transaction: on failure
// none is deleted and *error says why.
bool DeleteAllRecords(QSqlTableModel* table, QString* error);

// What a copy by file name does with the file's extension: file databases
// are the Access and SQLite files of the file-database export.
enum class CopyTarget { TableFile, Spreadsheet, FileDatabase, Unsupported };
CopyTarget CopyTargetOf(const QString& path);

// Copies the dataset into a table file (.dbf, .db, .txt, .csv) in mode.
// A new file is created only when the copy succeeds: a failed copy leaves no
// file behind, and an existing one as it was.
bool CopyDataSetToTableFile(QSqlQueryModel* dataSet, const QString& path, dbtools::BatchMode mode,
                            const QStringList& keyFields, dbtools::BatchMoveResult* result,
                            QString* error);

}  // namespace xylor

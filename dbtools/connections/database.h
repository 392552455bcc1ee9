// Named database connections of the programs: a directory of table files
// (Paradox, dBase, text) seen through SQLite virtual tables, a SQLite database
// file, or an ODBC data source. One QSqlDatabase connection per name.
#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

#include "dbtools/connections/bulk_step.h"

struct sqlite3;

namespace xylor::dbtools {

enum class DatabaseKind {
  TableDirectory,  // an existing directory
  SQLiteFile,      // a file ending in .sqlite, .sqlite3 or .db3
  Odbc,            // a connection string ("DSN=name;...", "Driver={...};...")
  Unknown,
};

DatabaseKind KindOfTarget(const QString& target);

// Opens the connection connectionName on target (closing one of that name
// first). Returns false with a clear error when it cannot be opened.
bool OpenDatabase(const QString& connectionName, const QString& target, QString* error);
bool OpenTableDirectory(const QString& connectionName, const QString& directory, QString* error);
bool OpenSQLiteFile(const QString& connectionName, const QString& path, QString* error);
bool OpenOdbc(const QString& connectionName, const QString& connectionString, QString* error);

// Closes and removes the connection (every QSqlQuery on it must be gone).
void CloseDatabase(const QString& connectionName);

// Makes a table file created after opening visible on a table-directory
// connection (under its file name and its stem).
bool AttachTableFile(const QString& connectionName, const QString& path, QString* error);

// Makes one table file visible under a name of the caller's choice (file names
// of a directory can clash with each other's stems).
bool AttachTableFileAs(const QString& connectionName, const QString& path, const QString& tableName,
                       QString* error);

// Prepares sql on db and binds the named parameters (":name"; the names are
// given without the colon). A failed prepare is reported with the engine's
// text, not later as a parameter mismatch.
bool PrepareQuery(QSqlQuery* query, const QString& sql,
                  const QList<QPair<QString, QVariant>>& parameters, QString* error);

// A date value (days since 30 Dec 1899) from what a query returns for a date
// field: ISO text, QDate, QDateTime or a number.
std::optional<double> ToDateValue(const QVariant& value);

// The table names of a connection as its catalog lists them.
QStringList TableNames(const QString& connectionName);

// While one lives, the statements of a SQLite connection (a table directory
// or a SQLite file) call step every hundred steps of the engine, with the
// calls so far as done and total -1; when step answers false the statement
// stops with an "interrupted" error. Nothing on other connections. step runs
// inside the statement, so it must not use the connection itself.
class StatementSteps {
 public:
  StatementSteps(const QSqlDatabase& db, BulkStep step);
  ~StatementSteps();
  StatementSteps(const StatementSteps&) = delete;
  StatementSteps& operator=(const StatementSteps&) = delete;
  // Whether step stopped a statement.
  bool Stopped() const { return stopped_; }

 private:
  static int Handler(void* self);

  sqlite3* handle_ = nullptr;
  BulkStep step_;
  std::int64_t calls_ = 0;
  bool stopped_ = false;
};

}  // namespace xylor::dbtools

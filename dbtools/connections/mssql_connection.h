// The one MS SQL Server connection of a process: a QODBC connection named
// after the settings' ODBCname, opened from the settings file once the data
// source is in line with it (see mssql_settings.h), and the tables opened on
// it, kept until CloseMSSql.
#pragma once

#include "dbtools/connections/mssql_settings.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QSqlTableModel;

namespace xylor::dbtools {

// The login dialog: the user name to start with; returns user name and
// password, or nullopt when cancelled.
using MSSqlLoginPrompt = std::function<std::optional<std::pair<QString, QString>>(const QString&)>;

// The settings file in use; the default one until set.
QString MSSqlSettingsFile();
void SetMSSqlSettingsFile(const QString& path);

// Opens the connection (on a later call only reopens it) and, when table is
// given, opens that table. False when not connected: a settings or data-source
// failure (already shown through prompts.warn), a cancelled choice or login
// (error empty), or a database error (in *error, for the caller to show).
// With DataSourceWrites::Never the ODBC files are only read: the connection
// goes to the data source they define, or, when they define none of that
// name, to the settings' Driver, Server and Database directly.
bool ConnectMSSql(const QString& database, const QString& table, const SettingsKey* programKey,
                  const MSSqlPrompts& prompts, const MSSqlLoginPrompt& login, QString* error,
                  DataSourceWrites writes = DataSourceWrites::IfDiffers);
bool MSSqlConnected();
// The connection; invalid when none exists.
QSqlDatabase MSSqlDatabase();
// Closes the connection without releasing it; ConnectMSSql reopens it.
void CloseMSSqlConnectionOnly();
// Closes and releases every open table (last first) and the connection.
void CloseMSSql();

// Opens a table on the connection and keeps it in the list of open tables.
// Null with *error set when it cannot be opened.
QSqlTableModel* OpenMSSqlTable(const QString& table, QString* error);
// The open table of that name (letter case ignored), or null.
QSqlTableModel* FindMSSqlTable(const QString& table);
// A query on the connection with that text, prepared but not run.
std::optional<QSqlQuery> NewMSSqlQuery(const QString& sql, QString* error);
// The database's base tables through the ODBC catalog.
QStringList ListMSSqlTables();
bool MSSqlTableExists(const QString& table);

// The table's indexes as the ODBC catalog lists them: each index's fields in
// their order, ";"-separated ("yr;dy"), one entry per index.
QStringList MSSqlTableIndexes(const QString& table);

// Lets the user choose one of the table's indexes (those kept for it, else
// the catalog's), or, when it has none, define an index over one field
// (CREATE INDEX, names quoted as identifiers; an existing index is never
// created again). The result is the chosen index's fields, ";"-separated.
// Empty when the table cannot be opened (warned through prompts), nothing
// was chosen, or the index could not be created: then *serverError (when
// given) holds the server's own message, else it is warned too.
QString SelectMSSqlIndex(const QString& table, const MSSqlPrompts& prompts,
                         QString* serverError = nullptr);
// The index field names kept for an open table (";"-separated).
QString MSSqlIndexFieldNames(const QString& table);
void SetMSSqlIndexFieldNames(const QString& table, const QString& names);

}  // namespace xylor::dbtools

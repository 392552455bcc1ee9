// See mssql_connection.h.
#include "dbtools/connections/mssql_connection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <vector>

namespace xylor::dbtools {

namespace {

// One table opened through OpenMSSqlTable: the name as the caller gave it, the model that owns its
// rows, and the ";"-separated index field names kept for it. The names stay empty until
// SetMSSqlIndexFieldNames or SelectMSSqlIndex fills them.
struct OpenTable {
  QString name;
  std::unique_ptr<QSqlTableModel> model;
  QString indexFieldNames;
};

// Process-wide state of the one connection.
QString settingsFile;
// ConnectMSSql sets it to the settings' ODBCname once the QSqlDatabase is configured, and
// CloseMSSql clears it.
QString connectionName;  // empty: no connection
// The list is a function-local static, built on first use. Entries are appended in opening order,
// and CloseMSSql destroys them from the back.
std::vector<OpenTable>& Tables() {
  static std::vector<OpenTable> tables;
  return tables;
}

// Linear search with letter case ignored. When a name was opened twice, the earlier entry is the
// one found.
OpenTable* Find(const QString& table) {
  for (OpenTable& t : Tables()) {
    if (t.name.compare(table, Qt::CaseInsensitive) == 0) {
      return &t;
    }
  }
  return nullptr;
}

// An ODBC connection-string value, braced when it holds a separator.
QString OdbcValue(const QString& value) {
  // Only ';', '{' and '}' force braces, and inside braces each '}' is doubled. So "a;b" becomes
  // "{a;b}" and "x}y" becomes "{x}}y}".
  if (!value.contains(u';') && !value.contains(u'{') && !value.contains(u'}')) {
    return value;
  }
  QString v = value;
  v.replace(QStringLiteral("}"), QStringLiteral("}}"));
  return u'{' + v + u'}';
}

}  // namespace

QString MSSqlSettingsFile() {
  // An empty path means none was set, so the default settings file is used.
  return settingsFile.isEmpty() ? DefaultMSSqlSettingsFile() : settingsFile;
}

void SetMSSqlSettingsFile(const QString& path) {
  settingsFile = path;
}

bool MSSqlConnected() {
  // A connection that is registered but closed, as after CloseMSSqlConnectionOnly, counts as not
  // connected.
  return !connectionName.isEmpty() && MSSqlDatabase().isOpen();
}

QSqlDatabase MSSqlDatabase() {
  // The false argument looks the connection up without opening it. With no name the result is an
  // invalid QSqlDatabase.
  return connectionName.isEmpty() ? QSqlDatabase() : QSqlDatabase::database(connectionName, false);
}

bool ConnectMSSql(const QString& database, const QString& table, const SettingsKey* programKey,
                  const MSSqlPrompts& prompts, const MSSqlLoginPrompt& login, QString* error,
                  DataSourceWrites writes) {
  // error must not be null. It is cleared first so that a cancelled choice or login returns false
  // with it empty.
  error->clear();
  // The settings are read and the connection configured only on the first call. Later calls go
  // straight to the reopen below and keep the open tables.
  if (connectionName.isEmpty()) {
    settingsFile = MSSqlSettingsFile();
    MSSqlConnectionPlan plan;
    if (PrepareMSSqlConnection(settingsFile, database, programKey, prompts, &plan, writes) !=
        MSSqlPrepareResult::Ready) {
      return false;
    }
    QString user = plan.userName;
    // A password without a user name is dropped.
    QString password = user.isEmpty() ? QString() : plan.password;
    // A login answer replaces both user name and password. Without a login callback the values
    // from the settings are used unchanged.
    if (plan.loginPrompt && login) {
      const auto answer = login(user);
      if (!answer) {
        return false;
      }
      user = answer->first;
      password = answer->second;
    }
    // A connection already registered under the data source name is reused rather than added
    // again.
    QSqlDatabase db = QSqlDatabase::contains(plan.odbcName)
                          ? QSqlDatabase::database(plan.odbcName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QODBC"), plan.odbcName);
    // The connection string is built from the settings' own driver, server and database only when
    // nothing may be written and no user or system DSN of that name exists.
    if (writes == DataSourceWrites::Never && !DataSourceDefined(plan.odbcName)) {
      // Nothing to read the data source from and nothing may be written:
      // the settings name the driver and the server themselves.
      const QString driver =
          plan.driver.contains(u'}') ? OdbcValue(plan.driver) : u'{' + plan.driver + u'}';
      // The driver is always braced: "SQL Server" gives "{SQL Server}", and a name holding '}'
      // goes through OdbcValue, which doubles it. Trusted_Connection=Yes is appended only for a
      // trusted connection.
      db.setDatabaseName(
          QStringLiteral("DRIVER=") + driver + QStringLiteral(";Server=") + OdbcValue(plan.server) +
          QStringLiteral(";Database=") + OdbcValue(plan.database) +
          (plan.trusted ? QStringLiteral(";Trusted_Connection=Yes;") : QStringLiteral(";")));
    } else {
      // QODBC puts "DSN=" in front of a name without "DRIVER=" or "SERVER=".
      db.setDatabaseName(OdbcValue(plan.odbcName) + QStringLiteral(";Database=") +
                         OdbcValue(plan.database) + QStringLiteral(";"));
    }
    db.setUserName(user);
    db.setPassword(password);
    // Of the alias parameters only the access mode means something to ODBC.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_WRITE"));
    // This is set only after configuration, so MSSqlDatabase below finds this connection. A failed
    // open still leaves it registered, and a later call only retries the open.
    connectionName = plan.odbcName;
    // Tables of an earlier connection are dropped along with it.
    Tables().clear();
  }
  QSqlDatabase db = MSSqlDatabase();
  // An open connection is left as it is. On failure the driver's text is used, or a generic
  // message when the driver gives none.
  if (!db.isOpen() && !db.open()) {
    *error = db.lastError().text();
    if (error->isEmpty()) {
      *error = QStringLiteral("Cannot connect to ODBC data source ") + connectionName;
    }
    return false;
  }
  // With no table, being connected is enough. Otherwise the table must open, and it is then added
  // to the open tables.
  return table.isEmpty() || OpenMSSqlTable(table, error) != nullptr;
}

void CloseMSSqlConnectionOnly() {
  // Only the connection is closed. Its registration and the open tables stay, so ConnectMSSql can
  // reopen it.
  if (!connectionName.isEmpty()) {
    MSSqlDatabase().close();
  }
}

void CloseMSSql() {
  if (connectionName.isEmpty()) {
    return;
  }
  // Models are destroyed last-opened first, and before the connection goes, since each one holds
  // the QSqlDatabase.
  while (!Tables().empty()) {
    Tables().pop_back();
  }
  {
    // The copy is scoped so that it is gone before removeDatabase. Qt requires no QSqlDatabase
    // object of that connection to remain when it is removed.
    QSqlDatabase db = MSSqlDatabase();
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
  connectionName.clear();
}

QSqlTableModel* OpenMSSqlTable(const QString& table, QString* error) {
  if (!MSSqlConnected()) {
    *error = QStringLiteral("No MS SQL connection is open.");
    return nullptr;
  }
  // The model has no parent; the list entry owns it through the unique_ptr.
  auto model = std::make_unique<QSqlTableModel>(nullptr, MSSqlDatabase());
  // Edits stay in the model until submitAll is called.
  model->setEditStrategy(QSqlTableModel::OnManualSubmit);
  // Quoted, so the catalog lookup keeps the name's letter case and blanks.
  model->setTable(MSSqlDatabase().driver()->escapeIdentifier(table, QSqlDriver::TableName));
  // An empty table name or a failed select is reported with the model's error text.
  if (model->tableName().isEmpty() || !model->select()) {
    *error = QStringLiteral("Cannot open MS SQL table ") + table + QStringLiteral(": ") +
             model->lastError().text();
    return nullptr;
  }
  // Opening the same name twice adds a second entry. The returned pointer stays valid until
  // CloseMSSql, because the vector moves unique_ptrs and never the models themselves.
  Tables().push_back({table, std::move(model), QString()});
  return Tables().back().model.get();
}

QSqlTableModel* FindMSSqlTable(const QString& table) {
  OpenTable* t = Find(table);
  return t ? t->model.get() : nullptr;
}

std::optional<QSqlQuery> NewMSSqlQuery(const QString& sql, QString* error) {
  if (!MSSqlConnected()) {
    *error = QStringLiteral("No MS SQL connection is open.");
    return std::nullopt;
  }
  QSqlQuery query(MSSqlDatabase());
  // A failed prepare returns nullopt with the driver's text. Otherwise the query is returned
  // without being run.
  if (!query.prepare(sql)) {
    *error = query.lastError().text();
    return std::nullopt;
  }
  return query;
}

QStringList ListMSSqlTables() {
  // Only base tables (QSql::Tables) are listed, not views or system tables. The list is empty when
  // not connected.
  return MSSqlConnected() ? MSSqlDatabase().tables(QSql::Tables) : QStringList();
}

bool MSSqlTableExists(const QString& table) {
  // The catalog is asked on each call; the list of open tables is not consulted.
  return ListMSSqlTables().contains(table, Qt::CaseInsensitive);
}

QString MSSqlIndexFieldNames(const QString& table) {
  const OpenTable* t = Find(table);
  return t ? t->indexFieldNames : QString();
}

void SetMSSqlIndexFieldNames(const QString& table, const QString& names) {
  if (OpenTable* t = Find(table)) {
    t->indexFieldNames = names;
  }
}

QStringList MSSqlTableIndexes(const QString& table) {
  QSqlDatabase db = MSSqlDatabase();
  if (!MSSqlConnected()) {
    return {};
  }
  // QODBC hands out its connection handle; the catalog call needs it.
  const QVariant handle = db.driver()->handle();
  // Without a valid native handle the result is empty, just as it is when not connected.
  if (!handle.isValid() || handle.data() == nullptr) {
    return {};
  }
  // The variant holds the SQLHDBC itself. The connection stays with the driver, and only the
  // statement handle allocated here is freed.
  SQLHDBC hdbc = *static_cast<SQLHDBC const*>(handle.constData());
  SQLHSTMT statement = SQL_NULL_HSTMT;
  if (hdbc == nullptr || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &statement))) {
    return {};
  }
  QList<std::pair<QString, QStringList>> indexes;  // name, fields in order
  const std::u16string name = table.toStdU16String();
  // SQLStatisticsW takes a non-const buffer, so the name is copied. Its length is passed in UTF-16
  // units.
  std::u16string buffer(name);
  // Catalog and schema are passed as null. SQL_INDEX_ALL includes non-unique indexes, and
  // SQL_QUICK does not make the server recompute statistics.
  if (SQL_SUCCEEDED(SQLStatisticsW(
          statement, nullptr, 0, nullptr, 0, reinterpret_cast<SQLWCHAR*>(buffer.data()),
          static_cast<SQLSMALLINT>(buffer.size()), SQL_INDEX_ALL, SQL_QUICK))) {
    auto text = [&](SQLUSMALLINT column) {
      // Reads one result column as UTF-16. A null value or a failed read gives an empty string.
      SQLWCHAR value[512];
      SQLLEN length = 0;
      if (!SQL_SUCCEEDED(
              SQLGetData(statement, column, SQL_C_WCHAR, value, sizeof value, &length)) ||
          length <= 0) {
        return QString();
      }
      // length is in bytes, so 10 bytes give 5 units. The cap of 511 units leaves room for the
      // terminator and cuts longer values short.
      const auto units = std::min<SQLLEN>(length / static_cast<SQLLEN>(sizeof(SQLWCHAR)), 511);
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(value), units);
    };
    // In the ODBC statistics layout, column 6 is the index name, 7 the row type and 9 the column
    // name. Rows come ordered by index and ordinal position, so each index's fields are appended
    // in order.
    while (SQL_SUCCEEDED(SQLFetch(statement))) {
      SQLSMALLINT type = 0;
      SQLLEN length = 0;
      SQLGetData(statement, 7, SQL_C_SSHORT, &type, 0, &length);
      // SQL_TABLE_STAT rows describe the table itself and name no index.
      if (type == SQL_TABLE_STAT) {
        continue;
      }
      const QString index = text(6);
      const QString column = text(9);
      if (index.isEmpty() || column.isEmpty()) {
        continue;
      }
      // Indexes are grouped by name in the order they are first seen. For example, rows (PK, yr)
      // and (PK, dy) give ("PK", ["yr", "dy"]).
      auto it = std::find_if(indexes.begin(), indexes.end(),
                             [&](const auto& entry) { return entry.first == index; });
      if (it == indexes.end()) {
        indexes.append({index, {}});
        it = indexes.end() - 1;
      }
      it->second << column;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  // Two indexes over the same fields in the same order give one entry. A PK on yr;dy and a second
  // index on yr;dy yield only "yr;dy".
  QStringList entries;
  for (const auto& [index, fields] : indexes) {
    const QString entry = fields.join(u';');
    if (!entries.contains(entry)) {
      entries << entry;
    }
  }
  return entries;
}

QString SelectMSSqlIndex(const QString& table, const MSSqlPrompts& prompts, QString* serverError) {
  QString error;
  OpenTable* t = Find(table);
  // A table that is not yet open is opened here, and it stays in the list of open tables
  // afterwards.
  if (t == nullptr && OpenMSSqlTable(table, &error) != nullptr) {
    t = Find(table);
  }
  const auto warn = [&](const QString& text) {
    if (prompts.warn) {
      prompts.warn(text, false);
    }
  };
  if (t == nullptr) {
    warn(QStringLiteral("Cannot open MS SQL table ") + table + QStringLiteral("."));
    return {};
  }
  // Without a choose callback nothing can be picked, so the result is empty and no warning is
  // shown.
  if (!prompts.choose) {
    return {};
  }
  // The server's indexes count as the table's index field names, so an
  // index made by an earlier copy (or by the table's owner) is used again.
  const QStringList indexes = t->indexFieldNames.isEmpty()
                                  ? MSSqlTableIndexes(t->name)
                                  : t->indexFieldNames.split(u';', Qt::SkipEmptyParts);
  // The kept or catalog indexes are offered. After a choice the model is cleared, and the chosen
  // entry becomes the table's kept names.
  if (!indexes.isEmpty()) {
    const auto chosen =
        prompts.choose(QStringLiteral("Select index"), QStringLiteral("Field"), indexes, -1, false);
    if (!chosen) {
      return {};
    }
    t->model->clear();
    t->indexFieldNames = *chosen;
    return t->indexFieldNames;
  }
  // When the table has no index, every field of the model's record is offered. The chosen field
  // gets a single-field index named after it.
  QStringList fields;
  const QSqlRecord record = t->model->record();
  for (int i = 0; i < record.count(); ++i) {
    fields << record.fieldName(i);
  }
  const auto chosen = prompts.choose(QStringLiteral("Define new index"), QStringLiteral("Field"),
                                     fields, -1, false);
  if (!chosen) {
    return {};
  }
  t->model->clear();
  const QSqlDriver* driver = MSSqlDatabase().driver();
  // PostgreSQL names indexes per schema, not per table: the table's name
  // keeps the index's name from clashing with another table's.
  const QString indexName =
      driver->dbmsType() == QSqlDriver::PostgreSQL ? t->name + u'_' + *chosen : *chosen;
  // The index name, the table and the field are each escaped as identifiers before being joined
  // into the statement.
  QSqlQuery query(MSSqlDatabase());
  if (!query.exec(QStringLiteral("CREATE INDEX ") +
                  driver->escapeIdentifier(indexName, QSqlDriver::TableName) +
                  QStringLiteral(" ON ") +
                  driver->escapeIdentifier(t->name, QSqlDriver::TableName) + QStringLiteral(" (") +
                  driver->escapeIdentifier(*chosen, QSqlDriver::FieldName) + QStringLiteral(")"))) {
    const QString message = query.lastError().text();
    // The server's message goes to serverError when the caller passed one, otherwise to
    // prompts.warn.
    if (serverError != nullptr) {
      *serverError = message;
    } else {
      warn(message);
    }
    return {};
  }
  // The names are kept only after CREATE INDEX succeeds, so the next call offers them from the
  // kept names.
  t->indexFieldNames = *chosen;
  return *chosen;
}

}  // namespace xylor::dbtools

// Named connections; see database.h.
#include "dbtools/connections/database.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

#include <cmath>

#include "common/qdate_values.h"
#include "dbtools/formats/value_class.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {

namespace {

sqlite3* HandleOf(const QSqlDriver* driver) {
  // The QSQLITE driver's handle is a QVariant holding sqlite3*. The type name check makes every
  // other driver, such as ODBC, give nullptr.
  const QVariant handle = driver != nullptr ? driver->handle() : QVariant();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
    return nullptr;
  }
  return *static_cast<sqlite3* const*>(handle.data());
}

sqlite3* HandleOf(const QSqlDatabase& db) {
  return HandleOf(db.driver());
}

// On a table directory, CREATE TABLE creates a table file; see
// TableDirectoryStatement.
bool StatementForConnection(const QSqlDriver* driver, const QString& sql, QString* statement,
                            QString* error) {
  sqlite3* db = HandleOf(driver);
  if (db == nullptr) {
    // Connections not on SQLite run the statement unchanged; the caller has already set *statement
    // to sql.
    return true;
  }
  std::string text;
  std::string message;
  if (!TableDirectoryStatement(db, sql.toStdString(), &text, &message)) {
    *error = QString::fromStdString(message);
    return false;
  }
  *statement = QString::fromStdString(text);
  return true;
}

QSqlDatabase AddConnection(const QString& driver, const QString& connectionName) {
  // Any connection of the same name is closed and removed first, so reopening a name starts from a
  // fresh connection.
  CloseDatabase(connectionName);
  return QSqlDatabase::addDatabase(driver, connectionName);
}

}  // namespace

DatabaseKind KindOfTarget(const QString& target) {
  // Text with both '=' and ';' counts as an ODBC string before the file system is asked, even if a
  // directory has such a name. "DSN=orders" alone is caught by the next test.
  if (target.contains(QLatin1Char('=')) && target.contains(QLatin1Char(';'))) {
    return DatabaseKind::Odbc;
  }
  if (target.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive) ||
      target.startsWith(QLatin1String("Driver="), Qt::CaseInsensitive)) {
    return DatabaseKind::Odbc;
  }
  const QFileInfo info(target);
  if (info.isDir()) {
    return DatabaseKind::TableDirectory;
  }
  const QString suffix = info.suffix().toLower();
  if (suffix == QLatin1String("sqlite") || suffix == QLatin1String("sqlite3") ||
      suffix == QLatin1String("db3")) {
    return DatabaseKind::SQLiteFile;
  }
  // A path that does not exist, and files of any other suffix, land here.
  return DatabaseKind::Unknown;
}

bool OpenDatabase(const QString& connectionName, const QString& target, QString* error) {
  switch (KindOfTarget(target)) {
    case DatabaseKind::TableDirectory:
      return OpenTableDirectory(connectionName, target, error);
    case DatabaseKind::SQLiteFile:
      return OpenSQLiteFile(connectionName, target, error);
    case DatabaseKind::Odbc:
      return OpenOdbc(connectionName, target, error);
    case DatabaseKind::Unknown:
      break;
  }
  *error = QStringLiteral(
               "%1 is neither a table directory, a SQLite database file nor an ODBC "
               "connection string")
               .arg(target);
  return false;
}

bool OpenTableDirectory(const QString& connectionName, const QString& directory, QString* error) {
  if (!QFileInfo(directory).isDir()) {
    *error = QStringLiteral("The table directory %1 does not exist").arg(directory);
    return false;
  }
  QSqlDatabase db = AddConnection(QStringLiteral("QSQLITE"), connectionName);
  if (!db.isValid()) {
    *error = QStringLiteral("The SQLite driver of Qt is not available");
    return false;
  }
  // The SQLite database itself lives in memory; the table files are reached through
  // RegisterTableDirectory, given the absolute directory.
  db.setDatabaseName(QStringLiteral(":memory:"));
  if (!db.open()) {
    *error = db.lastError().text();
    return false;
  }
  sqlite3* handle = HandleOf(db);
  if (handle == nullptr) {
    *error = QStringLiteral("The SQLite driver of Qt gives no handle");
    return false;
  }
  std::string message;
  const QString absolute = QDir(directory).absolutePath();
  if (RegisterTableDirectory(handle, absolute.toStdString(), &message) != SQLITE_OK) {
    *error = QString::fromStdString(message);
    return false;
  }
  return true;
}

bool OpenSQLiteFile(const QString& connectionName, const QString& path, QString* error) {
  // Checked first because SQLite's open creates a missing file as an empty database.
  if (!QFileInfo(path).isFile()) {
    *error = QStringLiteral("The SQLite database %1 does not exist").arg(path);
    return false;
  }
  QSqlDatabase db = AddConnection(QStringLiteral("QSQLITE"), connectionName);
  db.setDatabaseName(path);
  if (!db.open()) {
    *error =
        QStringLiteral("Cannot open the SQLite database %1: %2").arg(path, db.lastError().text());
    return false;
  }
  // A file that is no SQLite database only shows on the first read.
  QSqlQuery probe(db);
  if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"))) {
    *error = QStringLiteral("Cannot open the SQLite database %1: %2")
                 .arg(path, probe.lastError().text());
    // The probe is dropped before the connection is removed, so no query still uses it.
    probe = QSqlQuery();
    CloseDatabase(connectionName);
    return false;
  }
  return true;
}

bool OpenOdbc(const QString& connectionName, const QString& connectionString, QString* error) {
  QSqlDatabase db = AddConnection(QStringLiteral("QODBC"), connectionName);
  if (!db.isValid()) {
    *error = QStringLiteral("The ODBC driver of Qt is not available");
    return false;
  }
  // Qt's ODBC driver passes strings naming DRIVER= or SERVER= as they are and
  // puts "DSN=" before anything else, so a leading "DSN=" must go.
  QString name = connectionString;
  // "DSN=orders" becomes "orders"; a string that also names DRIVER= or SERVER= stays whole.
  if (name.startsWith(QLatin1String("DSN="), Qt::CaseInsensitive) &&
      !name.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) &&
      !name.contains(QLatin1String("SERVER="), Qt::CaseInsensitive)) {
    name = name.mid(4);
  }
  db.setDatabaseName(name);
  if (!db.open()) {
    *error =
        QStringLiteral("Cannot connect to %1: %2").arg(connectionString, db.lastError().text());
    return false;
  }
  return true;
}

void CloseDatabase(const QString& connectionName) {
  if (!QSqlDatabase::contains(connectionName)) {
    return;
  }
  {
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
}

bool AttachTableFile(const QString& connectionName, const QString& path, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(connectionName, false);
  // Only an open connection on SQLite has a handle; others are refused with the same message.
  sqlite3* handle = db.isOpen() ? HandleOf(db) : nullptr;
  if (handle == nullptr) {
    *error = QStringLiteral("%1 is no open table directory").arg(connectionName);
    return false;
  }
  std::string message;
  if (dbtools::AttachTableFile(handle, QFileInfo(path).absoluteFilePath().toStdString(),
                               &message) != SQLITE_OK) {
    *error = QString::fromStdString(message);
    return false;
  }
  return true;
}

bool AttachTableFileAs(const QString& connectionName, const QString& path, const QString& tableName,
                       QString* error) {
  QSqlDatabase db = QSqlDatabase::database(connectionName, false);
  sqlite3* handle = db.isOpen() ? HandleOf(db) : nullptr;
  if (handle == nullptr) {
    *error = QStringLiteral("%1 is no open table directory").arg(connectionName);
    return false;
  }
  const std::string name = tableName.toStdString();
  const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
  // %w and %Q quote the name and the path, whatever characters they hold.
  char* sql = sqlite3_mprintf("CREATE VIRTUAL TABLE \"%w\" USING %s(%Q)", name.c_str(),
                              kTableModuleName, file.c_str());
  char* message = nullptr;
  const int status = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
  // The statement text is freed right after running; the error message is copied into *error
  // before it is freed.
  sqlite3_free(sql);
  if (status != SQLITE_OK) {
    *error = QString::fromUtf8(message != nullptr ? message : sqlite3_errstr(status));
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool PrepareQuery(QSqlQuery* query, const QString& sql,
                  const QList<QPair<QString, QVariant>>& parameters, QString* error) {
  QString statement = sql;
  if (!StatementForConnection(query->driver(), sql, &statement, error)) {
    return false;
  }
  if (!query->prepare(statement)) {
    *error = query->lastError().text();
    if (sqlite3* db = HandleOf(query->driver())) {
      *error = QString::fromStdString(ExplainMissingTable(db, error->toStdString()));
    }
    return false;
  }
  for (const auto& [name, value] : parameters) {
    // Parameter names may come with or without the colon: "id" binds ":id".
    const QString placeholder = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    query->bindValue(placeholder, value);
  }
  return true;
}

std::optional<double> ToDateValue(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  switch (value.metaType().id()) {
    case QMetaType::QDate:
      return DateValueOf(value.toDate());
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      // The time adds the fraction of a day: 18:00 adds 64800000 / 86400000 = 0.75.
      return DateValueOf(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    default:
      break;
  }
  if (const ValueClass kind = ClassOfType(value.metaType().id());
      kind == ValueClass::Integer || kind == ValueClass::Real) {
    // Numbers pass as they are, already date values.
    return value.toDouble();
  }
  const QString text = value.toString().trimmed();
  // Exactly 10 characters are tried as a bare ISO date first.
  if (text.size() == 10) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) {
      return DateValueOf(date);
    }
  }
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) {
    QString t = text;
    // A space between date and time, as in yyyy-MM-dd HH:mm:ss, is turned into the ISO 'T' for a
    // second try.
    dt = QDateTime::fromString(t.replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
  }
  if (dt.isValid()) {
    return DateValueOf(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
  }
  bool ok = false;
  // Last, numeric text is read as a date value; text that is none of these gives nullopt.
  const double number = text.toDouble(&ok);
  if (ok && std::isfinite(number)) {
    return number;
  }
  return std::nullopt;
}

QStringList TableNames(const QString& connectionName) {
  return QSqlDatabase::database(connectionName, false).tables();
}

StatementSteps::StatementSteps(const QSqlDatabase& db, BulkStep step) : step_(std::move(step)) {
  // The handler is installed only when there is a step and the connection is an open SQLite one;
  // otherwise the object does nothing.
  handle_ = step_ && db.isOpen() ? HandleOf(db) : nullptr;
  if (handle_ != nullptr) {
    // SQLite calls the handler about every 100 virtual machine instructions of a running
    // statement, with this object as its argument.
    sqlite3_progress_handler(handle_, 100, &StatementSteps::Handler, this);
  }
}

StatementSteps::~StatementSteps() {
  if (handle_ != nullptr) {
    // Removing the handler keeps SQLite from calling into a destroyed object, so the object must
    // outlive the statements it watches.
    sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
  }
}

int StatementSteps::Handler(void* self) {
  auto* steps = static_cast<StatementSteps*>(self);
  // Each call counts as one more step, with total -1 since the amount of work is unknown. Once the
  // step answers false it is not asked again.
  if (!steps->stopped_ && !steps->step_(++steps->calls_, -1)) {
    steps->stopped_ = true;
  }
  // A nonzero answer makes SQLite interrupt the running statement.
  return steps->stopped_ ? 1 : 0;
}

}  // namespace xylor::dbtools

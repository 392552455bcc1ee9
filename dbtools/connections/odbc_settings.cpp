// See odbc_settings.h.
#include "dbtools/connections/odbc_settings.h"

#include <odbcinst.h>

#include <QByteArray>
#include <QDir>

#include <cstdlib>

namespace xylor::dbtools {

namespace {

// Selects the scope for the calls in its lifetime and restores both scopes.
class ScopeGuard {
 public:
  explicit ScopeGuard(DsnScope scope) {
    SQLSetConfigMode(scope == DsnScope::User ? ODBC_USER_DSN : ODBC_SYSTEM_DSN);
  }
  ~ScopeGuard() { SQLSetConfigMode(ODBC_BOTH_DSN); }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
};

QString InstallerError() {
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH + 1] = {};
  WORD length = 0;
  if (SQLInstallerError(1, &code, message, sizeof message - 1, &length) == SQL_SUCCESS ||
      length > 0) {
    return QString::fromLocal8Bit(message);
  }
  return QStringLiteral("unknown odbcinst error");
}

}  // namespace

bool WriteDataSourceEntry(DsnScope scope, const QString& dsn, const QString& key,
                          const QString& value, QString* error) {
  ScopeGuard guard(scope);
  const QByteArray section = dsn.toUtf8();
  const QByteArray k = key.toUtf8();
  const QByteArray v = value.toUtf8();
  if (!SQLWritePrivateProfileString(section.constData(), k.constData(), v.constData(),
                                    "odbc.ini")) {
    *error = QStringLiteral("Cannot write ODBC entry %1/%2: %3").arg(dsn, key, InstallerError());
    return false;
  }
  return true;
}

QString ReadDataSourceEntry(DsnScope scope, const QString& dsn, const QString& key) {
  ScopeGuard guard(scope);
  const QByteArray section = dsn.toUtf8();
  const QByteArray k = key.toUtf8();
  char buffer[4096] = {};
  const int n = SQLGetPrivateProfileString(section.constData(), k.constData(), "", buffer,
                                           sizeof buffer, "odbc.ini");
  return n > 0 ? QString::fromUtf8(buffer, n) : QString();
}

bool RegisterDataSource(DsnScope scope, const QString& dsn, const QString& driverName,
                        QString* error) {
  return WriteDataSourceEntry(scope, QStringLiteral("ODBC Data Sources"), dsn, driverName, error) &&
         WriteDataSourceEntry(scope, dsn, QStringLiteral("Driver"), driverName, error);
}

QStringList DataSourceNames(DsnScope scope) {
  ScopeGuard guard(scope);
  char buffer[16384] = {};
  const int n = SQLGetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "odbc.ini");
  QStringList names;
  // The sections come as a list of NUL-terminated names.
  for (int start = 0; start < n;) {
    const QString name = QString::fromUtf8(buffer + start);
    if (name.isEmpty()) {
      break;
    }
    if (name != QLatin1String("ODBC Data Sources") && name != QLatin1String("ODBC")) {
      names << name;
    }
    start += static_cast<int>(qstrlen(buffer + start)) + 1;
  }
  return names;
}

QString DataSourceFile(DsnScope scope) {
  if (scope == DsnScope::User) {
    const char* user = std::getenv("ODBCINI");
    return user && *user ? QString::fromLocal8Bit(user) : QDir::homePath() + "/.odbc.ini";
  }
  const char* system = std::getenv("ODBCSYSINI");
  return (system && *system ? QString::fromLocal8Bit(system) : QStringLiteral("/etc")) +
         "/odbc.ini";
}

QStringList InstalledDrivers() {
  char buffer[16384] = {};
  if (!SQLGetInstalledDrivers(buffer, sizeof buffer - 1, nullptr)) {
    return {};
  }
  QStringList names;
  for (const char* p = buffer; *p != '\0'; p += qstrlen(p) + 1) {
    names << QString::fromUtf8(p);
  }
  return names;
}

}  // namespace xylor::dbtools

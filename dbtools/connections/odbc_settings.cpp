// See odbc_settings.h.
#include "dbtools/connections/odbc_settings.h"

#include <odbcinst.h>
#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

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
  // Read from the file itself: odbcinst keeps answers for 20 seconds and does
  // not drop them when an entry is written, so a check right after a write
  // would see the old value.
  QFile file(DataSourceFile(scope));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return {};
  }
  bool inSection = false;
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      inSection = line.mid(1, line.size() - 2).trimmed().compare(dsn, Qt::CaseInsensitive) == 0;
    } else if (inSection && !line.startsWith(u'#') && !line.startsWith(u';')) {
      const qsizetype eq = line.indexOf(u'=');
      if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
        return line.mid(eq + 1).trimmed();
      }
    }
  }
  return {};
}

bool RegisterDataSource(DsnScope scope, const QString& dsn, const QString& driverName,
                        QString* error) {
  return WriteDataSourceEntry(scope, QStringLiteral("ODBC Data Sources"), dsn, driverName, error) &&
         WriteDataSourceEntry(scope, dsn, QStringLiteral("Driver"), driverName, error);
}

QStringList DataSourceNames(DsnScope scope) {
  // From the file itself, for the reason given above.
  QFile file(DataSourceFile(scope));
  QStringList names;
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return names;
  }
  while (!file.atEnd()) {
    const QString line = QString::fromUtf8(file.readLine()).trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      if (name != QLatin1String("ODBC Data Sources") && name != QLatin1String("ODBC")) {
        names << name;
      }
    }
  }
  return names;
}

QString DataSourceFile(DsnScope scope) {
  if (scope == DsnScope::User) {
    const char* user = std::getenv("ODBCINI");
    if (user && *user) {
      return QString::fromLocal8Bit(user);
    }
    // unixODBC takes the account's home directory, not HOME: a HOME that
    // differs must not make the check read one file while it writes another.
    const passwd* account = getpwuid(getuid());
    const QString home = account && account->pw_dir && *account->pw_dir
                             ? QString::fromLocal8Bit(account->pw_dir)
                             : QDir::homePath();
    return home + "/.odbc.ini";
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

// See odbc_settings.h.
#include "dbtools/connections/odbc_settings.h"

#include <odbcinst.h>
#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

#include "common/save_file.h"

namespace xylor::dbtools {

namespace {

// odbcinst keeps what it read of the DSN files and drops it only when it
// writes a file itself: a write into a scratch file of its own makes the
// driver manager read the files again at the next connection.
void ForgetCachedDataSources() {
  QTemporaryDir scratch;
  if (scratch.isValid()) {
    const QByteArray path = QFile::encodeName(scratch.filePath("scratch.ini"));
    SQLWritePrivateProfileString("scratch", "entry", "value", path.constData());
  }
}

}  // namespace

bool WriteDataSourceEntry(DsnScope scope, const QString& dsn, const QString& key,
                          const QString& value, QString* error) {
  // Edited line by line rather than through odbcinst, which writes the whole
  // file back from what it parsed and so drops comments: only the key's line
  // changes (or is added), everything else stays as it was, and the file is
  // replaced at once through a temporary file.
  const QString path = DataSourceFile(scope);
  QFile file(path);
  QByteArray text;
  std::optional<QFileDevice::Permissions> permissions;
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("Cannot write ODBC entry %1/%2: %3: %4")
                   .arg(dsn, key, path, file.errorString());
      return false;
    }
    text = file.readAll();
    file.close();
    permissions = file.permissions();
  }
  const QByteArray lineBreak = text.contains("\r\n") ? "\r\n" : "\n";
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) {
    lines.removeLast();  // the file's last line break
  }
  const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
  bool inSection = false;
  qsizetype sectionEnd = -1;  // after the section's last entry
  qsizetype found = -1;
  for (qsizetype i = 0; i < lines.size() && found < 0; ++i) {
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      if (inSection) {
        break;
      }
      inSection = line.mid(1, line.size() - 2).trimmed().compare(dsn, Qt::CaseInsensitive) == 0;
      if (inSection) {
        sectionEnd = i + 1;
      }
    } else if (inSection && !line.isEmpty() && !line.startsWith(u'#') && !line.startsWith(u';')) {
      const qsizetype eq = line.indexOf(u'=');
      if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
        found = i;
      }
      sectionEnd = i + 1;
    }
  }
  if (found >= 0) {
    const bool carriageReturn = lines[found].endsWith('\r');
    lines[found] = entry + (carriageReturn ? "\r" : "");
  } else if (sectionEnd >= 0) {
    lines.insert(sectionEnd, entry);
  } else {
    if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) {
      lines.append(QByteArray());
    }
    lines.append('[' + dsn.toUtf8() + ']');
    lines.append(entry);
  }
  QByteArray out;
  for (const QByteArray& line : lines) {
    out += line;
    out += line.endsWith('\r') ? QByteArray("\n") : lineBreak;
  }
  QString why;
  if (!SaveFileBytes(path, out, &why, permissions)) {
    *error = QStringLiteral("Cannot write ODBC entry %1/%2: %3").arg(dsn, key, why);
    return false;
  }
  ForgetCachedDataSources();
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

// See mssql_settings.h.
#include "dbtools/connections/mssql_settings.h"

#include "common/settings/app_directories.h"
#include "common/settings/settings_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdint>

namespace xylor::dbtools {

namespace {

// The scrambling's running key: start value, multiplier and addend. Every
// program that reads or writes settings files uses these through this file.
constexpr std::uint16_t kScrambleStart = 0x5A3C;
constexpr std::uint16_t kScrambleMultiplier = 52845;
constexpr std::uint16_t kScrambleAddend = 22719;

// The key advances from the scrambled byte, not the plain one, so scrambling and unscrambling step
// through the same sequence of keys. The result is cut to 16 bits.
std::uint16_t NextKey(std::uint16_t key, std::uint8_t scrambled) {
  return static_cast<std::uint16_t>(
      kScrambleAddend - kScrambleMultiplier * static_cast<std::uint16_t>(key + scrambled));
}

// For odbcName "Sales" and what "driver" this gives "ODBC Sales must be specified by external
// manager (difference in driver)." An empty what leaves out the parenthesis.
QString ExternalManager(const QString& odbcName, const QString& what) {
  return QStringLiteral("ODBC ") + odbcName +
         QStringLiteral(" must be specified by external manager") +
         (what.isEmpty() ? QString()
                         : QStringLiteral(" (difference in ") + what + QStringLiteral(")")) +
         QStringLiteral(".");
}

// The DSN file holds the data source's section and grants nobody write access:
// an administrator keeps that data source.
bool ManagedByAdministrator(DsnScope scope, const QString& odbcName) {
  // All three conditions must hold. A missing file, any write bit, or a file without that section
  // leaves the data source to this program.
  const QFileInfo file(DataSourceFile(scope));
  if (!file.exists()) {
    return false;
  }
  const QFileDevice::Permissions write =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (file.permissions() & write) {
    return false;
  }
  return DataSourceNames(scope).contains(odbcName, Qt::CaseInsensitive);
}

}  // namespace

QString DefaultMSSqlSettingsFile() {
  return GetCommonFilePath(QString::fromLatin1(kMSSqlSettingsFileName), true);
}

// Each UTF-8 byte is XORed with the key's high byte and written as two uppercase hex digits. So
// the output is twice the byte count: a three-byte text gives six characters.
QString ScrambleSettingText(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QString out;
  out.reserve(bytes.size() * 2);
  std::uint16_t key = kScrambleStart;
  for (const char c : bytes) {
    const auto scrambled = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ (key >> 8));
    out += QStringLiteral("%1").arg(scrambled, 2, 16, QLatin1Char('0')).toUpper();
    key = NextKey(key, scrambled);
  }
  return out;
}

std::optional<QString> UnscrambleSettingText(const QString& text) {
  // Every byte takes two characters, so an odd length cannot be valid.
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  QByteArray bytes;
  bytes.reserve(text.size() / 2);
  std::uint16_t key = kScrambleStart;
  for (qsizetype i = 0; i < text.size(); i += 2) {
    // Each pair is checked against the hex digits before conversion, so any other character
    // rejects the whole text.
    const auto hex = [](QChar c) { return QStringLiteral("0123456789ABCDEFabcdef").contains(c); };
    if (!hex(text[i]) || !hex(text[i + 1])) {
      return std::nullopt;
    }
    const uint value = text.mid(i, 2).toUInt(nullptr, 16);
    const auto scrambled = static_cast<std::uint8_t>(value);
    // The same key as in scrambling undoes the XOR, and the key again advances from the scrambled
    // byte.
    bytes += static_cast<char>(scrambled ^ (key >> 8));
    key = NextKey(key, scrambled);
  }
  // The decoder is stateless and the text is rejected on any invalid UTF-8 sequence, instead of
  // returning replacement characters.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString result = decoder(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return result;
}

// Only these two setting names are stored scrambled; letter case is ignored.
bool IsScrambledKey(const QString& name) {
  return name.compare(QLatin1String("USERNAME"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

bool SaveMSSqlSettings(const KeyValueList& list, const QString& path, QString* error) {
  // Only the owner gets read and write permission on the file.
  return list.SaveToFile(path, error, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The two user registry roots map to the user DSN file. Any other name, including an empty one,
// maps to the system file.
DsnScope RegKeyRoot(const QString& rootName) {
  return rootName == QLatin1String("HKEY_CURRENT_USER") || rootName == QLatin1String("HKEY_USERS")
             ? DsnScope::User
             : DsnScope::System;
}

bool WriteRegValueIfDiffers(DsnScope scope, const QString& section, const QString& name,
                            const QString& text) {
  // Case is ignored, so a value that differs only in case is not rewritten. An equal value
  // succeeds even where the file cannot be written.
  if (ReadDataSourceEntry(scope, section, name).compare(text, Qt::CaseInsensitive) == 0) {
    return true;
  }
  QString error;
  // The write's own error text is discarded; callers report the failure through ExternalManager.
  return WriteDataSourceEntry(scope, section, name, text, &error);
}

QString PreferredSetting(const QString& programValue, const QString& fileValue) {
  // The program's value wins whenever it is non-empty.
  return programValue.isEmpty() ? fileValue : programValue;
}

QString ProgramSetting(const SettingsKey* key, const char* name) {
  QString value;
  // A null or closed key, or a failed read, gives an empty value, so the settings file's value is
  // used instead.
  if (key == nullptr || !key->IsOpen() ||
      !key->ReadRegisterValue(QString::fromLatin1(name), value)) {
    return {};
  }
  return value;
}

QStringList ListSQLServers() {
  QStringList servers;
  // Both scopes are read, with two keys for each DSN. Entries that are missing give empty strings,
  // which are removed further down.
  for (const DsnScope scope : {DsnScope::User, DsnScope::System}) {
    for (const QString& dsn : DataSourceNames(scope)) {
      for (const char* key : {"Server", "Servername"}) {
        servers << ReadDataSourceEntry(scope, dsn, QString::fromLatin1(key));
      }
    }
  }
  QStringList files;
  const QByteArray conf = qgetenv("FREETDSCONF");
  // FREETDSCONF replaces the two default files rather than adding to them. Files that cannot be
  // opened are skipped.
  if (!conf.isEmpty()) {
    files << QString::fromLocal8Bit(conf);
  } else {
    files << QDir::homePath() + "/.freetds.conf" << QStringLiteral("/etc/freetds/freetds.conf");
  }
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      continue;
    }
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine()).trimmed();
      // Every bracketed section name except [global] counts as a server. For example, "[ sales ]"
      // gives "sales".
      if (line.startsWith(u'[') && line.endsWith(u']')) {
        const QString name = line.mid(1, line.size() - 2).trimmed();
        if (name.compare(QLatin1String("global"), Qt::CaseInsensitive) != 0) {
          servers << name;
        }
      }
    }
  }
  // removeDuplicates compares exactly, so two names that differ only in letter case both remain.
  servers.removeAll(QString());
  servers.sort(Qt::CaseInsensitive);
  servers.removeDuplicates();
  return servers;
}

// The name is looked up in both scopes, with letter case ignored.
bool DataSourceDefined(const QString& odbcName) {
  return DataSourceNames(DsnScope::User).contains(odbcName, Qt::CaseInsensitive) ||
         DataSourceNames(DsnScope::System).contains(odbcName, Qt::CaseInsensitive);
}

MSSqlPrepareResult PrepareMSSqlConnection(const QString& settingsFile, const QString& database,
                                          const SettingsKey* programKey,
                                          const MSSqlPrompts& prompts, MSSqlConnectionPlan* plan,
                                          DataSourceWrites writes) {
  // Failures are shown through prompts.warn when it is given and always return Failed. The bool
  // tells warn whether the message is an error.
  const auto fail = [&](const QString& text, bool error) {
    if (prompts.warn) {
      prompts.warn(text, error);
    }
    return MSSqlPrepareResult::Failed;
  };
  if (!QFileInfo::exists(settingsFile)) {
    return fail(QStringLiteral("File ") + settingsFile +
                    QStringLiteral(" with MS SQL ODBC settings does not exist!"),
                true);
  }
  KeyValueList file;
  QString error;
  if (!file.LoadFromFile(settingsFile, &error)) {
    return fail(error, true);
  }
  // The plan is built in a local and copied to *plan only when Ready is returned. On Failed or
  // Cancelled, *plan is left untouched.
  MSSqlConnectionPlan result;
  result.odbcName = file.Value(QStringLiteral("ODBCname"));

  QString server = PreferredSetting(ProgramSetting(programKey, kMSSqlServerValue),
                                    file.Value(QStringLiteral("Server")));
  // A leading '?' makes the value a list. The first two characters are dropped and the rest is
  // split at ';', so "?;A;B" offers A and B. With no choose callback, or a cancelled choice, the
  // result is Cancelled.
  if (server.startsWith(u'?')) {
    if (!prompts.choose) {
      return MSSqlPrepareResult::Cancelled;
    }
    const auto chosen = prompts.choose(QStringLiteral("Select MS SQL server"), QString(),
                                       server.mid(2).split(u';', Qt::SkipEmptyParts), 0, true);
    if (!chosen) {
      return MSSqlPrepareResult::Cancelled;
    }
    server = *chosen;
  }

  const DsnScope scope = RegKeyRoot(file.Value(QStringLiteral("RegKey")));
  // Without writes the files are the administrator's and the user's alone.
  const bool managed =
      writes == DataSourceWrites::Never || ManagedByAdministrator(scope, result.odbcName);
  // These checks apply only when this program may write. The DSN file's directory must exist, and
  // the file must be writable (or its directory, when the file is absent) or at least readable.
  if (!managed) {
    const QFileInfo dsnFile(DataSourceFile(scope));
    if (!dsnFile.absoluteDir().exists()) {
      return fail(QStringLiteral("Cannot write ODBC settings into registry."), false);
    }
    const bool writable =
        dsnFile.exists() ? dsnFile.isWritable() : QFileInfo(dsnFile.absolutePath()).isWritable();
    if (!writable && !dsnFile.isReadable()) {
      return fail(
          QStringLiteral("Cannot open register key \\SOFTWARE\\ODBC\\ODBC.INI\\") + result.odbcName,
          false);
    }
  }

  // The database name comes from the argument first, then the program setting, then the settings
  // file, and otherwise "?".
  QString name = database;
  if (name.isEmpty()) {
    name = ProgramSetting(programKey, kMSSqlDatabaseValue);
  }
  if (name.isEmpty()) {
    name = file.Value(QStringLiteral("Database"));
  }
  if (name.isEmpty()) {
    name = QStringLiteral("?");
  }
  // Unlike the server, only the '?' is dropped here. "?" alone asks for a name as free text, while
  // "?X;Y" offers X and Y. A missing callback leaves chosen empty, which returns Cancelled.
  if (name.startsWith(u'?')) {
    const QString rest = name.mid(1);
    const QString caption = QStringLiteral("Select database of MS SQL server");
    std::optional<QString> chosen;
    if (!rest.isEmpty()) {
      if (prompts.choose) {
        chosen = prompts.choose(caption, QStringLiteral("Server ") + server,
                                rest.split(u';', Qt::SkipEmptyParts), 0, true);
      }
    } else if (prompts.askText) {
      chosen = prompts.askText(caption, caption, QString());
    }
    if (!chosen) {
      return MSSqlPrepareResult::Cancelled;
    }
    name = *chosen;
  }
  result.server = server;
  result.database = name;

  const QString trusted = file.Value(QStringLiteral("Trusted_Connection"));
  // ODBCdriver is the value stored under "ODBC Data Sources". Driver is what the DSN section and
  // the direct connection string use.
  result.odbcDriver = file.Value(QStringLiteral("ODBCdriver"));
  result.driver = file.Value(QStringLiteral("Driver"));
  // The writes go in this order: Database, Driver, Server, Trusted_Connection, then the data
  // source list. The first failure stops with ExternalManager's message, and earlier writes stay.
  if (!managed) {
    const QString& dsn = result.odbcName;
    if (!WriteRegValueIfDiffers(scope, dsn, QStringLiteral("Database"), name)) {
      return fail(ExternalManager(dsn, QStringLiteral("database / ") + name), false);
    }
    // unixODBC takes the driver as a library path or as a name of odbcinst.ini.
    const QString driver = file.Value(QStringLiteral("Driver"));
    // A value starting with '/' is taken as a library path without further checks.
    if (!driver.startsWith(u'/') && !InstalledDrivers().contains(driver, Qt::CaseInsensitive)) {
      return fail(QStringLiteral("ODBC driver \"") + driver +
                      QStringLiteral("\" is neither a path nor a driver known to unixODBC."),
                  false);
    }
    if (!WriteRegValueIfDiffers(scope, dsn, QStringLiteral("Driver"), driver)) {
      return fail(ExternalManager(dsn, QStringLiteral("driver")), false);
    }
    if (!WriteRegValueIfDiffers(scope, dsn, QStringLiteral("Server"), server)) {
      return fail(ExternalManager(dsn, QStringLiteral("server")), false);
    }
    if (!WriteRegValueIfDiffers(scope, dsn, QStringLiteral("Trusted_Connection"), trusted)) {
      return fail(ExternalManager(dsn, QStringLiteral("Trusted_Connection")), false);
    }
    // The DSN's entry in "ODBC Data Sources" maps its name to ODBCdriver.
    if (!WriteRegValueIfDiffers(scope, QStringLiteral("ODBC Data Sources"), dsn,
                                result.odbcDriver)) {
      return fail(ExternalManager(dsn, QString()), false);
    }
  }

  // Only the exact text "Yes" counts as trusted, and a trusted connection needs no login.
  result.trusted = trusted == QLatin1String("Yes");
  result.loginPrompt = !result.trusted;
  // A missing or unreadable scrambled user name gives an empty name, so the login prompt stays. A
  // stored user name together with a password turns the prompt off.
  result.userName =
      UnscrambleSettingText(file.Value(QStringLiteral("UserName"))).value_or(QString());
  if (!result.userName.isEmpty()) {
    result.password =
        UnscrambleSettingText(file.Value(QStringLiteral("Password"))).value_or(QString());
    if (!result.password.isEmpty()) {
      result.loginPrompt = false;
    }
  }
  *plan = result;
  return MSSqlPrepareResult::Ready;
}

}  // namespace xylor::dbtools

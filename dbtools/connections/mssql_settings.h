// The MS SQL Server connection settings: the shared settings file
// "MSSqlODBC.ini" (name=value lines), the two per-program values
// "MSSQLserver" and "MSSQLdatabase" of the settings key, the scrambled login,
// and the check that brings the ODBC data source in unixODBC's odbc.ini in
// line with the settings before a connection is made.
//
// The data source lives in the user's DSN file (RegKey HKEY_CURRENT_USER or
// HKEY_USERS) or in the system DSN file (anything else). A data source that an
// administrator manages is left alone: when the chosen DSN file holds the data
// source's section and carries no write permission for anyone, nothing is
// compared or written (this stands in for the 32-bit registry branch that
// other systems keep apart).
#pragma once

#include "common/settings_list.h"
#include "dbtools/connections/odbc_settings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace xylor {
class SettingsKey;
}

namespace xylor::dbtools {

inline constexpr char kMSSqlSettingsFileName[] = "MSSqlODBC.ini";
inline constexpr char kMSSqlServerValue[] = "MSSQLserver";
inline constexpr char kMSSqlDatabaseValue[] = "MSSQLdatabase";

// The settings file: the per-user copy when one exists, else the common
// directory's file.
QString DefaultMSSqlSettingsFile();

// UserName and Password are kept as two upper-case hex digits per scrambled
// UTF-8 byte; empty stays empty. This hides a password from a glance, it does
// not protect it: the file itself is written owner-only.
QString ScrambleSettingText(const QString& text);
// nullopt for text that is not a scrambled value (odd length, not hex, not
// UTF-8 once unscrambled).
std::optional<QString> UnscrambleSettingText(const QString& text);
// "UserName" and "Password" in any letter case.
bool IsScrambledKey(const QString& name);

// Writes a settings list owner-only (0600) through a temporary file, as it may
// hold a scrambled password.
bool SaveMSSqlSettings(const KeyValueList& list, const QString& path, QString* error);

// HKEY_CURRENT_USER and HKEY_USERS: the user's DSN file; anything else the
// system DSN file.
DsnScope RegKeyRoot(const QString& rootName);

// Reads the entry (missing reads as empty) and writes text only when it
// differs without regard to letter case. False only when that write fails.
bool WriteRegValueIfDiffers(DsnScope scope, const QString& section, const QString& name,
                            const QString& text);

// The per-program value when it is set, else the file's value.
QString PreferredSetting(const QString& programValue, const QString& fileValue);
// The per-program value of the settings key; empty when no key is given or
// it cannot be read.
QString ProgramSetting(const SettingsKey* key, const char* name);

// The servers that the data sources known to unixODBC name (their "Server"
// or "Servername" entries, user and system) and the server sections of
// FreeTDS's configuration (FREETDSCONF, else ~/.freetds.conf and
// /etc/freetds/freetds.conf); sorted, each once, no empty names.
QStringList ListSQLServers();

// The questions the connection asks; each returns nullopt when cancelled.
struct MSSqlPrompts {
  // The choice dialog: caption, group caption, items, preselected index (-1
  // none), whether "Add" is offered. Returns the chosen or added text.
  std::function<std::optional<QString>(const QString& caption, const QString& group,
                                       const QStringList& items, int preselected, bool allowAdd)>
      choose;
  // An input box: caption, prompt, default.
  std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                       const QString& defaultText)>
      askText;
  // A warning box (error true: an error box).
  std::function<void(const QString& text, bool error)> warn;
};

// What a connection is made from, once the settings are resolved and the data
// source is in line with them.
struct MSSqlConnectionPlan {
  QString odbcName;
  QString server;
  QString database;
  QString odbcDriver;
  QString driver;    // the settings' Driver: a name of odbcinst.ini or a library path
  QString userName;  // unscrambled; empty when not set
  QString password;  // unscrambled; empty when not set
  bool trusted = false;
  // True unless the connection is trusted or both user name and password are set.
  bool loginPrompt = true;
};

enum class MSSqlPrepareResult { Ready, Failed, Cancelled };

// Whether preparing a connection may bring the data source in the ODBC files
// in line with the settings. Never: the files are only read (a run without a
// display, or a program that writes them only when the user saves the
// settings).
enum class DataSourceWrites { IfDiffers, Never };

// Whether the user or the system DSN file defines a data source of that name
// (as the driver manager finds it: letter case ignored).
bool DataSourceDefined(const QString& odbcName);

// The steps before connecting: reads the settings file, resolves server and
// database (argument, then per-program value, then file, "?" asking through
// prompts), and brings the data source in line with the settings (not with
// DataSourceWrites::Never: the files are only read then). Failed: a message went to prompts.warn
// and nothing was connected. Cancelled: the user closed a choice.
MSSqlPrepareResult PrepareMSSqlConnection(const QString& settingsFile, const QString& database,
                                          const SettingsKey* programKey,
                                          const MSSqlPrompts& prompts, MSSqlConnectionPlan* plan,
                                          DataSourceWrites writes = DataSourceWrites::IfDiffers);

}  // namespace xylor::dbtools

// The suite's per-user settings key: what the programs keep between runs
// (user name, database choice, window placement, recent files).
//
// Stored with QSettings in INI format in one file "OMK.ini" per scope. The
// programs write the user scope (stand-in for HKEY_CURRENT_USER) only, also
// when run by an administrator; the machine scope (HKEY_LOCAL_MACHINE) holds
// what an installer step put there (scripts/install_system_settings) and is
// only read: for a value the user has not set. The key
// "\Software\OMK\<application>\<version>" is the INI group
// "<application>/<version>"; values directly under "\Software\OMK" live in
// the INI file's top level.
//
// INI files keep no value types: a value "reads as an integer" when its stored
// text converts to one; booleans are stored as 1 and 0.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace xylor {

enum class SettingsRoot { None, Machine, User };

// Opens the INI file of the scope. Null when scope is None.
std::unique_ptr<QSettings> OpenOmkSettings(SettingsRoot scope);

// The user scope when it can be written, else None. Never the machine scope.
SettingsRoot WritableOmkRoot();

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", or empty.
QString RootName(SettingsRoot root);

class SettingsKey {
 public:
  SettingsKey() = default;
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  // Opens "\Software\OMK\" + application + "\" + programVersion in the user
  // scope. "Name" and "Company" that are empty there but set machine-wide are
  // copied into it. False (and IsOpen() false) when the user scope cannot be
  // written.
  bool Open(const QString& application, const QString& programVersion);
  void Close();
  bool IsOpen() const { return settings_ != nullptr; }
  SettingsRoot Root() const { return root_; }
  // "\Software\OMK\XYLOR\1.2.0.0"
  const QString& KeyPath() const { return keyPath_; }

  // False when no key is open or the file cannot be written.
  bool SaveRegisterValue(const QString& name, const QString& value);
  bool SaveRegisterValue(const QString& name, const char* value) {
    return SaveRegisterValue(name, QString::fromUtf8(value));
  }
  bool SaveRegisterValue(const QString& name, int value);
  bool SaveRegisterValue(const QString& name, bool value);

  // Each first sets out to "", -1 or false. A missing string reads as "" and
  // counts as read; a missing or unconvertible integer or boolean does not.
  bool ReadRegisterValue(const QString& name, QString& out) const;
  bool ReadRegisterValue(const QString& name, int& out) const;
  bool ReadRegisterValue(const QString& name, bool& out) const;
  // The stored text when it is not empty; otherwise constant, which is stored.
  QString ReadRegisterValueConst(const QString& name, const QString& constant);

  // Replaces list with the stored recent files that still exist. Returns the
  // stored "FileCount" (not the number added); 0 when it cannot be read.
  qsizetype ReadFileList(QStringList& list) const;
  // Writes "File0".."File<n-1>" from the first n entries, n = min("FileCount"
  // (5, and stored, when unreadable), entries). Returns n; 0 when no key is open.
  qsizetype SaveFileList(const QStringList& list);

 private:
  QString FullName(const QString& name) const { return group_ + name; }
  bool Sync();

  std::unique_ptr<QSettings> settings_;
  SettingsRoot root_ = SettingsRoot::None;
  QString group_;  // "XYLOR/1.2.0.0/"
  QString keyPath_;
};

}  // namespace xylor

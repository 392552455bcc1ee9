/*
 * Opens the suite's INI settings for each scope and wraps one program's group in the user scope as
 * SettingsKey. Open must succeed before reads and writes. Until then, and after Close, every
 * accessor answers false, empty or 0. Each save syncs the file at once. Reads convert stored text,
 * because INI keeps no types. The machine scope is only read, and only to supply Name and Company.
 */
#include "common/settings/settings_key.h"

#include <QFileInfo>

#include <algorithm>

namespace xylor {
namespace {

// A value converted the way the programs read integers from the key.
bool ToInt(const QVariant& value, int& out) {
  bool ok = false;
  // Trimmed first, so " 12 " reads as 12; out is left untouched on failure.
  const int v = value.toString().trimmed().toInt(&ok);
  if (ok) {
    out = v;
  }
  return ok;
}

}  // namespace

std::unique_ptr<QSettings> OpenOmkSettings(SettingsRoot scope) {
  switch (scope) {
    case SettingsRoot::Machine:
      // The organization name picks the file, OMK.ini, in the directory QSettings uses for that
      // scope.
      return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                         QStringLiteral("OMK"));
    case SettingsRoot::User:
      return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                         QStringLiteral("OMK"));
    case SettingsRoot::None:
      break;
  }
  return nullptr;
}

SettingsRoot WritableOmkRoot() {
  // Never the machine scope: a program run by an administrator would leave
  // that account's choices to every other user. Only an installer writes it.
  return OpenOmkSettings(SettingsRoot::User)->isWritable() ? SettingsRoot::User
                                                           : SettingsRoot::None;
}

QString RootName(SettingsRoot root) {
  switch (root) {
    case SettingsRoot::Machine:
      return QStringLiteral("HKEY_LOCAL_MACHINE");
    case SettingsRoot::User:
      return QStringLiteral("HKEY_CURRENT_USER");
    case SettingsRoot::None:
      break;
  }
  return {};
}

bool SettingsKey::Open(const QString& application, const QString& programVersion) {
  // Drops any previous key first, so a failed Open leaves the key closed; keyPath_ is set even
  // then.
  Close();
  const QString group = application + QLatin1Char('/') + programVersion + QLatin1Char('/');
  keyPath_ = QStringLiteral("\\Software\\OMK\\") + application + QLatin1Char('\\') + programVersion;

  // The user's own key, also for an administrator: what one account stores
  // never reaches another (WritableOmkRoot).
  auto user = OpenOmkSettings(SettingsRoot::User);
  if (!user->isWritable()) {
    return false;
  }
  // The name and company an installer entered machine-wide are the user's
  // until the user enters others.
  const auto machine = OpenOmkSettings(SettingsRoot::Machine);
  for (const QString& name : {QStringLiteral("Name"), QStringLiteral("Company")}) {
    const QString machineValue = machine->value(group + name).toString();
    // A user value made only of spaces counts as empty and is overwritten. An empty machine value
    // is never copied.
    if (user->value(group + name).toString().trimmed().isEmpty() && !machineValue.isEmpty()) {
      user->setValue(group + name, machineValue);
    }
  }
  // Synced before the key becomes usable, so the copied values reach the file.
  user->sync();
  settings_ = std::move(user);
  root_ = SettingsRoot::User;
  group_ = group;
  return true;
}

void SettingsKey::Close() {
  if (settings_) {
    // Writes pending values before the QSettings object goes away; keyPath_ is kept.
    settings_->sync();
  }
  settings_.reset();
  root_ = SettingsRoot::None;
  group_.clear();
}

bool SettingsKey::Sync() {
  // Called only after settings_ has been checked; status reports a failed write, for example to an
  // unwritable file.
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool SettingsKey::SaveRegisterValue(const QString& name, const QString& value) {
  if (!settings_) {
    return false;
  }
  settings_->setValue(FullName(name), value);
  return Sync();
}

bool SettingsKey::SaveRegisterValue(const QString& name, int value) {
  if (!settings_) {
    return false;
  }
  settings_->setValue(FullName(name), value);
  return Sync();
}

bool SettingsKey::SaveRegisterValue(const QString& name, bool value) {
  // Stored as 1 or 0, which the boolean reader accepts as numbers.
  return SaveRegisterValue(name, value ? 1 : 0);
}

bool SettingsKey::ReadRegisterValue(const QString& name, QString& out) const {
  out.clear();
  if (!settings_) {
    return false;
  }
  out = settings_->value(FullName(name)).toString();
  return true;
}

bool SettingsKey::ReadRegisterValue(const QString& name, int& out) const {
  out = -1;
  // out stays -1 for a missing value, and also, through ToInt, for text that does not convert.
  if (!settings_ || !settings_->contains(FullName(name))) {
    return false;
  }
  return ToInt(settings_->value(FullName(name)), out);
}

bool SettingsKey::ReadRegisterValue(const QString& name, bool& out) const {
  out = false;
  if (!settings_ || !settings_->contains(FullName(name))) {
    return false;
  }
  const QString text = settings_->value(FullName(name)).toString().trimmed();
  // Words are tried before numbers: "TRUE" or "false" in any case, then any integer, where "2"
  // gives true and "0" gives false. Other text fails and leaves out false.
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    out = true;
    return true;
  }
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  int v = 0;
  if (!ToInt(text, v)) {
    return false;
  }
  out = v != 0;
  return true;
}

QString SettingsKey::ReadRegisterValueConst(const QString& name, const QString& constant) {
  QString value;
  // An empty stored string counts as unset, so constant is saved and returned.
  if (ReadRegisterValue(name, value) && !value.isEmpty()) {
    return value;
  }
  SaveRegisterValue(name, constant);
  return constant;
}

qsizetype SettingsKey::ReadFileList(QStringList& list) const {
  list.clear();
  QString countText;
  if (!ReadRegisterValue(QStringLiteral("FileCount"), countText)) {
    return 0;
  }
  bool ok = false;
  // Unconvertible text gives 0, so the loop reads nothing.
  int count = countText.trimmed().toInt(&ok);
  if (!ok) {
    count = 0;
  }
  for (int i = 0; i < count; ++i) {
    QString file;
    ReadRegisterValue(QStringLiteral("File") + QString::number(i), file);
    // Empty, missing or non-regular entries are dropped, so the list can be shorter than the
    // returned count.
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
      list.append(file);
    }
  }
  return count;
}

qsizetype SettingsKey::SaveFileList(const QStringList& list) {
  if (!settings_) {
    return 0;
  }
  QString countText;
  ReadRegisterValue(QStringLiteral("FileCount"), countText);
  bool ok = false;
  qsizetype count = countText.trimmed().toInt(&ok);
  if (!ok || count < 0) {
    count = 5;
    SaveRegisterValue(QStringLiteral("FileCount"), QStringLiteral("5"));
  }
  // Example: FileCount "2" with one entry writes only File0. Entries beyond n from earlier saves
  // stay in the file.
  count = std::min(count, list.size());
  for (qsizetype i = 0; i < count; ++i) {
    SaveRegisterValue(QStringLiteral("File") + QString::number(i), list[i]);
  }
  return count;
}

}  // namespace xylor

/*
 * Texts for windows are looked up by number in per-name language modules, each filled from a
 * number=text file. GetLngModule keeps one module per name in a process-wide map and asks it to
 * load the requested language; LoadLanguage returns at once when that language is already loaded.
 * LngText and LngTextCap read a module's lines and fall back to a bracketed number.
 * LoadNavigatorHints reads its own file into the caller's list. Missing or unreadable files are
 * reported through ShowMessage as warnings.
 */
#include "common/ui/lng_module.h"

#include "common/message_sink.h"
#include "common/settings/app_directories.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <map>
#include <memory>

namespace xylor {

int DefaultLanguage = 409;

namespace {

QString ProgramDirectory() {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

void WarnMissing(const QString& path) {
  ShowMessage(MessageKind::Warning, ("Language file " + path + " does not exist!").toStdString());
}

}  // namespace

// A failed load leaves an empty module with language 0, so the next call with the same number
// tries the file again instead of returning early.
void TLngModule::LoadLanguage(int language) {
  if (language == language_) {
    return;
  }
  lines_.Clear();
  language_ = 0;
  const QString file = name_ + QString::number(language) + QStringLiteral(".lng");
  QString path = ProgramDirectory() + file;
  // The program directory's file wins; only when it is missing is the common directory's path
  // used, and that path is the one warned about.
  if (!QFileInfo::exists(path)) {
    path = CommonOMKPath + file;
  }
  QString error;
  if (!QFileInfo(path).isFile()) {
    WarnMissing(path);
    return;
  }
  if (!lines_.LoadFromFile(path, &error)) {
    ShowMessage(MessageKind::Warning, error.toStdString());
    return;
  }
  language_ = language;
}

// Entries are never erased, so each returned pointer stays valid until the program ends;
// operator[] first inserts a null entry, which the check below fills.
TLngModule* GetLngModule(int language, const QString& name) {
  static std::map<QString, std::unique_ptr<TLngModule>> modules;
  auto& module = modules[name];
  if (!module) {
    module = std::make_unique<TLngModule>(name);
  }
  module->LoadLanguage(language);
  return module.get();
}

QString LngText(const TLngModule* module, int number, QChar append) {
  const QString key = QString::number(number);
  const qsizetype index = module ? module->Lines().IndexOfName(key) : -1;
  // For example, number 12 with no line gives "[12]", and with append ':' gives "[12]:".
  QString text = index >= 0 ? module->Lines().ValueFromIndex(index)
                            : QLatin1Char('[') + key + QLatin1Char(']');
  if (!append.isNull()) {
    text += append;
  }
  return text;
}

QString LngTextCap(const TLngModule* module, int number, QChar append) {
  QString text = LngText(module, number, append);
  if (!text.isEmpty()) {
    text[0] = text[0].toUpper();
  }
  return text;
}

void LoadNavigatorHints(int language, QStringList& hints) {
  if (language == 0) {
    language = DefaultLanguage;
  }
  const QString file =
      QStringLiteral("NvgHint") + QString::number(language) + QStringLiteral(".lng");
  const QString path = (CommonOMKPath.isEmpty() ? ProgramDirectory() : CommonOMKPath) + file;
  KeyValueList lines;
  if (!QFileInfo(path).isFile() || !lines.LoadFromFile(path)) {
    WarnMissing(path);
    return;
  }
  hints = lines.Lines();
}

}  // namespace xylor

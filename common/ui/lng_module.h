// Language modules: window texts by number from ".lng" files of number=text
// lines, one file per module name and language number ("SetQuery409.lng").
#pragma once

#include "common/settings_list.h"

#include <QChar>
#include <QString>
#include <QStringList>

namespace xylor {

// The language number programs use unless they set another (English).
extern int DefaultLanguage;

class TLngModule {
 public:
  explicit TLngModule(QString name) : name_(std::move(name)) {}

  const QString& Name() const { return name_; }
  // 0 while no file is loaded.
  int Language() const { return language_; }
  const KeyValueList& Lines() const { return lines_; }

  // Loads "<program dir>/<name><language>.lng", or the common directory's
  // file of that name; warns "Language file ... does not exist!" and stays
  // empty when neither exists. Nothing happens for the current language.
  void LoadLanguage(int language);

 private:
  QString name_;
  int language_ = 0;
  KeyValueList lines_;
};

// The process-wide module of that name, created on first use, loaded for
// language.
TLngModule* GetLngModule(int language, const QString& name);

// The text numbered `number`, "[number]" when there is none (or no module);
// `append` follows unless it is the null character.
QString LngText(const TLngModule* module, int number, QChar append = QChar());
// LngText with its first character in upper case.
QString LngTextCap(const TLngModule* module, int number, QChar append = QChar());

// The database navigator's button hints, one per line, from
// "NvgHint<language>.lng" (0: DefaultLanguage) in the common directory, or in
// the program's directory when no common directory is known. The list is left
// alone, with a warning, when the file does not exist.
void LoadNavigatorHints(int language, QStringList& hints);

}  // namespace xylor

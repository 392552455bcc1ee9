/*
 * Turns command options into what the library commands need: a parsed date, the application data
 * directory and a model's id found by name in the library's model list. DateOption throws
 * UsageError on a bad date, and AppDataOption throws std::runtime_error when the directory lookup
 * fails.
 */
#include "cli/library_options.h"

#include <QString>

#include <optional>
#include <stdexcept>

#include "common/model_list.h"
#include "common/settings/app_directories.h"
#include "modellib/model_library.h"

namespace xylor {

TDateTime DateOption(const Arguments& a, const std::string& name) {
  const std::string text = a.RequiredText(name);
  const auto date = ParseIsoDate(text);
  if (!date) {
    throw UsageError("--" + name + ": \"" + text + "\" is not a YYYY-MM-DD date");
  }
  return *date;
}

std::string AppDataOption(const Arguments& a) {
  if (const std::optional<std::string> given = a.Text("appdata")) {
    std::string appdata = *given;
    // An empty --appdata is returned as it is. Any other value gets one trailing slash, so
    // "/data/x" becomes "/data/x/" and "/data/x/" stays as it is.
    if (!appdata.empty() && appdata.back() != '/') {
      appdata += '/';
    }
    return appdata;
  }
  // The same directory the other programs use, a target.dir redirect included.
  QString error;
  const std::optional<QString> appdata =
      GetAppDataDirectory(QStringLiteral("XYLOR"), DirectoryPrompts{}, &error);
  if (!appdata) {
    throw std::runtime_error(error.toStdString());
  }
  return appdata->toStdString();
}

int ModelId(ModelLibrary& library, const std::string& name) {
  return FindModelId(SplitModelList(QString::fromUtf8(library.ModelListText())),
                     QString::fromStdString(name));
}

}  // namespace xylor

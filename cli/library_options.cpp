#include "cli/library_options.h"

#include <QStandardPaths>
#include <QString>

#include "common/model_list.h"
#include "modellib/xylorlib.h"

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
  std::string appdata = a.Text("appdata").value_or(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() +
      "/XYLOR/");
  if (!appdata.empty() && appdata.back() != '/') {
    appdata += '/';
  }
  return appdata;
}

int ModelId(const std::string& name) {
  return FindModelId(SplitModelList(QString::fromUtf8(GetModelList())),
                     QString::fromStdString(name));
}

}  // namespace xylor

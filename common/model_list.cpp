/*
 * Splits the model list text at semicolons and finds a name's index, ignoring case.
 */
#include "common/model_list.h"

namespace xylor {

QStringList SplitModelList(const QString& text) {
  // split would give one empty name for an empty text.
  if (text.isEmpty()) {
    return {};
  }
  return text.split(QLatin1Char(';'));
}

int FindModelId(const QStringList& names, const QString& name) {
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace xylor

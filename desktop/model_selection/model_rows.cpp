/*
 * Converts between the key-value list and the grid's name and directory rows, cleaning names so
 * none carries an "=" or white space into its line.
 */
#include "desktop/model_selection/model_rows.h"

namespace xylor::desktop {

QString CleanModelName(const QString& name) {
  if (name.isEmpty()) {
    return QStringLiteral("_");
  }
  QString clean = name;
  for (QChar& c : clean) {
    if (c.isSpace() || c == u'=') {
      c = u'_';
    }
  }
  return clean;
}

std::vector<ModelRow> ModelRowsOf(const KeyValueList& list) {
  std::vector<ModelRow> rows;
  rows.reserve(static_cast<size_t>(list.Count()));
  for (qsizetype i = 0; i < list.Count(); ++i) {
    // A line without "=" keeps its whole text as the name; a blank line gives an empty name.
    if (list.Lines()[i].contains(u'=')) {
      rows.push_back({list.Name(i), list.ValueFromIndex(i)});
    } else {
      rows.push_back({list.Lines()[i], QString()});
    }
  }
  return rows;
}

void SetModelRows(KeyValueList& list, const std::vector<ModelRow>& rows) {
  list.Clear();
  for (const ModelRow& row : rows) {
    if (!row.directory.trimmed().isEmpty()) {
      list.SetValue(CleanModelName(row.name), row.directory);
    }
  }
}

}  // namespace xylor::desktop

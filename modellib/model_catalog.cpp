/*
 * Reads the model list file into catalogue entries in file order, finds an entry by name ignoring
 * letter case, and loads a model's setup only to read the elevation grid it names.
 */
#include "modellib/model_catalog.h"

#include "common/omk_common.h"
#include "common/settings_list.h"
#include "modellib/model_setup.h"

namespace xylor {

QString ModelListPath(const QString& appData) {
  return ExpandDirName(appData) + QStringLiteral("modellist.ini");
}

std::optional<std::vector<CatalogEntry>> LoadModelCatalog(const QString& appData, QString* error) {
  KeyValueList list;
  if (!list.LoadFromFile(ModelListPath(appData), error)) {
    return std::nullopt;
  }
  std::vector<CatalogEntry> catalog;
  catalog.reserve(static_cast<std::size_t>(list.Count()));
  for (qsizetype i = 0; i < list.Count(); ++i) {
    // Each line keeps its position, including blank names; the directory is trimmed and then
    // expanded.
    catalog.push_back({list.Name(i), ExpandDirName(list.ValueFromIndex(i).trimmed())});
  }
  return catalog;
}

int FindCatalogEntry(const std::vector<CatalogEntry>& catalog, const QString& name) {
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    // The first match wins, so a later duplicate name is never found.
    if (catalog[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

QString CatalogDem(const CatalogEntry& entry) {
  SetupError error;
  // The setup error is discarded: any load failure gives an empty grid name.
  const std::optional<ModelSetup> setup =
      LoadModelSetup(entry.Directory, SetupReader::Desktop, &error);
  return setup ? setup->Dem : QString();
}

}  // namespace xylor

/*
 * Holds one line per catalogue entry and loads each model only the first time Model asks for it,
 * keeping it for later calls. Find matches names ignoring letter case, and ModelListText joins the
 * names with ";".
 */
#include "modellib/model_library.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "modellib/model_catalog.h"

namespace xylor {

ModelLibrary::ModelLibrary(const QString& directory) : endDate_(Today()) {
  QString error;
  const std::optional<std::vector<CatalogEntry>> catalog = LoadModelCatalog(directory, &error);
  if (!catalog) {
    // An unreadable list is reported and leaves the library with no lines.
    ShowMessage(MessageKind::Error, "Cannot read the model list \"" +
                                        ModelListPath(directory).toStdString() +
                                        "\": " + error.toStdString());
    return;
  }
  for (const CatalogEntry& entry : *catalog) {
    lines_.push_back({entry.Name, entry.Directory, nullptr});
  }
}

int ModelLibrary::Find(const QString& name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TModelModule* ModelLibrary::Model(int id, std::string* why) {
  if (id < 0 || id >= Count()) {
    if (why != nullptr) {
      *why = "model " + std::to_string(id) + " is not in the model list";
    }
    return nullptr;
  }
  ModelLine& line = lines_[static_cast<std::size_t>(id)];
  // A failed load is not stored, so the next request tries again and warns again.
  if (!line.Model) {
    try {
      line.Model = TModelModule::Load(line.Name, line.Directory);
    } catch (const ModelLoadError& error) {
      const std::string text =
          "Model " + line.Name.toStdString() + " is not loaded: " + error.what();
      ShowMessage(MessageKind::Warning, text);
      if (why != nullptr) {
        *why = text;
      }
      return nullptr;
    }
  }
  return line.Model.get();
}

const char* ModelLibrary::ModelListText() {
  // The text is rebuilt on each call, so the returned pointer stays valid only until the next call
  // or until the library is destroyed.
  listText_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    listText_ += (i == 0 ? "" : ";") + lines_[i].Name.toStdString();
  }
  return listText_.c_str();
}

}  // namespace xylor

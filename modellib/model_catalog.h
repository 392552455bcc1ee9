// The model catalogue: the lines of "<appData>modellist.ini" (NAME=directory,
// line number = model id), read by every program the same way.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace xylor {

struct CatalogEntry {
  QString Name;       // may be empty: a blank line keeps its place (and its id)
  QString Directory;  // ends with "/" unless empty
};

// "<appData>modellist.ini", a "/" added to appData when it lacks one.
QString ModelListPath(const QString& appData);

// The lines of the model list in file order; nullopt when the file cannot be
// read, with the reason in *error (each program names the file in its own
// words).
std::optional<std::vector<CatalogEntry>> LoadModelCatalog(const QString& appData, QString* error);

// The position of the first entry named `name` without regard to letter
// case (the library's rule), or -1.
int FindCatalogEntry(const std::vector<CatalogEntry>& catalog, const QString& name);

// The elevation grid a model's setup names ("DEM", read by LoadModelSetup
// with the desktop's lenient rules, so a bad number elsewhere in the file
// does not hide it); empty when none is named or there is no setup file.
QString CatalogDem(const CatalogEntry& entry);

}  // namespace xylor

// The model list as the selection window edits it: rows of model name and
// model directory, read from and written to the lines name=directory of
// "modellist.ini", whose line number is the model's id.
#pragma once

#include "common/settings_list.h"

#include <QString>

#include <vector>

namespace xylor::desktop {

struct ModelRow {
  QString name;
  QString directory;
};

// A model name as it may stand in the list: blanks (any white space) and "="
// become "_", since a name ends at the first "=" of its line; an empty name
// becomes "_".
QString CleanModelName(const QString& name);

// One row per line of the list, in file order. A line without "=" shows its
// whole text as the name, so the user sees it; without a directory it is not
// written back.
std::vector<ModelRow> ModelRowsOf(const KeyValueList& list);

// Replaces the lines of `list` (keeping its encoding and line break) with the
// rows that have a directory, names cleaned. A name that comes again, without
// regard to letter case, keeps its first place and takes the later row's
// directory.
void SetModelRows(KeyValueList& list, const std::vector<ModelRow>& rows);

}  // namespace xylor::desktop

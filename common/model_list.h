// The model library's list as its callers read it: the text of GetModelList
// split into names, and a name's model id.
#pragma once

#include <QString>
#include <QStringList>

namespace xylor {

// The names of the list text, split at ";" only. An empty name keeps its
// place (a blank line of "modellist.ini" is a line of the list too), because a
// name's position is its model id; a name with a blank stays one name. The
// empty text gives no names.
QStringList SplitModelList(const QString& text);

// The model id of a name: the position of the first name equal to it without
// regard to letter case (the rule of the library itself), or -1.
int FindModelId(const QStringList& names, const QString& name);

}  // namespace xylor

// Inside the table virtual tables: the module's callbacks (table_vtab.cpp)
// and what registration (table_registry.cpp) shares with them.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbtools/sqlite/table_cache.h"

namespace xylor::dbtools {

// Per connection: one cache per file, shared by the tables that name it.
struct ConnectionState {
  std::map<std::string, std::weak_ptr<TableCache>> caches;
  std::string directory;  // the registered table directory, without a trailing '/'
  // While registering, a file that cannot be read still gets its table (with
  // a stand-in column) and unreadableSeen is set; see table_registry.cpp.
  bool registering = false;
  bool unreadableSeen = false;
  // Stems (lower case) that two or more files share and so name no table:
  // the files, for the message of a statement that uses the stem.
  std::map<std::string, std::vector<std::string>> clashes;
};

// The fields of a table file that CREATE TABLE makes at path, from the field
// names and their SQL types; false with error naming what a table file
// cannot hold.
bool LayoutOfColumns(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& columns,
                     TableContent* layout, std::string* error);

const sqlite3_module& TableModule();

}  // namespace xylor::dbtools

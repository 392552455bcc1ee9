// Inside the table virtual tables: the module's callbacks (table_vtab.cpp)
// and what registration (table_registry.cpp) shares with them.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

#include "dbtools/sqlite/table_cache.h"

namespace xylor::dbtools {

// Per connection: one cache per file, shared by the tables that name it.
struct ConnectionState {
  std::map<std::string, std::weak_ptr<TableCache>> caches;
};

const sqlite3_module& TableModule();

}  // namespace xylor::dbtools

// Registering the table virtual tables on a connection: the module once per
// connection, then one table per file of a directory under its names; see
// table_vtab.h.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dbtools/formats/table_util.h"
#include "dbtools/sqlite/table_module.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {

namespace {

std::mutex g_connectionsMutex;
std::map<sqlite3*, ConnectionState*> g_connections;

void DestroyState(void* p) {
  auto* state = static_cast<ConnectionState*>(p);
  {
    std::lock_guard<std::mutex> lock(g_connectionsMutex);
    for (auto it = g_connections.begin(); it != g_connections.end(); ++it) {
      if (it->second == state) {
        g_connections.erase(it);
        break;
      }
    }
  }
  delete state;
}

int EnsureModule(sqlite3* db, std::string* error) {
  std::lock_guard<std::mutex> lock(g_connectionsMutex);
  if (g_connections.count(db) != 0) {
    return SQLITE_OK;
  }
  auto* state = new ConnectionState();
  const int rc =
      sqlite3_create_module_v2(db, kTableModuleName, &TableModule(), state, DestroyState);
  if (rc != SQLITE_OK) {
    *error = std::string("Cannot register the table module: ") + sqlite3_errmsg(db);
    return rc;
  }
  g_connections[db] = state;
  return SQLITE_OK;
}

bool TableExists(sqlite3* db, const std::string& name) {
  sqlite3_stmt* stmt = nullptr;
  bool exists = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE lower(name) = lower(?1)", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    exists = sqlite3_step(stmt) == SQLITE_ROW;
  }
  sqlite3_finalize(stmt);
  return exists;
}

int CreateTable(sqlite3* db, const std::string& name, const std::string& path, std::string* error) {
  const std::string sql = "CREATE VIRTUAL TABLE main." + util::Quote(name, '"') + " USING " +
                          kTableModuleName + "(" + util::Quote(path, '\'') + ")";
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    *error = message != nullptr ? message : sqlite3_errstr(rc);
  }
  sqlite3_free(message);
  return rc;
}

std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int RegisterTableDirectory(sqlite3* db, const std::string& directory, std::string* error) {
  int rc = EnsureModule(db, error);
  if (rc != SQLITE_OK) {
    return rc;
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    *error = "Cannot open the table directory " + directory;
    return SQLITE_CANTOPEN;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    TableFormat format;
    if (name.empty() || name[0] == '.' || !TableFormatOfPath(name, &format)) {
      continue;
    }
    struct stat st {};
    const std::string path = directory + "/" + name;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());

  std::map<std::string, std::vector<std::string>> byStem;
  for (const std::string& name : names) {
    byStem[util::Lower(StemOf(name))].push_back(name);
  }
  std::string base = directory;
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  for (const std::string& name : names) {
    if (TableExists(db, name)) {
      continue;
    }
    rc = CreateTable(db, name, base + "/" + name, error);
    if (rc != SQLITE_OK) {
      return rc;
    }
  }
  for (const auto& [stem, files] : byStem) {
    std::string chosen;
    if (files.size() == 1) {
      chosen = files.front();
    } else {
      int paradox = 0;
      for (const std::string& f : files) {
        TableFormat format;
        if (TableFormatOfPath(f, &format) && format == TableFormat::Paradox) {
          ++paradox;
          chosen = f;
        }
      }
      if (paradox != 1) {
        chosen.clear();
      }
    }
    const std::string alias = StemOf(chosen);
    if (chosen.empty() || alias.empty() || TableExists(db, alias)) {
      continue;
    }
    rc = CreateTable(db, alias, base + "/" + chosen, error);
    if (rc != SQLITE_OK) {
      return rc;
    }
  }
  return SQLITE_OK;
}

int AttachTableFile(sqlite3* db, const std::string& path, std::string* error) {
  int rc = EnsureModule(db, error);
  if (rc != SQLITE_OK) {
    return rc;
  }
  const std::string name = util::FileName(path);
  if (!TableExists(db, name)) {
    rc = CreateTable(db, name, path, error);
    if (rc != SQLITE_OK) {
      return rc;
    }
  }
  const std::string stem = StemOf(name);
  if (!stem.empty() && !TableExists(db, stem)) {
    rc = CreateTable(db, stem, path, error);
  }
  return rc;
}

}  // namespace xylor::dbtools

// Registering the table virtual tables on a connection: the module once per
// connection, then one table per file of a directory under its names; see
// table_vtab.h.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dbtools/formats/table_util.h"
#include "dbtools/sqlite/table_module.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {

namespace {

// Holds each connection's state so StateOf can find it from a bare handle. The mutex covers
// connections used from different threads.
std::mutex g_connectionsMutex;
std::map<sqlite3*, ConnectionState*> g_connections;

// Called by SQLite with the module's client data, so the entry is found by its value, because the
// connection handle is not passed here.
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

// The connection's state, registering the module first when needed.
ConnectionState* EnsureModule(sqlite3* db, std::string* error) {
  // The lock is held through registration, so two calls for one connection cannot both register
  // the module.
  std::lock_guard<std::mutex> lock(g_connectionsMutex);
  if (auto it = g_connections.find(db); it != g_connections.end()) {
    return it->second;
  }
  auto* state = new ConnectionState();
  if (sqlite3_create_module_v2(db, kTableModuleName, &TableModule(), state, DestroyState) !=
      SQLITE_OK) {
    *error = std::string("Cannot register the table module: ") + sqlite3_errmsg(db);
    return nullptr;
  }
  g_connections[db] = state;
  return state;
}

ConnectionState* StateOf(sqlite3* db) {
  std::lock_guard<std::mutex> lock(g_connectionsMutex);
  auto it = g_connections.find(db);
  return it == g_connections.end() ? nullptr : it->second;
}

// A plain table in the in-memory main schema of a table directory would
// vanish with the connection; CREATE TABLE goes through
// TableDirectoryStatement instead, and is refused where it did not.
int RefuseMemoryTables(void*, int action, const char*, const char*, const char* schema,
                       const char*) {
  // Only the main schema is refused; TEMP and attached schemas still take plain tables.
  if (action == SQLITE_CREATE_TABLE && schema != nullptr && std::strcmp(schema, "main") == 0) {
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

// Tables registered while their file could not be read carry a stand-in
// column. A new schema version makes SQLite read the schema again without
// connecting any table; each table then connects at its first use, declaring
// the file's fields or failing with the file's error.
int ForgetStandInColumns(sqlite3* db, ConnectionState* state, std::string* error) {
  // This is reached on every successful registration path and ends the registering phase.
  // unreadableSeen is set only by the module's callbacks.
  state->registering = false;
  if (!state->unreadableSeen) {
    return SQLITE_OK;
  }
  state->unreadableSeen = false;
  sqlite3_stmt* stmt = nullptr;
  int version = 0;
  if (sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  const std::string sql = "PRAGMA main.schema_version = " + std::to_string(version + 1);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *error = std::string("Cannot register the table directory: ") + sqlite3_errmsg(db);
  }
  return rc;
}

// Names are compared in lower case, as SQLite compares table names. A failed prepare counts as
// absent.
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
  // The table name is quoted as an identifier and the file path as a string literal for the module
  // argument.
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

// "orders.dbf" gives "orders", "a.b.dbf" gives "a.b", and ".dbf" gives an empty stem, which names
// no table.
std::string StemOf(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// What the authorizer of a scratch connection saw of a statement.
struct CreateProbe {
  bool createTable = false;
  std::string name;
};

int ProbeCreate(void* data, int action, const char* name, const char*, const char* schema,
                const char*) {
  // Only the first CREATE TABLE in main is recorded. Every action is allowed, so preparing goes on
  // and the statement can still be run.
  auto* probe = static_cast<CreateProbe*>(data);
  if (action == SQLITE_CREATE_TABLE && schema != nullptr && std::strcmp(schema, "main") == 0 &&
      !probe->createTable) {
    probe->createTable = true;
    probe->name = name != nullptr ? name : "";
  }
  return SQLITE_OK;
}

// Declared before the statements on it, so they are finalized first.
struct ScratchDb {
  sqlite3* db = nullptr;
  ScratchDb() = default;
  ScratchDb(const ScratchDb&) = delete;
  ScratchDb& operator=(const ScratchDb&) = delete;
  ~ScratchDb() { sqlite3_close(db); }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The fields (name, declared type) of table name on the scratch
// connection; false when the table asks for what a table file cannot keep.
bool DeclaredFields(sqlite3* scratch, const std::string& name,
                    std::vector<std::pair<std::string, std::string>>* columns, std::string* error) {
  // Any failure to prepare or step counts as 0.
  auto count = [&](const std::string& sql) {
    Statement stmt;
    return sqlite3_prepare_v2(scratch, sql.c_str(), -1, &stmt.stmt, nullptr) == SQLITE_OK &&
                   sqlite3_step(stmt.stmt) == SQLITE_ROW
               ? sqlite3_column_int(stmt.stmt, 0)
               : 0;
  };
  const std::string table = "main." + util::Quote(name, '"');
  // A CREATE TABLE ... AS SELECT leaves rows in the scratch table, and those rows cannot be
  // carried into the file this way.
  if (count("SELECT count(*) FROM " + table) != 0) {
    *error = "create the table with its fields, then fill it with INSERT ... SELECT";
    return false;
  }
  // UNIQUE and PRIMARY KEY constraints appear in the scratch schema as automatic indexes.
  if (count("SELECT count(*) FROM main.sqlite_schema WHERE type = 'index'") != 0) {
    *error = "table files keep no UNIQUE constraints";
    return false;
  }
  Statement info;
  const std::string pragma = "PRAGMA main.table_xinfo(" + util::Quote(name, '"') + ")";
  if (sqlite3_prepare_v2(scratch, pragma.c_str(), -1, &info.stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(scratch);
    return false;
  }
  while (sqlite3_step(info.stmt) == SQLITE_ROW) {
    auto text = [&](int column) {
      const auto* p = sqlite3_column_text(info.stmt, column);
      return std::string(p != nullptr ? reinterpret_cast<const char*>(p) : "");
    };
    // A table file keeps no constraints; accepting one would promise a
    // check that never runs.
    if (sqlite3_column_int(info.stmt, 3) != 0 || sqlite3_column_type(info.stmt, 4) != SQLITE_NULL ||
        sqlite3_column_int(info.stmt, 5) != 0 || sqlite3_column_int(info.stmt, 6) != 0) {
      *error = "field " + text(1) +
               ": table files keep no NOT NULL, DEFAULT, PRIMARY KEY or generated fields";
      return false;
    }
    columns->emplace_back(text(1), text(2));
  }
  return true;
}

// Whether sql holds the keyword CHECK followed by "(", outside quoted text
// and names (SQLite lists no CHECK constraints anywhere else).
bool HasCheckConstraint(std::string_view sql) {
  // Quoted text and names are skipped whole, and an unclosed quote ends the search. "t(a INT CHECK
  // (a > 0))" gives true, but a column named "check" in double quotes does not.
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const std::size_t end = sql.find(close, i + 1);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = i;
      while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                  sql[end] == '_' || sql[end] == '$')) {
        ++end;
      }
      const bool check = util::Lower(sql.substr(i, end - i)) == "check";
      i = end;
      while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) {
        ++i;
      }
      if (check && i < sql.size() && sql[i] == '(') {
        return true;
      }
      continue;
    }
    ++i;
  }
  return false;
}

}  // namespace

// Every table file is registered under its full name, then under its stem when that stem is
// unambiguous. When a stem is shared by several files, it goes to the one Paradox file among them
// if there is exactly one; otherwise it goes to no file and is recorded in clashes for
// ExplainMissingTable.
int RegisterTableDirectory(sqlite3* db, const std::string& directory, std::string* error) {
  ConnectionState* state = EnsureModule(db, error);
  if (state == nullptr) {
    return SQLITE_ERROR;
  }
  int rc = SQLITE_OK;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    *error = "Cannot open the table directory " + directory;
    return SQLITE_CANTOPEN;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    TableFormat format;
    // Hidden files and names without a table format are skipped; the format is judged from the
    // name alone.
    if (name.empty() || name[0] == '.' || !TableFormatOfPath(name, &format)) {
      continue;
    }
    struct stat st {};
    const std::string path = directory + "/" + name;
    // stat follows symbolic links, so a link to a regular file is registered too.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  // Sorting makes registration order and each clash's file list the same on every run.
  std::sort(names.begin(), names.end());

  std::map<std::string, std::vector<std::string>> byStem;
  for (const std::string& name : names) {
    byStem[util::Lower(StemOf(name))].push_back(name);
  }
  std::string base = directory;
  // "/data//" becomes "/data", while "/" is kept.
  while (base.size() > 1 && base.back() == '/') {
    base.pop_back();
  }
  state->directory = base;
  state->clashes.clear();
  // The authorizer is installed before any table is created and stays on the connection
  // afterwards.
  sqlite3_set_authorizer(db, RefuseMemoryTables, nullptr);
  state->registering = true;
  for (const std::string& name : names) {
    // Names already in the schema are skipped, so registering the same directory again adds only
    // new files.
    if (TableExists(db, name)) {
      continue;
    }
    rc = CreateTable(db, name, base + "/" + name, error);
    if (rc != SQLITE_OK) {
      state->registering = false;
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
        state->clashes[stem] = files;
      }
    }
    const std::string alias = StemOf(chosen);
    // An alias that an existing table already holds, including a full file name registered above,
    // is left to that table.
    if (chosen.empty() || alias.empty() || TableExists(db, alias)) {
      continue;
    }
    rc = CreateTable(db, alias, base + "/" + chosen, error);
    if (rc != SQLITE_OK) {
      state->registering = false;
      return rc;
    }
  }
  return ForgetStandInColumns(db, state, error);
}

std::string ExplainMissingTable(sqlite3* db, const std::string& message) {
  const ConnectionState* state = StateOf(db);
  // The missing name is taken from SQLite's message up to the next space or newline, with a
  // "main." prefix removed, then looked up in lower case among the clashing stems.
  static const std::string kMissing = "no such table: ";
  const std::size_t at = message.find(kMissing);
  if (state == nullptr || state->clashes.empty() || at == std::string::npos) {
    return message;
  }
  const std::size_t begin = at + kMissing.size();
  std::size_t end = begin;
  while (end < message.size() && message[end] != ' ' && message[end] != '\n') {
    ++end;
  }
  std::string name = message.substr(begin, end - begin);
  if (name.rfind("main.", 0) == 0) {
    name = name.substr(5);
  }
  const auto clash = state->clashes.find(util::Lower(name));
  if (clash == state->clashes.end()) {
    return message;
  }
  std::string files;
  for (std::size_t i = 0; i < clash->second.size(); ++i) {
    // Files [A, B, C] are listed as "A, B and C", and [A, B] as "A and B".
    files += (i == 0 ? "" : i + 1 == clash->second.size() ? " and " : ", ") + clash->second[i];
  }
  return message.substr(0, end) + " (the files " + files +
         " share that name; name one of them in full, as \"" + clash->second.front() + "\")" +
         message.substr(end);
}

bool TableDirectoryStatement(sqlite3* db, const std::string& sql, std::string* statement,
                             std::string* error) {
  *statement = sql;
  ConnectionState* state = StateOf(db);
  // The word "create" is a cheap filter; a statement without it, or a connection with no table
  // directory, is returned unchanged.
  if (state == nullptr || state->directory.empty() ||
      util::Lower(sql).find("create") == std::string::npos) {
    return true;
  }
  // SQLite itself parses the statement, on a scratch connection: its
  // authorizer tells a CREATE TABLE in the main schema apart, the table it
  // makes there gives the fields.
  ScratchDb scratch;
  if (sqlite3_open(":memory:", &scratch.db) != SQLITE_OK) {
    *error = "Cannot open a scratch database";
    return false;
  }
  CreateProbe probe;
  sqlite3_set_authorizer(scratch.db, ProbeCreate, &probe);
  Statement create;
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v2(scratch.db, sql.c_str(), -1, &create.stmt, &tail);
  // Several statements at once are left to the caller's engine to refuse.
  if (!probe.createTable ||
      (tail != nullptr &&
       util::Trim(std::string_view(tail)).find_first_not_of(";\n") != std::string::npos)) {
    return true;
  }
  sqlite3_set_authorizer(scratch.db, nullptr, nullptr);
  const std::string what =
      "CREATE TABLE " + probe.name + " in the table directory " + state->directory + ": ";
  // The first step creates the table in the scratch database, so the fields can be read back from
  // it.
  if (prepared != SQLITE_OK || sqlite3_step(create.stmt) != SQLITE_DONE) {
    *error = what + "a table file needs a list of fields with their types (" +
             sqlite3_errmsg(scratch.db) + ")";
    return false;
  }
  // IF NOT EXISTS shows as a second run that succeeds.
  sqlite3_reset(create.stmt);
  // Without IF NOT EXISTS, the second run fails because the table now exists.
  const bool ifAbsent = sqlite3_step(create.stmt) == SQLITE_DONE;

  std::vector<std::pair<std::string, std::string>> columns;
  if (!DeclaredFields(scratch.db, probe.name, &columns, error)) {
    *error = what + *error;
    return false;
  }
  if (HasCheckConstraint(sql)) {
    *error = what + "table files keep no CHECK constraints";
    return false;
  }
  if (probe.name.empty() || probe.name[0] == '.' ||
      probe.name.find_first_of("/\\") != std::string::npos) {
    *error = what + "a table name is a file name in the directory, without a path";
    return false;
  }
  TableFormat format;
  // A name without a table format gets ".dbf", so "orders" becomes the file "orders.dbf".
  const std::string file =
      TableFormatOfPath(probe.name, &format) ? probe.name : probe.name + ".dbf";
  const std::string path = state->directory + "/" + file;
  TableContent layout;
  if (!LayoutOfColumns(path, columns, &layout, error)) {
    return false;
  }
  *statement = std::string("CREATE VIRTUAL TABLE ") + (ifAbsent ? "IF NOT EXISTS " : "") + "main." +
               util::Quote(probe.name, '"') + " USING " + kTableModuleName + "(" +
               util::Quote(path, '\'') + ", " +
               util::Quote(ifAbsent ? "create-if-absent" : "create", '\'');
  for (const auto& [name, type] : columns) {
    *statement += ", " + util::Quote(name, '\'') + ", " + util::Quote(type, '\'');
  }
  *statement += ")";
  return true;
}

// Registers one file under its file name and its stem, skipping names already in the schema; no
// clashes are recorded. registering lets an unreadable file still get its table.
int AttachTableFile(sqlite3* db, const std::string& path, std::string* error) {
  ConnectionState* state = EnsureModule(db, error);
  if (state == nullptr) {
    return SQLITE_ERROR;
  }
  state->registering = true;
  int rc = SQLITE_OK;
  const std::string name = util::FileName(path);
  if (!TableExists(db, name)) {
    rc = CreateTable(db, name, path, error);
  }
  const std::string stem = StemOf(name);
  if (rc == SQLITE_OK && !stem.empty() && !TableExists(db, stem)) {
    rc = CreateTable(db, stem, path, error);
  }
  if (rc != SQLITE_OK) {
    state->registering = false;
    return rc;
  }
  return ForgetStandInColumns(db, state, error);
}

bool LayoutOfColumns(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& columns,
                     TableContent* layout, std::string* error) {
  TableFormat format;
  // The file's format decides how each field is laid out.
  if (!TableFormatOfPath(path, &format)) {
    *error = "Not a table file: " + path;
    return false;
  }
  layout->fields.clear();
  for (const auto& [name, type] : columns) {
    FieldDef declared;
    if (!ParseFieldType(type, TypeNaming::Sql, &declared)) {
      *error = "Table " + util::FileName(path) + ": field " + name + " has the type '" + type +
               "', which a table file cannot hold (TEXT(width), INTEGER, REAL, NUMERIC(digits, "
               "decimals), DATE, TIMESTAMP, TIME or BOOLEAN)";
      return false;
    }
    // A 19-digit integer can exceed the int64 maximum 9223372036854775807, so outside dBase such a
    // field becomes text.
    if (declared.type == FieldType::Integer && declared.width >= 19 &&
        format != TableFormat::DBase) {
      // Digits beyond 64 bits: only dBase has numbers that wide; elsewhere
      // they are kept as their text.
      declared.type = FieldType::Text;
    }
    FieldDef field = DefaultFieldFor(format, name, declared.type);
    // Paradox numbers are binary and keep no digits; text tables keep widths
    // of text only.
    const bool digits = format == TableFormat::DBase &&
                        (declared.type == FieldType::Integer || declared.type == FieldType::Real);
    // Only text widths and dBase numeric widths are kept, along with decimals for dBase REAL. A
    // dBase REAL declared with width 10 and 2 decimals keeps both, while the same declaration in a
    // Paradox file takes the format's default.
    if (declared.width > 0 && (declared.type == FieldType::Text || digits)) {
      field.width = declared.width;
      field.decimals = declared.type == FieldType::Real ? declared.decimals : 0;
    }
    layout->fields.push_back(field);
  }
  return true;
}

}  // namespace xylor::dbtools

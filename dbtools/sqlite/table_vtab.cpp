// The "xylor_table" SQLite module's callbacks: declaring a table from its
// file, cursors over a snapshot, and writes into the table cache. See
// table_vtab.h for what the module offers and table_registry.cpp for how
// tables are registered.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbtools/formats/table_util.h"
#include "dbtools/sqlite/table_index.h"
#include "dbtools/sqlite/table_module.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {

const char* const kTableModuleName = "xylor_table";

namespace {

// State of one table on one connection, handed to SQLite as base; every callback casts its
// sqlite3_vtab* back to VTable, which works because base is the first member.
struct VTable {
  sqlite3_vtab base{};
  // Shared with other tables of the same path on this connection through the weak slot in
  // ConnectionState::caches, so the same file is never cached twice while any of its tables is
  // open.
  std::shared_ptr<TableCache> cache;
  std::string loadError;  // set when the file could not be read at creation
  // Counts Open minus Close; Filter treats a value above one as another cursor of the same
  // statement still running.
  int openCursors = 0;
};

// A scan over one snapshot: either every row in order (useCandidates false) or only the row
// numbers in candidates, in which case position indexes candidates rather than rows.
struct Cursor {
  sqlite3_vtab_cursor base{};
  std::shared_ptr<Snapshot> snapshot;
  std::vector<std::uint32_t> candidates;
  bool useCandidates = false;
  std::size_t position = 0;
};

void SetError(sqlite3_vtab* vtab, const std::string& message) {
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

// Trims the argument and strips one pair of matching single or double quotes, turning a doubled
// inner quote into one: 'a''b' gives a'b. Unquoted text comes back trimmed but otherwise as given.
std::string Unquote(const char* arg) {
  std::string text = util::Trim(arg);
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
      text.back() == text.front()) {
    const char q = text.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      out += text[i];
      if (text[i] == q && text[i + 1] == q) {
        ++i;
      }
    }
    return out;
  }
  return text;
}

// Declares the table from its file. A file that cannot be read fails the
// connection with the cause, so the statement that names the table reports
// it; SQLite connects again at the table's next use. Only while a directory
// is registered does such a file get a stand-in declaration (see
// table_registry.cpp), so the table keeps its name.
int ConnectTable(sqlite3* db, ConnectionState* state, const std::string& path, sqlite3_vtab** out,
                 char** errorOut) {
  auto vtab = std::make_unique<VTable>();
  // The slot holds a weak reference; if every earlier table of this path has been disconnected,
  // lock() yields null and a new cache is built.
  auto& slot = state->caches[path];
  vtab->cache = slot.lock();
  if (!vtab->cache) {
    vtab->cache = std::make_shared<TableCache>(path);
    slot = vtab->cache;
  }
  std::string error;
  std::string declaration;
  // Passing true lets Current look at the file again rather than reuse what it holds, so a new
  // connection sees the file as it is now.
  auto snapshot = vtab->cache->Current(true, &error);
  if (snapshot) {
    declaration = "CREATE TABLE x(";
    const auto& fields = snapshot->content.fields;
    // Builds for example CREATE TABLE x("id" <type>, "name" <type>), with names quoted and types
    // taken from SqlColumnType.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      declaration +=
          (i ? ", " : "") + util::Quote(fields[i].name, '"') + " " + SqlColumnType(fields[i]);
    }
    declaration += ")";
  } else if (state->registering) {
    vtab->loadError = error;
    state->unreadableSeen = true;
    declaration = "CREATE TABLE x(unreadable)";
  } else {
    *errorOut = sqlite3_mprintf("%s", error.c_str());
    return SQLITE_ERROR;
  }
  const int rc = sqlite3_declare_vtab(db, declaration.c_str());
  if (rc != SQLITE_OK) {
    *errorOut = sqlite3_mprintf("Table %s: %s", path.c_str(), sqlite3_errmsg(db));
    return rc;
  }
  *out = &vtab.release()->base;
  return SQLITE_OK;
}

// Arguments: the path, then for a table to be made by CREATE TABLE the mode
// ("create", or "create-if-absent" to take an existing file as it is) and
// pairs of field name and SQL type.
int Create(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
           char** errorOut) {
  // SQLite puts the module name, database name and table name in argv[0..2], so the path is
  // argv[3].
  if (argc < 4) {
    *errorOut = sqlite3_mprintf("%s needs the path of a table file", kTableModuleName);
    return SQLITE_ERROR;
  }
  const std::string path = Unquote(argv[3]);
  if (argc > 4) {
    const std::string mode = Unquote(argv[4]);
    std::vector<std::pair<std::string, std::string>> columns;
    // Name and type come in pairs from argv[5]; an unpaired last argument is ignored.
    for (int i = 5; i + 1 < argc; i += 2) {
      columns.emplace_back(Unquote(argv[i]), Unquote(argv[i + 1]));
    }
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    // An existing file with mode create-if-absent is connected as it is; in every other case a new
    // file is written from the columns.
    if (!(exists && mode == "create-if-absent")) {
      TableContent layout;
      std::string error;
      // A table made here that cannot be used is not left behind: neither
      // the file nor the schema of a text table.
      const std::string schemaPath = path + ".schema";
      TableFormat format = TableFormat::DBase;
      const bool text = TableFormatOfPath(path, &format) && format == TableFormat::Text;
      // Checked before the file is created, so the cleanup below removes the schema only if this
      // call brought it into being.
      const bool schemaExisted = text && stat(schemaPath.c_str(), &st) == 0;
      if (!LayoutOfColumns(path, columns, &layout, &error) ||
          !CreateTableFile(path, layout, &error)) {
        *errorOut = sqlite3_mprintf("%s", error.c_str());
        return SQLITE_ERROR;
      }
      const int rc = ConnectTable(db, static_cast<ConnectionState*>(aux), path, out, errorOut);
      // If the new file cannot be declared, it and a new schema are removed so no unusable table
      // file is left behind.
      if (rc != SQLITE_OK) {
        std::remove(path.c_str());
        if (text && !schemaExisted) {
          std::remove(schemaPath.c_str());
        }
      }
      return rc;
    }
  }
  return ConnectTable(db, static_cast<ConnectionState*>(aux), path, out, errorOut);
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** errorOut) {
  if (argc < 4) {
    *errorOut = sqlite3_mprintf("%s needs the path of a table file", kTableModuleName);
    return SQLITE_ERROR;
  }
  return ConnectTable(db, static_cast<ConnectionState*>(aux), Unquote(argv[3]), out, errorOut);
}

int Disconnect(sqlite3_vtab* base) {
  // Also serves as xDestroy, so DROP TABLE frees only the memory and leaves the file.
  delete reinterpret_cast<VTable*>(base);
  return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
  // Plans with the row count the cache expects, so SQLite can weigh an index lookup against a full
  // scan.
  return PlanIndex(info, reinterpret_cast<VTable*>(base)->cache->RowCountHint());
}

int Open(sqlite3_vtab* base, sqlite3_vtab_cursor** out) {
  auto* cursor = new Cursor();
  reinterpret_cast<VTable*>(base)->openCursors++;
  *out = &cursor->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  reinterpret_cast<VTable*>(base->pVtab)->openCursors--;
  delete cursor;
  return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char* idxStr, int argc,
           sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  auto* vtab = reinterpret_cast<VTable*>(base->pVtab);
  // Set only for a table declared with the single column unreadable; every read fails with the
  // file's cause.
  if (!vtab->loadError.empty()) {
    SetError(&vtab->base, vtab->loadError);
    return SQLITE_ERROR;
  }
  std::string error;
  // Within one statement (another cursor open) the file is not looked at again.
  cursor->snapshot = vtab->cache->Current(vtab->openCursors <= 1, &error);
  if (!cursor->snapshot) {
    SetError(&vtab->base, error);
    return SQLITE_ERROR;
  }
  Snapshot& snapshot = *cursor->snapshot;
  cursor->position = 0;
  cursor->candidates.clear();
  cursor->useCandidates = false;
  // A rowid lookup yields at most one row: rowid 3 on five live rows gives candidates {3}; a
  // deleted, out-of-range or non-integer rowid gives none.
  if (idxNum == kRowIdEquals && argc == 1) {
    cursor->useCandidates = true;
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER) {
      const sqlite3_int64 rowid = sqlite3_value_int64(argv[0]);
      if (rowid >= 0 && static_cast<std::size_t>(rowid) < snapshot.content.rows.size() &&
          !snapshot.deleted[static_cast<std::size_t>(rowid)]) {
        cursor->candidates.push_back(static_cast<std::uint32_t>(rowid));
      }
    }
    return SQLITE_OK;
  }
  // If RowsOfPlan cannot answer the plan, the scan falls back to reading every row.
  if (idxNum == kColumnRange && idxStr != nullptr &&
      RowsOfPlan(snapshot, idxStr, argc, argv, &cursor->candidates)) {
    cursor->useCandidates = true;
    return SQLITE_OK;
  }
  // Full scan: skip deleted rows at the start.
  while (cursor->position < snapshot.content.rows.size() && snapshot.deleted[cursor->position]) {
    ++cursor->position;
  }
  return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  ++cursor->position;
  // Candidate lists are stepped through as built; only the full scan skips deleted rows here.
  if (!cursor->useCandidates) {
    const auto& snapshot = *cursor->snapshot;
    while (cursor->position < snapshot.content.rows.size() && snapshot.deleted[cursor->position]) {
      ++cursor->position;
    }
  }
  return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* base) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  // A Filter that failed leaves no snapshot, so the cursor reports that it is at its end.
  if (!cursor->snapshot) {
    return 1;
  }
  return cursor->useCandidates ? cursor->position >= cursor->candidates.size()
                               : cursor->position >= cursor->snapshot->content.rows.size();
}

std::size_t RowOf(const Cursor* cursor) {
  // The row number is also the rowid that RowId reports and Update receives.
  return cursor->useCandidates ? cursor->candidates[cursor->position] : cursor->position;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  const auto& rows = cursor->snapshot->content.rows;
  // A row appended by this connection and rolled back since is gone.
  if (RowOf(cursor) >= rows.size()) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  const Row& row = rows[RowOf(cursor)];
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  const Value& value = row[static_cast<std::size_t>(column)];
  // Alternative 1 is int64, 2 double, 3 string; any other alternative is returned as NULL.
  switch (value.index()) {
    case 1:
      sqlite3_result_int64(context, std::get<std::int64_t>(value));
      break;
    case 2:
      sqlite3_result_double(context, std::get<double>(value));
      break;
    case 3: {
      const std::string& text = std::get<std::string>(value);
      // Strings of Blob fields go back as blobs, all others as UTF-8 text; SQLITE_TRANSIENT makes
      // SQLite copy the bytes before the snapshot can change.
      if (cursor->snapshot->content.fields[static_cast<std::size_t>(column)].type ==
          FieldType::Blob) {
        sqlite3_result_blob64(context, text.data(), text.size(), SQLITE_TRANSIENT);
      } else {
        sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
      break;
    }
    default:
      sqlite3_result_null(context);
      break;
  }
  return SQLITE_OK;
}

int RowId(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(RowOf(reinterpret_cast<Cursor*>(base)));
  return SQLITE_OK;
}

Value FromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      // Text and blobs both become raw byte strings; CoerceValue below decides what each field
      // accepts.
      return std::string(static_cast<const char*>(sqlite3_value_blob(v)),
                         static_cast<std::size_t>(sqlite3_value_bytes(v)));
    default:
      return {};
  }
}

int Update(sqlite3_vtab* base, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  auto* vtab = reinterpret_cast<VTable*>(base);
  if (!vtab->loadError.empty()) {
    SetError(base, vtab->loadError);
    return SQLITE_ERROR;
  }
  std::string error;
  // Writable gives the snapshot that changes go into until Commit or Rollback.
  Snapshot* snapshot = vtab->cache->Writable(&error);
  if (snapshot == nullptr) {
    SetError(base, error);
    return SQLITE_ERROR;
  }
  const auto& rows = snapshot->content.rows;
  auto validRowid = [&](sqlite3_value* v, std::size_t* out) {
    if (sqlite3_value_type(v) != SQLITE_INTEGER) {
      return false;
    }
    const sqlite3_int64 r = sqlite3_value_int64(v);
    if (r < 0 || static_cast<std::size_t>(r) >= rows.size() ||
        snapshot->deleted[static_cast<std::size_t>(r)]) {
      return false;
    }
    *out = static_cast<std::size_t>(r);
    return true;
  };
  // A delete; an invalid or already deleted rowid is ignored rather than reported.
  if (argc == 1) {
    std::size_t r = 0;
    if (validRowid(argv[0], &r)) {
      vtab->cache->DeleteRow(r);
    }
    return SQLITE_OK;
  }
  const std::size_t fieldCount = snapshot->content.fields.size();
  // SQLite passes the old rowid, the new rowid, then one value per column: three fields need argc
  // 5.
  if (static_cast<std::size_t>(argc) != fieldCount + 2) {
    SetError(base, "Table " + vtab->cache->path() + ": wrong number of values");
    return SQLITE_ERROR;
  }
  Row row(fieldCount);
  for (std::size_t i = 0; i < fieldCount; ++i) {
    row[i] = FromSqlite(argv[i + 2]);
    if (!CoerceValue(snapshot->content, i, &row[i], &error)) {
      SetError(base, "Table " + util::FileName(vtab->cache->path()) + ": " + error);
      return SQLITE_ERROR;
    }
  }
  // An insert: the cache assigns the row number, and its position is returned as the new rowid.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
      SetError(base, "Table " + vtab->cache->path() + ": a row id cannot be given");
      return SQLITE_ERROR;
    }
    *rowid = static_cast<sqlite3_int64>(vtab->cache->AppendRow(std::move(row)));
    return SQLITE_OK;
  }
  std::size_t r = 0;
  // An update must keep its rowid, since rowids are row positions in the file.
  if (!validRowid(argv[0], &r) || sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
    SetError(base, "Table " + vtab->cache->path() + ": the row id cannot be changed");
    return SQLITE_ERROR;
  }
  vtab->cache->UpdateRow(r, std::move(row));
  return SQLITE_OK;
}

int Begin(sqlite3_vtab*) {
  return SQLITE_OK;
}

// Writing happens here, before Commit, so a failed write returns an error and SQLite rolls the
// transaction back instead of committing.
int Sync(sqlite3_vtab* base) {
  auto* vtab = reinterpret_cast<VTable*>(base);
  std::string error;
  if (!vtab->cache->Sync(&error)) {
    SetError(base, error);
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int Commit(sqlite3_vtab* base) {
  reinterpret_cast<VTable*>(base)->cache->Commit();
  return SQLITE_OK;
}

int Rollback(sqlite3_vtab* base) {
  reinterpret_cast<VTable*>(base)->cache->Rollback();
  return SQLITE_OK;
}

int Savepoint(sqlite3_vtab* base, int level) {
  reinterpret_cast<VTable*>(base)->cache->Savepoint(level);
  return SQLITE_OK;
}

int Release(sqlite3_vtab* base, int level) {
  reinterpret_cast<VTable*>(base)->cache->Release(level);
  return SQLITE_OK;
}

int RollbackTo(sqlite3_vtab* base, int level) {
  reinterpret_cast<VTable*>(base)->cache->RollbackTo(level);
  return SQLITE_OK;
}

int Rename(sqlite3_vtab* base, const char*) {
  SetError(base, "Tables over files cannot be renamed through SQL");
  return SQLITE_ERROR;
}

sqlite3_module MakeModule() {
  sqlite3_module m{};
  // Version 2 is needed for SQLite to call xSavepoint, xRelease and xRollbackTo.
  m.iVersion = 2;
  m.xCreate = Create;
  m.xConnect = Connect;
  m.xBestIndex = BestIndex;
  m.xDisconnect = Disconnect;
  m.xDestroy = Disconnect;  // dropping the table never deletes the file
  m.xOpen = Open;
  m.xClose = Close;
  m.xFilter = Filter;
  m.xNext = Next;
  m.xEof = Eof;
  m.xColumn = Column;
  m.xRowid = RowId;
  m.xUpdate = Update;
  m.xBegin = Begin;
  m.xSync = Sync;
  m.xCommit = Commit;
  m.xRollback = Rollback;
  m.xRename = Rename;
  m.xSavepoint = Savepoint;
  m.xRelease = Release;
  m.xRollbackTo = RollbackTo;
  return m;
}

}  // namespace

const sqlite3_module& TableModule() {
  // Built once on first use and shared by every connection that registers the module.
  static const sqlite3_module module = MakeModule();
  return module;
}

}  // namespace xylor::dbtools

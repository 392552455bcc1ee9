// The "xylor_table" SQLite module; see table_vtab.h.
#include "dbtools/sqlite/table_vtab.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

const char* const kTableModuleName = "xylor_table";

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long long mtimeNs = 0;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& path) {
  struct stat st {};
  FileId id;
  if (stat(path.c_str(), &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  }
  return id;
}

// One version of a table's records. Cursors hold the version they scan, so a
// reload or a write never moves records under them (copy on write).
struct Snapshot {
  TableContent content;
  std::vector<char> deleted;  // rows deleted in the open transaction
  std::vector<std::unique_ptr<std::vector<std::uint32_t>>> indexes;  // per column, sorted
};

int ClassRank(const Value& v) {
  switch (v.index()) {
    case 0:
      return 0;
    case 1:
    case 2:
      return 1;
    default:
      return 2;
  }
}

// SQLite's order of values: NULL, numbers, text (BINARY collation).
int Compare(const Value& a, const Value& b) {
  const int ra = ClassRank(a);
  const int rb = ClassRank(b);
  if (ra != rb) {
    return ra < rb ? -1 : 1;
  }
  if (ra == 1) {
    if (a.index() == 1 && b.index() == 1) {
      const auto x = std::get<std::int64_t>(a);
      const auto y = std::get<std::int64_t>(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const long double x =
        a.index() == 1 ? static_cast<long double>(std::get<std::int64_t>(a)) : std::get<double>(a);
    const long double y =
        b.index() == 1 ? static_cast<long double>(std::get<std::int64_t>(b)) : std::get<double>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ra == 2) {
    const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return 0;
}

class TableCache {
 public:
  explicit TableCache(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The version queries should see, reloading the file when it changed and
  // no transaction holds changes of its own.
  std::shared_ptr<Snapshot> Current(bool checkFile, std::string* error) {
    if (current_ && (committed_ || !checkFile)) {
      return current_;
    }
    const FileId id = IdOf(path_);
    if (current_ && id == loadedId_) {
      return current_;
    }
    auto fresh = std::make_shared<Snapshot>();
    if (!LoadTableFile(path_, &fresh->content, error)) {
      return nullptr;
    }
    if (current_ && !SameLayout(current_->content, fresh->content)) {
      *error = "The fields of table " + path_ +
               " were changed by another program; open the database again";
      return nullptr;
    }
    fresh->deleted.assign(fresh->content.rows.size(), 0);
    fresh->indexes.resize(fresh->content.fields.size());
    current_ = std::move(fresh);
    loadedId_ = id;
    return current_;
  }

  // The version a write may change, copied first when anything else holds it.
  Snapshot* Writable(std::string* error) {
    if (!Current(true, error)) {
      return nullptr;
    }
    if (!current_->content.writable) {
      *error = "Table " + path_ + " is read-only: " + current_->content.readOnlyReason;
      return nullptr;
    }
    if (!committed_) {
      committed_ = current_;
    }
    for (auto& savepoint : savepoints_) {
      if (!savepoint.second) {
        savepoint.second = current_;
      }
    }
    if (current_.use_count() > 1) {
      auto copy = std::make_shared<Snapshot>();
      copy->content = current_->content;
      copy->deleted = current_->deleted;
      current_ = std::move(copy);
    }
    current_->indexes.clear();
    current_->indexes.resize(current_->content.fields.size());
    return current_.get();
  }

  bool Sync(std::string* error) {
    if (!committed_ || written_) {
      return true;
    }
    if (!(IdOf(path_) == loadedId_)) {
      *error = "Table " + path_ + " was changed by another program during the transaction";
      return false;
    }
    TableContent live;
    live.fields = current_->content.fields;
    const TableContent& all = current_->content;
    live.format = all.format;
    live.codePage = all.codePage;
    live.languageDriver = all.languageDriver;
    live.separator = all.separator;
    live.crlf = all.crlf;
    live.hasSchemaFile = all.hasSchemaFile;
    live.rows.reserve(all.rows.size());
    for (std::size_t i = 0; i < all.rows.size(); ++i) {
      if (!current_->deleted[i]) {
        live.rows.push_back(all.rows[i]);
      }
    }
    if (!SaveTableFile(path_, live, error)) {
      return false;
    }
    written_ = true;
    auto fresh = std::make_shared<Snapshot>();
    fresh->content = std::move(live);
    fresh->deleted.assign(fresh->content.rows.size(), 0);
    fresh->indexes.resize(fresh->content.fields.size());
    pendingAfterCommit_ = std::move(fresh);
    return true;
  }

  void Commit() {
    if (pendingAfterCommit_) {
      current_ = std::move(pendingAfterCommit_);
      loadedId_ = IdOf(path_);
    }
    committed_.reset();
    savepoints_.clear();
    written_ = false;
  }

  void Rollback() {
    if (committed_) {
      current_ = std::move(committed_);
    }
    pendingAfterCommit_.reset();
    savepoints_.clear();
    written_ = false;
  }

  void Savepoint(int level) {
    while (!savepoints_.empty() && savepoints_.back().first >= level) {
      savepoints_.pop_back();
    }
    savepoints_.emplace_back(level, nullptr);
  }

  void Release(int level) {
    while (!savepoints_.empty() && savepoints_.back().first >= level) {
      savepoints_.pop_back();
    }
  }

  void RollbackTo(int level) {
    while (!savepoints_.empty() && savepoints_.back().first > level) {
      savepoints_.pop_back();
    }
    if (!savepoints_.empty() && savepoints_.back().first == level && savepoints_.back().second) {
      current_ = savepoints_.back().second;
      savepoints_.back().second.reset();
    }
  }

  std::size_t RowCountHint() const { return current_ ? current_->content.rows.size() : 10000; }

 private:
  static bool SameLayout(const TableContent& a, const TableContent& b) {
    if (a.fields.size() != b.fields.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
      if (util::Lower(a.fields[i].name) != util::Lower(b.fields[i].name)) {
        return false;
      }
    }
    return true;
  }

  std::string path_;
  FileId loadedId_;
  std::shared_ptr<Snapshot> current_;
  std::shared_ptr<Snapshot> committed_;  // the version before the transaction's changes
  std::shared_ptr<Snapshot> pendingAfterCommit_;
  std::vector<std::pair<int, std::shared_ptr<Snapshot>>> savepoints_;
  bool written_ = false;
};

// Per connection: one cache per file, shared by the tables that name it.
struct ConnectionState {
  std::map<std::string, std::weak_ptr<TableCache>> caches;
};

std::mutex g_connectionsMutex;
std::map<sqlite3*, ConnectionState*> g_connections;

struct VTable {
  sqlite3_vtab base{};
  std::shared_ptr<TableCache> cache;
  std::string loadError;  // set when the file could not be read at creation
  int openCursors = 0;
};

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

const char* SqlType(FieldType type) {
  switch (type) {
    case FieldType::Integer:
      return "INTEGER";
    case FieldType::Real:
      return "REAL";
    case FieldType::Date:
      return "DATE";
    case FieldType::Timestamp:
      return "TIMESTAMP";
    case FieldType::Time:
      return "TIME";
    case FieldType::Logical:
      return "BOOLEAN";
    case FieldType::Blob:
      return "BLOB";
    default:
      return "TEXT";
  }
}

std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + "\"";
}

std::string QuoteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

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

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** errorOut) {
  auto* state = static_cast<ConnectionState*>(aux);
  if (argc < 4) {
    *errorOut = sqlite3_mprintf("%s needs the path of a table file", kTableModuleName);
    return SQLITE_ERROR;
  }
  const std::string path = Unquote(argv[3]);
  auto vtab = std::make_unique<VTable>();
  auto& slot = state->caches[path];
  vtab->cache = slot.lock();
  if (!vtab->cache) {
    vtab->cache = std::make_shared<TableCache>(path);
    slot = vtab->cache;
  }
  std::string error;
  std::string declaration;
  auto snapshot = vtab->cache->Current(true, &error);
  if (snapshot) {
    declaration = "CREATE TABLE x(";
    const auto& fields = snapshot->content.fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      declaration +=
          (i ? ", " : "") + QuoteIdentifier(fields[i].name) + " " + SqlType(fields[i].type);
    }
    declaration += ")";
  } else {
    // Keep the name so a query on it reports what is wrong with the file.
    vtab->loadError = error;
    declaration = "CREATE TABLE x(unreadable_table)";
  }
  const int rc = sqlite3_declare_vtab(db, declaration.c_str());
  if (rc != SQLITE_OK) {
    *errorOut = sqlite3_mprintf("Table %s: %s", path.c_str(), sqlite3_errmsg(db));
    return rc;
  }
  *out = &vtab.release()->base;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* base) {
  delete reinterpret_cast<VTable*>(base);
  return SQLITE_OK;
}

// idxNum: 0 full scan, 1 rowid equality, 2 constraints on the column named in
// idxStr ("<column>:<ops>", ops one letter per argument: = > G(>=) < L(<=)).
int BestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
  auto* vtab = reinterpret_cast<VTable*>(base);
  const double rows = static_cast<double>(std::max<std::size_t>(vtab->cache->RowCountHint(), 1));
  int rowidEq = -1;
  std::map<int, std::vector<int>> byColumn;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable) {
      continue;
    }
    const unsigned char op = c.op;
    if (c.iColumn < 0) {
      if (op == SQLITE_INDEX_CONSTRAINT_EQ) {
        rowidEq = i;
      }
      continue;
    }
    if (op != SQLITE_INDEX_CONSTRAINT_EQ && op != SQLITE_INDEX_CONSTRAINT_GT &&
        op != SQLITE_INDEX_CONSTRAINT_GE && op != SQLITE_INDEX_CONSTRAINT_LT &&
        op != SQLITE_INDEX_CONSTRAINT_LE) {
      continue;
    }
    const char* collation = sqlite3_vtab_collation(info, i);
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) {
      continue;
    }
    byColumn[c.iColumn].push_back(i);
  }
  if (rowidEq >= 0) {
    info->idxNum = 1;
    info->aConstraintUsage[rowidEq].argvIndex = 1;
    info->aConstraintUsage[rowidEq].omit = 1;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    return SQLITE_OK;
  }
  int best = -1;
  double bestScore = 0;
  for (const auto& [column, list] : byColumn) {
    double score = 0;
    for (int i : list) {
      score += info->aConstraint[i].op == SQLITE_INDEX_CONSTRAINT_EQ ? 100 : 1;
    }
    if (score > bestScore) {
      bestScore = score;
      best = column;
    }
  }
  if (best < 0) {
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    return SQLITE_OK;
  }
  std::string ops = std::to_string(best) + ":";
  int argument = 1;
  for (int i : byColumn[best]) {
    switch (info->aConstraint[i].op) {
      case SQLITE_INDEX_CONSTRAINT_EQ:
        ops += '=';
        break;
      case SQLITE_INDEX_CONSTRAINT_GT:
        ops += '>';
        break;
      case SQLITE_INDEX_CONSTRAINT_GE:
        ops += 'G';
        break;
      case SQLITE_INDEX_CONSTRAINT_LT:
        ops += '<';
        break;
      default:
        ops += 'L';
        break;
    }
    // SQLite checks the constraint again: the index only narrows the rows.
    info->aConstraintUsage[i].argvIndex = argument++;
    info->aConstraintUsage[i].omit = 0;
  }
  info->idxNum = 2;
  info->idxStr = sqlite3_mprintf("%s", ops.c_str());
  info->needToFreeIdxStr = 1;
  const double fraction = bestScore >= 100 ? 0.02 : 0.25;
  info->estimatedCost = std::log2(rows) + rows * fraction;
  info->estimatedRows = static_cast<sqlite3_int64>(std::max(1.0, rows * fraction));
  return SQLITE_OK;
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

bool IsNumericField(FieldType type) {
  return type == FieldType::Integer || type == FieldType::Real || type == FieldType::Logical;
}

bool IsTextField(FieldType type) {
  return type == FieldType::Text || type == FieldType::Date || type == FieldType::Timestamp ||
         type == FieldType::Time || type == FieldType::Memo;
}

// The constraint value in the form the column's values have; false when no
// such form exists, and then the cursor scans all rows.
enum class KeyResult { Key, NoRows, Scan };

KeyResult KeyFor(FieldType type, sqlite3_value* v, Value* key) {
  const int t = sqlite3_value_type(v);
  if (t == SQLITE_NULL) {
    return KeyResult::NoRows;
  }
  if (IsNumericField(type)) {
    if (t == SQLITE_INTEGER) {
      *key = static_cast<std::int64_t>(sqlite3_value_int64(v));
      return KeyResult::Key;
    }
    if (t == SQLITE_FLOAT) {
      *key = sqlite3_value_double(v);
      return KeyResult::Key;
    }
    if (t == SQLITE_TEXT) {
      const std::string text(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                             static_cast<std::size_t>(sqlite3_value_bytes(v)));
      if (auto i = util::ParseInt(text)) {
        *key = *i;
        return KeyResult::Key;
      }
      if (auto d = util::ParseDouble(text)) {
        *key = *d;
        return KeyResult::Key;
      }
    }
    return KeyResult::Scan;
  }
  if (IsTextField(type)) {
    if (t == SQLITE_TEXT) {
      *key = std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                         static_cast<std::size_t>(sqlite3_value_bytes(v)));
      return KeyResult::Key;
    }
    if (t == SQLITE_INTEGER) {
      *key = std::to_string(sqlite3_value_int64(v));
      return KeyResult::Key;
    }
  }
  return KeyResult::Scan;
}

const std::vector<std::uint32_t>& IndexOf(Snapshot& snapshot, int column) {
  auto& slot = snapshot.indexes[static_cast<std::size_t>(column)];
  if (!slot) {
    auto index = std::make_unique<std::vector<std::uint32_t>>();
    const auto& rows = snapshot.content.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!snapshot.deleted[i] && !IsNull(rows[i][static_cast<std::size_t>(column)])) {
        index->push_back(static_cast<std::uint32_t>(i));
      }
    }
    std::stable_sort(index->begin(), index->end(), [&](std::uint32_t a, std::uint32_t b) {
      return Compare(rows[a][static_cast<std::size_t>(column)],
                     rows[b][static_cast<std::size_t>(column)]) < 0;
    });
    slot = std::move(index);
  }
  return *slot;
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char* idxStr, int argc,
           sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  auto* vtab = reinterpret_cast<VTable*>(base->pVtab);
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
  if (idxNum == 1 && argc == 1) {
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
  if (idxNum == 2 && idxStr != nullptr) {
    const std::string plan = idxStr;
    const std::size_t colon = plan.find(':');
    const int column = std::stoi(plan.substr(0, colon));
    const std::string ops = plan.substr(colon + 1);
    if (column < 0 || static_cast<std::size_t>(column) >= snapshot.content.fields.size() ||
        static_cast<int>(ops.size()) != argc) {
      return SQLITE_OK;  // scan everything
    }
    const FieldType type = snapshot.content.fields[static_cast<std::size_t>(column)].type;
    const auto& index = IndexOf(snapshot, column);
    const auto& rows = snapshot.content.rows;
    auto valueAt = [&](std::uint32_t r) -> const Value& {
      return rows[r][static_cast<std::size_t>(column)];
    };
    std::size_t lo = 0;
    std::size_t hi = index.size();
    for (int i = 0; i < argc; ++i) {
      Value key;
      const KeyResult kind = KeyFor(type, argv[i], &key);
      if (kind == KeyResult::Scan) {
        return SQLITE_OK;
      }
      if (kind == KeyResult::NoRows) {
        lo = hi = 0;
        break;
      }
      auto lower = [&] {
        return static_cast<std::size_t>(std::lower_bound(index.begin(), index.end(), key,
                                                         [&](std::uint32_t r, const Value& k) {
                                                           return Compare(valueAt(r), k) < 0;
                                                         }) -
                                        index.begin());
      };
      auto upper = [&] {
        return static_cast<std::size_t>(std::upper_bound(index.begin(), index.end(), key,
                                                         [&](const Value& k, std::uint32_t r) {
                                                           return Compare(k, valueAt(r)) < 0;
                                                         }) -
                                        index.begin());
      };
      switch (ops[static_cast<std::size_t>(i)]) {
        case '=':
          lo = std::max(lo, lower());
          hi = std::min(hi, upper());
          break;
        case '>':
          lo = std::max(lo, upper());
          break;
        case 'G':
          lo = std::max(lo, lower());
          break;
        case '<':
          hi = std::min(hi, lower());
          break;
        default:
          hi = std::min(hi, upper());
          break;
      }
    }
    cursor->useCandidates = true;
    if (lo < hi) {
      cursor->candidates.assign(index.begin() + static_cast<std::ptrdiff_t>(lo),
                                index.begin() + static_cast<std::ptrdiff_t>(hi));
      // Records come back in file order, as a scan would give them.
      std::sort(cursor->candidates.begin(), cursor->candidates.end());
    }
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
  if (!cursor->snapshot) {
    return 1;
  }
  return cursor->useCandidates ? cursor->position >= cursor->candidates.size()
                               : cursor->position >= cursor->snapshot->content.rows.size();
}

std::size_t RowOf(const Cursor* cursor) {
  return cursor->useCandidates ? cursor->candidates[cursor->position] : cursor->position;
}

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  auto* cursor = reinterpret_cast<Cursor*>(base);
  const Row& row = cursor->snapshot->content.rows[RowOf(cursor)];
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) {
    sqlite3_result_null(context);
    return SQLITE_OK;
  }
  const Value& value = row[static_cast<std::size_t>(column)];
  switch (value.index()) {
    case 1:
      sqlite3_result_int64(context, std::get<std::int64_t>(value));
      break;
    case 2:
      sqlite3_result_double(context, std::get<double>(value));
      break;
    case 3: {
      const std::string& text = std::get<std::string>(value);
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
  Snapshot* snapshot = vtab->cache->Writable(&error);
  if (snapshot == nullptr) {
    SetError(base, error);
    return SQLITE_ERROR;
  }
  auto& rows = snapshot->content.rows;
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
  if (argc == 1) {
    std::size_t r = 0;
    if (validRowid(argv[0], &r)) {
      snapshot->deleted[r] = 1;
    }
    return SQLITE_OK;
  }
  const std::size_t fieldCount = snapshot->content.fields.size();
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
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
      SetError(base, "Table " + vtab->cache->path() + ": a row id cannot be given");
      return SQLITE_ERROR;
    }
    rows.push_back(std::move(row));
    snapshot->deleted.push_back(0);
    *rowid = static_cast<sqlite3_int64>(rows.size() - 1);
    return SQLITE_OK;
  }
  std::size_t r = 0;
  if (!validRowid(argv[0], &r) || sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
    SetError(base, "Table " + vtab->cache->path() + ": the row id cannot be changed");
    return SQLITE_ERROR;
  }
  rows[r] = std::move(row);
  return SQLITE_OK;
}

int Begin(sqlite3_vtab*) {
  return SQLITE_OK;
}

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
  m.iVersion = 2;
  m.xCreate = Connect;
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

const sqlite3_module g_module = MakeModule();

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
  const int rc = sqlite3_create_module_v2(db, kTableModuleName, &g_module, state, DestroyState);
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
  const std::string sql = "CREATE VIRTUAL TABLE main." + QuoteIdentifier(name) + " USING " +
                          kTableModuleName + "(" + QuoteLiteral(path) + ")";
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

/*
 * Gives SQL read access to data: a path ending in .sqlite opens that file read-only, any other
 * path must be a directory whose table files RegisterTableDirectory attaches to an in-memory
 * database, and an empty path yields an empty in-memory one. Fingerprint turns the name, size,
 * modification time and inode of the backing files into one string, so callers can tell whether
 * the data changed between runs. DirectQuery holds one prepared statement: Prepare comes first,
 * then BindInt for each ":name" parameter, then Next per row, with Number, DateValue and
 * ColumnIndex reading the current row.
 */
#include "dbtools/sqlite/direct_query.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "common/date_time.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {
namespace {

namespace fs = std::filesystem;

// The extension is compared in lower case, so "Data.SQLite" counts; anything else, or no
// extension, makes Open treat the path as a directory.
bool HasSqliteExtension(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".sqlite";
}

// The same file identity the table cache checks before it trusts its copy.
// Asked before every run of a place: a plain string, no fs::path to parse.
void AppendFileState(const std::string& path, std::string* out) {
  const util::FileFingerprint id = util::FingerprintOf(path);
  // A negative size adds nothing for this path, so the entry simply drops out of the string.
  if (id.size < 0) {
    return;
  }
  // Only the part after the last '/' is kept: "/d/t.csv" with size 10, mtime 5 and inode 7 appends
  // "t.csv:10:5:7;".
  const std::size_t slash = path.find_last_of('/');
  *out += std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  *out += ':';
  *out += std::to_string(id.size);
  *out += ':';
  *out += std::to_string(id.mtimeNs);
  *out += ':';
  *out += std::to_string(id.inode);
  *out += ';';
}

// Seconds of "HH:MM[:SS]" as a fraction of the day.
std::optional<double> TimeOfDay(std::string_view text) {
  // Each part must be exactly two digits: "07:05" gives (25200 + 300) / 86400 ≈ 0.2951. Text past
  // the seconds, such as a fraction, is ignored.
  int h = 0, m = 0, s = 0;
  auto read = [&](std::size_t from, int* value) {
    if (text.size() < from + 2) {
      return false;
    }
    const auto r = std::from_chars(text.data() + from, text.data() + from + 2, *value);
    return r.ec == std::errc() && r.ptr == text.data() + from + 2;
  };
  if (!read(0, &h) || text.size() < 5 || text[2] != ':' || !read(3, &m)) {
    return std::nullopt;
  }
  // Seconds count only when a ':' sits at index 5 and two more characters follow; otherwise they
  // stay 0.
  if (text.size() >= 8 && text[5] == ':' && !read(6, &s)) {
    return std::nullopt;
  }
  return (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

}  // namespace

// On any failure the half-built database is dropped, and its destructor closes whatever handle
// sqlite3_open_v2 gave back.
std::unique_ptr<DirectDatabase> DirectDatabase::Open(const std::string& path, std::string* error) {
  std::unique_ptr<DirectDatabase> database(new DirectDatabase);
  database->path_ = path;
  std::error_code fsError;
  if (!path.empty() && HasSqliteExtension(path)) {
    if (!fs::is_regular_file(path, fsError)) {
      *error = "database file \"" + path + "\" does not exist";
      return nullptr;
    }
    if (sqlite3_open_v2(path.c_str(), &database->db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      *error = "cannot open \"" + path + "\": " + sqlite3_errmsg(database->db_);
      return nullptr;
    }
    return database;
  }
  if (sqlite3_open_v2(":memory:", &database->db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    *error = "cannot create an in-memory database";
    return nullptr;
  }
  if (path.empty()) {
    return database;
  }
  if (!fs::is_directory(path, fsError)) {
    *error = "database directory \"" + path + "\" does not exist";
    return nullptr;
  }
  // Set before registering so Fingerprint lists the directory's files rather than fingerprinting
  // the directory alone.
  database->isDirectory_ = true;
  if (RegisterTableDirectory(database->db_, path, error) != SQLITE_OK) {
    return nullptr;
  }
  return database;
}

DirectDatabase::~DirectDatabase() {
  sqlite3_close_v2(db_);
}

std::string DirectDatabase::Fingerprint() const {
  std::string fingerprint;
  if (path_.empty()) {
    return fingerprint;
  }
  if (!isDirectory_) {
    AppendFileState(path_, &fingerprint);
    // In WAL mode new writes can land only in the "-wal" file, so it counts as part of the
    // database.
    AppendFileState(path_ + "-wal", &fingerprint);
    return fingerprint;
  }
  std::string directoryState;
  AppendFileState(path_, &directoryState);
  // The file list is rebuilt only when the directory's own state changes, as adding or removing a
  // file changes its modification time; an unreadable directory gives an empty state and so a
  // fresh listing every call.
  if (directoryState.empty() || directoryState != listedDirectoryState_) {
    listedFiles_.clear();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path_, error)) {
      if (entry.is_regular_file(error)) {
        listedFiles_.push_back(entry.path().string());
      }
    }
    // Sorting makes the same set of files give the same string whatever order the directory yields
    // them in.
    std::sort(listedFiles_.begin(), listedFiles_.end());
    listedDirectoryState_ = directoryState;
  }
  for (const std::string& file : listedFiles_) {
    AppendFileState(file, &fingerprint);
  }
  return fingerprint;
}

DirectQuery::~DirectQuery() {
  sqlite3_finalize(statement_);
}

bool DirectQuery::Prepare(const std::string& sql, std::string* error) {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(database_.Handle(), sql.c_str(), static_cast<int>(sql.size()), &statement_,
                         &tail) != SQLITE_OK) {
    *error = sqlite3_errmsg(database_.Handle());
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return false;
  }
  // sqlite3_prepare_v2 leaves the statement null for text that is only blanks or comments.
  if (statement_ == nullptr) {
    *error = "the query text holds no statement";
    return false;
  }
  // Trailing blanks and semicolons are allowed: "SELECT 1; ;" passes, "SELECT 1; SELECT 2" is
  // refused.
  while (tail != nullptr && *tail != '\0' &&
         (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';')) {
    ++tail;
  }
  if (tail != nullptr && *tail != '\0') {
    *error = "the query text holds more than one statement";
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return false;
  }
  // One flag per parameter, all unset; Next refuses to step until each is set.
  bound_.assign(static_cast<size_t>(sqlite3_bind_parameter_count(statement_)), false);
  return true;
}

bool DirectQuery::BindInt(std::string_view name, long long value) {
  // Only parameters written ":name" can be bound this way; "?" or "@name" ones stay unset. An
  // unknown name returns false.
  const std::string parameter = ":" + std::string(name);
  const int index = sqlite3_bind_parameter_index(statement_, parameter.c_str());
  if (index <= 0 || sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
    return false;
  }
  bound_[static_cast<size_t>(index - 1)] = true;
  return true;
}

void DirectQuery::Reset() {
  // sqlite3_reset keeps the bound values, and bound_ keeps its flags, so a rerun needs no new
  // binding.
  sqlite3_reset(statement_);
}

bool DirectQuery::Next(std::string* error) {
  for (size_t i = 0; i < bound_.size(); ++i) {
    if (!bound_[i]) {
      const char* name = sqlite3_bind_parameter_name(statement_, static_cast<int>(i + 1));
      *error =
          "parameter " + (name ? std::string(name) : "?" + std::to_string(i + 1)) + " has no value";
      return false;
    }
  }
  const int status = sqlite3_step(statement_);
  if (status == SQLITE_ROW) {
    return true;
  }
  // A false return with error left untouched means the rows are done.
  if (status != SQLITE_DONE) {
    *error = sqlite3_errmsg(database_.Handle());
  }
  return false;
}

int DirectQuery::ColumnIndex(std::string_view name) const {
  const int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) {
    const std::string_view column = sqlite3_column_name(statement_, i);
    // Names match case-insensitively, byte by byte; the first match wins and -1 means none.
    if (column.size() == name.size() &&
        std::equal(column.begin(), column.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return i;
    }
  }
  return -1;
}

double DirectQuery::Number(int column) const {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  switch (sqlite3_column_type(statement_, column)) {
    // Integers go through double, so values beyond 2^53 lose precision.
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement_, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
      std::string_view view(text);
      // Only spaces are trimmed, and the rest must parse whole: " 3.5 " gives 3.5, "3.5kg" and ""
      // give NaN, as do NULL and blobs.
      while (!view.empty() && view.front() == ' ') {
        view.remove_prefix(1);
      }
      while (!view.empty() && view.back() == ' ') {
        view.remove_suffix(1);
      }
      double value = 0;
      const auto r = std::from_chars(view.data(), view.data() + view.size(), value);
      return !view.empty() && r.ec == std::errc() && r.ptr == view.data() + view.size() ? value
                                                                                        : NaN;
    }
    default:
      return NaN;
  }
}

std::optional<double> DirectQuery::DateValue(int column) const {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      // Stored numbers come back as they are, taken to be in the same day units as a parsed date.
      return sqlite3_column_double(statement_, column);
    case SQLITE_TEXT: {
      const std::string_view text(
          reinterpret_cast<const char*>(sqlite3_column_text(statement_, column)));
      const auto date = ParseIsoDate(text.substr(0, 10));
      if (!date) {
        return std::nullopt;
      }
      if (text.size() == 10) {
        return *date;
      }
      // A time may follow after a space or 'T': "YYYY-MM-DD 12:00" gives the date's value plus
      // 0.5; any other tail gives no value.
      if (text.size() > 11 && (text[10] == ' ' || text[10] == 'T')) {
        if (const auto time = TimeOfDay(text.substr(11))) {
          return *date + *time;
        }
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace xylor::dbtools

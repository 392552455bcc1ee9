// Databases and prepared queries through the sqlite3 API alone, for hosts
// without a Qt application object (the model library inside Python, R or a
// plain C program): a table directory whose files are virtual tables, or an
// SQLite database file. `:name` parameters bind by name.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xylor::dbtools {

class DirectDatabase {
 public:
  // `path` names a directory of table files or a "*.sqlite" file (opened read-only). An
  // empty path gives an empty database. Null with *error on failure.
  static std::unique_ptr<DirectDatabase> Open(const std::string& path, std::string* error);
  ~DirectDatabase();
  DirectDatabase(const DirectDatabase&) = delete;
  DirectDatabase& operator=(const DirectDatabase&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::string& Path() const { return path_; }
  // Changes whenever a file of the data changes (name, size or modification time), so
  // results cached by a caller can be checked cheaply.
  std::string Fingerprint() const;

 private:
  DirectDatabase() = default;
  sqlite3* db_ = nullptr;
  std::string path_;
  bool isDirectory_ = false;
  // The directory's files as last listed, and the directory's own state then:
  // files come and go only with a change of that state, so a query on
  // unchanged data needs no new listing.
  mutable std::string listedDirectoryState_;
  mutable std::vector<std::string> listedFiles_;
};

class DirectQuery {
 public:
  explicit DirectQuery(const DirectDatabase& database) : database_(database) {}
  ~DirectQuery();
  DirectQuery(const DirectQuery&) = delete;
  DirectQuery& operator=(const DirectQuery&) = delete;

  // False with *error when the engine cannot prepare the text (one statement).
  bool Prepare(const std::string& sql, std::string* error);
  bool Prepared() const { return statement_ != nullptr; }
  // Binds `:name` (given without the colon). False when the statement has no such
  // parameter.
  bool BindInt(std::string_view name, long long value);
  // Starts the statement again from its first row, keeping the bindings.
  void Reset();
  // Moves to the next row: true when there is one. A failure sets *error and answers
  // false; so does a parameter left without a value, which the engine would take as
  // NULL.
  bool Next(std::string* error);

  // Column of a name, compared without letter case; -1 when absent.
  int ColumnIndex(std::string_view name) const;
  // The value as a number; NaN for NULL or text that is not a number.
  double Number(int column) const;
  // The value as a date value (days from 30 Dec 1899): a number as it is, text as an ISO
  // date or timestamp. Empty for NULL or other text.
  std::optional<double> DateValue(int column) const;

 private:
  const DirectDatabase& database_;
  sqlite3_stmt* statement_ = nullptr;
  std::vector<bool> bound_;  // per parameter index - 1
};

}  // namespace xylor::dbtools

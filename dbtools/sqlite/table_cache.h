// The records of one table file as the virtual tables of a connection see
// them: a cache of the whole file, refreshed when the file changes (or, for a
// dBase file that names no code page, when the user chooses another one for
// it), with the changes of the open transaction and its savepoints kept
// beside the last committed version until they are written or discarded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

// One version of a table's records. Cursors hold the version they scan, so a
// reload or a write never moves records under them (copy on write).
struct Snapshot {
  TableContent content;
  std::vector<char> deleted;  // rows deleted in the open transaction
  std::vector<std::unique_ptr<std::vector<std::uint32_t>>> indexes;  // per column, sorted
};

class TableCache {
 public:
  explicit TableCache(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The version queries should see, reloading the file when it changed and
  // no transaction holds changes of its own.
  std::shared_ptr<Snapshot> Current(bool checkFile, std::string* error);
  // The version a write may change, copied first when anything else holds it.
  Snapshot* Writable(std::string* error);

  // Writes the transaction's changes to the file (the first phase of a
  // commit); false when the file changed under the transaction or cannot be
  // written, and then nothing is written.
  bool Sync(std::string* error);
  void Commit();
  void Rollback();
  void Savepoint(int level);
  void Release(int level);
  void RollbackTo(int level);

  std::size_t RowCountHint() const { return current_ ? current_->content.rows.size() : 10000; }

 private:
  // Whether the file's text was decoded in an assumed code page that is no
  // longer the one chosen for it.
  bool CodePageChanged();

  std::string path_;
  util::FileFingerprint loadedId_;
  std::uint64_t codePagesVersion_ = 0;  // AssumedCodePagesVersion() when loaded
  std::shared_ptr<Snapshot> current_;
  std::shared_ptr<Snapshot> committed_;  // the version before the transaction's changes
  std::shared_ptr<Snapshot> pendingAfterCommit_;
  std::vector<std::pair<int, std::shared_ptr<Snapshot>>> savepoints_;
  bool written_ = false;
};

}  // namespace xylor::dbtools

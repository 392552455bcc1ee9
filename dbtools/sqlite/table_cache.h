// The records of one table file as the virtual tables of a connection see
// them: a cache of the whole file, refreshed when the file changes (or, for a
// dBase file that names no code page, when the user chooses another one for
// it). The open transaction changes the cached records themselves and keeps
// what each change replaced, so a rollback (to a savepoint) puts it back; no
// copy of the table is made for a write, which for a table of a million
// records would cost more than the write.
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
// reload never moves records under them. Changes of the connection's own
// statements are seen by its open cursors (SQLite leaves open whether they
// are); rows are never removed from a version, only flagged deleted, so a
// cursor's row numbers stay valid.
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
  // The version the changes below go into; null with error when the table
  // may not be written.
  Snapshot* Writable(std::string* error);
  // Changes of the open transaction (after Writable), each undone by a
  // rollback. Row numbers are those of the version Writable gave.
  void UpdateRow(std::size_t row, Row values);
  void DeleteRow(std::size_t row);
  std::size_t AppendRow(Row values);

  // Writes the transaction's changes to the file (the first phase of a
  // commit); false when the file changed under the transaction or cannot be
  // written, and then nothing is written. Records only changed (none added
  // or deleted) are written where they lie in the file, when its format can.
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
  // What a change replaced: the row's values before an update; nothing for a
  // delete (its flag is cleared) or an append (the row is dropped).
  struct Undo {
    enum class Kind { Update, Delete, Append } kind;
    std::size_t row = 0;
    Row values;
  };
  // Undoes the changes after the first keep ones.
  void UndoTo(std::size_t keep);

  std::string path_;
  util::FileFingerprint loadedId_;
  std::uint64_t codePagesVersion_ = 0;  // AssumedCodePagesVersion() when loaded
  std::shared_ptr<Snapshot> current_;
  std::shared_ptr<Snapshot> pendingAfterCommit_;
  std::vector<Undo> undo_;
  bool changing_ = false;  // the open transaction has changed current_
  // Per open savepoint: its level and how many changes came before it.
  std::vector<std::pair<int, std::size_t>> savepoints_;
  bool written_ = false;
};

}  // namespace xylor::dbtools

// Table cache, transactions and savepoints; see table_cache.h.
#include "dbtools/sqlite/table_cache.h"

#include <algorithm>

namespace xylor::dbtools {

namespace {

// Fields match when their count and names agree, names compared in lower case; types and widths
// are not compared, so a reload that changes only records passes.
bool SameLayout(const TableContent& a, const TableContent& b) {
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

// The new version starts with no row flagged deleted and one empty index slot per field, so
// IndexOf builds each column's index only when a plan first needs it.
std::shared_ptr<Snapshot> FreshSnapshot(TableContent content) {
  auto fresh = std::make_shared<Snapshot>();
  fresh->content = std::move(content);
  fresh->deleted.assign(fresh->content.rows.size(), 0);
  fresh->indexes.resize(fresh->content.fields.size());
  return fresh;
}

}  // namespace

// While the open transaction has changed current_, the file is never looked at, because a reload
// would replace the changed records. With checkFile false any loaded version is returned without a
// stat. On a load failure null is returned and current_ keeps the old version; cursors holding
// that version keep scanning it either way.
std::shared_ptr<Snapshot> TableCache::Current(bool checkFile, std::string* error) {
  if (current_ && (changing_ || !checkFile)) {
    return current_;
  }
  // The fingerprint and the code-page version are both taken before the file is read, so a change
  // during the read leaves them older than the content and the next call reads again.
  const util::FileFingerprint id = util::FingerprintOf(path_);
  const bool sameFile = current_ && id == loadedId_;
  if (sameFile && !CodePageChanged()) {
    return current_;
  }
  const std::uint64_t codePages = AssumedCodePagesVersion();
  TableContent content;
  if (!LoadTableFile(path_, &content, error)) {
    return nullptr;
  }
  // Read again in another code page, a field name may read differently; the
  // fields are the same.
  if (current_ && !sameFile && !SameLayout(current_->content, content)) {
    *error = "The fields of table " + path_ +
             " were changed by another program; open the database again";
    return nullptr;
  }
  current_ = FreshSnapshot(std::move(content));
  loadedId_ = id;
  codePagesVersion_ = codePages;
  return current_;
}

// Called only from Current with current_ set. When the version counter moved but this file's
// assumed code page is still the one its text was decoded in, the counter is recorded so that
// AssumedCodePage is not asked again until another choice is made.
bool TableCache::CodePageChanged() {
  if (!current_->content.codePageAssumed) {
    return false;
  }
  const std::uint64_t version = AssumedCodePagesVersion();
  if (version == codePagesVersion_) {
    return false;
  }
  if (AssumedCodePage(path_) != current_->content.codePage) {
    return true;
  }
  codePagesVersion_ = version;  // another file's choice
  return false;
}

Snapshot* TableCache::Writable(std::string* error) {
  // This reload happens only before the transaction's first change; once changing_ is set, Current
  // hands back current_ without checking the file.
  if (!Current(true, error)) {
    return nullptr;
  }
  if (!current_->content.writable) {
    *error = "Table " + path_ + " is read-only: " + current_->content.readOnlyReason;
    return nullptr;
  }
  changing_ = true;
  return current_.get();
}

void TableCache::UpdateRow(std::size_t row, Row values) {
  Row& target = current_->content.rows[row];
  // The old row is moved into the undo entry, not copied. Every change drops all column indexes,
  // because the sort order may no longer hold; they are rebuilt on the next range lookup. row must
  // be below the version's row count.
  undo_.push_back({Undo::Kind::Update, row, std::move(target)});
  target = std::move(values);
  current_->indexes.clear();
  current_->indexes.resize(current_->content.fields.size());
}

void TableCache::DeleteRow(std::size_t row) {
  undo_.push_back({Undo::Kind::Delete, row, {}});
  // The row stays in place, so cursor row numbers remain valid; undoing only clears the flag.
  current_->deleted[row] = 1;
  current_->indexes.clear();
  current_->indexes.resize(current_->content.fields.size());
}

std::size_t TableCache::AppendRow(Row values) {
  auto& rows = current_->content.rows;
  undo_.push_back({Undo::Kind::Append, rows.size(), {}});
  rows.push_back(std::move(values));
  current_->deleted.push_back(0);
  current_->indexes.clear();
  current_->indexes.resize(current_->content.fields.size());
  // With 5 rows before the call, the new row gets number 5.
  return rows.size() - 1;
}

void TableCache::UndoTo(std::size_t keep) {
  if (undo_.size() <= keep) {
    return;
  }
  // Entries are undone newest first. This is what makes popping the last row right for an append:
  // every later append has already been removed. For example, keep 2 of 5 entries undoes entries
  // 4, 3 and 2 in that order.
  for (; undo_.size() > keep; undo_.pop_back()) {
    Undo& undo = undo_.back();
    switch (undo.kind) {
      case Undo::Kind::Update:
        current_->content.rows[undo.row] = std::move(undo.values);
        break;
      case Undo::Kind::Delete:
        current_->deleted[undo.row] = 0;
        break;
      case Undo::Kind::Append:
        current_->content.rows.pop_back();
        current_->deleted.pop_back();
        break;
    }
  }
  current_->indexes.clear();
  current_->indexes.resize(current_->content.fields.size());
}

bool TableCache::Sync(std::string* error) {
  // A second Sync after a successful write returns true at once, so nothing is written twice.
  if (!changing_ || written_) {
    return true;
  }
  if (undo_.empty()) {
    return true;  // every change was rolled back to a savepoint
  }
  // loadedId_ is from the load before the transaction, so any write by another program since then
  // is caught here.
  if (!(util::FingerprintOf(path_) == loadedId_)) {
    *error = "Table " + path_ + " was changed by another program during the transaction";
    return false;
  }
  std::vector<std::size_t> updated;
  // Records are rewritten in place only for dBase files, and only when every change is an update.
  // Row numbers from repeated updates are sorted and deduplicated, so updates of rows 7, 3 and 7
  // write rows 3 and 7.
  bool onlyUpdates = current_->content.format == TableFormat::DBase;
  for (const Undo& undo : undo_) {
    onlyUpdates = onlyUpdates && undo.kind == Undo::Kind::Update;
    updated.push_back(undo.row);
  }
  if (onlyUpdates) {
    std::sort(updated.begin(), updated.end());
    updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
    if (!UpdateTableRecords(path_, current_->content, updated, error)) {
      return false;
    }
    written_ = true;
    pendingAfterCommit_ = current_;  // the records in memory are the file's
    return true;
  }
  // Otherwise the whole file is written without the deleted rows. That shifts row numbers, so the
  // committed version is a fresh snapshot rather than current_.
  TableContent live = WithoutRows(current_->content, current_->deleted);
  if (!SaveTableFile(path_, live, error)) {
    return false;
  }
  written_ = true;
  pendingAfterCommit_ = FreshSnapshot(std::move(live));
  return true;
}

void TableCache::Commit() {
  if (pendingAfterCommit_) {
    current_ = std::move(pendingAfterCommit_);
    // The fingerprint is taken again after this connection's own write, so the next Current does
    // not reload the file it just wrote.
    loadedId_ = util::FingerprintOf(path_);
  }
  undo_.clear();
  changing_ = false;
  savepoints_.clear();
  written_ = false;
}

void TableCache::Rollback() {
  // All in-memory changes are restored, and whatever Sync prepared for the commit is dropped.
  UndoTo(0);
  pendingAfterCommit_.reset();
  changing_ = false;
  savepoints_.clear();
  written_ = false;
}

void TableCache::Savepoint(int level) {
  // A savepoint at the same or a deeper level replaces those entries. For example, with
  // [(1,0),(2,3)], Savepoint(2) after 5 changes gives [(1,0),(2,5)].
  while (!savepoints_.empty() && savepoints_.back().first >= level) {
    savepoints_.pop_back();
  }
  savepoints_.emplace_back(level, undo_.size());
}

void TableCache::Release(int level) {
  while (!savepoints_.empty() && savepoints_.back().first >= level) {
    savepoints_.pop_back();
  }
}

void TableCache::RollbackTo(int level) {
  // Only deeper savepoints are dropped; the one at level stays open, and its recorded change count
  // is the point undone to. Without a savepoint at level, nothing is undone.
  while (!savepoints_.empty() && savepoints_.back().first > level) {
    savepoints_.pop_back();
  }
  if (!savepoints_.empty() && savepoints_.back().first == level) {
    UndoTo(savepoints_.back().second);
  }
}

}  // namespace xylor::dbtools

// Table cache, transactions and savepoints; see table_cache.h.
#include "dbtools/sqlite/table_cache.h"

namespace xylor::dbtools {

namespace {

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

std::shared_ptr<Snapshot> FreshSnapshot(TableContent content) {
  auto fresh = std::make_shared<Snapshot>();
  fresh->content = std::move(content);
  fresh->deleted.assign(fresh->content.rows.size(), 0);
  fresh->indexes.resize(fresh->content.fields.size());
  return fresh;
}

}  // namespace

std::shared_ptr<Snapshot> TableCache::Current(bool checkFile, std::string* error) {
  if (current_ && (committed_ || !checkFile)) {
    return current_;
  }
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

bool TableCache::Sync(std::string* error) {
  if (!committed_ || written_) {
    return true;
  }
  if (!(util::FingerprintOf(path_) == loadedId_)) {
    *error = "Table " + path_ + " was changed by another program during the transaction";
    return false;
  }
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
    loadedId_ = util::FingerprintOf(path_);
  }
  committed_.reset();
  savepoints_.clear();
  written_ = false;
}

void TableCache::Rollback() {
  if (committed_) {
    current_ = std::move(committed_);
  }
  pendingAfterCommit_.reset();
  savepoints_.clear();
  written_ = false;
}

void TableCache::Savepoint(int level) {
  while (!savepoints_.empty() && savepoints_.back().first >= level) {
    savepoints_.pop_back();
  }
  savepoints_.emplace_back(level, nullptr);
}

void TableCache::Release(int level) {
  while (!savepoints_.empty() && savepoints_.back().first >= level) {
    savepoints_.pop_back();
  }
}

void TableCache::RollbackTo(int level) {
  while (!savepoints_.empty() && savepoints_.back().first > level) {
    savepoints_.pop_back();
  }
  if (!savepoints_.empty() && savepoints_.back().first == level && savepoints_.back().second) {
    current_ = savepoints_.back().second;
    savepoints_.back().second.reset();
  }
}

}  // namespace xylor::dbtools

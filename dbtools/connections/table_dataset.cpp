// See table_dataset.h.
#include "dbtools/connections/table_dataset.h"

#include <algorithm>
#include <limits>

#include <QDate>
#include <QDateTime>

#include "common/number_text.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/formats/value_class.h"

namespace xylor::dbtools {

namespace {

// Maps a QVariant to the stored Value kinds. Invalid or null input gives the empty (NULL) Value.
// Logicals become the integers 1 and 0, dates become ISO text, and timestamps become text with a
// space before the time. Any other type becomes its text; CoerceValue later checks it against the
// field.
Value ToValue(const QVariant& v) {
  if (!v.isValid() || v.isNull()) {
    return {};
  }
  switch (ClassOfType(v.metaType().id())) {
    case ValueClass::Integer:
      // An unsigned 64-bit value beyond the signed range keeps its digits.
      if (v.metaType().id() == QMetaType::ULongLong &&
          v.toULongLong() > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
        // toLongLong would wrap 18446744073709551615 to -1, so the value goes on as its decimal
        // digits instead.
        return v.toString().toStdString();
      }
      return static_cast<std::int64_t>(v.toLongLong());
    case ValueClass::Boolean:
      return std::int64_t{v.toBool() ? 1 : 0};
    case ValueClass::Real:
      return v.toDouble();
    case ValueClass::Date:
      return v.toDate().toString(Qt::ISODate).toStdString();
    case ValueClass::DateTime:
      // Value() turns this space back into 'T' before parsing, so a timestamp written here reads
      // back as the same QDateTime.
      return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    default:
      return v.toString().toStdString();
  }
}

}  // namespace

// Close runs first, so a failed Open leaves the dataset closed and empty. The loop reads up to
// five times (attempts 0 to 4). A read counts only when the fingerprints taken before and after it
// are equal.
bool TableDataset::Open(const QString& path, QString* error) {
  Close();
  const std::string file = path.toStdString();
  // Read until the file holds still over the read, so the fingerprint belongs
  // to the records read.
  for (int attempt = 0;; ++attempt) {
    const util::FileFingerprint before = util::FingerprintOf(file);
    std::string message;
    if (!LoadTableFile(file, &content_, &message)) {
      // A failed load may leave part of the rows behind, so they are dropped.
      content_ = TableContent{};
      *error = QString::fromStdString(message);
      return false;
    }
    fingerprint_ = util::FingerprintOf(file);
    if (fingerprint_ == before) {
      break;
    }
    if (attempt == 4) {
      content_ = TableContent{};
      *error =
          QStringLiteral("Table %1 keeps changing while it is read; try again later").arg(path);
      return false;
    }
  }
  path_ = path;
  open_ = true;
  // An empty table starts at -1, so Eof is true at once.
  current_ = content_.rows.empty() ? -1 : 0;
  return true;
}

// Rows posted while deferred but not yet written are dropped here without being written;
// EndUpdates must come first to keep them.
void TableDataset::Close() {
  open_ = false;
  content_ = TableContent{};
  fingerprint_ = {};
  current_ = -1;
  state_ = State::Browse;
  deferred_ = false;
  pending_.clear();
}

// Compares against the fingerprint taken at Open or after this dataset's last write, so only
// changes made by others count.
bool TableDataset::FileUnchanged(QString* error) const {
  if (util::FingerprintOf(path_.toStdString()) == fingerprint_) {
    return true;
  }
  *error = QStringLiteral(
               "Table %1 was changed by another program after it was opened; nothing was "
               "written. Open it again to see the changes, then repeat the edit.")
               .arg(path_);
  return false;
}

QStringList TableDataset::FieldNames() const {
  QStringList names;
  for (const FieldDef& f : content_.fields) {
    names << QString::fromStdString(f.name);
  }
  return names;
}

// A linear scan: when two names differ only in letter case, the first one wins.
int TableDataset::FieldIndex(const QString& name) const {
  for (std::size_t i = 0; i < content_.fields.size(); ++i) {
    if (QString::fromStdString(content_.fields[i].name).compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int TableDataset::RecordCount() const {
  return open_ ? static_cast<int>(content_.rows.size()) : -1;
}

// Cancel drops an unposted Edit or Append buffer, so moving never posts it.
bool TableDataset::First() {
  Cancel();
  current_ = content_.rows.empty() ? -1 : 0;
  return current_ == 0;
}

// From -1 (empty table) this stays false. From the last row it steps past the end: with 3 rows, 2
// becomes 3 and Eof is true.
bool TableDataset::Next() {
  Cancel();
  if (current_ < 0) {
    return false;
  }
  ++current_;
  return !Eof();
}

bool TableDataset::Eof() const {
  return current_ < 0 || current_ >= static_cast<int>(content_.rows.size());
}

// In Edit or Insert the buffer is the record, so Eof is not checked; after Append on an empty
// table the fields stay readable.
bool TableDataset::FieldOf(const QString& name, std::size_t* index, QString* error) const {
  const int i = FieldIndex(name);
  if (i < 0) {
    *error = QStringLiteral("Field '%1' not found in %2").arg(name, path_);
    return false;
  }
  if (state_ == State::Browse && Eof()) {
    *error = QStringLiteral("No current record in %1").arg(path_);
    return false;
  }
  *index = static_cast<std::size_t>(i);
  return true;
}

bool TableDataset::Value(const QString& field, QVariant* out, QString* error) const {
  std::size_t i = 0;
  if (!FieldOf(field, &i, error)) {
    return false;
  }
  // Outside Browse the buffer is read, so values set but not yet posted are visible.
  const dbtools::Value& v =
      state_ == State::Browse ? content_.rows[static_cast<std::size_t>(current_)][i] : buffer_[i];
  *out = QVariant();
  if (IsNull(v)) {
    return true;
  }
  const FieldType type = content_.fields[i].type;
  // An integer in a Logical field becomes a bool: 0 is false, and any other value is true.
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    *out = type == FieldType::Logical ? QVariant(*n != 0) : QVariant(static_cast<qlonglong>(*n));
  } else if (const auto* d = std::get_if<double>(&v)) {
    *out = *d;
  } else {
    const QString text = QString::fromStdString(std::get<std::string>(v));
    if (type == FieldType::Date) {
      *out = QDate::fromString(text, Qt::ISODate);
    } else if (type == FieldType::Timestamp) {
      *out = QDateTime::fromString(QString(text).replace(' ', 'T'), Qt::ISODateWithMs);
    } else {
      *out = text;
    }
  }
  return true;
}

bool TableDataset::Text(const QString& field, QString* text, QString* error) const {
  std::size_t i = 0;
  if (!FieldOf(field, &i, error)) {
    return false;
  }
  // Reads the stored value directly, not through Value(): a date stays its ISO text and a logical
  // shows 1 or 0.
  const dbtools::Value& v =
      state_ == State::Browse ? content_.rows[static_cast<std::size_t>(current_)][i] : buffer_[i];
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    *text = QString::number(*n);
  } else if (const auto* d = std::get_if<double>(&v)) {
    *text = QString::fromStdString(ShortestText(*d));
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    *text = QString::fromStdString(*s);
  } else {
    // A NULL field gives empty text, the same as an empty string.
    text->clear();
  }
  return true;
}

std::optional<double> TableDataset::Number(const QString& field, QString* error) const {
  QVariant v;
  // A NULL field returns nullopt and leaves *error as it was; only a failed read or a value that
  // is no number sets it.
  if (!Value(field, &v, error) || !v.isValid()) {
    return std::nullopt;
  }
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok) {
    *error = QStringLiteral("Field '%1': '%2' is not a number").arg(field, v.toString());
    return std::nullopt;
  }
  return d;
}

std::optional<double> TableDataset::Date(const QString& field, QString* error) const {
  QVariant v;
  if (!Value(field, &v, error) || !v.isValid()) {
    return std::nullopt;
  }
  // Unlike NULL, a value that does not convert returns nullopt with *error set.
  auto date = ToDateValue(v);
  if (!date) {
    *error = QStringLiteral("Field '%1': '%2' is not a date").arg(field, v.toString());
  }
  return date;
}

bool TableDataset::Edit(QString* error) {
  if (!open_ || Eof()) {
    *error = QStringLiteral("No current record to edit in %1").arg(path_);
    return false;
  }
  if (!content_.writable) {
    *error = QStringLiteral("Table %1 is read-only: %2")
                 .arg(path_, QString::fromStdString(content_.readOnlyReason));
    return false;
  }
  // Calling Edit again while editing keeps the buffer, so earlier SetValue changes survive.
  if (state_ == State::Browse) {
    buffer_ = content_.rows[static_cast<std::size_t>(current_)];
    state_ = State::Edit;
  }
  return true;
}

bool TableDataset::Append(QString* error) {
  if (!open_ || !content_.writable) {
    *error = QStringLiteral("Table %1 cannot be written").arg(path_);
    return false;
  }
  // One NULL slot per field; any unposted edit buffer is overwritten.
  buffer_.assign(content_.fields.size(), dbtools::Value{});
  state_ = State::Insert;
  return true;
}

bool TableDataset::SetValue(const QString& field, const QVariant& value, QString* error) {
  // In Browse, SetValue starts an Edit of the current record by itself.
  if (state_ == State::Browse && !Edit(error)) {
    return false;
  }
  std::size_t i = 0;
  if (!FieldOf(field, &i, error)) {
    return false;
  }
  dbtools::Value v = ToValue(value);
  std::string message;
  // On failure the buffer keeps its previous value for this field.
  if (!CoerceValue(content_, i, &v, &message)) {
    *error = QStringLiteral("%1: %2").arg(path_, QString::fromStdString(message));
    return false;
  }
  buffer_[i] = std::move(v);
  return true;
}

bool TableDataset::Post(QString* error) {
  if (state_ == State::Browse) {
    return true;
  }
  // Runs before the deferred branch as well, so a deferred Post also refuses once the file has
  // changed.
  if (!FileUnchanged(error)) {
    return false;
  }
  // The row goes into the table in place (no copy of the whole table per post,
  // which made a run over every row quadratic) and comes back out on failure.
  std::string message;
  bool ok = false;
  // The row goes into content_ now, and its index waits for EndUpdates or the next Append or
  // Delete. Repeated posts of one row in a row are listed once; non-adjacent repeats appear again.
  if (state_ == State::Edit && deferred_) {
    const auto row = static_cast<std::size_t>(current_);
    content_.rows[row] = std::move(buffer_);
    if (pending_.empty() || pending_.back() != row) {
      pending_.push_back(row);
    }
    buffer_.clear();
    state_ = State::Browse;
    return true;
  }
  // Pending edits are written first; if that fails the state stays Insert and the new row is not
  // added.
  if (state_ == State::Insert && !WritePending(error)) {
    return false;
  }
  if (state_ == State::Edit) {
    Row& row = content_.rows[static_cast<std::size_t>(current_)];
    // The swap puts the new values into the table and the old ones into buffer_, so swapping back
    // on failure restores both.
    std::swap(row, buffer_);
    ok = UpdateTableRecords(path_.toStdString(), content_, {static_cast<std::size_t>(current_)},
                            &message);
    if (!ok) {
      std::swap(row, buffer_);
    }
  } else {
    content_.rows.push_back(buffer_);
    ok = SaveTableFile(path_.toStdString(), content_, &message);
    if (!ok) {
      content_.rows.pop_back();
    } else {
      current_ = static_cast<int>(content_.rows.size()) - 1;
    }
  }
  if (!ok) {
    *error = QString::fromStdString(message);
    return false;
  }
  content_.packed = true;  // a whole-file write drops deleted records
  // Refreshed so this dataset's own write is not taken later for another program's change.
  fingerprint_ = util::FingerprintOf(path_.toStdString());
  buffer_.clear();
  state_ = State::Browse;
  return true;
}

void TableDataset::Cancel() {
  state_ = State::Browse;
  buffer_.clear();
}

bool TableDataset::Delete(QString* error) {
  Cancel();
  if (!open_ || Eof()) {
    *error = QStringLiteral("No current record to delete in %1").arg(path_);
    return false;
  }
  if (!WritePending(error)) {
    return false;
  }
  if (!FileUnchanged(error)) {
    return false;
  }
  // A mask with only the current row set: current 2 gives {0,0,1}.
  std::vector<char> drop(static_cast<std::size_t>(current_) + 1, 0);
  drop.back() = 1;
  // Works on a copy, so content_ is untouched when the save fails.
  TableContent updated = WithoutRows(content_, drop);
  std::string message;
  if (!SaveTableFile(path_.toStdString(), updated, &message)) {
    *error = QString::fromStdString(message);
    return false;
  }
  updated.packed = true;
  content_ = std::move(updated);
  fingerprint_ = util::FingerprintOf(path_.toStdString());
  // Deleting the last row moves to the new last one; an emptied table gives -1.
  if (current_ >= static_cast<int>(content_.rows.size())) {
    current_ = static_cast<int>(content_.rows.size()) - 1;
  }
  return true;
}

void TableDataset::BeginUpdates() {
  deferred_ = true;
}

bool TableDataset::EndUpdates(QString* error) {
  // Deferred mode ends even if the write fails.
  deferred_ = false;
  return WritePending(error);
}

bool TableDataset::WritePending(QString* error) {
  if (pending_.empty()) {
    return true;
  }
  std::vector<std::size_t> rows;
  // The swap empties pending_ before writing, so failed rows are not retried; Reread replaces them
  // with the file's records.
  rows.swap(pending_);
  if (!FileUnchanged(error)) {
    Reread();
    return false;
  }
  std::string message;
  if (!UpdateTableRecords(path_.toStdString(), content_, rows, &message)) {
    *error = QString::fromStdString(message);
    Reread();
    return false;
  }
  content_.packed = true;
  fingerprint_ = util::FingerprintOf(path_.toStdString());
  return true;
}

void TableDataset::Reread() {
  // The records in memory are not what the file holds: read it again, so
  // nothing unwritten is shown or written later.
  const int current = current_;
  // Open goes through Close, which resets the position and deferred mode, so both are saved and
  // restored. The position is clamped to the new last row. A failed reopen leaves the dataset
  // closed.
  const bool deferred = deferred_;
  QString ignored;
  if (Open(path_, &ignored)) {
    current_ = std::min(current, static_cast<int>(content_.rows.size()) - 1);
  }
  deferred_ = deferred;
}

}  // namespace xylor::dbtools

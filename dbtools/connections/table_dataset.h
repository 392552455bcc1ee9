// One table file opened by path as a dataset, the way the table server and
// the table window use it: walk the records, read a field by name as text,
// number or date, edit and post a record, count the records.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>
#include <optional>
#include <vector>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

class TableDataset {
 public:
  bool Open(const QString& path, QString* error);
  void Close();
  bool IsOpen() const { return open_; }
  const QString& Path() const { return path_; }

  QStringList FieldNames() const;
  // Index of the field (letter case ignored), -1 when the table has none.
  int FieldIndex(const QString& name) const;
  // Number of records; -1 when the dataset is closed (count unknown).
  int RecordCount() const;

  bool First();  // false when there are no records
  bool Next();   // false after the last record
  bool Eof() const;
  int RecNo() const { return current_; }  // 0-based

  // The field of the current record; an invalid QVariant for NULL. Dates
  // come as QDate, timestamps as QDateTime, logicals as bool. A missing
  // field or no current record fails with error set.
  bool Value(const QString& field, QVariant* value, QString* error) const;
  // Text of the field (empty for NULL; numbers with "." and shortest form).
  bool Text(const QString& field, QString* text, QString* error) const;
  // A number: std::nullopt for NULL or a value that is no number.
  std::optional<double> Number(const QString& field, QString* error) const;
  // A date value (days since 30 Dec 1899): std::nullopt for NULL.
  std::optional<double> Date(const QString& field, QString* error) const;

  // Editing: Edit (current record) or Append (a new one), SetValue, then Post
  // writes the record to the file; Cancel drops the changes. Values are checked
  // against the field (width, type) in SetValue and nothing is cut. Post and
  // Delete refuse, writing nothing, when another program changed the file
  // since Open (or this dataset's last write): the dataset's records are then
  // out of date, and writing them would undo the other program's changes.
  bool Edit(QString* error);
  bool Append(QString* error);
  bool SetValue(const QString& field, const QVariant& value, QString* error);
  bool Post(QString* error);
  void Cancel();
  bool Delete(QString* error);  // deletes the current record from the file

  // Deferred writing for runs over many records: after BeginUpdates, Post
  // keeps edited records in memory, and EndUpdates writes them all at once
  // (in place for dBase and Paradox, one atomic replace for a text table, so
  // a run over a text table no longer rewrites the whole file per record).
  // EndUpdates refuses, writing nothing, when another program changed the
  // file meanwhile; on any failure the file stays as it was and the dataset
  // is read again from it. Append and Delete write the pending records first.
  void BeginUpdates();
  bool EndUpdates(QString* error);
  // Records posted but not yet written.
  std::size_t PendingUpdates() const { return pending_.size(); }

  const TableContent& Content() const { return content_; }

 private:
  bool FieldOf(const QString& name, std::size_t* index, QString* error) const;
  bool FileUnchanged(QString* error) const;
  bool WritePending(QString* error);
  void Reread();

  QString path_;
  TableContent content_;
  util::FileFingerprint fingerprint_;  // the file's version content_ holds
  bool open_ = false;
  int current_ = -1;
  enum class State { Browse, Edit, Insert } state_ = State::Browse;
  Row buffer_;
  bool deferred_ = false;
  std::vector<std::size_t> pending_;  // rows posted while deferred_, in order
};

}  // namespace xylor::dbtools

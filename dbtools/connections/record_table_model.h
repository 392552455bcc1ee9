// An editable table file (a virtual table of a table-directory connection)
// whose records are addressed by their position in the file, not by their
// values: the file tables declare no key, and Qt's table model would update
// or delete every record that holds the same values as the one chosen.
//
// The virtual table's rowid is the record's position. The model reads the
// rowids beside the records (a parallel SELECT rowid with the same WHERE and
// ORDER BY, both ordered by rowid last, so the two lists line up; read as far
// as the records are, so reading a million records again after each save
// does not take the grid's time) and writes with WHERE rowid=?. Before a write it reads the record
// again and compares it with what the grid was showing, so a record another program changed is not
// overwritten. A failed save is reported (record number and reason) and the
// model is read again, so the grid shows what the file holds.
#pragma once

#include "common/message_sink.h"
#include "dbtools/formats/table_file.h"

#include <QSqlQuery>
#include <QSqlTableModel>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace xylor::dbtools {

class RecordTableModel : public QSqlTableModel {
  Q_OBJECT

 public:
  // filePath: the table file behind tableName (read for its field layout and
  // whether it may be written); orderBy: the ORDER BY text without the words,
  // empty for the model's own sort.
  RecordTableModel(QObject* parent, const QSqlDatabase& db, const QString& filePath,
                   const QString& orderBy = QString());

  const QString& FilePath() const { return filePath_; }
  // False when the file may not be written (no write permission, a memo or
  // other unwritable field, ...); ReadOnlyReason says why.
  bool Writable() const { return writable_; }
  const QString& ReadOnlyReason() const { return readOnlyReason_; }
  // The file's definition of the model's column, when the file has that field.
  std::optional<FieldDef> FieldDefOf(int column) const;
  // The record number in the file (from 1) of a model row; 0 when unknown.
  qint64 RecordNumber(int row) const;

  bool select() override;
  bool selectRow(int row) override;
  void fetchMore(const QModelIndex& parent = QModelIndex()) override;
  bool submit() override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Writes all pending changes; a failure is reported and the model read
  // again. The edit strategies other than manual submit come here by submit().
  bool SubmitAllReported();

 protected:
  QString orderByClause() const override;
  bool updateRowInTable(int row, const QSqlRecord& values) override;
  bool deleteRowFromTable(int row) override;
  bool insertRowIntoTable(const QSqlRecord& values) override;

 private:
  bool LoadRowIds();
  // Reads the rowids of the rows fetched so far.
  void ReadRowIds();
  // Fails (with lastError set) unless record row still holds what was read.
  bool CheckUnchanged(int row, qint64 rowid);
  // Before a save or delete of row ("saved" / "deleted" name it in errors):
  // the table may be written, the record still has its place, and nobody
  // changed it since it was read. Sets rowid.
  bool MayWriteRecord(int row, const QString& action, qint64* rowid);
  // Runs statement + " WHERE rowid=?" with binds, expecting one record.
  bool ExecOnRecord(const QString& statement, const QVariantList& binds, qint64 rowid);
  // Set lastError to the failed action and the reason; false.
  bool Fail(const QString& reason);
  bool Fail(const QSqlQuery& query);

  QString filePath_;
  QString orderBy_;
  std::vector<FieldDef> fields_;
  mutable std::vector<std::optional<FieldDef>> columnFields_;  // by model column
  bool writable_ = false;
  QString readOnlyReason_;
  std::vector<qint64> rowids_;
  std::unique_ptr<QSqlQuery> rowidQuery_;  // open while rowids are left to read
  // What the last failed write was, for its message.
  QString failedAction_;
};

// Shows text through the message sink once control is back in the event
// loop: a message box opened while an item editor still has the focus would
// make the editor commit again.
void ShowMessageLater(MessageKind kind, const QString& text);

}  // namespace xylor::dbtools

// See record_table_model.h.
#include "dbtools/connections/record_table_model.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace xylor::dbtools {
namespace {

// Two values as read from the same column: equal when both are NULL or both
// hold the same value of the same type.
bool SameValue(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) {
    return a.isNull() && b.isNull();
  }
  return a.metaType() == b.metaType() && a == b;
}

}  // namespace

void ShowMessageLater(MessageKind kind, const QString& text) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [kind, text]() { ShowMessage(kind, text.toStdString()); },
      Qt::QueuedConnection);
}

RecordTableModel::RecordTableModel(QObject* parent, const QSqlDatabase& db, const QString& filePath,
                                   const QString& orderBy)
    : QSqlTableModel(parent, db), filePath_(filePath), orderBy_(orderBy) {
  TableContent content;
  std::string error;
  if (!LoadTableFile(QFile::encodeName(filePath).toStdString(), &content, &error)) {
    readOnlyReason_ = QString::fromStdString(error);
    return;
  }
  fields_ = content.fields;
  // The table layer decides what may be written (permissions, folder, memo
  // fields), so the grid offers exactly the edits a save will take.
  writable_ = content.writable;
  readOnlyReason_ = QString::fromStdString(content.readOnlyReason);
  for (const FieldDef& field : fields_) {
    if (writable_ && (field.type == FieldType::Memo || field.type == FieldType::Blob)) {
      writable_ = false;
      readOnlyReason_ = QStringLiteral("field %1 is of a type that cannot be written")
                            .arg(QString::fromStdString(field.name));
    }
  }
}

std::optional<FieldDef> RecordTableModel::FieldDefOf(int column) const {
  // Asked for every cell painted: the columns' fields are looked up once.
  const QSqlRecord columns = record();
  if (columnFields_.size() != static_cast<std::size_t>(columns.count())) {
    columnFields_.assign(static_cast<std::size_t>(columns.count()), std::nullopt);
    for (int c = 0; c < columns.count(); ++c) {
      for (const FieldDef& field : fields_) {
        if (QString::fromStdString(field.name).compare(columns.fieldName(c), Qt::CaseInsensitive) ==
            0) {
          columnFields_[static_cast<std::size_t>(c)] = field;
          break;
        }
      }
    }
  }
  return column >= 0 && static_cast<std::size_t>(column) < columnFields_.size()
             ? columnFields_[static_cast<std::size_t>(column)]
             : std::nullopt;
}

qint64 RecordTableModel::RecordNumber(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rowids_.size() ? rowids_[row] + 1 : 0;
}

QString RecordTableModel::orderByClause() const {
  // rowid last: records that sort alike keep one order in both statements.
  const QString own =
      orderBy_.isEmpty() ? QSqlTableModel::orderByClause() : QStringLiteral("ORDER BY ") + orderBy_;
  return own.isEmpty() ? QStringLiteral("ORDER BY rowid") : own + QStringLiteral(", rowid");
}

bool RecordTableModel::select() {
  rowids_.clear();
  rowidQuery_.reset();
  if (!QSqlTableModel::select()) {
    return false;
  }
  return LoadRowIds();
}

void RecordTableModel::fetchMore(const QModelIndex& parent) {
  QSqlTableModel::fetchMore(parent);
  ReadRowIds();
}

bool RecordTableModel::LoadRowIds() {
  const QString table = database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName);
  QString sql = QStringLiteral("SELECT rowid FROM ") + table;
  if (!filter().isEmpty()) {
    sql += QStringLiteral(" WHERE ") + filter();
  }
  sql += QLatin1Char(' ') + orderByClause();
  rowidQuery_ = std::make_unique<QSqlQuery>(database());
  rowidQuery_->setForwardOnly(true);
  if (!rowidQuery_->exec(sql)) {
    setLastError(rowidQuery_->lastError());
    rowidQuery_.reset();
    return false;
  }
  ReadRowIds();
  return true;
}

void RecordTableModel::ReadRowIds() {
  // Both statements run over the same version of the table (the second one
  // opened while the first is open does not look at the file again), so the
  // rowids read in step with the records line up with them.
  const auto wanted = static_cast<std::size_t>(std::max(QSqlQueryModel::rowCount(), 0));
  while (rowidQuery_ && rowids_.size() < wanted) {
    if (!rowidQuery_->next()) {
      rowidQuery_.reset();
      break;
    }
    rowids_.push_back(rowidQuery_->value(0).toLongLong());
  }
  if (rowidQuery_ && !canFetchMore()) {
    rowidQuery_.reset();  // all records read: let go of the statement
  }
}

bool RecordTableModel::selectRow(int) {
  // Qt reads a saved row again by its values; the position is what names it
  // here, and a full read keeps rows and rowids in step.
  return select();
}

Qt::ItemFlags RecordTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QSqlTableModel::flags(index);
  const std::optional<FieldDef> field = FieldDefOf(index.column());
  if (!writable_ || (field && (field->type == FieldType::Memo || field->type == FieldType::Blob))) {
    f &= ~Qt::ItemIsEditable;
  }
  return f;
}

bool RecordTableModel::submit() {
  if (editStrategy() == OnManualSubmit) {
    return QSqlTableModel::submit();
  }
  return SubmitAllReported();
}

bool RecordTableModel::SubmitAllReported() {
  failedAction_.clear();
  if (submitAll()) {
    return true;
  }
  QString text = lastError().databaseText();
  if (text.isEmpty()) {
    text = lastError().text();
  }
  if (failedAction_.isEmpty()) {
    text = QStringLiteral("The change was not saved: ") + text;
  }
  ShowMessageLater(MessageKind::Error, text);
  revertAll();
  select();
  return false;
}

bool RecordTableModel::Fail(const QString& reason) {
  // The record goes into the error itself, so whoever shows it names it.
  setLastError(
      QSqlError(failedAction_.isEmpty() ? reason : failedAction_ + QStringLiteral(": ") + reason,
                QString(), QSqlError::StatementError));
  return false;
}

bool RecordTableModel::Fail(const QSqlQuery& query) {
  const QSqlError error = query.lastError();
  return Fail(error.databaseText().isEmpty() ? error.text() : error.databaseText());
}

bool RecordTableModel::CheckUnchanged(int row, qint64 rowid) {
  const QString table = database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName);
  QSqlQuery query(database());
  query.setForwardOnly(true);
  if (!query.prepare(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE rowid=?"))) {
    return Fail(query);
  }
  query.addBindValue(rowid);
  if (!query.exec()) {
    return Fail(query);
  }
  const QString changed = QStringLiteral(
      "another program changed or deleted the record after it was read; the table "
      "now shows what the file holds");
  if (!query.next()) {
    return Fail(changed);
  }
  const QSqlRecord now = query.record();
  // The values as read: the file tables declare no key, so Qt keeps every
  // field of the record as read among its "primary" values.
  const QSqlRecord read = primaryValues(row);
  if (now.count() != read.count()) {
    return Fail(changed);
  }
  for (int i = 0; i < read.count(); ++i) {
    if (!SameValue(now.value(i), read.value(i))) {
      return Fail(changed);
    }
  }
  return true;
}

bool RecordTableModel::MayWriteRecord(int row, const QString& action, qint64* rowid) {
  const qint64 record = RecordNumber(row);
  failedAction_ = QStringLiteral("Record %1 was not %2").arg(record).arg(action);
  if (!writable_) {
    return Fail(readOnlyReason_);
  }
  if (record <= 0) {
    return Fail(QStringLiteral("the record is no longer in the table"));
  }
  *rowid = record - 1;
  return CheckUnchanged(row, *rowid);
}

bool RecordTableModel::ExecOnRecord(const QString& statement, const QVariantList& binds,
                                    qint64 rowid) {
  QSqlQuery query(database());
  if (!query.prepare(statement + QStringLiteral(" WHERE rowid=?"))) {
    return Fail(query);
  }
  for (const QVariant& v : binds) {
    query.addBindValue(v);
  }
  query.addBindValue(rowid);
  if (!query.exec()) {
    return Fail(query);
  }
  if (query.numRowsAffected() != 1) {
    return Fail(QStringLiteral("the record is no longer in the table"));
  }
  return true;
}

bool RecordTableModel::updateRowInTable(int row, const QSqlRecord& values) {
  qint64 rowid = 0;
  if (!MayWriteRecord(row, QStringLiteral("saved"), &rowid)) {
    return false;
  }
  const QSqlDriver* driver = database().driver();
  QStringList sets;
  QVariantList binds;
  for (int i = 0; i < values.count(); ++i) {
    if (values.isGenerated(i)) {
      sets << driver->escapeIdentifier(values.fieldName(i), QSqlDriver::FieldName) +
                  QStringLiteral("=?");
      binds << values.value(i);
    }
  }
  if (sets.isEmpty()) {
    return true;
  }
  return ExecOnRecord(QStringLiteral("UPDATE ") +
                          driver->escapeIdentifier(tableName(), QSqlDriver::TableName) +
                          QStringLiteral(" SET ") + sets.join(QLatin1Char(',')),
                      binds, rowid);
}

bool RecordTableModel::deleteRowFromTable(int row) {
  qint64 rowid = 0;
  if (!MayWriteRecord(row, QStringLiteral("deleted"), &rowid)) {
    return false;
  }
  return ExecOnRecord(QStringLiteral("DELETE FROM ") +
                          database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName),
                      {}, rowid);
}

bool RecordTableModel::insertRowIntoTable(const QSqlRecord& values) {
  failedAction_ = QStringLiteral("The new record was not saved");
  if (!writable_) {
    return Fail(readOnlyReason_);
  }
  return QSqlTableModel::insertRowIntoTable(values);
}

}  // namespace xylor::dbtools

// See table_commands.h.
#include "dbtools/ui/table_commands.h"

#include "dbtools/connections/access_export.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace xylor {

TableCommandSettings& TableCommands() {
  static TableCommandSettings settings;
  return settings;
}

bool SaveFieldsAsText(QSqlQueryModel* dataSet, const QString& path, const QStringList& fields,
                      QString* error) {
  const QSqlRecord header = dataSet->record();
  QList<int> columns;
  for (const QString& field : fields) {
    const int column = header.indexOf(field);
    if (column < 0) {
      *error = QStringLiteral("The dataset has no field %1").arg(field);
      return false;
    }
    columns << column;
  }
  while (dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  QString line = QStringLiteral("line");
  for (const QString& field : fields) {
    line += QLatin1Char('\t') + field;
  }
  file.write(line.toUtf8() + "\r\n");
  const int rows = dataSet->rowCount();
  for (int r = 0; r < rows; ++r) {
    const QSqlRecord record = dataSet->record(r);
    line = QString::number(r + 1);
    for (const int column : columns) {
      line += QLatin1Char('\t') + record.value(column).toString();
    }
    file.write(line.toUtf8() + "\r\n");
  }
  if (!file.commit()) {
    *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

bool DeleteAllRecords(QSqlTableModel* table, QString* error) {
  QSqlDatabase db = table->database();
  const auto strategy = table->editStrategy();
  const bool ownTransaction = db.transaction();
  // Changing the strategy drops pending edits; a manual-submit model keeps
  // its own, which then go in with the deletion.
  if (strategy != QSqlTableModel::OnManualSubmit) {
    table->setEditStrategy(QSqlTableModel::OnManualSubmit);
  }
  while (table->canFetchMore()) {
    table->fetchMore();
  }
  bool ok = table->rowCount() == 0 || table->removeRows(0, table->rowCount());
  ok = ok && table->submitAll();
  if (ok && ownTransaction) {
    ok = db.commit();
  }
  if (!ok) {
    *error = table->lastError().isValid() ? table->lastError().text() : db.lastError().text();
    if (ownTransaction) {
      db.rollback();
    }
    table->revertAll();
  }
  if (strategy != QSqlTableModel::OnManualSubmit) {
    table->setEditStrategy(strategy);
  }
  table->select();
  return ok;
}

CopyTarget CopyTargetOf(const QString& path) {
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext == QLatin1String("xlsx")) {
    return CopyTarget::Spreadsheet;
  }
  if (dbtools::IsFileDatabaseName(path)) {
    return CopyTarget::FileDatabase;
  }
  if (ext == QLatin1String("dbf") || ext == QLatin1String("db") || ext == QLatin1String("txt") ||
      ext == QLatin1String("csv")) {
    return CopyTarget::TableFile;
  }
  return CopyTarget::Unsupported;
}

bool CopyDataSetToTableFile(QSqlQueryModel* dataSet, const QString& path, dbtools::BatchMode mode,
                            const QStringList& keyFields, dbtools::BatchMoveResult* result,
                            QString* error) {
  QSqlQuery source = dataSet->query();
  // The batch copy writes each table file through a temporary file and runs
  // in one transaction, so an existing table stays as it was on failure. A
  // table it created for the copy is removed again, with the schema file a
  // text table may have got.
  const QString schema = path + QStringLiteral(".schema");
  const bool existed = QFileInfo::exists(path);
  const bool schemaExisted = QFileInfo::exists(schema);
  if (dbtools::CopyToTableFile(source, path, mode, keyFields, result, error)) {
    return true;
  }
  if (!existed) {
    QFile::remove(path);
    if (!schemaExisted) {
      QFile::remove(schema);
    }
  }
  return false;
}

}  // namespace xylor

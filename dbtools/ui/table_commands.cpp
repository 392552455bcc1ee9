// See table_commands.h.
#include "dbtools/ui/table_commands.h"

#include "common/save_file.h"
#include "common/settings/settings_key.h"
#include "common/ui/select_case.h"
#include "dbtools/connections/access_export.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/ui/field_tools.h"
#include "dbtools/ui/text_file_lines.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QUrl>

#include <memory>
#include <optional>

namespace xylor {

TableCommandSettings& TableCommands() {
  static TableCommandSettings settings;
  return settings;
}

namespace {

// A value as one field of a tab-separated line (RFC 4180 with a tab): quoted
// when it holds a tab, a line break or a quote, so its record stays whole.
QString TabField(const QString& text) {
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"'))) {
    return text;
  }
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

bool ChooseCodePageOfFile(const QString& path, QWidget* parent) {
  const QString file = QFileInfo(path).absoluteFilePath();
  if (!dbtools::NamesNoCodePage(file.toStdString())) {
    return true;
  }
  // One key per file; the path escaped, since '/' separates groups.
  const QString key =
      QStringLiteral("DBaseCodePages/") + QString::fromLatin1(QUrl::toPercentEncoding(file));
  const std::unique_ptr<QSettings> settings = OpenOmkSettings(SettingsRoot::User);
  QString codePage = settings ? settings->value(key).toString() : QString();
  if (codePage.isEmpty() || !dbtools::KnownCodePage(codePage.toStdString())) {
    const std::optional<QString> chosen =
        SelectCaseItem(parent, QStringLiteral("Code page of %1").arg(QFileInfo(file).fileName()),
                       QStringLiteral("The file names no code page"), TextFileCodePages(), 0);
    if (!chosen) {
      return false;
    }
    codePage = *chosen;
    if (settings) {
      settings->setValue(key, codePage);
      settings->sync();
    }
  }
  dbtools::SetAssumedCodePage(file.toStdString(), codePage.toStdString());
  return true;
}

bool SaveFieldsAsText(QSqlQueryModel* dataSet, const QString& path, const QStringList& fields,
                      int* records, QString* error, const dbtools::BulkStep& step) {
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
  const std::string codePage = TableFileCodePage(DataSetTableFile(dataSet)).toStdString();
  // Each line is encoded on its own, so a character the code page lacks is
  // found with its record before anything is written.
  QByteArray bytes;
  auto append = [&](const QString& line, int record) {
    std::string encoded;
    if (!dbtools::util::FromUtf8(line.toStdString(), codePage, &encoded)) {
      for (int i = 0; i < fields.size(); ++i) {
        const QString text =
            record < 0 ? fields[i] : dataSet->record(record).value(columns[i]).toString();
        if (const auto why = UnwritableCharacter(text, QString::fromStdString(codePage))) {
          *error = QStringLiteral("Cannot write %1: %2, field %3: %4")
                       .arg(path,
                            record < 0 ? QStringLiteral("the header")
                                       : QStringLiteral("record %1").arg(record + 1),
                            fields[i], *why);
          return false;
        }
      }
      *error = QStringLiteral("Cannot write %1 in code page %2")
                   .arg(path, QString::fromStdString(codePage));
      return false;
    }
    bytes.append(encoded.data(), static_cast<qsizetype>(encoded.size()));
    bytes.append("\r\n");
    return true;
  };
  QString line = QStringLiteral("line");
  for (const QString& field : fields) {
    line += QLatin1Char('\t') + TabField(field);
  }
  if (!append(line, -1)) {
    return false;
  }
  const int rows = dataSet->rowCount();
  for (int r = 0; r < rows; ++r) {
    if (!dbtools::GoOn(step, r, rows)) {
      *error = QString::fromLatin1(dbtools::kCancelledByUser);
      return false;
    }
    const QSqlRecord record = dataSet->record(r);
    line = QString::number(r + 1);
    for (const int column : columns) {
      line += QLatin1Char('\t') + TabField(record.value(column).toString());
    }
    if (!append(line, r)) {
      return false;
    }
  }
  // The last chance to cancel: the file is replaced next.
  if (!dbtools::GoOn(step, rows, rows)) {
    *error = QString::fromLatin1(dbtools::kCancelledByUser);
    return false;
  }
  if (!SaveFileBytes(path, bytes, error)) {
    return false;
  }
  *records = rows;
  return true;
}

bool DeleteAllRecords(QSqlTableModel* table, int* deleted, QString* error,
                      const dbtools::BulkStep& step, bool* cancelled) {
  QSqlDatabase db = table->database();
  const auto strategy = table->editStrategy();
  const bool ownTransaction = db.transaction();
  int count = 0;
  bool ok = false;
  bool stopped = false;
  QSqlError failure;
  const bool singleStatement = !table->isDirty() && !table->tableName().isEmpty();
  if (singleStatement) {
    // One statement: the model would delete row by row, each DELETE finding
    // its row by every field, which takes minutes for a large table. The
    // engine hands its steps to step, which can stop the statement.
    QSqlQuery clear(db);
    {
      dbtools::StatementSteps steps(db, step);
      ok = clear.exec(QStringLiteral("DELETE FROM ") +
                      db.driver()->escapeIdentifier(table->tableName(), QSqlDriver::TableName));
      stopped = steps.Stopped();
    }
    count = ok ? clear.numRowsAffected() : 0;
    failure = clear.lastError();
  } else {
    // Pending edits of a manual-submit model go in with the deletion, the
    // model's own way (changing the strategy would drop them).
    if (strategy != QSqlTableModel::OnManualSubmit) {
      table->setEditStrategy(QSqlTableModel::OnManualSubmit);
    }
    while (table->canFetchMore()) {
      table->fetchMore();
    }
    count = table->rowCount();
    ok = (count == 0 || table->removeRows(0, count)) && table->submitAll();
    failure = table->lastError();
  }
  // The last chance to cancel (only while the deletion can still be taken
  // back): the commit writes the file.
  if (ok && ownTransaction && !dbtools::GoOn(step, count, count)) {
    ok = false;
    stopped = true;
  }
  if (ok && ownTransaction) {
    ok = db.commit();
  }
  if (cancelled != nullptr) {
    *cancelled = stopped;
  }
  if (!ok) {
    *error = stopped             ? QString::fromLatin1(dbtools::kCancelledByUser)
             : failure.isValid() ? failure.text()
                                 : db.lastError().text();
    if (ownTransaction) {
      db.rollback();
    }
    table->revertAll();
  }
  if (table->editStrategy() != strategy) {
    table->setEditStrategy(strategy);
  }
  // A statement stopped part-way changed nothing the model shows: reading a
  // large table again would only keep the user waiting once more.
  if (!(stopped && singleStatement)) {
    table->select();
  }
  if (ok) {
    *deleted = count;
  }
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
                            QString* error, const dbtools::BulkStep& step) {
  QSqlQuery source = dataSet->query();
  // The batch copy writes each table file through a temporary file and runs
  // in one transaction, so an existing table stays as it was on failure. A
  // table it created for the copy is removed again, with the schema file a
  // text table may have got.
  const QString schema = path + QStringLiteral(".schema");
  const bool existed = QFileInfo::exists(path);
  const bool schemaExisted = QFileInfo::exists(schema);
  if (dbtools::CopyToTableFile(source, path, mode, keyFields, result, error, step)) {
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

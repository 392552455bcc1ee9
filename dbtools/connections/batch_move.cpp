// See batch_move.h.
#include "dbtools/connections/batch_move.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QUuid>

#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

namespace {

struct SourceData {
  QStringList names;
  QList<QList<QVariant>> rows;
};

bool ReadSource(QSqlQuery& source, SourceData* data, QString* error) {
  if (!source.isActive() || !source.isSelect()) {
    *error = QStringLiteral("The source of a batch copy must be an executed query");
    return false;
  }
  const QSqlRecord record = source.record();
  for (int i = 0; i < record.count(); ++i) {
    data->names << record.fieldName(i);
  }
  if (!source.isForwardOnly() || source.at() != QSql::BeforeFirstRow) {
    source.seek(QSql::BeforeFirstRow);
  }
  while (source.next()) {
    QList<QVariant> row;
    for (int i = 0; i < record.count(); ++i) {
      row << source.value(i);
    }
    data->rows << row;
  }
  if (source.lastError().isValid()) {
    *error = source.lastError().text();
    return false;
  }
  return true;
}

FieldType TypeOfColumn(const SourceData& data, int column) {
  FieldType type = FieldType::Text;
  bool first = true;
  for (const auto& row : data.rows) {
    const QVariant& v = row[column];
    if (!v.isValid() || v.isNull()) {
      continue;
    }
    FieldType t = FieldType::Text;
    switch (v.metaType().id()) {
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong:
        t = FieldType::Integer;
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        t = FieldType::Real;
        break;
      case QMetaType::Bool:
        t = FieldType::Logical;
        break;
      case QMetaType::QDate:
        t = FieldType::Date;
        break;
      case QMetaType::QDateTime:
        t = FieldType::Timestamp;
        break;
      default: {
        // Table directories give dates as ISO text.
        const std::string text = v.toString().toStdString();
        int y, m, d, s, ms;
        if (util::ParseIsoDate(text, &y, &m, &d)) {
          t = FieldType::Date;
        } else if (text.size() > 10 && util::ParseIsoTimestamp(text, &y, &m, &d, &s, &ms)) {
          t = FieldType::Timestamp;
        }
        break;
      }
    }
    if (first) {
      type = t;
      first = false;
    } else if (t != type) {
      const bool numeric = (t == FieldType::Integer || t == FieldType::Real) &&
                           (type == FieldType::Integer || type == FieldType::Real);
      type = numeric ? FieldType::Real : FieldType::Text;
    }
  }
  return type;
}

bool MoveRows(const SourceData& data, const QSqlDatabase& destination, const QString& table,
              BatchMode mode, const QStringList& keyFields, BatchMoveResult* result,
              QString* error) {
  *result = BatchMoveResult{};
  const bool keyed =
      mode == BatchMode::Update || mode == BatchMode::AppendAndUpdate || mode == BatchMode::Delete;
  if (keyed && keyFields.isEmpty()) {
    *error = QStringLiteral("This copy mode needs the index fields of %1").arg(table);
    return false;
  }
  QSqlDatabase db = destination;
  QSqlDriver* driver = db.driver();
  // Qt's SQLite driver reads a dot in a name as schema.table; file names have dots.
  const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
  auto quote = [&](const QString& name, QSqlDriver::IdentifierType type) {
    if (!sqlite) {
      return driver->escapeIdentifier(name, type);
    }
    return QString::fromStdString(util::Quote(name.toStdString(), '"'));
  };
  auto ident = [&](const QString& name) { return quote(name, QSqlDriver::FieldName); };
  const QString tableSql = quote(table, QSqlDriver::TableName);
  QSqlRecord target;
  {
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(tableSql))) {
      *error = QStringLiteral("Table %1: %2").arg(table, probe.lastError().text());
      return false;
    }
    target = probe.record();
  }
  // Source column index of each destination field present in the source.
  QStringList columns;
  QList<int> sourceIndex;
  for (int i = 0; i < target.count(); ++i) {
    for (int j = 0; j < data.names.size(); ++j) {
      if (data.names[j].compare(target.fieldName(i), Qt::CaseInsensitive) == 0) {
        columns << target.fieldName(i);
        sourceIndex << j;
        break;
      }
    }
  }
  QList<int> keySource;
  QStringList keyColumns;
  for (const QString& key : keyFields) {
    const int t = columns.indexOf(
        QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(key)),
                           QRegularExpression::CaseInsensitiveOption));
    if (t < 0) {
      *error = QStringLiteral("Index field %1 is missing in the source or in %2").arg(key, table);
      return false;
    }
    keyColumns << columns[t];
    keySource << sourceIndex[t];
  }
  if (columns.isEmpty()) {
    *error = QStringLiteral("The source has no field of %1").arg(table);
    return false;
  }

  QStringList placeholders;
  QStringList assignments;
  QStringList quoted;
  for (const QString& c : columns) {
    quoted << ident(c);
    placeholders << QStringLiteral("?");
    assignments << ident(c) + QStringLiteral(" = ?");
  }
  QStringList where;
  for (const QString& k : keyColumns) {
    where << ident(k) + QStringLiteral(" = ?");
  }
  const QString insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(tableSql, quoted.join(','), placeholders.join(','));
  const QString updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(tableSql, assignments.join(','), where.join(" AND "));
  const QString deleteSql =
      QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableSql, where.join(" AND "));

  if (!db.transaction()) {
    *error = db.lastError().text();
    return false;
  }
  auto fail = [&](const QSqlQuery& q) {
    *error = q.lastError().text();
    db.rollback();
    *result = BatchMoveResult{};
    return false;
  };
  QSqlQuery insert(db), update(db), remove(db);
  if (mode == BatchMode::Copy) {
    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("DELETE FROM %1").arg(tableSql))) {
      return fail(clear);
    }
  }
  if ((mode != BatchMode::Delete && mode != BatchMode::Update && !insert.prepare(insertSql)) ||
      (keyed && mode != BatchMode::Delete && !update.prepare(updateSql)) ||
      (mode == BatchMode::Delete && !remove.prepare(deleteSql))) {
    return fail(insert.lastError().isValid()   ? insert
                : update.lastError().isValid() ? update
                                               : remove);
  }
  for (const auto& row : data.rows) {
    if (mode == BatchMode::Delete) {
      for (int k = 0; k < keySource.size(); ++k) {
        remove.bindValue(k, row[keySource[k]]);
      }
      if (!remove.exec()) {
        return fail(remove);
      }
      result->deleted += remove.numRowsAffected();
      continue;
    }
    if (keyed) {
      int n = 0;
      for (int s : sourceIndex) {
        update.bindValue(n++, row[s]);
      }
      for (int s : keySource) {
        update.bindValue(n++, row[s]);
      }
      if (!update.exec()) {
        return fail(update);
      }
      const int changed = update.numRowsAffected();
      result->updated += changed;
      if (changed > 0 || mode == BatchMode::Update) {
        continue;
      }
    }
    for (int i = 0; i < sourceIndex.size(); ++i) {
      insert.bindValue(i, row[sourceIndex[i]]);
    }
    if (!insert.exec()) {
      return fail(insert);
    }
    ++result->appended;
  }
  if (!db.commit()) {
    *error = db.lastError().text();
    db.rollback();
    *result = BatchMoveResult{};
    return false;
  }
  return true;
}

}  // namespace

bool BatchMove(QSqlQuery& source, const QSqlDatabase& destination, const QString& table,
               BatchMode mode, const QStringList& keyFields, BatchMoveResult* result,
               QString* error) {
  *result = BatchMoveResult{};
  SourceData data;
  return ReadSource(source, &data, error) &&
         MoveRows(data, destination, table, mode, keyFields, result, error);
}

bool CopyToTableFile(QSqlQuery& source, const QString& path, BatchMode mode,
                     const QStringList& keyFields, BatchMoveResult* result, QString* error) {
  TableFormat format;
  if (!TableFormatOfPath(path.toStdString(), &format)) {
    *error = QStringLiteral("%1 is no table file (.db, .dbf, .txt, .csv)").arg(path);
    return false;
  }
  *result = BatchMoveResult{};
  const QFileInfo info(path);
  SourceData data;
  if (!ReadSource(source, &data, error)) {
    return false;
  }
  if (!info.exists()) {
    if (mode != BatchMode::Copy && mode != BatchMode::Append) {
      *error = QStringLiteral("Table %1 does not exist").arg(path);
      return false;
    }
    TableContent layout;
    for (int i = 0; i < data.names.size(); ++i) {
      layout.fields.push_back(
          DefaultFieldFor(format, data.names[i].toStdString(), TypeOfColumn(data, i)));
    }
    std::string message;
    if (!CreateTableFile(info.absoluteFilePath().toStdString(), layout, &message)) {
      *error = QString::fromStdString(message);
      return false;
    }
  }
  const QString connection =
      QStringLiteral("xylor_copy_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = OpenTableDirectory(connection, info.absolutePath(), error);
  if (ok) {
    ok = MoveRows(data, QSqlDatabase::database(connection, false), info.fileName(), mode, keyFields,
                  result, error);
  }
  CloseDatabase(connection);
  return ok;
}

}  // namespace xylor::dbtools

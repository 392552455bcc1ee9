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

#include <functional>

#include "dbtools/connections/copy_layout.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

namespace {

// The whole source, read into memory before anything is written: field names, every row's values,
// and the field layout that is used when a destination table or file has to be created.
struct SourceData {
  QStringList names;
  QList<QList<QVariant>> rows;
  QList<FieldDef> layout;
};

// Whether a destination column holds a value exactly; *why when not.
using ValueCheck = std::function<bool(const QString& column, const QVariant& value, QString* why)>;

// Needs an executed SELECT. It collects the field names, reads every row from the first on, and
// derives the layout from the query and the rows read. On a read error it sets *error from the
// query and returns false.
bool ReadSource(QSqlQuery& source, SourceData* data, QString* error) {
  if (!source.isActive() || !source.isSelect()) {
    *error = QStringLiteral("The source of a batch copy must be an executed query");
    return false;
  }
  const QSqlRecord record = source.record();
  for (int i = 0; i < record.count(); ++i) {
    data->names << record.fieldName(i);
  }
  // A forward-only query still before its first row is read as it stands. Any other query is moved
  // back before the first row, so rows the caller had already stepped past are read too.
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
  data->layout = SourceLayout(source, data->rows);
  return true;
}

// Compared without case, so "Orders" finds a table listed as ORDERS.
bool TableExists(const QSqlDatabase& db, const QString& table) {
  return db.tables(QSql::Tables).contains(table, Qt::CaseInsensitive);
}

// Writes the rows into table in one transaction. It creates the table if needed, finds the
// destination columns the source shares, and checks every value. It then inserts, updates or
// deletes each record and commits only after the last one. Any failure rolls everything back and
// leaves *result cleared.
bool MoveRows(const SourceData& data, const QSqlDatabase& destination, const QString& table,
              BatchMode mode, const QStringList& keyFields, const ValueCheck& holds,
              BatchMoveResult* result, QString* error, const BulkStep& step) {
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
  // Other drivers quote names their own way. Under QSQLITE the name is put in double quotes, so a
  // table called like a file, "data.csv", stays one identifier.
  auto quote = [&](const QString& name, QSqlDriver::IdentifierType type) {
    if (!sqlite) {
      return driver->escapeIdentifier(name, type);
    }
    return QString::fromStdString(util::Quote(name.toStdString(), '"'));
  };
  auto ident = [&](const QString& name) { return quote(name, QSqlDriver::FieldName); };
  const QString tableSql = quote(table, QSqlDriver::TableName);
  // Under QSQLITE no table is made here, so a missing table fails at the probe below.
  const bool create =
      !sqlite && (mode == BatchMode::Copy || mode == BatchMode::Append) && !TableExists(db, table);

  if (!db.transaction()) {
    *error = db.lastError().text();
    return false;
  }
  // Returns false so a failing step can write return rollback(...). Clearing *result means a
  // failed copy reports no counts.
  auto rollback = [&](const QString& why) {
    *error = why;
    db.rollback();
    *result = BatchMoveResult{};
    return false;
  };
  auto fail = [&](const QSqlQuery& q) { return rollback(q.lastError().text()); };
  // cancelled is set after rollback, since rollback has just cleared the result.
  auto cancel = [&]() {
    rollback(QString::fromLatin1(kCancelledByUser));
    result->cancelled = true;
    return false;
  };
  if (create) {
    // A new server table gets the source's layout; created in the copy's
    // transaction, so a failed copy leaves no table behind either.
    QStringList columns;
    for (const FieldDef& field : data.layout) {
      columns << ident(QString::fromStdString(field.name)) + u' ' +
                     ServerColumnType(field, driver->dbmsType());
    }
    QSqlQuery ddl(db);
    if (!ddl.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(tableSql, columns.join(u',')))) {
      return rollback(
          QStringLiteral("Table %1 cannot be created: %2").arg(table, ddl.lastError().text()));
    }
    result->tableCreated = true;
  }
  QSqlRecord target;
  {
    // WHERE 1 = 0 returns no rows but still gives the table's fields, including those of a table
    // created earlier in this transaction.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(tableSql))) {
      return rollback(QStringLiteral("Table %1: %2").arg(table, probe.lastError().text()));
    }
    target = probe.record();
  }
  // Source column index of each destination field present in the source.
  QStringList columns;
  QList<int> sourceIndex;
  // The columns follow the destination's order, and source fields the destination lacks are
  // dropped. For example, a source (Name, Age, Extra) and a destination (ID, AGE, NAME) give the
  // columns AGE and NAME with source indexes 1 and 0. ID is never bound, so the database fills it.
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
    // The escaped and anchored pattern matches the whole name without case, so key "name" finds
    // NAME but not NAME2. The destination's spelling is kept.
    const int t = columns.indexOf(
        QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(key)),
                           QRegularExpression::CaseInsensitiveOption));
    if (t < 0) {
      return rollback(
          QStringLiteral("Index field %1 is missing in the source or in %2").arg(key, table));
    }
    keyColumns << columns[t];
    keySource << sourceIndex[t];
  }
  if (columns.isEmpty()) {
    return rollback(QStringLiteral("The source has no field of %1").arg(table));
  }
  // A check given by the caller takes precedence. Otherwise each value is checked against the
  // destination field it goes into.
  const ValueCheck check =
      holds ? holds : [&](const QString& column, const QVariant& value, QString* why) {
        return ColumnHoldsExactly(target.field(column), value, why);
      };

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
  // The update binds every column first and the keys after them, which is the order of SET and
  // then WHERE.
  const QString updateSql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(tableSql, assignments.join(','), where.join(" AND "));
  const QString deleteSql =
      QStringLiteral("DELETE FROM %1 WHERE %2").arg(tableSql, where.join(" AND "));

  QSqlQuery insert(db), update(db), remove(db);
  // Copy into an existing table empties it first. Because this runs inside the transaction, a
  // failed copy gets the old rows back.
  if (mode == BatchMode::Copy && !create) {
    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("DELETE FROM %1").arg(tableSql))) {
      return fail(clear);
    }
  }
  // Only the statements the mode runs are prepared. Insert serves Copy, Append and
  // AppendAndUpdate, update serves Update and AppendAndUpdate, and delete serves Delete. The error
  // reported is that of whichever statement failed.
  if ((mode != BatchMode::Delete && mode != BatchMode::Update && !insert.prepare(insertSql)) ||
      (keyed && mode != BatchMode::Delete && !update.prepare(updateSql)) ||
      (mode == BatchMode::Delete && !remove.prepare(deleteSql))) {
    return fail(insert.lastError().isValid()   ? insert
                : update.lastError().isValid() ? update
                                               : remove);
  }
  const QString noKey = QStringLiteral("no record with the same key");
  const qsizetype total = data.rows.size();
  for (qsizetype r = 0; r < total; ++r) {
    // Asked before each record with its index and the total; a false answer cancels and rolls
    // back.
    if (!GoOn(step, r, total)) {
      return cancel();
    }
    const auto& row = data.rows[r];
    const QString record = QStringLiteral("Record %1").arg(r + 1);
    auto rowFailed = [&](const QSqlQuery& q) {
      return rollback(record + QStringLiteral(": ") + q.lastError().text());
    };
    // All values of a record are checked before it is written. Delete mode skips this, since it
    // binds only the keys.
    if (mode != BatchMode::Delete) {
      for (qsizetype c = 0; c < columns.size(); ++c) {
        QString why;
        if (!check(columns[c], row[sourceIndex[c]], &why)) {
          return rollback(record + QStringLiteral(", field ") + columns[c] + QStringLiteral(": ") +
                          why);
        }
      }
    }
    if (mode == BatchMode::Delete) {
      for (int k = 0; k < keySource.size(); ++k) {
        remove.bindValue(k, row[keySource[k]]);
      }
      if (!remove.exec()) {
        return rowFailed(remove);
      }
      // A count of -1, when the driver cannot tell, adds nothing and counts the record as skipped.
      const int gone = remove.numRowsAffected();
      result->deleted += std::max(gone, 0);
      if (gone <= 0) {
        ++result->skipped;
        result->skippedWhy = noKey;
      }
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
        return rowFailed(update);
      }
      // Counted by source record: one record may match several rows.
      const int changed = update.numRowsAffected();
      // One source record counts once even when it matches several rows. For example, a record
      // matching 3 rows adds 1 to updated and lists "record 7 (3 rows)".
      if (changed > 0) {
        ++result->updated;
        if (changed > 1) {
          result->multipleMatches << QStringLiteral("record %1 (%2 rows)").arg(r + 1).arg(changed);
        }
        continue;
      }
      // With no match, Update skips the record, while AppendAndUpdate goes on to insert it.
      if (mode == BatchMode::Update) {
        ++result->skipped;
        result->skippedWhy = noKey;
        continue;
      }
    }
    for (int i = 0; i < sourceIndex.size(); ++i) {
      insert.bindValue(i, row[sourceIndex[i]]);
    }
    if (!insert.exec()) {
      return rowFailed(insert);
    }
    ++result->appended;
  }
  // The last chance to cancel: the commit writes the destination.
  if (!GoOn(step, total, total)) {
    return cancel();
  }
  if (!db.commit()) {
    return rollback(db.lastError().text());
  }
  return true;
}

}  // namespace

// Written is appended plus updated, so 3 appended and 2 updated read "Records written: 5 (3
// appended, 2 updated)". The reason for skipping is only added when something was skipped. Failed
// is always 0, since a failing record rolls the whole copy back and is reported as an error
// instead.
QString BatchMoveSummary(const BatchMoveResult& result) {
  QString text = QStringLiteral(
                     "Records written: %1 (%2 appended, %3 updated); deleted: %4; "
                     "skipped: %5")
                     .arg(result.appended + result.updated)
                     .arg(result.appended)
                     .arg(result.updated)
                     .arg(result.deleted)
                     .arg(result.skipped);
  if (result.skipped > 0 && !result.skippedWhy.isEmpty()) {
    text += QStringLiteral(" (") + result.skippedWhy + u')';
  }
  text += QStringLiteral("; failed: 0.");
  if (!result.multipleMatches.isEmpty()) {
    text += QStringLiteral(" Records matching more than one row: ") +
            result.multipleMatches.join(QStringLiteral(", ")) + u'.';
  }
  return text;
}

// Uses the default check, so each value is measured against the destination column's own field.
bool BatchMove(QSqlQuery& source, const QSqlDatabase& destination, const QString& table,
               BatchMode mode, const QStringList& keyFields, BatchMoveResult* result,
               QString* error, const BulkStep& step) {
  *result = BatchMoveResult{};
  SourceData data;
  return ReadSource(source, &data, error) &&
         MoveRows(data, destination, table, mode, keyFields, {}, result, error, step);
}

// Copies into a table file (.db, .dbf, .txt, .csv) by opening its directory as a database whose
// table is the file name. A missing file is created, but only in Copy or Append mode, with fields
// built from the source layout.
bool CopyToTableFile(QSqlQuery& source, const QString& path, BatchMode mode,
                     const QStringList& keyFields, BatchMoveResult* result, QString* error,
                     const BulkStep& step) {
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
  bool created = false;
  if (!info.exists()) {
    if (mode != BatchMode::Copy && mode != BatchMode::Append) {
      *error = QStringLiteral("Table %1 does not exist").arg(path);
      return false;
    }
    TableContent layout;
    for (const FieldDef& field : data.layout) {
      layout.fields.push_back(NewTableField(format, field));
    }
    std::string message;
    if (!CreateTableFile(info.absoluteFilePath().toStdString(), layout, &message)) {
      *error = QString::fromStdString(message);
      return false;
    }
    created = true;
  }
  // The destination's fields, to check each value against what the file
  // would hold.
  TableContent destination;
  {
    std::string message;
    // The file is loaded only for its field definitions, so the rows are dropped at once.
    if (!LoadTableFile(info.absoluteFilePath().toStdString(), &destination, &message)) {
      *error = QString::fromStdString(message);
      return false;
    }
    destination.rows.clear();
  }
  // Fields are found without case. A column the file does not have is accepted here, and the value
  // is left to the database.
  const ValueCheck holds = [&destination](const QString& column, const QVariant& value,
                                          QString* why) {
    for (std::size_t f = 0; f < destination.fields.size(); ++f) {
      if (QString::fromStdString(destination.fields[f].name).compare(column, Qt::CaseInsensitive) ==
          0) {
        return FileFieldHoldsExactly(destination, f, value, why);
      }
    }
    return true;
  };
  // Each copy gets a fresh connection name from a UUID, so it never takes over another open
  // connection.
  const QString connection =
      QStringLiteral("xylor_copy_") + QUuid::createUuid().toString(QUuid::Id128);
  bool ok = OpenTableDirectory(connection, info.absolutePath(), error);
  if (ok) {
    ok = MoveRows(data, QSqlDatabase::database(connection, false), info.fileName(), mode, keyFields,
                  holds, result, error, step);
  }
  // Closed whether or not the move worked. tableCreated holds only when this call made the file
  // and the rows were committed.
  CloseDatabase(connection);
  result->tableCreated = ok && created;
  return ok;
}

}  // namespace xylor::dbtools

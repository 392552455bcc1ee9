// Statements of the query builder; see query_text.h.
#include "dbtools/connections/query_text.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "dbtools/connections/database.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/formats/table_file.h"

namespace xylor::dbtools {

namespace {

// The value separator of IN lists and the "AND" of BETWEEN.
constexpr QLatin1String kAnd(" AND ");

// Matches ".5", "3.", "-1e5" and " 12 " (trimmed), but not "1,5" or "1e".
bool IsNumber(const QString& value) {
  // Numbers as SQL reads them: digits with an optional sign, point and
  // exponent, never the user's locale.
  static const QRegularExpression number(
      QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
  return number.match(value.trimmed()).hasMatch();
}

// The part of a field reference a parameter is named after: the name after
// the alias, without quotes, with every character that cannot stand in a
// parameter name replaced by "_".
QString ParameterStem(const QString& field, bool* prefixed) {
  // Example: T2."Net Price" sets prefixed and yields Net_Price; a quoted name loses its quotes and
  // has "" turned back into ", and any non-ASCII character becomes "_" too.
  QString name = field;
  *prefixed = false;
  static const QRegularExpression alias(QStringLiteral("^T\\d+\\."));
  const QRegularExpressionMatch m = alias.match(name);
  if (m.hasMatch()) {
    *prefixed = true;
    name = name.mid(m.capturedLength());
  }
  if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
    name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
  }
  for (QChar& c : name) {
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127) {
      c = QLatin1Char('_');
    }
  }
  return name;
}

}  // namespace

// MakeCondition and MakeParameterCondition index this list by the operator's integer value, so its
// order has to follow QueryOperator's; the word operators carry a leading space so "(Name LIKE"
// reads right while "(Price=" stays tight.
const QStringList& OperatorTexts() {
  static const QStringList texts = {QStringLiteral("="),     QStringLiteral("<"),
                                    QStringLiteral("<="),    QStringLiteral("<>"),
                                    QStringLiteral(">="),    QStringLiteral(">"),
                                    QStringLiteral(" LIKE"), QStringLiteral(" BETWEEN"),
                                    QStringLiteral(" IN"),   QStringLiteral(" IS NULL")};
  return texts;
}

// A name stays bare only when it is an ASCII identifier and SQLite does not report it as a
// keyword, so "order" or "select" get quoted; toLatin1 loses nothing once the pattern has matched.
bool IsPlainName(const QString& name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  if (!plain.match(name).hasMatch()) {
    return false;
  }
  const QByteArray latin = name.toLatin1();
  return sqlite3_keyword_check(latin.constData(), static_cast<int>(latin.size())) == 0;
}

// Example: a"b becomes "a""b", with the inner quote doubled.
QString SqlName(const QString& name) {
  if (IsPlainName(name)) {
    return name;
  }
  QString quoted = name;
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Example: O'Brien becomes 'O''Brien'.
QString SqlLiteral(const QString& value) {
  QString quoted = value;
  quoted.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A value is written bare only when the kind is Number and the text reads as a number; "12a" under
// Number is still quoted.
QString ValueText(const QString& value, ValueKind kind) {
  if (kind == ValueKind::Number && IsNumber(value)) {
    return value.trimmed();
  }
  return SqlLiteral(value);
}

bool IsMultiTable(const QList<QueryTable>& tables) {
  return tables.size() > 1;
}

// A single table is named without alias; several get their alias numbers, e.g. tables a (alias 1)
// and b (alias 3) give "a T1, b T3". No tables give an empty clause.
QString TablesClause(const QList<QueryTable>& tables) {
  if (!IsMultiTable(tables)) {
    return tables.isEmpty() ? QString() : SqlName(tables.front().name);
  }
  QStringList parts;
  for (const QueryTable& t : tables) {
    parts << SqlName(t.name) + QStringLiteral(" T") + QString::number(t.alias);
  }
  return parts.join(QLatin1String(", "));
}

// With one table, or a table index out of range, the field stays unqualified.
QString FieldReference(const QList<QueryTable>& tables, int table, const QString& field) {
  if (!IsMultiTable(tables) || table < 0 || table >= tables.size()) {
    return SqlName(field);
  }
  return QStringLiteral("T") + QString::number(tables[table].alias) + QLatin1Char('.') +
         SqlName(field);
}

// An empty list or "*" is replaced by the field rather than extended.
QString AddToFieldList(const QString& list, const QString& field) {
  const QString trimmed = list.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("*")) {
    return field;
  }
  return trimmed + QLatin1Char(',') + field;
}

// Returns the condition text with message 0, or an empty text with the message code. Examples:
// Price BETWEEN {"1","5"} as Number gives "(Price BETWEEN 1 AND 5)"; Name IN {"a","b"} gives
// "(Name IN ('a','b'))"; "=" uses only the first value.
ConditionText MakeCondition(const QString& field, QueryOperator op, const QStringList& values,
                            ValueKind kind) {
  if (field.isEmpty()) {
    return {QString(), kMsgNoField};
  }
  const QString opText = OperatorTexts()[static_cast<int>(op)];
  const QString open = QLatin1Char('(') + field + opText;
  switch (op) {
    case QueryOperator::IsNull:
      return {open + QLatin1Char(')'), 0};
    case QueryOperator::In: {
      if (values.isEmpty()) {
        return {QString(), kMsgNoValueForIn};
      }
      QStringList written;
      for (const QString& v : values) {
        written << ValueText(v, kind);
      }
      return {open + QStringLiteral(" (") + written.join(QLatin1Char(',')) + QStringLiteral("))"),
              0};
    }
    case QueryOperator::Between:
      if (values.size() != 2) {
        return {QString(), kMsgBetweenTwoValues};
      }
      return {open + QLatin1Char(' ') + ValueText(values[0], kind) + kAnd +
                  ValueText(values[1], kind) + QLatin1Char(')'),
              0};
    case QueryOperator::Like:
      if (values.isEmpty()) {
        return {QString(), kMsgNoValue};
      }
      // A pattern is text whatever N or C says; bare, 12% would not parse.
      return {open + QLatin1Char(' ') + SqlLiteral(values.front() + QLatin1Char('%')) +
                  QLatin1Char(')'),
              0};
    default:
      if (values.isEmpty()) {
        return {QString(), kMsgNoValue};
      }
      return {open + ValueText(values.front(), kind) + QLatin1Char(')'), 0};
  }
}

// Placeholders come from ParameterStem: "Price" gives ":Price_", "T1.Price" gives ":Price", and
// BETWEEN appends 1 and 2 (":Price_1 AND :Price_2"); IN and IS NULL take none. Unlike
// MakeCondition, LIKE adds no "%" here.
ConditionText MakeParameterCondition(const QString& field, QueryOperator op) {
  if (field.isEmpty()) {
    return {QString(), kMsgNoField};
  }
  if (op == QueryOperator::In || op == QueryOperator::IsNull) {
    return {QString(), kMsgNoParameterHere};
  }
  bool prefixed = false;
  const QString stem = ParameterStem(field, &prefixed);
  const QString base = QLatin1Char(':') + stem + (prefixed ? QString() : QStringLiteral("_"));
  const QString opText = OperatorTexts()[static_cast<int>(op)];
  const QString open = QLatin1Char('(') + field + opText;
  if (op == QueryOperator::Between) {
    return {open + QLatin1Char(' ') + base + QLatin1Char('1') + kAnd + base + QLatin1Char('2') +
                QLatin1Char(')'),
            0};
  }
  if (op == QueryOperator::Like) {
    return {open + QLatin1Char(' ') + base + QLatin1Char(')'), 0};
  }
  return {open + base + QLatin1Char(')'), 0};
}

QString MemoCondition(const QString& field, bool isNull) {
  return QLatin1Char('(') + field +
         (isNull ? QStringLiteral(" is NULL)") : QStringLiteral(" is not NULL)"));
}

QString RelationCondition(const QString& first, const QString& second) {
  return QLatin1Char('(') + first + QLatin1Char('=') + second + QLatin1Char(')');
}

// Several conditions are joined by " AND " inside one extra pair of parentheses; one condition is
// used as it is.
QString WhereClause(const QStringList& conditions) {
  if (conditions.isEmpty()) {
    return QString();
  }
  if (conditions.size() == 1) {
    return QStringLiteral("WHERE ") + conditions.front();
  }
  return QStringLiteral("WHERE (") + conditions.join(kAnd) + QLatin1Char(')');
}

// The WHERE line is added only when there are conditions, so the result has one or two lines.
QStringList SelectStatement(bool distinct, const QString& fields, const QList<QueryTable>& tables,
                            const QStringList& conditions) {
  QStringList lines{QStringLiteral("SELECT ") +
                    (distinct ? QStringLiteral("DISTINCT ") : QString()) + fields.trimmed() +
                    QStringLiteral(" FROM ") + TablesClause(tables)};
  const QString where = WhereClause(conditions);
  if (!where.isEmpty()) {
    lines << where;
  }
  return lines;
}

// The second line is a bare "WHERE " for the user to finish.
QStringList TemplateStatement(const QString& fields, const QList<QueryTable>& tables) {
  return {QStringLiteral("SELECT ") + fields.trimmed() + QStringLiteral(" FROM ") +
              TablesClause(tables),
          QStringLiteral("WHERE ")};
}

QString OrderByLine(const QString& field) {
  return field.isEmpty() ? QStringLiteral("order by") : QStringLiteral("order by ") + field;
}

// Conditions holding parameters are dropped, as ReadDistinctValues prepares the statement with no
// values to bind; the field both selects and sorts.
QString DistinctValuesStatement(const QString& field, const QList<QueryTable>& tables,
                                const QStringList& conditions) {
  QStringList plain;
  for (const QString& c : conditions) {
    if (ParameterNames(c).isEmpty()) {
      plain << c;
    }
  }
  QString sql =
      QStringLiteral("SELECT DISTINCT ") + field + QStringLiteral(" FROM ") + TablesClause(tables);
  const QString where = WhereClause(plain);
  if (!where.isEmpty()) {
    sql += QLatin1Char(' ') + where;
  }
  return sql + QStringLiteral(" ORDER BY ") + field;
}

// Names are listed once each, in the order they first appear; quoted text and -- comments are
// skipped, and a name must start with a letter or "_", so ":1" is not one.
QStringList ParameterNames(const QString& sql) {
  QStringList names;
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
        c == QLatin1Char('[')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      ++i;
      while (i < n && sql[i] != close) {
        ++i;
      }
      continue;
    }
    if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
      while (i < n && sql[i] != QLatin1Char('\n')) {
        ++i;
      }
      continue;
    }
    if (c == QLatin1Char(':') && i + 1 < n &&
        (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
      qsizetype end = i + 1;
      while (end < n && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_'))) {
        ++end;
      }
      const QString name = sql.mid(i + 1, end - i - 1);
      if (!names.contains(name)) {
        names << name;
      }
      i = end - 1;
    }
  }
  return names;
}

// Each comma-separated field gets the alias of the table matched case-insensitively, e.g. "a, b"
// with alias 2 gives "T2.a,T2.b"; "<error>" comes back when the table is not in the list.
QString RewriteFieldList(const QString& fields, const QList<QueryTable>& tables,
                         const QString& table) {
  const QString trimmed = fields.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("*")) {
    return fields;
  }
  for (const QueryTable& t : tables) {
    if (t.name.compare(table, Qt::CaseInsensitive) == 0) {
      QStringList parts;
      for (const QString& f : trimmed.split(QLatin1Char(','))) {
        parts << QStringLiteral("T") + QString::number(t.alias) + QLatin1Char('.') + f.trimmed();
      }
      return parts.join(QLatin1Char(','));
    }
  }
  return QStringLiteral("<error>");
}

// Returns the lowest T<n>, from T1, not yet taken in any letter case.
QString NextAlias(const QStringList& aliases) {
  for (int n = 1;; ++n) {
    const QString alias = QStringLiteral("T") + QString::number(n);
    if (!aliases.contains(alias, Qt::CaseInsensitive)) {
      return alias;
    }
  }
}

// A file in the given directory is entered by its bare name; any other by its cleaned absolute
// path.
QString TableEntryName(const QString& path, const QString& directory) {
  const QFileInfo file(path);
  const QString fileDir = QDir::cleanPath(file.absolutePath());
  const QString dir = QDir::cleanPath(QDir(directory).absolutePath());
  if (fileDir.compare(dir, Qt::CaseInsensitive) == 0) {
    return file.fileName();
  }
  return QDir::cleanPath(file.absoluteFilePath());
}

// The stem is the first table's base name, with "plus" for several tables, and n counts from 0 to
// the first free name, e.g. orders_0.sql, then orders_1.sql.
QString NextSaveFileName(const QString& directory, const QList<QueryTable>& tables) {
  QString stem = tables.isEmpty() ? QStringLiteral("query")
                                  : QFileInfo(tables.front().name).completeBaseName();
  if (IsMultiTable(tables)) {
    stem += QStringLiteral("plus");
  }
  const QDir dir(directory);
  for (int n = 0;; ++n) {
    const QString path =
        dir.filePath(stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".sql"));
    if (!QFileInfo::exists(path)) {
      return path;
    }
  }
}

// An absolute name is returned as it is, unchecked. A relative one is looked up case-insensitively
// in sqlite_schema and the first quoted argument after USING module( is taken, with '' undoubled:
// ('a''b.dat') gives a'b.dat.
QString TableFilePath(const QString& connectionName, const QString& tableName, QString* error) {
  if (!QFileInfo(tableName).isRelative()) {
    return tableName;
  }
  // The virtual tables name their file in their CREATE statement.
  QSqlQuery create(QSqlDatabase::database(connectionName, false));
  if (create.prepare(
          QStringLiteral("SELECT sql FROM sqlite_schema WHERE lower(name) = lower(:name)"))) {
    create.bindValue(QStringLiteral(":name"), tableName);
    if (create.exec() && create.next()) {
      static const QRegularExpression file(
          QStringLiteral("USING\\s+\\w+\\s*\\(\\s*'((?:[^']|'')*)'"));
      const QRegularExpressionMatch m = file.match(create.value(0).toString());
      if (m.hasMatch()) {
        return m.captured(1).replace(QLatin1String("''"), QLatin1String("'"));
      }
    }
  }
  *error = QStringLiteral("The table %1 is no table file of the connection").arg(tableName);
  return QString();
}

// The list is cleared first, so it is empty on failure; Blob fields are left out, Memo is flagged,
// and Integer, Real and Logical count as numeric.
bool TableFields(const QString& connectionName, const QString& tableName, QList<QueryField>* fields,
                 QString* error) {
  fields->clear();
  const QString path = TableFilePath(connectionName, tableName, error);
  if (path.isEmpty()) {
    return false;
  }
  TableContent content;
  std::string message;
  if (!LoadTableFile(path.toStdString(), &content, &message)) {
    *error = QString::fromStdString(message);
    return false;
  }
  for (const FieldDef& f : content.fields) {
    if (f.type == FieldType::Blob) {
      continue;
    }
    QueryField field;
    field.name = QString::fromStdString(f.name);
    field.memo = f.type == FieldType::Memo;
    field.numeric =
        f.type == FieldType::Integer || f.type == FieldType::Real || f.type == FieldType::Logical;
    fields->append(field);
  }
  return true;
}

// Only absolute paths not yet among the connection's tables are attached, under the path itself as
// name; relative names must already be there. The first failure stops, leaving earlier attachments
// in place.
bool AttachQueryTables(const QString& connectionName, const QList<QueryTable>& tables,
                       QString* error) {
  const QStringList known = TableNames(connectionName);
  for (const QueryTable& t : tables) {
    if (QFileInfo(t.name).isRelative() || known.contains(t.name, Qt::CaseInsensitive)) {
      continue;
    }
    if (!AttachTableFileAs(connectionName, t.name, t.name, error)) {
      return false;
    }
  }
  return true;
}

// more is asked before each new block after the first: with blockSize 100 it gets 100 before the
// 101st row, and false stops reading with true and the values so far. NULL rows count towards the
// block but are not added.
bool ReadDistinctValues(const QString& connectionName, const QString& sql, int blockSize,
                        const std::function<bool(int count)>& more, QStringList* values,
                        QString* error) {
  values->clear();
  QSqlQuery query(QSqlDatabase::database(connectionName, false));
  query.setForwardOnly(true);
  if (!PrepareQuery(&query, sql, {}, error)) {
    return false;
  }
  if (!query.exec()) {
    *error = query.lastError().text();
    return false;
  }
  int read = 0;
  while (query.next()) {
    if (read > 0 && read % blockSize == 0 && !more(read)) {
      break;
    }
    ++read;
    if (!query.isNull(0)) {
      values->append(query.value(0).toString());
    }
  }
  if (query.lastError().isValid()) {
    *error = query.lastError().text();
    return false;
  }
  return true;
}

// result is reset first, so a non-SELECT that succeeds returns true with no model.
bool RunStatement(const QString& connectionName, const QString& sql,
                  const QList<QPair<QString, QVariant>>& parameters,
                  std::unique_ptr<QSqlQueryModel>* result, QString* error) {
  result->reset();
  QSqlQuery query(QSqlDatabase::database(connectionName, false));
  if (!PrepareQuery(&query, sql, parameters, error)) {
    return false;
  }
  if (!query.exec()) {
    *error = query.lastError().text();
    return false;
  }
  if (!query.isSelect()) {
    return true;
  }
  auto model = std::make_unique<QSqlQueryModel>();
  // The model takes over the executed query, so errors while it fetches show in its own lastError.
  model->setQuery(std::move(query));
  if (model->lastError().isValid()) {
    *error = model->lastError().text();
    return false;
  }
  *result = std::move(model);
  return true;
}

// Matches only "SELECT * FROM" followed by exactly tablesClause (escaped, any letter case), with
// optional WHERE and ORDER BY and a trailing ";". Example: "select * from a where x=1 order by y;"
// gives where "x=1" and orderBy "y"; the lazy WHERE capture stops at ORDER BY.
bool SplitSimpleSelect(const QString& sql, const QString& tablesClause, QString* where,
                       QString* orderBy) {
  const QRegularExpression simple(
      QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+") + QRegularExpression::escape(tablesClause) +
          QStringLiteral("(?:\\s+WHERE\\s+(.*?))?(?:\\s+ORDER\\s+BY\\s+(.*?))?\\s*;?\\s*$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = simple.match(sql);
  if (!m.hasMatch()) {
    return false;
  }
  *where = m.captured(1).trimmed();
  *orderBy = m.captured(2).trimmed();
  return true;
}

std::unique_ptr<QSqlTableModel> OpenEditableTable(const QString& connectionName,
                                                  const QString& tableName, const QString& where,
                                                  const QString& orderBy, QString* error) {
  const QString path = TableFilePath(connectionName, tableName, error);
  if (path.isEmpty()) {
    return nullptr;
  }
  const QString file = QFileInfo(path).absoluteFilePath();
  QString name;
  const QStringList known = TableNames(connectionName);
  // Names holding a dot are passed over; a table whose file has the same absolute path is reused
  // rather than attached twice.
  for (const QString& t : known) {
    QString ignored;
    if (!t.contains(QLatin1Char('.')) &&
        QFileInfo(TableFilePath(connectionName, t, &ignored)).absoluteFilePath() == file) {
      name = t;
      break;
    }
  }
  // A new name is the file name with "." turned to "_", numbered from _2 when taken: orders.dbf
  // gives orders_dbf, then orders_dbf_2.
  if (name.isEmpty()) {
    QString stem = QFileInfo(file).fileName();
    stem.replace(QLatin1Char('.'), QLatin1Char('_'));
    name = stem;
    for (int n = 2; known.contains(name, Qt::CaseInsensitive); ++n) {
      name = stem + QLatin1Char('_') + QString::number(n);
    }
    if (!AttachTableFileAs(connectionName, file, name, error)) {
      return nullptr;
    }
  }
  auto model = std::make_unique<RecordTableModel>(
      nullptr, QSqlDatabase::database(connectionName, false), file, orderBy);
  model->setTable(name);
  model->setFilter(where);
  // The filter and the sort are applied by select; on failure the model is dropped and its error
  // returned.
  if (!model->select()) {
    *error = model->lastError().text();
    return nullptr;
  }
  return model;
}

}  // namespace xylor::dbtools

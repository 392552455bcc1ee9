// See query_csv.h.
#include "dbtools/connections/query_csv.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <algorithm>
#include <charconv>

#include "common/number_text.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/formats/value_class.h"

namespace xylor::dbtools {

namespace {

// Leaves a field bare unless it holds a comma, a double quote, a carriage return or a line feed;
// only then does it go through util::Quote with the double quote.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  return util::Quote(text, '"');
}

// An invalid or null variant prints as an empty field, which is how NULL shows in the CSV; the
// case is picked by the type's ClassOfType, and anything unlisted falls to QVariant's own text.
std::string ValueText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return {};
  }
  switch (ClassOfType(value.metaType().id())) {
    case ValueClass::Real:
      return ShortestText(value.toDouble());
    case ValueClass::Date:
      return value.toDate().toString(Qt::ISODate).toStdString();
    case ValueClass::DateTime: {
      const QDateTime dt = value.toDateTime();
      // Milliseconds are written only when they are not zero, and date and time are parted by a
      // space, not ISO's T.
      return dt
          .toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
          .toStdString();
    }
    case ValueClass::Time:
      return value.toTime().toString(Qt::ISODate).toStdString();
    case ValueClass::Boolean:
      return value.toBool() ? "1" : "0";
    default:
      return value.toString().toStdString();
  }
}

// The first ":name" of sql outside quotes and comments that is not among
// the given names; empty when there is none. Only names the message.
QString FirstUnboundName(const QString& sql, const QList<QPair<QString, QString>>& params) {
  const auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = sql[i];
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
        c == QLatin1Char('[')) {
      const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
      i = sql.indexOf(close, i + 1);
      if (i < 0) {
        break;
      }
    } else if (sql.mid(i, 2) == QLatin1String("--")) {
      i = sql.indexOf(QLatin1Char('\n'), i);
      if (i < 0) {
        break;
      }
    } else if (sql.mid(i, 2) == QLatin1String("/*")) {
      i = sql.indexOf(QLatin1String("*/"), i + 2);
      if (i < 0) {
        break;
      }
      ++i;
    } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql[i + 1])) {
      qsizetype end = i + 1;
      while (end < n && isNameChar(sql[end])) {
        ++end;
      }
      const QString name = sql.mid(i + 1, end - i - 1);
      // A parameter counts as given whether it was passed with or without its colon.
      const bool given = std::any_of(params.begin(), params.end(), [&](const auto& param) {
        return param.first == name || param.first == QLatin1Char(':') + name;
      });
      if (!given) {
        return QLatin1Char(':') + name;
      }
      i = end - 1;
    }
  }
  return {};
}

// A parameter the statement does not name, or a placeholder left without a
// value, is the caller's mistake: the engine would bind NULL and report
// success. Checked through the placeholders the prepared query itself lists,
// so the rule is the engine's for every driver.
bool AllPlaceholdersBound(const QSqlQuery& query, const QList<QPair<QString, QString>>& params,
                          QString* error) {
  // boundValue of a placeholder the prepared statement does not contain comes back invalid, so
  // each passed name is checked against the statement first, colon added when missing.
  for (const auto& [name, value] : params) {
    const QString placeholder = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    if (!query.boundValue(placeholder).isValid()) {
      *error = QStringLiteral("the statement has no parameter %1").arg(placeholder);
      return false;
    }
  }
  // Then every placeholder must have a value: with params {a} and "WHERE x = :a AND y = :b", the
  // second bound value is invalid and the message becomes "parameter :b has no value".
  const QVariantList values = query.boundValues();
  const auto unbound = std::find_if(values.begin(), values.end(),
                                    [](const QVariant& value) { return !value.isValid(); });
  if (unbound == values.end()) {
    return true;
  }
  // The numbered message, counted from 1, is used when no unbound :name is found in the text.
  const QString name = FirstUnboundName(query.lastQuery(), params);
  *error = name.isEmpty() ? QStringLiteral("parameter number %1 of the statement has no value")
                                .arg(unbound - values.begin() + 1)
                          : QStringLiteral("parameter %1 has no value").arg(name);
  return false;
}

// The command tag psql prints for a statement that changes rows ("UPDATE 3",
// "DELETE 0", "INSERT 0 5"), by the statement's first word; "" for others.
std::string CommandTag(const QString& sql, int rows) {
  qsizetype i = 0;
  const qsizetype n = sql.size();
  while (i < n) {
    if (sql[i].isSpace()) {
      ++i;
    } else if (sql.mid(i, 2) == QLatin1String("--")) {
      i = sql.indexOf(QLatin1Char('\n'), i);
      i = i < 0 ? n : i + 1;
    } else if (sql.mid(i, 2) == QLatin1String("/*")) {
      i = sql.indexOf(QLatin1String("*/"), i + 2);
      i = i < 0 ? n : i + 2;
    } else {
      break;
    }
  }
  qsizetype end = i;
  while (end < n && sql[end].isLetter()) {
    ++end;
  }
  const QString verb = sql.mid(i, end - i).toUpper();
  // A negative row count prints as 0. Example: "  -- note\nupdate t set x = 1" with 3 rows gives
  // "UPDATE 3", an insert of 3 rows "INSERT 0 3".
  const std::string count = std::to_string(std::max(rows, 0));
  if (verb == QLatin1String("INSERT")) {
    return "INSERT 0 " + count;
  }
  if (verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE")) {
    return verb.toStdString() + " " + count;
  }
  return {};
}

}  // namespace

int RunQueryToCsv(const QString& database, const QString& sql,
                  const QList<QPair<QString, QString>>& params, std::ostream& out,
                  std::ostream& err) {
  // A fresh UUID per call gives a connection name no other open connection has, so runs never
  // share or replace one.
  const QString connection =
      QStringLiteral("xylor_query_") + QUuid::createUuid().toString(QUuid::Id128);
  QString error;
  if (!OpenDatabase(connection, database, &error)) {
    err << error.toStdString() << '\n';
    // CloseDatabase runs on this path as well as at the end, so the name is closed on every way
    // out.
    CloseDatabase(connection);
    return 1;
  }
  int status = 0;
  {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    // Values are only printed: exact numerics (numeric(20,0), numeric(20,6))
    // come as the server's text, not cut to a double.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    QList<QPair<QString, QVariant>> bound;
    for (const auto& [name, value] : params) {
      bound.append({name, value});
    }
    // The bound-value check needs the prepared query, so it follows PrepareQuery; either failing
    // stops before exec.
    if (!PrepareQuery(&query, sql, bound, &error) || !AllPlaceholdersBound(query, params, &error)) {
      err << error.toStdString() << '\n';
      status = 1;
    } else if (!query.exec()) {
      err << query.lastError().text().toStdString() << '\n';
      status = 1;
    } else if (query.isSelect()) {
      // The record is taken once after exec: its field names make the header and its count the
      // number of fields in every row.
      const QSqlRecord record = query.record();
      for (int i = 0; i < record.count(); ++i) {
        out << (i ? "," : "") << CsvField(record.fieldName(i).toStdString());
      }
      out << '\n';
      while (query.next()) {
        for (int i = 0; i < record.count(); ++i) {
          out << (i ? "," : "") << CsvField(ValueText(query.value(i)));
        }
        out << '\n';
      }
      // A fetch error after some rows leaves those rows in out and still makes the call return 1.
      if (query.lastError().isValid()) {
        err << query.lastError().text().toStdString() << '\n';
        status = 1;
      }
    } else if (const std::string tag = CommandTag(sql, query.numRowsAffected()); !tag.empty()) {
      out << tag << '\n';
    }
  }
  CloseDatabase(connection);
  out.flush();
  return status;
}

}  // namespace xylor::dbtools

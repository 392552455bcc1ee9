// See query_csv.h.
#include "dbtools/connections/query_csv.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <charconv>

#include "dbtools/connections/database.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

namespace {

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  return util::Quote(text, '"');
}

std::string ValueText(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return {};
  }
  switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
      char buffer[64];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
      return std::string(buffer, result.ptr);
    }
    case QMetaType::QDate:
      return value.toDate().toString(Qt::ISODate).toStdString();
    case QMetaType::QDateTime: {
      const QDateTime dt = value.toDateTime();
      return dt
          .toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                     : QStringLiteral("yyyy-MM-dd HH:mm:ss"))
          .toStdString();
    }
    case QMetaType::QTime:
      return value.toTime().toString(Qt::ISODate).toStdString();
    case QMetaType::Bool:
      return value.toBool() ? "1" : "0";
    default:
      return value.toString().toStdString();
  }
}

}  // namespace

int RunQueryToCsv(const QString& database, const QString& sql,
                  const QList<QPair<QString, QString>>& params, std::ostream& out,
                  std::ostream& err) {
  const QString connection =
      QStringLiteral("xylor_query_") + QUuid::createUuid().toString(QUuid::Id128);
  QString error;
  if (!OpenDatabase(connection, database, &error)) {
    err << error.toStdString() << '\n';
    CloseDatabase(connection);
    return 1;
  }
  int status = 0;
  {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    QList<QPair<QString, QVariant>> bound;
    for (const auto& [name, value] : params) {
      bound.append({name, value});
    }
    if (!PrepareQuery(&query, sql, bound, &error)) {
      err << error.toStdString() << '\n';
      status = 1;
    } else if (!query.exec()) {
      err << query.lastError().text().toStdString() << '\n';
      status = 1;
    } else if (query.isSelect()) {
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
      if (query.lastError().isValid()) {
        err << query.lastError().text().toStdString() << '\n';
        status = 1;
      }
    }
  }
  CloseDatabase(connection);
  out.flush();
  return status;
}

}  // namespace xylor::dbtools

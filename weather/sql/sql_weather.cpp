/*
 * Reads weather days through Qt SQL under two column conventions and turns each result row into a
 * TWeatherDay. ModelColumnsWeatherSource builds a fresh query on its stored connection, prepares
 * it with PrepareModelWeatherQuery, executes it and hands it to Read. LatestWeatherYear uses the
 * same preparation to probe years backwards. BatchColumnsWeatherSource re-executes one statement
 * held by reference, finding its columns by name with letter case ignored and parsing values with
 * BatchNumber. Bad rows throw WeatherValueError; missing columns and database failures throw
 * WeatherSourceError; missing weather values become NaN.
 */
#include "weather/sql/sql_weather.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/date_time.h"
#include "common/qdate_values.h"
#include "dbtools/connections/database.h"
#include "dbtools/formats/value_class.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

// Every refused value goes through here, so callers can tell a bad row (WeatherValueError) from a
// broken statement or connection (WeatherSourceError).
[[noreturn]] void Refuse(const QString& text) {
  throw WeatherValueError(text.toStdString());
}

// A value of the model's columns; nullopt for NULL or what is no number.
std::optional<double> ModelNumber(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  bool ok = false;
  const double number = value.toDouble(&ok);
  return ok ? std::optional<double>(number) : std::nullopt;
}

// Any sunCalc other than 0 or 1 gives an empty name, and Read then requires no radiation column.
QString RadiationColumn(int sunCalc) {
  switch (sunCalc) {
    case 0:
      return QStringLiteral("E_Wh_m2");
    case 1:
      return QStringLiteral("Sun_h");
    default:
      return {};
  }
}

// Each column is looked up once per execution so that rows are read by index. A missing column
// fails the statement before any row is read.
int BatchColumn(const QSqlRecord& record, const char* name) {
  const int index = record.indexOf(name);  // letter case ignored
  if (index < 0) {
    throw WeatherSourceError(std::string("The data statement has no column ") + name);
  }
  return index;
}

// The date may arrive as QDate, QDateTime or text. Text is cut to its first ten characters and
// parsed as ISO, so "2024-07-15 00:00:00" reads 15 July 2024. Text that does not parse leaves
// `date` invalid and is refused.
TDateTime BatchDate(const QVariant& value) {
  QDate date;
  if (value.typeId() == QMetaType::QDate) {
    date = value.toDate();
  } else if (value.typeId() == QMetaType::QDateTime) {
    date = value.toDateTime().date();
  } else {
    const auto parsed = ParseIsoDate(value.toString().left(10).toStdString());
    if (parsed) {
      return *parsed;
    }
  }
  if (!date.isValid()) {
    Refuse(QString("dat_ \"%1\" is not a date").arg(value.toString()));
  }
  return DateValueOf(date);
}

}  // namespace

bool PrepareModelWeatherQuery(QSqlQuery* query, const QString& sql, int year, int startDay,
                              QString* error) {
  QList<QPair<QString, QVariant>> parameters;
  // The \b keeps :y from matching inside a longer name such as :yr. A parameter is bound only if
  // the statement names it.
  if (sql.contains(QRegularExpression(QStringLiteral(":y\\b")))) {
    parameters.append({QStringLiteral("y"), year});
  }
  if (sql.contains(QRegularExpression(QStringLiteral(":dy\\b")))) {
    parameters.append({QStringLiteral("dy"), startDay});
  }
  return dbtools::PrepareQuery(query, sql, parameters, error);
}

std::optional<int> LatestWeatherYear(const QSqlDatabase& db, const QString& sql, int startDay,
                                     int fromYear, const std::function<bool()>& stop) {
  // Weather lies in the past: from this year back, the first year the
  // statement returns a row for.
  for (int year = fromYear; year > fromYear - 100; --year) {
    if (stop && stop()) {
      return std::nullopt;
    }
    QSqlQuery query(db);
    QString error;
    // A statement that fails ends the search with nullopt, just like a century without rows; the
    // error text is not passed on.
    if (!PrepareModelWeatherQuery(&query, sql, year, startDay, &error) || !query.exec()) {
      return std::nullopt;
    }
    if (query.next()) {
      return year;
    }
  }
  return std::nullopt;
}

ModelColumnsWeatherSource::ModelColumnsWeatherSource(QSqlDatabase db, QString sql, int sunCalc)
    : db_(std::move(db)), sql_(std::move(sql)), sunCalc_(sunCalc) {}

std::vector<TWeatherDay> ModelColumnsWeatherSource::Rows(int year, int startDay) {
  QSqlQuery query(db_);
  QString error;
  if (!PrepareModelWeatherQuery(&query, sql_, year, startDay, &error)) {
    throw WeatherSourceError(error.toStdString());
  }
  if (!query.exec()) {
    throw WeatherSourceError(query.lastError().text().toStdString());
  }
  return Read(query, sunCalc_);
}

std::vector<TWeatherDay> ModelColumnsWeatherSource::Read(QSqlQuery& query, int sunCalc) {
  const QSqlRecord record = query.record();
  // All required columns are checked before the first row, so a missing one throws even when the
  // result is empty.
  QStringList columns = {QStringLiteral("dy"), QStringLiteral("dat"), QStringLiteral("maxT"),
                         QStringLiteral("avgT")};
  if (!RadiationColumn(sunCalc).isEmpty()) {
    columns.append(RadiationColumn(sunCalc));
  }
  for (const QString& column : columns) {
    if (record.indexOf(column) < 0) {
      throw WeatherSourceError(QStringLiteral("Field '%1' not found.").arg(column).toStdString());
    }
  }
  const int dy = record.indexOf(QStringLiteral("dy"));
  const int dat = record.indexOf(QStringLiteral("dat"));
  const int maxT = record.indexOf(QStringLiteral("maxT"));
  const int avgT = record.indexOf(QStringLiteral("avgT"));
  // Both radiation columns are looked up whatever sunCalc is. One the statement lacks gives -1,
  // and the value lambda turns that into NaN.
  const int radiation = record.indexOf(QStringLiteral("E_Wh_m2"));
  const int sunshine = record.indexOf(QStringLiteral("Sun_h"));
  std::vector<TWeatherDay> rows;
  while (query.next()) {
    const std::optional<double> day = ModelNumber(query.value(dy));
    const std::optional<double> date = dbtools::ToDateValue(query.value(dat));
    // The negated range test also refuses a NaN day. The row number counts from 1: the third row
    // read reports 3.
    if (!day || !(*day >= 1 && *day <= 366) || !date) {
      Refuse(QStringLiteral("Weather row %1: dy or dat missing or invalid").arg(rows.size() + 1));
    }
    // Values a row does not reach stay NaN; the run checks those it uses.
    const auto value = [&](int column) {
      return column >= 0 ? ModelNumber(query.value(column)).value_or(NAN) : NAN;
    };
    TWeatherDay row;
    // The cast truncates, so a day of 12.7 becomes day 12.
    row.dy = static_cast<std::int32_t>(*day);
    row.dat = *date;
    row.maxT = value(maxT);
    row.avgT = value(avgT);
    row.E_Wh_m2 = value(radiation);
    row.Sun_h = value(sunshine);
    rows.push_back(row);
  }
  // next() also returns false on a failure, so the last error is checked once the loop ends.
  if (query.lastError().isValid()) {
    throw WeatherSourceError(query.lastError().text().toStdString());
  }
  return rows;
}

std::optional<double> BatchNumber(const QVariant& value, const char* column, const QString& where) {
  if (value.isNull()) {
    return std::nullopt;
  }
  const auto refuse = [&] {
    Refuse(QString("%1 \"%2\"%3 is not a number").arg(column, value.toString(), where));
  };
  const dbtools::ValueClass kind = dbtools::ClassOfType(value.typeId());
  if (kind != dbtools::ValueClass::Text && kind != dbtools::ValueClass::Bytes) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok) {
      refuse();
    }
    return number;
  }
  QByteArray text = value.toString().trimmed().toUtf8();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  if (text.count(',') == 1 && !text.contains('.')) {
    text.replace(',', '.');
  }
  const char* first = text.constData();
  const char* last = first + text.size();
  // std::from_chars does not accept a leading '+', so it is skipped here.
  if (*first == '+') {
    ++first;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  // Checking end against last refuses trailing text such as "12.5 mm". isfinite refuses "inf" and
  // "nan", which from_chars parses.
  if (error != std::errc() || end != last || !std::isfinite(number)) {
    refuse();
  }
  return number;
}

double RequiredBatchNumber(const QVariant& value, const char* column, const QString& where) {
  const std::optional<double> number = BatchNumber(value, column, where);
  // NULL and empty text end up here as "missing"; malformed text has already been refused by
  // BatchNumber with its own message.
  if (!number || !std::isfinite(*number)) {
    Refuse(QString("%1%2 is missing").arg(column, where));
  }
  return *number;
}

BatchColumnsWeatherSource::BatchColumnsWeatherSource(QSqlQuery& statement, QString station)
    : statement_(statement), station_(std::move(station)) {}

std::vector<TWeatherDay> BatchColumnsWeatherSource::Rows(int year, int startDay) {
  QSqlQuery& data = statement_;
  // The same statement is bound anew and re-executed on every call, so the caller's statement must
  // stay prepared and alive as long as this source.
  data.bindValue(":Ind", station_);
  data.bindValue(":yr", year);
  data.bindValue(":dy", startDay);
  if (!data.exec()) {
    throw WeatherSourceError(data.lastError().text().toStdString());
  }
  const QSqlRecord record = data.record();
  const int doy = BatchColumn(record, "doy");
  const int dat = BatchColumn(record, "dat_");
  const int maxT = BatchColumn(record, "Tmax");
  const int avgT = BatchColumn(record, "Temp");
  const int sun = BatchColumn(record, "SunH");
  // A weather value is NaN when missing, which the model refuses once the
  // run reaches it (values the run does not reach are not checked).
  const auto weatherNumber = [&](int column, const char* name, const QString& where) {
    return BatchNumber(data.value(column), name, where).value_or(NAN);
  };
  std::vector<TWeatherDay> rows;
  try {
    while (data.next()) {
      TWeatherDay row;
      // The date is read first so that each later message can name the day, e.g. " on 2024-07-15".
      row.dat = BatchDate(data.value(dat));
      const QString where = " on " + QString::fromStdString(FormatIsoDate(row.dat));
      const double day = RequiredBatchNumber(data.value(doy), "doy", where);
      // doy must be a whole number from 1 to DayIndexSize − 1; values such as 0 or 12.5 are
      // refused.
      if (day != std::trunc(day) || day < 1 || day >= DayIndexSize) {
        Refuse(QString("doy %1%2 is not a day of a year").arg(day).arg(where));
      }
      row.dy = static_cast<std::int32_t>(day);
      row.maxT = weatherNumber(maxT, "Tmax", where);
      row.avgT = weatherNumber(avgT, "Temp", where);
      row.Sun_h = weatherNumber(sun, "SunH", where);
      // The batch supplies only sunshine hours, so radiation is always NaN.
      row.E_Wh_m2 = NAN;
      rows.push_back(row);
    }
  } catch (const WeatherValueError&) {
    // On a refused value the pending result is released before the error is rethrown, so the
    // statement can be executed again for the next station or year.
    data.finish();
    throw;
  }
  if (data.lastError().isValid()) {
    throw WeatherSourceError(data.lastError().text().toStdString());
  }
  data.finish();
  return rows;
}

}  // namespace xylor

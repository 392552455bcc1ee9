// Weather rows through a Qt SQL connection: a model's weather statement with
// the model's columns (the desktop's main window), and the SQL batch's data
// statement with the batch's columns. Both leave order, gaps and days given
// twice to the one check (CheckedSeasonRows).
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

#include "weather/weather_source.h"

namespace xylor {

// Prepares a model's weather statement on *query's connection, binding
// :y = year and :dy = start day where the text names them (a statement of
// fixed days needs neither). False with the database's text in *error.
bool PrepareModelWeatherQuery(QSqlQuery* query, const QString& sql, int year, int startDay,
                              QString* error);

// The latest year, from `fromYear` back over a century, for which the
// model's weather statement returns a row from day `startDay` on (the rows a
// season of that year reads); nullopt when there is none, when the statement
// fails (the run reports that) or when `stop` answers true.
std::optional<int> LatestWeatherYear(const QSqlDatabase& db, const QString& sql, int startDay,
                                     int fromYear, const std::function<bool()>& stop = {});

// A model's weather statement: the columns dy, dat, maxT, avgT and the
// radiation column of the model's radiation source (`sunCalc` 0: E_Wh_m2,
// 1: Sun_h) must be there ("Field '…' not found.", WeatherSourceError). A row
// without a valid day or date is a WeatherValueError; values a row lacks are
// NaN, for the run to refuse where it reaches them.
class ModelColumnsWeatherSource : public WeatherSource {
 public:
  ModelColumnsWeatherSource(QSqlDatabase db, QString sql, int sunCalc);
  std::vector<TWeatherDay> Rows(int year, int startDay) override;

  // The rows of a statement already executed, read by the same rules.
  static std::vector<TWeatherDay> Read(QSqlQuery& query, int sunCalc);

 private:
  QSqlDatabase db_;
  QString sql_;
  int sunCalc_;
};

// The value rules of the batch's statements. A number the server sends as a
// number is taken as it is; a text is not in the user's locale either: "12.5"
// and "12,5" (one comma, no point) both read 12.5, any other text is refused
// (WeatherValueError naming `column` and `where`), never read as 0. Nullopt
// for NULL or an empty text.
std::optional<double> BatchNumber(const QVariant& value, const char* column,
                                  const QString& where = {});
// The same for a value that cannot be missing (WeatherValueError then).
double RequiredBatchNumber(const QVariant& value, const char* column, const QString& where = {});

// The batch's data statement for one station, prepared on its connection
// with the parameters :Ind (station), :yr (year) and :dy (start day); the
// columns doy, dat_, Tmax, Temp and SunH must be there (WeatherSourceError).
// E_Wh_m2 is NaN: the batch reads sunshine hours.
class BatchColumnsWeatherSource : public WeatherSource {
 public:
  BatchColumnsWeatherSource(QSqlQuery& statement, QString station);
  std::vector<TWeatherDay> Rows(int year, int startDay) override;

 private:
  QSqlQuery& statement_;
  QString station_;
};

}  // namespace xylor

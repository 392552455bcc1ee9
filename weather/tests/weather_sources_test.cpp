// The four readers over the same rows: each gives the rows of the year from
// the start day on, and the one check refuses a gap, a day given twice or a
// row out of order with the same words whichever reader read them.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "model/sun_rad.h"
#include "weather/sql/sql_weather.h"
#include "weather/sqlite_weather.h"
#include "weather/weather_csv.h"
#include "weather/weather_source.h"

namespace xylor {
namespace {

constexpr int Year = 2023;
constexpr int StartDay = 100;  // 10 April 2023

struct Day {
  int dy;
  TDateTime date;
};

// Rows of 2023 for the days given, in that order, each with its own date.
std::vector<Day> Days(std::initializer_list<int> days) {
  std::vector<Day> list;
  for (const int dy : days) {
    list.push_back({dy, DateOfDayOfYear(Year, dy)});
  }
  return list;
}

// Rows every reader must leave out: the day before the start day, and the
// start day of the next year.
const std::vector<Day> Outside = {{StartDay - 1, DateOfDayOfYear(Year, StartDay - 1)},
                                  {StartDay, DateOfDayOfYear(Year + 1, StartDay)}};

// The rows as each reader finds them: a CSV text, a table of the model's
// columns and a table of the batch's columns in one SQLite file.
class Fixture {
 public:
  explicit Fixture(const std::vector<Day>& days) {
    rows_ = Outside;
    rows_.insert(rows_.end(), days.begin(), days.end());
    csv_ = "dy,date,maxT,avgT,E_Wh_m2,Sun_h\n";
    path_ = dir_.filePath(QStringLiteral("weather.sqlite")).toStdString();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    Exec(db,
         "CREATE TABLE weather(dy INTEGER, dat TEXT, maxT REAL, avgT REAL, E_Wh_m2 REAL, "
         "Sun_h REAL);"
         "CREATE TABLE batch(Ind TEXT, doy INTEGER, dat_ TEXT, Tmax REAL, Temp REAL, SunH REAL);");
    for (const Day& day : rows_) {
      const std::string date = FormatIsoDate(day.date);
      const std::string dy = std::to_string(day.dy);
      csv_ += dy + "," + date + ",20,12,4000,8\n";
      Exec(db, "INSERT INTO weather VALUES(" + dy + ",'" + date + "',20,12,4000,8);" +
                   "INSERT INTO batch VALUES('S1'," + dy + ",'" + date + "',20,12,8);");
    }
    sqlite3_close(db);
  }

  // The rows of the season through the reader `name`, checked; the check's
  // words when it refuses them.
  std::string Problem(const std::string& name) {
    try {
      const std::unique_ptr<WeatherSource> source = Reader(name);
      const std::vector<TWeatherDay> rows = CheckedSeasonRows(*source, Year, StartDay);
      if (rows.front().dy != StartDay || DecodeDate(rows.back().dat).year != Year) {
        return "rows outside the season";
      }
      return {};
    } catch (const WeatherValueError& e) {
      return e.what();
    }
  }

 private:
  static void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
  }

  QSqlDatabase Connection() {
    QSqlDatabase db =
        QSqlDatabase::contains(QStringLiteral("weather"))
            ? QSqlDatabase::database(QStringLiteral("weather"), false)
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("weather"));
    db.close();
    db.setDatabaseName(QString::fromStdString(path_));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    return db;
  }

  std::unique_ptr<WeatherSource> Reader(const std::string& name) {
    // No ORDER BY: the rows come in the order they were stored, as a user's
    // statement over unsorted data gives them.
    const char* model =
        "SELECT dy, dat, maxT, avgT, E_Wh_m2, Sun_h FROM weather "
        "WHERE CAST(substr(dat, 1, 4) AS INTEGER) = :y AND dy >= :dy";
    if (name == "csv") {
      std::istringstream text(csv_);
      return std::make_unique<CsvWeatherSource>(text, "weather.csv");
    }
    if (name == "sqlite3") {
      return std::make_unique<SqliteWeatherSource>(path_, model);
    }
    if (name == "model columns") {
      return std::make_unique<ModelColumnsWeatherSource>(Connection(), model, 0);
    }
    statement_ = std::make_unique<QSqlQuery>(Connection());
    EXPECT_TRUE(statement_->prepare(
        "SELECT doy, dat_, Tmax, Temp, SunH FROM batch "
        "WHERE Ind = :Ind AND CAST(substr(dat_, 1, 4) AS INTEGER) = :yr AND doy >= :dy"));
    return std::make_unique<BatchColumnsWeatherSource>(*statement_, QStringLiteral("S1"));
  }

  QTemporaryDir dir_;
  std::vector<Day> rows_;
  std::string csv_;
  std::string path_;
  std::unique_ptr<QSqlQuery> statement_;
};

TEST(WeatherSources, EveryReaderIsCheckedAlike) {
  const Day wrongDay{150, DateOfDayOfYear(Year, 102)};
  struct Case {
    const char* id;
    std::vector<Day> days;
    std::string problem;
  } cases[] = {
      {"one a day", Days({100, 101, 102, 103}), ""},
      {"gap", Days({100, 101, 103, 104}), "no weather row for 2023-04-12"},
      {"late start", Days({102, 103}), "no weather rows for 2023-04-10 to 2023-04-11"},
      {"twice", Days({100, 101, 101, 102}),
       "weather row of 2023-04-11 twice: the rows must be in date order, one per day"},
      {"out of order", Days({100, 102, 101, 103}),
       "weather row of 2023-04-11 after 2023-04-12: the rows must be in date order, one per day"},
      {"day of another date",
       {{100, DateOfDayOfYear(Year, 100)}, {101, DateOfDayOfYear(Year, 101)}, wrongDay},
       "weather row of 2023-04-12: day 150 is not its day of year"},
      {"none", {}, "no weather rows from 2023-04-10"},
  };
  for (const Case& c : cases) {
    Fixture fixture(c.days);
    for (const char* reader : {"csv", "sqlite3", "model columns", "batch columns"}) {
      SCOPED_TRACE(std::string(c.id) + " through " + reader);
      EXPECT_EQ(fixture.Problem(reader), c.problem);
    }
  }
}

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  // Qt Sql finds its drivers only with an application object.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "sql_batch/sql_batch.h"

#include <sstream>

#include "sql_batch/tests/batch_test_data.h"
#include "sql_batch/unattended.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <vector>

#include "common/qdate_values.h"
#include "model/season.h"
#include "model/sun_library.h"

namespace xylor::sqlbatch {
namespace {

using namespace testdata;

class SqlBatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadSunLibrary()); }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    db_ = QSqlDatabase::addDatabase("QODBC", "batch");
#ifdef XYLOR_PG_STATE_DIR
    db_.setDatabaseName(TestConnectionString(dir_.path(), XYLOR_PG_STATE_DIR));
#else
    db_.setDatabaseName(TestConnectionString(dir_.path(), QString()));
#endif
    ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    for (const char* table : kTables) {
      Exec(QString("DROP TABLE IF EXISTS ") + table);
    }
    for (const char* sql : kCreateTables) {
      Exec(sql);
    }
    settings_.Params.K = 557;
  }
  void TearDown() override {
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase("batch");
  }

  // A results table that refuses the rows of one station (a constraint both
  // servers know).
  void RefuseResultsOf(const QString& station) {
    Exec("DROP TABLE XYLOR");
    Exec("CREATE TABLE XYLOR (Indikativ varchar(20) CHECK (Indikativ <> '" + station +
         "'), Dat_y integer, Infest_Dat date, G double precision, G_dat date, G_prog double "
         "precision, G_prog_dat date)");
  }

  void Exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db_);
    ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
    for (const QVariant& v : values) {
      q.addBindValue(v);
    }
    ASSERT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }

  void AddStation(const QString& station, const std::vector<TWeatherDay>& rows, int year = kYear) {
    const QString error = StoreStation(db_, station, rows, year);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    weather_[station] = rows;
  }

  // The model core on the rows the test stored.
  SeasonState Expected(const QString& station) {
    const std::vector<TWeatherDay>& rows = weather_.at(station);
    return CoreSeason(rows, settings_.Params, QDateOf(rows.front().dat).year());
  }

  struct Stored {
    bool found = false;
    QDate onset;
    double g = 0;
    QDate gDate;
    QVariant prog;
    QVariant progDate;
    int rows = 0;
  };
  Stored Result(const QString& station) {
    Stored s;
    QSqlQuery q(db_);
    q.prepare("SELECT Infest_Dat, G, G_dat, G_prog, G_prog_dat FROM XYLOR WHERE Indikativ=?");
    q.addBindValue(station);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    while (q.next()) {
      ++s.rows;
      s.found = true;
      s.onset = q.value(0).toDate();
      s.g = q.value(1).toDouble();
      s.gDate = q.value(2).toDate();
      s.prog = q.value(3);
      s.progDate = q.value(4);
    }
    return s;
  }
  std::vector<std::pair<double, QDate>> Limits(const QString& station) {
    std::vector<std::pair<double, QDate>> list;
    QSqlQuery q(db_);
    q.prepare("SELECT G, G_doy, G_dat FROM Xylor_limits WHERE Indikativ=? ORDER BY G");
    q.addBindValue(station);
    EXPECT_TRUE(q.exec());
    while (q.next()) {
      EXPECT_EQ(q.value(2).toDate().dayOfYear(), q.value(1).toInt());
      list.emplace_back(q.value(0).toDouble(), q.value(2).toDate());
    }
    return list;
  }

  void ExpectMatchesCore(const QString& station) {
    SCOPED_TRACE(station.toStdString());
    const SeasonState season = Expected(station);
    const Stored s = Result(station);
    ASSERT_EQ(s.rows, 1);
    EXPECT_NEAR(s.g, season.DayIndex[static_cast<std::size_t>(season.LastDy)], 1e-9);
    EXPECT_EQ(s.gDate, QDateOf(season.LastDate));
    // A season without swarming stores no date at all.
    EXPECT_EQ(s.onset, season.OnsetReached ? QDateOf(season.Stages[0].Date) : QDate());
    const auto limits = Limits(station);
    ASSERT_EQ(limits.size(), season.Stages.size());
    for (std::size_t i = 0; i < limits.size(); ++i) {
      EXPECT_EQ(limits[i].first, season.Stages[i].Stage / 2.0);
      EXPECT_EQ(limits[i].second, QDateOf(season.Stages[i].Date));
    }
  }

  QTemporaryDir dir_;
  QSqlDatabase db_;
  BatchSettings settings_;
  std::map<QString, std::vector<TWeatherDay>> weather_;
};

// Stations of different weather, one with a quote in its identifier: every
// station-year is stored as the model core computes it, and a second run
// rewrites the results rows instead of adding to them.
TEST_F(SqlBatch, StoresWhatTheCoreComputes) {
  AddStation("Warm", WarmYear(2));
  AddStation("O'Brien", WarmYear(-2));
  AddStation("Cold", ColdYear());
  Exec("UPDATE Stat_sel_xylor SET cnt=10 WHERE Indikativ='Cold'");
  settings_.CycleSql =
      "SELECT Indikativ,Dat_y,GeoLambda,GeoPhi,cnt FROM Stat_sel_xylor "
      "order by Indikativ,Dat_y";
  std::vector<QString> seen;
  const BatchOutcome outcome =
      RunBatch(db_, settings_, [&](int i, int n, const QString& station, int year) {
        EXPECT_EQ(n, 3);
        EXPECT_EQ(year, kYear);
        EXPECT_EQ(i, static_cast<int>(seen.size()));
        seen.push_back(station);
      });
  ASSERT_TRUE(outcome.Ok()) << outcome.Error.toStdString();
  EXPECT_EQ(outcome.Stored, 3);
  EXPECT_TRUE(outcome.Warning.isEmpty());
  EXPECT_EQ(seen, (std::vector<QString>{"Cold", "O'Brien", "Warm"}));
  for (const char* station : {"Warm", "O'Brien", "Cold"}) {
    ExpectMatchesCore(station);
  }
  // Never swarming: the swarming index, NULL for the onset, no stage rows.
  const Stored cold = Result("Cold");
  EXPECT_GE(cold.g, -1);
  EXPECT_LE(cold.g, 0);
  EXPECT_TRUE(cold.onset.isNull());
  QSqlQuery nullOnset(db_);
  ASSERT_TRUE(nullOnset.exec("SELECT count(*) FROM XYLOR WHERE Infest_Dat IS NULL") &&
              nullOnset.next());
  EXPECT_EQ(nullOnset.value(0).toInt(), 1);
  EXPECT_TRUE(Limits("Cold").empty());
  // The warm stations reach the short-day end: G_dat is the day before the
  // day that ended development.
  const SeasonState warm = Expected("Warm");
  ASSERT_TRUE(warm.Terminated);
  EXPECT_LT(Result("Warm").gDate, QDateOf(weather_["Warm"].back().dat));

  // A rerun replaces the results row and the limit-dates rows.
  ASSERT_TRUE(RunBatch(db_, settings_).Ok());
  for (const char* station : {"Warm", "O'Brien", "Cold"}) {
    ExpectMatchesCore(station);
  }
}

// The prognosis needs more than three days of positive index; without one an
// existing row keeps its earlier prognosis.
TEST_F(SqlBatch, PrognosisNeedsFourDaysAndKeepsEarlierValues) {
  settings_.Params.K = 40;  // fast development: a fraction above 0.2 in a few days
  AddStation("Probe", WarmYear(2));
  const SeasonState full = Expected("Probe");
  ASSERT_TRUE(full.OnsetReached);
  const int onset = full.Stages[0].Dy;
  struct Case {
    const char* name;
    int daysAfterOnset;
    bool prognosis;
  };
  for (const Case c : {Case{"Three", 3, false}, Case{"Four", 4, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<TWeatherDay> rows = weather_["Probe"];
    rows.resize(static_cast<std::size_t>(onset + c.daysAfterOnset));
    AddStation(c.name, rows);
    const SeasonState season = Expected(c.name);
    const double last = season.DayIndex[static_cast<std::size_t>(season.LastDy)];
    ASSERT_GT(last - std::trunc(last), 0.2) << "the case must not end on a whole step";
    Exec("INSERT INTO XYLOR (Indikativ, Dat_y, G_prog, G_prog_dat) VALUES (?,?,?,?)",
         {QString(c.name), kYear, 9.5, QDate(2000, 1, 2)});
  }
  settings_.CycleSql = "SELECT * FROM Stat_sel_xylor WHERE Indikativ<>'Probe'";
  const BatchOutcome outcome = RunBatch(db_, settings_);
  ASSERT_TRUE(outcome.Ok()) << outcome.Error.toStdString();

  const Stored three = Result("Three");
  EXPECT_EQ(three.rows, 1);
  EXPECT_EQ(three.prog.toDouble(), 9.5);
  EXPECT_EQ(three.progDate.toDate(), QDate(2000, 1, 2));
  ExpectMatchesCore("Three");

  const Stored four = Result("Four");
  const SeasonState season = Expected("Four");
  EXPECT_EQ(four.prog.toDouble(), std::ceil(2 * season.G) / 2);
  EXPECT_GT(four.progDate.toDate(), four.gDate);
  ExpectMatchesCore("Four");
}

TEST_F(SqlBatch, RefusesStatementsAndTablesItCannotUse) {
  AddStation("Warm", WarmYear(2));
  struct Case {
    const char* name;
    const char* data;
    const char* results;
    const char* error;
  };
  const Case cases[] = {
      {"lacks dy", "SELECT * FROM Temp WHERE Indikativ=:Ind AND Dat_y=:yr", "XYLOR",
       "The data statement lacks :dy"},
      {"no results table", DefaultDataSql, "NoSuch", "Error of XYLOR table open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchSettings s = settings_;
    s.DataSql = c.data;
    s.ResultsTable = c.results;
    const BatchOutcome outcome = RunBatch(db_, s);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Error, c.error);
    EXPECT_FALSE(Result("Warm").found);
  }
  // A missing limit table warns and the results are stored; an empty name
  // asks for none and does not warn.
  for (const char* limits : {"NoSuch", ""}) {
    BatchSettings s = settings_;
    s.LimitsTable = limits;
    const BatchOutcome outcome = RunBatch(db_, s);
    EXPECT_TRUE(outcome.Ok()) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.Warning.isEmpty(), QString(limits).isEmpty());
  }
  EXPECT_TRUE(Limits("Warm").empty());
  EXPECT_EQ(Result("Warm").rows, 1);
}

// A station-year that fails while storing leaves nothing of itself behind,
// and the station-years before it stay stored: those of its own group of
// commits as well as those of the groups before.
TEST_F(SqlBatch, FailedStationYearIsNotHalfWritten) {
  const int count = static_cast<int>(StationYearsPerCommit) + 5;
  const auto name = [](int i) { return QString("S%1").arg(i, 2, 10, QLatin1Char('0')); };
  AddStation(name(1), WarmYear(2));
  for (int i = 2; i <= count; ++i) {
    const QString error = CopyStation(db_, name(1), name(i));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    weather_[name(i)] = weather_[name(1)];
  }
  settings_.CycleSql = "SELECT * FROM Stat_sel_xylor ORDER BY Indikativ";
  for (const int refused : {3, count - 2}) {
    SCOPED_TRACE(refused);
    // Its results row cannot be stored; its limit rows are written first.
    RefuseResultsOf(name(refused));
    Exec("DELETE FROM Xylor_limits");
    const BatchOutcome outcome = RunBatch(db_, settings_);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Stored, refused - 1);
    EXPECT_FALSE(outcome.Error.isEmpty());
    for (int i = 1; i <= count; ++i) {
      if (i < refused) {
        ExpectMatchesCore(name(i));
      } else {
        SCOPED_TRACE(name(i).toStdString());
        EXPECT_FALSE(Result(name(i)).found);
        EXPECT_TRUE(Limits(name(i)).empty());
      }
    }
  }
}

// Day 366 of a leap year is a day like any other: a station-year that runs
// to 31 December stores that day's index and date.
TEST_F(SqlBatch, LeapDayIsStoredLikeAnyDay) {
  std::vector<TWeatherDay> rows = ColdYear(2024);
  ASSERT_EQ(rows.back().dy, 366);
  rows.back().maxT = 25;  // the swarming index moves on the last day only
  AddStation("Leap", rows, 2024);
  const BatchOutcome outcome = RunBatch(db_, settings_);
  ASSERT_TRUE(outcome.Ok()) << outcome.Error.toStdString();
  const SeasonState season = Expected("Leap");
  ASSERT_EQ(season.LastDy, 366);
  ASSERT_GT(season.DayIndex[366], season.DayIndex[365]);
  EXPECT_EQ(Result("Leap").gDate, QDate(2024, 12, 31));
  ExpectMatchesCore("Leap");
}

// A name used twice gets its value at both places, and a quote in the
// station identifier stays data.
TEST_F(SqlBatch, RepeatedPlaceholderTakesTheSameValue) {
  AddStation("It's", WarmYear(1));
  AddStation("Its", ColdYear());
  settings_.DataSql =
      QString(DefaultDataSql)
          .replace("order by", "and SunH.Indikativ=:Ind and :yr=Temp.Dat_y\norder by");
  const BatchOutcome outcome = RunBatch(db_, settings_);
  ASSERT_TRUE(outcome.Ok()) << outcome.Error.toStdString();
  ExpectMatchesCore("It's");
  ExpectMatchesCore("Its");
}

// The unattended run reports progress and the count on standard error and
// answers 0 only when every station-year was stored.
TEST_F(SqlBatch, UnattendedStatusFollowsTheOutcome) {
  AddStation("Warm", WarmYear(2));
  AddStation("O'Brien", WarmYear(0));
  std::ostringstream err;
  EXPECT_EQ(RunOnConnection(db_, settings_, err), 0);
  EXPECT_NE(err.str().find("1/2 O'Brien 2023"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("Completed 2"), std::string::npos) << err.str();

  // Station B (first in order) cannot be stored: the run ends at once.
  AddStation("B", WarmYear(2));
  RefuseResultsOf("B");
  std::ostringstream failed;
  EXPECT_EQ(RunOnConnection(db_, settings_, failed), 1);
  EXPECT_NE(failed.str().find("(0 of 3 station-years stored)"), std::string::npos) << failed.str();
  EXPECT_EQ(failed.str().find("Completed"), std::string::npos) << failed.str();
}

}  // namespace
}  // namespace xylor::sqlbatch

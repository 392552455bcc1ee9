// XYLORsql --run killed (SIGKILL) in the middle of a run over many
// station-years: what it leaves must be whole station-years only, and a
// second run completes the rest. The database is a SQLite file through the
// SQLite ODBC driver or, built with XYLOR_PG_STATE_DIR, the fixture's server.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <utility>
#include <vector>

#include "common/qdate_values.h"
#include "common/save_file.h"
#include "dbtools/connections/odbc_settings.h"

#include "model/sun_library.h"
#include "sql_batch/sql_batch.h"
#include "sql_batch/tests/batch_test_data.h"

namespace xylor::sqlbatch {
namespace {

using namespace testdata;

constexpr int kStations = 200;
// The first kill comes once the run announces this station-year; the
// groups of commits before it are stored.
constexpr int kKillAt = static_cast<int>(StationYearsPerCommit) + 11;

#ifdef XYLOR_PG_STATE_DIR
const QString kPgState = XYLOR_PG_STATE_DIR;
#else
const QString kPgState;
#endif

QString StationName(int i) {
  return QString("S%1").arg(i, 3, 10, QLatin1Char('0'));
}

class KilledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(LoadSunLibrary());
    db_ = QSqlDatabase::addDatabase("QODBC", "killed");
    db_.setDatabaseName(TestConnectionString(dir_.path(), kPgState));
    ASSERT_TRUE(db_.open()) << db_.lastError().text().toStdString();
    for (const char* table : kTables) {
      Exec(QString("DROP TABLE IF EXISTS ") + table);
    }
    for (const char* sql : kCreateTables) {
      Exec(sql);
    }
    // One station's year stored, then copied to the others by the server.
    const QString error = StoreStation(db_, StationName(1), WarmYear(2));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(db_.transaction());
    for (int i = 2; i <= kStations; ++i) {
      Exec(QString("INSERT INTO Stat_sel_xylor VALUES ('%1', %2, %3, %4, 365)")
               .arg(StationName(i))
               .arg(kYear)
               .arg(kLongitude)
               .arg(kLatitude));
    }
    ASSERT_TRUE(db_.commit());
    Exec(
        "INSERT INTO Temp SELECT s.Indikativ, t.Dat_y, t.Dat_, t.DOY, t.Temp, t.Tmax "
        "FROM Temp t, Stat_sel_xylor s WHERE t.Indikativ='S001' AND s.Indikativ<>'S001'");
    Exec(
        "INSERT INTO SunH SELECT s.Indikativ, h.Dat_, h.SunH "
        "FROM SunH h, Stat_sel_xylor s WHERE h.Indikativ='S001' AND s.Indikativ<>'S001'");
    for (const char* sql : {"CREATE INDEX temp_station ON Temp (Indikativ, Dat_y, DOY)",
                            "CREATE INDEX sunh_station ON SunH (Indikativ, Dat_)",
                            "CREATE INDEX xylor_station ON XYLOR (Indikativ, Dat_y)"}) {
      Exec(sql);
    }

    // The model the program runs, and the steps each station-year reaches.
    ASSERT_TRUE(QDir(dir_.path()).mkpath("data/XYLOR"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("beetle"));
    Write(dir_.filePath("beetle/IniVals.ini"), "StartDay=100\nparameter_K=600.5\n");
    Write(dir_.filePath("data/XYLOR/modellist.ini"),
          ("Beetle=" + dir_.filePath("beetle") + "/\n").toUtf8());
    TModelParams params;
    params.StartDay = 100;
    params.K = 600.5;
    steps_ = static_cast<int>(CoreSeason(WarmYear(2), params).Stages.size());
    ASSERT_GT(steps_, 1);

    const QString error2 =
        WriteDataSource(dir_.path(), kPgState, "xylor_killed", dir_.filePath("MSSqlODBC.ini"),
                        dir_.filePath("odbc.ini"));
    ASSERT_TRUE(error2.isEmpty()) << error2.toStdString();
  }
  void TearDown() override {
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase("killed");
  }

  void Write(const QString& path, const QByteArray& text) {
    QString error;
    ASSERT_TRUE(SaveFileBytes(path, text, &error)) << error.toStdString();
  }
  void Exec(const QString& sql) {
    QSqlQuery q(db_);
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  int Count(const QString& sql) {
    QSqlQuery q(db_);
    EXPECT_TRUE(q.exec(sql) && q.next())
        << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.value(0).toInt();
  }

  // The program in a home of its own, progress and messages in one channel.
  void Start(QProcess& process, const QStringList& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir_.path());
    env.insert("XDG_DATA_HOME", dir_.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("ODBCINI", dir_.filePath("odbc.ini"));
    if (!systemOdbcDir_.isEmpty()) {
      env.insert("ODBCSYSINI", systemOdbcDir_);
    }
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(
        XYLOR_BINARY_DIR "/bin/XYLORsql",
        QStringList{"--run", "--model", "Beetle", "--settings", dir_.filePath("MSSqlODBC.ini")} +
            more);
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
  }

  // Runs the program and kills it at a point within the station-year it
  // announces as `killAt`; *killed is false when the run ended first.
  void RunAndKill(int killAt, bool* killed) {
    QProcess process;
    Start(process);
    const QRegularExpression progress("XYLORsql: (\\d+)/(\\d+) ");
    QString output;
    *killed = false;
    QDeadlineTimer deadline(120000);
    while (process.state() != QProcess::NotRunning && !*killed && !deadline.hasExpired()) {
      process.waitForReadyRead(500);
      output += QString::fromUtf8(process.readAll());
      for (auto it = progress.globalMatch(output); it.hasNext();) {
        if (it.next().captured(1).toInt() >= killAt) {
          // Anywhere in that station-year's read, run or store.
          QThread::msleep(QRandomGenerator::global()->bounded(40));
          process.kill();
          *killed = true;
          break;
        }
      }
    }
    if (!*killed && process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(30000);
      FAIL() << "the run neither progressed nor ended within two minutes:\n"
             << output.toStdString();
    }
    ASSERT_TRUE(process.waitForFinished(30000));
    output += QString::fromUtf8(process.readAll());
    if (*killed) {
      EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    } else {
      ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
      ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
    }
  }

  // Whole station-years only: one results row each, exactly one run's
  // limit-dates rows each (a rerun replaces them), and no limit-dates rows
  // without their results row. The number of station-years stored.
  int ExpectWholeStationYears() {
    EXPECT_EQ(Count("SELECT count(*) FROM Xylor_limits l WHERE NOT EXISTS (SELECT 1 FROM XYLOR r "
                    "WHERE r.Indikativ=l.Indikativ AND r.Dat_y=l.Dat_y)"),
              0)
        << "limit-dates rows without their results row";
    EXPECT_EQ(Count("SELECT count(*) FROM (SELECT Indikativ, Dat_y FROM XYLOR GROUP BY "
                    "Indikativ, Dat_y HAVING count(*) > 1) d"),
              0)
        << "station-years with two results rows";
    EXPECT_EQ(Count(QString("SELECT count(*) FROM (SELECT (SELECT count(*) FROM Xylor_limits l "
                            "WHERE l.Indikativ=r.Indikativ AND l.Dat_y=r.Dat_y) AS n FROM XYLOR "
                            "r) c WHERE n <> %1")
                        .arg(steps_)),
              0)
        << "station-years without exactly one run's limit-dates rows";
    return Count("SELECT count(*) FROM XYLOR");
  }

  QTemporaryDir dir_;
  QSqlDatabase db_;
  int steps_ = 0;
  QString systemOdbcDir_;  // ODBCSYSINI of the program; empty: the machine's
};

// Killed three times, each time later in the cycle, then run to the end. A
// kill that comes after the run ended is checked all the same. The reruns
// replace what the runs before stored, limit dates included.
TEST_F(KilledRun, LeavesWholeStationYearsAndARerunCompletes) {
  for (const int killAt : {kKillAt, 2 * kKillAt, 3 * kKillAt}) {
    SCOPED_TRACE(killAt);
    bool killed = false;
    ASSERT_NO_FATAL_FAILURE(RunAndKill(killAt, &killed));
    const int now = ExpectWholeStationYears();
    // The cycle's order: the first `now` stations, no gap.
    const int group = static_cast<int>(StationYearsPerCommit);
    EXPECT_GE(now, killed ? (killAt - 1) / group * group : kStations);
    EXPECT_EQ(
        Count(QString("SELECT count(*) FROM XYLOR WHERE Indikativ <= '%1'").arg(StationName(now))),
        now);
  }

  QProcess rerun;
  Start(rerun);
  if (!rerun.waitForFinished(180000)) {
    rerun.kill();
    rerun.waitForFinished(30000);
    FAIL() << "the last run did not end within three minutes";
  }
  const QString output = QString::fromUtf8(rerun.readAll());
  ASSERT_EQ(rerun.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(rerun.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QString("XYLORsql: Completed %1").arg(kStations)))
      << output.toStdString();
  EXPECT_EQ(ExpectWholeStationYears(), kStations);
}

// A run that ends by itself within three minutes; its output.
QString Finish(QProcess& process) {
  if (!process.waitForFinished(180000)) {
    process.kill();
    process.waitForFinished(30000);
    ADD_FAILURE() << "the run did not end within three minutes";
  }
  return QString::fromUtf8(process.readAll());
}

// Unattended, nobody sees a warning: a limit-dates table that cannot be
// opened ends the run before any station-year is computed.
TEST_F(KilledRun, LimitDatesTableThatCannotBeOpenedStopsTheRun) {
  QProcess run;
  Start(run, {"--limits", "NoSuchTable"});
  const QString output = Finish(run);
  ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 1) << output.toStdString();
  EXPECT_TRUE(output.contains("Date-limit table is not opened")) << output.toStdString();
  EXPECT_FALSE(output.contains("Completed")) << output.toStdString();
  EXPECT_FALSE(output.contains(QString("1/%1 ").arg(kStations))) << output.toStdString();
  EXPECT_EQ(Count("SELECT count(*) FROM XYLOR"), 0);
}

// Two runs at once on the same station-years. A table lock held by the test
// lets both read the first station-year's (missing) row and holds them at its
// store; released, they must still leave one results row per station-year
// and both end with status 0. The second run may name the results table
// another way: the server's table is what is locked.
TEST_F(KilledRun, TwoRunsAtOnceStoreOneRowPerStationYear) {
  if (kPgState.isEmpty()) {
    GTEST_SKIP() << "SQLite lets one writer at a time into the whole database";
  }
  constexpr int kShare = 20;
  Write(dir_.filePath("cycle.sql"),
        QString("SELECT Indikativ,Dat_y,GeoLambda,GeoPhi,cnt FROM Stat_sel_xylor "
                "WHERE Indikativ<='%1' ORDER BY Indikativ,Dat_y")
            .arg(StationName(kShare))
            .toUtf8());
  struct Case {
    const char* name;
    bool unique;          // with the unique key the README asks for
    const char* results;  // the second run's name of the results table
  };
  const Case cases[] = {
      {"as the tables stand", false, "XYLOR"},
      {"unique key", true, "XYLOR"},
      {"schema-qualified", false, "public.xylor"},
      {"schema-qualified, unique key", true, "public.xylor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM XYLOR");
    Exec("DELETE FROM Xylor_limits");
    Exec("DROP INDEX IF EXISTS xylor_key");
    if (c.unique) {
      Exec("CREATE UNIQUE INDEX xylor_key ON XYLOR (Indikativ, Dat_y)");
    }
    QSqlDatabase blocker = QSqlDatabase::addDatabase("QODBC", "blocker");
    blocker.setDatabaseName(TestConnectionString(dir_.path(), kPgState));
    ASSERT_TRUE(blocker.open()) << blocker.lastError().text().toStdString();
    ASSERT_TRUE(blocker.transaction());
    {
      QSqlQuery lock(blocker);
      ASSERT_TRUE(lock.exec("LOCK TABLE XYLOR IN EXCLUSIVE MODE"))
          << lock.lastError().text().toStdString();
    }
    QProcess first;
    QProcess second;
    Start(first, {"--cycle", dir_.filePath("cycle.sql")});
    // The second starts once the first is at its first station-year.
    QString early;
    QDeadlineTimer connected(60000);
    while (!early.contains("XYLORsql: 1/") && first.state() != QProcess::NotRunning &&
           !connected.hasExpired()) {
      first.waitForReadyRead(200);
      early += QString::fromUtf8(first.readAll());
    }
    ASSERT_TRUE(early.contains("XYLORsql: 1/")) << early.toStdString();
    Start(second, {"--cycle", dir_.filePath("cycle.sql"), "--results", c.results});
    // Both runs wait for a lock: the test's, or the other run's.
    QDeadlineTimer deadline(60000);
    int waiting = 0;
    while (waiting < 2 && !deadline.hasExpired()) {
      QThread::msleep(100);
      waiting = Count(
          "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type='Lock' AND "
          "pid<>pg_backend_pid() AND (query ILIKE '%xylor%' OR query ILIKE '%advisory%')");
    }
    EXPECT_EQ(waiting, 2) << "the runs did not both reach the first station-year's store";
    ASSERT_TRUE(blocker.commit());
    blocker.close();
    blocker = QSqlDatabase();
    QSqlDatabase::removeDatabase("blocker");

    for (QProcess* run : {&first, &second}) {
      const QString output = early + Finish(*run);
      early.clear();
      ASSERT_EQ(run->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(run->exitCode(), 0) << output.toStdString();
    }
    EXPECT_EQ(ExpectWholeStationYears(), kShare);
  }
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The run only reads the ODBC files: a comment and another data source in the
// user's file stay byte for byte, and so does the system's file. A data
// source of the system (one the user's file does not name) is used as it is,
// not shadowed by a partial one of the user.
TEST_F(KilledRun, LeavesTheOdbcFilesAsTheyAre) {
  const QString userIni = dir_.filePath("odbc.ini");
  const QByteArray own =
      "# the user's own data sources\n[elsewhere]\nDriver=SQLite3\n"
      "Database=/nowhere.db ; not this one\n\n";
  // The data source of the test's database: the one the fixture wrote, or for
  // SQLite (which connects without one) its driver and file.
  QByteArray source = ReadBytes(userIni);
  if (source.isEmpty()) {
    source =
        "[xylor_killed]\nDriver=SQLite3\nDatabase=" + dir_.filePath("batch.db").toUtf8() + "\n";
  }
  // The system's drivers beside the system's data sources.
  const QString systemDir = dir_.filePath("system");
  ASSERT_TRUE(QDir().mkpath(systemDir));
  ASSERT_TRUE(QFile::copy(
      QFileInfo(dbtools::DataSourceFile(dbtools::DsnScope::System)).dir().filePath("odbcinst.ini"),
      systemDir + "/odbcinst.ini"));
  Write(dir_.filePath("cycle.sql"),
        "SELECT Indikativ,Dat_y,GeoLambda,GeoPhi,cnt FROM Stat_sel_xylor WHERE Indikativ='S001'");
  struct Case {
    const char* name;
    QByteArray user;
    QByteArray system;
  };
  const Case cases[] = {
      {"user data source", own + source, "# the machine's\n"},
      {"system data source", own, "# the machine's\n" + source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM XYLOR");
    Write(userIni, c.user);
    Write(systemDir + "/odbc.ini", c.system);
    systemOdbcDir_ = systemDir;
    QProcess run;
    Start(run, {"--cycle", dir_.filePath("cycle.sql")});
    const QString output = Finish(run);
    systemOdbcDir_.clear();
    ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(Count("SELECT count(*) FROM XYLOR"), 1);
    EXPECT_EQ(ReadBytes(userIni), c.user);
    EXPECT_EQ(ReadBytes(systemDir + "/odbc.ini"), c.system);
  }
}

// Station-years the model cannot run on are skipped and named with the
// reason; the others, those after them too, are stored, and the run ends with
// status 3. Nothing stores the date zero: a year without swarming stores NULL.
TEST_F(KilledRun, RejectsStationYearsItCannotRunAndGoesOn) {
  const std::vector<TWeatherDay> warm = WarmYear(2);
  const auto without = [&](int from, int to) {
    std::vector<TWeatherDay> rows;
    for (const TWeatherDay& row : warm) {
      if (row.dy < from || row.dy > to) {
        rows.push_back(row);
      }
    }
    return rows;
  };
  std::vector<TWeatherDay> duplicated = warm;
  duplicated.insert(duplicated.end(), warm.begin() + 159, warm.begin() + 170);  // days 160..170
  const std::pair<const char*, std::vector<TWeatherDay>> stations[] = {
      {"B_NoRows", {}},
      {"C_Gap6", without(150, 155)},
      {"D_Dup11", duplicated},
      {"E_Shuffled", warm},
      {"F_Comma", warm},
      {"G_Text", warm},
      {"H_Lat95", warm},
      {"I_Lon400", warm},
      {"J_NullTmax", warm},
      {"K_Cold", ColdYear()},
      {"L_Late", without(1, 102)},
  };
  for (const auto& [station, rows] : stations) {
    const QString error = StoreStation(db_, station, rows);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  Exec("UPDATE Temp SET Tmax=NULL WHERE Indikativ='J_NullTmax' AND DOY=200");
  Exec("UPDATE Stat_sel_xylor SET GeoPhi=95 WHERE Indikativ='H_Lat95'");
  Exec("UPDATE Stat_sel_xylor SET GeoLambda=400 WHERE Indikativ='I_Lon400'");
  // An earlier run's good row of the station-year that has lost its rows.
  Exec(QString("INSERT INTO XYLOR (Indikativ, Dat_y, Infest_Dat, G, G_dat) VALUES "
               "('B_NoRows', %1, '2023-05-01', 2.5, '2023-09-01')")
           .arg(kYear));
  Write(dir_.filePath("cycle.sql"),
        "SELECT Indikativ,Dat_y,GeoLambda,GeoPhi,cnt FROM Stat_sel_xylor "
        "WHERE Indikativ NOT LIKE 'S%' OR Indikativ='S001' ORDER BY Indikativ");
  // Tmax as text: with a decimal comma for F_Comma, a word on one day of
  // G_Text; E_Shuffled's rows ordered by temperature.
  Write(dir_.filePath("data.sql"),
        "SELECT Temp.Dat_, Temp.DOY, Temp.Temp,\n"
        " CASE WHEN Temp.Indikativ='F_Comma' THEN REPLACE(CAST(Temp.Tmax AS varchar(40)),'.',',')\n"
        "  WHEN Temp.Indikativ='G_Text' AND Temp.DOY=152 THEN 'warm'\n"
        "  ELSE CAST(Temp.Tmax AS varchar(40)) END AS Tmax,\n"
        " SunH.SunH\n"
        "FROM Temp, SunH\n"
        "WHERE Temp.Indikativ=:Ind AND Temp.Dat_y=:yr AND Temp.DOY>=:dy\n"
        " AND Temp.Indikativ=SunH.Indikativ AND Temp.Dat_=SunH.Dat_\n"
        "ORDER BY CASE WHEN Temp.Indikativ='E_Shuffled' THEN Temp.Tmax ELSE 0 END, Temp.Dat_");

  QProcess run;
  Start(run, {"--cycle", dir_.filePath("cycle.sql"), "--data", dir_.filePath("data.sql")});
  const QString output = Finish(run);
  ASSERT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.exitCode(), 3) << output.toStdString();
  const std::pair<const char*, const char*> rejected[] = {
      {"B_NoRows", "no weather rows from 2023-04-10"},
      {"C_Gap6", "no weather rows for 2023-05-30 to 2023-06-04"},
      {"D_Dup11", "weather row of 2023-06-09 twice"},
      {"E_Shuffled", "the rows must be in date order"},
      {"G_Text", "Tmax \"warm\" on 2023-06-01 is not a number"},
      {"H_Lat95", "GeoPhi 95 is not a latitude"},
      {"I_Lon400", "GeoLambda 400 is not a longitude"},
      {"J_NullTmax", "maxT is missing or invalid"},
      {"L_Late", "no weather rows for 2023-04-10 to 2023-04-12"},
  };
  for (const auto& [station, reason] : rejected) {
    SCOPED_TRACE(station);
    const QRegularExpression line(QString("XYLORsql: rejected %1 %2: [^\n]*%3")
                                      .arg(station)
                                      .arg(kYear)
                                      .arg(QRegularExpression::escape(reason)));
    EXPECT_TRUE(line.match(output).hasMatch()) << output.toStdString();
    if (QString(station) != "B_NoRows") {
      EXPECT_EQ(Count(QString("SELECT count(*) FROM XYLOR WHERE Indikativ='%1'").arg(station)), 0);
    }
    EXPECT_EQ(Count(QString("SELECT count(*) FROM Xylor_limits WHERE Indikativ='%1'").arg(station)),
              0);
  }
  EXPECT_TRUE(output.contains("3 of 12 stored, 9 rejected")) << output.toStdString();
  EXPECT_EQ(Count("SELECT count(*) FROM XYLOR WHERE Indikativ='B_NoRows' AND G=2.5 AND "
                  "Infest_Dat='2023-05-01'"),
            1);

  // Stored as the model core computes them, the text "12,5" read as 12.5.
  TModelParams params;
  params.StartDay = 100;
  params.K = 600.5;
  const SeasonState season = CoreSeason(warm, params);
  ASSERT_TRUE(season.OnsetReached);
  for (const char* station : {"F_Comma", "S001"}) {
    SCOPED_TRACE(station);
    QSqlQuery q(db_);
    ASSERT_TRUE(
        q.exec(QString("SELECT G, Infest_Dat FROM XYLOR WHERE Indikativ='%1'").arg(station)))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    EXPECT_NEAR(q.value(0).toDouble(), season.DayIndex[static_cast<std::size_t>(season.LastDy)],
                1e-6);
    EXPECT_EQ(q.value(1).toDate(), QDateOf(season.Stages[0].Date));
  }
  EXPECT_EQ(Count("SELECT count(*) FROM XYLOR WHERE Indikativ='K_Cold' AND Infest_Dat IS NULL"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM XYLOR WHERE Infest_Dat < '1900-01-01' OR "
                  "G_dat < '1900-01-01'"),
            0);
}

}  // namespace
}  // namespace xylor::sqlbatch

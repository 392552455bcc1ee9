// The SQL batch as a user runs it on a server: 900 station-years (30
// stations, 30 years, about 330,000 weather rows) on a PostgreSQL server
// started for the benchmark on loopback (scripts/pg_test_server), through
// psqlODBC, end to end through RunBatch. The counters split the run's wall
// time into reading the weather rows, the model and storing the results.
// Without PostgreSQL or psqlODBC the benchmark skips with the reason.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "sql_batch/sql_batch.h"
#include "sql_batch/unattended.h"

namespace xylor::sqlbatch {
namespace {

constexpr int kStationYears = 900;

// Tables as the README lists them, with its indexes; the weather a smooth
// year per place with a day-to-day wobble that differs from year to year.
constexpr const char* kSchema[] = {
    "CREATE TABLE Stat_sel_xylor (Indikativ varchar(20), Dat_y integer, GeoLambda double "
    "precision, GeoPhi double precision, cnt integer)",
    "CREATE TABLE Temp (Indikativ varchar(20), Dat_y integer, Dat_ date, DOY integer, Temp double "
    "precision, Tmax double precision)",
    "CREATE TABLE SunH (Indikativ varchar(20), Dat_ date, SunH double precision)",
    "CREATE TABLE XYLOR (Indikativ varchar(20), Dat_y integer, Infest_Dat date, G double "
    "precision, G_dat date, G_prog double precision, G_prog_dat date)",
    "CREATE TABLE Xylor_limits (Indikativ varchar(20), Dat_y integer, G double precision, G_doy "
    "integer, G_dat date)",
    "INSERT INTO Stat_sel_xylor SELECT 'ST' || lpad(s::text, 2, '0'), y, 13.0 + 0.2 * s, "
    "48.6 + 0.05 * s, 365 FROM generate_series(1, 30) s, generate_series(1991, 2020) y",
    "INSERT INTO Temp SELECT c.Indikativ, c.Dat_y, d::date, w.doy, w.tmax - 7, w.tmax "
    "FROM Stat_sel_xylor c, generate_series(make_date(c.Dat_y, 1, 1), make_date(c.Dat_y, 12, 31), "
    "interval '1 day') d, LATERAL (SELECT extract(doy FROM d)::integer AS doy, "
    "15 + (c.GeoLambda - 16) - 15 * cos((extract(doy FROM d) - 15) * 2 * pi() / 365) "
    "+ 4 * sin(extract(doy FROM d) * 0.7 + c.Dat_y) AS tmax) w",
    "INSERT INTO SunH SELECT Indikativ, Dat_, 4 + 4 * sin(DOY * 0.37 + Dat_y) ^ 2 FROM Temp",
    "CREATE INDEX temp_station ON Temp (Indikativ, Dat_y, DOY)",
    "CREATE INDEX sunh_station ON SunH (Indikativ, Dat_)",
    "CREATE INDEX xylor_station ON XYLOR (Indikativ, Dat_y)",
    "ANALYZE",
};

// The server, its tables and the connection, once for all benchmarks; the
// server is stopped at exit.
struct Setup {
  std::string state;
  QSqlDatabase db;
  BatchSettings settings;
  QString skip;  // why the benchmarks cannot run

  Setup() {
    static int argc = 1;
    static char name[] = "sql_batch_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
      new QCoreApplication(argc, argv);  // Qt Sql finds its drivers through it
    }
    state = (std::filesystem::temp_directory_path() /
             ("xylor_sql_batch_bench_" + std::to_string(getpid())))
                .string();
    const std::string start =
        std::string(XYLOR_SOURCE_DIR) + "/scripts/pg_test_server start " + state + " >/dev/null";
    if (std::system(start.c_str()) != 0) {
      skip = "no PostgreSQL server could be started (scripts/pg_test_server)";
      return;
    }
    QFile server(QString::fromStdString(state + "/server"));
    QString port;
    if (server.open(QIODevice::ReadOnly)) {
      for (const QByteArray& line : server.readAll().split('\n')) {
        if (line.startsWith("port=")) {
          port = QString::fromLatin1(line.mid(5));
        }
      }
    }
    db = QSqlDatabase::addDatabase("QODBC", "bench");
    db.setDatabaseName(QString("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                               "Database=postgres;Uid=postgres;Pwd=;")
                           .arg(port));
    if (!db.open()) {
      skip = "cannot connect through psqlODBC: " + db.lastError().text();
      return;
    }
    QSqlQuery q(db);
    for (const char* sql : kSchema) {
      if (!q.exec(sql)) {
        skip = QString(sql).left(40) + "...: " + q.lastError().text();
        return;
      }
    }
    QString error;
    if (!LoadSunLibrary()) {
      skip = SunLibraryLoadFailedMessage;
      return;
    }
    if (!LoadBatchModelParams(XYLOR_SOURCE_DIR "/demo/model/", &settings.Params, &error)) {
      skip = error;
      return;
    }
    settings.CoefficientSet = 0;  // "Rudolfov"
    settings.CycleSql.replace("cnt>300", "cnt>=365");
  }
  ~Setup() {
    if (db.isValid()) {
      db.close();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase("bench");
    }
    const std::string stop =
        std::string(XYLOR_SOURCE_DIR) + "/scripts/pg_test_server stop " + state + " >/dev/null";
    if (std::system(stop.c_str()) != 0) {
      std::fprintf(stderr, "sql_batch_bench: could not stop the server of %s\n", state.c_str());
    }
    std::filesystem::remove_all(state);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

double Seconds(std::chrono::nanoseconds time) {
  return std::chrono::duration<double>(time).count();
}

// Every station-year into empty results tables, as a first run does.
void BM_RunBatch(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.skip.isEmpty()) {
    state.SkipWithError(setup.skip.toStdString().c_str());
    return;
  }
  BatchOutcome total;
  for (auto _ : state) {
    state.PauseTiming();
    QSqlQuery q(setup.db);
    if (!q.exec("TRUNCATE XYLOR, Xylor_limits")) {
      state.SkipWithError(q.lastError().text().toStdString().c_str());
      return;
    }
    state.ResumeTiming();
    const BatchOutcome outcome = RunBatch(setup.db, setup.settings);
    if (!outcome.Ok() || outcome.Stored != kStationYears) {
      const std::string why =
          ("stored " + QString::number(outcome.Stored) + ": " + outcome.Error).toStdString();
      state.SkipWithError(why.c_str());
      return;
    }
    total.ReadTime += outcome.ReadTime;
    total.ModelTime += outcome.ModelTime;
    total.StoreTime += outcome.StoreTime;
  }
  using benchmark::Counter;
  state.counters["station_years"] = kStationYears;
  state.counters["read_s"] = Counter(Seconds(total.ReadTime), Counter::kAvgIterations);
  state.counters["model_s"] = Counter(Seconds(total.ModelTime), Counter::kAvgIterations);
  state.counters["store_s"] = Counter(Seconds(total.StoreTime), Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kStationYears);
}
BENCHMARK(BM_RunBatch)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace xylor::sqlbatch

// The table window's export into a file database: 100,000 records of a
// weather-like dataset (text, number, date, integer, logical) copied into a
// new SQLite file through the SQLite ODBC driver, table created, one
// transaction. The DSN files and the common directory are temporary.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "common/settings/app_directories.h"
#include "dbtools/connections/access_export.h"

namespace {

constexpr int kRecords = 100000;

// Built once, on the first call to Env(); the members are made in declaration order before this
// body runs, so the application object and the temporary directory exist before any of the steps
// below, and at exit they are freed in reverse order, the model first.
struct Environment {
  Environment() {
    if (!dir.isValid() ||
        !QFile::copy(QStringLiteral("/etc/odbcinst.ini"), dir.filePath("odbcinst.ini"))) {
      std::abort();
    }
    // The ODBC driver list and the user DSN file are read from the temporary directory, so the run
    // works on copies.
    setenv("ODBCSYSINI", dir.path().toLocal8Bit().constData(), 1);
    setenv("ODBCINI", dir.filePath("user-odbc.ini").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit().constData(), 1);
    QDir(dir.path()).mkpath("common");
    // The trailing slash is needed because file names are appended to this path directly.
    xylor::CommonOMKPath = dir.filePath("common") + u'/';
    for (const char* name : {"MSAccessODBC.ini", "NewEmptyDB.sqlite"}) {
      if (!QFile::copy(QStringLiteral(XYLOR_SOURCE_DIR "/share/omk/") + name,
                       xylor::CommonOMKPath + name)) {
        std::abort();
      }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("src"));
    db.setDatabaseName(QStringLiteral(":memory:"));
    QSqlQuery q(db);
    if (!db.open() ||
        !q.exec("CREATE TABLE w (station TEXT, dat DATE, maxT REAL, dy INTEGER, ok BOOLEAN)")) {
      std::abort();
    }
    // All 100,000 inserts go into one transaction.
    db.transaction();
    q.prepare("INSERT INTO w VALUES (?, ?, ?, ?, ?)");
    const QDate start(1990, 1, 1);
    for (int i = 0; i < kRecords; ++i) {
      q.addBindValue(QStringLiteral("Station %1").arg(i % 40));
      // Day i from 1 January 1990 as ISO text; for example, i = 365 gives 1991-01-01.
      q.addBindValue(start.addDays(i).toString(Qt::ISODate));
      q.addBindValue(-10.0 + (i % 400) * 0.1);
      // The day number runs from 1 to 366.
      q.addBindValue(i % 366 + 1);
      q.addBindValue(i % 2);
      if (!q.exec()) {
        std::abort();
      }
    }
    db.commit();
    model = std::make_unique<QSqlQueryModel>();
    model->setQuery(QStringLiteral("SELECT * FROM w"), db);
  }
  int argc = 1;
  char name[8] = "bench";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  QTemporaryDir dir;
  std::unique_ptr<QSqlQueryModel> model;
};

Environment& Env() {
  // Setup runs here, outside the timed loop.
  static Environment env;
  return env;
}

void BM_ExportToNewSQLiteFile(benchmark::State& state) {
  Environment& env = Env();
  const QString file = env.dir.filePath("out.sqlite");
  for (auto _ : state) {
    // Each export starts with no output file.
    QFile::remove(file);
    const auto result = xylor::dbtools::ExportToFileDatabase(*env.model, file, "Weather");
    // A partial export counts as a failure, as does a failed one.
    if (!result.ok || result.rowsWritten != kRecords) {
      state.SkipWithError(result.message.toStdString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ExportToNewSQLiteFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

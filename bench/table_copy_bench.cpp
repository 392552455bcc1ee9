// The table window's copy to a spreadsheet as a user runs it on a large
// dataset: 100,000 records of text, whole numbers, reals and dates from an
// SQLite table into an .xlsx workbook.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <memory>

#include "dbtools/connections/xlsx_export.h"

namespace xylor {
namespace {

constexpr int kRecords = 100000;

void BM_CopyToXlsx(benchmark::State& state) {
  QTemporaryDir dir;
  {
    auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(dir.filePath(QStringLiteral("plots.sqlite")));
    if (!db.open()) {
      state.SkipWithError("cannot open the SQLite database");
      return;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "CREATE TABLE plots(PLOT TEXT, AREA REAL, TREES INTEGER, SURVEYED TEXT, NOTE TEXT)"));
    q.exec(QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO plots SELECT printf('P%06d', i), i * 0.25, i % 500, "
               "date('2020-01-01', '+' || (i % 1500) || ' days'), 'stand ' || (i % 37) FROM n")
               .arg(kRecords));
  }
  const QString path = dir.filePath(QStringLiteral("plots.xlsx"));
  for (auto _ : state) {
    QSqlQueryModel model;
    model.setQuery(QStringLiteral("SELECT * FROM plots"), QSqlDatabase::database("bench"));
    QString error;
    if (!dbtools::ExportToXlsx(&model, path, {}, &error)) {
      state.SkipWithError(error.toStdString().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}
BENCHMARK(BM_CopyToXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace xylor

// Qt Sql loads its drivers through the application object.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

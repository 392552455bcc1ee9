// The table-directory engine through the plain sqlite3 API (the path the
// model library takes): one season's weather query on a 30-year daily table
// in dBase and Paradox, a full scan of 100,000 rows, and an UPDATE of one
// numeric field in every row of a 10,000-row dBase table (file written each
// time), and posting each record of a Paradox table on its own, the way the
// table server's Calculate posts every row through TableDataset.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dbtools/formats/table_file.h"
#include "dbtools/sqlite/table_vtab.h"

namespace {

using namespace xylor::dbtools;

std::string TempDir() {
  char dir[] = "/tmp/xylor-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::abort();
  }
  return dir;
}

// Daily rows from 1 January firstYear, one field set like a weather table.
void MakeWeather(const std::string& path, int days) {
  TableFormat format;
  TableFormatOfPath(path, &format);
  TableContent t;
  t.fields = {DefaultFieldFor(format, "yr", FieldType::Integer),
              DefaultFieldFor(format, "dy", FieldType::Integer),
              DefaultFieldFor(format, "dat", FieldType::Date),
              DefaultFieldFor(format, "maxT", FieldType::Real),
              DefaultFieldFor(format, "avgT", FieldType::Real),
              DefaultFieldFor(format, "Sun_h", FieldType::Real)};
  if (format == TableFormat::DBase) {
    for (int i = 3; i < 6; ++i) {
      t.fields[i].width = 8;
      t.fields[i].decimals = 2;
    }
  }
  std::string error;
  if (!CreateTableFile(path, t, &error) || !LoadTableFile(path, &t, &error)) {
    std::abort();
  }
  int year = 1990, dy = 1;
  for (int i = 0; i < days; ++i) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int m = 1, d = dy;
    static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (d > kLen[m - 1] + (m == 2 && leap)) {
      d -= kLen[m - 1] + (m == 2 && leap);
      ++m;
    }
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, m, d);
    t.rows.push_back({std::int64_t{year}, std::int64_t{dy}, std::string(date),
                      10.0 + (dy % 40) * 0.25, 5.0 + (dy % 30) * 0.25, (dy % 12) * 0.5});
    if (++dy > (leap ? 366 : 365)) {
      dy = 1;
      ++year;
    }
  }
  if (!SaveTableFile(path, t, &error)) {
    std::abort();
  }
}

sqlite3* OpenDirectory(const std::string& dir) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      RegisterTableDirectory(db, dir, &error) != SQLITE_OK) {
    std::abort();
  }
  return db;
}

void SeasonQuery(benchmark::State& state, const char* file) {
  const std::string dir = TempDir();
  MakeWeather(dir + "/" + file, 30 * 365 + 7);  // 30 years, about 11,000 rows
  sqlite3* db = OpenDirectory(dir);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT dy, dat, maxT, avgT, Sun_h FROM weather "
                     "WHERE yr = :y AND dy >= :dy ORDER BY dat",
                     -1, &stmt, nullptr);
  int rows = 0;
  for (auto _ : state) {
    sqlite3_reset(stmt);
    sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":y"), 2005);
    sqlite3_bind_int(stmt, sqlite3_bind_parameter_index(stmt, ":dy"), 92);
    rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 2));
      ++rows;
    }
  }
  state.counters["rows"] = rows;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

void BM_SeasonQueryDBase(benchmark::State& state) {
  SeasonQuery(state, "weather.dbf");
}
void BM_SeasonQueryParadox(benchmark::State& state) {
  SeasonQuery(state, "weather.db");
}

void BM_FullScan100k(benchmark::State& state) {
  const std::string dir = TempDir();
  MakeWeather(dir + "/weather.dbf", 100000);
  sqlite3* db = OpenDirectory(dir);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM weather", -1, &stmt, nullptr);
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_reset(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_double(stmt, 3));
      ++rows;
    }
  }
  state.SetItemsProcessed(rows);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

// Opening the directory reads the file: the cold scan includes the load.
void BM_FullScan100kCold(benchmark::State& state) {
  const std::string dir = TempDir();
  MakeWeather(dir + "/weather.dbf", 100000);
  std::int64_t rows = 0;
  for (auto _ : state) {
    sqlite3* db = OpenDirectory(dir);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM weather", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(rows);
  std::filesystem::remove_all(dir);
}

void BM_UpdateAll10k(benchmark::State& state) {
  const std::string dir = TempDir();
  MakeWeather(dir + "/weather.dbf", 10000);
  sqlite3* db = OpenDirectory(dir);
  for (auto _ : state) {
    char* error = nullptr;
    if (sqlite3_exec(db, "UPDATE weather SET maxT = 40 - maxT", nullptr, nullptr, &error) !=
        SQLITE_OK) {
      state.SkipWithError(error);
      sqlite3_free(error);
      break;
    }
  }
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

// One post per record, as TableDataset::Post writes an edited record; the
// library has no Qt here, so the post is the call Post makes.
void BM_PostEachParadox(benchmark::State& state) {
  const std::string dir = TempDir();
  const std::string path = dir + "/weather.db";
  const auto rows = static_cast<std::size_t>(state.range(0));
  MakeWeather(path, static_cast<int>(rows));
  TableContent content;
  std::string error;
  if (!LoadTableFile(path, &content, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < rows; ++i) {
      content.rows[i][3] = 40.0 - std::get<double>(content.rows[i][3]);
      if (!UpdateTableRecords(path, content, {i}, &error)) {
        state.SkipWithError(error.c_str());
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SeasonQueryDBase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeasonQueryParadox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScan100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScan100kCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateAll10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostEachParadox)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

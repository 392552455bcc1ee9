// A model directory made by a test: "IniVals.ini", "Weather.sql" and a weather
// table in an SQLite file, with constant weather chosen per test.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/date_time.h"

namespace xylor::testing {

// One day's row; the fields fill the maxT, avgT, E_Wh_m2 and Sun_h columns in this order.
struct DayWeather {
  double maxT, avgT, radiation, sunshine;
};

class ModelFixture {
 public:
  // The directory name carries the tag and the process id, so fixtures with different tags, or
  // concurrent test processes, get separate directories. Whatever an earlier run left under the
  // same name is removed first.
  explicit ModelFixture(const std::string& tag)
      : root_(std::filesystem::temp_directory_path() /
              ("xylor_model_" + tag + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  // Destruction deletes the whole tree, including every model directory and model list written
  // into it.
  ~ModelFixture() { std::filesystem::remove_all(root_); }

  // The trailing "/" lets callers append a file name directly, as in Root() + name + ".asc".
  std::string Root() const { return root_.string() + "/"; }

  // A model directory root/<name>/ with its files; `ini` holds the lines of
  // "IniVals.ini" after DatabasePath.
  std::string AddModel(const std::string& name, const std::string& ini,
                       const std::function<DayWeather(int year, int dy)>& weather,
                       int firstYear = 2023, int lastYear = 2024) {
    const auto dir = root_ / name;
    std::filesystem::create_directories(dir);
    const std::string database = (dir / "weather.sqlite").string();
    WriteWeather(database, weather, firstYear, lastYear);
    // DatabasePath comes first and `ini` is appended exactly as given, so each of its lines needs
    // its own "\n".
    std::ofstream(dir / "IniVals.ini") << "DatabasePath=" << database << "\n" << ini;
    // The :y and :dy placeholders pick one year from a start day onward, ordered by date.
    std::ofstream(dir / "Weather.sql")
        << "SELECT dy, dat, maxT, avgT, E_Wh_m2, Sun_h FROM weather WHERE yr = :y AND dy >= :dy "
           "ORDER BY dat\n";
    return dir.string() + "/";
  }

  void WriteModelList(const std::string& text) { std::ofstream(root_ / "modellist.ini") << text; }

  static void WriteWeather(const std::string& database,
                           const std::function<DayWeather(int year, int dy)>& weather,
                           int firstYear, int lastYear) {
    // Removing any old file lets CREATE TABLE run on an empty database.
    std::filesystem::remove(database);
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    // Every row is inserted inside the transaction opened here and committed after the loops.
    sqlite3_exec(db,
                 "CREATE TABLE weather(yr INTEGER, dy INTEGER, dat TEXT, maxT REAL, avgT REAL, "
                 "E_Wh_m2 REAL, Sun_h REAL); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO weather VALUES (?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int year = firstYear; year <= lastYear; ++year) {
      // With the default years this writes 365 + 366 = 731 rows, since 2024 has 366 days.
      for (int dy = 1; dy <= DaysInYear(year); ++dy) {
        const DayWeather w = weather(year, dy);
        const std::string date = FormatIsoDate(DateOfDayOfYear(year, dy));
        sqlite3_bind_int(insert, 1, year);
        sqlite3_bind_int(insert, 2, dy);
        // SQLITE_TRANSIENT makes SQLite copy the text, because `date` is destroyed at the end of
        // each iteration.
        sqlite3_bind_text(insert, 3, date.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 4, w.maxT);
        sqlite3_bind_double(insert, 5, w.avgT);
        sqlite3_bind_double(insert, 6, w.radiation);
        sqlite3_bind_double(insert, 7, w.sunshine);
        sqlite3_step(insert);
        // Resetting lets the one prepared statement be reused for the next row, whose binds
        // replace these.
        sqlite3_reset(insert);
      }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace xylor::testing

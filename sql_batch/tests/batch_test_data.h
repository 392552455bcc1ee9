// Shared by the batch, window and kill tests: the weather years they store,
// the tables of the default statements, the PostgreSQL server of the test
// fixture, and the season the model core computes for a station-year.
#pragma once

#include <QDate>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <cmath>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "common/qdate_values.h"
#include "model/model_params.h"
#include "model/season.h"
#include "model/sun_library.h"

namespace xylor::sqlbatch::testdata {

inline constexpr int kYear = 2023;
inline constexpr double kLongitude = 16.6;
inline constexpr double kLatitude = 49.2;

// A smooth year: maxima from about 0 C in winter to 30 C in July.
inline std::vector<TWeatherDay> WarmYear(double shift, int year = kYear) {
  std::vector<TWeatherDay> rows;
  const int days = DateOfDayOfYear(year + 1, 1) - DateOfDayOfYear(year, 1);
  for (int dy = 1; dy <= days; ++dy) {
    TWeatherDay row;
    row.dy = dy;
    row.dat = DateOfDayOfYear(year, dy);
    row.maxT = 15 + shift - 15 * std::cos((dy - 15) * 2 * M_PI / 365);
    row.avgT = row.maxT - 7;
    row.Sun_h = 4 + 4 * std::sin(dy * 0.37) * std::sin(dy * 0.37);
    rows.push_back(row);
  }
  return rows;
}

// Never warm enough to start swarming.
inline std::vector<TWeatherDay> ColdYear(int year = kYear) {
  std::vector<TWeatherDay> rows = WarmYear(0, year);
  for (TWeatherDay& row : rows) {
    row.maxT = 5;
    row.avgT = 0;
  }
  return rows;
}

// The tables the default statements read and the batch writes.
inline const char* const kCreateTables[] = {
    "CREATE TABLE Stat_sel_xylor (Indikativ varchar(20), Dat_y integer, GeoLambda "
    "double precision, GeoPhi double precision, cnt integer)",
    "CREATE TABLE Temp (Indikativ varchar(20), Dat_y integer, Dat_ date, DOY integer, "
    "Temp double precision, Tmax double precision)",
    "CREATE TABLE SunH (Indikativ varchar(20), Dat_ date, SunH double precision)",
    "CREATE TABLE XYLOR (Indikativ varchar(20), Dat_y integer, Infest_Dat date, G "
    "double precision, G_dat date, G_prog double precision, G_prog_dat date)",
    "CREATE TABLE Xylor_limits (Indikativ varchar(20), Dat_y integer, G double precision, "
    "G_doy integer, G_dat date)",
};
inline const char* const kTables[] = {"Stat_sel_xylor", "Temp", "SunH", "XYLOR", "Xylor_limits"};

// Lists the station-year in the cycle table (cnt 365) and stores its rows in
// Temp and SunH in one transaction. Empty, or the database's message.
inline QString StoreStation(QSqlDatabase db, const QString& station,
                            const std::vector<TWeatherDay>& rows, int year = kYear) {
  QSqlQuery q(db);
  const auto run = [&](const char* sql, const QVariantList& values) {
    if (!q.prepare(sql)) {
      return false;
    }
    for (const QVariant& v : values) {
      q.addBindValue(v);
    }
    return q.exec();
  };
  if (!run("INSERT INTO Stat_sel_xylor VALUES (?,?,?,?,?)",
           {station, year, kLongitude, kLatitude, 365}) ||
      !db.transaction()) {
    return q.lastError().text() + db.lastError().text();
  }
  for (const TWeatherDay& row : rows) {
    const QDate date = QDateOf(row.dat);
    if (!run("INSERT INTO Temp VALUES (?,?,?,?,?,?)",
             {station, year, date, row.dy, row.avgT, row.maxT}) ||
        !run("INSERT INTO SunH VALUES (?,?,?)", {station, date, row.Sun_h})) {
      const QString error = q.lastError().text();
      db.rollback();
      return error;
    }
  }
  return db.commit() ? QString() : db.lastError().text();
}

// Lists station `to` in the cycle table with the position, years and rows
// of `from`. Empty, or the database's message.
inline QString CopyStation(QSqlDatabase db, const QString& from, const QString& to) {
  QSqlQuery q(db);
  for (const char* sql : {
           "INSERT INTO Stat_sel_xylor SELECT ?, Dat_y, GeoLambda, GeoPhi, cnt FROM Stat_sel_xylor "
           "WHERE Indikativ=?",
           "INSERT INTO Temp SELECT ?, Dat_y, Dat_, DOY, Temp, Tmax FROM Temp WHERE Indikativ=?",
           "INSERT INTO SunH SELECT ?, Dat_, SunH FROM SunH WHERE Indikativ=?",
       }) {
    if (!q.prepare(sql)) {
      return q.lastError().text();
    }
    q.addBindValue(to);
    q.addBindValue(from);
    if (!q.exec()) {
      return q.lastError().text();
    }
  }
  return QString();
}

// The season the batch must store for these rows with these parameters (the
// sun-position library loaded).
inline SeasonState CoreSeason(const std::vector<TWeatherDay>& all, TModelParams params,
                              int year = kYear) {
  std::vector<TWeatherDay> rows;
  for (const TWeatherDay& row : all) {
    if (row.dy >= params.StartDay) {
      rows.push_back(row);
    }
  }
  params.Glag = 0;
  params.SunCalc = 1;
  PlaceSun sun(kLongitude, kLatitude);
  return RunSeason(rows, {year, std::nullopt, ShortDayPolicy::Stop, true}, sun, params,
                   RadiationModelSets[0]);
}

// The port of the server the test fixture started on loopback; empty when
// it has not started.
inline QString PgPort(const QString& stateDir) {
  QFile f(stateDir + "/server");
  if (f.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.startsWith("port=")) {
        return QString::fromLatin1(line.mid(5));
      }
    }
  }
  return QString();
}

inline QString PgConnection(const QString& stateDir) {
  return QString(
             "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=postgres;"
             "Uid=postgres;Pwd=;")
      .arg(PgPort(stateDir));
}

// The database of a test: a SQLite file in `dir` through the SQLite ODBC
// driver, or the fixture's server when `pgStateDir` is given.
inline QString TestConnectionString(const QString& dir, const QString& pgStateDir) {
  return pgStateDir.isEmpty() ? "DRIVER=SQLite3;Database=" + dir + "/batch.db"
                              : PgConnection(pgStateDir);
}

// The program's view of the same database: the connection settings file and
// the user DSN file (ODBCINI), which the program only reads. For SQLite the
// file defines no data source, so the program connects to the settings'
// driver and database directly; for PostgreSQL it defines the data source
// with what psqlODBC needs beyond the settings. Empty, or what could not be
// written.
inline QString WriteDataSource(const QString& dir, const QString& pgStateDir,
                               const QString& odbcName, const QString& settingsFile,
                               const QString& dsnFile) {
  QByteArray settings =
      "ODBCname=" + odbcName.toUtf8() + "\nRegKey=HKEY_CURRENT_USER\nTrusted_Connection=Yes\n";
  QByteArray dsn;
  if (pgStateDir.isEmpty()) {
    settings += "Server=localhost\nDriver=SQLite3\nODBCdriver=SQLite3\nDatabase=" +
                (dir + "/batch.db").toUtf8() + "\n";
  } else {
    settings +=
        "Server=127.0.0.1\nDatabase=postgres\nDriver=PostgreSQL Unicode\n"
        "ODBCdriver=PostgreSQL Unicode\n";
    dsn = "[" + odbcName.toUtf8() + "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" +
          PgPort(pgStateDir).toUtf8() + "\nUsername=postgres\n";
  }
  for (const auto& [path, text] : {std::pair{settingsFile, settings}, std::pair{dsnFile, dsn}}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
      return "Cannot write " + path;
    }
  }
  return QString();
}

}  // namespace xylor::sqlbatch::testdata

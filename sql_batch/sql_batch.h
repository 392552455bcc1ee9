// The station-year batch: for every station-year the cycle statement lists,
// the season over the rows of the data statement, stored as one results row
// and one limit-dates row per stage step reached. Qt Core and Sql only.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "model/model_params.h"

namespace xylor::sqlbatch {

inline constexpr const char* DefaultCycleSql =
    "SELECT Indikativ,Dat_y,GeoLambda,GeoPhi,cnt\n"
    "FROM Stat_sel_xylor\n"
    "where cnt>300\n"
    "order by Indikativ,Dat_y";

inline constexpr const char* DefaultDataSql =
    "SELECT Temp.Dat_\n"
    " ,Temp.DOY\n"
    " ,Temp.Temp\n"
    " ,Temp.Tmax\n"
    " ,SunH.SunH \n"
    "FROM Temp,SunH\n"
    "where Temp.Indikativ=:Ind\n"
    " and Temp.Dat_y=:yr\n"
    " and Temp.DOY>=:dy\n"
    " and Temp.Indikativ=SunH.Indikativ\n"
    " and Temp.Dat_=SunH.Dat_\n"
    "order by Temp.Dat_";

struct BatchSettings {
  QString CycleSql = DefaultCycleSql;
  QString DataSql = DefaultDataSql;
  QString ResultsTable = "XYLOR";
  QString LimitsTable = "Xylor_limits";  // empty: no limit-dates rows
  // A named limit-dates table that cannot be opened ends the run before
  // anything is computed; otherwise the run goes on without limit dates and
  // says so in the outcome's warning. An unattended run has nobody to warn.
  bool LimitsRequired = false;
  // Start day, K and day-length threshold of the chosen model; G lag, altitude
  // and radiation source are set by the batch itself.
  TModelParams Params;
  // Index of the radiation coefficient set (RadiationModelSets).
  int CoefficientSet = 0;
};

// Called before each station-year: its position in the cycle, the number of
// station-years, the station and the year.
using BatchProgress = std::function<void(int index, int count, const QString& station, int year)>;

// A station-year whose data the model cannot run on: nothing of it is
// stored (an earlier run's rows stay), and the run goes on.
struct RejectedStationYear {
  QString Station;
  int Year = 0;  // 0 when the cycle row's year itself is unusable
  QString Reason;
};

// Called for each rejected station-year as the run comes to it.
using BatchRejection = std::function<void(const RejectedStationYear& rejected)>;

struct BatchOutcome {
  int StationYears = 0;  // listed by the cycle statement
  int Stored = 0;        // stored completely
  // In the cycle's order: a position out of range or missing, no weather
  // rows, rows not one a day in date order from the start day, a value that
  // is not a number, or one the run reaches that is missing or impossible.
  std::vector<RejectedStationYear> Rejected;
  QString Error;    // what ended the run early (a database error, a statement or table
                    // the run cannot use); empty when it went through the cycle
  QString Warning;  // the limit-dates table could not be used
  // Where the run's time went (wall clock): running the data statement and
  // reading its rows, the model, storing the rows of the station-years.
  std::chrono::nanoseconds ReadTime{0};
  std::chrono::nanoseconds ModelTime{0};
  std::chrono::nanoseconds StoreTime{0};
  // Every station-year stored.
  bool Ok() const { return Error.isEmpty() && Rejected.empty() && Stored == StationYears; }
  // Through the whole cycle, each station-year stored or rejected.
  bool Finished() const { return Error.isEmpty(); }
};

// The placeholders the data statement must hold; a missing one is an error
// before anything runs. Every occurrence of a name receives its value.
// Empty when the statement is usable, else the message.
QString CheckDataStatement(const QString& sql);

// Station-years committed together. Each commit is a disk flush on the
// server, the largest part of a run's time; one station-year per commit keeps
// every station-year completed before a kill stored.
inline constexpr std::size_t StationYearsPerCommit = 1;

// Runs the batch on `db` (open). The sun-position library must be loaded. A station-year's results
// row and limit-dates rows are always in the same transaction, with at most StationYearsPerCommit
// station-years in one: a run that is killed leaves whole station-years only. A rerun replaces a
// station-year's results row and its limit-dates rows. A station-year whose data the model cannot
// run on is rejected (see BatchOutcome) and the run goes on; a database error ends the run and
// leaves the station-years before the one that failed stored. A station-year is locked while it is
// stored (on PostgreSQL by the results table as the server resolves its name), so runs at once on
// the same station-years leave one results row each. A season that never reaches the swarming
// onset stores NULL in Infest_Dat.
BatchOutcome RunBatch(QSqlDatabase db, const BatchSettings& settings,
                      const BatchProgress& progress = {}, const BatchRejection& rejection = {});

}  // namespace xylor::sqlbatch

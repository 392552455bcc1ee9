#include "sql_batch/sql_batch.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/qdate_values.h"
#include "model/index_line.h"
#include "model/parameter_bounds.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "weather/sql/sql_weather.h"

namespace xylor::sqlbatch {
namespace {

// An error that ends the run with its message: the database's, or a
// statement or table the run cannot use.
struct BatchError : std::runtime_error {
  explicit BatchError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Data of one station-year the model cannot run on: that station-year is
// skipped and reported, the run goes on.
struct StationYearRejected : std::runtime_error {
  explicit StationYearRejected(const QString& text) : std::runtime_error(text.toStdString()) {}
};

struct StationYear {
  QString Station;
  int Year = 0;
  double Longitude = 0;
  double Latitude = 0;
  QString Problem;  // why the cycle row cannot be run; empty when it can
};

int Column(const QSqlRecord& record, const char* name, const QString& statement) {
  const int index = record.indexOf(name);  // letter case ignored
  if (index < 0) {
    throw BatchError(QString("The %1 statement has no column %2").arg(statement, name));
  }
  return index;
}

// A plain name goes in as written, so the server folds its letter case as it
// does in the user's own statements; any other name is quoted by the driver,
// so no table name can change the statement.
QString Quoted(const QSqlDatabase& db, const QString& table) {
  static const QRegularExpression plain("^[A-Za-z_][A-Za-z0-9_]*$");
  return plain.match(table).hasMatch()
             ? table
             : db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

QSqlQuery Prepared(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  if (!query.prepare(sql)) {
    throw BatchError(query.lastError().text());
  }
  return query;
}

void Exec(QSqlQuery& query) {
  if (!query.exec()) {
    throw BatchError(query.lastError().text());
  }
}

// Whether a table answers a query over the columns the batch writes.
bool TableUsable(const QSqlDatabase& db, const QString& table, const QString& columns) {
  QSqlQuery query(db);
  return !table.isEmpty() &&
         query.exec("SELECT " + columns + " FROM " + Quoted(db, table) + " WHERE 1=0");
}

// Why a cycle row's position cannot be run; empty when it can.
QString PositionProblem(const QSqlQuery& query, int longitude, int latitude, StationYear* item) {
  try {
    item->Longitude = RequiredBatchNumber(query.value(longitude), "GeoLambda");
    item->Latitude = RequiredBatchNumber(query.value(latitude), "GeoPhi");
  } catch (const WeatherValueError& e) {
    return QString::fromStdString(e.what());
  }
  if (!InRange(LongitudeRange, item->Longitude)) {
    return QString("GeoLambda %1 is not a longitude (%2)")
        .arg(item->Longitude)
        .arg(QString::fromStdString(RangeText(LongitudeRange)));
  }
  if (!InRange(LatitudeRange, item->Latitude)) {
    return QString("GeoPhi %1 is not a latitude (%2)")
        .arg(item->Latitude)
        .arg(QString::fromStdString(RangeText(LatitudeRange)));
  }
  return {};
}

std::vector<StationYear> ReadCycle(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.exec(sql)) {
    throw BatchError(query.lastError().text());
  }
  const QSqlRecord record = query.record();
  const int station = Column(record, "Indikativ", "cycle");
  const int year = Column(record, "Dat_y", "cycle");
  const int longitude = Column(record, "GeoLambda", "cycle");
  const int latitude = Column(record, "GeoPhi", "cycle");
  std::vector<StationYear> list;
  while (query.next()) {
    StationYear item;
    item.Station = query.value(station).toString();
    try {
      const double value = RequiredBatchNumber(query.value(year), "Dat_y");
      if (value != std::trunc(value) || !InRange(YearRange, value)) {
        throw StationYearRejected(QString("Dat_y %1 is not a year").arg(value));
      }
      item.Year = static_cast<int>(value);
      item.Problem = PositionProblem(query, longitude, latitude, &item);
    } catch (const StationYearRejected& e) {
      item.Problem = QString::fromStdString(e.what());
    } catch (const WeatherValueError& e) {
      item.Problem = QString::fromStdString(e.what());
    }
    list.push_back(item);
  }
  if (query.lastError().isValid()) {
    throw BatchError(query.lastError().text());
  }
  return list;
}

// The station-year's rows from the start day on; throws StationYearRejected
// for rows the model cannot run on, BatchError for the database's errors.
std::vector<TWeatherDay> ReadRows(QSqlQuery& data, const StationYear& item, int startDay) {
  BatchColumnsWeatherSource source(data, item.Station);
  try {
    return CheckedSeasonRows(source, item.Year, startDay);
  } catch (const WeatherSourceError& e) {
    throw BatchError(QString::fromStdString(e.what()));
  } catch (const WeatherValueError& e) {
    throw StationYearRejected(QString::fromStdString(e.what()));
  }
}

// A date value; NULL for the date zero, which stands for "none" (a season
// without swarming) and must never be stored as 30 December 1899.
QVariant DateVariant(TDateTime date) {
  if (date == 0) {
    return QVariant(QMetaType::fromType<QDate>());
  }
  return QDateOf(date);
}

// The statements that store a station-year, prepared once for the run.
class StationYearStore {
 public:
  StationYearStore(QSqlDatabase db, const BatchSettings& settings, bool withLimits)
      : db_(db),
        results_(Quoted(db, settings.ResultsTable)),
        find_(Prepared(db, FindStatement(db, results_))) {
    find_.setForwardOnly(true);
    // Two runs on the same station-years must not both find no row and both
    // insert one: the station-year is locked until its transaction ends, so
    // the second run finds the first one's row and updates it.
    if (db.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
      lockKey_ = ResolvedTable(db, results_) + u'/';
      lock_ = Prepared(
          db, "SELECT pg_advisory_xact_lock(hashtext(CAST(? AS text)), CAST(? AS integer))");
    }
    if (withLimits) {
      const QString limits = Quoted(db, settings.LimitsTable);
      clearLimits_ = Prepared(db, "DELETE FROM " + limits + " WHERE Indikativ=? AND Dat_y=?");
      limit_ = Prepared(
          db, "INSERT INTO " + limits + " (Indikativ, Dat_y, G, G_doy, G_dat) VALUES (?,?,?,?,?)");
    }
  }

  void Begin() {
    if (!db_.transaction()) {
      throw BatchError(db_.lastError().text());
    }
  }
  void Commit() {
    if (!db_.commit()) {
      throw BatchError(db_.lastError().text());
    }
  }
  void Rollback() { db_.rollback(); }

  // The limit-dates rows and the results row of a station-year, in the
  // transaction the caller began.
  void Write(const StationYear& item, const SeasonState& season, const Prognosis& next) {
    // The station-year's lock (on MS SQL taken by the find) before any row
    // is written, so runs at once take their locks in the same order.
    if (lock_) {
      lock_->addBindValue(lockKey_ + item.Station);
      lock_->addBindValue(item.Year);
      Exec(*lock_);
      lock_->finish();
    }
    find_.addBindValue(item.Station);
    find_.addBindValue(item.Year);
    Exec(find_);
    const bool exists = find_.next() && find_.value(0).toInt() > 0;
    find_.finish();
    if (limit_) {
      // A rerun replaces the station-year's limit dates, as it replaces its
      // results row.
      clearLimits_->addBindValue(item.Station);
      clearLimits_->addBindValue(item.Year);
      Exec(*clearLimits_);
      for (const TStageRecord& stage : season.Stages) {
        limit_->addBindValue(item.Station);
        limit_->addBindValue(item.Year);
        limit_->addBindValue(stage.Stage / 2.0);
        limit_->addBindValue(stage.Dy);
        limit_->addBindValue(DateVariant(stage.Date));
        Exec(*limit_);
      }
    }

    const bool withPrognosis = next.Value > -0.5;
    const TDateTime onset = season.OnsetReached ? season.Stages[0].Date : 0;
    const double value = season.DayIndex[static_cast<std::size_t>(season.LastDy)];
    QSqlQuery& store = Statement(exists, withPrognosis);
    store.addBindValue(DateVariant(onset));
    store.addBindValue(value);
    store.addBindValue(DateVariant(season.LastDate));
    if (withPrognosis) {
      store.addBindValue(next.Value);
      store.addBindValue(DateVariant(next.Date));
    }
    store.addBindValue(item.Station);
    store.addBindValue(item.Year);
    Exec(store);
  }

 private:
  // The table as the server resolves the name: "XYLOR", "xylor" and
  // "public.xylor" are one table and must take one lock.
  static QString ResolvedTable(const QSqlDatabase& db, const QString& table) {
    QSqlQuery query = Prepared(db, "SELECT CAST(CAST(CAST(? AS text) AS regclass) AS oid)");
    query.addBindValue(table);
    Exec(query);
    if (!query.next()) {
      throw BatchError("Error of XYLOR table open");
    }
    return query.value(0).toString();
  }

  // MS SQL holds the key range it read (or the table, without an index) until
  // the commit, so a second run waits here for the first one's row. SQLite
  // lets one writer at a time into the whole database anyway.
  static QString FindStatement(const QSqlDatabase& db, const QString& results) {
    const bool msSql = db.driver()->dbmsType() == QSqlDriver::MSSqlServer;
    return "SELECT count(*) FROM " + results + (msSql ? " WITH (UPDLOCK, HOLDLOCK)" : "") +
           " WHERE Indikativ=? AND Dat_y=?";
  }

  // UPDATE of an existing results row or INSERT of a new one, with or
  // without the prognosis columns.
  QSqlQuery& Statement(bool exists, bool withPrognosis) {
    std::optional<QSqlQuery>& slot = stores_[exists ? 1 : 0][withPrognosis ? 1 : 0];
    if (!slot) {
      QString sql;
      if (exists) {
        sql = "UPDATE " + results_ + " SET Infest_Dat=?, G=?, G_dat=?" +
              (withPrognosis ? ", G_prog=?, G_prog_dat=?" : "") + " WHERE Indikativ=? AND Dat_y=?";
      } else {
        sql = "INSERT INTO " + results_ + " (Infest_Dat, G, G_dat" +
              (withPrognosis ? ", G_prog, G_prog_dat" : "") + ", Indikativ, Dat_y) VALUES (?,?,?" +
              (withPrognosis ? ",?,?" : "") + ",?,?)";
      }
      slot = Prepared(db_, sql);
    }
    return *slot;
  }

  QSqlDatabase db_;
  QString results_;
  QString lockKey_;                       // the table's part of the station-year's lock
  std::optional<QSqlQuery> lock_;         // none: the find statement locks, or the database does
  std::optional<QSqlQuery> clearLimits_;  // with limit_
  std::optional<QSqlQuery> limit_;        // none: no limit-dates rows
  QSqlQuery find_;
  std::optional<QSqlQuery> stores_[2][2];
};

}  // namespace

QString CheckDataStatement(const QString& sql) {
  for (const char* name : {":Ind", ":yr", ":dy"}) {
    const QRegularExpression pattern(QRegularExpression::escape(name) + "(?![A-Za-z0-9_])");
    if (!pattern.match(sql).hasMatch()) {
      return QString("The data statement lacks %1").arg(name);
    }
  }
  return QString();
}

BatchOutcome RunBatch(QSqlDatabase db, const BatchSettings& settings, const BatchProgress& progress,
                      const BatchRejection& rejection) {
  BatchOutcome outcome;
  try {
    const QString check = CheckDataStatement(settings.DataSql);
    if (!check.isEmpty()) {
      throw BatchError(check);
    }
    const std::vector<StationYear> cycle = ReadCycle(db, settings.CycleSql);
    outcome.StationYears = static_cast<int>(cycle.size());
    if (!TableUsable(db, settings.ResultsTable,
                     "Indikativ, Dat_y, Infest_Dat, G, G_dat, G_prog, G_prog_dat")) {
      throw BatchError("Error of XYLOR table open");
    }
    bool withLimits = false;
    if (!settings.LimitsTable.isEmpty()) {
      withLimits = TableUsable(db, settings.LimitsTable, "Indikativ, Dat_y, G, G_doy, G_dat");
      if (!withLimits) {
        const QString text = "Date-limit table is not opened";
        if (settings.LimitsRequired) {
          throw BatchError(text);
        }
        outcome.Warning = text;
      }
    }

    TModelParams params = settings.Params;
    params.Glag = 0;
    params.SunCalc = 1;
    const SeasonSettings seasonSettings{0, std::nullopt, ShortDayPolicy::Stop, true};
    QSqlQuery data = Prepared(db, settings.DataSql);
    data.setForwardOnly(true);
    StationYearStore store(db, settings, withLimits);
    const RadiationModelSet& coefficients = RadiationModelSetAt(settings.CoefficientSet);
    // The station-years written since the last commit. A commit is a disk
    // flush on the server, so station-years are committed in groups; each
    // group holds whole station-years only.
    struct Pending {
      const StationYear* Item;
      SeasonState Season;
      Prognosis Next;
    };
    std::vector<Pending> pending;
    bool inTransaction = false;
    using Clock = std::chrono::steady_clock;
    try {
      for (std::size_t i = 0; i < cycle.size(); ++i) {
        const StationYear& item = cycle[i];
        if (progress) {
          progress(static_cast<int>(i), outcome.StationYears, item.Station, item.Year);
        }
        const Clock::time_point start = Clock::now();
        Clock::time_point read = start;
        std::optional<Pending> next;
        try {
          if (!item.Problem.isEmpty()) {
            throw StationYearRejected(item.Problem);
          }
          const std::vector<TWeatherDay> rows = ReadRows(data, item, params.StartDay);
          read = Clock::now();
          if (!ValidSunPosition(item.Longitude, item.Latitude)) {
            throw std::invalid_argument(InvalidPositionMessage(item.Longitude, item.Latitude));
          }
          PlaceSun sun(item.Longitude, item.Latitude);
          SeasonSettings run = seasonSettings;
          run.Year = item.Year;
          next = Pending{&item, RunSeason(rows, run, sun, params, coefficients), {}};
          next->Next = StepPrognosis(next->Season, params.StartDay, item.Year);
        } catch (const StationYearRejected& e) {
          outcome.Rejected.push_back({item.Station, item.Year, QString::fromStdString(e.what())});
        } catch (const WeatherValueError& e) {
          outcome.Rejected.push_back({item.Station, item.Year, QString::fromStdString(e.what())});
        }
        if (!next && rejection) {
          rejection(outcome.Rejected.back());
        }
        const Clock::time_point computed = Clock::now();
        if (next) {
          if (!inTransaction) {
            store.Begin();
            inTransaction = true;
          }
          store.Write(item, next->Season, next->Next);
          pending.push_back(std::move(*next));
        }
        if (!pending.empty() &&
            (pending.size() == StationYearsPerCommit || i + 1 == cycle.size())) {
          store.Commit();
          inTransaction = false;
          outcome.Stored += static_cast<int>(pending.size());
          pending.clear();
        }
        outcome.ReadTime += read - start;
        outcome.ModelTime += computed - read;
        outcome.StoreTime += Clock::now() - computed;
      }
    } catch (const std::exception&) {
      // The group is undone; the station-years before the one that failed
      // are stored again, each on its own, so the run keeps them.
      // What the failing station-year wrote is undone with the group, also
      // when it was the first of its group.
      if (inTransaction) {
        store.Rollback();
      }
      if (!pending.empty()) {
        try {
          for (const Pending& done : pending) {
            store.Begin();
            store.Write(*done.Item, done.Season, done.Next);
            store.Commit();
            ++outcome.Stored;
          }
        } catch (const std::exception&) {
          store.Rollback();
        }
      }
      throw;
    }
  } catch (const std::exception& e) {
    outcome.Error = QString::fromStdString(e.what());
  }
  return outcome;
}

}  // namespace xylor::sqlbatch

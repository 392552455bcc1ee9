// The main window's run of one season: the weather rows of the query, the
// season run with the skip policy (short days after 21 June add nothing and
// later rows are still read), and what the window shows of it: the swarming
// series, the development series, the relative day length and the result grid
// ("Infestation" and one "G = n" row per completed generation). Qt Core and
// Sql only; the window reads its controls, calls these and draws.
#pragma once

#include <QList>
#include <QLocale>
#include <QPointF>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

#include "model/model_params.h"
#include "model/season_run.h"

namespace xylor::desktop {

struct CalculationInput {
  int Year = 0;
  TModelParams Params;         // start day, K, G lag, thresholds, lapse rates, source
  bool AsIndex = true;         // "Infest. index": swarming as an index -1..0
  bool WithDayLength = false;  // "Rel. day length"
  double RadiationFactor = 1;  // "Radiation %" / 100, development phase only
  float TargetAltitude = 0;    // m; 0 or below: no altitude correction
  int CoefficientSet = 0;      // radiation coefficient set, index into RadiationModelSets
};

// One row of the result grid: "Infestation" (row 0) or "G = n" (row n). An
// empty label is a row nobody wrote (G passed two whole numbers on one day).
struct ResultRow {
  QString Label;
  std::optional<TDateTime> Date;
};

struct CalculationResult {
  // Points are (date value, y).
  QList<QPointF> Infestation;
  QList<QPointF> Generation;
  QList<QPointF> DayLength;  // empty unless asked for
  std::vector<ResultRow> Rows;
  // Set when the run could not use every row (no rows, a missing or
  // impossible value, days without a row, rows out of date order, no
  // sun-position library): the run stopped there and everything above holds
  // what was computed before it. Lines of one message, dates in the locale's
  // short format.
  QString Error;
  // The date the run stopped at (not computed), when it stopped early.
  std::optional<TDateTime> StoppedAt;
  // The dates of the first and the last row the run computed; none when it
  // computed no row.
  std::optional<TDateTime> FirstDay;
  std::optional<TDateTime> LastDay;
  // The short-day end: the first day from 21 June on whose day length is
  // below the threshold, after which G cannot grow (set once onset came).
  std::optional<TDateTime> DevelopmentEnd;
  bool Ok() const { return Error.isEmpty(); }
};

// Runs the rows (one year, date order, one row per day) as the main window
// does. Day lengths and potential radiation come from `sun` for the date of
// each row's day of year. Days missing from the start day on (before the first row or between
// rows) stop the run at the first of them, and the message lists them all.
CalculationResult CalculateSeason(std::span<const TWeatherDay> rows, const CalculationInput& input,
                                  SunTerms& sun);

// The grid's texts: label and date in the locale's short date format (four-
// digit year). A run that stopped early ends with the row "Stopped at" and
// the date it stopped at, so what is shown never passes for a whole season.
QList<QStringList> ResultGridTexts(const CalculationResult& result,
                                   const QLocale& locale = QLocale());

// "No weather rows for <year> from day <start day> on." for a query without
// rows.
QString NoWeatherRowsMessage(int year, int startDay);

// What tells one run from another on the chart: "Demo 2024, 450 m" (the
// model, the year and the altitude the temperatures apply to, whole metres;
// the model is left out when empty).
QString RunTitle(const QString& model, int year, double altitude);
// The altitude a run's temperatures apply to: the target altitude, or the
// station's when the target is 0 or below (no correction).
double RunAltitude(double targetAltitude, double stationAltitude);

// One value a run was computed with: "K" and "557".
struct RunParameter {
  QString Name;
  QString Value;
};

// Everything a run was computed with, in a fixed order: the model, the year
// and the altitude the temperatures apply to come first, then start day, K,
// G lag, day length, radiation source (and coefficient set for sunshine
// duration), radiation %, lapse rates, position, station altitude and the
// swarming display. Numbers in the locale's form.
QList<RunParameter> RunParameters(const QString& model, const CalculationInput& input,
                                  double lambda, double phi);

// The names of runs drawn together: RunTitle of each, followed by every
// further parameter whose value is not the same in all of them ("Demo 2024,
// 250 m, K 600, start day 100"); runs alike in everything are numbered
// ("#2"). One name per run, in the order given.
QStringList RunNames(const QList<QList<RunParameter>>& runs);

// The full parameters of a run, one "Name: value" per line (a series'
// tool tip).
QString RunDescription(const QList<RunParameter>& run);

// The series titles of a run: "<run>: Infestation", "<run>: Generation",
// "<run>: Day length/14.5h".
QString InfestationTitle(const QString& run);
QString GenerationTitle(const QString& run);
QString DayLengthTitle(const QString& run, double threshold);

// What a run was computed with, so that its export stands on its own.
struct RunRecord {
  QString Title;  // RunTitle
  QString Model;
  CalculationInput Input;
  double Lambda = 0;
  double Phi = 0;
  // Why the run is incomplete (CalculationResult::Error); empty when it ran
  // to the end of the rows.
  QString Incomplete;
  std::optional<TDateTime> StoppedAt;
  std::optional<TDateTime> FirstDay;
  std::optional<TDateTime> LastDay;
};

// The name of a radiation source ("Global radiation", "Sun duration").
QString RadiationSourceName(int sunCalc);
// "Global radiation, coefficients Valmor": what the radiation of a run came
// from.
QString RadiationText(int sunCalc, int coefficientSet);

// The result rows as semicolon-separated text for a spreadsheet. An
// incomplete run says so first ("INCOMPLETE RUN";"<why>" and where it
// stopped); then the run's parameters, one "name";"value" line each (model,
// year, K, start day, radiation source and coefficient set, position,
// altitudes, first and last day computed; numbers with "."); an empty line;
// a header line "Run";"Stage";"Date", then one line per row with the run's
// title, the label and the date in ISO form (2024-05-02; empty when the row
// has none). Lines end in CR LF.
QString ResultCsvText(const RunRecord& run, const std::vector<ResultRow>& rows);

// Runs the model's weather query text on db with :y = year and :dy = start
// day where it names them (ModelColumnsWeatherSource): the rows, or nullopt
// with *error (the database's own text for its errors).
std::optional<std::vector<TWeatherDay>> RunWeatherQuery(const QSqlDatabase& db, const QString& sql,
                                                        int year, int startDay, int sunCalc,
                                                        QString* error);

}  // namespace xylor::desktop

// XYLORsql without a display: the batch from command-line options, progress,
// rejected station-years and failures on standard error, and an exit status
// that is 0 only when every station-year was stored.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

#include "sql_batch/sql_batch.h"

namespace xylor::sqlbatch {

// The exit statuses of the unattended run.
inline constexpr int ExitCompleted = 0;     // every station-year stored
inline constexpr int ExitFailed = 1;        // the run could not start, or ended on an error
inline constexpr int ExitUsage = 2;         // bad options
inline constexpr int ExitSomeRejected = 3;  // through the cycle, some station-years rejected

struct UnattendedOptions {
  QString Model;
  int SunSet = 0;  // 0 "Rudolfov", 1 "Valmor"
  QString SettingsFile;
  QString CycleFile;
  QString DataFile;
  QString ResultsTable = "XYLOR";
  QString LimitsTable = "Xylor_limits";
};

// Whether the arguments (program name excluded) ask for the unattended run.
bool WantsUnattended(const QStringList& args);

// The options of `--run`; nullopt with *error for a missing, repeated or
// unknown option or a missing value.
std::optional<UnattendedOptions> ParseUnattended(const QStringList& args, QString* error);

// Start day, K and day-length threshold from "<directory>IniVals.ini" over the
// start values. False with *error when the file is missing or unreadable or a
// present number does not convert: a run without a display must not go on
// with values nobody chose.
bool LoadBatchModelParams(const QString& directory, TModelParams* params, QString* error);

// The model's directory (with a trailing "/") from "modellist.ini" of the
// application data directory, names compared without letter case.
std::optional<QString> FindModelDirectory(const QString& appDataDir, const QString& model,
                                          QString* error);

// Settings of the batch from the options: statements from the files or the
// defaults, tables, the model's parameters from `modelDirectory`.
std::optional<BatchSettings> BatchSettingsFor(const UnattendedOptions& options,
                                              const QString& modelDirectory, QString* error);

// Runs the batch on an open connection and reports on `err` (each rejected
// station-year with its key and the reason); the exit status.
int RunOnConnection(QSqlDatabase db, const BatchSettings& settings, std::ostream& err);

// The whole unattended run: options, model, sun-position library, connection,
// batch. The exit status (2 for a usage error).
int RunUnattended(const QStringList& args, std::ostream& err);

}  // namespace xylor::sqlbatch

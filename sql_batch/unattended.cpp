/*
 * Runs the SQL batch without a display, driven only by command-line arguments. RunUnattended works
 * in a fixed order: ParseUnattended, then the application data directory, then FindModelDirectory
 * in the model catalog, then BatchSettingsFor (statement files and the model's IniVals.ini), then
 * the sun-position library, then an MSSQL connection whose prompts refuse every question, and last
 * RunOnConnection and CloseMSSql. Each failing step after parsing writes one line to `err` and
 * returns ExitFailed. Option errors instead print the usage text and return ExitUsage. Progress,
 * rejections and the final count go to the same stream.
 */
#include "sql_batch/unattended.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <map>

#include "common/model_list.h"
#include "common/omk_common.h"
#include "common/program_help/program_help.h"
#include "common/settings/app_directories.h"
#include "common/settings_list.h"
#include "dbtools/connections/mssql_connection.h"
#include "model/sun_library.h"
#include "modellib/model_catalog.h"
#include "modellib/model_setup.h"

namespace xylor::sqlbatch {
namespace {

// Reads the whole file as UTF-8. An empty file gives an empty string, not a failure; only a file
// that cannot be opened fills *error.
std::optional<QString> ReadText(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "Cannot read " + path + ": " + file.errorString();
    return std::nullopt;
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

bool WantsUnattended(const QStringList& args) {
  return args.contains("--run");
}

// Every option except --run takes the next argument as its value, and `seen` rejects a second use
// of the same name. Example: {"--run", "--model", "Oak", "--sun", "Valmor"} gives Model "Oak",
// SunSet 1 and the default tables.
std::optional<UnattendedOptions> ParseUnattended(const QStringList& args, QString* error) {
  UnattendedOptions options;
  std::map<QString, QString*> values{
      {"--model", &options.Model},          {"--settings", &options.SettingsFile},
      {"--cycle", &options.CycleFile},      {"--data", &options.DataFile},
      {"--results", &options.ResultsTable}, {"--limits", &options.LimitsTable}};
  QString sun;
  // --sun writes into a local string so the name can be turned into a set index after the loop.
  values["--sun"] = &sun;
  QStringList seen;
  bool run = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // --run is matched only while `run` is false, so a second --run reaches the map lookup and is
    // reported as an unknown option.
    if (arg == "--run" && !run) {
      run = true;
      continue;
    }
    const auto it = values.find(arg);
    if (it == values.end() || seen.contains(arg)) {
      *error = (it == values.end() ? "Unknown option " : "Repeated option ") + arg;
      return std::nullopt;
    }
    // An option that is the last argument has no value to take.
    if (i + 1 >= args.size()) {
      *error = "Option " + arg + " needs a value";
      return std::nullopt;
    }
    seen << arg;
    *it->second = args[++i];
  }
  // These checks run after the whole list is read, so an unknown or valueless option is reported
  // before a missing --run or --model.
  if (!run) {
    *error = "Missing --run";
    return std::nullopt;
  }
  if (options.Model.isEmpty()) {
    *error = "Missing --model NAME";
    return std::nullopt;
  }
  // Without --sun, SunSet keeps its default 0. The names are compared without letter case.
  if (!sun.isEmpty()) {
    if (sun.compare("rudolfov", Qt::CaseInsensitive) == 0) {
      options.SunSet = 0;
    } else if (sun.compare("valmor", Qt::CaseInsensitive) == 0) {
      options.SunSet = 1;
    } else {
      *error = "--sun takes rudolfov or valmor, not " + sun;
      return std::nullopt;
    }
  }
  // ResultsTable starts as "XYLOR", so only an explicitly empty --results value gets here.
  if (options.ResultsTable.isEmpty()) {
    *error = "--results needs a table name";
    return std::nullopt;
  }
  return options;
}

bool LoadBatchModelParams(const QString& directory, TModelParams* params, QString* error) {
  SetupError failure;
  const std::optional<ModelSetup> setup =
      LoadModelSetup(directory, SetupReader::SqlBatch, &failure);
  if (!setup) {
    // Turns the setup failure into a message; a bad number names the key and the text that did not
    // convert.
    switch (failure.What) {
      case SetupError::Kind::BadNumber:
        *error = QString("IniVals.ini: %1 \"%2\" is not a number").arg(failure.Key, failure.Text);
        break;
      case SetupError::Kind::FileUnreadable:
        *error = "Error of the ini load: " + failure.Path + ": " + failure.Detail;
        break;
      // Any other failure kind reports only the path.
      default:
        *error = "Error of the ini load: " + failure.Path;
    }
    return false;
  }
  *params = setup->Params;
  return true;
}

std::optional<QString> FindModelDirectory(const QString& appDataDir, const QString& model,
                                          QString* error) {
  // The path is used only in messages; the catalog itself is loaded from appDataDir.
  const QString path = ModelListPath(appDataDir);
  QString why;
  const std::optional<std::vector<CatalogEntry>> catalog = LoadModelCatalog(appDataDir, &why);
  if (!catalog) {
    *error = "Cannot read " + path + ": " + why;
    return std::nullopt;
  }
  // FindCatalogEntry answers a negative index when no entry matches, otherwise the entry's
  // position in the catalog.
  if (const int id = FindCatalogEntry(*catalog, model); id >= 0) {
    return (*catalog)[static_cast<std::size_t>(id)].Directory;
  }
  *error = "No model " + model + " in " + path;
  return std::nullopt;
}

std::optional<BatchSettings> BatchSettingsFor(const UnattendedOptions& options,
                                              const QString& modelDirectory, QString* error) {
  BatchSettings settings;
  settings.ResultsTable = options.ResultsTable;
  settings.LimitsTable = options.LimitsTable;
  // An unattended run always requires the limits table.
  settings.LimitsRequired = true;
  // An empty file option leaves the statement as BatchSettings initialises it. A file that cannot
  // be read stops here, with *error already set by ReadText.
  if (!options.CycleFile.isEmpty()) {
    const auto text = ReadText(options.CycleFile, error);
    if (!text) {
      return std::nullopt;
    }
    settings.CycleSql = *text;
  }
  if (!options.DataFile.isEmpty()) {
    const auto text = ReadText(options.DataFile, error);
    if (!text) {
      return std::nullopt;
    }
    settings.DataSql = *text;
  }
  // The model parameters are read after both statement files, so a bad file is reported before a
  // bad IniVals.ini.
  if (!LoadBatchModelParams(modelDirectory, &settings.Params, error)) {
    return std::nullopt;
  }
  settings.CoefficientSet = options.SunSet;
  return settings;
}

int RunOnConnection(QSqlDatabase db, const BatchSettings& settings, std::ostream& err) {
  const BatchOutcome outcome = RunBatch(
      db, settings,
      [&](int i, int n, const QString& station, int year) {
        // The progress index is zero-based and printed one-based: i = 0 with n = 12 prints "1/12".
        err << "XYLORsql: " << (i + 1) << "/" << n << " " << station.toStdString() << " " << year
            << std::endl;
      },
      [&](const RejectedStationYear& rejected) {
        err << "XYLORsql: rejected " << rejected.Station.toStdString() << " " << rejected.Year
            << ": " << rejected.Reason.toStdString() << std::endl;
      });
  // The warning is printed whatever the outcome.
  if (!outcome.Warning.isEmpty()) {
    err << "XYLORsql: warning: " << outcome.Warning.toStdString() << std::endl;
  }
  // An unfinished run is a failure even if some station-years were already stored; the message
  // says how many were.
  if (!outcome.Finished()) {
    err << "XYLORsql: error: " << outcome.Error.toStdString() << " (" << outcome.Stored << " of "
        << outcome.StationYears << " station-years stored)" << std::endl;
    return ExitFailed;
  }
  // A finished run with rejections returns ExitSomeRejected; only a run with none rejected returns
  // ExitCompleted.
  if (!outcome.Rejected.empty()) {
    err << "XYLORsql: Completed with rejected station-years: " << outcome.Stored << " of "
        << outcome.StationYears << " stored, " << outcome.Rejected.size() << " rejected"
        << std::endl;
    return ExitSomeRejected;
  }
  err << "XYLORsql: Completed " << outcome.StationYears << std::endl;
  return ExitCompleted;
}

int RunUnattended(const QStringList& args, std::ostream& err) {
  QString error;
  const auto options = ParseUnattended(args, &error);
  // Option errors print the reason and the usage text and return before any file or database is
  // touched.
  if (!options) {
    err << "XYLORsql: " << error.toStdString() << "\n"
        << help::UsageText(help::XylorSqlHelp()) << std::flush;
    return ExitUsage;
  }
  // Every later failure prints one error line and returns ExitFailed.
  const auto fail = [&](const QString& text) {
    err << "XYLORsql: error: " << text.toStdString() << std::endl;
    return ExitFailed;
  };
  const std::optional<QString> appData = GetAppDataDirectory("XYLOR", {}, &error);
  if (!appData) {
    return fail(error);
  }
  const auto modelDirectory = FindModelDirectory(*appData, options->Model, &error);
  if (!modelDirectory) {
    return fail(error);
  }
  const auto settings = BatchSettingsFor(*options, *modelDirectory, &error);
  if (!settings) {
    return fail(error);
  }
  // The sun-position library is loaded only after options, model and statement files have passed,
  // so their errors come first.
  if (!LoadSunLibrary()) {
    return fail(SunLibraryLoadFailedMessage);
  }
  // Set before the connection is opened; without --settings it is left as it is.
  if (!options->SettingsFile.isEmpty()) {
    dbtools::SetMSSqlSettingsFile(options->SettingsFile);
  }
  // Nobody can answer a question: a choice or a login the settings leave
  // open ends the run with a message.
  dbtools::MSSqlPrompts prompts;
  prompts.choose = [&](const QString& caption, const QString&, const QStringList&, int,
                       bool) -> std::optional<QString> {
    // The caption names the open choice so it can be written into the settings file.
    err << "XYLORsql: the settings leave a choice open (" << caption.toStdString()
        << "); name it in the settings file" << std::endl;
    return std::nullopt;
  };
  prompts.askText = [&](const QString& caption, const QString&,
                        const QString&) -> std::optional<QString> {
    err << "XYLORsql: the settings leave a value open (" << caption.toStdString() << ")"
        << std::endl;
    return std::nullopt;
  };
  // Warnings are only printed.
  prompts.warn = [&](const QString& text, bool) {
    err << "XYLORsql: " << text.toStdString() << std::endl;
  };
  const dbtools::MSSqlLoginPrompt login = [&](const QString&) {
    err << "XYLORsql: the settings hold no user name and password, or Trusted_Connection=Yes"
        << std::endl;
    // An empty optional supplies no user name and password.
    return std::optional<std::pair<QString, QString>>();
  };
  // The ODBC files are the user's and the administrator's: a run without a
  // display only reads them.
  if (!dbtools::ConnectMSSql("", "", nullptr, prompts, login, &error,
                             dbtools::DataSourceWrites::Never)) {
    // The reason from ConnectMSSql is appended only when it gave one.
    return fail("Not connected" + (error.isEmpty() ? QString() : ": " + error));
  }
  // The connection is closed after the batch whatever its result, and the batch status becomes the
  // exit code.
  const int status = RunOnConnection(dbtools::MSSqlDatabase(), *settings, err);
  dbtools::CloseMSSql();
  return status;
}

}  // namespace xylor::sqlbatch

// XYLORsql: the station-year batch on a database server.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Hands every caller the same help record of the XYLORsql batch program. The record is a
// function-local static, so it is built once on the first call; C++ makes that first
// initialization happen only once even when several threads call at the same time. Later calls
// build nothing and return the existing object, and the reference stays valid until the program
// ends.
const ProgramHelp& XylorSqlHelp() {
  // Designated initializers must name the members in the order ProgramHelp declares them, so a
  // field cannot be moved or inserted here out of that order. The synopsis holds three strings,
  // the middle one empty, and each entry of options, exitStatus and files pairs a key with its
  // explanation. An example pairs the command with the sentence, ending in a colon, that
  // introduces it. The texts are documentation only: nothing in this file checks the listed
  // options, exit statuses or files against what the program does.
  static const ProgramHelp program{
      .name = "XYLORsql",
      .summary = "compute the model for every station-year of a database",
      .synopsis = {"--run --model NAME [--sun rudolfov|valmor] [--settings FILE] "
                   "[--cycle FILE.sql] [--data FILE.sql] [--results TABLE] [--limits TABLE]",
                   "", "--help | --version"},
      .description =
          "XYLORsql computes every station-year the cycle statement lists from the weather "
          "rows of an ODBC database and writes the results and limit-dates tables. Each "
          "station-year is committed on its own, so a run that stops keeps every station-year "
          "completed before and never half of one; a rerun replaces a station-year's results "
          "row and its limit-dates rows. Runs at once on the same station-years "
          "leave one results row each: a station-year is locked while it is stored.\n\n"
          "A station-year the model cannot run on is skipped and reported with its station, "
          "year and the reason, and the run goes on: a position out of range, no weather rows, "
          "rows that are not one a day in date order from the start day on, a value that is "
          "not a number, or a missing or impossible value the run reaches. A text \"12,5\" "
          "reads as 12.5. A station-year that never reaches swarming stores NULL in "
          "Infest_Dat.\n\n"
          "Without arguments it opens its window. With --run it works without a window and "
          "without a display: progress and failures go to standard error, and nobody is asked "
          "anything, so the settings file must name everything the connection needs. It never "
          "writes the ODBC data source files: it connects to the data source they define, "
          "or, when they define none of that name, to the settings' Driver, Server and "
          "Database directly.",
      .options = {{"--run", "Run the batch unattended, without a window, and exit."},
                  {"--model NAME",
                   "A model of the model list; its IniVals.ini gives StartDay, "
                   "parameter_K and parDayLength. Required with --run."},
                  {"--sun rudolfov|valmor",
                   "Coefficients of the radiation model (default rudolfov)."},
                  {"--settings FILE",
                   "The connection settings file (ODBCname, Server, Database, "
                   "Driver, Trusted_Connection, ...; default: MSSqlODBC.ini of "
                   "~/.local/share/CommonFilesOMK, else of the common directory)."},
                  {"--cycle FILE.sql",
                   "The statement listing the station-years (default: the built-in "
                   "one over Stat_sel_xylor)."},
                  {"--data FILE.sql",
                   "The statement of a station-year's weather rows; it must hold "
                   ":Ind, :yr and :dy."},
                  {"--results TABLE", "The results table (default XYLOR)."},
                  {"--limits TABLE",
                   "The limit-dates table (default Xylor_limits; \"\" writes none). "
                   "One that cannot be opened ends the run with status 1 before "
                   "anything is computed."},
                  {"-h, --help", "Print the help text and exit."},
                  {"--version", "Print the program name and version and exit."}},
      .commands = {},
      .exitStatus = {{"0", "Every station-year was stored (or the window was closed)."},
                     {"1",
                      "A run that failed: no model, no sun-position library, no "
                      "connection, a limit-dates table that cannot be opened, or a "
                      "database error (the station-years before it stay stored)."},
                     {"2", "Bad options of --run."},
                     {"3",
                      "Through the cycle, but some station-years were rejected (each "
                      "named on standard error); the others are stored."}},
      .files = {{"~/.local/share/XYLOR/modellist.ini", "The model list (NAME=directory lines)."},
                {"~/.local/share/CommonFilesOMK/MSSqlODBC.ini",
                 "The connection settings of the window and the default of --settings."},
                {"MODEL/IniVals.ini", "The model's start day, K and day-length threshold."}},
      .examples = {{"XYLORsql --run --model Demo --settings ~/xylor-pg.ini --sun valmor",
                    "A run on the database the settings file names:"}},
  };
  // Returns a reference rather than a copy, so the long description text is not duplicated on each
  // call; callers can only read it, since it is const.
  return program;
}

}  // namespace xylor::help

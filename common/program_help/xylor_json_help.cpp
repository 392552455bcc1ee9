// Xylor_JSON: the JSON request processor, in its window or with /run.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Returns the help of the JSON request processor. Unlike the desktop program, it lists its options
// and exit statuses itself: it adds /run to the help, version and -platform options, and adds
// statuses 2 and 3 beside 0 and 1.
const ProgramHelp& XylorJsonHelp() {
  // Built once, on the first call, like the other programs' help. The synopsis prints two usage
  // lines, "Xylor_JSON [/run]" and "Xylor_JSON --help | --version". The three "\n\n" separators
  // split the description into four paragraphs. AnswerInfoOption answers only --help, -h and
  // --version, so /run is left to the program's own start-up.
  static const ProgramHelp program{
      .name = "Xylor_JSON",
      .summary = "answer JSON request files through the model library",
      .synopsis = {"[/run]", "--help | --version"},
      .description =
          "Xylor_JSON answers every request file \"*.json\" of a source directory through the "
          "model library, stores each answer under the same name in the destination "
          "directory, copies the request into the archive directory and, when asked, deletes "
          "it. A report of the run goes into the archive directory.\n\n"
          "Without arguments it opens its window, where the three directories are chosen and "
          "\"Process\" runs the batch. With /run (any letter case) it runs the batch over the "
          "directories remembered in Xylor_JSON.ini without a window and without a display, "
          "for a scheduled job; messages go to standard error (one line per request file: its "
          "places, the places left unanswered and why, the seconds taken) and the outcome is "
          "the exit status. The settings file is read, never rewritten, by /run.\n\n"
          "Each request is read on its own: its \"Model\", \"CoordinateSystem\" and "
          "\"RequestDate\" hold for all its places whatever the order of the keys; without "
          "\"RequestDate\" the library runs up to today. A place without \"RecordedDate\" (or "
          "with one that is no date) has no observation. A place left unanswered keeps its "
          "values and gets \"Unanswered\": the reason.\n\n"
          "A request is claimed once its size and modification time have stayed the same "
          "for SettleSeconds (2 by default): write a request as NAME.tmp and rename it. "
          "Each request is first moved into the folder work/ of the source directory, so a "
          "file that arrives later under the same name is a new request for the next run; a "
          "run that was killed leaves its requests there and the next run answers them first. "
          "Only one run works on a source directory at a time; a second one ends at once with "
          "status 0. A request the client must correct (not JSON in UTF-8, deeper than 512 "
          "levels, no \"Model\", a \"RequestDate\" that is no date, \"Locations\" that is no "
          "array of objects, a place without a latitude or longitude, a latitude, longitude or "
          "altitude that is no number or beyond +-90, +-360 or +-9000, a \"DevStage\" without "
          "a \"RecordedDate\", a position the model library refuses, a file name that is not "
          "UTF-8) is moved to the folder rejected/ "
          "of the source directory with NAME.reason.txt beside it (the file, the JSON pointer "
          "of the offending value, the message), and the batch goes on. A request for a model "
          "that cannot be loaded or run stays in the source directory, and the batch goes on "
          "with the other requests.",
      .options = {{"/run", "Run the batch unattended, without a window, and exit."},
                  {"-h, --help", "Print the help text and exit."},
                  {"--version", "Print the program name and version and exit."},
                  {"-platform NAME",
                   "Qt's window system plugin for the window, e.g. "
                   "offscreen."}},
      .commands = {},
      .exitStatus = {{"0",
                      "Every request file was answered (or there was none, or another run "
                      "holds the source directory)."},
                     {"1",
                      "Stopped: no settings file or incomplete settings, no source directory, "
                      "overlapping directories, no stage table, a source directory whose "
                      "requests cannot be claimed, a result or report that cannot be written; "
                      "the request it stopped on stays in the source directory and the report "
                      "says why. Or requests left in the source directory because their model "
                      "cannot be loaded, its elevation grid read or its weather database "
                      "queried."},
                     {"2",
                      "Start-up failed (no application data directory, no model "
                      "library)."},
                     {"3",
                      "The batch ran to its end but some requests were rejected (see the "
                      "folder rejected/ of the source directory)."}},
      .files = {{"~/.local/share/XYLOR/Xylor_JSON.ini",
                 "Source, Destination, Archiv, DeleteSource (1: delete answered requests) and "
                 "SettleSeconds (how long a request must stay unchanged before it is "
                 "claimed, 2 by default)."},
                {"~/.local/share/XYLOR/modellist.ini", "The model list of the model library."},
                {"ips_stages.txt",
                 "The stage table: in the working directory, else in the "
                 "application data directory."},
                {"ARCHIVE/Report_YYYY_MM_DD_MINUTES_SECOND_PID.log", "The report of a run."},
                {"SOURCE/work/", "Requests being answered, or left by a killed run."},
                {"SOURCE/rejected/", "Rejected requests with NAME.reason.txt."}},
      .examples = {{"Xylor_JSON /run", "A scheduled run over the remembered directories:"}},
  };
  // The exit statuses, the settings keys (Source, Destination, Archiv, DeleteSource,
  // SettleSeconds) and the limits in the description (512 levels, +-90, +-360, +-9000, two settle
  // seconds) are text only. Nothing here ties them to the batch code, so changing one there needs
  // the same change here, or --help and the manual page keep stating the old value.
  return program;
}

}  // namespace xylor::help

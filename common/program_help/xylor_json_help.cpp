// Xylor_JSON: the JSON request processor, in its window or with /run.
#include "common/program_help/program_help.h"

namespace xylor::help {

const ProgramHelp& XylorJsonHelp() {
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
          "for a scheduled job; messages go to standard error and the outcome is the exit "
          "status.",
      .options = {{"/run", "Run the batch unattended, without a window, and exit."},
                  {"-h, --help", "Print the help text and exit."},
                  {"--version", "Print the program name and version and exit."},
                  {"-platform NAME",
                   "Qt's window system plugin for the window, e.g. "
                   "offscreen."}},
      .commands = {},
      .exitStatus = {{"0", "Every request file was answered (or there was none)."},
                     {"1",
                      "The batch stopped on an error; the request that failed stays in the "
                      "source directory."},
                     {"2",
                      "Start-up failed (no application data directory, no model "
                      "library)."}},
      .files = {{"~/.local/share/XYLOR/Xylor_JSON.ini",
                 "Source, Destination, Archiv and DeleteSource (1: delete answered requests)."},
                {"~/.local/share/XYLOR/modellist.ini", "The model list of the model library."},
                {"ips_stages.txt",
                 "The stage table: in the working directory, else in the "
                 "application data directory."},
                {"ARCHIVE/Report_YYYY_MM_DD_MINUTES.log", "The report of a run."}},
      .examples = {{"Xylor_JSON /run", "A scheduled run over the remembered directories:"}},
  };
  return program;
}

}  // namespace xylor::help

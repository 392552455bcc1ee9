// XYLOR: the desktop program.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Returns the one ProgramHelp of the desktop program, which HelpText, VersionText, ManPage and
// AnswerInfoOption read. Its options and exit statuses come from WindowProgramOptions and
// WindowProgramExitStatus, so they read the same as those of the other window-only programs that
// use them.
const ProgramHelp& XylorDesktopHelp() {
  // A function-local static is built on the first call, and concurrent first calls wait for it. It
  // lives until exit, so the returned reference stays valid. The designated initializers must
  // follow ProgramHelp's member order. The empty synopsis entry gives a usage line holding only
  // the program name.
  static const ProgramHelp program{
      .name = "XYLOR",
      .summary = "desktop program of the bark beetle phenology model",
      .synopsis = {"", "--help | --version"},
      .description =
          "XYLOR runs a configured model over a season of its weather database and shows the "
          "swarming onset and generation dates in a grid and the infestation, the development "
          "index G and the relative day length in the graph window. Side windows give the "
          "forecast, the station weights and the sun position; the query builder and table "
          "windows open the model's tables; the graph window's properties carry the chart "
          "statistics.\n\n"
          "On its first start it asks for the common directory (help page and language files) "
          "and opens the first model of the model list; without a model list it offers to "
          "install the demo model or to add a model folder. It saves the model's settings when "
          "it closes, also on SIGTERM (a logout). It is a windowed program and needs a display.",
      .options = WindowProgramOptions(),
      .commands = {},
      .exitStatus = WindowProgramExitStatus(),
      .files = {{"~/.local/share/XYLOR/modellist.ini", "The model list (NAME=directory lines)."},
                {"MODEL/IniVals.ini",
                 "The model's parameters, saved when the model is changed "
                 "and when the program closes."},
                {"MODEL/Weather.sql", "The model's weather statement."}},
      .examples = {},
  };
  return program;
}

}  // namespace xylor::help

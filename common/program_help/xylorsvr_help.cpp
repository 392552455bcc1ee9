// XYLORsvr: the table server window.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Gives every caller the same help record of the XYLORsvr window program, built once on the first
// call as a function-local static and valid until the program ends.
const ProgramHelp& XylorSvrHelp() {
  // The options and exit statuses come from the shared WindowProgramOptions and
  // WindowProgramExitStatus helpers rather than being listed here, and commands and examples are
  // left empty.
  static const ProgramHelp program{
      .name = "XYLORsvr",
      .summary = "fill the rows of a data table with the model's answers",
      .synopsis = {"", "--help | --version"},
      .description =
          "XYLORsvr opens a table file whose rows are places (longitude and latitude in "
          "degrees, altitude in m), lets the user say which field holds which quantity, pick a "
          "model and a date, and fills every row with the model library's answer: the "
          "development index, its date, the prognosis and whether short days ended "
          "development. The rows are written together when the run ends (a text table is "
          "replaced once); a run that stops at a failing row still writes the rows done before "
          "it, and one whose table cannot be written changes nothing. The message ends with the "
          "rows written and skipped. The field assignment is remembered per table in a file "
          "beside it.\n\n"
          "It is a windowed program and needs a display.",
      .options = WindowProgramOptions(),
      .commands = {},
      .exitStatus = WindowProgramExitStatus(),
      .files = {{"~/.local/share/XYLOR/modellist.ini", "The model list of the model library."},
                {"TABLE.ini",
                 "The field assignment of a table TABLE.dbf (or other extension), "
                 "beside it."}},
      .examples = {},
  };
  // Returns a reference to the one static record, never a copy.
  return program;
}

}  // namespace xylor::help

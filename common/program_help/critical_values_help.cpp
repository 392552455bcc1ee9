// OMKCriticalValues: the critical values window of the statistics library.
#include "common/program_help/program_help.h"

namespace xylor::help {

// Builds the help record on the first call and returns the same object every time after, so
// AllPrograms can keep its address. The option and exit-status lists come from the shared
// window-program helpers.
const ProgramHelp& CriticalValuesHelp() {
  static const ProgramHelp program{
      .name = "OMKCriticalValues",
      .summary = "critical values of the normal, chi-square, t and F distributions",
      .synopsis = {"", "--help | --version"},
      .description =
          "OMKCriticalValues converts between values and probabilities of the normal, "
          "chi-square, Student t and F distributions, plots their distribution functions or "
          "inverses in the graph window, and edits and saves the statistics library's mode of "
          "each distribution. Where the answer of the selected mode is more than 0.1 % off "
          "the accurate value, the row shows the accurate value beside it. It is a windowed "
          "program and needs a display.",
      .options = WindowProgramOptions(),
      .commands = {},
      .exitStatus = WindowProgramExitStatus(),
      .files = {{"OMKStatistics.ini", "The distribution modes, in the working directory."}},
      .examples = {},
  };
  // The empty synopsis form prints a usage line with the bare program name, and the second form
  // prints the info options on a line of their own.
  return program;
}

}  // namespace xylor::help

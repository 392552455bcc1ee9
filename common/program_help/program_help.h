// What each program says about itself: synopsis, description, options,
// subcommands, exit statuses, files and examples, kept once per program
// (the *_help.cpp files beside this one). Both the --help text a program
// prints and its manual page are made from it, so the two cannot drift.
// Qt-free: the programs answer --help and --version before any Qt object
// exists, and the manual page generator runs at build time.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xylor::help {

// A named item: an option ("--lat LAT"), an exit status ("2"), a file or an
// example command line, with its one-paragraph explanation.
struct Item {
  std::string_view name;
  std::string_view text;
};

// A subcommand ("xylor season ...").
struct Command {
  std::string_view name;
  // The arguments after the name, one entry per printed line.
  std::vector<std::string_view> synopsis;
  std::string_view description;  // paragraphs separated by "\n\n"
  std::vector<Item> options;
};

struct ProgramHelp {
  std::string_view name;     // the program file name, e.g. "xylor"
  std::string_view summary;  // the manual page's NAME line, after the dash
  // Ways to call the program, without the program name; empty for a program
  // with commands (their synopses stand in).
  std::vector<std::string_view> synopsis;
  std::string_view description;  // paragraphs separated by "\n\n"
  std::vector<Item> options;
  std::vector<Command> commands;
  std::vector<Item> exitStatus;
  std::vector<Item> files;
  std::vector<Item> examples;  // name: the command line, text: what it does
};

// What every window-only program answers: its options (help, version and
// Qt's -platform) and its exit statuses.
std::vector<Item> WindowProgramOptions();
std::vector<Item> WindowProgramExitStatus();

// The suite's version ("1.0.0"), from the build.
std::string_view ProjectVersion();

// Every program, in the order of the manual's SEE ALSO lines.
std::span<const ProgramHelp* const> AllPrograms();
// The program of that name, or nullptr.
const ProgramHelp* FindProgram(std::string_view name);

// The one-program texts of the *_help.cpp files.
const ProgramHelp& XylorHelp();
const ProgramHelp& XylorJsonHelp();
const ProgramHelp& XylorSqlHelp();
const ProgramHelp& XylorSvrHelp();
const ProgramHelp& XylorDesktopHelp();
const ProgramHelp& CriticalValuesHelp();

// "usage: ..." lines; for a program with commands, followed by "commands:"
// and each command's synopsis.
std::string UsageText(const ProgramHelp& program);
// The whole --help text: usage, description, options, commands (only their
// synopses), exit status, files, examples.
std::string HelpText(const ProgramHelp& program);
// The --help text of one command: its usage, description and options; nullopt
// for an unknown command.
std::optional<std::string> CommandHelpText(const ProgramHelp& program, std::string_view command);
// "<program> <version>\n".
std::string VersionText(const ProgramHelp& program);
// The manual page, section 1, in man(7) roff.
std::string ManPage(const ProgramHelp& program);

// For the windowed programs' main(): when an argument (argv[0] excluded) is
// --help, -h or --version, prints the text to out and returns 0 (the exit
// status); nullopt otherwise. Runs before any Qt object exists, so neither
// needs a display.
std::optional<int> AnswerInfoOption(const ProgramHelp& program, int argc, const char* const* argv,
                                    std::ostream& out);

}  // namespace xylor::help

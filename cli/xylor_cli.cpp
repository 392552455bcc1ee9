/*
 * Dispatches the xylor command line. RunXylor handles bare help, "help COMMAND" and --version
 * itself, then looks the first argument up in a name-sorted table and passes the remaining
 * arguments to that command. A help option anywhere after a known command name prints that
 * command's help instead of running it. An exception escaping a command becomes one line on err
 * prefixed with the command name. Argument, CSV and weather value errors give status 2; a missing
 * sun library or any other std::exception gives 1.
 */
#include "cli/xylor_cli.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/weather_csv.h"
#include "common/program_help/program_help.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

using Command = std::function<int(std::span<const std::string>, std::ostream&, std::ostream&)>;

// Most commands write to standard output only.
template <int (*Run)(std::span<const std::string>, std::ostream&)>
int OutOnly(std::span<const std::string> args, std::ostream& out, std::ostream&) {
  // The error stream is ignored here, so the wrapped command sees only out.
  return Run(args, out);
}

const std::map<std::string, Command>& Commands() {
  // Built once, on the first call. std::map keeps the names in sorted order, which
  // XylorCommandNames returns as is. Only map and serve receive err.
  static const std::map<std::string, Command> commands{
      {"season", OutOnly<SeasonCommand>},
      {"sun", OutOnly<SunCommand>},
      {"location", OutOnly<LocationCommand>},
      {"outlook", OutOnly<OutlookCommand>},
      {"krovak", OutOnly<KrovakCommand>},
      {"grid", OutOnly<GridCommand>},
      {"query", OutOnly<QueryCommand>},
      {"chart", OutOnly<ChartCommand>},
      {"map", MapCommand},
      {"serve", ServeCommand},
  };
  return commands;
}

bool IsHelpOption(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

// "help COMMAND" and "COMMAND --help": the command's own text.
int PrintCommandHelp(const std::string& name, std::ostream& out, std::ostream& err) {
  const auto text = help::CommandHelpText(help::XylorHelp(), name);
  if (!text) {
    err << "xylor: unknown command \"" << name << "\"\n" << help::UsageText(help::XylorHelp());
    return 2;
  }
  out << *text;
  return 0;
}

}  // namespace

std::vector<std::string> XylorCommandNames() {
  std::vector<std::string> names;
  for (const auto& [name, run] : Commands()) {
    names.push_back(name);
  }
  return names;
}

int RunXylor(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const help::ProgramHelp& program = help::XylorHelp();
  if (args.empty()) {
    err << help::UsageText(program);
    return 2;
  }
  // "help" with two or more words after it matches neither this test nor the one below, so it
  // reaches the table lookup, where "help" is not a command and gives status 2.
  if (IsHelpOption(args[0]) || (args[0] == "help" && args.size() == 1)) {
    out << help::HelpText(program);
    return 0;
  }
  if (args[0] == "--version") {
    out << help::VersionText(program);
    return 0;
  }
  if (args[0] == "help" && args.size() == 2) {
    return PrintCommandHelp(args[1], out, err);
  }
  const auto command = Commands().find(args[0]);
  if (command == Commands().end()) {
    err << "xylor: unknown command \"" << args[0] << "\"\n" << help::UsageText(program);
    return 2;
  }
  // Checked after the lookup, so an unknown command is reported even when --help follows it. A
  // help option at any position counts, even where it would be an option's value.
  if (std::any_of(args.begin() + 1, args.end(), IsHelpOption)) {
    return PrintCommandHelp(args[0], out, err);
  }
  // CsvError derives from std::runtime_error, so its handler must stay above the std::exception
  // one to keep status 2.
  try {
    return command->second(args.subspan(1), out, err);
  } catch (const UsageError& error) {
    err << "xylor " << args[0] << ": " << error.what() << "\n";
    return 2;
  } catch (const CsvError& error) {
    err << "xylor " << args[0] << ": " << error.what() << "\n";
    return 2;
  } catch (const WeatherValueError& error) {
    err << "xylor " << args[0] << ": " << error.what() << "\n";
    return 2;
  } catch (const SunLibraryUnavailable& error) {
    err << "xylor " << args[0] << ": " << error.what() << "\n";
    return 1;
  } catch (const std::exception& error) {
    err << "xylor " << args[0] << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace xylor

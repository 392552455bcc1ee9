#include "cli/xylor_cli.h"

#include <charconv>
#include <functional>
#include <map>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/weather_csv.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

constexpr const char* Usage =
    "usage: xylor <command> [options]\n"
    "commands:\n"
    "  season --weather FILE.csv --lat LAT --lon LON [--year Y] [--policy stop|skip]\n"
    "         [--sun-calc 0|1|2] [--coeffs rudolfov|valmor] [--altitude A] [--start-day N]\n"
    "         [--K k] [--day-length h] [--glag g] [--ref-altitude m] [--unclipped]\n"
    "         [--format table|json]\n"
    "  sun --lat LAT --lon LON --year Y [--format table|csv]\n"
    "  location --model NAME --lat LAT --lon LON --date YYYY-MM-DD [--end-date D]\n"
    "           [--altitude A] [--obs-date D --obs-g G] [--appdata DIR] [--format table|json]\n"
    "  krovak LON LAT\n"
    "  grid FILE.asc LON LAT\n"
    "  query --database PATH --sql TEXT [--param name=value ...]\n"
    "  chart show FILE.gsf|FILE.chr\n"
    "  chart write FILE.json OUT.gsf|OUT.chr\n"
    "  map --model NAME --date YYYY-MM-DD --dem FILE.asc [--out DIR] [--threads N]\n"
    "      [--tile I/N] [--appdata DIR]\n";

using Command = std::function<int(std::span<const std::string>, std::ostream&, std::ostream&)>;

// Most commands write to standard output only.
template <int (*Run)(std::span<const std::string>, std::ostream&)>
int OutOnly(std::span<const std::string> args, std::ostream& out, std::ostream&) {
  return Run(args, out);
}

const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands{
      {"season", OutOnly<SeasonCommand>},     {"sun", OutOnly<SunCommand>},
      {"location", OutOnly<LocationCommand>}, {"krovak", OutOnly<KrovakCommand>},
      {"grid", OutOnly<GridCommand>},         {"query", OutOnly<QueryCommand>},
      {"chart", OutOnly<ChartCommand>},       {"map", MapCommand},
  };
  return commands;
}

}  // namespace

int RunXylor(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << Usage;
    return args.empty() ? 2 : 0;
  }
  const auto command = Commands().find(args[0]);
  if (command == Commands().end()) {
    err << "xylor: unknown command \"" << args[0] << "\"\n" << Usage;
    return 2;
  }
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

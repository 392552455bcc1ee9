// The subcommands of xylor; each returns its exit status and throws
// UsageError or CsvError for bad input.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace xylor {

int SeasonCommand(std::span<const std::string> args, std::ostream& out);
int SunCommand(std::span<const std::string> args, std::ostream& out);
int LocationCommand(std::span<const std::string> args, std::ostream& out);
int OutlookCommand(std::span<const std::string> args, std::ostream& out);
int KrovakCommand(std::span<const std::string> args, std::ostream& out);
int GridCommand(std::span<const std::string> args, std::ostream& out);
int QueryCommand(std::span<const std::string> args, std::ostream& out);
int ChartCommand(std::span<const std::string> args, std::ostream& out);
// Progress goes to err while the map is computed.
int MapCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int ServeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace xylor

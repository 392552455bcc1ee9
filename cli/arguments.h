// "--name value" options of the xylor subcommands, parsed without the locale.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>

#include "model/parameter_bounds.h"

namespace xylor {

// A bad command line; exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The position options --lat and --lon, both required.
struct Position {
  double latitude;   // degrees north, -90..90
  double longitude;  // degrees east, -180..180
};

class Arguments {
 public:
  // valued: options taking a value; flags: options without one. Throws
  // UsageError for an unknown option, a missing value or a repeated option.
  Arguments(std::span<const std::string> args, const std::set<std::string>& valued,
            const std::set<std::string>& flags);

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  std::optional<std::string> Text(const std::string& name) const;
  std::string RequiredText(const std::string& name) const;
  std::optional<double> Number(const std::string& name) const;
  // A number that must lie in the range; the message names the bounds and
  // the unit.
  std::optional<double> Number(const std::string& name, const ValueRange& range) const;
  std::optional<int> Integer(const std::string& name) const;
  std::optional<int> Integer(const std::string& name, const ValueRange& range) const;
  // --lat and --lon, required and within their ranges.
  Position RequiredPosition() const;
  // One of the allowed words, or the fallback when the option is absent.
  std::string Choice(const std::string& name, const std::set<std::string>& allowed,
                     const std::string& fallback) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace xylor

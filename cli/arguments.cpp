/*
 * Parses "--name value" options and bare "--flag" options into a map from option name to text, and
 * converts the text only when a getter asks for it. The constructor checks each name against the
 * valued and flag sets and rejects repeats. Flags store an empty string, so Has reports them. The
 * numeric getters parse with std::from_chars and throw UsageError unless the whole text is a
 * number. The range overloads add a bounds check through InRange and RangeText.
 */
#include "cli/arguments.h"

#include <charconv>
#include <cmath>

namespace xylor {

Arguments::Arguments(std::span<const std::string> args, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (!name.starts_with("--")) {
      throw UsageError("unexpected argument \"" + name + "\"");
    }
    // The map key drops the leading "--", so "--lat 49" is stored as "lat" → "49".
    const std::string key = name.substr(2);
    // This check comes before the flag and value checks, so a repeated flag is rejected too.
    if (values_.count(key) != 0) {
      throw UsageError("option " + name + " given twice");
    }
    if (flags.count(key) != 0) {
      values_[key] = "";
    } else if (valued.count(key) != 0) {
      // A valued option that comes last on the line has no value after it.
      if (i + 1 >= args.size()) {
        throw UsageError("option " + name + " needs a value");
      }
      // The next argument is taken as the value even if it starts with "--", and the index moves
      // past it.
      values_[key] = args[++i];
    } else {
      throw UsageError("unknown option " + name);
    }
  }
}

std::optional<std::string> Arguments::Text(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::string Arguments::RequiredText(const std::string& name) const {
  auto text = Text(name);
  if (!text) {
    throw UsageError("option --" + name + " is required");
  }
  return *text;
}

std::optional<double> Arguments::Number(const std::string& name) const {
  const auto text = Text(name);
  if (!text) {
    return std::nullopt;
  }
  double value = 0;
  const char* end = text->data() + text->size();
  const auto result = std::from_chars(text->data(), end, value);
  // Rejects empty text, trailing characters ("1.5x" stops at the x), and inf or nan, which
  // from_chars accepts.
  if (text->empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw UsageError("option --" + name + ": \"" + *text + "\" is not a number");
  }
  return value;
}

std::optional<double> Arguments::Number(const std::string& name, const ValueRange& range) const {
  const auto value = Number(name);
  if (value && !InRange(range, *value)) {
    // Text is fetched again so the message quotes the option exactly as it was given.
    throw UsageError("option --" + name + ": " + *Text(name) + " is outside " + RangeText(range));
  }
  return value;
}

std::optional<int> Arguments::Integer(const std::string& name, const ValueRange& range) const {
  const auto value = Integer(name);
  if (value && !InRange(range, *value)) {
    throw UsageError("option --" + name + ": " + *Text(name) + " is outside " + RangeText(range));
  }
  return value;
}

Position Arguments::RequiredPosition() const {
  if (!Has("lat") || !Has("lon")) {
    throw UsageError("options --lat and --lon are required");
  }
  // Both options are checked for presence first so the message names both, and that also
  // guarantees the two dereferences have values.
  return {*Number("lat", LatitudeRange), *Number("lon", LongitudeRange)};
}

std::optional<int> Arguments::Integer(const std::string& name) const {
  const auto text = Text(name);
  if (!text) {
    return std::nullopt;
  }
  int value = 0;
  const char* end = text->data() + text->size();
  const auto result = std::from_chars(text->data(), end, value);
  // No finiteness check is needed for integers. from_chars reports result_out_of_range for a value
  // that does not fit, such as "3000000000" in a 32-bit int.
  if (text->empty() || result.ec != std::errc() || result.ptr != end) {
    throw UsageError("option --" + name + ": \"" + *text + "\" is not a whole number");
  }
  return value;
}

std::string Arguments::Choice(const std::string& name, const std::set<std::string>& allowed,
                              const std::string& fallback) const {
  const auto text = Text(name);
  if (!text) {
    return fallback;
  }
  if (allowed.count(*text) == 0) {
    std::string list;
    for (const auto& word : allowed) {
      // Joins the allowed words with "|" in the set's sorted order, so {"b","a"} gives "a|b".
      list += (list.empty() ? "" : "|") + word;
    }
    throw UsageError("option --" + name + ": \"" + *text + "\" is not one of " + list);
  }
  return *text;
}

}  // namespace xylor

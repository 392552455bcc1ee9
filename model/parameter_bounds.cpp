/*
 * Formats a value range for messages as "low..high unit", each bound in fixed decimal notation.
 */
#include "model/parameter_bounds.h"

#include <charconv>

namespace xylor {
namespace {

std::string BoundText(double value) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace

std::string RangeText(const ValueRange& range) {
  std::string text = BoundText(range.Low) + ".." + BoundText(range.High);
  // A null or empty unit adds nothing, not even the space.
  if (range.Unit != nullptr && range.Unit[0] != '\0') {
    text += std::string(" ") + range.Unit;
  }
  return text;
}

}  // namespace xylor

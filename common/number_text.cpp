/*
 * Formats floats and doubles in std::to_chars' shortest round-trip form, widens a float through
 * that text, and narrows a double only when it fits the float range.
 */
#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace xylor {

std::string ShortestText(double value) {
  char text[32];  // "-2.2250738585072014e-308" is the longest
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string ShortestText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

double FloatAsWritten(float value) {
  if (!std::isfinite(value)) {
    return value;
  }
  const std::string text = ShortestText(value);
  double result = value;
  // Reading back the float's shortest text gives the nearest double: 259.3f becomes 259.3, not
  // 259.29998779296875. If parsing fails, result keeps the plain widening.
  std::from_chars(text.data(), text.data() + text.size(), result);
  return result;
}

std::optional<float> FloatInRange(double value) {
  if (!std::isfinite(value) || std::abs(value) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  return static_cast<float>(value);
}

}  // namespace xylor

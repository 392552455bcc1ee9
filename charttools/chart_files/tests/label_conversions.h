// The conversions in a printf-style label format, counted on their own
// ("%%" is a literal percent), to check what the format reader produces
// without trusting it. Shared by the tests and the settings fuzz target.
#pragma once

#include <cstddef>
#include <string_view>

namespace xylor::chart {

inline int LabelConversions(std::string_view format) {
  int count = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      if (i + 1 < format.size() && format[i + 1] == '%') {
        ++i;
      } else {
        ++count;
      }
    }
  }
  return count;
}

}  // namespace xylor::chart

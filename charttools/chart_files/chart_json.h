// A chart settings file (".gsf") or complete chart file (".chr") document as
// JSON, and back. Record fields, flags and series go by name; extended reals
// are decimal text that reads back to the same 80 bits; colours are the
// files' platform colour values (0x00BBGGRR, or a system colour constant) as
// unsigned numbers. Qt-free.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "charttools/chart_files/chart_document.h"

namespace xylor::chart {

// A JSON text that does not describe a chart; what() names the place.
class ChartJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ChartFileKind { kSettings, kChart };

// The deepest nesting of arrays and objects a chart document is read with;
// its own structure needs five levels.
inline constexpr int kMaxChartJsonDepth = 32;

// Colours of a document whose JSON leaves them out (platform colour values,
// 0x00BBGGRR): a white chart, and series in turn red, green, blue, orange,
// purple, teal, maroon and dark gray. Fonts are black.
inline constexpr std::int32_t kDefaultChartColor = 0x00FFFFFF;
inline constexpr std::int32_t kDefaultSeriesColors[] = {
    0x000000FF, 0x00008000, 0x00FF0000, 0x000080FF, 0x00800080, 0x00808000, 0x00000080, 0x00404040};

// Pretty-printed UTF-8 JSON ending in a newline; a settings file shows its
// record and flags only.
std::string ChartToJson(ChartFileKind kind, const ChartDocument& document);

// Reads a document written by ChartToJson (members may be left out; a
// leading UTF-8 byte order mark is skipped). Throws ChartJsonError for text
// that is not UTF-8 JSON, nests deeper than kMaxChartJsonDepth, has a
// number out of the range of a double, an unknown member or a value of the
// wrong type or range, or text the files' code page (Windows-1250) cannot
// hold.
ChartDocument ChartFromJson(std::string_view text);

}  // namespace xylor::chart

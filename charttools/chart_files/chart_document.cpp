/*
 * Turns series kind codes and chart-type use flags into their display names. Each lookup is a
 * fixed table indexed by the code, and a bounds check guards it, so a code read from a file never
 * indexes outside the table.
 */
#include "charttools/chart_files/chart_document.h"

namespace xylor::chart {

// The table follows the SeriesKindCode values in order. For example, kind 10 gives "Bubble", while
// kind 0, a negative kind or kind 12 and above all give "?" from slot 0.
std::string_view SeriesKindShortName(std::int32_t kind) {
  static constexpr std::string_view kNames[] = {"?",     "Point", "Line",   "FLine",
                                                "Area",  "Bar",   "HBar",   "Pie",
                                                "Arrow", "Gantt", "Bubble", "Shape"};
  // The range check runs before the index, so any int32 read from a file is accepted.
  return kind >= 0 && kind < 12 ? kNames[kind] : kNames[0];
}

// The names follow the ChartTypeUseFlag order, so flag kUseLegendWidth (10) gives "Legend Width".
std::string_view ChartTypeUseName(int flag) {
  static constexpr std::string_view kNames[kChartTypeUseCount] = {"Title",
                                                                  "Title Font",
                                                                  "Left Axis Scale",
                                                                  "Left Axis Format",
                                                                  "Left Axis Grid",
                                                                  "Bottom Axis Scale",
                                                                  "Bottom Axis Format",
                                                                  "Bottom Axis Grid",
                                                                  "Border",
                                                                  "Legend",
                                                                  "Legend Width",
                                                                  "Legend Font",
                                                                  "Bevel",
                                                                  "Color"};
  // Out of range, the result is an empty view rather than a placeholder name, so callers can tell
  // a bad flag apart from a real caption.
  return flag >= 0 && flag < kChartTypeUseCount ? kNames[flag] : std::string_view();
}

}  // namespace xylor::chart

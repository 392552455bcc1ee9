// Which values of a chart settings record a chart can take. A file may hold
// anything (NaN, +-1e308, a minimum above its maximum, a font of -5 points); a
// value a chart cannot show sensibly is not applied, and the user is told
// which values were left out. Qt-free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charttools/chart_files/chart_document.h"

namespace xylor::chart {

enum class AxisKind { kValue, kDate };

// Date values (days from 30 Dec 1899) from 1 Jan 100 to 31 Dec 9999, the
// platform's date range.
constexpr double kFirstAxisDate = -657434;
constexpr double kLastAxisDate = 2958466;
// The largest end of a value axis: ticks and labels come from the span, which
// must stay finite.
constexpr double kLargestAxisValue = 1e300;
// An increment that gives more ticks than this is left to the axis.
constexpr double kMostTicks = 1000;

// Finite ends within the bounds of the kind, the minimum below the maximum by
// more than rounding (an axis whose ends compare equal draws nothing).
bool AxisRangeUsable(double minimum, double maximum, AxisKind kind);
// 0 lets the axis choose its ticks; otherwise a finite step above 0 that
// gives at most kMostTicks ticks over the range.
bool AxisIncrementUsable(double increment, double minimum, double maximum);

bool FontSizeUsable(std::int32_t points);       // 1..500
bool BevelWidthUsable(std::int32_t width);      // 0..100
bool LegendColorWidthUsable(std::int32_t pct);  // 0..100

// A date format ("dd.mm.yyyy", "hh:nn"): letters of dates outside quotes, and
// neither "%" nor the digits "0" and "#" of a number format. A value axis
// passes such a format by (it belongs to a date axis).
bool IsDateFormat(std::string_view format);

// What of an axis's scale loading applies: everything, all but the increment
// (the axis then chooses its ticks), or nothing (the axis stays as it was).
enum class ScaleUse { kAll, kWithoutIncrement, kNone };
ScaleUse CheckAxisScale(const AxisRec& axis, AxisKind kind);

// The values of the flagged parts that cannot be used, one line each
// ("left axis scale: minimum 10, maximum 5"), for axes of the given kinds.
// The values formats are included for value axes.
std::vector<std::string> UnusableSettings(const ChartPropRec& record, const ChartTypeUse& use,
                                          AxisKind left, AxisKind bottom);

// The one message that lists them.
std::string UnusableSettingsMessage(const std::vector<std::string>& lines);

// A number as the lines show it ("1e+308", "nan", "2.5").
std::string ValueText(double value);

}  // namespace xylor::chart

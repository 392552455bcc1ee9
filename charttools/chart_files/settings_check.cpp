/*
 * Decides which chart settings can be applied and words those that cannot. The Usable predicates
 * test single values, and CheckAxisScale grades an axis's range and increment. UnusableSettings
 * runs these checks on the parts whose use flag is set and gathers one line per refused value,
 * which UnusableSettingsMessage joins under a heading.
 */
#include "charttools/chart_files/settings_check.h"

#include "charttools/chart_files/axis_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace xylor::chart {

bool AxisRangeUsable(double minimum, double maximum, AxisKind kind) {
  // !(minimum < maximum) also catches NaN and equal ends.
  if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum)) {
    return false;
  }
  if (kind == AxisKind::kDate) {
    // A date axis needs a second or more between its ends.
    return minimum >= kFirstAxisDate && maximum < kLastAxisDate && maximum - minimum >= 1.0 / 86400;
  }
  // The span must exceed a 1e10th of the larger end: 1e6 to 1e6 + 1e-5 has span × 1e10 = 1e5,
  // below 1e6, so it is refused.
  const double magnitude = std::max(std::fabs(minimum), std::fabs(maximum));
  return magnitude <= kLargestAxisValue && (maximum - minimum) * 1e10 > magnitude;
}

bool AxisIncrementUsable(double increment, double minimum, double maximum) {
  // Zero is accepted whatever the range.
  if (increment == 0) {
    return true;
  }
  // Example: 0 to 100 with increment 0.001 asks for 100000 steps and is refused when that exceeds
  // kMostTicks; a negative or NaN increment is refused.
  return std::isfinite(increment) && increment > 0 && (maximum - minimum) / increment <= kMostTicks;
}

bool FontSizeUsable(std::int32_t points) {
  return points >= 1 && points <= 500;
}

bool BevelWidthUsable(std::int32_t width) {
  return width >= 0 && width <= 100;
}

bool LegendColorWidthUsable(std::int32_t pct) {
  return pct >= 0 && pct <= 100;
}

// Quoted text is skipped: "dd.mm.yyyy" is a date format, "'h'" is not since its only letter is
// quoted, and "0.0 s" is not because of its 0.
bool IsDateFormat(std::string_view format) {
  static constexpr std::string_view kDateLetters = "dmyhnsDMYHNS";
  bool dateLetter = false;
  char quote = 0;
  for (const char c : format) {
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '%' || c == '0' || c == '#') {
      return false;  // a number's ("0.0 s" is seconds, not a date)
    } else if (kDateLetters.find(c) != std::string_view::npos) {
      dateLetter = true;
    }
  }
  return dateLetter;
}

// The increment counts only once the range passes: a bad increment keeps the range
// (kWithoutIncrement), while a bad range drops both.
ScaleUse CheckAxisScale(const AxisRec& axis, AxisKind kind) {
  if (axis.automatic) {
    return ScaleUse::kAll;
  }
  if (!AxisRangeUsable(axis.minimum, axis.maximum, kind)) {
    return ScaleUse::kNone;
  }
  // A date axis has no increment of its own.
  if (kind == AxisKind::kValue &&
      !AxisIncrementUsable(axis.increment, axis.minimum, axis.maximum)) {
    return ScaleUse::kWithoutIncrement;
  }
  return ScaleUse::kAll;
}

std::string ValueText(double value) {
  char buffer[32];
  // %.15g keeps the message lines short, so 0.1 shows as 0.1 rather than as its full binary
  // expansion.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

namespace {

void CheckAxis(const AxisRec& a, AxisKind kind, bool scale, bool format, const std::string& name,
               std::vector<std::string>& lines) {
  if (scale) {
    switch (CheckAxisScale(a, kind)) {
      case ScaleUse::kNone:
        lines.push_back(name + " scale: minimum " + ValueText(a.minimum) + ", maximum " +
                        ValueText(a.maximum));
        break;
      case ScaleUse::kWithoutIncrement:
        lines.push_back(name + " increment: " + ValueText(a.increment));
        break;
      case ScaleUse::kAll:
        break;
    }
  }
  if (!format) {
    return;
  }
  // An empty format passes, and a date format is not parsed as a number format; the font sizes
  // below fall under the same format flag.
  if (kind == AxisKind::kValue && !a.valuesFormat.empty() && !IsDateFormat(a.valuesFormat)) {
    if (const ParsedNumberFormat parsed = ParseNumberFormat(a.valuesFormat); !parsed.format) {
      lines.push_back(name + " values format \"" + a.valuesFormat + "\": " + parsed.error);
    }
  }
  if (!FontSizeUsable(a.labelsFont.size)) {
    lines.push_back(name + " labels font size: " + std::to_string(a.labelsFont.size));
  }
  if (!FontSizeUsable(a.titleFont.size)) {
    lines.push_back(name + " title font size: " + std::to_string(a.titleFont.size));
  }
}

}  // namespace

// Parts whose flag is clear are not checked, so a bad value there adds no line; an empty result
// means every checked value is usable.
std::vector<std::string> UnusableSettings(const ChartPropRec& r, const ChartTypeUse& use,
                                          AxisKind left, AxisKind bottom) {
  std::vector<std::string> lines;
  if (use[kUseTitleFont] && !FontSizeUsable(r.titleFont.size)) {
    lines.push_back("title font size: " + std::to_string(r.titleFont.size));
  }
  CheckAxis(r.leftAxis, left, use[kUseLeftAxisScale], use[kUseLeftAxisFormat], "left axis", lines);
  CheckAxis(r.bottomAxis, bottom, use[kUseBottomAxisScale], use[kUseBottomAxisFormat],
            "bottom axis", lines);
  if (use[kUseLegendWidth] && !LegendColorWidthUsable(r.legendColorWidth)) {
    lines.push_back("legend colour width: " + std::to_string(r.legendColorWidth));
  }
  if (use[kUseLegendFont] && !FontSizeUsable(r.legendFont.size)) {
    lines.push_back("legend font size: " + std::to_string(r.legendFont.size));
  }
  if (use[kUseBevel] && !BevelWidthUsable(r.bevelWidth)) {
    lines.push_back("bevel width: " + std::to_string(r.bevelWidth));
  }
  return lines;
}

std::string UnusableSettingsMessage(const std::vector<std::string>& lines) {
  // With an empty list only the heading is returned.
  std::string message = "These settings of the file cannot be used and were not applied:";
  for (const std::string& line : lines) {
    message += "\n" + line;
  }
  return message;
}

}  // namespace xylor::chart

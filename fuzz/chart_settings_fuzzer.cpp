// Any bytes as a chart settings file: a record and flags, or refused, never a
// crash; what was read writes back to bytes that read the same again. What was
// read also goes through the checks loading makes: a values format becomes a
// label format of exactly one conversion whose output is bounded for any
// value, and a scale the checks pass gives finite ticks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "charttools/chart_files/axis_format.h"
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/settings_check.h"
#include "charttools/chart_files/tests/label_conversions.h"

namespace {

using namespace xylor::chart;

void CheckFormat(const std::string& text) {
  const ParsedNumberFormat parsed = ParseNumberFormat(text);
  if (parsed.format.has_value() == !parsed.error.empty()) {
    __builtin_trap();  // understood, or refused with a reason
  }
  if (!parsed.format) {
    return;
  }
  const NumberFormat& f = *parsed.format;
  if (f.precision < 0 || f.precision > kMaxFormatPrecision || f.width < 0 ||
      f.width > kMaxFormatWidth || f.prefix.find('%') != std::string::npos) {
    __builtin_trap();
  }
  if (LabelConversions(LabelFormat(f)) != 1) {
    __builtin_trap();
  }
  // The longest number: 309 digits of 1e308, a sign, the point and the
  // decimals; the width may pad it.
  const std::size_t longest = f.prefix.size() + f.suffix.size() + 330;
  for (const double v : {-1e308, -1.5, std::nan("")}) {
    if (FormatNumber(f, v).size() > longest) {
      __builtin_trap();
    }
  }
}

void CheckScale(const AxisRec& a) {
  for (const AxisKind kind : {AxisKind::kValue, AxisKind::kDate}) {
    const ScaleUse use = CheckAxisScale(a, kind);
    if (a.automatic || use == ScaleUse::kNone) {
      continue;
    }
    const double span = a.maximum - a.minimum;
    if (!std::isfinite(span) || !(span > 0)) {
      __builtin_trap();
    }
    if (kind == AxisKind::kValue && use == ScaleUse::kAll && a.increment != 0 &&
        !(std::isfinite(span / a.increment) && span / a.increment <= kMostTicks)) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = ReadSettingsFile(std::span(data, size));
  if (!file) {
    if (size >= kChartPropRecSize) {
      __builtin_trap();  // only a file shorter than the record is refused
    }
    return 0;
  }
  const Bytes once = WriteSettingsFile(file->record, file->use);
  const auto again = ReadSettingsFile(once);
  if (!again || WriteSettingsFile(again->record, again->use) != once) {
    __builtin_trap();
  }
  const ChartPropRec& r = file->record;
  CheckFormat(r.leftAxis.valuesFormat);
  CheckFormat(r.bottomAxis.valuesFormat);
  CheckScale(r.leftAxis);
  CheckScale(r.bottomAxis);
  for (const AxisKind kind : {AxisKind::kValue, AxisKind::kDate}) {
    const auto lines = UnusableSettings(r, file->use, kind, kind);
    if (!lines.empty() && UnusableSettingsMessage(lines).empty()) {
      __builtin_trap();
    }
  }
  return 0;
}

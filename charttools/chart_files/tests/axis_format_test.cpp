// Axis values formats from files and from typing: what is understood, the
// label format made from it (one conversion, "%" doubled), and what is
// refused; the checks of the values a settings record may hold.
#include "charttools/chart_files/axis_format.h"
#include "charttools/chart_files/settings_check.h"
#include "charttools/chart_files/tests/label_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace xylor::chart {
namespace {

TEST(AxisFormatTest, UnderstoodFormatsGiveOneSafeConversion) {
  struct Case {
    const char* text;
    const char* labelFormat;
    double value;
    const char* shown;  // in the "C" locale
  } cases[] = {
      {"0.00", "%.2f", 3.14159, "3.14"},
      {"0", "%.0f", 2.5001, "3"},
      {"#,##0.0", "%'.1f", 1234.56, "1234.6"},  // no grouping character in "C"
      {"0.0E+00", "%.1E", 12345, "1.2E+04"},
      {"0.000e-0", "%.3e", 0.5, "5.000e-01"},
      {"000.0", "%05.1f", 4.5, "004.5"},
      {"0.0 °C", "%.1f °C", 21.25, "21.2 °C"},
      {"0.0\"%\"", "%.1f%%", 12.5, "12.5%"},
      {"0.00;-0.00;zero", "%.2f", -1, "-1.00"},  // the first section counts
      {"'ca. '0.0", "ca. %.1f", 3, "ca. 3.0"},
      // Digits 1 to 9 among the placeholders are a sample of the number;
      // the text around it stays text, the sign goes with the number.
      {"100%", "%.0f%%", 5, "5%"},
      {"100%", "%.0f%%", -1, "-1%"},
      {"12.50 kg", "%.2f kg", 3, "3.00 kg"},
      {"CO2 0.0", "CO2 %.1f", 1.26, "CO2 1.3"},
      {"%.2f", "%.2f", 3.14159, "3.14"},
      {"%g", "%.6g", 0.000125, "0.000125"},
      {"%d", "%.0f", 41.7, "42"},
      {"%5.1e", "%5.1e", 1500, "1.5e+03"},
      {"%+.1f mm", "%+.1f mm", 2, "+2.0 mm"},
      {"%.1f%%", "%.1f%%", 50, "50.0%"},
      {"T = %.1f °C (100 %)", "T = %.1f °C (100 %%)", 5, "T = 5.0 °C (100 %)"},
      {"%ld", "%.0f", 7, "7"},
      {"%.15f", "%.15f", 0.5, "0.500000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedNumberFormat parsed = ParseNumberFormat(c.text);
    ASSERT_TRUE(parsed.format) << parsed.error;
    const std::string label = LabelFormat(*parsed.format);
    EXPECT_EQ(label, c.labelFormat);
    EXPECT_EQ(LabelConversions(label), 1);
    EXPECT_EQ(FormatNumber(*parsed.format, c.value), c.shown);
  }
}

// A format that would label neighbouring ticks alike gets the digits the
// ticks need; one that tells them apart stays as it is.
TEST(AxisFormatTest, TicksGetDigitsEnoughToTellThemApart) {
  const struct {
    const char* text;
    double first, step;
    int count;
    const char* labelFormat;
  } cases[] = {
      {"0", 0, 0.5, 9, "%.1f"},          // 3.5 would be "4"
      {"0", 0, 1, 5, "%.0f"},            // enough already
      {"0.0", 0, 0.25, 5, "%.2f"},       // 0.25 and 0.5 need two
      {"%d", 0, 0.2, 6, "%.1f"},         // a whole number becomes fixed
      {"100%", 0, 0.5, 9, "%.1f%%"},     // the text stays
      {"000", 0, 0.5, 3, "%05.1f"},      // padding grows with the decimals
      {"0.0E+00", 1000, 10, 5, "%.2E"},  // 1.00E+03 and 1.01E+03
      {"%g", 0, 1e-7, 4, "%.6g"},
      {"0", 0, 1e-300, 3, "%.15f"},  // no more than a double holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + std::string(" step ") + std::to_string(c.step));
    const ParsedNumberFormat parsed = ParseNumberFormat(c.text);
    ASSERT_TRUE(parsed.format) << parsed.error;
    EXPECT_EQ(LabelFormat(FormatForTicks(*parsed.format, c.first, c.step, c.count)), c.labelFormat);
  }
}

TEST(AxisFormatTest, FormatsThatCannotBeUsedAreRefusedWithAReason) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"%.99999f", "a precision above 15"},
      {"%99999d", "a width above 30"},
      {"%.16g", "a precision above 15"},
      {"%x%x%x%p", "%x shows no number of an axis"},
      {"%s", "%s shows no number of an axis"},
      {"%n", "%n shows no number of an axis"},
      {"%p", "%p shows no number of an axis"},
      {"%c", "%c shows no number of an axis"},
      {"%*d", "a width or precision taken from elsewhere (*)"},
      {"%.*f", "a width or precision taken from elsewhere (*)"},
      {"%f %f", "more than one number"},
      {"%%", "no digit (0 or #)"},
      {"abc", "no digit (0 or #)"},
      {"%% %.1f", "a % before the number"},
      {"%0.0", "a % before the number"},
      {"0.0000000000000000", "more than 15 decimals"},
      {"0.0 0", "text inside the number"},
      {"0.0\n", "a control character"},
      {"", "no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedNumberFormat parsed = ParseNumberFormat(c.text);
    EXPECT_FALSE(parsed.format);
    EXPECT_EQ(parsed.error, c.error);
  }
  EXPECT_EQ(ParseNumberFormat(std::string(256, '0')).error, "longer than 255 characters");
  EXPECT_TRUE(ParseNumberFormat(std::string(15, '0')).format);
}

TEST(SettingsCheckTest, AxisScalesAChartCanShow) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double min, max, increment;
    AxisKind kind;
    ScaleUse use;
  } cases[] = {
      {10, 20, 2.5, AxisKind::kValue, ScaleUse::kAll},
      {10, 20, 0, AxisKind::kValue, ScaleUse::kAll},  // 0: the axis chooses its ticks
      {-1e308, 1e308, 0, AxisKind::kValue, ScaleUse::kNone},
      {nan, 5, 1, AxisKind::kValue, ScaleUse::kNone},
      {0, inf, 1, AxisKind::kValue, ScaleUse::kNone},
      {20, 10, 1, AxisKind::kValue, ScaleUse::kNone},
      {5, 5, 1, AxisKind::kValue, ScaleUse::kNone},
      {1e15, 1e15 + 1, 0, AxisKind::kValue, ScaleUse::kNone},  // ends that compare equal
      {0, 10, -1, AxisKind::kValue, ScaleUse::kWithoutIncrement},
      {0, 10, nan, AxisKind::kValue, ScaleUse::kWithoutIncrement},
      {0, 10, 1e-300, AxisKind::kValue, ScaleUse::kWithoutIncrement},
      {0, 10, 0.01, AxisKind::kValue, ScaleUse::kAll},
      {45000, 45100, -1, AxisKind::kDate, ScaleUse::kAll},  // no increment of its own
      {45000, 3e6, 0, AxisKind::kDate, ScaleUse::kNone},    // after 9999
      {-1e6, 45000, 0, AxisKind::kDate, ScaleUse::kNone},   // before the year 100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << " " << c.max << " " << c.increment);
    AxisRec axis;
    axis.automatic = false;
    axis.minimum = c.min;
    axis.maximum = c.max;
    axis.increment = c.increment;
    EXPECT_EQ(CheckAxisScale(axis, c.kind), c.use);
    axis.automatic = true;  // an automatic axis uses none of them
    EXPECT_EQ(CheckAxisScale(axis, c.kind), ScaleUse::kAll);
  }
}

TEST(SettingsCheckTest, UnusableValuesAreNamedForTheFlaggedParts) {
  ChartPropRec r;
  r.titleFont.size = -5;
  r.leftAxis.automatic = false;
  r.leftAxis.minimum = 1e308;
  r.leftAxis.maximum = std::nan("");
  r.leftAxis.valuesFormat = "%x%x%x%p";
  r.bottomAxis.automatic = false;
  r.bottomAxis.minimum = 0;
  r.bottomAxis.maximum = 10;
  r.bottomAxis.increment = -2;
  r.bottomAxis.valuesFormat = "dd.mm.yyyy";  // a date axis's: passed by
  r.bottomAxis.labelsFont.size = 100000;
  r.legendColorWidth = -1;
  r.bevelWidth = 1 << 30;
  const std::vector<std::string> all =
      UnusableSettings(r, kAllParts, AxisKind::kValue, AxisKind::kValue);
  EXPECT_EQ(all, (std::vector<std::string>{
                     "title font size: -5",
                     "left axis scale: minimum 1e+308, maximum nan",
                     "left axis values format \"%x%x%x%p\": %x shows no number of an axis",
                     "bottom axis increment: -2",
                     "bottom axis labels font size: 100000",
                     "legend colour width: -1",
                     "bevel width: 1073741824",
                 }));
  ChartTypeUse use{};
  use[kUseBottomAxisScale] = true;
  EXPECT_EQ(UnusableSettings(r, use, AxisKind::kValue, AxisKind::kValue),
            (std::vector<std::string>{"bottom axis increment: -2"}));
  // The same record on a date bottom axis: 0..10 are dates of 1899/1900.
  EXPECT_TRUE(UnusableSettings(r, use, AxisKind::kValue, AxisKind::kDate).empty());
  // Formats of a date axis are told from those of numbers with units.
  EXPECT_TRUE(IsDateFormat("dd.mm.yyyy hh:nn"));
  EXPECT_TRUE(IsDateFormat("mmm 'week' d"));
  EXPECT_FALSE(IsDateFormat("0.0 s"));
  EXPECT_FALSE(IsDateFormat("%d days"));
  EXPECT_FALSE(IsDateFormat("'dd'"));
  EXPECT_EQ(UnusableSettingsMessage({"a", "b"}),
            "These settings of the file cannot be used and were not applied:\na\nb");
}

}  // namespace
}  // namespace xylor::chart

// The 10-byte extended reals and the Windows-1250 text of the chart files.
#include "charttools/chart_files/extended.h"
#include "charttools/chart_files/ansi_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace xylor::chart {
namespace {

// Byte patterns worked out from the format (sign, exponent + 16383, mantissa
// with its integer bit) with exact fractions; 0.1 is the x87 constant
// 3FFB CCCCCCCCCCCCCCCD, the nearest extended value.
struct ExtendedCase {
  const char* id;
  long double value;
  ExtendedBytes bytes;
};
const ExtendedCase kExtendedCases[] = {
    {"one", 1.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F}},
    {"minus 2.5", -2.5L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0xC0}},
    {"date 45123.5", 45123.5L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x43, 0xB0, 0x0E, 0x40}},
    {"half", 0.5L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFE, 0x3F}},
    {"zero", 0.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"minus zero", -0.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {"double 0.1", 0.1, {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}},
    {"infinity",
     std::numeric_limits<long double>::infinity(),
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x7F}},
    {"minus infinity",
     -std::numeric_limits<long double>::infinity(),
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF}},
    // The smallest double, 2^-1074, is a normal extended value.
    {"smallest double",
     std::numeric_limits<double>::denorm_min(),
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xCD, 0x3B}},
};

TEST(ExtendedTest, KnownValuesHaveKnownBytesBothWays) {
  for (const auto& c : kExtendedCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(EncodeExtended(c.value), c.bytes);
    const long double back = DecodeExtended(c.bytes.data());
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(std::signbit(back), std::signbit(c.value));
  }
}

TEST(ExtendedTest, NanAndOddPatternsDecodeWithoutTrapping) {
  const ExtendedBytes quietNan = EncodeExtended(std::numeric_limits<long double>::quiet_NaN());
  EXPECT_EQ(quietNan[7], 0xC0);
  EXPECT_EQ(quietNan[9] & 0x7F, 0x7F);
  EXPECT_TRUE(std::isnan(DecodeExtended(quietNan.data())));

  // Unnormal (integer bit clear, exponent set): the value its bits describe,
  // 0.5 * 2^0 here; pseudo-denormal: exponent 0 with the integer bit set.
  const ExtendedBytes unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
  EXPECT_EQ(DecodeExtended(unnormal.data()), 0.5L);
  const ExtendedBytes pseudoDenormal = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00};
  EXPECT_GT(DecodeExtended(pseudoDenormal.data()), 0.0L);
  const ExtendedBytes pseudoNan = {1, 0, 0, 0, 0, 0, 0, 0x00, 0xFF, 0x7F};
  EXPECT_TRUE(std::isnan(DecodeExtended(pseudoNan.data())));
}

TEST(ExtendedTest, TextRoundTripsEveryBit) {
  const long double third = 1.0L / 3.0L;
  const long double cases[] = {
      45123.5L, -2.5L, 0.1L, third, 1e-4940L, 1.1897e4932L, std::nextafter(1.0L, 2.0L)};
  for (const long double value : cases) {
    const std::string text = ExtendedToText(value);
    SCOPED_TRACE(text);
    const auto back = ExtendedFromText(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(EncodeExtended(*back), EncodeExtended(value));
  }
  EXPECT_EQ(ExtendedToText(45123.5L), "45123.5");
  EXPECT_EQ(EncodeExtended(*ExtendedFromText("0.1")),
            (ExtendedBytes{0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xFB, 0x3F}));
  EXPECT_EQ(ExtendedFromText("-inf"), -std::numeric_limits<long double>::infinity());
  EXPECT_TRUE(std::isnan(*ExtendedFromText("nan")));
  for (const char* bad : {"", "1,5", "1.5x", " 1", "0x10", "1e99999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ExtendedFromText(bad).has_value());
  }
}

TEST(AnsiTextTest, CentralEuropeanTextIsWindows1250) {
  // Bytes from the Windows-1250 code chart.
  EXPECT_EQ(Utf8ToAnsi("Příliš žluťoučký kůň"),
            "P\xF8\xED\x6C\x69\x9A \x9E\x6C\x75\x9D\x6F\x75\xE8\x6B\xFD \x6B\xF9\xF2");
  EXPECT_EQ(AnsiToUtf8("\x80 \x8A\xB9"), "€ Šą");
  // Characters the code page lacks and broken UTF-8 become '?'.
  EXPECT_EQ(Utf8ToAnsi("α \xC3 日"), "? ? ?");
}

TEST(AnsiTextTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) {
    all += static_cast<char>(b);
  }
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

}  // namespace
}  // namespace xylor::chart

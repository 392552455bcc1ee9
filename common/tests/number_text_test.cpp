/*
 * Tests the shortest text that reads back to the same double, the widening of a float to the
 * double of its written digits, and the range check that narrows a double to a float.
 */
#include "common/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace xylor {
namespace {

TEST(ShortestText, ReadsBackAndCarriesNoExtraDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.0, "-2"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {-9999.99, "-9999.99"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = ShortestText(c.value);
    EXPECT_EQ(text, c.text);
    double back = 0;
    // Reading the text back must give exactly the same value, so the shortest form never drops
    // bits. For example, 0.1 + 0.2 needs 17 digits.
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, c.value);
  }
  EXPECT_EQ(ShortestText(512.3f), "512.3");  // not the double's 512.2999877929688
  EXPECT_EQ(ShortestText(std::numeric_limits<double>::infinity()), "inf");
}

TEST(FloatAsWritten, IsTheDoubleOfTheFloatsText) {
  EXPECT_EQ(FloatAsWritten(259.3f), 259.3);
  EXPECT_EQ(FloatAsWritten(512.3f), 512.3);
  EXPECT_EQ(FloatAsWritten(0.5f), 0.5);
  EXPECT_TRUE(std::isinf(FloatAsWritten(std::numeric_limits<float>::infinity())));
}

TEST(FloatInRange, RefusesWhatAFloatCannotHold) {
  const double max = std::numeric_limits<float>::max();
  EXPECT_EQ(FloatInRange(300.0), 300.0f);
  EXPECT_EQ(FloatInRange(max), std::numeric_limits<float>::max());
  EXPECT_EQ(FloatInRange(-max), -std::numeric_limits<float>::max());
  // std::nextafter(max, 1e300) is the first double above the float maximum. Together with NaN and
  // infinity this shows that only finite values within plus or minus that maximum pass.
  for (double refused : {1e39, -1e39, std::nextafter(max, 1e300), std::nan(""),
                         std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(FloatInRange(refused).has_value());
  }
}

}  // namespace
}  // namespace xylor

// The request documents' JSON reader and writer: what is JSON, what comes
// back unchanged, and what numbers convert to.
#include "json_processor/json_text.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace xylor::json {
namespace {

// Reads the text with the given nesting limit and writes the tree back, or gives nullopt when Read
// refuses it; the default limit of 512 is high enough that only the text itself can be at fault.
std::optional<std::string> RoundTrip(const std::string& text, int maxDepth = 512) {
  rapidjson::Document document;
  QString why;
  // Read takes a pointer and a length rather than a C string, so bytes after an embedded NUL still
  // count, as the "NulInString" case of five bytes relies on.
  if (!Read(text.data(), text.size(), maxDepth, document, &why)) {
    return std::nullopt;
  }
  return Write(document).toStdString();
}

// Every case is read with a nesting limit of 3, so "TooDeep" with four arrays fails only on depth;
// the last check shows three nested arrays still pass at that limit, so the limit counts levels
// inclusively.
TEST(JsonText, RefusesWhatIsNotJson) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Empty", ""},
      {"OnlySpace", " \n\t"},
      {"TwoValues", "{} {}"},
      {"TrailingComma", R"({"a":1,})"},
      {"TrailingCommaInArray", "[1,]"},
      {"MissingColon", R"({"a" 1})"},
      {"NameNotAString", "{a:1}"},
      {"NumberAsName", "{1:1}"},
      {"UnclosedObject", R"({"a":1)"},
      {"UnclosedArray", "[1"},
      {"UnclosedString", R"(["a)"},
      {"LeadingZero", "01"},
      {"LeadingPlus", "+1"},
      {"PointWithoutDigits", "1."},
      {"FractionWithoutInteger", ".5"},
      {"ExponentWithoutDigits", "1e+"},
      {"MinusAlone", "-"},
      {"NotANumber", "NaN"},
      {"Infinity", "-Infinity"},
      {"CapitalLiteral", "True"},
      {"CutLiteral", "nul"},
      {"SingleQuotes", "['a']"},
      {"ControlCharacterInString", std::string("[\"a\x01\"]")},
      {"NulInString", std::string("[\"a\0\"]", 5)},
      {"UnknownEscape", R"(["\x"])"},
      {"ShortUnicodeEscape", R"(["\u12"])"},
      {"LoneHighSurrogate", R"(["\ud800"])"},
      {"HighSurrogateThenLetter", R"(["\ud800x"])"},
      {"LoneLowSurrogate", R"(["\udc00"])"},
      {"TwoHighSurrogates", R"(["\ud800\ud800"])"},
      {"BadUtf8", "[\"\xC3\x28\"]"},
      {"OverlongUtf8", "[\"\xC0\x80\"]"},
      {"OverlongThreeBytes", "[\"\xE0\x80\xAF\"]"},
      {"EncodedSurrogate", "[\"\xED\xA0\x80\"]"},
      {"AboveUnicode", "[\"\xF4\x90\x80\x80\"]"},
      {"CutUtf8", "[\"\xE2\x82\"]"},
      {"ByteOrderMarkNotSkippedHere", "\xEF\xBB\xBF{}"},
      {"BytesOutsideStrings",
       "\xEF"
       "0E00106"},
      {"TooDeep", std::string(4, '[') + std::string(4, ']')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rapidjson::Document document;
    QString why;
    EXPECT_FALSE(Read(c.text.data(), c.text.size(), 3, document, &why));
    // Each refusal must name a byte position in its reason, whatever the kind of fault.
    EXPECT_TRUE(why.contains(QStringLiteral("(at byte "))) << why.toStdString();
    // A refused read leaves the document null, so a caller never sees a partly built tree.
    EXPECT_TRUE(document.IsNull());
  }
  EXPECT_TRUE(RoundTrip(std::string(3, '[') + std::string(3, ']'), 3));
}

TEST(JsonText, WritesBackWhatItRead) {
  const struct {
    const char* name;
    std::string text;
    std::string written;  // empty: the text itself
  } cases[] = {
      {"Literals", "[true,false,null]", ""},
      {"Numbers", "[0,-0,1.50,1e400,-1E-400,99999999999999999999,2.5e+3,0.0]", ""},
      {"ZeroWithLargeExponent", "0E00106", ""},
      {"LongNumber", "1" + std::string(400, '0'), ""},
      {"SpaceDropped", " { \"a\" : [ 1 , 2 ] , \"b\" : { } } ", R"({"a":[1,2],"b":{}})"},
      {"EscapesDecoded", R"(["\/\u0041\t\u00e9"])", "[\"/A\\t\xC3\xA9\"]"},
      {"SurrogatePair", R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},
      {"EscapedNul", R"(["a\u0000b"])", R"(["a\u0000b"])"},
      {"Utf8Kept", "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"]", ""},
      {"DuplicateNamesKept", R"({"a":1,"a":2})", ""},
      {"TopLevelScalar", "\"text\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> written = RoundTrip(c.text);
    ASSERT_TRUE(written);
    // An empty expectation means the output must equal the input byte for byte, so "1.50", "-0",
    // "1e400" and the 401-digit number are written with their own text rather than as converted
    // doubles.
    EXPECT_EQ(*written, c.written.empty() ? c.text : c.written);
    EXPECT_EQ(RoundTrip(*written), written);  // reading the result again changes nothing
  }
}

// Uses a nesting limit of 8; a refused text fails the test but still returns the document, which
// is then null.
rapidjson::Document ReadOne(const std::string& text) {
  rapidjson::Document document;
  EXPECT_TRUE(Read(text.data(), text.size(), 8, document)) << text;
  return document;
}

// Out-of-range numbers convert rather than fail: too large gives infinity of the right sign, too
// small gives zero. Digits and exponent are combined before rounding, so "1" with 400 zeros and
// "e-100" is 1e300, not infinity.
TEST(JsonText, NumbersConvertToTheNearestDouble) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::string text;
    double value;
  } cases[] = {
      {"Decimal", "0.1", 0.1},
      {"Integer", "-42", -42},
      {"BeyondUint64", "99999999999999999999", 1e20},
      {"Overflow", "1e400", inf},
      {"NegativeOverflow", "-1e400", -inf},
      {"OverflowByDigits", "1" + std::string(400, '0'), inf},
      {"OverflowWithNegativeExponent", "1" + std::string(400, '0') + "e-50", inf},
      {"LongDigitsInRange", "1" + std::string(400, '0') + "e-100", 1e300},
      {"Underflow", "1e-400", 0},
      {"UnderflowByLeadingZeros", "0." + std::string(400, '0') + "1", 0},
      {"UnderflowWithPositiveExponent", "0.0000001e-320", 0},
      {"HugeExponent", "1e99999999999999999999", inf},
      {"Subnormal", "4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"ZeroWithLargeExponent", "0E00106", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> value = ToDouble(ReadOne(c.text));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, c.value);
  }
  // "-1e-400" underflows to negative zero, which compares equal to 0 in the table, so its sign is
  // checked apart.
  EXPECT_TRUE(std::signbit(*ToDouble(ReadOne("-1e-400"))));
  // Only JSON numbers convert; the string "1", literals, arrays and objects give nullopt from both
  // conversions.
  for (const char* other : {R"("1")", "true", "null", "[1]", "{}"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(ToDouble(ReadOne(other)));
    EXPECT_FALSE(ToInt(ReadOne(other)));
  }
}

// ToInt accepts only a literal without fraction or exponent that fits in int32, so "3.0" and "3e0"
// are refused although their value is whole. "-0" gives 0, and one past either end of the range
// gives nullopt.
TEST(JsonText, PlainIntegerLiteralsOnlyAreIntegers) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"3", 3},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"3.0", {}},
      {"3e0", {}},
      {"3E0", {}},
      {"1e400", {}},
      {"-2147483649", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing optionals also checks that a refused case gives nullopt and not some value.
    EXPECT_EQ(ToInt(ReadOne(c.text)), c.value);
  }
}

}  // namespace
}  // namespace xylor::json

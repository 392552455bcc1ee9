/*
 * Tests the number and path helpers: file numbers written and read with a point under any locale,
 * user numbers that follow a given locale's separator, a 15-digit general format, strict integer
 * parsing, quoting and directory helpers. OMKStrToFloat and OMKFloatToStr are rebound by
 * UseDecimalSeparator. LocaleScope calls it on entry and exit, so each locale case can check which
 * converter pair was chosen.
 */
#include "common/omk_common.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/tests/locale_scope.h"

namespace xylor {
namespace {

using testing::LocaleScope;

struct LocaleCase {
  const char* locale;
  bool commaSeparator;
};

class FileNumbers : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(FileNumbers, CarryAPointWhateverTheLocale) {
  LocaleScope scope(GetParam().locale);
  EXPECT_EQ(OMKFloatToStr(2.5), "2.5");
  EXPECT_DOUBLE_EQ(OMKStrToFloat("2.5"), 2.5);
  EXPECT_EQ(OMKFloatToStr(-1234567.125), "-1234567.125");
  // A comma locale binds the n-converters, a point locale the plain ones.
  EXPECT_EQ(OMKStrToFloat == nStrToFloat, GetParam().commaSeparator);
  EXPECT_EQ(OMKFloatToStr == nFloatToStr, GetParam().commaSeparator);
  // What OMKFloatToStr writes, OMKStrToFloat reads back exactly (15 digits).
  for (double value : {0.1, 1.0 / 3.0, 557.0, -0.005, 6.02214076e23, 1.5e-7, 123456789012345.0}) {
    SCOPED_TRACE(value);
    const double back = OMKStrToFloat(OMKFloatToStr(value));
    // The tolerance is relative, 1e-14 of the value, because 15 significant digits need not
    // restore the last bits. For 1/3 it is about 3.3e-15.
    EXPECT_NEAR(back, value, std::fabs(value) * 1e-14);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, FileNumbers,
                         ::testing::Values(LocaleCase{"cs_CZ", true}, LocaleCase{"de_DE", true},
                                           LocaleCase{"en_US", false}, LocaleCase{"C", false}),
                         [](const auto& info) {
                           // Each case is named by the first two letters of its locale: cs, de, en
                           // and C.
                           return std::string(info.param.locale).substr(0, 2);
                         });

TEST(UserNumbers, FollowTheLocaleDecimalSeparator) {
  const QLocale czech(QStringLiteral("cs_CZ"));
  const QLocale english(QStringLiteral("en_US"));
  EXPECT_DOUBLE_EQ(StrToFloat("2,5", czech), 2.5);
  EXPECT_DOUBLE_EQ(StrToFloat(" -1,25e2 ", czech), -125.0);
  EXPECT_DOUBLE_EQ(StrToFloat("2.5", english), 2.5);
  EXPECT_DOUBLE_EQ(StrToFloat("+.5", english), 0.5);
  // The separator is never guessed: the Czech locale refuses a point and the English one a comma.
  EXPECT_THROW(StrToFloat("2.5", czech), EConvertError);
  EXPECT_THROW(StrToFloat("2,5", english), EConvertError);
  EXPECT_EQ(FloatToStr(2.5, czech), "2,5");
  EXPECT_EQ(FloatToStr(2.5, english), "2.5");
}

TEST(UserNumbers, TextThatIsNotANumberRaisesAnErrorNamingIt) {
  const QLocale english(QStringLiteral("en_US"));
  for (const char* text : {"", " ", "abc", "1,234.5", "1e", "e5", "1..2", "--1", "+-1", "1 2",
                           "nan", "inf", "1e400", "0x10"}) {
    SCOPED_TRACE(text);
    try {
      StrToFloat(QString::fromLatin1(text), english);
      ADD_FAILURE() << "converted";
    } catch (const EConvertError& e) {
      // The message must contain the rejected text in single quotes, such as '1e400' for a value
      // too large for a double.
      EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos)
          << e.what();
    }
  }
  // From here on the default locale is cs_CZ. The point-reading n-converters are then the file
  // pair, and they still refuse malformed text.
  LocaleScope scope("cs_CZ");
  EXPECT_THROW(nStrToFloat("2.5.1"), EConvertError);
  EXPECT_THROW(OMKStrToFloat("twelve"), EConvertError);
}

// General format with 15 significant digits: fixed notation from 1e-5 up to 15
// integer digits, scientific beyond.
TEST(FloatToStr, GeneralFormatWithFifteenDigits) {
  // 1e15 has 16 integer digits, so it switches to scientific notation as 1E15. 9.9999999999999999
  // shows as 10 after rounding to 15 digits.
  const QLocale english(QStringLiteral("en_US"));
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {-0.125, "-0.125"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.00001, "0.00001"},
      {1.5e-6, "1.5E-6"},
      {9.9999999999999999, "10"},
      {1234567.891, "1234567.891"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FloatToStr(c.value, english), c.text);
  }
}

TEST(StrToInt, DecimalIntegersOnly) {
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("+7"), 7);
  // 2147483648 is one past the largest 32-bit int, so overflow is refused like any other malformed
  // text.
  for (const char* text : {"", "4.0", "x", "2147483648", "1 2", "0x1F"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(StrToInt(QString::fromLatin1(text)), EConvertError);
  }
}

TEST(Quote, WrapsInEachMark) {
  const struct {
    QuoteMark mark;
    const char* text;
  } cases[] = {
      {QuoteMark::Single, "'2021'"},      {QuoteMark::Double, "\"2021\""},
      {QuoteMark::Parenthesis, "(2021)"}, {QuoteMark::Square, "[2021]"},
      {QuoteMark::Brace, "{2021}"},       {QuoteMark::Angle, "<2021>"},
      {QuoteMark::None, "2021"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Quote(c.mark, "2021"), c.text);
  }
}

TEST(ExpandDirName, AppendsOneSeparator) {
  // One separator is added only when missing. Empty input stays empty instead of becoming "/".
  EXPECT_EQ(ExpandDirName("/data"), "/data/");
  EXPECT_EQ(ExpandDirName("/data/"), "/data/");
  EXPECT_EQ(ExpandDirName(""), "");
}

TEST(FirstExistingDir, WalksUpToTheDeepestExistingDirectory) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString root = temp.path();
  ASSERT_TRUE(QDir(root).mkpath("a/b"));
  // A missing tail is cut back to the deepest existing directory, which is returned with a
  // trailing separator. An existing path comes back exactly as given.
  EXPECT_EQ(FirstExistingDir(root + "/a/b/c/d"), root + "/a/b/");
  EXPECT_EQ(FirstExistingDir(root + "/a/b/c/d/"), root + "/a/b/");
  EXPECT_EQ(FirstExistingDir(root + "/a/b"), root + "/a/b");
  EXPECT_EQ(FirstExistingDir(root + "/missing"), root + "/");
  // A relative path whose first part is missing has nothing existing on it.
  EXPECT_EQ(FirstExistingDir("no-such-dir-here/x/y"), "");
  EXPECT_EQ(FirstExistingDir(""), "");
}

}  // namespace
}  // namespace xylor

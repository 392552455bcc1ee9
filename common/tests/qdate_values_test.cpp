/*
 * Checks the conversions between QDate and TDateTime date values, and the parsing and formatting
 * of typed dates and date-times. Each table-driven test loops over its cases under SCOPED_TRACE,
 * so a failure names the case that broke. Date values count whole days from 1899-12-30, and the
 * fraction of a day is the time of day. Parsers return std::nullopt for text they refuse, and the
 * refusal message lists the forms that are accepted. Today() is checked against the local calendar
 * date.
 */
#include "common/qdate_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace xylor {
namespace {

// The cases span the whole supported range, from year 1 at -693593 to 9999-12-31 at 2958465, and
// include a leap day in a century year.
TEST(QDateValues, AgreeWithTheCalendarOfDateValues) {
  const struct {
    QDate date;
    TDateTime value;
  } cases[] = {
      {QDate(1899, 12, 30), 0},       {QDate(1970, 1, 1), 25569},
      {QDate(2024, 7, 15), 45488},    {QDate(1, 1, 1), -693593},
      {QDate(9999, 12, 31), 2958465}, {QDate(1600, 2, 29), EncodeDate(1600, 2, 29)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(DateValueOf(c.date), c.value);
    EXPECT_EQ(QDateOf(c.value), c.date);
    EXPECT_EQ(QDateOf(c.value + 0.75), c.date);  // the time of day is dropped
  }
  EXPECT_EQ(QDateOf(-0.25), QDate(1899, 12, 29));  // the whole day before date zero
  // Values with no calendar date give an invalid QDate instead: not-a-number, 1e300 (far past
  // 2958465) and negative infinity.
  EXPECT_FALSE(QDateOf(std::nan("")).isValid());
  EXPECT_FALSE(QDateOf(1e300).isValid());
  EXPECT_FALSE(QDateOf(-INFINITY).isValid());
}

// Typed dates: the locale's short and long forms (one-digit days and months,
// blanks after the separators, no day of the week) and the ISO form.
TEST(QDateValues, TypedDatesInTheLocalesFormOrIso) {
  // A case whose value is std::nullopt expects the text to be refused.
  const struct {
    const char* locale;
    const char* text;
    std::optional<TDateTime> value;
  } cases[] = {
      {"cs_CZ", "03.05.2024", EncodeDate(2024, 5, 3)},
      {"en_US", "5/3/2024", EncodeDate(2024, 5, 3)},
      {"cs_CZ", " 2024-05-03 ", EncodeDate(2024, 5, 3)},
      {"en_US", "2024-05-03", EncodeDate(2024, 5, 3)},
      {"cs_CZ", "2024-02-30", std::nullopt},
      {"cs_CZ", "2024-5-3", std::nullopt},
      {"en_US", "next week", std::nullopt},
      {"cs_CZ", "31.7.2024", EncodeDate(2024, 7, 31)},
      {"cs_CZ", "31. 7. 2024", EncodeDate(2024, 7, 31)},
      {"cs_CZ", "1.07.2024", EncodeDate(2024, 7, 1)},
      {"en_US", "July 31, 2024", EncodeDate(2024, 7, 31)},
      {"en_US", "Wednesday, July 31, 2024", EncodeDate(2024, 7, 31)},
      {"cs_CZ", "31 7 2024", std::nullopt},
      {"cs_CZ", "31.13.2024", std::nullopt},
      {"cs_CZ", "31.7.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.text);
    EXPECT_EQ(ParseShortDate(QString::fromLatin1(c.text), QLocale(QString::fromLatin1(c.locale))),
              c.value);
  }
}

// A refused date says which forms are taken.
TEST(QDateValues, RefusalNamesTheAcceptedForms) {
  // The forms are listed in this order: the locale's short form, the same with one-digit day and
  // month, then the ISO form last, each joined by "; ".
  const QString message = NotADateMessage("31/7", QLocale(QStringLiteral("cs_CZ")));
  EXPECT_TRUE(
      message.startsWith("'31/7' is not a valid date. Dates are accepted as 31.07.2024; "
                         "31.7.2024; "))
      << message.toStdString();
  EXPECT_TRUE(message.endsWith("; 2024-07-31.")) << message.toStdString();
  // For en_GB there are four forms, the long form "31 July 2024" coming before the ISO form.
  EXPECT_EQ(AcceptedDateForms(QLocale(QStringLiteral("en_GB"))),
            "31/07/2024; 31/7/2024; 31 July 2024; 2024-07-31");
}

// Date values with a time of day, to the second, as an axis end or a
// breakpoint shows and takes them; none when the value has none.
TEST(QDateValues, DatesWithTheirTimeOfDay) {
  const QLocale cs(QStringLiteral("cs_CZ"));
  const TDateTime may3 = EncodeDate(2024, 5, 3);
  // Seconds are shown only when they are not zero, and no time is shown at exact midnight after
  // rounding to the second.
  const struct {
    TDateTime value;
    const char* shown;
  } shown[] = {
      {may3, "03.05.2024"},
      {may3 + 0.5, "03.05.2024 12:00"},
      {may3 + 0.25 + 30.0 / 86400, "03.05.2024 06:00:30"},
      {may3 + 0.9999999, "04.05.2024"},  // rounds to the next midnight
      {may3 + 1 - 0.3 / 86400, "04.05.2024"},
      {may3 + 0.2 / 86400, "03.05.2024"},
      {may3 - 0.25, "02.05.2024 18:00"},
  };
  for (const auto& c : shown) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(FormatShortDateTime(c.value, cs), QString::fromUtf8(c.shown));
  }
  const struct {
    const char* text;
    std::optional<TDateTime> value;
  } typed[] = {
      {"03.05.2024", may3},
      {"03.05.2024 12:00", may3 + 0.5},
      {" 03.05.2024  6:00:30 ", may3 + (6 * 3600 + 30) / 86400.0},
      {"2024-05-03T18:00", may3 + 0.75},
      {"2024-05-03 18:00", may3 + 0.75},
      {"03.05.2024 24:00", std::nullopt},
      {"03.05.2024 12", std::nullopt},
      {"45430.5", std::nullopt},
  };
  for (const auto& c : typed) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseShortDateTime(QString::fromLatin1(c.text), cs), c.value);
  }
}

TEST(QDateValues, TodayIsTheLocalCalendarDate) {
  // The date is read before and after Today(), so a run that crosses midnight still passes with
  // either date.
  const QDate before = QDate::currentDate();
  const TDateTime today = Today();
  const QDate after = QDate::currentDate();
  EXPECT_TRUE(today == DateValueOf(before) || today == DateValueOf(after));
  // Equal to its own floor: Today() carries no time of day.
  EXPECT_EQ(today, std::floor(today));
}

}  // namespace
}  // namespace xylor

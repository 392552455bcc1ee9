#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace xylor {
namespace {

// Serial numbers of the platform's date values (days from 30 Dec 1899).
TEST(DateTime, EncodesKnownSerialNumbers) {
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {
      {1899, 12, 30, 0},   {1900, 1, 1, 2},       {2000, 1, 1, 36526},
      {2024, 1, 1, 45292}, {2024, 12, 31, 45657}, {1899, 12, 29, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial);
    const CalendarDate back = DecodeDate(c.serial + 0.75);  // time of day is dropped
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.m);
    EXPECT_EQ(back.day, c.d);
  }
}

TEST(DateTime, DayOfYearIncludesDay366) {
  EXPECT_EQ(DayOfYear(EncodeDate(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(EncodeDate(2023, 12, 31)), 365);
  EXPECT_EQ(DateOfDayOfYear(2024, 366), EncodeDate(2024, 12, 31));
  EXPECT_EQ(DateOfDayOfYear(2024, 173), EncodeDate(2024, 6, 21));
}

TEST(DateTime, ParsesOnlyExistingIsoDates) {
  EXPECT_EQ(ParseIsoDate("2024-02-29"), EncodeDate(2024, 2, 29));
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024-01-01x", "",
                          "2024/01/01", "2024-00-10"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseIsoDate(bad).has_value());
  }
  EXPECT_EQ(FormatIsoDate(EncodeDate(2024, 3, 5) + 0.9), "2024-03-05");
  EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
}

// The day range of four-digit years: 31 December 9999 is serial 2958465 in
// spreadsheets counting from the same 30 December 1899; 1 January 0001 is
// day -693593, 693593 days being the epoch of date values counted from 0001
// (the DateDelta of Pascal date values, 693594, counts 0001-01-01 as day 1).
TEST(DateTime, DecodesDayNumbersOfFourDigitYearsOnly) {
  struct Case {
    std::int64_t day;
    const char* iso;  // nullptr: outside years 1 to 9999
  } cases[] = {
      {-693593, "0001-01-01"},
      {2958465, "9999-12-31"},
      {0, "1899-12-30"},
      {36526, "2000-01-01"},
      {-693594, nullptr},
      {2958466, nullptr},
      {std::numeric_limits<std::int64_t>::max(), nullptr},
      {std::numeric_limits<std::int64_t>::min(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const auto date = DecodeDayNumber(c.day);
    ASSERT_EQ(date.has_value(), c.iso != nullptr);
    if (date) {
      EXPECT_EQ(FormatIsoDate(*date), c.iso);
      EXPECT_EQ(EncodeDate(date->year, date->month, date->day), static_cast<double>(c.day));
    }
  }
}

}  // namespace
}  // namespace xylor

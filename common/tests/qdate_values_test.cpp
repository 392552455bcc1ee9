#include "common/qdate_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace xylor {
namespace {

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
  EXPECT_FALSE(QDateOf(std::nan("")).isValid());
  EXPECT_FALSE(QDateOf(1e300).isValid());
  EXPECT_FALSE(QDateOf(-INFINITY).isValid());
}

TEST(QDateValues, TodayIsTheLocalCalendarDate) {
  const QDate before = QDate::currentDate();
  const TDateTime today = Today();
  const QDate after = QDate::currentDate();
  EXPECT_TRUE(today == DateValueOf(before) || today == DateValueOf(after));
  EXPECT_EQ(today, std::floor(today));
}

}  // namespace
}  // namespace xylor

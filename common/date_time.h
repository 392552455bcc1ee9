// Dates as the suite stores them everywhere: a double counting days from
// 30 December 1899 (day 0), the fraction being the time of day. Day of year 1
// is 1 January. Only the proleptic Gregorian calendar is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xylor {

using TDateTime = double;

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

bool IsLeapYear(int year);
int DaysInYear(int year);
bool IsValidDate(int year, int month, int day);

// Throws std::invalid_argument for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
// The calendar date of the whole-day part (the time of day is dropped).
CalendarDate DecodeDate(TDateTime date);

// Today's date in the local time zone, without the time of day.
TDateTime Today();

// 1 for 1 January.
int DayOfYear(TDateTime date);
// The date of day of year d in year Y: (1 January of Y) - 1 + d.
TDateTime DateOfDayOfYear(int year, int dayOfYear);

// Whole date values of 1 January 0001 and 31 December 9999, the days that
// four-digit years hold (ISO text, table files).
inline constexpr std::int64_t kFirstFourDigitYearDay = -693593;
inline constexpr std::int64_t kLastFourDigitYearDay = 2958465;

// The calendar date of a whole date value read from outside (a day count of
// any size); std::nullopt outside years 1 to 9999.
std::optional<CalendarDate> DecodeDayNumber(std::int64_t day);

// "YYYY-MM-DD" of the whole-day part.
std::string FormatIsoDate(TDateTime date);
// "YYYY-MM-DD" of a calendar date (not checked).
std::string FormatIsoDate(const CalendarDate& date);
// Accepts exactly "YYYY-MM-DD" of an existing date.
std::optional<TDateTime> ParseIsoDate(std::string_view text);

}  // namespace xylor

/*
 * Converts between the day-count representation and calendar dates using std::chrono's civil
 * calendar. Encoding subtracts the 30 December 1899 epoch from a sys_days; decoding floors the
 * value and adds it back. Day of year, ISO text and today's date are built on these two
 * conversions, so they share EncodeDate's rejection of dates that do not exist.
 */
#include "common/date_time.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace xylor {
namespace {

using namespace std::chrono;

// Day 0, so 31 December 1899 is 1 and 1 January 1900 is 2.
constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

}  // namespace

bool IsLeapYear(int y) {
  return year{y}.is_leap();
}

int DaysInYear(int y) {
  return IsLeapYear(y) ? 366 : 365;
}

// The int range check comes before the casts to unsigned, so a negative or very large int never
// reaches chrono's day and month.
bool IsValidDate(int y, int m, int d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= 31 &&
         year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}
             .ok();
}

TDateTime EncodeDate(int y, int m, int d) {
  if (!IsValidDate(y, m, d)) {
    throw std::invalid_argument("invalid date " + std::to_string(y) + "-" + std::to_string(m) +
                                "-" + std::to_string(d));
  }
  const sys_days date{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}};
  return static_cast<TDateTime>((date - kEpoch).count());
}

CalendarDate DecodeDate(TDateTime date) {
  // Uses floor, not truncation, so a negative value with a time of day, such as -0.25, falls on
  // day -1 (29 December 1899).
  const auto whole = static_cast<int>(std::floor(date));
  const year_month_day ymd{kEpoch + days{whole}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

TDateTime Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // tm_year counts from 1900 and tm_mon from 0.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int DayOfYear(TDateTime date) {
  const CalendarDate c = DecodeDate(date);
  // Flooring drops the time of day; for example, 1 February gives 31 + 1 = 32.
  return static_cast<int>(std::floor(date) - EncodeDate(c.year, 1, 1)) + 1;
}

TDateTime DateOfDayOfYear(int year, int dayOfYear) {
  // Not range-checked: dayOfYear 0 gives 31 December of the previous year, and a value past the
  // year's length rolls into the next year.
  return EncodeDate(year, 1, 1) - 1 + dayOfYear;
}

std::optional<CalendarDate> DecodeDayNumber(std::int64_t day) {
  // The bounds are checked in 64 bits, before the value is narrowed to double and then to int in
  // DecodeDate.
  if (day < kFirstFourDigitYearDay || day > kLastFourDigitYearDay) {
    return std::nullopt;
  }
  return DecodeDate(static_cast<TDateTime>(day));
}

std::string FormatIsoDate(TDateTime date) {
  return FormatIsoDate(DecodeDate(date));
}

std::string FormatIsoDate(const CalendarDate& c) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  return text;
}

std::optional<TDateTime> ParseIsoDate(std::string_view text) {
  // The length and the hyphen positions are fixed, so "2024-1-05" or a trailing space fails. Each
  // field must then be consumed in full by from_chars.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    const char* first = text.data() + from;
    const char* last = first + length;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) {
      return std::nullopt;
    }
    return value;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d || !IsValidDate(*y, *m, *d)) {
    return std::nullopt;
  }
  return EncodeDate(*y, *m, *d);
}

}  // namespace xylor

// xylor sun: day length, sunrise, sunset and potential radiation of every day
// of a year at one place.
#include <cmath>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "common/date_time.h"
#include "model/sun_library.h"

namespace xylor {
namespace {

// The clock of the sun library's times: the zone the sun bridge sets.
constexpr const char* SunClock = "UTC+1";

// A day fraction as HH:MM, rounded to the minute. Far from the clock's
// meridian, or near the polar circles, an event falls on the day before or
// after: the time then carries "-1d" or "+1d".
std::string ClockTime(double dayFraction) {
  const long minutes = std::lround(dayFraction * 1440);
  const long day = minutes >= 0 ? minutes / 1440 : -((1439 - minutes) / 1440);
  const long inDay = minutes - day * 1440;
  char text[48];
  std::snprintf(text, sizeof text, day == 0 ? "%02ld:%02ld" : "%02ld:%02ld%+ldd", inDay / 60,
                inDay % 60, day);
  return text;
}

}  // namespace

int SunCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args, {"lat", "lon", "year", "format"}, {});
  const Position position = a.RequiredPosition();
  const auto year = a.Integer("year", YearRange);
  if (!year) {
    throw UsageError("option --year is required");
  }
  const bool csv = a.Choice("format", {"table", "csv"}, "table") == "csv";
  if (!LoadSunLibrary()) {
    throw SunLibraryUnavailable();
  }
  SetSunPosition(position.longitude, position.latitude);

  out << (csv ? std::string("date,day_length_h,sunrise_") + SunClock + ",sunset_" + SunClock +
                    ",potential_Wh_m2\n"
              : std::string("date        day length  sunrise ") + SunClock + "  sunset " +
                    SunClock + "  potential Wh/m2\n");
  for (int dy = 1; dy <= DaysInYear(*year); ++dy) {
    const TDateTime date = DateOfDayOfYear(*year, dy);
    char line[160];
    std::snprintf(line, sizeof line,
                  csv ? "%s,%.4f,%s,%s,%.1f\n" : "%s  %10.4f  %13s  %12s  %15.1f\n",
                  FormatIsoDate(date).c_str(), DayLength(date), ClockTime(SunriseOf(date)).c_str(),
                  ClockTime(SunsetOf(date)).c_str(), PotentialRadiation(dy, *year));
    out << line;
  }
  return 0;
}

}  // namespace xylor

// xylor sun: day length, sunrise, sunset and potential radiation of every day
// of a year at one place.
#include <cmath>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "common/date_time.h"
#include "model/sun_dll.h"

namespace xylor {
namespace {

// A day fraction as HH:MM, rounded to the minute.
std::string ClockTime(double dayFraction) {
  const long minutes = std::lround(dayFraction * 1440);
  char text[48];
  std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
  return text;
}

}  // namespace

int SunCommand(std::span<const std::string> args, std::ostream& out) {
  const Arguments a(args, {"lat", "lon", "year", "format"}, {});
  const auto latitude = a.Number("lat");
  const auto longitude = a.Number("lon");
  const auto year = a.Integer("year");
  if (!latitude || !longitude || !year) {
    throw UsageError("options --lat, --lon and --year are required");
  }
  if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180) {
    throw UsageError("--lat must lie in -90..90 and --lon in -180..180");
  }
  if (*year < 1 || *year > 9999) {
    throw UsageError("--year must lie in 1..9999");
  }
  const bool csv = a.Choice("format", {"table", "csv"}, "table") == "csv";
  if (!LoadSunLibrary()) {
    throw SunLibraryUnavailable();
  }
  SetSunPosition(*longitude, *latitude);

  out << (csv ? "date,day_length_h,sunrise,sunset,potential_Wh_m2\n"
              : "date        day length  sunrise  sunset  potential Wh/m2\n");
  for (int dy = 1; dy <= DaysInYear(*year); ++dy) {
    const TDateTime date = DateOfDayOfYear(*year, dy);
    char line[160];
    std::snprintf(line, sizeof line,
                  csv ? "%s,%.4f,%s,%s,%.1f\n" : "%s  %10.4f  %7s  %6s  %15.1f\n",
                  FormatIsoDate(date).c_str(), DayLength(date), ClockTime(SunriseOf(date)).c_str(),
                  ClockTime(SunsetOf(date)).c_str(), PotentialRadiation(dy, *year));
    out << line;
  }
  return 0;
}

}  // namespace xylor

#include "weather/weather_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "model/sun_rad.h"

namespace xylor {
namespace {

// Rows of 2023 for the days of year given, in that order.
std::vector<TWeatherDay> Days(std::initializer_list<int> days) {
  std::vector<TWeatherDay> rows;
  for (const int dy : days) {
    TWeatherDay row;
    row.dy = dy;
    row.dat = DateOfDayOfYear(2023, dy);
    rows.push_back(row);
  }
  return rows;
}

// One row a day in date order from the start day (day 100, 10 April) on;
// the first problem named by its dates. Order comes before gaps: rows out of
// order leave days between them that are not missing at all.
TEST(WeatherSequence, OneRowADayFromTheStartDay) {
  const TDateTime start = DateOfDayOfYear(2023, 100);
  struct Case {
    const char* name;
    std::vector<TWeatherDay> rows;
    TDateTime from;
    std::string problem;
  };
  std::vector<TWeatherDay> wrongDay = Days({100, 101});
  wrongDay[1].dy = 102;
  const Case cases[] = {
      {"complete", Days({100, 101, 102}), start, ""},
      {"no start given", Days({105, 106}), NAN, ""},
      {"no rows", {}, start, "no weather rows from 2023-04-10"},
      {"one day missing", Days({100, 101, 103}), start, "no weather row for 2023-04-12"},
      {"first row late", Days({103, 104}), start, "no weather rows for 2023-04-10 to 2023-04-12"},
      {"a day twice", Days({100, 101, 101, 102}), start,
       "weather row of 2023-04-11 twice: the rows must be in date order, one per day"},
      {"out of order", Days({100, 104, 101, 102, 103}), start,
       "weather row of 2023-04-11 after 2023-04-14: the rows must be in date order, one per day"},
      {"day of year", wrongDay, start, "weather row of 2023-04-11: day 102 is not its day of year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WeatherSequenceProblem(c.rows, c.from), c.problem);
    if (c.problem.empty()) {
      EXPECT_NO_THROW(CheckWeatherSequence(c.rows, c.from));
    } else {
      EXPECT_THROW(CheckWeatherSequence(c.rows, c.from), WeatherValueError);
    }
  }
}

}  // namespace
}  // namespace xylor

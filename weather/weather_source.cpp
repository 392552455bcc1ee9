/*
 * The start day becomes a date of the year, so the check also refuses rows that begin after it.
 */
#include "weather/weather_source.h"

#include "common/date_time.h"
#include "model/sun_rad.h"
#include "weather/weather_check.h"

namespace xylor {

std::vector<TWeatherDay> CheckedSeasonRows(WeatherSource& source, int year, int startDay) {
  std::vector<TWeatherDay> rows = source.Rows(year, startDay);
  CheckWeatherSequence(rows, DateOfDayOfYear(year, startDay));
  return rows;
}

}  // namespace xylor

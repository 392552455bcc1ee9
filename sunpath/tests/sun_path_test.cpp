// The solar core against independent sources: PyEphem sunrise and sunset
// (scripts/gen_sun_reference.py -> data/sun_reference.csv) and the FAO-56
// daily extraterrestrial radiation (Allen et al. 1998, eqs. 21-25).
#include "sunpath/sun_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"

namespace xylor {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ReferenceRow {
  double latitude = 0;
  double longitude = 0;
  int timeZone = 0;
  TDateTime date = 0;
  double sunriseMinutes = 0;
  double sunsetMinutes = 0;
};

double ParseNumber(const std::string& field) {
  double value = kNaN;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

std::vector<ReferenceRow> ReadReference() {
  std::ifstream file(XYLOR_SOURCE_DIR "/sunpath/tests/data/sun_reference.csv");
  std::vector<ReferenceRow> rows;
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');) {
      fields.push_back(field);
    }
    if (fields.size() != 6) {
      ADD_FAILURE() << "bad reference line: " << line;
      continue;
    }
    const auto date = ParseIsoDate(fields[3]);
    if (!date) {
      ADD_FAILURE() << "bad date: " << line;
      continue;
    }
    rows.push_back({ParseNumber(fields[0]), ParseNumber(fields[1]),
                    static_cast<int>(ParseNumber(fields[2])), *date, ParseNumber(fields[4]),
                    ParseNumber(fields[5])});
  }
  return rows;
}

TEST(SunPathEvents, MatchEphemerisWithinAMinuteAllYear) {
  const auto rows = ReadReference();
  ASSERT_EQ(rows.size(), 10u * 366u);  // ten places, every day of 2024

  SunPath sun;
  double worst = 0;
  std::string worstCase;
  for (const auto& row : rows) {
    ASSERT_TRUE(sun.SetPosition(row.longitude, row.latitude, row.timeZone));
    const double rise = sun.Sunrise(row.date, 0.5) * 1440;
    const double set = sun.Sunset(row.date, 0.5) * 1440;
    for (const auto& [error, event] : {std::pair{rise - row.sunriseMinutes, "sunrise"},
                                       std::pair{set - row.sunsetMinutes, "sunset"}}) {
      if (!(std::abs(error) <= worst)) {  // also catches NaN
        worst = std::isnan(error) ? kInf : std::abs(error);
        worstCase = std::string(event) + " at " + std::to_string(row.latitude) + " N " +
                    std::to_string(row.longitude) + " E on " + FormatIsoDate(row.date);
      }
    }
    EXPECT_NEAR(sun.DaylightMinutes(row.date, 0.5), set - rise, 1e-9);
  }
  RecordProperty("MaxErrorSeconds", std::to_string(worst * 60));
  std::printf("largest sunrise/sunset error: %.2f s (%s)\n", worst * 60, worstCase.c_str());
  EXPECT_LT(worst, 1.0) << worstCase;
}

TEST(SunPathEvents, SolarDayDoesNotDependOnTheAnchorOrTimeOfDay) {
  const TDateTime date = EncodeDate(2024, 3, 20);
  SunPath reference;
  ASSERT_TRUE(reference.SetPosition(14.4, 50.1, 1));
  const double rise = reference.Sunrise(date, 0.5);
  const double set = reference.Sunset(date, 0.5);
  for (const double anchor : {0.0, 0.3, 0.75, 1.0, kNaN}) {
    SCOPED_TRACE(anchor);
    SunPath sun;
    ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
    // The time of day in the date value is ignored too.
    EXPECT_NEAR(sun.Sunrise(date + 0.9, anchor), rise, 1e-5);  // 1 s
    EXPECT_NEAR(sun.Sunset(date, anchor), set, 1e-5);
  }
}

TEST(SunPathEvents, NewPositionIsNotAnsweredFromTheLastDate) {
  const TDateTime date = EncodeDate(2024, 6, 21);
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
  const double pragueRise = sun.Sunrise(date, 0.5);
  ASSERT_TRUE(sun.SetPosition(24.0, 35.0, 1));
  SunPath fresh;
  ASSERT_TRUE(fresh.SetPosition(24.0, 35.0, 1));
  EXPECT_NE(sun.Sunrise(date, 0.5), pragueRise);
  EXPECT_EQ(sun.Sunrise(date, 0.5), fresh.Sunrise(date, 0.5));
  EXPECT_EQ(sun.MeanFlux(date, 0.4, 0.6), fresh.MeanFlux(date, 0.4, 0.6));
}

// Polar day: rise 0, set 1. Polar night: rise = set = solar noon, about
// 12:00 at 15 E in UTC+1, give or take the equation of time.
TEST(SunPathEvents, PolarDayAndNightAtEveryHighLatitude) {
  SunPath sun;
  for (const double latitude : {80.0, 90.0, -80.0, -90.0}) {
    SCOPED_TRACE(latitude);
    ASSERT_TRUE(sun.SetPosition(15, latitude, 1));
    const TDateTime june = EncodeDate(2024, 6, 21);
    const TDateTime december = EncodeDate(2024, 12, 21);
    const TDateTime summer = latitude > 0 ? june : december;
    const TDateTime winter = latitude > 0 ? december : june;
    EXPECT_EQ(sun.Sunrise(summer, 0.5), 0);
    EXPECT_EQ(sun.Sunset(summer, 0.5), 1);
    EXPECT_EQ(sun.DaylightMinutes(summer, 0.5), 1440);
    EXPECT_NEAR(sun.Sunrise(winter, 0.5), 0.5, 15.0 / 1440);
    EXPECT_EQ(sun.Sunset(winter, 0.5), sun.Sunrise(winter, 0.5));
    EXPECT_EQ(sun.DaylightMinutes(winter, 0.5), 0);
    EXPECT_EQ(sun.MeanFlux(winter, 0, 1), 0);
  }
}

// Around the polar circles the sun just reaches or misses the horizon; the
// answers must stay ordered and finite on every day.
TEST(SunPathEvents, StayOrderedAndFiniteAcrossThePolarCircles) {
  SunPath sun;
  const TDateTime first = EncodeDate(2024, 1, 1);
  for (double latitude = 64; latitude <= 90; latitude += 0.5) {
    for (const double sign : {1.0, -1.0}) {
      ASSERT_TRUE(sun.SetPosition(15, sign * latitude, 1));
      for (int day = 0; day < 366; ++day) {
        const double rise = sun.Sunrise(first + day, 0.5);
        const double set = sun.Sunset(first + day, 0.5);
        const double flux = sun.MeanFlux(first + day, 0, 1);
        ASSERT_TRUE(std::isfinite(rise) && std::isfinite(set) && std::isfinite(flux))
            << sign * latitude << " day " << day;
        ASSERT_LE(rise, set) << sign * latitude << " day " << day;
        // A sunset just after midnight belongs to the date: set may pass 1.
        ASSERT_GT(rise, -0.5);
        ASSERT_LT(set, 1.5);
        const double daylight = sun.DaylightMinutes(first + day, 0.5);
        ASSERT_GE(daylight, 0);
        ASSERT_LE(daylight, 1440);
        ASSERT_GE(flux, 0);
      }
    }
  }
}

// FAO-56 extraterrestrial radiation of a day, Wh/m2: eq. 21 with the
// sunset hour angle of eq. 25, Gsc = 0.0820 MJ m-2 min-1 and 1 Wh/m2 =
// 0.0036 MJ/m2. The arc is clamped so that polar day and night give the
// whole-day and zero sums.
double Fao56Radiation(double latitude, double declination, double inverseDistance2) {
  const double phi = latitude * kPi / 180;
  const double ws = std::acos(std::clamp(-std::tan(phi) * std::tan(declination), -1.0, 1.0));
  const double ra = 24 * 60 / kPi * 0.0820 * inverseDistance2 *
                    (ws * std::sin(phi) * std::sin(declination) +
                     std::cos(phi) * std::cos(declination) * std::sin(ws));
  return ra / 0.0036;
}

// The same with the published approximations of the sun (eqs. 23, 24).
double Fao56Radiation(double latitude, int dayOfYear) {
  return Fao56Radiation(latitude, 0.409 * std::sin(2 * kPi * dayOfYear / 365 - 1.39),
                        1 + 0.033 * std::cos(2 * kPi * dayOfYear / 365));
}

// The sun's declination (radians) and 1/r^2 on every day of 2024, from
// PyEphem (data/sun_daily.csv, scripts/gen_sun_reference.py).
struct DailySun {
  TDateTime date = 0;
  double declination = 0;
  double inverseDistance2 = 0;
};

std::vector<DailySun> ReadDailySun() {
  std::ifstream file(XYLOR_SOURCE_DIR "/sunpath/tests/data/sun_daily.csv");
  std::vector<DailySun> days;
  std::string line;
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    const auto first = line.find(',');
    const auto second = line.find(',', first + 1);
    const auto date = ParseIsoDate(line.substr(0, first));
    if (first == std::string::npos || second == std::string::npos || !date) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    const double distance = ParseNumber(line.substr(second + 1));
    days.push_back({*date, ParseNumber(line.substr(first + 1, second - first - 1)) * kPi / 180,
                    1 / (distance * distance)});
  }
  return days;
}

// The callers' potential radiation: from sunrise while t < sunset, in
// sub-intervals of (set - rise) / n, each flux times its width times 24.
double CallerDailyRadiation(SunPath& sun, TDateTime date, int subIntervals) {
  const double rise = sun.Sunrise(date, 0.5);
  const double set = sun.Sunset(date, 0.5);
  const double step = (set - rise) / subIntervals;
  double sum = 0;
  for (double t = rise; t < set; t += step) {
    sum += sun.MeanFlux(date, t, t + step) * step * 24;
  }
  return sum;
}

const double kRadiationLatitudes[] = {35, 40, 45, 50, 55, 60};

TEST(SunPathRadiation, DailySumMatchesFao56WithTheEphemerisSunAllYear) {
  const auto days = ReadDailySun();
  ASSERT_EQ(days.size(), 366u);
  SunPath sun;
  for (const double latitude : kRadiationLatitudes) {
    ASSERT_TRUE(sun.SetPosition(15, latitude, 1));
    double worst = 0;
    for (const auto& day : days) {
      const double expected = Fao56Radiation(latitude, day.declination, day.inverseDistance2);
      const double ours = CallerDailyRadiation(sun, day.date, 8);
      worst = std::max(worst, std::abs(ours / expected - 1));
      ASSERT_NEAR(ours, expected, 0.0025 * expected)
          << latitude << " N on " << FormatIsoDate(day.date);
    }
    std::printf("%.0f N: largest difference to FAO-56 eq. 21 (PyEphem sun) %.3f %%\n", latitude,
                worst * 100);
  }
}

// FAO-56 as published approximates the declination by one sine (eq. 24),
// which runs up to 1.5 degrees off in October: up to 280 Wh/m2 at 60 N
// (6.6 %), measured against the PyEphem sun above. Around the summer
// solstice it is good to 1 %.
TEST(SunPathRadiation, DailySumMatchesPublishedFao56) {
  SunPath sun;
  const TDateTime first = EncodeDate(2024, 1, 1);
  for (const double latitude : kRadiationLatitudes) {
    ASSERT_TRUE(sun.SetPosition(15, latitude, 1));
    for (int day = 1; day <= 366; ++day) {
      const double fao = Fao56Radiation(latitude, day);
      const double ours = CallerDailyRadiation(sun, first + day - 1, 8);
      const bool nearSolstice = day >= 150 && day <= 200;
      ASSERT_NEAR(ours, fao, nearSolstice ? 0.01 * fao : 300) << latitude << " N, day " << day;
    }
  }
  // FAO-56 at 50 N on 21 June (day 173): 41.8 MJ/m2, about 11,600 Wh/m2.
  ASSERT_TRUE(sun.SetPosition(15, 50, 1));
  EXPECT_NEAR(CallerDailyRadiation(sun, EncodeDate(2024, 6, 21), 8), 11600, 30);
}

TEST(SunPathRadiation, SumDoesNotDependOnTheSubIntervals) {
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
  const TDateTime date = EncodeDate(2024, 4, 15);
  const double oneInterval = CallerDailyRadiation(sun, date, 1);
  for (const int n : {2, 3, 8, 100}) {
    SCOPED_TRACE(n);
    EXPECT_NEAR(CallerDailyRadiation(sun, date, n), oneInterval, 1e-6 * oneInterval);
  }
}

TEST(SunPathRadiation, PolarDayAndNightFollowFao56) {
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(15, 80, 1));
  const double summer = CallerDailyRadiation(sun, EncodeDate(2024, 6, 21), 8);
  EXPECT_NEAR(summer, Fao56Radiation(80, 173), 0.01 * summer);
  EXPECT_EQ(CallerDailyRadiation(sun, EncodeDate(2024, 12, 21), 8), 0);
}

TEST(SunPathRadiation, CountsOnlyDaylight) {
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
  const TDateTime date = EncodeDate(2024, 6, 21);
  const double set = sun.Sunset(date, 0.5);

  // Past sunset, and through the night, nothing arrives.
  EXPECT_EQ(sun.MeanFlux(date, set, set + 0.05), 0);
  EXPECT_EQ(sun.MeanFlux(date, 0.0, 0.1), 0);
  // An interval half after sunset: its energy is that of its daylit half.
  const double energy = sun.MeanFlux(date, set - 0.05, set + 0.05) * 0.1;
  EXPECT_GT(energy, 0);
  EXPECT_NEAR(energy, sun.MeanFlux(date, set - 0.05, set) * 0.05, 1e-12);
  // The energy of an interval is the sum of its parts.
  const double morning = sun.MeanFlux(date, 0.2, 0.5) * 0.3;
  EXPECT_NEAR(morning, sun.MeanFlux(date, 0.2, 0.33) * 0.13 + sun.MeanFlux(date, 0.33, 0.5) * 0.17,
              1e-9 * morning);
  // A zero-length interval is the irradiance of the moment, the limit of short means.
  const double noon = (sun.Sunrise(date, 0.5) + set) / 2;
  EXPECT_NEAR(sun.MeanFlux(date, noon, noon), sun.MeanFlux(date, noon, noon + 1e-6), 1e-3);
  EXPECT_EQ(sun.MeanFlux(date, noon + 0.1, noon), sun.MeanFlux(date, noon + 0.1, noon + 0.1));
}

TEST(SunPathRadiation, IntervalsLongerThanADayAverageWholeDays) {
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
  const TDateTime date = EncodeDate(2024, 6, 21);
  const double day = sun.MeanFlux(date, 0, 1);
  EXPECT_NEAR(sun.MeanFlux(date, 0, 3), day, 1e-9 * day);
  EXPECT_NEAR(sun.MeanFlux(date, -0.3, 0.7), day, 1e-9 * day);
}

struct BadPosition {
  const char* name;
  double longitude;
  double latitude;
  int timeZone;
};

TEST(SunPathInput, UnusablePositionAnswersNoDaylight) {
  const BadPosition cases[] = {
      {"nan longitude", kNaN, 50, 1}, {"infinite latitude", 14, kInf, 1},
      {"latitude 90.5", 14, 90.5, 1}, {"longitude 400", 400, 50, 1},
      {"zone 15", 14, 50, 15},        {"zone -15", 14, 50, -15},
  };
  const TDateTime date = EncodeDate(2024, 6, 21);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SunPath sun;
    ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
    ASSERT_GT(sun.DaylightMinutes(date, 0.5), 0);  // fills the cache
    EXPECT_FALSE(sun.SetPosition(c.longitude, c.latitude, c.timeZone));
    EXPECT_FALSE(sun.HasPosition());
    EXPECT_EQ(sun.Sunrise(date, 0.5), 0.5);
    EXPECT_EQ(sun.Sunset(date, 0.5), 0.5);
    EXPECT_EQ(sun.DaylightMinutes(date, 0.5), 0);
    EXPECT_EQ(sun.MeanFlux(date, 0.4, 0.6), 0);
  }
  SunPath neverSet;
  EXPECT_EQ(neverSet.DaylightMinutes(date, 0.5), 0);
  EXPECT_EQ(neverSet.MeanFlux(date, 0.4, 0.6), 0);
}

TEST(SunPathInput, UnusableDatesAndTimesAnswerNoDaylight) {
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(14.4, 50.1, 1));
  for (const double date : {kNaN, kInf, -kInf, 1e300, kFirstDate - 1, kLastDate + 1}) {
    SCOPED_TRACE(date);
    EXPECT_EQ(sun.Sunrise(date, 0.5), 0.5);
    EXPECT_EQ(sun.Sunset(date, 0.5), 0.5);
    EXPECT_EQ(sun.DaylightMinutes(date, 0.5), 0);
    EXPECT_EQ(sun.MeanFlux(date, 0.4, 0.6), 0);
  }
  const TDateTime date = EncodeDate(2024, 6, 21);
  for (const auto& [start, end] :
       {std::pair{kNaN, 0.6}, std::pair{0.4, kInf}, std::pair{-1e300, 0.5}}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(sun.MeanFlux(date, start, end), 0);
  }
  // The first and last dates are answered.
  EXPECT_GT(sun.DaylightMinutes(kFirstDate, 0.5), 0);
  EXPECT_GT(sun.DaylightMinutes(kLastDate, 0.5), 0);
}

}  // namespace
}  // namespace xylor

namespace xylor {
namespace {

// The day's polynomial stands in for the series at every instant a day's
// events use, over centuries and all seasons.
TEST(SolarDayTable, FollowsTheSeriesOverTheDayAndHalfADayEitherSide) {
  double worstSin = 0, worstEquation = 0, worstRadius = 0;
  for (const int year : {1901, 1950, 2024, 2099}) {
    for (int day = 0; day < 366; day += 5) {
      for (const int timeZone : {-10, 0, 1, 14}) {
        const double wholeDate = EncodeDate(year, 1, 1) + day;
        const SolarDay table(wholeDate, timeZone);
        for (double t = -0.5; t <= 1.5; t += 0.125) {
          const SolarCoordinates series =
              SolarCoordinatesAt(kJulianDayOfDateZero + wholeDate + t - timeZone / 24.0);
          const SolarCoordinates polynomial = table.At(t);
          worstSin =
              std::max(worstSin, std::abs(polynomial.sinDeclination - series.sinDeclination));
          worstEquation =
              std::max(worstEquation, std::abs(polynomial.equationOfTime - series.equationOfTime));
          worstRadius =
              std::max(worstRadius, std::abs(polynomial.radiusVector - series.radiusVector));
          ASSERT_NEAR(polynomial.cosDeclination, series.cosDeclination, 5e-12);
        }
        // Noon is the series itself.
        const SolarCoordinates noon =
            SolarCoordinatesAt(kJulianDayOfDateZero + wholeDate + 0.5 - timeZone / 24.0);
        ASSERT_EQ(table.At(0.5).sinDeclination, noon.sinDeclination);
        ASSERT_EQ(table.At(0.5).equationOfTime, noon.equationOfTime);
      }
    }
  }
  std::printf(
      "day polynomial against the series: sin(declination) %.1e, equation of time %.1e min, "
      "radius %.1e AU\n",
      worstSin, worstEquation, worstRadius);
  EXPECT_LT(worstSin, 5e-12);
  EXPECT_LT(worstEquation, 5e-9);
  EXPECT_LT(worstRadius, 5e-12);
}

TEST(SolarDayTable, CacheAnswersEachDateAndZoneForItself) {
  const double date = EncodeDate(2024, 6, 21);
  // Dates 1024 apart share a slot of the cache; zones share a date.
  for (const auto& [wholeDate, timeZone] :
       {std::pair{date, 1}, std::pair{date + 1024, 1}, std::pair{date, 2}, std::pair{date, 1}}) {
    SCOPED_TRACE(FormatIsoDate(wholeDate) + " zone " + std::to_string(timeZone));
    const SolarDay fresh(wholeDate, timeZone);
    const SolarDay& cached = SolarDayOf(wholeDate, timeZone);
    EXPECT_EQ(cached.WholeDate(), wholeDate);
    EXPECT_EQ(cached.At(0.3).sinDeclination, fresh.At(0.3).sinDeclination);
    EXPECT_EQ(cached.At(0.3).equationOfTime, fresh.At(0.3).equationOfTime);
  }
}

struct PositionCase {
  const char* name;
  double longitude;
  double latitude;
  int timeZone;
  int month;
  int day;
};

// The position-free day answers as the library does after SetPosition, and
// its energy from rise to set is the sum of the mean fluxes over that
// interval, in polar day and night too.
class SunDayOfPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(SunDayOfPosition, AnswersAsTheLibraryWithThatPosition) {
  const PositionCase& c = GetParam();
  const TDateTime date = EncodeDate(2024, c.month, c.day);
  SunPath sun;
  ASSERT_TRUE(sun.SetPosition(c.longitude, c.latitude, c.timeZone));
  const auto position = MakeSunPosition(c.longitude, c.latitude, c.timeZone);
  ASSERT_TRUE(position);
  const auto day = SunDayOf(*position, date + 0.7, 0.5);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->sunrise, sun.Sunrise(date, 0.5));
  EXPECT_EQ(day->sunset, sun.Sunset(date, 0.5));
  const double expected = CallerDailyRadiation(sun, date, 4);
  EXPECT_NEAR(EnergyFromRiseToSet(*day), expected, 1e-9 * std::max(1.0, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SunDayOfPosition,
    ::testing::Values(PositionCase{"Brno_summer", 16.6, 49.2, 1, 6, 21},
                      PositionCase{"Brno_winter", 16.6, 49.2, 1, 12, 21},
                      PositionCase{"far_west_of_the_zone", -20, 45, 1, 3, 20},
                      PositionCase{"east_of_the_date_line", 179, -30, -11, 9, 1},
                      PositionCase{"polar_day", 15, 80, 1, 6, 21},
                      PositionCase{"polar_night", 15, 80, 1, 12, 21},
                      PositionCase{"near_the_polar_circle", 15, 66.5, 1, 12, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// The day's events and day arc reached from the anchor's arc by short series
// equal those of acos taken at every step, from the equator through the
// polar circles (where acos itself answers), at the noon anchor and another.
TEST(SunDayOfPosition, ArcsEqualThoseOfAcosAtEveryStep) {
  const double sinRiseAltitude = std::sin(kSunriseAltitudeDegrees * kPi / 180);
  auto cosArc = [&](const SunPosition& p, const SolarCoordinates& sun, double altitudeSine) {
    const double a = p.sinLatitude * sun.sinDeclination;
    const double b = p.cosLatitude * sun.cosDeclination;
    return std::clamp((altitudeSine - a) / b, -1.0, 1.0);
  };
  auto noon = [](const SunPosition& p, double equationOfTime) {
    return (720 - 4 * p.longitude + 60 * p.timeZone - equationOfTime) / 1440;
  };
  double worstEvent = 0, worstArc = 0;
  for (const double latitude : {0.0, 23.4, 41.1, 49.2, 60.2, 65.5, 66.2, 66.6, 67.4, 72.0, -49.2}) {
    for (const auto& [longitude, timeZone] :
         {std::pair{16.6, 1}, std::pair{-20.0, 1}, std::pair{179.0, -11}}) {
      const auto position = MakeSunPosition(longitude, latitude, timeZone);
      ASSERT_TRUE(position);
      for (int dy = 0; dy < 366; dy += 2) {
        for (const double anchor : {0.5, 0.2}) {
          const double date = EncodeDate(2024, 1, 1) + dy;
          const auto day = SunDayOf(*position, date, anchor);
          ASSERT_TRUE(day);
          const SolarDay& solar = SolarDayOf(date, timeZone);
          const SolarCoordinates anchorSun = solar.At(anchor);
          const double halfArc =
              std::acos(cosArc(*position, anchorSun, sinRiseAltitude)) / (2 * kPi);
          const double anchorNoon = noon(*position, anchorSun.equationOfTime);
          const SolarCoordinates riseSun = solar.At(anchorNoon - halfArc);
          const SolarCoordinates setSun = solar.At(anchorNoon + halfArc);
          const double rise = noon(*position, riseSun.equationOfTime) -
                              std::acos(cosArc(*position, riseSun, sinRiseAltitude)) / (2 * kPi);
          const double set = noon(*position, setSun.equationOfTime) +
                             std::acos(cosArc(*position, setSun, sinRiseAltitude)) / (2 * kPi);
          if (day->sunrise > 0 && day->sunset < 1 && day->sunset > day->sunrise) {
            worstEvent =
                std::max({worstEvent, std::abs(day->sunrise - rise), std::abs(day->sunset - set)});
          }
          if (day->upHalfArc > 0 && day->upHalfArc < kPi) {
            worstArc = std::max(worstArc, std::abs(day->upHalfArc - std::acos(-day->a / day->b)));
          }
        }
      }
    }
  }
  std::printf("short series against acos: events %.1e day, day arc %.1e rad\n", worstEvent,
              worstArc);
  EXPECT_LT(worstEvent, 1e-12);  // 1e-7 s
  EXPECT_LT(worstArc, 1e-12);
}

TEST(SunDayOfPosition, RefusesWhatTheLibraryRefuses) {
  EXPECT_FALSE(MakeSunPosition(361, 50, 1));
  EXPECT_FALSE(MakeSunPosition(15, kNaN, 1));
  EXPECT_FALSE(MakeSunPosition(15, 50, 15));
  const auto position = MakeSunPosition(15, 50, 1);
  ASSERT_TRUE(position);
  EXPECT_FALSE(SunDayOf(*position, kNaN, 0.5));
  EXPECT_FALSE(SunDayOf(*position, kLastDate + 1, 0.5));
}

}  // namespace
}  // namespace xylor

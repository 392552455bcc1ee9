// The season outlook: scenarios spliced by calendar date, every scenario run
// as the location run runs, and the figures over the analog years.
#include "modellib/season_outlook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "model/sun_library.h"
#include "model_fixture.h"
#include "modellib/location_run.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

using testing::DayWeather;
using testing::ModelFixture;

// Rows whose maxT names their source: year * 1000 + day of year.
std::vector<TWeatherDay> MarkedYear(int year, int firstDy = 1, int lastDy = 366) {
  std::vector<TWeatherDay> rows;
  for (int dy = firstDy; dy <= std::min(lastDy, DaysInYear(year)); ++dy) {
    TWeatherDay row;
    row.dy = dy;
    row.dat = DateOfDayOfYear(year, dy);
    row.maxT = year * 1000 + dy;
    rows.push_back(row);
  }
  return rows;
}

TEST(ScenarioRows, SplicesByCalendarDateAcrossLeapYears) {
  struct Case {
    const char* name;
    int year, analogYear;
    CalendarDate date;      // D
    CalendarDate day;       // a scenario day after D
    double expectedSource;  // the analog row it takes (its maxT)
  };
  const Case cases[] = {
      {"leap_takes_28_february_of_common", 2024, 2023, {2024, 2, 20}, {2024, 2, 29}, 2023059},
      {"leap_after_february_of_common", 2024, 2023, {2024, 2, 20}, {2024, 3, 1}, 2023060},
      {"leap_28_february_of_common", 2024, 2023, {2024, 2, 20}, {2024, 2, 28}, 2023059},
      {"common_leaves_out_29_february", 2023, 2024, {2023, 2, 20}, {2023, 3, 1}, 2024061},
      {"common_28_february_of_leap", 2023, 2024, {2023, 2, 20}, {2023, 2, 28}, 2024059},
      {"leap_from_leap", 2024, 2020, {2024, 2, 20}, {2024, 2, 29}, 2020060},
      {"year_end_of_common_into_leap", 2024, 2023, {2024, 7, 1}, {2024, 12, 31}, 2023365},
      {"year_end_of_leap_into_common", 2023, 2024, {2023, 7, 1}, {2023, 12, 31}, 2024366},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDateTime date = EncodeDate(c.date.year, c.date.month, c.date.day);
    std::string why;
    const auto rows = ScenarioRows(MarkedYear(c.year), {}, date, c.year, 1,
                                   MarkedYear(c.analogYear), c.analogYear, &why);
    ASSERT_TRUE(rows) << why;
    // Every day of the year once, in order, dated in the year.
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(DaysInYear(c.year)));
    for (std::size_t i = 0; i < rows->size(); ++i) {
      ASSERT_EQ((*rows)[i].dy, static_cast<int>(i) + 1);
      ASSERT_EQ((*rows)[i].dat, DateOfDayOfYear(c.year, static_cast<int>(i) + 1));
    }
    // Up to D the year's own rows.
    const TWeatherDay& onDate = (*rows)[static_cast<std::size_t>(date - EncodeDate(c.year, 1, 1))];
    EXPECT_EQ(onDate.maxT, c.year * 1000 + onDate.dy);
    const TDateTime day = EncodeDate(c.day.year, c.day.month, c.day.day);
    EXPECT_EQ((*rows)[static_cast<std::size_t>(day - EncodeDate(c.year, 1, 1))].maxT,
              c.expectedSource);
  }
}

TEST(ScenarioRows, StartDayForecastAndMissingDays) {
  const TDateTime date = EncodeDate(2024, 6, 30);
  std::string why;
  // From the start day on only; the forecast comes before the analog days.
  std::vector<TWeatherDay> forecast = MarkedYear(2024, 183, 184);
  for (TWeatherDay& row : forecast) {
    row.maxT = -1;
  }
  auto rows =
      ScenarioRows(MarkedYear(2024), forecast, date, 2024, 100, MarkedYear(2023, 99), 2023, &why);
  ASSERT_TRUE(rows) << why;
  ASSERT_EQ(rows->size(), 367u - 100u);
  EXPECT_EQ(rows->front().dy, 100);
  EXPECT_EQ((*rows)[182 - 100].maxT, 2024182);  // D
  EXPECT_EQ((*rows)[183 - 100].maxT, -1);
  EXPECT_EQ((*rows)[184 - 100].maxT, -1);
  EXPECT_EQ((*rows)[185 - 100].maxT, 2023184);  // 3 July of the analog year
  // A day missing after D leaves the year out with the day named; one
  // missing before D does not matter.
  std::vector<TWeatherDay> gappy = MarkedYear(2023);
  gappy.erase(gappy.begin() + 308);  // 5 November
  EXPECT_FALSE(ScenarioRows(MarkedYear(2024), {}, date, 2024, 100, gappy, 2023, &why));
  EXPECT_EQ(why, "no weather for 2023-11-05");
  EXPECT_FALSE(
      ScenarioRows(MarkedYear(2024), {}, date, 2024, 100, MarkedYear(2023, 1, 300), 2023, &why));
  EXPECT_EQ(why, "no weather for 2023-10-28");
  gappy = MarkedYear(2023);
  gappy.erase(gappy.begin() + 120);
  EXPECT_TRUE(ScenarioRows(MarkedYear(2024), {}, date, 2024, 100, gappy, 2023, &why));
}

// Weather by calendar day, 4 C warmer a year from 2021 on: the
// warm years reach more stage steps than the cold ones.
DayWeather ByCalendar(int year, int dy) {
  const CalendarDate c = DecodeDate(DateOfDayOfYear(year, dy));
  const double day = (c.month - 1) * 30.4 + c.day;
  const double wave = std::sin((day - 80) * 3.14159 / 250);
  const double warming = year == 2024 ? 0 : 4.0 * (year - 2021);
  const double maxT = 6 + 24 * wave + 4 * std::sin(day * 1.7) + warming;
  return {maxT, maxT - 7, 2000 + 4000 * wave, 5 + 5 * std::sin(day * 0.9)};
}

class SeasonOutlookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSunLibrary());
    model_ = Load("calendar", 2019, 2024, ByCalendar);
  }
  std::unique_ptr<TModelModule> Load(const std::string& name, int first, int last,
                                     DayWeather (*weather)(int, int), const std::string& ini = {}) {
    const std::string dir =
        fixture_.AddModel(name, "StartDay=92\nStandardAltitude=300\n" + ini, weather, first, last);
    return TModelModule::Load(QString::fromStdString(name), QString::fromStdString(dir));
  }
  static OutlookRequest At(TDateTime date) {
    OutlookRequest request;
    request.Longitude = 16.6;
    request.Latitude = 49.2;
    request.Date = date;
    request.Altitude = 250.0f;
    return request;
  }

  ModelFixture fixture_{"outlook"};
  std::unique_ptr<TModelModule> model_;
};

// 2021 has the weather of 2024 by calendar day: its scenario is the
// location run of 2024 to 31 December. The other years are colder or warmer,
// so their stage lists differ in length, and the figures follow.
TEST_F(SeasonOutlookTest, ScenariosRunAsTheLocationRunAndFiguresCoverShorterLists) {
  const TDateTime date = EncodeDate(2024, 6, 10);
  const SeasonOutlook outlook = RunOutlook(*model_, At(date));
  ASSERT_EQ(outlook.AnalogYears, (std::vector<int>{2019, 2020, 2021, 2022, 2023}));
  EXPECT_TRUE(outlook.Skipped.empty());

  const TDateTime yearEnd = EncodeDate(2024, 12, 31);
  TDateTime runDate = yearEnd;
  std::optional<float> altitude = 250.0f;
  std::vector<TStageRecord> stages;
  const TModelResult whole =
      model_->Runner(2024, yearEnd)->Run({16.6, 49.2, 0, 0}, runDate, altitude, &stages);
  runDate = date;
  const TModelResult onDate = RunLocation(*model_, {16.6, 49.2, 0, 0}, runDate, altitude, date);
  EXPECT_EQ(outlook.Index, onDate.Value);
  EXPECT_EQ(outlook.EndIndex[2], whole.Value);
  EXPECT_EQ(outlook.Terminated[2], whole.Terminated);
  ASSERT_GE(stages.size(), 4u);
  for (std::size_t k = 0; k < outlook.Stages.size(); ++k) {
    SCOPED_TRACE(k);
    const OutlookStage& stage = outlook.Stages[k];
    EXPECT_EQ(stage.G, k / 2.0);
    EXPECT_EQ(stage.ByYear[2], k < stages.size() ? stages[k].Date : 0);
    EXPECT_EQ(stage.Reached, k < stages.size() && stages[k].Date <= date ? stages[k].Date : 0);
    // Warmer years are never later, so the dates by year fall in order.
    for (std::size_t i = 1; i < stage.ByYear.size(); ++i) {
      if (stage.ByYear[i - 1] != 0) {
        EXPECT_NE(stage.ByYear[i], 0);
        EXPECT_LE(stage.ByYear[i], stage.ByYear[i - 1]);
      }
    }
  }
  // The lists differ in length: the cold years reach fewer steps.
  std::vector<int> steps(5, 0);
  for (const OutlookStage& stage : outlook.Stages) {
    for (std::size_t i = 0; i < 5; ++i) {
      steps[i] += stage.ByYear[i] != 0 ? 1 : 0;
    }
  }
  EXPECT_LT(steps.front(), steps.back());
  EXPECT_EQ(static_cast<int>(outlook.Stages.size()), steps.back());
  EXPECT_NE(outlook.Stages.back().ByYear[4], 0);
  EXPECT_EQ(outlook.Stages.back().ByYear[0], 0);
  // Nearest ranks over the years that reach a step, by how many do (the
  // earlier middle for an even count; k = ceil(p * n) for p10 and p90),
  // positions in the ascending dates.
  struct Ranks {
    int median, p10, p90;
  };
  const Ranks ranks[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 2}, {1, 0, 3}, {2, 0, 4}};
  for (const OutlookStage& stage : outlook.Stages) {
    SCOPED_TRACE(stage.G);
    std::vector<TDateTime> dates;
    for (const TDateTime d : stage.ByYear) {
      if (d != 0) {
        dates.push_back(d);
      }
    }
    ASSERT_FALSE(dates.empty());
    std::sort(dates.begin(), dates.end());
    const Ranks& r = ranks[dates.size() - 1];
    EXPECT_EQ(stage.Years, static_cast<int>(dates.size()));
    EXPECT_DOUBLE_EQ(stage.Share, static_cast<double>(dates.size()) / 5);
    EXPECT_EQ(stage.Earliest, dates.front());
    EXPECT_EQ(stage.Latest, dates.back());
    EXPECT_EQ(stage.Median, dates[static_cast<std::size_t>(r.median)]);
    EXPECT_EQ(stage.P10, dates[static_cast<std::size_t>(r.p10)]);
    EXPECT_EQ(stage.P90, dates[static_cast<std::size_t>(r.p90)]);
  }
}

// An observation moves every scenario as it moves the location run: the
// index on D and the season end of the year with 2024's weather.
TEST_F(SeasonOutlookTest, ObservationOffsetAppliesToEveryScenario) {
  const TDateTime date = EncodeDate(2024, 7, 20);
  OutlookRequest request = At(date);
  request.ObservationDate = EncodeDate(2024, 7, 1);
  request.ObservedG = 0.4;
  const SeasonOutlook plain = RunOutlook(*model_, At(date));
  const SeasonOutlook observed = RunOutlook(*model_, request);
  const LocationRequest place{16.6, 49.2, request.ObservationDate, request.ObservedG};
  std::optional<float> altitude = 250.0f;
  TDateTime runDate = date;
  EXPECT_EQ(observed.Index, RunLocation(*model_, place, runDate, altitude, date).Value);
  EXPECT_LT(observed.Index, plain.Index);
  runDate = EncodeDate(2024, 12, 31);
  const TModelResult whole = RunLocation(*model_, place, runDate, altitude, runDate);
  EXPECT_EQ(observed.EndIndex[2], whole.Value);
  EXPECT_EQ(observed.Stages[0].Reached, plain.Stages[0].Reached);  // the onset stays
  ASSERT_GE(observed.Stages.size(), 3u);
  EXPECT_GT(observed.Stages[2].ByYear[2], plain.Stages[2].ByYear[2]);
  // An observation after D is refused.
  request.ObservationDate = date + 1;
  EXPECT_THROW(RunOutlook(*model_, request), InvalidRunInput);
}

TEST_F(SeasonOutlookTest, NoAnswerWithoutAnalogYearOrOwnWeather) {
  struct Case {
    const char* name;
    int first, last;
    DayWeather (*weather)(int, int);
    CalendarDate date;
    const char* message;  // a part of the error
  };
  // A year whose values are missing from day 201 on, which its scenario uses.
  static auto shortWeather = [](int year, int dy) {
    return year == 2023 && dy > 200 ? DayWeather{NAN, NAN, NAN, NAN} : ByCalendar(year, dy);
  };
  const Case cases[] = {
      {"one_year_only", 2024, 2024, ByCalendar, {2024, 7, 1}, "no analog year"},
      {"after_own_weather", 2023, 2024, ByCalendar, {2025, 7, 1}, "no weather for 2025-07-01"},
      {"missing_values_in_every_analog_year",
       2023,
       2024,
       +shortWeather,
       {2024, 7, 1},
       "no analog year"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = Load(c.name, c.first, c.last, c.weather);
    try {
      RunOutlook(*model, At(EncodeDate(c.date.year, c.date.month, c.date.day)));
      ADD_FAILURE() << "no error";
    } catch (const OutlookError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// A year that falls short is listed with its reason; the others answer.
TEST_F(SeasonOutlookTest, ShortYearsAreSkippedWithTheirReason) {
  // 2020's rows end on day 249.
  auto shortModel = Load("short", 2020, 2024, ByCalendar);
  {
    const std::string db = fixture_.Root() + "short/weather.sqlite";
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle, "DELETE FROM weather WHERE yr = 2020 AND dy >= 250", nullptr, nullptr,
                 nullptr);
    sqlite3_close(handle);
  }
  const SeasonOutlook outlook = RunOutlook(*shortModel, At(EncodeDate(2024, 6, 1)));
  EXPECT_EQ(outlook.AnalogYears, (std::vector<int>{2021, 2022, 2023}));
  ASSERT_EQ(outlook.Skipped.size(), 1u);
  EXPECT_EQ(outlook.Skipped[0].Year, 2020);
  EXPECT_EQ(outlook.Skipped[0].Reason, "no weather for 2020-09-06");
}

TEST_F(SeasonOutlookTest, ForecastDaysMustFollowTheDate) {
  const TDateTime date = EncodeDate(2024, 7, 1);
  OutlookRequest request = At(date);
  // Ten cold days: no development in any scenario.
  for (int i = 1; i <= 10; ++i) {
    TWeatherDay day;
    day.dat = date + i;
    day.maxT = 2;
    day.avgT = -3;
    day.E_Wh_m2 = 500;
    day.Sun_h = 0;
    request.Forecast.push_back(day);
  }
  const SeasonOutlook cold = RunOutlook(*model_, request);
  const SeasonOutlook plain = RunOutlook(*model_, At(date));
  ASSERT_EQ(cold.EndIndex.size(), 5u);
  for (std::size_t i = 0; i < cold.EndIndex.size(); ++i) {
    EXPECT_LT(cold.EndIndex[i], plain.EndIndex[i]);
  }
  request.Forecast.erase(request.Forecast.begin() + 1);  // a gap
  EXPECT_THROW(RunOutlook(*model_, request), OutlookError);
}

// One plan answers every place of its date as each scenario run from scratch
// over its own rows answers it: the own season handed on at the date is the
// season the scenario would have computed. Dates before the start day (no
// own season), in the season, after short days ended it, and with a
// forecast; places with and without an altitude.
TEST_F(SeasonOutlookTest, PlanAnswersEveryPlaceAsScenariosRunFromScratch) {
  struct Case {
    const char* name;
    CalendarDate date;
    int forecastDays;  // cold days right after the date
  };
  const Case cases[] = {
      {"before_start_day", {2024, 3, 10}, 0},
      {"mid_season", {2024, 6, 10}, 0},
      {"mid_season_with_forecast", {2024, 7, 1}, 6},
      {"after_the_season", {2024, 11, 15}, 0},
  };
  struct Place {
    double longitude, latitude;
    std::optional<float> altitude;
  };
  const Place places[] = {{16.6, 49.2, 250.0f}, {14.1, 50.7, 900.0f}, {18.0, 48.1, std::nullopt}};
  const std::unique_ptr<TModelModule> sunshine =
      Load("sunshine", 2019, 2024, ByCalendar, "SunCalc=1\n");
  const TDateTime yearEnd = EncodeDate(2024, 12, 31);
  for (TModelModule* model : {model_.get(), sunshine.get()}) {
    const TModelParams& params = model->Setup.Params;
    SCOPED_TRACE(params.SunCalc);
    const OutlookModel inputs{&params, &model->Setup.Coefficients(), model->Grid,
                              model->GridProblem};
    const auto weather = model->WeatherYearsAround(2024, params.StartDay - 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const TDateTime date = EncodeDate(c.date.year, c.date.month, c.date.day);
      std::vector<TWeatherDay> forecast;
      for (int i = 1; i <= c.forecastDays; ++i) {
        forecast.push_back({DayOfYear(date + i), date + i, 3, -2, 400, 0});
      }
      const OutlookPlan plan(inputs, *weather, date, forecast);
      bool continued = false;  // some scenario went on after the date
      for (const Place& p : places) {
        SCOPED_TRACE(p.longitude);
        OutlookRequest request = At(date);
        request.Longitude = p.longitude;
        request.Latitude = p.latitude;
        request.Altitude = p.altitude;
        request.Forecast = forecast;
        request.KeepCurves = true;
        const SeasonOutlook planned = plan.Run(request);
        const SeasonOutlook alone = RunOutlook(inputs, *weather, request);
        ASSERT_EQ(planned.AnalogYears, (std::vector<int>{2019, 2020, 2021, 2022, 2023}));
        EXPECT_EQ(planned.AnalogYears, alone.AnalogYears);
        EXPECT_EQ(planned.Index, alone.Index);
        ASSERT_EQ(planned.Stages.size(), alone.Stages.size());
        for (std::size_t k = 0; k < planned.Stages.size(); ++k) {
          EXPECT_EQ(planned.Stages[k].ByYear, alone.Stages[k].ByYear) << k;
          EXPECT_EQ(planned.Stages[k].Reached, alone.Stages[k].Reached) << k;
        }
        EXPECT_EQ(planned.Median.Index, alone.Median.Index);

        // Each scenario from scratch, its sun terms its own.
        const LocationRequest place{p.longitude, p.latitude, 0, 0};
        TDateTime ownDate = date;
        std::optional<float> ownAltitude = p.altitude;
        EXPECT_EQ(planned.Index, RunLocation(*model, place, ownDate, ownAltitude, date).Value);
        for (std::size_t i = 0; i < planned.AnalogYears.size(); ++i) {
          const int analog = planned.AnalogYears[i];
          SCOPED_TRACE(analog);
          std::string why;
          const auto rows = ScenarioRows(weather->Rows.at(2024), forecast, date, 2024,
                                         params.StartDay, weather->Rows.at(analog), analog, &why);
          ASSERT_TRUE(rows) << why;
          const LocationRunner runner(*rows, 2024, yearEnd, params, *inputs.Coefficients,
                                      inputs.Grid);
          TDateTime runDate = yearEnd;
          std::optional<float> altitude = p.altitude;
          SeasonCurve curve;
          const TModelResult scratch =
              runner.Run(place, runDate, altitude, nullptr, nullptr, &curve);
          EXPECT_EQ(planned.EndIndex[i], scratch.Value);
          EXPECT_EQ(planned.Terminated[i], scratch.Terminated);
          std::vector<double> after;
          for (std::size_t d = 0; d < curve.Dates.size(); ++d) {
            if (curve.Dates[d] > date) {
              after.push_back(curve.Index[d]);
            }
          }
          EXPECT_EQ(planned.Curves[i].Index, after);
          continued = continued || !after.empty();
        }
      }
      EXPECT_EQ(continued, std::string(c.name) != "after_the_season");
    }
  }
  // A plan answers its own date only.
  const OutlookModel inputs{&model_->Setup.Params, &model_->Setup.Coefficients(), model_->Grid,
                            model_->GridProblem};
  const auto weather = model_->WeatherYearsAround(2024, model_->Setup.Params.StartDay - 1);
  const OutlookPlan plan(inputs, *weather, EncodeDate(2024, 6, 10), {});
  EXPECT_THROW(plan.Run(At(EncodeDate(2024, 6, 11))), InvalidRunInput);
}

TEST_F(SeasonOutlookTest, JsonDocumentHasTheKeysInOrder) {
  OutlookRequest request = At(EncodeDate(2024, 6, 10));
  const SeasonOutlook outlook = RunOutlook(*model_, request);
  const std::string json = OutlookJson(outlook, "Calendar", 49.2, 16.6, model_->Setup.Params,
                                       {{0, ""}, {0.5, "eggs \"laid\""}});
  const char* keys[] = {"\"model\":\"Calendar\"",
                        "\"latitude\":49.2",
                        "\"longitude\":16.6",
                        "\"date\":\"2024-06-10\"",
                        "\"altitude\":250",
                        "\"altitude_source\":\"given\"",
                        "\"analog_years\":[2019,2020,2021,2022,2023]",
                        "\"skipped_years\":[]",
                        "\"index\":",
                        "\"stages\":[{\"g\":0,\"name\":null,\"reached\":\"2024-",
                        "{\"g\":0.5,\"name\":\"eggs \\\"laid\\\"\"",
                        "\"season_end\":{\"by_year\":"};
  std::size_t at = 0;
  for (const char* key : keys) {
    const std::size_t found = json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << json;
    at = found;
  }
}

}  // namespace
}  // namespace xylor

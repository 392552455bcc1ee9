// The location run against the season run with the sun library's current
// position (the desktop's and the SQL batch's path), and the runner shared by
// threads and reused across point queries.
#include "modellib/location_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "model_fixture.h"
#include "modellib/geo_rastr.h"
#include "modellib/krovak.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

using testing::DayWeather;
using testing::ModelFixture;

// A season with changing weather: onset in April, stage steps through the
// summer and the short-day end in August at these latitudes.
DayWeather Seasonal(int, int dy) {
  const double wave = std::sin((dy - 80) * 3.14159 / 250);
  const double maxT = 6 + 24 * wave + 4 * std::sin(dy * 1.7);
  return {maxT, maxT - 7, 2000 + 4000 * wave, 5 + 5 * std::sin(dy * 0.9)};
}

struct Place {
  const char* name;
  double longitude;
  double latitude;
  std::optional<float> altitude;  // none: the station's
};

constexpr Place kPlaces[] = {
    {"lowland", 16.6, 49.2, 180},       {"highland", 13.5, 49.0, 1350},
    {"station_level", 15.0, 50.0, 300}, {"no_correction", 18.1, 49.9, std::nullopt},
    {"north", 14.4, 55.0, 50},          {"south", 14.4, 44.0, 900},
};

class LocationRunnerTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadSunLibrary());
    const std::string dir = fixture_.AddModel(
        "seasonal",
        "StartDay=92\nStandardAltitude=300\nSunCalc=" + std::to_string(GetParam()) + "\n",
        Seasonal);
    model_ = TModelModule::Load("Seasonal", QString::fromStdString(dir));
  }

  ModelFixture fixture_{"runner"};
  std::unique_ptr<TModelModule> model_;
};

// Every place, every radiation source: the same index to 1e-9, the same
// stage days and end as the season run over the process-wide sun position
// (day length and four-part radiation from the library's current position).
TEST_P(LocationRunnerTest, AnswersAsTheSeasonRunAtTheCurrentSunPosition) {
  const TDateTime date = EncodeDate(2024, 9, 30);
  const LocationRunner runner(model_->WeatherRows(2024, 92), 2024, date, model_->Setup.Params,
                              model_->Setup.Coefficients(), nullptr);
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    TDateTime runDate = date;
    std::optional<float> altitude = place.altitude;
    std::vector<TStageRecord> stages;
    const TModelResult result =
        runner.Run({place.longitude, place.latitude, 0, 0}, runDate, altitude, &stages);

    SetSunPosition(place.longitude, place.latitude);
    SunAtSetPosition dayLength;
    const SeasonState season =
        RunSeason(model_->WeatherRows(2024, 92), {2024, place.altitude, ShortDayPolicy::Stop},
                  dayLength, model_->Setup.Params, model_->Setup.Coefficients());
    ASSERT_TRUE(season.OnsetReached);
    EXPECT_NEAR(result.Value, season.DayIndex[static_cast<std::size_t>(season.LastDy)], 1e-9);
    EXPECT_EQ(result.Date, season.LastDate);
    EXPECT_EQ(runDate, season.LastDate);
    EXPECT_EQ(result.Terminated, season.Terminated);
    EXPECT_EQ(result.OnsetDy, season.Stages[0].Dy);
    ASSERT_GE(season.Stages.size(), 3u);  // stage steps to compare
    ASSERT_EQ(stages.size(), season.Stages.size());
    for (std::size_t step = 0; step < stages.size(); ++step) {
      EXPECT_EQ(stages[step].Stage, season.Stages[step].Stage);
      EXPECT_EQ(stages[step].Dy, season.Stages[step].Dy) << "step " << step;
      EXPECT_EQ(stages[step].Date, season.Stages[step].Date);
    }
  }
}

// Two threads over one runner answer bit for bit what RunLocation answers
// one place after another.
TEST_P(LocationRunnerTest, ThreadsShareOneRunner) {
  const TDateTime date = EncodeDate(2024, 8, 31);
  std::vector<LocationRequest> requests;
  for (int i = 0; i < 60; ++i) {
    requests.push_back({12.5 + 0.11 * i, 48.6 + 0.04 * i, i % 5 == 0 ? date - 40 : 0, 0.7});
  }
  std::vector<TModelResult> expected;
  for (const LocationRequest& request : requests) {
    TDateTime runDate = date;
    std::optional<float> altitude = 100 + 15.0f * static_cast<float>(expected.size());
    expected.push_back(RunLocation(*model_, request, runDate, altitude, date));
  }
  const std::shared_ptr<const LocationRunner> runner = model_->Runner(2024, date);
  std::vector<TModelResult> answers(requests.size());
  auto work = [&](std::size_t first) {
    for (std::size_t i = first; i < requests.size(); i += 2) {
      TDateTime runDate = date;
      std::optional<float> altitude = 100 + 15.0f * static_cast<float>(i);
      answers[i] = runner->Run(requests[i], runDate, altitude);
    }
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].Value, expected[i].Value);
    EXPECT_EQ(answers[i].Date, expected[i].Date);
    EXPECT_EQ(answers[i].PrognosisValue, expected[i].PrognosisValue);
    EXPECT_EQ(answers[i].PrognosisDate, expected[i].PrognosisDate);
    EXPECT_EQ(answers[i].Terminated, expected[i].Terminated);
    EXPECT_EQ(answers[i].OnsetDy, expected[i].OnsetDy);
  }
}

// The runner a point query reuses follows what changed since the last query:
// the model's parameters, the radiation coefficient set and the end date.
TEST_P(LocationRunnerTest, ReusedRunnerFollowsChanges) {
  const TDateTime date = EncodeDate(2024, 8, 31);
  auto ask = [&](TDateTime endDate) {
    TDateTime runDate = date;
    std::optional<float> altitude = 500;
    return RunLocation(*model_, {16.6, 49.2, 0, 0}, runDate, altitude, endDate).Value;
  };
  auto fresh = [&](TDateTime endDate) {
    TDateTime runDate = date;
    std::optional<float> altitude = 500;
    return LocationRunner(model_->WeatherRows(2024, model_->Setup.Params.StartDay), 2024, endDate,
                          model_->Setup.Params, model_->Setup.Coefficients(), nullptr)
        .Run({16.6, 49.2, 0, 0}, runDate, altitude)
        .Value;
  };
  const double first = ask(date);
  EXPECT_EQ(model_->Runner(2024, date), model_->Runner(2024, date));  // reused
  model_->Setup.Params.K = 400;
  EXPECT_EQ(ask(date), fresh(date));
  EXPECT_NE(ask(date), first);
  model_->Setup.CoefficientSet = 1;
  EXPECT_EQ(ask(date), fresh(date));
  EXPECT_EQ(ask(date - 30), fresh(date - 30));
  model_->Setup.Params.StartDay = 100;
  EXPECT_EQ(ask(date), fresh(date));
}

INSTANTIATE_TEST_SUITE_P(RadiationSources, LocationRunnerTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "source" + std::to_string(info.param); });

// The model's own grid is read as its values come, as the C interface
// defines it: a cell of 0 or below, no data and places off the grid give no
// altitude (the station's temperatures), and the grid's answer is reported as
// it is. A given altitude is used whatever its sign.
TEST(LocationRunner, TheModelsGridAnswersAsItsValuesCome) {
  ModelFixture fixture("grid");
  const KrovakPoint at = KrovakProject(16.6, 49.2);
  struct Case {
    const char* name;
    const char* cell;
    double longitude;               // 16.6 lies in the grid's one cell
    std::optional<float> altitude;  // given; none asks the grid
    std::optional<float> used;
    std::optional<float> gridAnswer;
  } cases[] = {
      {"a cell above 0", "420", 16.6, std::nullopt, 420.0f, 420.0f},
      {"a cell below 0", "-5", 16.6, std::nullopt, std::nullopt, -5.0f},
      {"a blank cell", "0", 16.6, std::nullopt, std::nullopt, 0.0f},
      {"no data", "-9999", 16.6, std::nullopt, std::nullopt, -9999.0f},
      {"off the grid", "420", 17.6, std::nullopt, std::nullopt, -1.0f},
      {"given below 0", "420", 16.6, -5.0f, -5.0f, std::nullopt},
  };
  const TDateTime date = EncodeDate(2024, 8, 31);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "grid" + std::to_string(n++);
    std::ostringstream grid;
    grid << std::fixed << "ncols 1\nnrows 1\nxllcorner " << at.easting - 50 << "\nyllcorner "
         << at.northing - 50 << "\ncellsize 100\nnodata_value -9999\n"
         << c.cell << "\n";
    const std::string dir = fixture.AddModel(
        name, "StandardAltitude=300\nDEM=" + fixture.Root() + name + ".asc\n", Seasonal);
    std::ofstream(fixture.Root() + name + ".asc") << grid.str();
    std::unique_ptr<TModelModule> model = TModelModule::Load("Grid", QString::fromStdString(dir));
    ASSERT_NE(model->Grid, nullptr);
    TDateTime runDate = date;
    std::optional<float> altitude = c.altitude, gridAnswer;
    const double value =
        RunLocation(*model, {c.longitude, 49.2, 0, 0}, runDate, altitude, date, &gridAnswer).Value;
    EXPECT_EQ(altitude, c.used);
    EXPECT_EQ(gridAnswer, c.gridAnswer);
    // The same as asking at that altitude, or at the station's (no correction).
    TDateTime again = date;
    std::optional<float> explicitAltitude = c.used.value_or(300);
    EXPECT_EQ(RunLocation(*model, {c.longitude, 49.2, 0, 0}, again, explicitAltitude, date).Value,
              value);
    model.reset();
  }
}

// Each library owns its models' grids: libraries over the same model made
// and ended on one thread leave the queries of another library on another
// thread answering from its grid, and a runner outlives its library.
TEST(ModelLibraries, OneEndsWhileAnotherRunsQueries) {
  ASSERT_TRUE(LoadSunLibrary());
  ModelFixture fixture("libraries");
  const KrovakPoint at = KrovakProject(16.6, 49.2);
  std::ostringstream grid;
  grid << std::fixed << "ncols 1\nnrows 1\nxllcorner " << at.easting - 50 << "\nyllcorner "
       << at.northing - 50 << "\ncellsize 100\nnodata_value -9999\n420\n";
  std::ofstream(fixture.Root() + "dem.asc") << grid.str();
  const std::string dir = fixture.AddModel(
      "graded", "StartDay=92\nStandardAltitude=300\nDEM=" + fixture.Root() + "dem.asc\n", Seasonal);
  fixture.WriteModelList("Graded=" + dir + "\n");
  const QString appData = QString::fromStdString(fixture.Root());
  const TDateTime date = EncodeDate(2024, 8, 31);

  ModelLibrary running(appData);
  TModelModule* model = running.Model(0);
  ASSERT_NE(model, nullptr);
  TDateTime expectedDate = date;
  std::optional<float> given = 420;
  const double expected = RunLocation(*model, {16.6, 49.2, 0, 0}, expectedDate, given, date).Value;

  std::atomic<int> wrong = 0, asked = 0;
  std::thread queries([&] {
    for (int i = 0; i < 300; ++i) {
      TDateTime runDate = date;
      std::optional<float> altitude, gridAnswer;
      const double value =
          RunLocation(*model, {16.6, 49.2, 0, 0}, runDate, altitude, date, &gridAnswer).Value;
      if (value != expected || altitude != 420.0f || gridAnswer != 420.0f) {
        ++wrong;
      }
      ++asked;
    }
  });
  int ended = 0;
  while (asked < 300 || ended < 3) {
    ModelLibrary other(appData);
    ASSERT_NE(other.Model(0), nullptr);
    ASSERT_NE(other.Model(0)->Grid, model->Grid);  // its own
    ++ended;
  }
  queries.join();
  EXPECT_EQ(wrong, 0);

  std::shared_ptr<const LocationRunner> runner;
  {
    ModelLibrary brief(appData);
    runner = brief.Model(0)->Runner(2024, date);
  }
  TDateTime runDate = date;
  std::optional<float> altitude;
  EXPECT_EQ(runner->Run({16.6, 49.2, 0, 0}, runDate, altitude).Value, expected);
  EXPECT_EQ(altitude, 420.0f);
}

TEST(LocationRunner, RefusesADateOfAnotherYear) {
  const LocationRunner runner({}, 2024, EncodeDate(2024, 12, 31), TModelParams{},
                              RadiationModelSets[0], nullptr);
  TDateTime date = EncodeDate(2023, 6, 1);
  std::optional<float> altitude = 300;
  EXPECT_THROW(runner.Run({16.6, 49.2, 0, 0}, date, altitude), InvalidRunInput);
  date = EncodeDate(2024, 6, 1);
  EXPECT_THROW(runner.Run({16.6, 91, 0, 0}, date, altitude), InvalidRunInput);
}

}  // namespace
}  // namespace xylor

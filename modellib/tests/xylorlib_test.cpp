// The model library through its C exports, on model directories made by the
// tests (weather in an SQLite file) and on the shipped demo model.
#include "modellib/xylorlib.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/runtime_library.h"
#include "model_fixture.h"

namespace xylor {
namespace {

using testing::DayWeather;
using testing::ModelFixture;

constexpr double Missing = -9999.99;
constexpr double Lambda = 16.6, Phi = 49.2;

// Warm days: maxT 22.3 adds 14 to the swarming sum (onset on day 101 from the
// start day 92); avgT 20 with R 0 gives 1.054 * 20 - 0.173 - 8.3 = 12.607
// degree-days a day.
DayWeather Warm(int, int) {
  return {22.3, 20, 0, 8};
}
constexpr int OnsetDay = 101;
constexpr double Effective = 12.607;

// G after n development days with thermal constant K.
double GAfter(int n, double K) {
  return n * Effective / K;
}

struct Answer {
  double value = 0, date = 0, prognosisValue = 0, lastDate = 0, prognosisDate = 0;
  float altitude = 0;
  bool terminated = false;
};

Answer Ask(int id, double date, float altitude = 300, double observationDate = 0,
           double observedG = 0) {
  Answer a;
  a.date = date;
  a.altitude = altitude;
  a.value = ModelGfromID2(id, Lambda, Phi, observationDate, observedG, &a.date, &a.altitude,
                          &a.prognosisValue, &a.lastDate, &a.prognosisDate, &a.terminated);
  return a;
}

double Day(int year, int dy) {
  return DateOfDayOfYear(year, dy);
}

class ModelLibraryTest : public ::testing::Test {
 protected:
  ModelLibraryTest() : fixture_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  void TearDown() override { FinitModels(); }

  // One model "Warm" (id 0) with K = 126 and the reference altitude 300 m.
  void WarmModel(const std::string& extra = "") {
    const std::string dir = fixture_.AddModel(
        "warm", "StartDay=92\nparameter_K=126\nStandardAltitude=300\n" + extra, Warm);
    fixture_.WriteModelList("Warm=" + dir + "\n");
    InitDll(fixture_.Root().c_str());
  }

  ModelFixture fixture_;
};

TEST_F(ModelLibraryTest, ModelListNamesIdsAndLoading) {
  const std::string alpha = fixture_.AddModel("m1", "StandardAltitude=0\n", Warm);
  const std::string beta = fixture_.AddModel("m2", "StandardAltitude=0\n", Warm);
  std::filesystem::remove(beta + "IniVals.ini");
  // The first directory lacks its trailing separator, the second has it.
  fixture_.WriteModelList("Alpha=" + alpha.substr(0, alpha.size() - 1) + "\nbeta=" + beta +
                          "\nalpha=/nowhere/\n");
  InitDll(fixture_.Root().c_str());
  EXPECT_STREQ(GetModelList(), "Alpha;beta;alpha");
  EXPECT_TRUE(InitModel("ALPHA"));  // letter case ignored, the first of duplicates
  EXPECT_TRUE(InitModelID(0));
  EXPECT_FALSE(InitModelID(1));  // no IniVals.ini
  EXPECT_FALSE(InitModelID(-1));
  EXPECT_FALSE(InitModelID(3));
  EXPECT_FALSE(InitModel("gamma"));

  std::ofstream(beta + "IniVals.ini") << "DatabasePath=" << beta << "weather.sqlite\n"
                                      << "StandardAltitude=0\n";
  EXPECT_TRUE(InitModel("beta"));  // asking again tries the load again

  FinitModels();
  EXPECT_STREQ(GetModelList(), "");
  InitDll(fixture_.Root().c_str());  // a new start after FinitModels
  EXPECT_STREQ(GetModelList(), "Alpha;beta;alpha");
}

TEST_F(ModelLibraryTest, BadParameterFilesLeaveTheModelUnloaded) {
  struct Case {
    const char* id;
    const char* ini;
    const char* sql;
  } cases[] = {
      {"no reference altitude", "StartDay=92\n", nullptr},
      {"altitude not a number", "StandardAltitude=high\n", nullptr},
      {"K not a number", "StandardAltitude=0\nparameter_K=5x\n", nullptr},
      {"query the engine cannot prepare", "StandardAltitude=0\n", "SELECT nothing FROM nowhere"},
      {"two statements", "StandardAltitude=0\n", "SELECT 1; SELECT 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string dir = fixture_.AddModel("bad", c.ini, Warm, 2024, 2024);
    if (c.sql != nullptr) {
      std::ofstream(dir + "Weather.sql") << c.sql;
    }
    fixture_.WriteModelList("Bad=" + dir + "\n");
    InitDll(fixture_.Root().c_str());
    EXPECT_FALSE(InitModelID(0));
    Answer a;
    a.date = 123;
    a.altitude = 45;
    EXPECT_EQ(ModelGfromID(0, Lambda, Phi, &a.date, &a.altitude, &a.prognosisValue, &a.lastDate,
                           &a.prognosisDate, &a.terminated),
              Missing);
    EXPECT_EQ(a.date, 123);
    EXPECT_EQ(a.altitude, 45);
    FinitModels();
  }
}

TEST_F(ModelLibraryTest, UnknownModelAnswersMissingAndTouchesNothing) {
  WarmModel();
  double date = 45000, prognosis = 7, last = 8, prognosisDate = 9;
  float altitude = 10;
  bool terminated = true;
  EXPECT_EQ(
      ModelG("Nope", Lambda, Phi, &date, &altitude, &prognosis, &last, &prognosisDate, &terminated),
      Missing);
  EXPECT_EQ(date, 45000);
  EXPECT_EQ(altitude, 10);
  EXPECT_EQ(prognosis, 7);
  EXPECT_EQ(last, 8);
  EXPECT_EQ(prognosisDate, 9);
  EXPECT_TRUE(terminated);
}

TEST_F(ModelLibraryTest, DateBeforeTheStartDay) {
  WarmModel();
  const double march1 = EncodeDate(2024, 3, 1);
  SetEndDate(EncodeDate(2024, 12, 31));
  const Answer a = Ask(0, march1, 0);
  EXPECT_EQ(a.value, -1.0);
  EXPECT_EQ(a.date, march1);
  EXPECT_EQ(a.prognosisValue, 0);
  EXPECT_EQ(a.prognosisDate, 0);
  EXPECT_FALSE(a.terminated);
  EXPECT_EQ(a.altitude, 0);  // not looked up
}

TEST_F(ModelLibraryTest, EndDateCutsTheSeasonAndPastYearsRunWhole) {
  WarmModel();
  SetEndDate(EncodeDate(2024, 6, 10));
  const Answer june = Ask(0, EncodeDate(2024, 5, 1));
  EXPECT_EQ(june.date, EncodeDate(2024, 6, 10));
  EXPECT_EQ(june.lastDate, june.date);
  EXPECT_NEAR(june.value, GAfter(DayOfYear(EncodeDate(2024, 6, 10)) - OnsetDay, 126), 1e-9);
  EXPECT_FALSE(june.terminated);
  // The same place again gives the same answer; an earlier end date stops earlier.
  const Answer again = Ask(0, EncodeDate(2024, 5, 1));
  EXPECT_EQ(again.value, june.value);
  SetEndDate(EncodeDate(2024, 6, 1));
  EXPECT_EQ(Ask(0, EncodeDate(2024, 5, 1)).date, EncodeDate(2024, 6, 1));

  // A date of 2023 with the end date in 2024: the whole 2023 season, up to the short-day
  // end, whose day follows the sun library's day length at the place.
  SetEndDate(EncodeDate(2024, 12, 31));
  const Answer past = Ask(0, EncodeDate(2023, 5, 1));
  EXPECT_TRUE(past.terminated);
  const RuntimeLibrary sun = RuntimeLibrary::Open("SunPath.DLL");
  ASSERT_TRUE(sun.IsLoaded());
  sun.Bind<void (*)(double, double, int32_t)>("SetGeoParam")(Lambda, Phi, 1);
  const auto minutes = sun.Bind<double (*)(double, double)>("SunlightDuration");
  TDateTime firstShort = EncodeDate(2023, 6, 21);
  while (minutes(firstShort, 0.5) / 60 >= 14.5) {
    firstShort += 1;
  }
  EXPECT_EQ(past.date, firstShort - 1);
  EXPECT_NEAR(past.value, GAfter(DayOfYear(firstShort - 1) - OnsetDay, 126), 1e-9);
}

TEST_F(ModelLibraryTest, ObservationShiftsByTheFractionOnly) {
  WarmModel();
  const double K = 126;
  SetEndDate(Day(2024, OnsetDay + 25));
  const double plain = GAfter(25, K);
  // The model shows 1.80 on day onset + 18; an observed 0.5 there gives an offset of
  // 1.30, reduced to 0.30 by removing whole generations.
  const Answer shifted = Ask(0, Day(2024, 150), 300, Day(2024, OnsetDay + 18), 0.5);
  EXPECT_NEAR(shifted.value, plain - (GAfter(18, K) - 0.5 - 1), 1e-9);
  // Observed 1.0 where the model shows 0.70: a negative offset shifts nothing.
  EXPECT_NEAR(Ask(0, Day(2024, 150), 300, Day(2024, OnsetDay + 7), 1.0).value, plain, 1e-12);
  // An observation on the onset day or on a day not computed does not count.
  EXPECT_NEAR(Ask(0, Day(2024, 150), 300, Day(2024, OnsetDay), 0.0).value, plain, 1e-12);
  EXPECT_NEAR(Ask(0, Day(2024, 150), 300, Day(2024, OnsetDay + 40), 0.0).value, plain, 1e-12);
}

TEST_F(ModelLibraryTest, PrognosisOfTheNextHalfStep) {
  WarmModel();
  const double K = 126;
  struct Case {
    int days;  // development days up to the end date
    double value, prognosis;
  } cases[] = {
      {11, GAfter(11, K), -1.0},  // 1.10: a fraction not above 0.2 gives none
      {13, GAfter(13, K), 1.5},   // 1.30
      {17, GAfter(17, K), 2.0},   // 1.70
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    SetEndDate(Day(2024, OnsetDay + c.days));
    const Answer a = Ask(0, Day(2024, 150));
    EXPECT_NEAR(a.value, c.value, 1e-9);
    EXPECT_EQ(a.prognosisValue, c.prognosis);
    if (c.prognosis < 0) {
      EXPECT_EQ(a.prognosisDate, 0);
    } else {
      // The straight line through the last days is exact here.
      const int day = OnsetDay + static_cast<int>(c.prognosis / (Effective / K));
      EXPECT_EQ(a.prognosisDate, Day(2024, day));
    }
  }
}

TEST_F(ModelLibraryTest, PrognosisOfTheOnset) {
  // maxT 21.3 adds 13 a day: after 6 days the index is 78 / 140 - 1 = -0.443, and the
  // line reaches 0 on day 91 + 140 / 13 = 101.8, so day 101.
  const std::string dir = fixture_.AddModel("cool", "StandardAltitude=0\n", [](int, int) {
    return DayWeather{21.3, 15, 0, 8};
  });
  fixture_.WriteModelList("Cool=" + dir + "\n");
  InitDll(fixture_.Root().c_str());
  SetEndDate(Day(2024, 97));
  const Answer a = Ask(0, Day(2024, 120), 0);
  EXPECT_NEAR(a.value, 78.0 / 140 - 1, 1e-12);
  EXPECT_EQ(a.prognosisValue, 0);
  EXPECT_EQ(a.prognosisDate, Day(2024, 101));
  EXPECT_EQ(a.altitude, 0);  // no grid: the altitude as given, no correction

  SetEndDate(Day(2024, 94));  // -0.72: too early for a prognosis
  const Answer early = Ask(0, Day(2024, 120), 0);
  EXPECT_EQ(early.prognosisValue, -1);
  EXPECT_EQ(early.prognosisDate, 0);
}

TEST_F(ModelLibraryTest, EachModelRunsWithItsOwnParameters) {
  const std::string fast =
      fixture_.AddModel("fast", "StandardAltitude=300\nparameter_K=126\n", Warm);
  const std::string slow =
      fixture_.AddModel("slow", "StandardAltitude=300\nparameter_K=600\n", Warm);
  fixture_.WriteModelList("Fast=" + fast + "\nSlow=" + slow + "\n");
  InitDll(fixture_.Root().c_str());
  SetEndDate(Day(2024, OnsetDay + 20));
  const double fastAnswer = Ask(0, Day(2024, 150)).value;
  EXPECT_NEAR(fastAnswer, GAfter(20, 126), 1e-9);
  EXPECT_NEAR(Ask(1, Day(2024, 150)).value, GAfter(20, 600), 1e-9);
  EXPECT_EQ(Ask(0, Day(2024, 150)).value, fastAnswer);  // not Slow's K
}

TEST_F(ModelLibraryTest, ChangedWeatherIsNoticed) {
  WarmModel();
  SetEndDate(Day(2024, OnsetDay + 20));
  const double before = Ask(0, Day(2024, 150)).value;
  ModelFixture::WriteWeather(
      fixture_.Root() + "warm/weather.sqlite",
      [](int, int) {
        return DayWeather{22.3, 22, 0, 8};
      },
      2023, 2024);
  const double after = Ask(0, Day(2024, 150)).value;
  EXPECT_GT(after, before);
  EXPECT_NEAR(after, 20 * (1.054 * 22 - 8.473) / 126, 1e-9);
}

// The last run's code and reason as GetLastRunError gives them.
struct RunError {
  int code = 0;
  std::string text;
};

RunError LastRunError() {
  char text[512];
  RunError e;
  e.code = GetLastRunError(text, sizeof text);
  e.text = text;
  return e;
}

TEST_F(ModelLibraryTest, WeatherAndDatabaseErrorsAreReportedNotAnswered) {
  const std::string dir = fixture_.AddModel("gap", "StandardAltitude=0\n", [](int, int dy) {
    return DayWeather{dy == 120 ? NAN : 22.3, 20, 0, 8};
  });
  fixture_.WriteModelList(
      "Gap=" + dir + "\nWarm=" + fixture_.AddModel("warm", "StandardAltitude=0\n", Warm) + "\n");
  InitDll(fixture_.Root().c_str());
  SetEndDate(Day(2024, 200));
  EXPECT_EQ(Ask(0, Day(2024, 150)).value, Missing);
  RunError e = LastRunError();
  EXPECT_EQ(e.code, XYLOR_RUN_DATA_ERROR);
  EXPECT_NE(e.text.find("maxT"), std::string::npos) << e.text;

  EXPECT_GE(Ask(1, Day(2024, 150)).value, 0);  // a run that answers clears the error
  e = LastRunError();
  EXPECT_EQ(e.code, XYLOR_RUN_OK);
  EXPECT_EQ(e.text, "");

  // The weather table is gone after the model was loaded: the query fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((fixture_.Root() + "warm/weather.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "DROP TABLE weather", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(Ask(1, Day(2024, 150)).value, Missing);
  e = LastRunError();
  EXPECT_EQ(e.code, XYLOR_RUN_DATA_ERROR);
  EXPECT_NE(e.text.find("weather"), std::string::npos) << e.text;

  EXPECT_EQ(Ask(5, Day(2024, 150)).value, Missing);
  EXPECT_EQ(LastRunError().code, XYLOR_RUN_NO_MODEL);
}

// Rows that are not one a day would put every later value on the wrong day:
// the library refuses them as the CLI and the SQL batch do, naming the dates.
TEST_F(ModelLibraryTest, RowsNotOneADayAreReportedNotAnswered) {
  const struct {
    const char* id;
    const char* change;  // applied to the model's weather table
    const char* message;
  } cases[] = {
      {"gap", "DELETE FROM weather WHERE yr = 2024 AND dy = 120", "no weather row for 2024-04-29"},
      {"twice", "INSERT INTO weather SELECT * FROM weather WHERE yr = 2024 AND dy = 120",
       "weather row of 2024-04-29 twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string dir = fixture_.AddModel(c.id, "StandardAltitude=0\n", Warm);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "weather.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.change, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    fixture_.WriteModelList(std::string("M=") + dir + "\n");
    InitDll(fixture_.Root().c_str());
    SetEndDate(Day(2024, 200));
    EXPECT_EQ(Ask(0, Day(2024, 150)).value, Missing);
    const RunError e = LastRunError();
    EXPECT_EQ(e.code, XYLOR_RUN_DATA_ERROR);
    EXPECT_NE(e.text.find(c.message), std::string::npos) << e.text;
    EXPECT_GE(Ask(0, Day(2023, 150)).value, 0);  // a year without the fault is answered
  }
}

// A grid the model names but that cannot be read is the installation's
// error for a place that needs it, not a place without an altitude; places
// with their own altitude are answered.
TEST_F(ModelLibraryTest, GridThatCannotBeReadIsAnError) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
  } cases[] = {{"missing", nullptr},
               {"empty", ""},
               {"garbage",
                "\x7f"
                "ELF not a grid\n"},
               {"cut", "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3 4\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grid = fixture_.Root() + c.name + ".asc";
    if (c.content != nullptr) {
      std::ofstream(grid) << c.content;
    }
    const std::string dir = fixture_.AddModel(
        c.name, "StartDay=92\nparameter_K=126\nStandardAltitude=300\nDEM=" + grid + "\n", Warm);
    fixture_.WriteModelList("Warm=" + dir + "\n");
    InitDll(fixture_.Root().c_str());
    SetEndDate(Day(2024, 150));
    EXPECT_GE(Ask(0, Day(2024, 150), 300).value, 0);
    EXPECT_EQ(Ask(0, Day(2024, 150), 0).value, Missing);
    const RunError e = LastRunError();
    EXPECT_EQ(e.code, XYLOR_RUN_DATA_ERROR);
    EXPECT_NE(e.text.find("elevation grid"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find(grid), std::string::npos) << e.text;
    FinitModels();
  }
}

TEST_F(ModelLibraryTest, LastRunErrorTextIsCutAndTerminated) {
  WarmModel();
  EXPECT_EQ(Ask(0, Day(2024, 150), 300, 0, NAN).value, Missing);
  char text[6];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(GetLastRunError(text, 5), XYLOR_RUN_INVALID_INPUT);
  EXPECT_EQ(std::strlen(text), 4u);
  EXPECT_EQ(text[5], 'x');  // nothing written past the given size
  EXPECT_EQ(GetLastRunError(nullptr, 0), XYLOR_RUN_INVALID_INPUT);
}

// Inputs a run cannot answer are refused before anything is read: the answer
// is MissingValue, no argument changes, and the reason names the input.
TEST_F(ModelLibraryTest, RefusedInputs) {
  WarmModel();
  SetEndDate(Day(2024, OnsetDay + 20));
  const double inf = INFINITY;
  struct Case {
    const char* name;
    double lambda, phi, date;
    float altitude;
    double observationDate, observedG;
    const char* reason;
  } cases[] = {
      {"latitude beyond the pole", Lambda, -95, Day(2024, 150), 300, 0, 0, "position"},
      {"latitude NaN", Lambda, NAN, Day(2024, 150), 300, 0, 0, "position"},
      {"longitude beyond a full turn", 400, Phi, Day(2024, 150), 300, 0, 0, "position"},
      {"longitude infinite", -inf, Phi, Day(2024, 150), 300, 0, 0, "position"},
      {"date NaN", Lambda, Phi, NAN, 300, 0, 0, "date"},
      {"date beyond year 9999", Lambda, Phi, 1e300, 300, 0, 0, "date"},
      {"altitude infinite", Lambda, Phi, Day(2024, 150), INFINITY, 0, 0, "altitude"},
      {"altitude NaN", Lambda, Phi, Day(2024, 150), NAN, 0, 0, "altitude"},
      {"altitude above any mountain", Lambda, Phi, Day(2024, 150), 3e38f, 0, 0, "altitude"},
      {"observed G NaN", Lambda, Phi, Day(2024, 150), 300, Day(2024, OnsetDay + 5), NAN,
       "observed G"},
      {"observed G minus infinity", Lambda, Phi, Day(2024, 150), 300, Day(2024, OnsetDay + 5), -inf,
       "observed G"},
      {"observation date infinite", Lambda, Phi, Day(2024, 150), 300, inf, 0.5, "observation date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double date = c.date, prognosis = 7, last = 8, prognosisDate = 9;
    float altitude = c.altitude;
    bool terminated = true;
    EXPECT_EQ(ModelGfromID2(0, c.lambda, c.phi, c.observationDate, c.observedG, &date, &altitude,
                            &prognosis, &last, &prognosisDate, &terminated),
              Missing);
    const RunError e = LastRunError();
    EXPECT_EQ(e.code, XYLOR_RUN_INVALID_INPUT);
    EXPECT_NE(e.text.find(c.reason), std::string::npos) << e.text;
    EXPECT_TRUE(std::isnan(c.date) ? std::isnan(date) : date == c.date);
    EXPECT_TRUE(std::isnan(c.altitude) ? std::isnan(altitude) : altitude == c.altitude);
    EXPECT_EQ(prognosis, 7);
    EXPECT_EQ(last, 8);
    EXPECT_EQ(prognosisDate, 9);
    EXPECT_TRUE(terminated);
  }
  double date = Day(2024, 150), v = 0;
  bool terminated = false;
  EXPECT_EQ(ModelGfromID(0, Lambda, Phi, &date, nullptr, &v, &v, &v, &terminated), Missing);
  EXPECT_EQ(LastRunError().code, XYLOR_RUN_INVALID_INPUT);
}

// Observed stages far below the model's index: the whole generations come off
// in one step, so the answer does not wait on the size of the offset.
TEST_F(ModelLibraryTest, HugeObservationOffsetsEnd) {
  WarmModel();
  const double K = 126;
  SetEndDate(Day(2024, OnsetDay + 25));
  const double plain = GAfter(25, K);
  const double shown = GAfter(18, K);  // 1.80 on the day of the observation
  struct Case {
    const char* name;
    double observedG;
    double shift;  // what comes off every positive day
    double tolerance;
  } cases[] = {
      {"one billion below", -1e9, shown - std::trunc(shown), 1e-6},
      // Beyond 2^53 the offset is a whole number: one whole generation comes off.
      {"beyond 2^53", -1e16, 1.0, 1e-12},
      {"largest finite", -1.7e308, 1.0, 1e-12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = Ask(0, Day(2024, 150), 300, Day(2024, OnsetDay + 18), c.observedG);
    EXPECT_NEAR(a.value, plain - c.shift, c.tolerance);
    EXPECT_EQ(LastRunError().code, XYLOR_RUN_OK);
  }
}

// A key missing from a model's "IniVals.ini" takes the model default, never
// the value of a model loaded before.
TEST_F(ModelLibraryTest, ParametersDoNotLeakBetweenModels) {
  const std::string lagging = fixture_.AddModel(
      "lagging", "StandardAltitude=300\nparameter_K=126\nparameter_Glag=0.1\n", Warm);
  const std::string plain =
      fixture_.AddModel("plain", "StandardAltitude=300\nparameter_K=126\n", Warm);
  fixture_.WriteModelList("Lagging=" + lagging + "\nPlain=" + plain + "\n");
  InitDll(fixture_.Root().c_str());
  SetEndDate(Day(2024, OnsetDay + 20));
  const double alone = Ask(1, Day(2024, 150)).value;
  EXPECT_NEAR(alone, GAfter(20, 126), 1e-9);
  FinitModels();

  InitDll(fixture_.Root().c_str());
  SetEndDate(Day(2024, OnsetDay + 20));
  EXPECT_NEAR(Ask(0, Day(2024, 150)).value, GAfter(20, 126) - 0.1, 1e-9);
  EXPECT_EQ(Ask(1, Day(2024, 150)).value, alone);
}

// The sink a host installs receives the library's messages: there is one sink
// per process, not one per shared library.
TEST(HostMessageSink, ReceivesTheLibrarysMessages) {
  std::vector<std::string> seen;
  SetMessageSink([&](MessageKind, const std::string& text) { seen.push_back(text); });
  InitDll("/nonexistent-xylor-models/");
  SetMessageSink({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("/nonexistent-xylor-models/modellist.ini"), std::string::npos) << seen[0];
  EXPECT_STREQ(GetModelList(), "");
}

// The shipped demo model: dBase weather table, elevation grid.
TEST(DemoModel, AnswersWithTheGridAltitude) {
  const std::string root =
      (std::filesystem::temp_directory_path() / ("xylor_demo_" + std::to_string(::getpid())))
          .string();
  std::filesystem::remove_all(root);
  const std::string install =
      std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + root + " >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  InitDll((root + "/").c_str());
  EXPECT_STREQ(GetModelList(), "Demo");
  SetEndDate(EncodeDate(2024, 7, 15));
  Answer a = Ask(0, EncodeDate(2024, 7, 15), 0);
  FinitModels();
  std::filesystem::remove_all(root);
  EXPECT_GT(a.altitude, 150);  // the station's cell of the grid
  EXPECT_LT(a.altitude, 450);
  EXPECT_EQ(a.date, EncodeDate(2024, 7, 15));
  EXPECT_GT(a.value, 0.8);
  EXPECT_LT(a.value, 2.2);
  EXPECT_FALSE(a.terminated);
}

}  // namespace
}  // namespace xylor

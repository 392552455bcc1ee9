/*
 * Runs the xylor command line in-process through RunCli and checks its exit status, standard
 * output and standard error for the season, sun, location, outlook, krovak, grid and query
 * commands. Throughout, status 2 marks a bad call or unreadable input, status 1 a well-formed call
 * with no answer, and 0 success; on failure nothing is expected on standard output. CliTest cases
 * use the demo weather CSV or files written with WriteCsv, while DemoModelCliTest cases also use
 * the model data under appdata_. Some of the DemoModelCliTest cases rewrite that model's
 * IniVals.ini in place before running.
 */
#include "cli/xylor_cli.h"

#include "cli/tests/cli_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "model/model_params.h"

namespace xylor {
namespace {

using ::testing::HasSubstr;

}  // namespace
}  // namespace xylor

namespace xylor {
namespace {

// Built from the XYLOR_SOURCE_DIR definition, so the path works wherever the tests run; shared by
// all season cases below.
const std::string Demo = std::string(XYLOR_SOURCE_DIR) + "/demo/weather_2024.csv";

// Each case changes one thing in an otherwise valid call, so the expected message can only come
// from that one fault.
TEST_F(CliTest, BadArgumentsExitWithStatus2AndOneLine) {
  struct Case {
    const char* id;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no command", {}, "usage"},
      {"unknown command", {"seasons"}, "unknown command"},
      {"unknown option",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--x", "1"},
       "unknown option --x"},
      {"missing weather", {"season", "--lat", "49", "--lon", "16"}, "--weather is required"},
      {"missing position", {"season", "--weather", Demo}, "--lat and --lon"},
      {"bad number",
       {"season", "--weather", Demo, "--lat", "49,2", "--lon", "16"},
       "\"49,2\" is not a number"},
      {"bad policy",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--policy", "halt"},
       "not one of skip|stop"},
      {"missing value", {"sun", "--lat", "49", "--lon", "16", "--year"}, "needs a value"},
      {"missing file",
       {"season", "--weather", "/nonexistent/w.csv", "--lat", "49", "--lon", "16"},
       "/nonexistent/w.csv: cannot open"},
      // Out of range: each would give NaN or infinite results or an undefined cast.
      {"latitude",
       {"season", "--weather", Demo, "--lat", "95", "--lon", "16"},
       "--lat: 95 is outside -90..90 degrees"},
      {"reference altitude beyond float",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--ref-altitude", "1e39",
        "--altitude", "1"},
       "--ref-altitude: 1e39 is outside -500..9000 m"},
      {"altitude",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--altitude", "-1e39"},
       "--altitude: -1e39 is outside -500..9000 m"},
      {"denormal K",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--K", "5e-324"},
       "--K: 5e-324 is outside 1..100000 degree-days"},
      {"day length",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--day-length", "25"},
       "--day-length: 25 is outside 0..24 h"},
      {"G lag",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--glag", "1e308"},
       "--glag: 1e308 is outside -10..10 generations"},
      {"start day",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--start-day", "0"},
       "--start-day: 0 is outside 1..366"},
      {"season year",
       {"season", "--weather", Demo, "--lat", "49", "--lon", "16", "--year", "99999"},
       "--year: 99999 is outside 1..9999"},
      {"sun latitude",
       {"sun", "--lat", "-91", "--lon", "16", "--year", "2024"},
       "--lat: -91 is outside -90..90 degrees"},
      {"sun year",
       {"sun", "--lat", "49", "--lon", "16", "--year", "0"},
       "--year: 0 is outside 1..9999"},
      {"location altitude",
       {"location", "--model", "demo", "--lat", "49", "--lon", "16", "--date", "2024-07-15",
        "--altitude", "1e39"},
       "--altitude: 1e39 is outside -500..9000 m"},
      {"location longitude",
       {"location", "--model", "demo", "--lat", "49", "--lon", "181", "--date", "2024-07-15"},
       "--lon: 181 is outside -180..180 degrees"},
      {"krovak outside", {"krovak", "200", "95"}, "LON: 200 is outside -180..180 degrees"},
      {"krovak latitude", {"krovak", "16", "95"}, "LAT: 95 is outside -90..90 degrees"},
      {"krovak NaN", {"krovak", "nan", "49"}, "LON: \"nan\" is not a number"},
      {"krovak infinity", {"krovak", "16", "inf"}, "LAT: \"inf\" is not a number"},
      {"grid NaN", {"grid", "dem.asc", "16", "-nan"}, "LAT: \"-nan\" is not a number"},
  };
  // Only a substring of standard error is matched, so wording around the quoted part may change
  // without breaking the test.
  for (const auto& c : cases) {
    // Failures inside the loop are reported with the case id, since all cases share the same
    // assertions.
    SCOPED_TRACE(c.id);
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // A refused call must print no partial result that a caller could mistake for output.
    EXPECT_TRUE(r.out.empty());
  }
}

TEST_F(CliTest, BadCsvNamesFileAndLine) {
  struct Case {
    const char* id;
    const char* text;
    const char* message;
  } cases[] = {
      {"missing column", "dy,date,maxT\n1,2024-01-01,3\n", ":1: missing column \"avgT\""},
      {"unreadable number", "dy,date,maxT,avgT\n1,2024-01-01,3,1\n2,2024-01-02,x3,1\n",
       ":3: maxT: \"x3\" is not a number"},
      {"out of order", "dy,date,maxT,avgT\n2,2024-01-02,3,1\n1,2024-01-01,3,1\n",
       ":3: rows out of date order"},
      {"day of year", "dy,date,maxT,avgT\n5,2024-01-02,3,1\n", ":2: dy 5 is not the day of year"},
      {"bad date", "dy,date,maxT,avgT\n1,2024-02-30,3,1\n", ":2: date: \"2024-02-30\""},
      {"short row", "dy,date,maxT,avgT\n1,2024-01-01,3\n", ":2: expected 4 fields, found 3"},
      {"empty", "", "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = WriteCsv("bad.csv", c.text);
    const Result r = RunCli({"season", "--weather", path, "--lat", "49", "--lon", "16"});
    EXPECT_EQ(r.status, 2);
    // The message must name the written file's path as well as the line, so a user can find the
    // bad row.
    EXPECT_THAT(r.err, HasSubstr(path));
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
}

// Row 92 is valid, so the only fault falls on dy 93; the error must name that row's date, not just
// the file line.
TEST_F(CliTest, MissingOrImpossibleValueNamesTheDate) {
  struct Case {
    const char* id;
    const char* row;
    const char* message;
  } cases[] = {
      {"missing", "93,2024-04-02,NaN,8,3000", "maxT is missing or invalid (nan"},
      {"beyond any climate", "93,2024-04-02,1e200,8,3000", "maxT is missing or invalid (1e+200"},
      {"above the bound", "93,2024-04-02,70.5,8,3000", "possible: -100..70"},
  };
  // The "above the bound" case uses 70.5, just past the upper end of -100..70, so the bound itself
  // is exercised and not just absurd values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path =
        WriteCsv("gap.csv", std::string("dy,date,maxT,avgT,E_Wh_m2\n92,2024-04-01,12,8,3000\n") +
                                c.row + "\n");
    const Result r = RunCli({"season", "--weather", path, "--lat", "49", "--lon", "16"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("2024-04-02"));
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
}

// Rows that are not one a day from the start day on are refused, as the SQL
// batch refuses them: a missing day would move every later date.
TEST_F(CliTest, MissingDaysAreRefused) {
  // With the default start day 92, the first case leaves dy 93 without a row between 92 and 94;
  // the second starts at 94, so 92 and 93 are both missing and are reported as a range.
  struct Case {
    const char* id;
    const char* rows;
    const char* message;
  } cases[] = {
      {"between rows", "92,2024-04-01,12,8,3000\n94,2024-04-03,12,8,3000\n",
       "no weather row for 2024-04-02"},
      {"after the start day", "94,2024-04-03,12,8,3000\n95,2024-04-04,12,8,3000\n",
       "no weather rows for 2024-04-01 to 2024-04-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path =
        WriteCsv("gap.csv", std::string("dy,date,maxT,avgT,E_Wh_m2\n") + c.rows);
    const Result r = RunCli({"season", "--weather", path, "--lat", "49", "--lon", "16"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(r.out, "");
  }
}

// The option bounds keep every number finite: the extremes still give JSON
// whose numbers are all finite.
TEST_F(CliTest, ExtremeButAcceptedOptionsGiveFiniteNumbers) {
  // Each option sits on an end of the range the first test enforces: --K 1 is the lowest accepted,
  // --altitude -500 and --ref-altitude 9000 are opposite ends, --glag -10 and --day-length 0 are
  // lower ends.
  const Result r = RunCli({"season", "--weather", Demo, "--lat", "-90", "--lon", "180", "--K", "1",
                           "--altitude", "-500", "--ref-altitude", "9000", "--glag", "-10",
                           "--day-length", "0", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Searching the raw text catches a non-finite value in any field, including those the checks
  // below do not read.
  EXPECT_EQ(r.out.find("nan"), std::string::npos);
  EXPECT_EQ(r.out.find("inf"), std::string::npos);
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(r.out.c_str()).HasParseError()) << r.out;
  EXPECT_TRUE(std::isfinite(doc["G"].GetDouble()));
  for (const auto& day : doc["days"].GetArray()) {
    EXPECT_TRUE(std::isfinite(day["index"].GetDouble()));
  }
}

// The demo year: swarming in late April or May, about two generations by the end of August.
TEST_F(CliTest, DemoSeasonAsJson) {
  const Result r =
      RunCli({"season", "--weather", Demo, "--lat", "49.2", "--lon", "16.6", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(r.out.c_str()).HasParseError()) << r.out;
  const auto& stages = doc["stages"].GetArray();
  ASSERT_GE(stages.Size(), 4u);
  EXPECT_EQ(stages[0]["stage"].GetInt(), 0);
  const std::string onset = stages[0]["date"].GetString();
  // Dates are compared as strings; this works because the fixed-width year-month-day form sorts in
  // date order.
  EXPECT_GE(onset, "2024-04-20");
  EXPECT_LE(onset, "2024-05-31");
  EXPECT_LE(std::string(stages[3]["date"].GetString()), "2024-09-10");  // one generation

  const auto& days = doc["days"].GetArray();
  ASSERT_GT(days.Size(), 0u);
  EXPECT_EQ(days[0]["dy"].GetInt(), 92);  // the default start day
  EXPECT_EQ(days[days.Size() - 1]["dy"].GetInt(), doc["last_dy"].GetInt());
  // The first day's index must not be positive, so the run starts with no development counted.
  EXPECT_EQ(days[0]["index"].GetDouble() <= 0, true);
  const double lastIndex = days[days.Size() - 1]["index"].GetDouble();
  EXPECT_GT(lastIndex, 1.5);
  EXPECT_LT(lastIndex, 3.0);
  // Exact equality: the last day's index must be G clamped at zero, so a negative G shows as 0.
  EXPECT_EQ(lastIndex, std::max(0.0, doc["G"].GetDouble()));
  // Without --policy the run is expected to end early, in contrast to the skip run below, which
  // reaches day 366.
  EXPECT_TRUE(doc["terminated"].GetBool());
}

TEST_F(CliTest, SkipPolicyReadsTheWholeYear) {
  const Result r = RunCli({"season", "--weather", Demo, "--lat", "49.2", "--lon", "16.6",
                           "--policy", "skip", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  rapidjson::Document doc;
  doc.Parse(r.out.c_str());
  // 366 is the last day of the leap year in the demo file, so skip read every row.
  EXPECT_EQ(doc["last_dy"].GetInt(), 366);
  EXPECT_FALSE(doc["terminated"].GetBool());
}

TEST_F(CliTest, SeasonTableForAPerson) {
  const Result r =
      RunCli({"season", "--weather", Demo, "--lat", "49.2", "--lon", "16.6", "--sun-calc", "1",
              "--coeffs", "valmor", "--altitude", "600", "--ref-altitude", "250"});
  // Only phrases of the human-readable table are checked, not its layout, so spacing can change
  // freely.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Swarming onset: 2024-"));
  EXPECT_THAT(r.out, HasSubstr("G = 0.5 reached: 2024-"));
  EXPECT_THAT(r.out, HasSubstr("Ended by short days: yes"));
}

TEST_F(CliTest, SunTableAsCsv) {
  const Result r =
      RunCli({"sun", "--lat", "49.2", "--lon", "16.6", "--year", "2024", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  // The first line is the CSV header; the loop below counts only data rows.
  std::getline(lines, line);
  EXPECT_EQ(line, "date,day_length_h,sunrise_UTC+1,sunset_UTC+1,potential_Wh_m2");
  int count = 0;
  std::string june21;
  while (std::getline(lines, line)) {
    ++count;
    if (line.starts_with("2024-06-21,")) {
      june21 = line;
    }
  }
  // The requested year is a leap year, so one row per day gives 366.
  EXPECT_EQ(count, 366);
  // 49.2 N 16.6 E on 21 June, UTC+1 clock: a 16.24 h day around a solar noon of about
  // 11:55 gives sunrise near 03:48 and sunset near 20:03.
  EXPECT_THAT(june21, ::testing::MatchesRegex(
                          "2024-06-21,16\\.2[0-9]+,03:4[6-9],20:0[0-5],11[0-9]{3}\\.[0-9]"));
}

// Far from the clock's meridian sunrise or sunset falls on the day before or
// after: a valid clock time with the day offset, never "-3:-6" or "29:13".
TEST_F(CliTest, SunTimesOnOtherDaysCarryTheOffset) {
  // Each firstLine is a prefix of the first data row; the meridian case stops at the day length,
  // as its times carry no offset.
  struct Case {
    const char* id;
    const char* lat;
    const char* lon;
    const char* firstLine;
  } cases[] = {
      {"far west", "49", "-179", "2024-01-01,8.3192,20:50,05:09+1d,"},
      {"far east", "60", "179", "2024-01-01,6.0173,22:07-1d,04:08,"},
      {"on the meridian", "49.2", "16.6", "2024-01-01,8.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Result r =
        RunCli({"sun", "--lat", c.lat, "--lon", c.lon, "--year", "2024", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    // The second getline overwrites the header, leaving the first data row in line.
    std::getline(lines, line);
    EXPECT_THAT(line, ::testing::StartsWith(c.firstLine));
    // do-while so the first data row, already read, is checked as well before the rest; each time
    // must be 00..23 and 00..59 with an optional day offset.
    do {
      EXPECT_THAT(line, ::testing::MatchesRegex("[-0-9]+,[.0-9]+,"
                                                "([01][0-9]|2[0-3]):[0-5][0-9]([-+]1d)?,"
                                                "([01][0-9]|2[0-3]):[0-5][0-9]([-+]1d)?,[.0-9]+"));
    } while (std::getline(lines, line));
  }
}

}  // namespace
}  // namespace xylor

namespace xylor {
namespace {

// DemoModelCliTest supplies appdata_, a directory with the demo model that the location, outlook,
// grid and query tests read.
TEST_F(DemoModelCliTest, LocationThroughTheLibrary) {
  const Result r =
      RunCli({"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6", "--date",
              "2024-07-15", "--end-date", "2024-07-15", "--appdata", appdata_, "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(r.out.c_str()).HasParseError()) << r.out;
  EXPECT_STREQ(doc["date"].GetString(), "2024-07-15");
  EXPECT_EQ(doc["altitude"].GetDouble(), 250);  // the station's cell of the grid
  EXPECT_GT(doc["value"].GetDouble(), 1.0);
  EXPECT_FALSE(doc["terminated"].GetBool());

  const Result unknown = RunCli({"location", "--model", "Nope", "--lat", "49.2", "--lon", "16.6",
                                 "--date", "2024-07-15", "--appdata", appdata_});
  // An unknown model is status 1, not 2: the call itself is well formed, the model just gives no
  // answer.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_THAT(unknown.err, HasSubstr("\"Nope\" cannot be initialized"));

  // An observation far below the model's index: whole generations come off in
  // one step, so the run ends at once.
  const Result farBelow =
      RunCli({"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6", "--date",
              "2024-07-15", "--obs-date", "2024-07-01", "--obs-g", "-1e16", "--appdata", appdata_});
  // Only the exit status is checked: the point is that so large an observation still ends in an
  // answer rather than an error.
  EXPECT_EQ(farBelow.status, 0) << farBelow.err;
}

// xylor outlook: the document's keys in order, a year per analog year in
// every stage, the index on the date as xylor location gives it; no answer
// is exit status 1 with the reason, a bad call 2.
TEST_F(DemoModelCliTest, OutlookAnswersOrSaysWhyNot) {
  // Model, position and data directory are shared by every outlook call; the lambda appends the
  // per-call options after them.
  const std::vector<std::string> place{"--model", "demo", "--lat",     "49.2",
                                       "--lon",   "16.6", "--appdata", appdata_};
  auto run = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"outlook"};
    args.insert(args.end(), place.begin(), place.end());
    args.insert(args.end(), more.begin(), more.end());
    return RunCli(args);
  };
  const Result r = run({"--date", "2024-07-15", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(r.out.c_str()).HasParseError()) << r.out;
  std::vector<std::string> keys;
  // rapidjson keeps object members in insertion order, so this list reflects the order the command
  // wrote the keys.
  for (const auto& member : doc.GetObject()) {
    keys.emplace_back(member.name.GetString());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "latitude", "longitude", "date", "altitude",
                                            "altitude_source", "analog_years", "skipped_years",
                                            "index", "stages", "season_end"}));
  std::vector<int> years;
  for (const auto& year : doc["analog_years"].GetArray()) {
    years.push_back(year.GetInt());
  }
  EXPECT_EQ(years, (std::vector<int>{2019, 2020, 2021, 2022, 2023}));
  ASSERT_GE(doc["stages"].Size(), 4u);
  for (const auto& stage : doc["stages"].GetArray()) {
    // by_year has one member per analog year, keyed by the year as text.
    EXPECT_EQ(stage["by_year"].MemberCount(), years.size());
    EXPECT_TRUE(stage["by_year"].HasMember("2021"));
  }
  EXPECT_EQ(doc["season_end"]["terminated"].MemberCount(), years.size());
  const Result location =
      RunCli({"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6", "--date",
              "2024-07-15", "--end-date", "2024-07-15", "--appdata", appdata_, "--format", "json"});
  rapidjson::Document here;
  ASSERT_FALSE(here.Parse(location.out.c_str()).HasParseError()) << location.out;
  // Exact equality, so outlook must compute the index for the date the same way location does.
  EXPECT_EQ(doc["index"].GetDouble(), here["value"].GetDouble());

  const Result text = run({"--date", "2024-07-15"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("Analog years: 2019 2020 2021 2022 2023"));

  // Rows for dy 198 and 200 leave dy 199 without a row, which the forecast case must refuse.
  const std::string gap =
      WriteCsv("gap.csv", "dy,date,maxT,avgT\n198,2024-07-16,20,15\n200,2024-07-18,20,15\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // The first three are well-formed calls with no answer (status 1); --obs-g without --obs-date is
  // a bad call (status 2).
  const Case cases[] = {
      {"no_weather_of_the_year", {"--date", "2025-07-15"}, 1, "no weather for 2025-07-15"},
      {"observation_after_the_date",
       {"--date", "2024-07-15", "--obs-date", "2024-07-20", "--obs-g", "1"},
       1,
       "after the date"},
      {"forecast_with_a_gap", {"--date", "2024-07-15", "--forecast", gap}, 1, "forecast day"},
      {"lonely_observation", {"--date", "2024-07-15", "--obs-g", "1"}, 2, "go together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result failed = run(c.args);
    EXPECT_EQ(failed.status, c.status);
    EXPECT_TRUE(failed.out.empty());
    EXPECT_THAT(failed.err, HasSubstr(c.message));
  }
}

// xylor location runs with the setup the library reads: a key it honours
// (K) moves the answer, the lapse rates it never reads do not, even at an
// altitude where they would.
TEST_F(DemoModelCliTest, LocationRunsWithTheLibrarysSetup) {
  // The test overwrites the model's shipped IniVals.ini, so the fixture's copy of appdata_ is
  // changed for the rest of this test.
  const std::string ini = appdata_ + "/models/Demo/IniVals.ini";
  std::ifstream in(ini);
  const std::string original((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  in.close();
  // Guards the replace below: if the shipped text changes, the test fails here instead of editing
  // the wrong place.
  ASSERT_NE(original.find("parameter_K=557\n"), std::string::npos);
  // Writes the given setup, runs location, and returns its value; 0.0 on bad JSON lets the
  // caller's comparison run and fail rather than crash.
  auto value = [&](const std::string& text) {
    // The temporary stream truncates the file and is closed at the end of the statement, so the
    // data is on disk before RunCli reads it.
    std::ofstream(ini) << text;
    const Result r =
        RunCli({"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6", "--date",
                "2024-07-15", "--altitude", "900", "--appdata", appdata_, "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    rapidjson::Document doc;
    EXPECT_FALSE(doc.Parse(r.out.c_str()).HasParseError()) << r.out;
    return doc.HasParseError() ? 0.0 : doc["value"].GetDouble();
  };
  const double asShipped = value(original);
  EXPECT_EQ(value(original + "DegPerMavg=-0.02\nDegPerMmax=-0.03\n"), asShipped);
  std::string otherK = original;
  // 16 is the length of "parameter_K=557\n", newline included, so exactly that line is replaced.
  otherK.replace(otherK.find("parameter_K=557\n"), 16, "parameter_K=400\n");
  EXPECT_GT(value(otherK), asShipped);  // a smaller K develops faster
}

// A model whose K is all but 0 drives G to infinity: that is no answer, and
// nothing non-finite is printed.
TEST_F(DemoModelCliTest, LocationNeverPrintsANonFiniteValue) {
  const std::string ini = appdata_ + "/models/Demo/IniVals.ini";
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const auto at = text.find("parameter_K=557");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "parameter_K=557" without the newline, which stays in place after the new
  // value.
  text.replace(at, 15, "parameter_K=1e-320");
  std::ofstream(ini) << text;
  // Both output formats must refuse, so neither path prints a non-finite number.
  for (const char* format : {"json", "table"}) {
    SCOPED_TRACE(format);
    const Result r = RunCli({"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6",
                             "--date", "2024-07-15", "--appdata", appdata_, "--format", format});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(DemoModelCliTest, KrovakGridAndQuery) {
  // cs2cs EPSG:4156 -> EPSG:5514 gives -598786.14 -1160206.22 for 16.6 E 49.2 N.
  const Result krovak = RunCli({"krovak", "16.6", "49.2"});
  ASSERT_EQ(krovak.status, 0) << krovak.err;
  EXPECT_THAT(krovak.out, HasSubstr("easting -598786.14"));
  EXPECT_THAT(krovak.out, HasSubstr("northing -1160206.2"));

  const std::string grid = appdata_ + "/models/Demo/dem.asc";
  // The point lies on a grid cell of 250, the same altitude the location test expects.
  EXPECT_EQ(RunCli({"grid", grid, "16.6", "49.2"}).out, "value 250\nvalid yes\n");
  // Longitude 10 lies off this grid: the command reports -1 and "valid no" instead of failing.
  EXPECT_EQ(RunCli({"grid", grid, "10", "49.2"}).out, "value -1\nvalid no\n");
  // A file that is not a grid is status 2, like any unreadable input.
  const Result badGrid = RunCli({"grid", appdata_ + "/modellist.ini", "16.6", "49.2"});
  EXPECT_EQ(badGrid.status, 2);

  // :y is bound from --param y=2024; the output is CSV with the selected column names as header.
  const Result query =
      RunCli({"query", "--database", appdata_ + "/models/Demo", "--sql",
              "SELECT dy, dat, maxT FROM weather WHERE yr = :y AND dy <= 2", "--param", "y=2024"});
  ASSERT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, "dy,dat,maxT\n1,2024-01-01,1.4\n2,2024-01-02,1.6\n");
  // An incomplete statement is status 1, while a missing --database on the next line is a bad
  // call, status 2.
  EXPECT_EQ(RunCli({"query", "--database", appdata_, "--sql", "SELECT"}).status, 1);
  EXPECT_EQ(RunCli({"query", "--sql", "SELECT 1"}).status, 2);
}

// A dBase file that names no code page (language driver 0, no .cpg file),
// written byte by byte: its text is read, and written back, in the code page
// --codepage names.
TEST_F(CliTest, QueryCodePageOfDBaseFilesThatNameNone) {
  // directory_ is the fixture's scratch directory; the dBase file is built there byte by byte.
  const std::filesystem::path dir = directory_ / "tables";
  std::filesystem::create_directories(dir);
  std::string dbf;
  // Appends a 16-bit value little-endian, low byte first, as the dBase header stores its lengths.
  auto le16 = [&](unsigned v) {
    dbf += static_cast<char>(v & 0xFF);
    dbf += static_cast<char>(v >> 8 & 0xFF);
  };
  dbf += "\x03\x7E\x0C\x0D";
  dbf += std::string("\x01\x00\x00\x00", 4);  // one record
  // 32 bytes of file header, one 32-byte field descriptor and one terminator byte give 65.
  le16(32 + 32 + 1);                          // header length
  // One deletion-flag byte plus the 10-byte NAME field.
  le16(1 + 10);                               // record length
  // The 12 bytes written so far plus 20 zero bytes complete the 32-byte file header.
  dbf.append(20, '\0');                       // language driver byte 29 is 0
  std::string field = "NAME";
  field.resize(11, '\0');
  // 11-byte name, type C, 4 reserved bytes, length 10 and 15 reserved bytes make the 32-byte field
  // descriptor.
  dbf += field + 'C' + std::string(4, '\0') + static_cast<char>(10) + std::string(15, '\0');
  dbf += "\x0D \x8E\xEF\xE1r      \x1A";  // "Žďár" in CP1250
  std::ofstream(dir / "t.dbf", std::ios::binary) << dbf;

  const std::string database = dir.string();
  const Result western = RunCli({"query", "--database", database, "--sql", "SELECT NAME FROM t"});
  // The same stored bytes give a different second letter than in the CP1250 read below, which
  // shows which code page was applied.
  EXPECT_EQ(western.out, "NAME\n\u017D\u00EF\u00E1r\n");  // Windows-1252 by default
  const Result central = RunCli(
      {"query", "--database", database, "--codepage", "CP1250", "--sql", "SELECT NAME FROM t"});
  ASSERT_EQ(central.status, 0) << central.err;
  EXPECT_EQ(central.out, "NAME\n\u017D\u010F\u00E1r\n");
  const Result update = RunCli({"query", "--database", database, "--codepage", "CP1250", "--sql",
                                "UPDATE t SET NAME = '\u0160umava'"});
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.out, "UPDATE 1\n");
  std::ifstream in(dir / "t.dbf", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The new value must be stored in the named code page, not in the statement's UTF-8 form.
  EXPECT_NE(bytes.find("\x8Aumava"), std::string::npos);
  EXPECT_EQ(bytes[29], '\0');  // still names none

  // An unknown code page name is a bad call, status 2, checked even for a statement that reads no
  // table.
  EXPECT_EQ(
      RunCli({"query", "--database", database, "--codepage", "NO-SUCH-PAGE", "--sql", "SELECT 1"})
          .status,
      2);
}

// A name the statement lacks, or a placeholder without a value, would bind
// NULL: refused before anything runs, naming the parameter.
TEST_F(DemoModelCliTest, QueryParametersMustMatchTheStatement) {
  // Each case must be refused with status 1 and empty output before the statement runs.
  struct ParamCase {
    const char* id;
    const char* sql;
    std::vector<std::string> params;
    const char* message;
  } paramCases[] = {
      {"unknown name",
       "UPDATE weather SET maxT = :v WHERE yr = 2024 AND dy = 1",
       {"val=5", "v=1"},
       "the statement has no parameter :val"},
      {"case differs",
       "UPDATE weather SET maxT = :v WHERE yr = 2024 AND dy = 1",
       {"V=5"},
       "the statement has no parameter :V"},
      {"unbound",
       "SELECT dy FROM weather WHERE yr = :y AND dy = :d",
       {"y=2024"},
       "parameter :d has no value"},
      {"unbound after quoted and commented lookalikes",
       "SELECT ':x' -- :z\n FROM weather WHERE /* :w */ yr = :y AND dy = :d",
       {"y=2024"},
       "parameter :d has no value"},
  };
  for (const auto& c : paramCases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> args = {"query", "--database", appdata_ + "/models/Demo", "--sql",
                                     c.sql};
    for (const std::string& param : c.params) {
      // Each value goes in as its own --param option, in the order the case lists them.
      args.insert(args.end(), {"--param", param});
    }
    const Result refused = RunCli(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr(c.message));
    EXPECT_EQ(refused.out, "");
  }
  // maxT on day 1 is still 1.4, the value the earlier query test reads, so none of the refused
  // UPDATEs ran.
  const Result unchanged = RunCli({"query", "--database", appdata_ + "/models/Demo", "--sql",
                                   "SELECT maxT FROM weather WHERE yr = 2024 AND dy = 1"});
  EXPECT_EQ(unchanged.out, "maxT\n1.4\n");
  // A name used twice is one parameter.
  const Result twice = RunCli({"query", "--database", appdata_ + "/models/Demo", "--sql",
                               "SELECT count(*) AS n FROM weather WHERE yr = :y OR yr = :y + 0",
                               "--param", "y=2024"});
  EXPECT_EQ(twice.status, 0) << twice.err;
  // One --param fills both uses of :y; 366 rows match the leap year.
  EXPECT_EQ(twice.out, "n\n366\n");
}

}  // namespace
}  // namespace xylor

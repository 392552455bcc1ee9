// The main window's season run against the model core, on the demo model's
// weather table and on small made-up seasons where the expected value is plain.
#include "desktop/main_window/calculation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QSqlDatabase>

#include <cmath>

#include "common/date_time.h"
#include "dbtools/connections/database.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

namespace xylor::desktop {
namespace {

const QString kConnection = QStringLiteral("calculation_test");

// The demo model's weather query on its table directory, read once.
class DemoWeather : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(LoadSunLibrary());
    SetSunPosition(16.6, 49.2);
    QString error;
    ASSERT_TRUE(dbtools::OpenTableDirectory(kConnection, XYLOR_SOURCE_DIR "/demo/model", &error))
        << error.toStdString();
    QFile sql(XYLOR_SOURCE_DIR "/demo/model/Weather.sql");
    ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
    sql_ = QString::fromUtf8(sql.readAll());
  }
  static void TearDownTestSuite() { dbtools::CloseDatabase(kConnection); }

  static std::vector<TWeatherDay> Rows(int year, int startDay = 92, int sunCalc = 0) {
    QString error;
    auto rows = RunWeatherQuery(QSqlDatabase::database(kConnection, false), sql_, year, startDay,
                                sunCalc, &error);
    EXPECT_TRUE(rows.has_value()) << error.toStdString();
    return rows.value_or(std::vector<TWeatherDay>{});
  }

  static CalculationInput Input(int year) {
    CalculationInput input;
    input.Year = year;
    input.Params.StandardAltitude = 250;
    return input;
  }

  static inline QString sql_;
};

// The dates the core's stage records give for G reaching whole numbers.
std::vector<TDateTime> WholeGenerationDates(const SeasonState& season) {
  std::vector<TDateTime> dates;
  for (const TStageRecord& stage : season.Stages) {
    if (stage.Stage > 0 && stage.Stage % 2 == 0) {
      dates.push_back(stage.Date);
    }
  }
  return dates;
}

struct CoreCase {
  const char* name;
  int year;
  float targetAltitude;
  double gLag;
  int sunCalc;
};

class MatchesCore : public DemoWeather, public ::testing::WithParamInterface<CoreCase> {};

// Onset, each "G = n" date and the last G agree with the core's season run
// under the skip policy, with altitude correction and G lag in force.
TEST_P(MatchesCore, OnsetGenerationsAndLastG) {
  const CoreCase& c = GetParam();
  const std::vector<TWeatherDay> rows = Rows(c.year, 92, c.sunCalc);
  ASSERT_GT(rows.size(), 200u);
  CalculationInput input = Input(c.year);
  input.TargetAltitude = c.targetAltitude;
  input.Params.Glag = c.gLag;
  input.Params.SunCalc = c.sunCalc;
  SunAtSetPosition dayLength;
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  ASSERT_TRUE(result.Ok()) << result.Error.toStdString();

  SeasonSettings settings;
  settings.Year = c.year;
  if (c.targetAltitude > 0) {  // the window's rule: 0 or below asks for none
    settings.Altitude = c.targetAltitude;
  }
  settings.Policy = ShortDayPolicy::Skip;
  const SeasonState core =
      RunSeason(rows, settings, dayLength, input.Params, RadiationModelSets[0]);

  ASSERT_FALSE(core.Stages.empty());
  ASSERT_TRUE(result.Rows[0].Date.has_value());
  EXPECT_EQ(*result.Rows[0].Date, core.Stages[0].Date);
  EXPECT_EQ(result.Rows[0].Label, "Infestation");
  const std::vector<TDateTime> expected = WholeGenerationDates(core);
  ASSERT_EQ(result.Rows.size(), expected.size() + 1);
  for (std::size_t n = 1; n < result.Rows.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(result.Rows[n].Label, QStringLiteral("G = %1").arg(n));
    ASSERT_TRUE(result.Rows[n].Date.has_value());
    EXPECT_EQ(*result.Rows[n].Date, expected[n - 1]);
  }
  ASSERT_FALSE(result.Generation.isEmpty());
  EXPECT_DOUBLE_EQ(result.Generation.last().y(), std::max(core.G, 0.0));
  // One point per row before onset, the first development point the day after.
  EXPECT_EQ(result.Infestation.last().x(), core.Stages[0].Date);
  EXPECT_GT(result.Generation.first().x(), core.Stages[0].Date);
}

INSTANTIATE_TEST_SUITE_P(Demo, MatchesCore,
                         ::testing::Values(CoreCase{"Year2024", 2024, 0, 0, 0},
                                           CoreCase{"Year2019", 2019, 0, 0, 0},
                                           CoreCase{"Uphill600m", 2022, 600, 0, 0},
                                           CoreCase{"Lag03", 2023, 0, 0.3, 0},
                                           CoreCase{"SunshineDuration", 2021, 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoWeather, InfestationIndexOnAndOff) {
  const std::vector<TWeatherDay> rows = Rows(2024);
  SunAtSetPosition dayLength;
  CalculationInput input = Input(2024);
  input.AsIndex = true;
  const CalculationResult index = CalculateSeason(rows, input, dayLength);
  input.AsIndex = false;
  const CalculationResult ratio = CalculateSeason(rows, input, dayLength);

  ASSERT_EQ(index.Infestation.size(), ratio.Infestation.size());
  for (const QPointF& p : index.Infestation) {
    EXPECT_GE(p.y(), -1);
    EXPECT_LE(p.y(), 0);
  }
  EXPECT_EQ(index.Infestation.last().y(), 0);
  EXPECT_GE(ratio.Infestation.last().y(), 1);
  for (qsizetype i = 0; i < ratio.Infestation.size(); ++i) {
    SCOPED_TRACE(i);
    const double r = ratio.Infestation[i].y();
    EXPECT_DOUBLE_EQ(index.Infestation[i].y(), r >= 1 ? 0 : r - 1);
  }
  // Only the drawing of the swarming phase differs.
  EXPECT_EQ(index.Generation, ratio.Generation);
}

TEST_F(DemoWeather, WeatherEndingBeforeOnset) {
  std::vector<TWeatherDay> rows = Rows(2024);
  rows.resize(10);
  SunAtSetPosition dayLength;
  CalculationInput input = Input(2024);
  input.WithDayLength = true;
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  ASSERT_TRUE(result.Ok());
  ASSERT_EQ(result.Rows.size(), 1u);
  EXPECT_FALSE(result.Rows[0].Date.has_value());
  EXPECT_EQ(result.Infestation.size(), 10);
  EXPECT_EQ(result.DayLength.size(), 10);
  EXPECT_TRUE(result.Generation.isEmpty());
  const QList<QStringList> texts = ResultGridTexts(result);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0], (QStringList{"Infestation", ""}));
}

// After 21 June the short days add nothing, and since the day length only
// shrinks, G stays where the first short day found it: the same G as the stop
// policy, while the day-length series ends with the generation series.
TEST_F(DemoWeather, ShortDaySkipKeepsGConstant) {
  const std::vector<TWeatherDay> rows = Rows(2024);
  SunAtSetPosition dayLength;
  CalculationInput input = Input(2024);
  input.Params.DayLength = 15.5;  // reached in the demo's August
  input.WithDayLength = true;
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  ASSERT_TRUE(result.Ok());
  SeasonSettings settings;
  settings.Year = 2024;
  const SeasonState stopped =
      RunSeason(rows, settings, dayLength, input.Params, RadiationModelSets[0]);
  ASSERT_TRUE(stopped.Terminated);
  EXPECT_DOUBLE_EQ(result.Generation.last().y(), std::max(stopped.G, 0.0));
  EXPECT_EQ(result.Generation.last().x(), stopped.LastDate);
  EXPECT_LT(result.Generation.last().x(), rows.back().dat);
  EXPECT_EQ(result.DayLength.last().x(), result.Generation.last().x());
  for (const QPointF& p : result.DayLength) {
    if (p.x() >= EncodeDate(2024, 6, 21)) {
      EXPECT_GE(p.y(), 1.0);
    }
  }
}

// Day lengths chosen per date: short from a date on, long again later (no
// real place has that, but it shows that later rows are still read).
class GapDayLength : public SunAtSetPosition {
 public:
  GapDayLength(TDateTime from, TDateTime to) : from_(from), to_(to) {}
  double HoursOf(TDateTime date) override { return date >= from_ && date < to_ ? 10 : 16; }

 private:
  TDateTime from_, to_;
};

TEST_F(DemoWeather, ShortDaysSkippedLaterDaysStillRead) {
  const std::vector<TWeatherDay> rows = Rows(2024);
  const TDateTime from = EncodeDate(2024, 7, 1), to = EncodeDate(2024, 7, 11);
  GapDayLength gap(from, to);
  FixedDayLength always(16);
  const CalculationInput input = Input(2024);
  const CalculationResult skipped = CalculateSeason(rows, input, gap);
  const CalculationResult full = CalculateSeason(rows, input, always);
  EXPECT_EQ(full.Generation.size() - skipped.Generation.size(), 10);
  for (const QPointF& p : skipped.Generation) {
    EXPECT_FALSE(p.x() >= from && p.x() < to) << FormatIsoDate(p.x());
  }
  EXPECT_EQ(skipped.Generation.last().x(), rows.back().dat);
  EXPECT_LT(skipped.Generation.last().y(), full.Generation.last().y());
  // The first short day from 21 June on is where a forecast has to stop.
  EXPECT_EQ(skipped.DevelopmentEnd, std::optional<TDateTime>(from));
  EXPECT_FALSE(full.DevelopmentEnd.has_value());
}

// "Radiation %" scales R in the development phase only: the same run as the
// rows with E_Wh_m2 halved from the day after onset on.
TEST_F(DemoWeather, RadiationFactorHalvesDevelopmentOnly) {
  const std::vector<TWeatherDay> rows = Rows(2024);
  SunAtSetPosition dayLength;
  CalculationInput input = Input(2024);
  const CalculationResult full = CalculateSeason(rows, input, dayLength);
  input.RadiationFactor = 0.5;
  const CalculationResult half = CalculateSeason(rows, input, dayLength);
  ASSERT_TRUE(full.Rows[0].Date.has_value());

  std::vector<TWeatherDay> halved = rows;
  for (TWeatherDay& row : halved) {
    row.E_Wh_m2 = row.dat > *full.Rows[0].Date ? row.E_Wh_m2 / 2 : 1e9;  // never read before
  }
  input.RadiationFactor = 1;
  const CalculationResult expected = CalculateSeason(halved, input, dayLength);
  ASSERT_TRUE(expected.Ok()) << expected.Error.toStdString();

  EXPECT_EQ(half.Infestation, full.Infestation);
  EXPECT_EQ(half.Rows[0].Date, full.Rows[0].Date);
  ASSERT_EQ(half.Generation.size(), expected.Generation.size());
  for (qsizetype i = 0; i < half.Generation.size(); ++i) {
    EXPECT_DOUBLE_EQ(half.Generation[i].y(), expected.Generation[i].y());
  }
  // Less radiation also means fewer hot-bark days, so only "differs" is sure.
  EXPECT_NE(half.Generation.last().y(), full.Generation.last().y());
}

// G lag 0.5: "G = 1" comes when G without lag reaches 1.5.
TEST_F(DemoWeather, GLagDelaysFirstGeneration) {
  const std::vector<TWeatherDay> rows = Rows(2024);
  SunAtSetPosition dayLength;
  CalculationInput input = Input(2024);
  input.Params.Glag = 0.5;
  const CalculationResult lagged = CalculateSeason(rows, input, dayLength);
  SeasonSettings settings;
  settings.Year = 2024;
  settings.Policy = ShortDayPolicy::Skip;
  TModelParams noLag = input.Params;
  noLag.Glag = 0;
  const SeasonState core = RunSeason(rows, settings, dayLength, noLag, RadiationModelSets[0]);
  ASSERT_GE(core.Stages.size(), 4u);
  ASSERT_GE(lagged.Rows.size(), 2u);
  EXPECT_EQ(lagged.Rows[1].Date, core.Stages[3].Date);  // stage 3: G reached 1.5
  // G below 0 is drawn as 0.
  EXPECT_EQ(lagged.Generation.first().y(), 0);
}

// A made-up season: five hot days reach the swarming sum, then every day adds
// exactly 0.04 generations (R = 0, maxT 20, e = 10 degree-days, K = 250).
std::vector<TWeatherDay> EvenSeason(int year, int developmentDays) {
  std::vector<TWeatherDay> rows;
  const TDateTime start = EncodeDate(year, 5, 1);
  for (int i = 0; i < 5 + developmentDays; ++i) {
    TWeatherDay row;
    row.dat = start + i;
    row.dy = DayOfYear(row.dat);
    row.maxT = i < 5 ? 40 : 20;
    row.avgT = (18.3 + 0.173) / 1.054;
    row.E_Wh_m2 = 0;
    rows.push_back(row);
  }
  return rows;
}

// The input of an even season: 2024, K = 250, starting on its first day.
CalculationInput EvenInput() {
  CalculationInput input;
  input.Year = 2024;
  input.Params.K = 250;
  input.Params.StartDay = DayOfYear(EncodeDate(2024, 5, 1));
  return input;
}

TEST(Calculation, WholeGenerationWrittenOnTheDayGPassesIt) {
  const std::vector<TWeatherDay> rows = EvenSeason(2024, 60);
  CalculationInput input = EvenInput();
  input.Params.Glag = -0.02;  // G runs 0.06, 0.10, ..., 0.98, 1.02, ...
  FixedDayLength dayLength(16);
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
  ASSERT_EQ(result.Rows.size(), 3u);  // 0.02 + 60 * 0.04 = 2.42
  EXPECT_EQ(*result.Rows[0].Date, rows[4].dat);
  EXPECT_EQ(result.Rows[1].Label, "G = 1");
  const qsizetype day = 24;  // the 25th development day: 0.98 -> 1.02
  EXPECT_NEAR(result.Generation[day - 1].y(), 0.98, 1e-9);
  EXPECT_NEAR(result.Generation[day].y(), 1.02, 1e-9);
  EXPECT_EQ(*result.Rows[1].Date, result.Generation[day].x());
  EXPECT_EQ(result.Rows[2].Label, "G = 2");

  QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
  const QList<QStringList> texts = ResultGridTexts(result, czech);
  EXPECT_EQ(texts[1][0], "G = 1");
  EXPECT_EQ(texts[1][1], "30.05.2024");  // the short format, with the whole year
}

TEST(Calculation, BadRowStopsWithWhatWasComputed) {
  QLocale::setDefault(QLocale::c());
  std::vector<TWeatherDay> rows = EvenSeason(2024, 20);
  rows[12].avgT = -9999.99;
  CalculationInput input = EvenInput();
  FixedDayLength dayLength(16);
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  EXPECT_FALSE(result.Ok());
  EXPECT_TRUE(result.Error.startsWith("Weather row of 13 May 2024 (day 134): avgT is missing"))
      << result.Error.toStdString();
  EXPECT_EQ(result.Infestation.size(), 5);
  EXPECT_EQ(result.Generation.size(), 7);
  EXPECT_TRUE(result.Rows[0].Date.has_value());
  EXPECT_EQ(ResultGridTexts(result).last(), (QStringList{"Stopped at", "13 May 2024"}));
}

// Days without a row stop the run at the first of them: the rows after a gap
// would otherwise move every later date by the days missing.
TEST(Calculation, MissingDaysStopTheRunAndAreNamed) {
  QLocale::setDefault(QLocale::c());
  std::vector<TWeatherDay> rows = EvenSeason(2024, 60);  // 1 May on, G = 1 after 25 days
  rows.erase(rows.begin() + 30, rows.begin() + 33);      // 31 May to 2 June
  rows.erase(rows.begin() + 20);                         // 21 May
  CalculationInput input = EvenInput();
  FixedDayLength dayLength(16);
  const CalculationResult result = CalculateSeason(rows, input, dayLength);
  EXPECT_FALSE(result.Ok());
  EXPECT_EQ(result.Error,
            "No weather rows for 21 May 2024 (day 142), 31 May 2024 to 2 Jun 2024 (days 152 to "
            "154). The run stopped at 21 May 2024; the results are incomplete.");
  EXPECT_EQ(result.Generation.size(), 15);  // rows 6 to 20, before the gap
  EXPECT_EQ(result.Generation.last().x(), EncodeDate(2024, 5, 20));
  EXPECT_EQ(result.Rows.size(), 1u);  // G = 1 lies after the gap
  EXPECT_EQ(ResultGridTexts(result),
            (QList<QStringList>{{"Infestation", "5 May 2024"}, {"Stopped at", "21 May 2024"}}));

  // A day given twice stops it the same way.
  std::vector<TWeatherDay> twice = EvenSeason(2024, 20);
  twice.insert(twice.begin() + 11, twice[10]);
  const CalculationResult unordered = CalculateSeason(twice, input, dayLength);
  EXPECT_TRUE(
      unordered.Error.startsWith("Weather row of 11 May 2024 (day 132) comes after 11 May "
                                 "2024: the rows must be in date order"))
      << unordered.Error.toStdString();
  EXPECT_EQ(unordered.Generation.size(), 6);

  // Days missing at the start day are a gap too: a run from the first row
  // would move the onset and every date after it.
  input.Params.StartDay -= 3;
  const CalculationResult late = CalculateSeason(EvenSeason(2024, 20), input, dayLength);
  EXPECT_EQ(late.Error,
            "No weather rows for 28 Apr 2024 to 30 Apr 2024 (days 119 to 121). The run stopped "
            "at 28 Apr 2024; the results are incomplete.");
  EXPECT_TRUE(late.Infestation.isEmpty());
  EXPECT_EQ(ResultGridTexts(late),
            (QList<QStringList>{{"Infestation", ""}, {"Stopped at", "28 Apr 2024"}}));
}

// Parameters no run accepts reach the run only through a caller that skipped
// the bounds; G must never turn into a row number then (K = 0 makes it
// infinite, a casted infinity is undefined).
TEST(Calculation, ImpossibleGStopsTheRun) {
  const std::vector<TWeatherDay> rows = EvenSeason(2024, 20);
  for (const double K : {0.0, 1e-300, -0.0, std::nan("")}) {
    SCOPED_TRACE(K);
    CalculationInput input = EvenInput();
    input.Params.K = K;
    FixedDayLength dayLength(16);
    const CalculationResult result = CalculateSeason(rows, input, dayLength);
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.Error.contains("the development index G = ")) << result.Error.toStdString();
    EXPECT_EQ(result.Rows.size(), 1u);
    EXPECT_TRUE(result.Generation.isEmpty());
    EXPECT_EQ(result.StoppedAt, rows[5].dat);
  }
}

TEST(Calculation, NoRowsIsNoRun) {
  CalculationInput input;
  input.Year = 2025;
  FixedDayLength dayLength(16);
  const CalculationResult result = CalculateSeason({}, input, dayLength);
  EXPECT_EQ(result.Error, "No weather rows for 2025 from day 92 on.");
  EXPECT_TRUE(result.Infestation.isEmpty());
}

// Runs of two models at two altitudes must be told apart by their titles.
TEST(Calculation, TitlesNameModelYearAndAltitude) {
  QLocale::setDefault(QLocale::c());
  const QString run = RunTitle("Demo", 2024, RunAltitude(449.6, 250));
  EXPECT_EQ(run, "Demo 2024, 450 m");
  EXPECT_EQ(InfestationTitle(run), "Demo 2024, 450 m: Infestation");
  EXPECT_EQ(GenerationTitle(run), "Demo 2024, 450 m: Generation");
  EXPECT_EQ(DayLengthTitle(run, 14.5), "Demo 2024, 450 m: Day length/14.5h");
  // No target altitude: the temperatures stay at the station's.
  EXPECT_EQ(RunTitle("Win", 2019, RunAltitude(0, 250)), "Win 2019, 250 m");
  EXPECT_EQ(RunTitle("", 2019, RunAltitude(-5, 250)), "2019, 250 m");
}

// A run is named by the model, year and altitude, and by every other value in
// which the runs drawn with it differ; alike runs are numbered.
TEST(Calculation, RunsNamedByWhatDiffers) {
  QLocale::setDefault(QLocale::c());
  const auto run = [](const QString& model, double k, int sunCalc = 0, int startDay = 92) {
    CalculationInput input;
    input.Year = 2024;
    input.Params.StandardAltitude = 250;
    input.Params.K = k;
    input.Params.SunCalc = sunCalc;
    input.Params.StartDay = startDay;
    input.CoefficientSet = 1;
    return RunParameters(model, input, 16.6, 49.2);
  };
  struct Case {
    const char* name;
    QList<QList<RunParameter>> runs;
    QStringList names;
  } cases[] = {
      {"one run", {run("Demo", 557)}, {"Demo 2024, 250 m"}},
      {"no model name", {run("", 557)}, {"2024, 250 m"}},
      {"K differs",
       {run("Demo", 557), run("Demo", 600)},
       {"Demo 2024, 250 m, K 557", "Demo 2024, 250 m, K 600"}},
      {"alike runs numbered",
       {run("Demo", 557), run("Demo", 557), run("Demo", 557)},
       {"Demo 2024, 250 m", "Demo 2024, 250 m #2", "Demo 2024, 250 m #3"}},
      {"source and its coefficients",
       {run("Demo", 557), run("Demo", 557, 1)},
       {"Demo 2024, 250 m, source global radiation",
        "Demo 2024, 250 m, source sunshine duration, coefficients Valmor"}},
      {"two values differ",
       {run("Demo", 557), run("Demo", 600, 0, 100)},
       {"Demo 2024, 250 m, start day 92, K 557", "Demo 2024, 250 m, start day 100, K 600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunNames(c.runs), c.names);
  }
  const QStringList description = RunDescription(run("Demo", 600)).split('\n');
  for (const char* line : {"Model: Demo", "Year: 2024", "Altitude: 250 m", "K: 600",
                           "Start day: 92", "Day length: 14.5 h", "Lambda: 16.6"}) {
    EXPECT_TRUE(description.contains(line)) << line;
  }
}

TEST_F(DemoWeather, QueryErrorsAreReported) {
  const QSqlDatabase db = QSqlDatabase::database(kConnection, false);
  struct Case {
    const char* name;
    QString sql;
    int sunCalc;
    QString message;  // the start of the message
  } cases[] = {
      {"MissingColumn", "SELECT dy, dat, maxT, E_Wh_m2 FROM weather WHERE yr = :y", 0,
       "Field 'avgT' not found."},
      {"MissingRadiationColumn", "SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather", 1,
       "Field 'Sun_h' not found."},
      {"NoSuchTable", "SELECT * FROM nowhere", 0, ""},
      {"BadSql", "SELEC dy FROM weather", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    EXPECT_FALSE(RunWeatherQuery(db, c.sql, 2024, 92, c.sunCalc, &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
  }
  // Radiation source 2 reads no radiation column; fixed days need no parameters.
  QString error;
  const auto rows = RunWeatherQuery(
      db, "SELECT dy, dat, maxT, avgT FROM weather WHERE yr = 2020 AND dy >= 100", 0, 0, 2, &error);
  ASSERT_TRUE(rows.has_value()) << error.toStdString();
  EXPECT_EQ(rows->size(), 267u);
  EXPECT_TRUE(std::isnan(rows->front().E_Wh_m2));
}

}  // namespace
}  // namespace xylor::desktop

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // Qt Sql finds its drivers with it
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Drives SeasonRun row by row with constant weather and a scripted day length to check the
 * season's course. It covers the swarming sum before onset, the onset day, development from the
 * next row, the G lag and the stage dates. It also covers the short-day end under both policies
 * and the day-of-year slots. The scripted source records each date it is asked for, so the tests
 * also check when the run asks for day length at all.
 */
#include "model/season_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/phenology.h"

namespace xylor {
namespace {

constexpr int Year = 2024;

// The default parameter set with a G lag.
TModelParams Lag(double gLag) {
  TModelParams params;
  params.Glag = gLag;
  return params;
}

// Day length from a function of the date, counting the calls.
class ScriptedDayLength : public DayLengthSource {
 public:
  // Each asked date is recorded before the answer, so tests can check that day length is asked
  // only from the row after onset and never after the run has ended.
  explicit ScriptedDayLength(std::function<double(TDateTime)> hours) : hours_(std::move(hours)) {}
  double HoursOf(TDateTime date) override {
    asked.push_back(date);
    return hours_(date);
  }
  std::vector<TDateTime> asked;

 private:
  std::function<double(TDateTime)> hours_;
};

struct Weather {
  double maxT, avgT, radiation;
};

// Feeds constant weather from `firstDy` to `lastDy`; returns the number of rows accepted.
int Feed(SeasonRun& run, int firstDy, int lastDy, Weather w, DayLengthSource& dayLength) {
  int accepted = 0;
  for (int dy = firstDy; dy <= lastDy; ++dy) {
    // Stops at the first row AddDay refuses, so the returned count shows where the run ended.
    if (!run.AddDay(dy, DateOfDayOfYear(Year, dy), w.maxT, w.avgT, w.radiation, dayLength)) {
      break;
    }
    ++accepted;
  }
  return accepted;
}

// maxT 22.3 adds 14 degree-days a day: the sum reaches 140 on the 10th row.
constexpr Weather Swarming{22.3, 15, 0};
// avgT 20, R 0: effective temperature 1.054 * 20 - 0.173 - 8.3 = 12.607 degree-days.
constexpr Weather Developing{22.3, 20, 0};
// G gained per development day: 12.607 degree-days over K = 557, about 0.02263.
constexpr double DailyG = 12.607 / 557.0;

TEST(SeasonRun, ColdYearNeverSwarms) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Stop);
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  // 16.5 C adds 8.2 degree-days a day and soon passes 140, but a day at exactly 16.5 never starts
  // swarming, so onset never comes and day length is never asked.
  Feed(run, 92, 366, {16.5, 10, 3000}, dayLength);
  const SeasonState& s = run.State();
  EXPECT_FALSE(s.OnsetReached);
  EXPECT_TRUE(s.Stages.empty());
  EXPECT_TRUE(dayLength.asked.empty());
  // Before onset each day's index stays between -1 and 0.
  for (int dy = 92; dy <= 366; ++dy) {
    EXPECT_GE(s.DayIndex[dy], -1.0);
    EXPECT_LE(s.DayIndex[dy], 0.0);
  }
  EXPECT_EQ(s.DayIndex[91], -1.0);  // before the start day: untouched
  EXPECT_EQ(s.LastDy, 366);         // 31 December of a leap year has its own slot
  EXPECT_EQ(s.LastDate, EncodeDate(Year, 12, 31));
}

TEST(SeasonRun, OnsetDayThenDevelopmentFromTheNextRow) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Stop);
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  Feed(run, 100, 109, Swarming, dayLength);
  const SeasonState& s = run.State();
  ASSERT_TRUE(s.OnsetReached);
  // One row of 14 degree-days gives 14 / 140 - 1 = -0.9.
  EXPECT_NEAR(s.DayIndex[100], 14.0 / 140 - 1, 1e-12);
  EXPECT_EQ(s.DayIndex[109], 0.0);  // onset day
  ASSERT_EQ(s.Stages.size(), 1u);
  EXPECT_EQ(s.Stages[0].Stage, 0);
  EXPECT_EQ(s.Stages[0].Dy, 109);
  EXPECT_EQ(s.G, 0.0);  // nothing added on the onset day
  EXPECT_TRUE(dayLength.asked.empty());

  Feed(run, 110, 110, Developing, dayLength);
  EXPECT_NEAR(s.DayIndex[110], DailyG, 1e-12);
  ASSERT_EQ(dayLength.asked.size(), 1u);  // asked from the row after onset, for its date
  EXPECT_EQ(dayLength.asked[0], DateOfDayOfYear(Year, 110));

  // 0.5 / DailyG = 22.09: half a generation on the 23rd development day, then one
  // generation on day 45 (44.18 -> 45).
  Feed(run, 111, 160, Developing, dayLength);
  ASSERT_GE(s.Stages.size(), 3u);
  EXPECT_EQ(s.Stages[1].Stage, 1);
  EXPECT_EQ(s.Stages[1].Dy, 109 + 23);
  EXPECT_EQ(s.Stages[2].Dy, 109 + 45);
  // Each recorded stage raises the step counter, and the next G target is half the counter: after
  // 3 stages it is 1.5, so a stage falls every half generation.
  EXPECT_EQ(s.StepCounter, static_cast<int>(s.Stages.size()));
  EXPECT_EQ(s.NextStep, s.StepCounter / 2.0);
}

TEST(SeasonRun, GLagDelaysTheIndexAndTheFirstHalfGeneration) {
  SeasonRun run(Year, Lag(0.3), ShortDayPolicy::Stop);
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  // The lag starts G below zero, at -0.3.
  EXPECT_EQ(run.State().G, -0.3);
  Feed(run, 100, 109, Swarming, dayLength);
  Feed(run, 110, 122, Developing, dayLength);  // 13 days: G = -0.3 + 0.294 < 0
  // While G is negative, the index stays at 0.
  EXPECT_EQ(run.State().DayIndex[122], 0.0);
  Feed(run, 123, 200, Developing, dayLength);
  const SeasonState& s = run.State();
  EXPECT_GT(s.DayIndex[123], 0.0);
  ASSERT_GE(s.Stages.size(), 2u);
  // G reaches 0.5 after 0.8 / DailyG = 35.35 -> 36 days.
  EXPECT_EQ(s.Stages[1].Dy, 109 + 36);
}

// Short-day end around the threshold of 14.5 h.
class ShortDayEnd : public ::testing::Test {
 protected:
  // Days up to 21 June are 14 h, below the 14.5 h threshold; later days equal the threshold.
  static double Hours(TDateTime date) { return date <= EncodeDate(Year, 6, 21) ? 14.0 : 14.5; }
};

TEST_F(ShortDayEnd, NoEndBefore21JuneAndNoneAtTheThreshold) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Stop);
  // Days are short from onset on, yet nothing ends before 21 June.
  ScriptedDayLength dayLength(Hours);
  Feed(run, 100, 109, Swarming, dayLength);
  const int june20 = DayOfYear(EncodeDate(Year, 6, 20));
  // Every row up to 20 June (day 172 of 2024) is accepted despite the short days, which makes 63
  // rows from day 110.
  EXPECT_EQ(Feed(run, 110, june20, Developing, dayLength), june20 - 109);
  EXPECT_FALSE(run.Ended());
  // 21 June is the first date on which a short day can end the run. The row is refused, its slot
  // keeps -1, and 20 June stays the last day.
  EXPECT_FALSE(run.AddDay(june20 + 1, EncodeDate(Year, 6, 21), 22, 20, 0, dayLength));
  const SeasonState& s = run.State();
  EXPECT_TRUE(s.Terminated);
  EXPECT_EQ(s.LastDy, june20);
  EXPECT_EQ(s.LastDate, EncodeDate(Year, 6, 20));
  EXPECT_EQ(s.DayIndex[june20 + 1], -1.0);
  const auto asked = dayLength.asked.size();
  EXPECT_FALSE(run.AddDay(june20 + 2, EncodeDate(Year, 6, 22), 22, 20, 0, dayLength));
  EXPECT_EQ(dayLength.asked.size(), asked);  // reads no further rows
}

TEST_F(ShortDayEnd, DayLengthEqualToTheThresholdContinues) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Stop);
  ScriptedDayLength dayLength(
      [](TDateTime date) { return date < EncodeDate(Year, 7, 10) ? 14.5 : 14.49; });
  Feed(run, 100, 109, Swarming, dayLength);
  Feed(run, 110, 366, Developing, dayLength);
  EXPECT_TRUE(run.State().Terminated);
  EXPECT_EQ(run.State().LastDate, EncodeDate(Year, 7, 9));
}

TEST_F(ShortDayEnd, SkipPolicyAddsNothingOnShortDaysAndGoesOn) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Skip);
  // Short days only between 1 and 10 August.
  ScriptedDayLength dayLength([](TDateTime date) {
    return date >= EncodeDate(Year, 8, 1) && date <= EncodeDate(Year, 8, 10) ? 10.0 : 15.0;
  });
  Feed(run, 100, 109, Swarming, dayLength);
  Feed(run, 110, 366, Developing, dayLength);
  const SeasonState& s = run.State();
  EXPECT_FALSE(s.Terminated);
  EXPECT_EQ(s.LastDy, 366);
  const int aug1 = DayOfYear(EncodeDate(Year, 8, 1));
  // Under Skip, a short day leaves its slot at -1 and the run goes on.
  EXPECT_EQ(s.DayIndex[aug1], -1.0);
  EXPECT_EQ(s.DayIndex[aug1 + 9], -1.0);
  // Across the ten skipped days, the index grows by just one development day's G, so short days
  // add nothing.
  EXPECT_NEAR(s.DayIndex[aug1 + 10] - s.DayIndex[aug1 - 1], DailyG, 1e-12);
}

TEST(SeasonRun, UnclippedVariantStoresGButRecordsTheSameStages) {
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  SeasonRun clipped(Year, Lag(0.3), ShortDayPolicy::Stop);
  // The fourth argument keeps negative G in the index instead of clipping it at 0.
  SeasonRun unclipped(Year, Lag(0.3), ShortDayPolicy::Stop, true);
  for (SeasonRun* run : {&clipped, &unclipped}) {
    Feed(*run, 100, 109, Swarming, dayLength);
    Feed(*run, 110, 250, Developing, dayLength);
  }
  EXPECT_EQ(clipped.State().DayIndex[111], 0.0);
  // Two development days after onset with lag 0.3 give -0.3 + 2 * 0.02263 = -0.2547, where the
  // clipped run shows 0.
  EXPECT_NEAR(unclipped.State().DayIndex[111], -0.3 + 2 * DailyG, 1e-12);
  ASSERT_EQ(clipped.State().Stages.size(), unclipped.State().Stages.size());
  for (std::size_t i = 0; i < clipped.State().Stages.size(); ++i) {
    EXPECT_EQ(clipped.State().Stages[i].Dy, unclipped.State().Stages[i].Dy);
  }
}

TEST(SeasonRun, AtMostOneStageStepPerDay) {
  TModelParams params;
  params.K = 10;  // G grows 1.26 a day
  SeasonRun run(Year, params, ShortDayPolicy::Stop);
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  Feed(run, 100, 109, Swarming, dayLength);
  Feed(run, 110, 112, Developing, dayLength);
  const SeasonState& s = run.State();
  // G passes several half-generation marks on day 110, yet each of the three development days adds
  // only one stage, making 4 stages with the onset.
  ASSERT_EQ(s.Stages.size(), 4u);
  EXPECT_EQ(s.Stages[1].Dy, 110);
  EXPECT_EQ(s.Stages[2].Dy, 111);
  EXPECT_EQ(s.Stages[3].Dy, 112);
}

TEST(SeasonRun, RejectsADayOfYearWithoutASlot) {
  SeasonRun run(Year, Lag(0), ShortDayPolicy::Stop);
  ScriptedDayLength dayLength([](TDateTime) { return 16.0; });
  // Only days 1 to 366 have slots; day 367 and day 0 throw std::out_of_range.
  EXPECT_THROW(run.AddDay(367, EncodeDate(Year + 1, 1, 1), 10, 5, 0, dayLength), std::out_of_range);
  EXPECT_THROW(run.AddDay(0, EncodeDate(Year, 1, 1), 10, 5, 0, dayLength), std::out_of_range);
}

}  // namespace
}  // namespace xylor

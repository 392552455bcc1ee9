/*
 * Steps one season day by day. Before onset each row adds to the swarming sum and stores the
 * swarming index; the onset row records stage 0. Later rows first ask for the day length: a short
 * day on or after 21 June ends the run or is skipped, and any other day advances G and records
 * each half-generation step.
 */
#include "model/season_run.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/xylor_assert.h"
#include "model/phenology.h"

namespace xylor {

SeasonRun::SeasonRun(int year, const TModelParams& params, ShortDayPolicy policy,
                     bool storeUnclippedG)
    : solstice_(EncodeDate(year, 6, 21)),
      policy_(policy),
      storeUnclippedG_(storeUnclippedG),
      K_(params.K),
      swarmingThreshold_(params.SwarmingThreshold),
      dayLengthThreshold_(params.DayLength) {
  // G starts at minus the G lag, so a positive lag delays every step.
  state_.G = -params.Glag;
  // -1 marks days that were never computed.
  state_.DayIndex.fill(-1.0);
}

namespace {

// Wraps fixed values so that the numeric AddDay shares the same logic.
class GivenValues : public DayValues {
 public:
  GivenValues(double maxT, double avgT, double radiation)
      : maxT_(maxT), avgT_(avgT), radiation_(radiation) {}
  double MaxT() override { return maxT_; }
  double AvgT() override { return avgT_; }
  double Radiation() override { return radiation_; }

 private:
  double maxT_, avgT_, radiation_;
};

}  // namespace

bool SeasonRun::AddDay(std::int32_t dy, TDateTime dat, double maxT, double avgT, double radiation,
                       DayLengthSource& dayLength) {
  GivenValues values(maxT, avgT, radiation);
  return AddDay(dy, dat, values, dayLength);
}

bool SeasonRun::AddDay(std::int32_t dy, TDateTime dat, DayValues& values,
                       DayLengthSource& dayLength) {
  if (state_.Terminated) {
    return false;
  }
  // Checked before any state changes, so a bad row leaves the run as it was.
  if (dy < 1 || dy >= DayIndexSize) {
    throw std::out_of_range("day of year " + std::to_string(dy) + " is outside 1..366");
  }
  double& index = state_.DayIndex[static_cast<std::size_t>(dy)];

  if (!state_.OnsetReached) {
    state_.OnsetReached = SwarmingStep(state_.SwarmingSum, values.MaxT(), swarmingThreshold_);
    // Example: threshold 140 and sum 70 give 70 / 140 - 1 = -0.5; a sum above the threshold gives
    // 0.
    const double swarmingIndex = state_.SwarmingSum / swarmingThreshold_ - 1.0;
    index = swarmingIndex > 0 ? 0 : swarmingIndex;
    if (state_.OnsetReached) {
      XYLOR_ASSERT(state_.Stages.empty(), "the onset is the first stage");
      // G does not advance on the onset row; development starts with the next row.
      state_.Stages.push_back({0, dy, dat});
      state_.NextStep = 0.5;
      state_.StepCounter = 1;
    }
  } else {
    const double hours = dayLength.HoursOf(dat);
    // Whole dates: the time of day of a row must not move it across 21 June.
    if (std::floor(dat) >= solstice_ && hours < dayLengthThreshold_) {
      if (policy_ == ShortDayPolicy::Stop) {
        state_.Terminated = true;
        // The run ends on the row before the short day, whose index stays -1.
        state_.LastDy = dy - 1;
        state_.LastDate = dat - 1;
        return false;
      }
    } else {
      const double maxT = values.MaxT();
      const double avgT = values.AvgT();
      DevelopmentStep(state_.G, values.Radiation(), maxT, avgT, K_);
      index = storeUnclippedG_ ? state_.G : PositivePart(state_.G);
      // At most one step per row: with StepCounter 1 and G jumping to 1.2, stage 1 is recorded,
      // NextStep becomes 1.0, and stage 2 waits for the next row.
      if (index >= state_.NextStep) {
        XYLOR_ASSERT(state_.Stages.size() == static_cast<std::size_t>(state_.StepCounter),
                     "stages are recorded in order, at the index of their number");
        state_.Stages.push_back({state_.StepCounter, dy, dat});
        ++state_.StepCounter;
        state_.NextStep = state_.StepCounter / 2.0;
      }
    }
  }
  state_.LastDy = dy;
  state_.LastDate = dat;
  return true;
}

}  // namespace xylor

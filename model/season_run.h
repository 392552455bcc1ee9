// One season of the phenology model: the swarming sum from the start day until
// onset, then the development index G from the row after onset until short
// days end development after 21 June. Rows come one by one in date order with
// altitude-corrected temperatures and the day's radiation already known.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/date_time.h"
#include "model/model_params.h"

namespace xylor {

struct RadiationModelSet;

// One daily weather row as the weather query returns it. Columns a run does not
// need may be left NaN.
struct TWeatherDay {
  std::int32_t dy = 0;  // day of year, 1 = 1 January
  TDateTime dat = 0;    // date of the row
  double maxT = 0;      // daily maximum air temperature, C
  double avgT = 0;      // daily mean air temperature, C
  double E_Wh_m2 = 0;   // daily global radiation, Wh/m2
  double Sun_h = 0;     // daily sunshine duration, hours
};

// The day on which a stage step was reached. Stage 0 is the swarming onset;
// stage k >= 1 the first day on which G reached k / 2.
struct TStageRecord {
  std::int32_t Stage = 0;
  std::int32_t Dy = 0;
  TDateTime Date = 0;
};

// Entries indexed by day of year; slot 366 holds 31 December of a leap year
// and slot 0 stays unused.
inline constexpr int DayIndexSize = 367;

// What a season run has computed so far: the state SeasonRun keeps and hands
// out when the run ends.
struct SeasonState {
  double SwarmingSum = 0;
  double G = 0;  // raw development index; starts at -(G lag)
  bool OnsetReached = false;
  // Per day read: before onset the swarming index (-1..0), from onset on G
  // clipped at 0 (or G itself in the unclipped variant). -1 where nothing was
  // computed.
  std::array<double, DayIndexSize> DayIndex{};
  std::vector<TStageRecord> Stages;  // indexed by stage number
  double NextStep = 0;
  std::int32_t StepCounter = 0;
  std::int32_t LastDy = 0;
  TDateTime LastDate = 0;
  bool Terminated = false;
};

enum class ShortDayPolicy {
  Stop,  // the first short day after 21 June ends the run (model library, SQL batch)
  Skip,  // short days add nothing and the run goes on (desktop main window)
};

// Where the season run gets the day length (hours) of a date after onset.
class DayLengthSource {
 public:
  virtual ~DayLengthSource() = default;
  virtual double HoursOf(TDateTime date) = 0;
};

// The sun terms of one place: the day length and the potential radiation
// (Wh/m2) of the day whose whole date is dayDate, which the radiation
// sources other than the measured one need.
class SunTerms : public DayLengthSource {
 public:
  virtual double PotentialRadiationOn(TDateTime dayDate) = 0;
  // PotentialTerm (model/sun_rad.h) of that radiation; a place that meets
  // its days in many weather rows may keep it.
  virtual double PotentialTermOn(TDateTime dayDate, const RadiationModelSet& set);
};

// The values of one row, each asked for only when the run uses it on that
// row: before onset the maximum temperature alone, after onset all three, on
// a short day that ends or skips development none. So a value the run does
// not use is never checked.
class DayValues {
 public:
  virtual ~DayValues() = default;
  virtual double MaxT() = 0;       // C, corrected to the target altitude
  virtual double AvgT() = 0;       // C, corrected to the target altitude
  virtual double Radiation() = 0;  // the day's global radiation R, Wh/m2
};

class SeasonRun {
 public:
  // K, G lag and the thresholds from `params`. storeUnclippedG: the per-day
  // index holds G itself instead of G clipped at 0 (the SQL batch
  // calculator's variant; stage records are the same).
  SeasonRun(int year, const TModelParams& params, ShortDayPolicy policy,
            bool storeUnclippedG = false);

  // Adds one row. maxT and avgT are already corrected to the target altitude;
  // radiation is the day's R in Wh/m2. Day length is asked for only after
  // onset. Returns false once the run has ended (stop policy); later rows are
  // then ignored.
  bool AddDay(std::int32_t dy, TDateTime dat, double maxT, double avgT, double radiation,
              DayLengthSource& dayLength);
  // The same with the values asked for as the run needs them.
  bool AddDay(std::int32_t dy, TDateTime dat, DayValues& values, DayLengthSource& dayLength);

  bool Ended() const { return state_.Terminated; }
  const SeasonState& State() const { return state_; }

 private:
  SeasonState state_;
  TDateTime solstice_;
  ShortDayPolicy policy_;
  bool storeUnclippedG_;
  double K_;
  double swarmingThreshold_;
  double dayLengthThreshold_;
};

}  // namespace xylor

/*
 * Computes the development state of one place for one model year. CheckLocationRequest rejects bad
 * input first. A date before the start day gets NotStarted; otherwise a SeasonRun is fed the
 * runner's weather rows and Answer turns its final state into a TModelResult, applying the
 * observation offset, the curve, the stages and the prognosis. LocationRunner fixes its rows (cut
 * at the end date), each row's day date and its sunshine term when built, and Run, Continue and
 * RunToEach all go through Prepare, AddRows and Answer. Continue resumes a copied season after the
 * rows a shorter runner already computed, and RunToEach answers many ascending dates in one pass
 * over the rows.
 */
#include "modellib/location_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "common/xylor_assert.h"
#include "model/index_line.h"
#include "model/phenology.h"
#include "model/season.h"
#include "model/sun_library.h"
#include "model/weather_checks.h"
#include "modellib/geo_rastr.h"
#include "modellib/model_module.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

// NaN and infinities fail the isfinite test first; the upper bound is the day after
// kLastFourDigitYearDay, exclusive, so any time of day within the last day passes.
bool FourDigitYearDate(TDateTime date) {
  return std::isfinite(date) && date >= static_cast<double>(kFirstFourDigitYearDay) &&
         date < static_cast<double>(kLastFourDigitYearDay + 1);
}

}  // namespace

void CheckLocationRequest(const LocationRequest& request, TDateTime date,
                          std::optional<float> altitude, TDateTime endDate) {
  if (!ValidSunPosition(request.Longitude, request.Latitude)) {
    throw InvalidRunInput(InvalidPositionMessage(request.Longitude, request.Latitude));
  }
  if (!FourDigitYearDate(date)) {
    throw InvalidRunInput("invalid date " + ShortestText(date) + " (years 1 to 9999)");
  }
  if (!FourDigitYearDate(endDate)) {
    throw InvalidRunInput("invalid end date " + ShortestText(endDate) + " (years 1 to 9999)");
  }
  // An observation date of 0 is skipped, so only a real observation date must lie in years 1 to
  // 9999.
  if (request.ObservationDate != 0 && !FourDigitYearDate(request.ObservationDate)) {
    throw InvalidRunInput("invalid observation date " + ShortestText(request.ObservationDate) +
                          " (years 1 to 9999)");
  }
  if (!std::isfinite(request.ObservedG)) {
    throw InvalidRunInput("invalid observed G " + ShortestText(request.ObservedG) +
                          " (a finite number)");
  }
  // Only a given altitude is checked, and only from above: a finite negative altitude passes,
  // while NaN fails the isfinite test.
  if (altitude && (!std::isfinite(*altitude) || *altitude > MaxSiteAltitude)) {
    throw InvalidRunInput("invalid altitude " + ShortestText(*altitude) + " m (at most " +
                          ShortestText(MaxSiteAltitude) + " m)");
  }
}

namespace {

// The offset less whole generations until it is at most 1: the fraction above
// the last whole number, 1 for a whole number. In one step, so that huge
// offsets (where subtracting 1 no longer changes the value) end too; below
// 2^53 it equals subtracting 1 repeatedly, as both are exact there.
double WithoutWholeGenerations(double offset) {
  // The negated test also returns NaN and any offset at or below 1 unchanged. For example, 2.25
  // gives fmod 0.25, 3.0 gives 1.0, and 0.4 stays 0.4.
  if (!(offset > 1)) {
    return offset;
  }
  const double fraction = std::fmod(offset, 1.0);
  return fraction == 0 ? 1.0 : fraction;
}

// The answer before the start day: nothing is read.
TModelResult NotStarted(TDateTime date) {
  // Value -1 marks a season not started; Date keeps the requested date, and no prognosis is set.
  TModelResult result;
  result.Value = -1.0;
  result.Date = date;
  result.PrognosisValue = 0;
  result.PrognosisDate = 0;
  result.Terminated = false;
  return result;
}

bool BeforeStartDay(TDateTime date, int year, int startDay) {
  // floor drops the time of day, so the left side is the 1-based day of the year: with StartDay
  // 60, 28 February (day 59) is before the start and 1 March in a common year (day 60) is not.
  return std::floor(date) - EncodeDate(year, 1, 1) + 1 < startDay;
}

}  // namespace

TModelResult RunLocation(TModelModule& model, const LocationRequest& request, TDateTime& date,
                         std::optional<float>& altitude, TDateTime endDate,
                         std::optional<float>* gridValue) {
  CheckLocationRequest(request, date, altitude, endDate);
  // The year comes from the earlier of the two dates, so a date past an end date in the previous
  // year still runs that earlier year.
  const int year = DecodeDate(std::min(date, endDate)).year;
  // The grid problem matters only when the grid would be asked, that is when no altitude was
  // given.
  if (!altitude && !model.GridProblem.empty()) {
    throw GridUnreadable(model.GridProblem);
  }
  // A date before the start day is answered here, before any runner is asked for.
  if (BeforeStartDay(date, year, model.Setup.Params.StartDay)) {
    return NotStarted(date);
  }
  return model.Runner(year, endDate)->Run(request, date, altitude, nullptr, gridValue);
}

LocationRunner::LocationRunner(const std::vector<TWeatherDay>& rows, int year, TDateTime endDate,
                               const TModelParams& params, const RadiationModelSet& coefficients,
                               std::shared_ptr<const TGeoRastr> grid, std::string gridProblem)
    : year_(year),
      endDate_(endDate),
      params_(params),
      radiationSet_(&coefficients),
      grid_(std::move(grid)),
      gridProblem_(std::move(gridProblem)) {
  // Rows after the end date are not computed.
  const auto end = std::find_if(rows.begin(), rows.end(),
                                [&](const TWeatherDay& row) { return row.dat > endDate; });
  // find_if stops at the first row after the end date, so the rows are taken as date-ordered:
  // everything from that row on is dropped.
  rows_.assign(rows.begin(), end);
  rowDayDates_.reserve(rows_.size());
  sunshineTerms_.reserve(rows_.size());
  for (const TWeatherDay& row : rows_) {
    rowDayDates_.push_back(DateOfDayOfYear(year, row.dy));
    // A sunshine term is kept only when SunCalc is 1 and the hours lie within 0 to
    // MaxSunshineHours; otherwise the row stores NaN.
    const bool usable = params.SunCalc == 1 && row.Sun_h >= 0 && row.Sun_h <= MaxSunshineHours;
    sunshineTerms_.push_back(usable ? SunshineTerm(row.Sun_h, *radiationSet_) : std::nan(""));
  }
}

bool LocationRunner::BuiltFor(int year, TDateTime endDate, const TModelParams& params,
                              const RadiationModelSet& coefficients, const TGeoRastr* grid) const {
  const TModelParams& p = params_;
  // The grid and the coefficient set are compared by address. Of the parameters, only the listed
  // fields count, and the rows are not compared here (Extends does that).
  return year == year_ && endDate == endDate_ && grid == grid_.get() &&
         radiationSet_ == &coefficients && params.K == p.K &&
         params.SwarmingThreshold == p.SwarmingThreshold && params.StartDay == p.StartDay &&
         params.DayLength == p.DayLength && params.StandardAltitude == p.StandardAltitude &&
         params.DegPerMavg == p.DegPerMavg && params.DegPerMmax == p.DegPerMmax &&
         params.Glag == p.Glag && params.SunCalc == p.SunCalc;
}

std::optional<float> LocationRunner::GridAltitude(double longitude, double latitude,
                                                  std::optional<float>* gridValue) const {
  // A grid problem throws even when no grid is held, ahead of the null check.
  if (!gridProblem_.empty()) {
    throw GridUnreadable(gridProblem_);
  }
  if (grid_ == nullptr) {
    return std::nullopt;
  }
  const float value = grid_->CellValueAt(longitude, latitude);
  // The raw cell value is reported, including zero and negative values that yield no altitude.
  if (gridValue != nullptr) {
    *gridValue = value;
  }
  // The model's grid is read as its values come: no data (and 0, its blank)
  // are not above 0 and give no altitude.
  if (value > 0) {
    return value;
  }
  return std::nullopt;
}

bool LocationRunner::Prepare(const LocationRequest& request, TDateTime& date,
                             std::optional<float>& altitude, std::vector<TStageRecord>* stages,
                             std::optional<float>* gridValue, SeasonCurve* curve,
                             TModelResult& result) const {
  CheckLocationRequest(request, date, altitude, endDate_);
  // As in RunLocation, the earlier of date and end date picks the year, so a date after an end
  // date that lies in year_ is accepted.
  if (DecodeDate(std::min(date, endDate_)).year != year_) {
    throw InvalidRunInput("date " + FormatIsoDate(date) + " is outside the runner's year " +
                          std::to_string(year_));
  }
  // The outputs are reset before the start-day return, so a season that has not started leaves
  // empty stages and an empty curve.
  if (stages != nullptr) {
    stages->clear();
  }
  if (curve != nullptr) {
    *curve = {};
  }
  if (!altitude && !gridProblem_.empty()) {
    throw GridUnreadable(gridProblem_);
  }
  // The start-day test comes before the grid look-up, so a not-started place never reads the grid.
  if (BeforeStartDay(date, year_, params_.StartDay)) {
    result = NotStarted(date);
    return false;
  }
  if (!altitude) {
    // The altitude is written back through the reference, so the caller learns the altitude
    // actually used (possibly none).
    altitude = GridAltitude(request.Longitude, request.Latitude, gridValue);
  }
  return true;
}

void LocationRunner::AddRows(SeasonRun& run, std::size_t from, std::optional<float> altitude,
                             SunTerms& sun) const {
  const RowRules rules{params_, *radiationSet_, altitude};
  // The loop ends at the last row, as soon as the run reports Ended, or when AddDay returns false.
  for (std::size_t i = from; i < rows_.size() && !run.Ended(); ++i) {
    WeatherRowValues values(rows_[i], rowDayDates_[i], rules, sun, sunshineTerms_[i]);
    if (!run.AddDay(rows_[i].dy, rows_[i].dat, values, sun)) {
      break;
    }
  }
}

TModelResult LocationRunner::Run(const LocationRequest& request, TDateTime& date,
                                 std::optional<float>& altitude, std::vector<TStageRecord>* stages,
                                 std::optional<float>* gridValue, SeasonCurve* curve,
                                 SunTerms* sharedSun, std::optional<SeasonRun>* season) const {
  TModelResult result;
  if (!Prepare(request, date, altitude, stages, gridValue, curve, result)) {
    return result;
  }
  PlaceSun placeSun(request.Longitude, request.Latitude);
  // The local PlaceSun is built even when a shared one is passed in.
  SunTerms& sun = sharedSun != nullptr ? *sharedSun : placeSun;
  // A fresh SeasonRun for each call keeps Run from touching any member state, which is what lets
  // many threads call it at once.
  SeasonRun run(year_, params_, ShortDayPolicy::Stop, false);
  AddRows(run, 0, altitude, sun);
  // The season is moved out only after Answer has read run.State(); moving first would leave
  // Answer reading a moved-from run.
  result = Answer(run.State(), request, !rows_.empty(), date, stages, curve);
  if (season != nullptr) {
    season->emplace(std::move(run));
  }
  return result;
}

namespace {

// Bit for bit, so that two missing (NaN) values are the same.
bool SameValue(double a, double b) {
  // Comparing the bits makes NaNs with the same payload equal, but it also makes +0 and -0 differ.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameRow(const TWeatherDay& a, const TWeatherDay& b) {
  return a.dy == b.dy && SameValue(a.dat, b.dat) && SameValue(a.maxT, b.maxT) &&
         SameValue(a.avgT, b.avgT) && SameValue(a.E_Wh_m2, b.E_Wh_m2) &&
         SameValue(a.Sun_h, b.Sun_h);
}

}  // namespace

bool LocationRunner::Extends(const LocationRunner& prefix) const {
  // BuiltFor is given the prefix's own end date, so the two runners may end on different dates;
  // the prefix's rows must also be no more numerous than these and match them one by one.
  return prefix.BuiltFor(year_, prefix.endDate_, params_, *radiationSet_, grid_.get()) &&
         prefix.gridProblem_ == gridProblem_ && prefix.rows_.size() <= rows_.size() &&
         std::equal(prefix.rows_.begin(), prefix.rows_.end(), rows_.begin(), SameRow);
}

TModelResult LocationRunner::Continue(const SeasonRun& season, std::size_t rowsDone,
                                      const LocationRequest& request, TDateTime& date,
                                      std::optional<float>& altitude,
                                      std::vector<TStageRecord>* stages, SeasonCurve* curve,
                                      SunTerms& sun) const {
  XYLOR_ASSERT(rowsDone <= rows_.size(), "a season continues within the runner's rows");
  TModelResult result;
  // No grid value is passed on: the caller's run of the prefix has already reported it.
  if (!Prepare(request, date, altitude, stages, nullptr, curve, result)) {
    return result;
  }
  // The season is copied because it is const and is shared across scenarios, each of which
  // continues from the same point.
  SeasonRun run = season;
  AddRows(run, rowsDone, altitude, sun);
  return Answer(run.State(), request, !rows_.empty(), date, stages, curve, false);
}

TModelResult LocationRunner::Answer(const SeasonState& state, const LocationRequest& request,
                                    bool anyRow, TDateTime& date, std::vector<TStageRecord>* stages,
                                    SeasonCurve* curve, bool prognosis) const {
  const TModelParams& params = params_;
  const std::span<const TWeatherDay> rows(rows_);
  // Stages are written only after onset; otherwise they stay as Prepare cleared them.
  if (stages != nullptr && state.OnsetReached) {
    *stages = state.Stages;
  }
  TModelResult result;
  // The observation counts on a computed row after the onset day.
  double offset = 0;
  // The observation must match a computed row's date exactly and fall after the onset day; the
  // last matching row wins. For example, index 2.7 with observed G 1.2 gives 1.5 and then an
  // offset of 0.5.
  if (request.ObservationDate != 0 && state.OnsetReached) {
    for (const TWeatherDay& row : rows) {
      if (row.dy > state.LastDy) {
        break;
      }
      if (row.dat == request.ObservationDate && row.dy > state.Stages[0].Dy) {
        offset = WithoutWholeGenerations(state.DayIndex[static_cast<std::size_t>(row.dy)] -
                                         request.ObservedG);
      }
    }
  }

  // Without any row, the returned date is 0.
  date = anyRow ? state.LastDate : 0;
  // A copy only where the observation moves the index.
  std::optional<SeasonState> moved;
  // Only a positive offset moves the index, so an observed G above the computed index changes
  // nothing. The copy leaves the caller's state, which RunToEach keeps extending, untouched.
  if (offset > 0) {
    moved = state;
    for (int i = params.StartDay + 1; i <= moved->LastDy && i < DayIndexSize; ++i) {
      double& index = moved->DayIndex[static_cast<std::size_t>(i)];
      if (index > 0) {
        index = PositivePart(index - offset);
      }
    }
  }
  const SeasonState& season = moved ? *moved : state;

  // The curve is filled only when a row was computed, and it reads the moved season, so it shows
  // the index after the offset.
  if (curve != nullptr && date != 0) {
    curve->Dates.reserve(rows.size());
    curve->Index.reserve(rows.size());
    for (const TWeatherDay& row : rows) {
      if (row.dy > season.LastDy) {
        break;
      }
      curve->Dates.push_back(row.dat);
      curve->Index.push_back(season.DayIndex[static_cast<std::size_t>(row.dy)]);
    }
  }
  XYLOR_ASSERT(season.LastDy >= 0 && season.LastDy < DayIndexSize, "the last day is a day index");
  result.Value = season.DayIndex[static_cast<std::size_t>(season.LastDy)];
  result.Date = date;
  result.Terminated = season.Terminated;
  result.OnsetDy = season.OnsetReached ? season.Stages[0].Dy : 0;
  // The prognosis defaults to Prognosis{} when it is left out. After onset the step prognosis
  // takes the offset; before onset the onset prognosis is used.
  const Prognosis next = !prognosis ? Prognosis{}
                         : season.OnsetReached
                             ? StepPrognosis(season, params.StartDay, year_, offset)
                             : OnsetPrognosis(season, params.StartDay, year_);
  result.PrognosisValue = next.Value;
  result.PrognosisDate = next.Date;
  return result;
}

std::vector<TModelResult> LocationRunner::RunToEach(const LocationRequest& request,
                                                    const std::vector<TDateTime>& ends,
                                                    float altitude,
                                                    std::vector<TStageRecord>* lastStages,
                                                    std::vector<std::size_t>* reached) const {
  std::vector<TModelResult> answers(ends.size());
  // reached and lastStages are dereferenced without checks, so both must be given.
  reached->assign(ends.size(), 0);
  lastStages->clear();
  std::optional<float> corrected = altitude;
  std::size_t k = 0;
  // The dates before the start day read nothing, as Run answers them.
  for (; k < ends.size(); ++k) {
    TDateTime date = ends[k];
    CheckLocationRequest(request, date, corrected, endDate_);
    // Here the date itself must lie in year_ and must not be after the end date.
    if (DecodeDate(date).year != year_ || date > endDate_) {
      throw InvalidRunInput("date " + FormatIsoDate(date) + " is outside the runner's year " +
                            std::to_string(year_));
    }
    if (!BeforeStartDay(date, year_, params_.StartDay)) {
      break;
    }
    answers[k] = NotStarted(date);
  }
  if (k == ends.size()) {
    return answers;
  }
  PlaceSun sun(request.Longitude, request.Latitude);
  SeasonRun run(year_, params_, ShortDayPolicy::Stop, false);
  // The altitude is never looked up in the grid here; the given value is used as it is.
  const RowRules rules{params_, *radiationSet_, corrected};
  // Each date is answered from the state before the first row after it: the
  // rows a runner built up to that date would have computed. A date with no
  // day added since the date before (development ended) has its answer.
  bool changed = true;
  bool lastAnyRow = false;
  // Because changed starts as true, the first call always computes, so answers[k - 1] is read only
  // once one exists.
  const auto answer = [&](std::size_t rowsBefore) {
    const bool anyRow = rowsBefore > 0;
    // When no day was added and anyRow did not change, the state is the same, so the previous
    // answer is copied and stays bit-identical.
    if (!changed && anyRow == lastAnyRow) {
      answers[k] = answers[k - 1];
    } else {
      TDateTime date = ends[k];
      answers[k] = Answer(run.State(), request, anyRow, date, nullptr, nullptr);
    }
    (*reached)[k] = run.State().OnsetReached ? run.State().Stages.size() : 0;
    changed = false;
    lastAnyRow = anyRow;
    ++k;
  };
  bool running = true;
  for (std::size_t i = 0; i < rows_.size() && k < ends.size(); ++i) {
    // Every date earlier than this row's date is answered with i rows computed. For example, with
    // ends 10 and 12 April and rows on 10 to 13 April, 10 April is answered at row 11 April after
    // one row, and 12 April at row 13 April after three.
    while (k < ends.size() && rows_[i].dat > ends[k]) {
      answer(i);
    }
    if (running && k < ends.size()) {
      WeatherRowValues values(rows_[i], rowDayDates_[i], rules, sun, sunshineTerms_[i]);
      // Once AddDay returns false, later rows are skipped and changed stays false, so later dates
      // reuse the previous answer.
      running = run.AddDay(rows_[i].dy, rows_[i].dat, values, sun);
      changed = true;
    }
  }
  // Dates on or after the last row's date are answered with all rows computed.
  while (k < ends.size()) {
    answer(rows_.size());
  }
  // No day is added after the last date's answer.
  if (run.State().OnsetReached) {
    *lastStages = run.State().Stages;
  }
  return answers;
}

}  // namespace xylor

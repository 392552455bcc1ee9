// The location run: the development state at one place in the year of a date,
// up to the library's end date, with an optional observed stage and a
// prognosis of the next step.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "model/model_params.h"
#include "model/season_run.h"
#include "model/sun_rad.h"

namespace xylor {

class TModelModule;
class TGeoRastr;

struct LocationRequest {
  double Longitude = 0;           // degrees east
  double Latitude = 0;            // degrees north
  TDateTime ObservationDate = 0;  // 0: no observation
  double ObservedG = 0;
};

// Thrown for a place without an altitude when the model's elevation grid
// could not be read: the installation's fault, not the place's.
class GridUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown for a request the run refuses, before anything is read.
class InvalidRunInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The checks of a location run, before anything is read: throws
// InvalidRunInput for a position the sun-position library refuses, a date or
// end date outside years 1 to 9999, a non-finite observed G or an altitude
// that is not finite or above MaxSiteAltitude.
void CheckLocationRequest(const LocationRequest& request, TDateTime date,
                          std::optional<float> altitude, TDateTime endDate);

// Runs the model for `request`. `date` (any date of the wanted year) receives
// the last date computed, `altitude` (m; none asks the model's elevation grid)
// the altitude used: none without a grid or where the grid answers 0 or below
// (no data), which leaves the temperatures at the station's altitude.
// `gridValue`, when given, receives the grid's answer as it comes when the
// grid was asked. Throws as CheckLocationRequest does; throws on a database
// error, a missing weather value (WeatherValueError) or a needed but missing
// sun-position library.
TModelResult RunLocation(TModelModule& model, const LocationRequest& request, TDateTime& date,
                         std::optional<float>& altitude, TDateTime endDate,
                         std::optional<float>* gridValue = nullptr);

// The location run of one model year at many places: the weather rows up to
// the end date, the parameter set, the radiation coefficient set and the
// per-row terms that depend on the weather only are fixed when it is built.
// Run is const and may be called from any number of threads at once; it is
// the run behind RunLocation, so both answer alike to the last bit.
// The development index of every day a run computed, in date order (before
// onset the swarming index, from onset on G).
struct SeasonCurve {
  std::vector<TDateTime> Dates;
  std::vector<double> Index;
};

class LocationRunner {
 public:
  // `rows`: the model's weather rows of `year` from the start day on; the
  // ones after `endDate` are left out. `grid` (may be null) answers the
  // altitude of a request without one. `gridProblem`, when not empty, says
  // why the model's grid could not be read: a run that would ask it throws
  // GridUnreadable with it.
  LocationRunner(const std::vector<TWeatherDay>& rows, int year, TDateTime endDate,
                 const TModelParams& params, const RadiationModelSet& coefficients,
                 std::shared_ptr<const TGeoRastr> grid, std::string gridProblem = {});

  // True when built from these inputs (the rows aside).
  bool BuiltFor(int year, TDateTime endDate, const TModelParams& params,
                const RadiationModelSet& coefficients, const TGeoRastr* grid) const;
  int Year() const { return year_; }

  // The altitude the model's grid gives the place, as Run looks it up (none
  // without a grid or where it holds no data); `gridValue`, when given,
  // receives the grid's answer as it comes. Throws GridUnreadable as Run
  // does. Run skips the look-up before the start day; a caller that shows
  // the altitude of such a place asks here.
  std::optional<float> GridAltitude(double longitude, double latitude,
                                    std::optional<float>* gridValue = nullptr) const;

  // RunLocation for a date of the runner's year (the year of the earlier of
  // the date and the end date): the same checks (throws InvalidRunInput),
  // the same answer, `date` and `altitude` updated alike. `stages`, when
  // given, receives the stage records of the season (empty before onset),
  // `curve` the index of every computed day.
  // `sun`, when given, answers the sun terms of the request's place (runs
  // of one place over many scenarios share it), else they are computed here.
  // `season`, when given, receives the season as the last row left it
  // (nothing before the start day), for Continue.
  TModelResult Run(const LocationRequest& request, TDateTime& date, std::optional<float>& altitude,
                   std::vector<TStageRecord>* stages = nullptr,
                   std::optional<float>* gridValue = nullptr, SeasonCurve* curve = nullptr,
                   SunTerms* sun = nullptr, std::optional<SeasonRun>* season = nullptr) const;

  // True when this runner's rows begin with all of `prefix`'s rows, so a
  // season `prefix` computed can be continued here.
  bool Extends(const LocationRunner& prefix) const;
  std::size_t RowCount() const { return rows_.size(); }

  // Run, the first `rowsDone` rows not computed again: `season` is what a
  // runner this one Extends, with that many rows, computed over them for the
  // same request and altitude with the same sun terms (a season outlook's
  // scenarios share the year's own days up to its date). The same answer as
  // Run, to the last bit, but for the prognosis, which is left out (Value
  // -1, Date 0): a scenario's is never read.
  TModelResult Continue(const SeasonRun& season, std::size_t rowsDone,
                        const LocationRequest& request, TDateTime& date,
                        std::optional<float>& altitude, std::vector<TStageRecord>* stages,
                        SeasonCurve* curve, SunTerms& sun) const;

  // Run at many dates of the year at once: answers[k] is what a runner of
  // this year built up to ends[k] answers for the date ends[k], to the last
  // bit, while the season is computed only once. `ends` ascend and none is
  // after the runner's end date. `altitude` is required. `lastStages`
  // receives the stage records of the last date; those of ends[k] are its
  // first (*reached)[k], as steps once reached stay.
  std::vector<TModelResult> RunToEach(const LocationRequest& request,
                                      const std::vector<TDateTime>& ends, float altitude,
                                      std::vector<TStageRecord>* lastStages,
                                      std::vector<std::size_t>* reached) const;

 private:
  // Run's checks and altitude look-up; false before the start day, where
  // `result` holds the answer.
  bool Prepare(const LocationRequest& request, TDateTime& date, std::optional<float>& altitude,
               std::vector<TStageRecord>* stages, std::optional<float>* gridValue,
               SeasonCurve* curve, TModelResult& result) const;
  // Adds the rows from `from` on until the run ends.
  void AddRows(SeasonRun& run, std::size_t from, std::optional<float> altitude,
               SunTerms& sun) const;

  // The answer of a season ended at state: the observation offset, the
  // stages, the curve and (unless left out) the prognosis, as Run gives them.
  TModelResult Answer(const SeasonState& state, const LocationRequest& request, bool anyRow,
                      TDateTime& date, std::vector<TStageRecord>* stages, SeasonCurve* curve,
                      bool prognosis = true) const;

  std::vector<TWeatherDay> rows_;
  std::vector<TDateTime> rowDayDates_;  // the date of each row's day of year
  std::vector<double> sunshineTerms_;   // S^q + a per row, NaN where S is unusable
  int year_ = 0;
  TDateTime endDate_ = 0;
  TModelParams params_;
  const RadiationModelSet* radiationSet_ = nullptr;
  std::shared_ptr<const TGeoRastr> grid_;  // shared with the model that made the runner
  std::string gridProblem_;
};

}  // namespace xylor

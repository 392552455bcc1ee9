// The season outlook: the rest of a season run once with each past year of
// the model's own weather, and for every stage step its date in each of those
// years with the range over them.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "model/model_params.h"
#include "model/season_run.h"
#include "model/sun_rad.h"
#include "modellib/location_run.h"

namespace xylor {

class TModelModule;
class TGeoRastr;
struct WeatherYears;

// Why an outlook has no answer: no weather of the year up to the date, no
// analog year, a forecast that does not follow the date.
class OutlookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OutlookRequest {
  double Longitude = 0;           // degrees east
  double Latitude = 0;            // degrees north
  TDateTime Date = 0;             // D: the last day of the year's own weather
  std::optional<float> Altitude;  // none: the model's grid, else no correction
  // The caller took Altitude from the model's grid itself (a service that
  // asks the grid through its shared runner): reported as the grid's.
  bool AltitudeFromGrid = false;
  TDateTime ObservationDate = 0;  // 0: no observation; else on or before Date
  double ObservedG = 0;
  // Forecast days right after Date, without a gap; used in every scenario
  // before the analog year's days. Their dy and dat are those of Date's year.
  std::vector<TWeatherDay> Forecast;
  bool KeepCurves = false;  // fill the curves (charts need them, maps do not)
};

// What a scenario needs of the model, apart from the weather: the location
// run's inputs.
struct OutlookModel {
  const TModelParams* Params = nullptr;
  const RadiationModelSet* Coefficients = nullptr;
  std::shared_ptr<const TGeoRastr> Grid;  // may be null
  std::string GridProblem;                // why the grid cannot be read; empty when it can
};

struct SkippedYear {
  int Year = 0;
  std::string Reason;
};

// One stage step (G = 0 is the onset). Dates are 0 where there is none.
struct OutlookStage {
  double G = 0;
  TDateTime Reached = 0;          // on or before the outlook's date
  std::vector<TDateTime> ByYear;  // in the order of SeasonOutlook::AnalogYears
  int Years = 0;                  // how many analog years reach it
  double Share = 0;               // Years / number of analog years
  TDateTime Earliest = 0, Median = 0, Latest = 0, P10 = 0, P90 = 0;
};

struct SeasonOutlook {
  int Year = 0;
  TDateTime Date = 0;
  std::optional<float> Altitude;  // the altitude used; none: no correction
  bool AltitudeGiven = false;
  double Index = 0;  // the location run's index on Date
  std::vector<int> AnalogYears;
  std::vector<SkippedYear> Skipped;
  std::vector<OutlookStage> Stages;
  std::vector<double> EndIndex;  // per analog year: the index on the last day computed
  std::vector<bool> Terminated;  // per analog year: ended by short days
  // With KeepCurves: the year's own curve up to Date, each analog year's curve
  // after Date, and the median of those (an ended season keeps its last
  // index) on every date after Date.
  SeasonCurve Observed;
  std::vector<SeasonCurve> Curves;
  SeasonCurve Median;
};

// The scenario rows of one analog year: `own` (the year's rows, dated in
// year) up to `date`, then `forecast`, then the analog year's rows
// (`analog`, any dy from startDay - 1 on) of each later calendar day up to
// 31 December, dated into `year`; 29 February is left out for a common year
// and takes the analog year's 28 February for a leap one. Days before
// `startDay` of `year` are not needed. Returns nothing, with the reason in
// `why`, when the analog year lacks one of the days needed.
std::optional<std::vector<TWeatherDay>> ScenarioRows(const std::vector<TWeatherDay>& own,
                                                     const std::vector<TWeatherDay>& forecast,
                                                     TDateTime date, int year, int startDay,
                                                     const std::vector<TWeatherDay>& analog,
                                                     int analogYear, std::string* why);

// What the outlooks of one date share whatever the place: the year's own
// rows up to the date, the forecast, each analog year's scenario and the
// runners on them, or why the year has none. Made once, it answers any
// number of places, from any number of threads at once.
class OutlookPlan {
 public:
  // `weather` as RunOutlook reads it; the plan keeps what it needs of
  // `model` and `weather`, both read only. Throws InvalidRunInput for a date
  // outside years 1 to 9999, OutlookError for a forecast that does not
  // follow the date or no weather of the year on the date.
  OutlookPlan(const OutlookModel& model, const WeatherYears& weather, TDateTime date,
              const std::vector<TWeatherDay>& forecast);
  ~OutlookPlan();
  OutlookPlan(const OutlookPlan&) = delete;
  OutlookPlan& operator=(const OutlookPlan&) = delete;

  // The outlook at the request's place, as RunOutlook answers it. The
  // request's date is the plan's (else InvalidRunInput); its forecast is
  // not read, the plan's is used.
  SeasonOutlook Run(const OutlookRequest& request) const;

 private:
  struct Scenario;
  OutlookModel model_;
  int year_ = 0;
  TDateTime date_ = 0;
  std::unique_ptr<const LocationRunner> own_;  // the year's rows up to the date
  std::vector<Scenario> scenarios_;            // by analog year, ascending
};

// The outlook over `weather` (read from the model's start day less one, so a
// leap year's shift is covered). Every scenario runs as the location run
// does (LocationRunner). Throws OutlookError when there is no answer,
// InvalidRunInput and GridUnreadable as the location run does.
SeasonOutlook RunOutlook(const OutlookModel& model, const WeatherYears& weather,
                         const OutlookRequest& request);

// The outlook of a loaded model, its weather years kept with it.
SeasonOutlook RunOutlook(TModelModule& model, const OutlookRequest& request);

// The document `xylor outlook --format json` prints and the service answers.
// `labels`: the stage table's (G, label) pairs; its first entry (no stage
// observed) names nothing.
std::string OutlookJson(const SeasonOutlook& outlook, const std::string& modelName, double latitude,
                        double longitude, const TModelParams& params,
                        const std::vector<std::pair<double, std::string>>& labels);

// The stage table's label of a G, empty where it has none.
std::string OutlookStageLabel(const std::vector<std::pair<double, std::string>>& labels, double g);

}  // namespace xylor

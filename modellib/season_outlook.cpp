/*
 * Forecasts the rest of a season by completing the year every way its weather allows: the year's
 * own rows up to a date, the given forecast days, then each other year's rows as an analog of the
 * remaining days, each run through a LocationRunner. OutlookPlan does, once, what depends only on
 * the model and the date: it checks the forecast and builds the own runner and one runner per
 * analog year. Run does what depends on the place and summarises the analog runs per stage step as
 * dates, shares and percentiles. RunOutlook ties a plan to a model's cached weather years, and
 * OutlookJson writes a result as one JSON object.
 */
#include "modellib/season_outlook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "common/number_text.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

// Drops the time of day, which a TDateTime holds as the fraction of its day count.
TDateTime Day(TDateTime date) {
  return std::floor(date);
}

int DayOfYear(TDateTime date, int year) {
  // 1 January is day 1; 3 February is day 34.
  return static_cast<int>(Day(date) - EncodeDate(year, 1, 1)) + 1;
}

// The rows of `rows` from `startDay` on: what the location run reads.
std::vector<TWeatherDay> FromStartDay(const std::vector<TWeatherDay>& rows, int startDay) {
  std::vector<TWeatherDay> out;
  out.reserve(rows.size());
  for (const TWeatherDay& row : rows) {
    if (row.dy >= startDay) {
      out.push_back(row);
    }
  }
  return out;
}

// The dates on which a run's index reached each stage step: the onset from
// the stage records, every later step from the index as the run reports it
// (after an observation's offset).
std::vector<TDateTime> StepDates(const std::vector<TStageRecord>& stages,
                                 const SeasonCurve& curve) {
  std::vector<TDateTime> dates;
  if (stages.empty()) {
    return dates;
  }
  dates.push_back(stages[0].Date);
  std::size_t i = 0;
  // Step k stands for index k/2: 0.5, 1.0, 1.5 and so on. The search resumes at the previous
  // match, so one curve date serves several steps when the index jumps, and the list ends at the
  // first step never reached after the onset. Example: onset 10 April, index first reaching 0.5 on
  // 20 April and 1.0 on 5 May, never 1.5, gives 10 April, 20 April, 5 May.
  for (int k = 1;; ++k) {
    const double g = k / 2.0;
    while (i < curve.Dates.size() && !(curve.Dates[i] > stages[0].Date && curve.Index[i] >= g)) {
      ++i;
    }
    if (i == curve.Dates.size()) {
      return dates;
    }
    dates.push_back(curve.Dates[i]);
  }
}

// The k-th smallest with k = ceil(percent / 100 * n), n >= 1.
TDateTime NearestRank(const std::vector<TDateTime>& sorted, int percent) {
  const std::size_t n = sorted.size();
  // Rounds up in integers. Example: 7 dates give the 1st for 10 percent ((70 + 99) / 100) and the
  // 7th for 90; 20 dates give the 2nd and the 18th. The floor of 1 covers percent 0; callers pass
  // no empty list.
  const std::size_t k =
      std::max<std::size_t>(1, (n * static_cast<std::size_t>(percent) + 99) / 100);
  return sorted[k - 1];
}

// The middle value, the earlier of the two middle ones for an even count.
double LowerMedian(std::vector<double>& values) {
  // Sorts the caller's vector in place; with 4 values it returns the 2nd smallest. Needs at least
  // one value.
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

void MedianCurve(SeasonOutlook& outlook) {
  const TDateTime last = EncodeDate(outlook.Year, 12, 31);
  std::vector<double> values;
  // Each day after the outlook date up to 31 December. A curve is read by its offset from its
  // first date, which assumes one entry per consecutive day; a curve starting later is left out,
  // and a day no curve covers gets no median point.
  for (TDateTime d = Day(outlook.Date) + 1; d <= last; ++d) {
    values.clear();
    for (const SeasonCurve& curve : outlook.Curves) {
      if (curve.Dates.empty() || d < curve.Dates.front()) {
        continue;
      }
      const auto at = static_cast<std::size_t>(d - curve.Dates.front());
      // An ended season keeps its last index.
      values.push_back(at < curve.Index.size() ? curve.Index[at] : curve.Index.back());
    }
    if (!values.empty()) {
      outlook.Median.Dates.push_back(d);
      outlook.Median.Index.push_back(LowerMedian(values));
    }
  }
}

// The sun terms of one place for the dates of one year, each asked of the
// sun library once for all the scenarios (they share the year's dates), and
// the radiation's term of each day once for the coefficient set met first.
class YearSun final : public SunTerms {
 public:
  // Keeps one entry per day of the year in arrays of DayIndexSize; dates outside them are computed
  // on each call.
  YearSun(double longitude, double latitude, int year)
      : longitude_(longitude), latitude_(latitude), firstDay_(EncodeDate(year, 1, 1)) {}
  double HoursOf(TDateTime date) override { return At(date).DayLength; }
  double PotentialRadiationOn(TDateTime dayDate) override { return At(dayDate).PotentialRadiation; }
  double PotentialTermOn(TDateTime dayDate, const RadiationModelSet& set) override {
    const std::optional<std::size_t> i = Slot(dayDate);
    // Only the first set whose term was stored is cached; any other set, and any date outside the
    // year, is computed each time.
    if (!i || (termSet_ != nullptr && termSet_ != &set)) {
      return PotentialTerm(PotentialRadiationOn(dayDate), set);
    }
    if (!termKnown_[*i]) {
      potentialTerms_[*i] = PotentialTerm(PotentialRadiationOn(dayDate), set);
      termKnown_[*i] = true;
      termSet_ = &set;
    }
    return potentialTerms_[*i];
  }

 private:
  std::optional<std::size_t> Slot(TDateTime date) const {
    const double slot = Day(date) - firstDay_;
    // The negated test also rejects NaN dates.
    if (!(slot >= 0 && slot < static_cast<double>(DayIndexSize))) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(slot);
  }
  const SunDayTerms& At(TDateTime date) {
    const std::optional<std::size_t> i = Slot(date);
    if (!i) {
      // The returned reference is overwritten by the next call with a date outside the year.
      other_ = SunTermsAt(longitude_, latitude_, Day(date));  // never for a date of the year
      return other_;
    }
    if (!known_[*i]) {
      terms_[*i] = SunTermsAt(longitude_, latitude_, Day(date));
      known_[*i] = true;
    }
    return terms_[*i];
  }
  double longitude_, latitude_;
  TDateTime firstDay_;
  std::array<SunDayTerms, DayIndexSize> terms_{};
  std::array<bool, DayIndexSize> known_{};
  SunDayTerms other_;
  std::array<double, DayIndexSize> potentialTerms_{};
  std::array<bool, DayIndexSize> termKnown_{};
  const RadiationModelSet* termSet_ = nullptr;
};

// A day of year as the day of a leap year (60 is 29 February), so that the
// same calendar day has the same number in every year.
int LeapDay(int dayOfYear, bool leap) {
  // Example: in a common year day 60 (1 March) becomes 61, as 1 March is in a leap year; days
  // before 60 stay.
  return leap || dayOfYear < 60 ? dayOfYear : dayOfYear + 1;
}

}  // namespace

// The own rows from startDay up to the date, then the forecast rows as given, then the analog
// year's rows from the day after the last forecast day to 31 December, renumbered and redated in
// the target year. None, with the missing analog date in *why, when any remaining day has no
// analog row.
std::optional<std::vector<TWeatherDay>> ScenarioRows(const std::vector<TWeatherDay>& own,
                                                     const std::vector<TWeatherDay>& forecast,
                                                     TDateTime date, int year, int startDay,
                                                     const std::vector<TWeatherDay>& analog,
                                                     int analogYear, std::string* why) {
  std::vector<TWeatherDay> rows;
  rows.reserve(370);
  for (const TWeatherDay& row : own) {
    // Stops at the first row after the date, so `own` is taken to be in date order.
    if (Day(row.dat) > Day(date)) {
      break;
    }
    if (row.dy >= startDay) {
      rows.push_back(row);
    }
  }
  rows.insert(rows.end(), forecast.begin(), forecast.end());
  // The analog year's rows by calendar day (days of a leap year).
  const bool analogLeap = IsLeapYear(analogYear);
  const TDateTime analogFirst = EncodeDate(analogYear, 1, 1);
  // Indexed 1 to 366 by leap-year day; a later row for the same day replaces an earlier one, and
  // rows outside the analog year are ignored.
  std::array<const TWeatherDay*, 367> byDay{};
  for (const TWeatherDay& row : analog) {
    const double day = Day(row.dat) - analogFirst + 1;
    if (day >= 1 && day <= DaysInYear(analogYear)) {
      byDay[static_cast<std::size_t>(LeapDay(static_cast<int>(day), analogLeap))] = &row;
    }
  }
  const bool leap = IsLeapYear(year);
  const TDateTime first = EncodeDate(year, 1, 1);
  // Day of year of the date plus one, plus one per forecast day. Example: date 10 January (offset
  // 9) with 3 forecast days gives 9 + 2 + 3 = 14, as days 11 to 13 are forecast.
  const int firstDy = static_cast<int>(Day(date) - first) + 2 + static_cast<int>(forecast.size());
  for (int dy = std::max(firstDy, startDay); dy <= DaysInYear(year); ++dy) {
    int key = LeapDay(dy, leap);
    // A common target year never yields key 60, as LeapDay skips it; a leap analog year's 29
    // February is then unused.
    if (key == 60 && !analogLeap) {
      key = 59;  // 29 February takes 28 February of a common year
    }
    const TWeatherDay* source = byDay[static_cast<std::size_t>(key)];
    if (source == nullptr) {
      if (why != nullptr) {
        *why = "no weather for " + FormatIsoDate(analogFirst +
                                                 (analogLeap ? key
                                                  : key > 60 ? key - 1
                                                             : key) -
                                                 1);
      }
      return std::nullopt;
    }
    TWeatherDay row = *source;
    row.dy = dy;
    // Redated from the target year's 1 January, so the row keeps only the analog's weather values.
    row.dat = first + dy - 1;
    rows.push_back(row);
  }
  return rows;
}

namespace {

// The checks of the request that come before anything is read.
void CheckOutlookRequest(const OutlookRequest& request) {
  const LocationRequest place{request.Longitude, request.Latitude, request.ObservationDate,
                              request.ObservedG};
  const int year = DecodeDate(request.Date).year;
  CheckLocationRequest(place, request.Date, request.Altitude, EncodeDate(year, 12, 31));
  // An ObservationDate of 0 counts as none.
  if (request.ObservationDate != 0 && Day(request.ObservationDate) > Day(request.Date)) {
    throw InvalidRunInput("the observation date " + FormatIsoDate(request.ObservationDate) +
                          " is after the date " + FormatIsoDate(request.Date));
  }
}

}  // namespace

// One analog year: its runner, or why it has none. `continues`: its rows
// begin with the own runner's, so a place's own season goes on in it.
struct OutlookPlan::Scenario {
  int year = 0;
  std::unique_ptr<const LocationRunner> runner;
  // Empty exactly when the runner was built; otherwise the reason Run reports for this year.
  std::string skipped;
  bool continues = false;
};

OutlookPlan::OutlookPlan(const OutlookModel& model, const WeatherYears& weather, TDateTime date,
                         const std::vector<TWeatherDay>& forecastDays)
    : model_(model) {
  // Checked before DecodeDate, so only dates of years 1 to 9999 are decoded.
  if (!(std::isfinite(date) && date >= static_cast<double>(kFirstFourDigitYearDay) &&
        date < static_cast<double>(kLastFourDigitYearDay + 1))) {
    throw InvalidRunInput("invalid date " + ShortestText(date) + " (years 1 to 9999)");
  }
  const TModelParams& params = *model.Params;
  const int year = DecodeDate(date).year;
  const TDateTime yearEnd = EncodeDate(year, 12, 31);
  const int startDay = params.StartDay;
  year_ = year;
  date_ = Day(date);
  // From here the date is the day alone; date_ keeps it for Run's check.
  date = date_;

  std::vector<TWeatherDay> forecast;
  for (std::size_t i = 0; i < forecastDays.size(); ++i) {
    TWeatherDay row = forecastDays[i];
    const TDateTime expected = date + 1 + static_cast<double>(i);
    // Forecast day i must fall on date + 1 + i and in the date's year. Example: date 30 December
    // with two forecast days fails on the second, expected 1 January.
    if (Day(row.dat) != expected || expected > yearEnd) {
      throw OutlookError("the forecast day " + FormatIsoDate(row.dat) + " is not " +
                         (expected > yearEnd ? std::string("in the year ") + std::to_string(year)
                                             : "the day " + FormatIsoDate(expected)) +
                         ": forecast days follow the date without a gap");
    }
    row.dy = DayOfYear(expected, year);
    row.dat = expected;
    forecast.push_back(row);
  }

  // A lasting empty vector, so the conditional can bind a reference when the year has no rows.
  static const std::vector<TWeatherDay> kNone;
  const auto ownYear = weather.Rows.find(year);
  const std::vector<TWeatherDay> own =
      FromStartDay(ownYear == weather.Rows.end() ? kNone : ownYear->second, startDay);
  // From the start day on, the own rows must reach the date itself; before the start day none are
  // needed.
  if (DayOfYear(date, year) >= startDay &&
      std::none_of(own.begin(), own.end(),
                   [&](const TWeatherDay& r) { return Day(r.dat) == date; })) {
    throw OutlookError("no weather for " + FormatIsoDate(date) + ": the outlook starts from the " +
                       "weather of its own year up to its date");
  }
  own_ = std::make_unique<const LocationRunner>(own, year, date, params, *model.Coefficients,
                                                model.Grid, model.GridProblem);

  // In ascending year order; a year whose rows or runner fail is kept with its reason instead of
  // throwing, and Run reports it.
  for (const auto& [analogYear, rows] : weather.Rows) {
    if (analogYear == year) {
      continue;
    }
    Scenario& scenario = scenarios_.emplace_back();
    scenario.year = analogYear;
    std::string why;
    if (const auto scenarioRows =
            ScenarioRows(own, forecast, date, year, startDay, rows, analogYear, &why)) {
      try {
        scenario.runner = std::make_unique<const LocationRunner>(*scenarioRows, year, yearEnd,
                                                                 params, *model.Coefficients,
                                                                 model.Grid, model.GridProblem);
        scenario.continues = scenario.runner->Extends(*own_);
      } catch (const std::exception& error) {
        why = error.what();
      }
    }
    scenario.skipped = scenario.runner ? std::string() : why;
  }
}

OutlookPlan::~OutlookPlan() = default;

SeasonOutlook OutlookPlan::Run(const OutlookRequest& request) const {
  CheckOutlookRequest(request);
  // A plan holds runners for one date only, so another day is refused.
  if (Day(request.Date) != date_) {
    throw InvalidRunInput("the date " + FormatIsoDate(request.Date) + " is not the outlook's " +
                          FormatIsoDate(date_));
  }
  const TDateTime date = date_;
  const TDateTime yearEnd = EncodeDate(year_, 12, 31);
  const LocationRequest place{request.Longitude, request.Latitude, request.ObservationDate,
                              request.ObservedG};

  SeasonOutlook outlook;
  outlook.Year = year_;
  outlook.Date = date;
  outlook.AltitudeGiven = request.Altitude.has_value() && !request.AltitudeFromGrid;

  // The year's own run up to the date: the index on it, the steps reached,
  // and the season there, which every scenario goes on from.
  std::optional<float> altitude = request.Altitude;
  // Without a given altitude the own runner's grid is asked; the result may stay empty.
  if (!altitude) {
    altitude = own_->GridAltitude(request.Longitude, request.Latitude);
  }
  outlook.Altitude = altitude;
  // One sun cache per place, shared by the own run and every scenario, since all run over the same
  // year's dates.
  YearSun sun(request.Longitude, request.Latitude, year_);
  std::vector<TStageRecord> ownStages;
  SeasonCurve ownCurve;
  std::optional<SeasonRun> ownSeason;
  {
    // Run gets these locals, so the plan's date and the outlook's altitude are not changed by it.
    TDateTime runDate = date;
    std::optional<float> runAltitude = altitude;
    outlook.Index =
        own_->Run(place, runDate, runAltitude, &ownStages, nullptr, &ownCurve, &sun, &ownSeason)
            .Value;
  }
  const std::vector<TDateTime> reached = StepDates(ownStages, ownCurve);

  std::vector<std::vector<TDateTime>> steps;
  std::string firstReason;
  for (const Scenario& scenario : scenarios_) {
    std::string why = scenario.skipped;
    TModelResult result;
    std::vector<TStageRecord> stages;
    SeasonCurve curve;
    if (scenario.runner) {
      try {
        TDateTime runDate = yearEnd;
        std::optional<float> runAltitude = altitude;
        // A continuing scenario starts from the own season at the own runner's row count, without
        // rerunning the days up to the date; others run from the start to 31 December.
        result =
            scenario.continues && ownSeason
                ? scenario.runner->Continue(*ownSeason, own_->RowCount(), place, runDate,
                                            runAltitude, &stages, &curve, sun)
                : scenario.runner->Run(place, runDate, runAltitude, &stages, nullptr, &curve, &sun);
      } catch (const std::exception& error) {
        why = error.what();
      }
    }
    if (!why.empty()) {
      outlook.Skipped.push_back({scenario.year, why});
      // Only the first skipped year's reason is kept for the error below.
      if (firstReason.empty()) {
        firstReason = std::to_string(scenario.year) + ": " + why;
      }
      continue;
    }
    outlook.AnalogYears.push_back(scenario.year);
    steps.push_back(StepDates(stages, curve));
    outlook.EndIndex.push_back(result.Value);
    outlook.Terminated.push_back(result.Terminated);
    if (request.KeepCurves) {
      SeasonCurve after;
      for (std::size_t i = 0; i < curve.Dates.size(); ++i) {
        // Only days after the date are kept; the days up to it are the observed curve's.
        if (curve.Dates[i] > date) {
          after.Dates.push_back(curve.Dates[i]);
          after.Index.push_back(curve.Index[i]);
        }
      }
      outlook.Curves.push_back(std::move(after));
    }
  }
  if (outlook.AnalogYears.empty()) {
    throw OutlookError(
        "no analog year: the model's weather has no other year with every day from " +
        FormatIsoDate(date + 1) + " to " + FormatIsoDate(yearEnd) +
        (firstReason.empty() ? std::string() : " (" + firstReason + ")"));
  }

  // As many stage steps as the furthest run, own or analog, reached.
  std::size_t count = reached.size();
  for (const auto& s : steps) {
    count = std::max(count, s.size());
  }
  const std::size_t years = outlook.AnalogYears.size();
  for (std::size_t k = 0; k < count; ++k) {
    OutlookStage stage;
    stage.G = static_cast<double>(k) / 2.0;
    // 0 marks a step not reached; it becomes null in the JSON.
    stage.Reached = k < reached.size() ? reached[k] : 0;
    std::vector<TDateTime> sorted;
    for (const auto& s : steps) {
      stage.ByYear.push_back(k < s.size() ? s[k] : 0);
      if (k < s.size()) {
        sorted.push_back(s[k]);
      }
    }
    stage.Years = static_cast<int>(sorted.size());
    // Example: 10 analog years, 7 reaching the step: Years 7, Share 0.7, Median the 4th date, P10
    // the 1st and P90 the 7th.
    stage.Share = static_cast<double>(sorted.size()) / static_cast<double>(years);
    if (!sorted.empty()) {
      std::sort(sorted.begin(), sorted.end());
      stage.Earliest = sorted.front();
      stage.Latest = sorted.back();
      stage.Median = sorted[(sorted.size() - 1) / 2];
      stage.P10 = NearestRank(sorted, 10);
      stage.P90 = NearestRank(sorted, 90);
    }
    outlook.Stages.push_back(std::move(stage));
  }
  if (request.KeepCurves) {
    outlook.Observed = std::move(ownCurve);
    MedianCurve(outlook);
  }
  return outlook;
}

SeasonOutlook RunOutlook(const OutlookModel& model, const WeatherYears& weather,
                         const OutlookRequest& request) {
  // Checked before the plan is built, so a bad request costs no runners; Run checks it again.
  CheckOutlookRequest(request);
  const OutlookPlan plan(model, weather, request.Date, request.Forecast);
  return plan.Run(request);
}

SeasonOutlook RunOutlook(TModelModule& model, const OutlookRequest& request) {
  const ModelSetup& setup = model.Setup;
  const int year = DecodeDate(request.Date).year;
  // One day early, so that a leap year's shift of the day of year is covered.
  const auto weather = model.WeatherYearsAround(year, std::max(1, setup.Params.StartDay - 1));
  const OutlookModel inputs{&setup.Params, &setup.Coefficients(), model.Grid, model.GridProblem};
  return RunOutlook(inputs, *weather, request);
}

std::string OutlookStageLabel(const std::vector<std::pair<double, std::string>>& labels, double g) {
  // Entry 0 is never matched; g must equal an entry exactly, and an empty label counts as none.
  for (std::size_t k = 1; k < labels.size(); ++k) {
    if (labels[k].first == g && !labels[k].second.empty()) {
      return labels[k].second;
    }
  }
  return {};
}

namespace {

void JsonText(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += ch;
    }
  }
  out += '"';
}

void JsonDate(std::string& out, TDateTime date) {
  // 0 is the outlook's mark of no date.
  if (date == 0) {
    out += "null";
  } else {
    out += '"' + FormatIsoDate(date) + '"';
  }
}

}  // namespace

std::string OutlookJson(const SeasonOutlook& outlook, const std::string& modelName, double latitude,
                        double longitude, const TModelParams& params,
                        const std::vector<std::pair<double, std::string>>& labels) {
  std::string out = "{\"model\":";
  JsonText(out, modelName);
  out += ",\"latitude\":" + ShortestText(latitude);
  out += ",\"longitude\":" + ShortestText(longitude);
  out += ",\"date\":";
  JsonDate(out, outlook.Date);
  // Without an altitude from the request or the grid, the station's StandardAltitude is written.
  out +=
      ",\"altitude\":" +
      ShortestText(FloatAsWritten(outlook.Altitude ? *outlook.Altitude : params.StandardAltitude));
  out += ",\"altitude_source\":";
  // given: from the request; grid: looked up in the grid; station: neither, so the standard
  // altitude.
  out += outlook.AltitudeGiven ? "\"given\"" : outlook.Altitude ? "\"grid\"" : "\"station\"";
  out += ",\"analog_years\":[";
  for (std::size_t i = 0; i < outlook.AnalogYears.size(); ++i) {
    out += (i ? "," : "") + std::to_string(outlook.AnalogYears[i]);
  }
  out += "],\"skipped_years\":[";
  for (std::size_t i = 0; i < outlook.Skipped.size(); ++i) {
    out += (i ? ",{\"year\":" : "{\"year\":") + std::to_string(outlook.Skipped[i].Year) +
           ",\"reason\":";
    JsonText(out, outlook.Skipped[i].Reason);
    out += '}';
  }
  out += "],\"index\":" + ShortestText(outlook.Index);
  out += ",\"stages\":[";
  for (std::size_t k = 0; k < outlook.Stages.size(); ++k) {
    const OutlookStage& s = outlook.Stages[k];
    out += (k ? ",{\"g\":" : "{\"g\":") + ShortestText(s.G) + ",\"name\":";
    if (const std::string label = OutlookStageLabel(labels, s.G); !label.empty()) {
      JsonText(out, label);
    } else {
      out += "null";
    }
    out += ",\"reached\":";
    JsonDate(out, s.Reached);
    out += ",\"by_year\":{";
    for (std::size_t i = 0; i < s.ByYear.size(); ++i) {
      // Keys by position: ByYear, EndIndex and Terminated are filled in step with AnalogYears.
      out += (i ? ",\"" : "\"") + std::to_string(outlook.AnalogYears[i]) + "\":";
      JsonDate(out, s.ByYear[i]);
    }
    out += "},\"share\":" + ShortestText(s.Share);
    const std::pair<const char*, TDateTime> figures[] = {{"earliest", s.Earliest},
                                                         {"median", s.Median},
                                                         {"latest", s.Latest},
                                                         {"p10", s.P10},
                                                         {"p90", s.P90}};
    for (const auto& [key, value] : figures) {
      out += std::string(",\"") + key + "\":";
      JsonDate(out, value);
    }
    out += '}';
  }
  out += "],\"season_end\":{\"by_year\":{";
  for (std::size_t i = 0; i < outlook.AnalogYears.size(); ++i) {
    out += (i ? ",\"" : "\"") + std::to_string(outlook.AnalogYears[i]) +
           "\":" + ShortestText(outlook.EndIndex[i]);
  }
  out += "},\"terminated\":{";
  for (std::size_t i = 0; i < outlook.AnalogYears.size(); ++i) {
    out += (i ? ",\"" : "\"") + std::to_string(outlook.AnalogYears[i]) +
           "\":" + (outlook.Terminated[i] ? "true" : "false");
  }
  out += "}}}\n";
  return out;
}

}  // namespace xylor

#include "modellib/location_run.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "model/index_line.h"
#include "model/phenology.h"
#include "model/sun_library.h"
#include "model/weather_checks.h"
#include "modellib/geo_rastr.h"
#include "modellib/model_module.h"
#include "statistics/statistics_object.h"

namespace xylor {
namespace {

bool FourDigitYearDate(TDateTime date) {
  return std::isfinite(date) && date >= static_cast<double>(kFirstFourDigitYearDay) &&
         date < static_cast<double>(kLastFourDigitYearDay + 1);
}

void CheckRequest(const LocationRequest& request, TDateTime date, float altitude,
                  TDateTime endDate) {
  if (!ValidSunPosition(request.Longitude, request.Latitude)) {
    throw InvalidRunInput(InvalidPositionMessage(request.Longitude, request.Latitude));
  }
  if (!FourDigitYearDate(date)) {
    throw InvalidRunInput("invalid date " + ShortestText(date) + " (years 1 to 9999)");
  }
  if (!FourDigitYearDate(endDate)) {
    throw InvalidRunInput("invalid end date " + ShortestText(endDate) + " (years 1 to 9999)");
  }
  if (request.ObservationDate != 0 && !FourDigitYearDate(request.ObservationDate)) {
    throw InvalidRunInput("invalid observation date " + ShortestText(request.ObservationDate) +
                          " (years 1 to 9999)");
  }
  if (!std::isfinite(request.ObservedG)) {
    throw InvalidRunInput("invalid observed G " + ShortestText(request.ObservedG) +
                          " (a finite number)");
  }
  if (!std::isfinite(altitude) || altitude > MaxSiteAltitude) {
    throw InvalidRunInput("invalid altitude " + ShortestText(altitude) + " m (at most " +
                          ShortestText(MaxSiteAltitude) + " m)");
  }
}

// The offset less whole generations until it is at most 1: the fraction above
// the last whole number, 1 for a whole number. In one step, so that huge
// offsets (where subtracting 1 no longer changes the value) end too; below
// 2^53 it equals subtracting 1 repeatedly, as both are exact there.
double WithoutWholeGenerations(double offset) {
  if (!(offset > 1)) {
    return offset;
  }
  const double fraction = std::fmod(offset, 1.0);
  return fraction == 0 ? 1.0 : fraction;
}

// The answer before the start day: nothing is read.
TModelResult NotStarted(TDateTime date) {
  TModelResult result;
  result.Value = -1.0;
  result.Date = date;
  result.PrognosisValue = 0;
  result.PrognosisDate = 0;
  result.Terminated = false;
  return result;
}

bool BeforeStartDay(TDateTime date, int year, int startDay) {
  return std::floor(date) - EncodeDate(year, 1, 1) + 1 < startDay;
}

// The sun terms of one place, each date asked of the sun library once: the
// day length and the radiation of a row share their date.
class PlaceSun : public DayLengthSource {
 public:
  PlaceSun(double longitude, double latitude) : longitude_(longitude), latitude_(latitude) {}
  const SunDayTerms& At(TDateTime date) {
    const double wholeDate = std::floor(date);
    if (wholeDate != date_) {
      terms_ = SunTermsAt(longitude_, latitude_, wholeDate);
      date_ = wholeDate;
    }
    return terms_;
  }
  double HoursOf(TDateTime date) override { return At(date).DayLength; }

 private:
  double longitude_, latitude_;
  double date_ = std::nan("");
  SunDayTerms terms_;
};

// One row's values at one place as the season run asks for them: checked
// and corrected to the place's altitude only then, so a value the row does
// not need may be missing.
class PlaceRow : public DayValues {
 public:
  PlaceRow(const TWeatherDay& row, TDateTime dayDate, double sunshineTerm, float altitude,
           const TModelParams& params, const RadiationModelSet& set, PlaceSun& sun)
      : row_(row),
        dayDate_(dayDate),
        sunshineTerm_(sunshineTerm),
        altitude_(altitude),
        params_(params),
        set_(set),
        sun_(sun) {}
  double MaxT() override {
    return AltitudeCorrection(altitude_, params_.DegPerMmax,
                              CheckedTemperature(row_, "maxT", row_.maxT),
                              params_.StandardAltitude);
  }
  double AvgT() override {
    return AltitudeCorrection(altitude_, params_.DegPerMavg,
                              CheckedTemperature(row_, "avgT", row_.avgT),
                              params_.StandardAltitude);
  }
  // DailyRadiation with the sunshine term of the row taken from the runner.
  double Radiation() override {
    if (params_.SunCalc == 0) {
      return CheckedRadiationValue(row_, "E_Wh_m2", row_.E_Wh_m2, MaxDailyRadiation);
    }
    if (params_.SunCalc == 1) {
      CheckedRadiationValue(row_, "Sun_h", row_.Sun_h, MaxSunshineHours);
      return RadiationFromSunshineTerm(sun_.At(dayDate_).PotentialRadiation, sunshineTerm_, set_);
    }
    return PotentialRadiationShare * sun_.At(dayDate_).PotentialRadiation;
  }

 private:
  const TWeatherDay& row_;
  TDateTime dayDate_;
  double sunshineTerm_;
  float altitude_;
  const TModelParams& params_;
  const RadiationModelSet& set_;
  PlaceSun& sun_;
};

}  // namespace

TModelResult RunLocation(TModelModule& model, const LocationRequest& request, TDateTime& date,
                         float& altitude, TDateTime endDate) {
  CheckRequest(request, date, altitude, endDate);
  const int year = DecodeDate(std::min(date, endDate)).year;
  if (SunLibraryLoaded()) {
    SetSunPosition(request.Longitude, request.Latitude);
  }
  if (BeforeStartDay(date, year, model.Params.StartDay)) {
    return NotStarted(date);
  }
  return model.Runner(year, endDate)->Run(request, date, altitude);
}

LocationRunner::LocationRunner(const std::vector<TWeatherDay>& rows, int year, TDateTime endDate,
                               const TModelParams& params, TGeoRastr* grid)
    : year_(year),
      endDate_(endDate),
      params_(params),
      radiationSet_(&CurrentRadiationModelSet()),
      grid_(grid) {
  // Rows after the end date are not computed.
  const auto end = std::find_if(rows.begin(), rows.end(),
                                [&](const TWeatherDay& row) { return row.dat > endDate; });
  rows_.assign(rows.begin(), end);
  rowDayDates_.reserve(rows_.size());
  sunshineTerms_.reserve(rows_.size());
  for (const TWeatherDay& row : rows_) {
    rowDayDates_.push_back(DateOfDayOfYear(year, row.dy));
    const bool usable = params.SunCalc == 1 && row.Sun_h >= 0 && row.Sun_h <= MaxSunshineHours;
    sunshineTerms_.push_back(usable ? SunshineTerm(row.Sun_h, *radiationSet_) : std::nan(""));
  }
}

bool LocationRunner::BuiltFor(int year, TDateTime endDate, const TModelParams& params,
                              const TGeoRastr* grid) const {
  const TModelParams& p = params_;
  return year == year_ && endDate == endDate_ && grid == grid_ &&
         radiationSet_ == &CurrentRadiationModelSet() && params.K == p.K &&
         params.SwarmingThreshold == p.SwarmingThreshold && params.StartDay == p.StartDay &&
         params.DayLength == p.DayLength && params.StandardAltitude == p.StandardAltitude &&
         params.DegPerMavg == p.DegPerMavg && params.DegPerMmax == p.DegPerMmax &&
         params.Glag == p.Glag && params.SunCalc == p.SunCalc;
}

TModelResult LocationRunner::Run(const LocationRequest& request, TDateTime& date, float& altitude,
                                 std::vector<TStageRecord>* stages) const {
  CheckRequest(request, date, altitude, endDate_);
  const TModelParams& params = params_;
  const int year = year_;
  if (DecodeDate(std::min(date, endDate_)).year != year) {
    throw InvalidRunInput("date " + FormatIsoDate(date) + " is outside the runner's year " +
                          std::to_string(year));
  }
  if (stages != nullptr) {
    stages->clear();
  }
  if (BeforeStartDay(date, year, params.StartDay)) {
    return NotStarted(date);
  }

  if (altitude <= 0 && grid_ != nullptr) {
    const std::lock_guard lock(gridMutex_);
    altitude = grid_->ValueAt(request.Longitude, request.Latitude);
  }

  const std::span<const TWeatherDay> rows(rows_);
  PlaceSun sun(request.Longitude, request.Latitude);
  SeasonRun run(year, params, ShortDayPolicy::Stop, false);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    PlaceRow values(rows_[i], rowDayDates_[i], sunshineTerms_[i], altitude, params, *radiationSet_,
                    sun);
    if (!run.AddDay(rows_[i].dy, rows_[i].dat, values, sun)) {
      break;
    }
  }
  TSeasonRun season = run.State();
  if (stages != nullptr && season.OnsetReached) {
    *stages = season.Stages;
  }
  TModelResult result;
  // The observation counts on a computed row after the onset day.
  double offset = 0;
  if (request.ObservationDate != 0 && season.OnsetReached) {
    for (const TWeatherDay& row : rows) {
      if (row.dy > season.LastDy) {
        break;
      }
      if (row.dat == request.ObservationDate && row.dy > season.Stages[0].Dy) {
        offset = WithoutWholeGenerations(season.DayIndex[static_cast<std::size_t>(row.dy)] -
                                         request.ObservedG);
      }
    }
  }

  date = rows.empty() ? 0 : season.LastDate;
  if (offset > 0) {
    for (int i = params.StartDay + 1; i <= season.LastDy && i < DayIndexSize; ++i) {
      double& index = season.DayIndex[static_cast<std::size_t>(i)];
      if (index > 0) {
        index = PositivePart(index - offset);
      }
    }
  }

  result.Value = season.DayIndex[static_cast<std::size_t>(season.LastDy)];
  result.Date = date;
  result.Terminated = season.Terminated;
  result.OnsetDy = season.OnsetReached ? season.Stages[0].Dy : 0;
  result.PrognosisValue = -1.0;
  result.PrognosisDate = 0;

  if (season.OnsetReached) {
    if (result.Value - std::trunc(result.Value) <= 0.2) {
      return result;
    }
    const auto line = FitIndexLine(season, std::max(params.StartDay, season.LastDy - 30),
                                   season.LastDy, [](double index) { return index > 0; });
    if (!line) {
      return result;
    }
    result.PrognosisValue = std::ceil(2 * (season.G - offset)) / 2;
    result.PrognosisDate = DateOnIndexLine(*line, result.PrognosisValue, year);
  } else {
    if (result.Value <= -0.5) {
      return result;
    }
    const auto line = FitIndexLine(season, params.StartDay + 1, season.LastDy,
                                   [](double index) { return index > -0.95; });
    if (line) {
      result.PrognosisValue = 0;
      result.PrognosisDate = DateOnIndexLine(*line, 0, year);
    }
  }
  return result;
}

}  // namespace xylor

#include "modellib/location_run.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/number_text.h"
#include "model/index_line.h"
#include "model/phenology.h"
#include "model/season.h"
#include "model/sun_library.h"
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

}  // namespace

TModelResult RunLocation(TModelModule& model, const LocationRequest& request, TDateTime& date,
                         float& altitude, TDateTime endDate) {
  CheckRequest(request, date, altitude, endDate);
  const TModelParams& params = model.Params;
  const int year = DecodeDate(std::min(date, endDate)).year;
  if (SunLibraryLoaded()) {
    SetSunPosition(request.Longitude, request.Latitude);
  }

  TModelResult result;
  const TDateTime newYear = EncodeDate(year, 1, 1);
  if (std::floor(date) - newYear + 1 < params.StartDay) {
    result.Value = -1.0;
    result.Date = date;
    result.PrognosisValue = 0;
    result.PrognosisDate = 0;
    result.Terminated = false;
    return result;
  }

  if (altitude <= 0 && model.Grid != nullptr) {
    altitude = model.Grid->ValueAt(request.Longitude, request.Latitude);
  }

  // Rows after the end date are not computed.
  const std::vector<TWeatherDay>& all = model.WeatherRows(year, params.StartDay);
  const auto end = std::find_if(all.begin(), all.end(),
                                [&](const TWeatherDay& row) { return row.dat > endDate; });
  const std::span<const TWeatherDay> rows(all.data(), static_cast<std::size_t>(end - all.begin()));

  SunLibraryDayLength dayLength;
  SeasonSettings settings{year, altitude, ShortDayPolicy::Stop, false};
  TSeasonRun season = RunSeason(rows, settings, dayLength, params);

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

// The location run: the development state at one place in the year of a date,
// up to the library's end date, with an optional observed stage and a
// prognosis of the next step.
#pragma once

#include <stdexcept>

#include "common/date_time.h"
#include "model/model_params.h"

namespace xylor {

class TModelModule;

struct LocationRequest {
  double Longitude = 0;           // degrees east
  double Latitude = 0;            // degrees north
  TDateTime ObservationDate = 0;  // 0: no observation
  double ObservedG = 0;
};

// Thrown for a request the run refuses, before anything is read.
class InvalidRunInput : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Runs the model for `request`. `date` (any date of the wanted year) receives
// the last date computed, `altitude` (m; 0 or below asks the elevation grid)
// the altitude used. Throws InvalidRunInput for a position the sun-position
// library refuses, a date or end date outside years 1 to 9999, a non-finite
// observed G or an altitude that is not finite or above MaxSiteAltitude; throws on
// a database error, a missing weather value (WeatherValueError) or a needed
// but missing sun-position library.
TModelResult RunLocation(TModelModule& model, const LocationRequest& request, TDateTime& date,
                         float& altitude, TDateTime endDate);

}  // namespace xylor

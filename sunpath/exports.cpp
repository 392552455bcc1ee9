// The C exports of libSunPath.so (declared in sunpath.h): all but SunDayAt
// over one process-wide SunPath. No exception and no NaN leaves a function: a failure
// answers as a day without daylight (sunrise = sunset = 0.5, daylight and
// flux 0), and a position that cannot be used is reported on the message sink
// (standard error in a library).
#include "sunpath/sunpath.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "common/message_sink.h"
#include "common/number_text.h"
#include "sunpath/sun_path.h"

namespace {

xylor::SunPath& Sun() {
  static xylor::SunPath sun;
  return sun;
}

double Finite(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

}  // namespace

XYLOR_EXTERN_C XYLOR_API void SetGeoParam(double longitude, double latitude, int32_t timeZone) {
  try {
    if (!Sun().SetPosition(longitude, latitude, timeZone)) {
      xylor::ShowMessage(xylor::MessageKind::Error,
                         "SunPath: invalid position (longitude " + xylor::ShortestText(longitude) +
                             ", latitude " + xylor::ShortestText(latitude) + ", time zone " +
                             std::to_string(timeZone) +
                             "); sunrise and sunset are not computed until a valid position "
                             "is set.");
    }
  } catch (...) {
    // The position stays unset; later calls answer a day without daylight.
  }
}

XYLOR_EXTERN_C XYLOR_API double SunriseTime(double date, double dayTime) {
  try {
    return Finite(Sun().Sunrise(date, dayTime), 0.5);
  } catch (...) {
    return 0.5;
  }
}

XYLOR_EXTERN_C XYLOR_API double SunsetTime(double date, double dayTime) {
  try {
    return Finite(Sun().Sunset(date, dayTime), 0.5);
  } catch (...) {
    return 0.5;
  }
}

XYLOR_EXTERN_C XYLOR_API double SunlightDuration(double date, double dayTime) {
  try {
    return Finite(Sun().DaylightMinutes(date, dayTime), 0);
  } catch (...) {
    return 0;
  }
}

XYLOR_EXTERN_C XYLOR_API double EnergyFlux(double date, double startTime, double endTime) {
  try {
    return Finite(Sun().MeanFlux(date, startTime, endTime), 0);
  } catch (...) {
    return 0;
  }
}

XYLOR_EXTERN_C XYLOR_API int32_t SunDayAt(double longitude, double latitude, int32_t timeZone,
                                          double date, double dayTime, double* sunrise,
                                          double* sunset, double* energy) {
  double rise = 0.5, set = 0.5, sum = 0;
  int32_t answered = 0;
  try {
    // A caller asks the dates of one place in a row: keep its sine and
    // cosine of the latitude per thread.
    thread_local struct {
      double longitude = std::nan(""), latitude = std::nan("");
      int32_t timeZone = 0;
      std::optional<xylor::SunPosition> position;
    } last;
    if (!(longitude == last.longitude && latitude == last.latitude && timeZone == last.timeZone)) {
      last.position = xylor::MakeSunPosition(longitude, latitude, timeZone);
      last.longitude = longitude;
      last.latitude = latitude;
      last.timeZone = timeZone;
    }
    if (const auto& position = last.position) {
      if (const auto day = xylor::SunDayOf(*position, date, dayTime)) {
        rise = Finite(day->sunrise, 0.5);
        set = Finite(day->sunset, 0.5);
        sum = Finite(xylor::EnergyFromRiseToSet(*day), 0);
        answered = 1;
      }
    }
  } catch (...) {
    rise = set = 0.5;
    sum = 0;
    answered = 0;
  }
  if (sunrise != nullptr) {
    *sunrise = rise;
  }
  if (sunset != nullptr) {
    *sunset = set;
  }
  if (energy != nullptr) {
    *energy = sum;
  }
  return answered;
}

// Global radiation of a day: from the weather data, from the sunshine duration
// through an empirical formula calibrated on the potential radiation, or as a
// fixed share of the potential radiation. Radiation in Wh/m2, sunshine in h.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/season_run.h"

namespace xylor {

// Coefficients of RadiationFromSunshine:
// R = c * (0.0036 W)^p * (S^q + a) / 0.0036.
struct RadiationModelSet {
  const char* Label;
  double c;  // factor
  double p;  // exponent of the potential radiation (MJ/m2)
  double a;  // addend
  double q;  // exponent of the sunshine duration
};

inline constexpr std::array<RadiationModelSet, 2> RadiationModelSets{{
    {"Rudolfov", 0.134862, 0.899443, 1.464277, 0.628226},
    {"Valmor", 0.070161, 1.006048, 1.59948, 0.636666},
}};

inline constexpr double EnergyConversion = 0.0036;  // Wh/m2 to MJ/m2
inline constexpr double PotentialRadiationShare = 0.4;

// 0 "Rudolfov", 1 "Valmor"; throws std::out_of_range for other indexes.
const RadiationModelSet& RadiationModelSetAt(int index);

// Global radiation from the potential radiation W and the sunshine duration S.
// Throws std::domain_error for a negative W or S, where the power is undefined.
double RadiationFromSunshine(double W, double S, const RadiationModelSet& set);

// The two halves of RadiationFromSunshine for callers that meet one day's
// sunshine at many places: S^q + a, which depends on the weather only, and
// the radiation from W and that term, with the same arithmetic. Both throw
// std::domain_error as RadiationFromSunshine does.
double SunshineTerm(double S, const RadiationModelSet& set);
double RadiationFromSunshineTerm(double W, double sunshineTerm, const RadiationModelSet& set);

// RadiationFromSunshineTerm in two halves again, for callers that meet one
// place's day in many weather rows: c * (EnergyConversion * W)^p, which
// depends on W only (throws std::domain_error for a negative W), and the
// radiation from it and the sunshine term, with the same arithmetic.
double PotentialTerm(double W, const RadiationModelSet& set);
double RadiationFromTerms(double potentialTerm, double sunshineTerm);

// Thrown for a weather value a run needs that is missing or impossible; the
// message names the row's date and the column.
class WeatherValueError : public std::runtime_error {
 public:
  explicit WeatherValueError(const std::string& message, std::string detail = {})
      : std::runtime_error(message), detail_(std::move(detail)) {}
  // The message without the row's date: the column and its value, for a
  // caller that names the row in its own date format.
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

}  // namespace xylor

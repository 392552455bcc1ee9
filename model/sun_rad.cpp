#include "model/sun_rad.h"

#include <atomic>
#include <cmath>

#include "model/sun_library.h"
#include "model/weather_checks.h"

namespace xylor {
namespace {

std::atomic<std::size_t>& CurrentSetIndex() {
  static std::atomic<std::size_t> index = 0;
  return index;
}

// x^y as the formula defines it for x >= 0.
double Power(double x, double y) {
  if (x == 0) {
    return y > 0 ? 0 : 1;
  }
  return std::exp(y * std::log(x));
}

}  // namespace

const RadiationModelSet& CurrentRadiationModelSet() {
  return RadiationModelSets[CurrentSetIndex()];
}

void SelectRadiationModelSet(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= RadiationModelSets.size()) {
    throw std::out_of_range("radiation coefficient set " + std::to_string(index) +
                            " does not exist");
  }
  CurrentSetIndex() = static_cast<std::size_t>(index);
}

double RadiationFromSunshine(double W, double S) {
  if (!(W >= 0) || !(S >= 0)) {
    throw std::domain_error("radiation from sunshine needs W >= 0 and S >= 0");
  }
  const RadiationModelSet& set = CurrentRadiationModelSet();
  return RadiationFromSunshineTerm(W, SunshineTerm(S, set), set);
}

double SunshineTerm(double S, const RadiationModelSet& set) {
  if (!(S >= 0)) {
    throw std::domain_error("radiation from sunshine needs S >= 0");
  }
  return Power(S, set.q) + set.a;
}

double RadiationFromSunshineTerm(double W, double sunshineTerm, const RadiationModelSet& set) {
  if (!(W >= 0)) {
    throw std::domain_error("radiation from sunshine needs W >= 0");
  }
  return set.c * Power(EnergyConversion * W, set.p) * sunshineTerm / EnergyConversion;
}

double DailyRadiation(const TWeatherDay& row, std::int32_t source, int year) {
  if (source == 0) {
    return CheckedRadiationValue(row, "E_Wh_m2", row.E_Wh_m2, MaxDailyRadiation);
  }
  if (source == 1) {
    const double sunshine = CheckedRadiationValue(row, "Sun_h", row.Sun_h, MaxSunshineHours);
    return RadiationFromSunshine(PotentialRadiation(row.dy, year), sunshine);
  }
  return PotentialRadiationShare * PotentialRadiation(row.dy, year);
}

}  // namespace xylor

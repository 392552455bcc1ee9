/*
 * Computes a day's global radiation from its potential radiation W and sunshine duration S with
 * one of two coefficient sets, R = c * (0.0036 W)^p * (S^q + a) / 0.0036. The formula is split
 * into a sunshine term and a potential term, so callers can reuse either half.
 * RadiationFromSunshine checks both inputs, then joins the halves with the same arithmetic the
 * split path uses.
 */
#include "model/sun_rad.h"

#include <cmath>

namespace xylor {
namespace {

// x^y as the formula defines it for x >= 0.
double Power(double x, double y) {
  // A zero base is handled apart because log(0) is minus infinity. A positive exponent gives 0, so
  // W = 0 yields no radiation, and S = 0 leaves only the addend a.
  if (x == 0) {
    return y > 0 ? 0 : 1;
  }
  return std::exp(y * std::log(x));
}

}  // namespace

const RadiationModelSet& RadiationModelSetAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= RadiationModelSets.size()) {
    throw std::out_of_range("radiation coefficient set " + std::to_string(index) +
                            " does not exist");
  }
  return RadiationModelSets[static_cast<std::size_t>(index)];
}

double RadiationFromSunshine(double W, double S, const RadiationModelSet& set) {
  // The negated comparisons also catch NaN, which fails every comparison, so a missing value is
  // refused and never carried into the result.
  if (!(W >= 0) || !(S >= 0)) {
    throw std::domain_error("radiation from sunshine needs W >= 0 and S >= 0");
  }
  return RadiationFromSunshineTerm(W, SunshineTerm(S, set), set);
}

double SunshineTerm(double S, const RadiationModelSet& set) {
  if (!(S >= 0)) {
    throw std::domain_error("radiation from sunshine needs S >= 0");
  }
  return Power(S, set.q) + set.a;
}

double RadiationFromSunshineTerm(double W, double sunshineTerm, const RadiationModelSet& set) {
  return RadiationFromTerms(PotentialTerm(W, set), sunshineTerm);
}

double PotentialTerm(double W, const RadiationModelSet& set) {
  if (!(W >= 0)) {
    throw std::domain_error("radiation from sunshine needs W >= 0");
  }
  return set.c * Power(EnergyConversion * W, set.p);
}

double RadiationFromTerms(double potentialTerm, double sunshineTerm) {
  return potentialTerm * sunshineTerm / EnergyConversion;
}

}  // namespace xylor

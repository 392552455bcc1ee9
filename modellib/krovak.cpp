#include "modellib/krovak.h"

#include <cmath>
#include <numbers>

namespace xylor {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kQuarter = std::numbers::pi / 4.0;  // 45°

// Classical S-JTSK constants (Bessel 1841).
constexpr double kE = 0.0816968303;                        // first eccentricity
constexpr double kAlpha = 1.000597498372;                  // α
constexpr double kK = 1.003419164;                         // k
constexpr double kPoleLat = 59.71186024722222222 * kDeg;   // 59°42′42.69689″
constexpr double kPoleLon = 42.525393680555555555 * kDeg;  // 42°31′31.41725″ east of Ferro
constexpr double kS0 = 78.5 * kDeg;                        // pseudo-standard parallel
constexpr double kRho0 = 1298039.0046;                     // m
// Ferro lies exactly 17°40′ west of Greenwich.
constexpr double kFerro = (17.0 + 40.0 / 60.0) * kDeg;

// Terms that depend on the constants only, computed once.
struct Derived {
  double sinPoleLat = std::sin(kPoleLat);
  double cosPoleLat = std::cos(kPoleLat);
  double n = std::sin(kS0);
  double rhoScale = kRho0 * std::pow(std::tan(kS0 / 2 + kQuarter), std::sin(kS0));
};

const Derived& Constants() {
  static const Derived derived;
  return derived;
}

}  // namespace

KrovakPoint KrovakProject(double longitudeDeg, double latitudeDeg) {
  const Derived& c = Constants();
  const double lambda = longitudeDeg * kDeg + kFerro;
  const double phi = latitudeDeg * kDeg;

  const double eSinPhi = kE * std::sin(phi);
  const double u = 2 * (std::atan(kK * std::pow(std::tan(phi / 2 + kQuarter), kAlpha) *
                                  std::pow((1 - eSinPhi) / (1 + eSinPhi), kAlpha * kE / 2)) -
                        kQuarter);
  const double deltaV = kPoleLon - kAlpha * lambda;
  const double cosU = std::cos(u);
  const double s = std::asin(c.sinPoleLat * std::sin(u) + c.cosPoleLat * cosU * std::cos(deltaV));
  const double d = std::asin(cosU * std::sin(deltaV) / std::cos(s));
  const double rho = c.rhoScale / std::pow(std::tan(s / 2 + kQuarter), c.n);
  const double eps = c.n * d;

  KrovakPoint p;
  p.x = rho * std::cos(eps);
  p.y = rho * std::sin(eps);
  p.easting = -p.y;
  p.northing = -p.x;
  return p;
}

}  // namespace xylor

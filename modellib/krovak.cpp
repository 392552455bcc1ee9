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

  // The steps of the projection, with tan(a/2 + 45°) = (1 + sin a) / cos a used
  // to save the inverse trigonometric calls (the lookup is on a hot path).
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double eSinPhi = kE * sinPhi;
  // U = 2 (arctan t − 45°) with t = k tan(φ/2 + 45°)^α ((1 − e sin φ)/(1 + e sin φ))^(αe/2),
  // so sin U = (t² − 1)/(t² + 1) and cos U = 2t/(t² + 1).
  const double t = kK * std::exp(kAlpha * std::log((1 + sinPhi) / cosPhi) +
                                 kAlpha * kE / 2 * std::log((1 - eSinPhi) / (1 + eSinPhi)));
  const double t2 = t * t;
  const double sinU = (t2 - 1) / (t2 + 1);
  const double cosU = 2 * t / (t2 + 1);
  const double deltaV = kPoleLon - kAlpha * lambda;
  // S = arcsin(...); S lies within ±90°, so cos S is the positive root.
  const double sinS = c.sinPoleLat * sinU + c.cosPoleLat * cosU * std::cos(deltaV);
  const double cosS = std::sqrt((1 - sinS) * (1 + sinS));
  const double d = std::asin(cosU * std::sin(deltaV) / cosS);
  // ρ = ρ0 (tan(S0/2 + 45°) / tan(S/2 + 45°))^n
  const double rho = c.rhoScale * std::exp(-c.n * std::log((1 + sinS) / cosS));
  const double eps = c.n * d;

  KrovakPoint p;
  p.x = rho * std::cos(eps);
  p.y = rho * std::sin(eps);
  p.easting = -p.y;
  p.northing = -p.x;
  return p;
}

std::optional<GeoPoint> KrovakInverse(double easting, double northing) {
  if (!std::isfinite(easting) || !std::isfinite(northing)) {
    return std::nullopt;
  }
  // From the middle of the projection's domain; the map is smooth and nearly
  // conformal there, so a few steps reach millimetres.
  double lon = 17.0, lat = 49.5;
  constexpr double kStep = 1e-6;  // degrees, for the finite-difference Jacobian
  for (int i = 0; i < 50; ++i) {
    const KrovakPoint p = KrovakProject(lon, lat);
    const double de = easting - p.easting, dn = northing - p.northing;
    if (!std::isfinite(de) || !std::isfinite(dn)) {
      return std::nullopt;
    }
    if (std::hypot(de, dn) < 1e-6) {
      return GeoPoint{lon, lat};
    }
    const KrovakPoint pl = KrovakProject(lon + kStep, lat);
    const KrovakPoint pp = KrovakProject(lon, lat + kStep);
    const double a = (pl.easting - p.easting) / kStep, b = (pp.easting - p.easting) / kStep;
    const double c = (pl.northing - p.northing) / kStep, d = (pp.northing - p.northing) / kStep;
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0) {
      return std::nullopt;
    }
    lon += (d * de - b * dn) / det;
    lat += (a * dn - c * de) / det;
    if (!(std::fabs(lat) < 90) || !(std::fabs(lon) < 360)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace xylor

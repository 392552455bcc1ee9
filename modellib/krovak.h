// Forward Křovák projection of the Czech national grid S-JTSK: the oblique
// conformal conic projection through the cartographic pole (EPSG method 9819)
// on the Bessel 1841 ellipsoid, with the classical published constants.
//
// Longitude and latitude enter unchanged: no datum transformation is made, so
// the result is the S-JTSK position of a point given on the Bessel ellipsoid.
#pragma once

#include <optional>

namespace xylor {

struct KrovakPoint {
  double x = 0;         // m, southward from the projection's origin
  double y = 0;         // m, westward
  double easting = 0;   // m, −y (the East-North orientation used by grid files)
  double northing = 0;  // m, −x
};

// longitude east of Greenwich and latitude, in degrees. Positions far outside
// the projection's domain give non-finite coordinates, never a fault.
KrovakPoint KrovakProject(double longitudeDeg, double latitudeDeg);

struct GeoPoint {
  double longitude = 0;  // degrees east
  double latitude = 0;   // degrees north
};

// The position that KrovakProject takes to easting / northing (m), found by
// Newton steps on the forward projection, so both directions share one set of
// constants. Within 1e-6 m of the target; nullopt for a point the iteration
// cannot reach (far outside the projection's domain).
std::optional<GeoPoint> KrovakInverse(double easting, double northing);

}  // namespace xylor

// Longitude and latitude of a grid's cell centres: the model library's Křovák
// code for S-JTSK grids (the library's own grids), GDAL / PROJ for any other
// coordinate reference system, and for an ASCII grid without ".prj" the
// library's rule (S-JTSK metres, or degrees when the whole extent fits).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maps/elevation_grid.h"
#include "modellib/krovak.h"

class OGRSpatialReference;

namespace xylor {

// The WKT of an EPSG code (empty when GDAL does not know it).
std::string EpsgWkt(int code);

class TransformPool;

class CellPlaces {
 public:
  // How an S-JTSK grid's cells are placed: as the model library takes them
  // (its own Křovák, no datum shift: the cells the model computed), or on
  // WGS 84 by PROJ's transformation (where a web map over a WGS 84 base map
  // must draw them). Other grids are placed by PROJ either way.
  enum class Placement { AsTheLibrary, Wgs84 };

  // Throws MapError for a grid whose CRS is unknown, not a map projection or
  // geographic system, or cannot be transformed to longitude / latitude.
  explicit CellPlaces(const ElevationGrid& grid, Placement placement = Placement::AsTheLibrary);
  ~CellPlaces();

  // Degrees on the grid's datum for S-JTSK placed as the library takes them,
  // WGS 84 otherwise; nullopt for a point the conversion cannot reach.
  // Thread-safe.
  std::optional<GeoPoint> At(double x, double y) const;
  // The way back: the grid coordinates (x, y) of a longitude / latitude taken
  // as At gives them; nullopt where the conversion cannot reach. Thread-safe.
  std::optional<std::pair<double, double>> Project(double longitude, double latitude) const;
  // Project for many points at once (longitudes in xs, latitudes in ys),
  // in place; ok[i] false where point i cannot be reached. Thread-safe.
  void ProjectMany(std::vector<double>& xs, std::vector<double>& ys, std::vector<bool>& ok) const;

  // How the centres are converted, for the summary.
  const std::string& Method() const { return method_; }
  // The CRS to write into the outputs (WKT), empty for none.
  const std::string& OutputWkt() const { return outputWkt_; }

 private:
  enum class Kind { Krovak, Degrees, Transform };
  // PROJ both ways between srs and WGS 84; throws MapError when it cannot.
  void UseProj(OGRSpatialReference& srs, const std::string& name);
  Kind kind_ = Kind::Krovak;
  std::string method_;
  std::string outputWkt_;
  // GDAL / PROJ both ways, for Kind::Transform.
  std::unique_ptr<TransformPool> toDegrees_, fromDegrees_;
};

}  // namespace xylor

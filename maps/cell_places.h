// Longitude and latitude of a grid's cell centres: the model library's Křovák
// code for S-JTSK grids (the library's own grids), GDAL / PROJ for any other
// coordinate reference system, and for an ASCII grid without ".prj" the
// library's rule (S-JTSK metres, or degrees when the whole extent fits).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "maps/elevation_grid.h"
#include "modellib/krovak.h"

class OGRCoordinateTransformation;

namespace xylor {

class CellPlaces {
 public:
  // Throws MapError for a grid whose CRS is unknown, not a map projection or
  // geographic system, or cannot be transformed to longitude / latitude.
  explicit CellPlaces(const ElevationGrid& grid);
  ~CellPlaces();

  // Degrees on the grid's datum for S-JTSK (as the library takes them), WGS 84
  // otherwise; nullopt for a point the conversion cannot reach. Thread-safe.
  std::optional<GeoPoint> At(double x, double y) const;

  // How the centres are converted, for the summary.
  const std::string& Method() const { return method_; }
  // The CRS to write into the outputs (WKT), empty for none.
  const std::string& OutputWkt() const { return outputWkt_; }

 private:
  enum class Kind { Krovak, Degrees, Transform };
  Kind kind_ = Kind::Krovak;
  std::string method_;
  std::string outputWkt_;
  // A transformation object serves one caller at a time, so each concurrent
  // caller takes a copy of the prototype from the idle list and returns it.
  std::unique_ptr<OGRCoordinateTransformation> transform_;
  mutable std::vector<std::unique_ptr<OGRCoordinateTransformation>> idle_;
  mutable std::mutex mutex_;
};

}  // namespace xylor

/*
 * Decides once, in the constructor, how a grid's coordinates become longitude and latitude and how
 * they map back, and records that choice in kind_, method_ and outputWkt_. Grids matching the
 * classical S-JTSK East-North constants use the model library's Křovák functions unless WGS 84
 * placement is asked for. Degree grids pass coordinates through unchanged, and every other grid
 * gets a pair of GDAL transformation pools. At, Project and ProjectMany switch on kind_, and only
 * the Transform kind touches the pools, which give each concurrent caller its own transformation
 * object under a mutex.
 */
#include "maps/cell_places.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "maps/map_error.h"

namespace xylor {
namespace {

bool Near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

// The S-JTSK Křovák projection in its East-North form (EPSG 5514, or 5221 on
// the Ferro meridian, or the ESRI "S-JTSK_Krovak_East_North") with the
// classical constants KrovakInverse uses.
bool IsSjtskEastNorth(const OGRSpatialReference& srs) {
  const char* method = srs.GetAttrValue("PROJECTION");
  // GetAttrValue returns null for a CRS with no PROJECTION node, so the null test must come before
  // EQUAL.
  if (!srs.IsProjected() || method == nullptr || !EQUAL(method, SRS_PT_KROVAK)) {
    return false;
  }
  // Both orientations start as OAO_Other, so an axis that GetAxis does not report cannot pass the
  // East and North test below.
  OGRAxisOrientation first = OAO_Other, second = OAO_Other;
  srs.GetAxis("PROJCS", 0, &first);
  srs.GetAxis("PROJCS", 1, &second);
  OGRErr error = OGRERR_NONE;
  const double invFlattening = srs.GetInvFlattening(&error);
  return first == OAO_East && second == OAO_North && error == OGRERR_NONE &&
         Near(srs.GetSemiMajor(), 6377397.155, 1e-3) && Near(invFlattening, 299.1528128, 1e-7) &&
         Near(srs.GetProjParm(SRS_PP_LATITUDE_OF_CENTER), 49.5, 1e-9) &&
         Near(srs.GetProjParm(SRS_PP_LONGITUDE_OF_CENTER) + srs.GetPrimeMeridian(),
              24.0 + 50.0 / 60.0, 1e-9) &&
         Near(srs.GetProjParm(SRS_PP_AZIMUTH), 30.28813975277778, 1e-9) &&
         Near(srs.GetProjParm(SRS_PP_PSEUDO_STD_PARALLEL_1), 78.5, 1e-9) &&
         Near(srs.GetProjParm(SRS_PP_SCALE_FACTOR), 0.9999, 1e-12) &&
         srs.GetProjParm(SRS_PP_FALSE_EASTING) == 0 &&
         srs.GetProjParm(SRS_PP_FALSE_NORTHING) == 0 && srs.GetLinearUnits() == 1.0;
}

std::string Wkt(const OGRSpatialReference& srs) {
  char* wkt = nullptr;
  srs.exportToWkt(&wkt);
  // A null export result becomes an empty string; CPLFree releases GDAL's allocation either way.
  std::string text = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  return text;
}

// The library's rule for its own grids: S-JTSK metres put every coordinate of
// the country hundreds of kilometres from the origin, so an extent within
// degree ranges is longitude / latitude.
bool FitsInDegrees(const ElevationGrid& grid) {
  // The far edges come from the top-left corner, so west 12 with 10 columns of 0.5 gives east 17.
  const double east = grid.west + grid.cols * grid.cellWidth;
  const double south = grid.north - grid.rows * grid.cellHeight;
  return grid.west >= -180 && east <= 180 && south >= -90 && grid.north <= 90;
}

}  // namespace

std::string EpsgWkt(int code) {
  OGRSpatialReference srs;
  srs.importFromEPSG(code);
  return Wkt(srs);
}

// A transformation object serves one caller at a time, so each concurrent
// caller takes a copy of the prototype from the idle list and returns it.
class TransformPool {
 public:
  // Takes ownership of the prototype, which is null when OGRCreateCoordinateTransformation failed;
  // Valid reports that case.
  explicit TransformPool(OGRCoordinateTransformation* prototype) : prototype_(prototype) {}
  bool Valid() const { return prototype_ != nullptr; }

  std::optional<std::pair<double, double>> Apply(double x, double y) const {
    std::vector<double> xs{x}, ys{y};
    std::vector<bool> ok;
    ApplyMany(xs, ys, ok);
    // ApplyMany fills ok with one flag per input point, so ok[0] exists here.
    if (!ok[0]) {
      return std::nullopt;
    }
    return std::pair{xs[0], ys[0]};
  }

  // xs and ys transformed in place; ok[i] false where point i cannot be.
  void ApplyMany(std::vector<double>& xs, std::vector<double>& ys, std::vector<bool>& ok) const {
    // The transformation is taken out of the idle list under the lock, and Transform then runs
    // without the lock. The list grows to the largest number of callers that ran at the same time.
    std::unique_ptr<OGRCoordinateTransformation> transform;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) {
        transform.reset(prototype_->Clone());
      } else {
        transform = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    // A Clone that returned null is caught here, after the lock is released.
    if (!transform) {
      throw MapError("the coordinate transformation to longitude/latitude cannot be copied");
    }
    std::vector<int> each(xs.size(), 0);
    // The null z pointer makes this a 2D transformation, and each receives a success flag for
    // every point.
    const bool done = transform->Transform(static_cast<int>(xs.size()), xs.data(), ys.data(),
                                           nullptr, each.data());
    {
      std::lock_guard lock(mutex_);
      // The object goes back to the idle list before the results are read, so the next caller can
      // reuse it at once.
      idle_.push_back(std::move(transform));
    }
    ok.assign(xs.size(), false);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // A point is good only if the whole call succeeded, its own flag is set, and both outputs
      // are finite.
      ok[i] = done && each[i] && std::isfinite(xs[i]) && std::isfinite(ys[i]);
    }
  }

 private:
  std::unique_ptr<OGRCoordinateTransformation> prototype_;
  mutable std::vector<std::unique_ptr<OGRCoordinateTransformation>> idle_;
  mutable std::mutex mutex_;
};

CellPlaces::CellPlaces(const ElevationGrid& grid, Placement placement) {
  const bool wgs84 = placement == Placement::Wgs84;
  // The fallback rule for a missing CRS exists only for ASCII grids; every other grid without a
  // CRS is rejected.
  if (grid.crsWkt.empty()) {
    if (!grid.asciiGrid) {
      throw MapError(
          "the grid declares no coordinate reference system; set one (for example "
          "gdal_edit.py -a_srs EPSG:5514) so its cells can be placed");
    }
    // A grid whose extent fits in degrees passes through unchanged, whatever placement was asked
    // for.
    if (FitsInDegrees(grid)) {
      kind_ = Kind::Degrees;
      method_ = "longitude/latitude (ASCII grid without .prj, extent in degrees)";
      outputWkt_ = EpsgWkt(4326);
    } else if (wgs84) {
      outputWkt_ = EpsgWkt(5514);
      OGRSpatialReference srs;
      srs.importFromEPSG(5514);
      UseProj(srs, "S-JTSK / Krovak East North (ASCII grid without .prj)");
    } else {
      kind_ = Kind::Krovak;
      method_ = "S-JTSK Krovak East North (ASCII grid without .prj)";
      outputWkt_ = EpsgWkt(5514);
    }
    return;
  }
  // The quiet handler keeps a malformed WKT from printing GDAL errors; the failure is taken from
  // the return code instead.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRSpatialReference srs;
  const bool read = srs.importFromWkt(grid.crsWkt.c_str()) == OGRERR_NONE;
  CPLPopErrorHandler();
  const std::string name = srs.GetName() != nullptr ? srs.GetName() : "unnamed";
  // Every later case writes the grid's own WKT into the outputs.
  outputWkt_ = grid.crsWkt;
  // An S-JTSK grid with WGS 84 placement skips this branch and reaches UseProj below.
  if (read && IsSjtskEastNorth(srs) && !wgs84) {
    kind_ = Kind::Krovak;
    method_ = "S-JTSK Krovak East North (" + name + ")";
    return;
  }
  // A CRS that is neither projected nor geographic, such as a local one, has no route to degrees.
  if (!read || !(srs.IsProjected() || srs.IsGeographic())) {
    throw MapError("the grid's coordinate reference system \"" + name +
                   "\" cannot be converted to longitude/latitude");
  }
  UseProj(srs, name);
}

void CellPlaces::UseProj(OGRSpatialReference& srs, const std::string& name) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // Traditional GIS order makes x easting or longitude and y northing or latitude, matching At's
  // (x, y) and GeoPoint's longitude-first order.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  toDegrees_ = std::make_unique<TransformPool>(OGRCreateCoordinateTransformation(&srs, &wgs84));
  fromDegrees_ = std::make_unique<TransformPool>(OGRCreateCoordinateTransformation(&wgs84, &srs));
  // The message is read before the handler is popped, so it holds the last error from either
  // creation.
  const std::string why = CPLGetLastErrorMsg();
  CPLPopErrorHandler();
  // Both directions are required, because At uses toDegrees_ and Project and ProjectMany use
  // fromDegrees_.
  if (!toDegrees_->Valid() || !fromDegrees_->Valid()) {
    throw MapError("the grid's coordinate reference system \"" + name +
                   "\" cannot be converted to longitude/latitude" +
                   (why.empty() ? std::string() : " (" + why + ")"));
  }
  kind_ = Kind::Transform;
  method_ = "PROJ from " + name + " to WGS 84";
}

CellPlaces::~CellPlaces() = default;

std::optional<GeoPoint> CellPlaces::At(double x, double y) const {
  switch (kind_) {
    case Kind::Krovak:
      return KrovakInverse(x, y);
    case Kind::Degrees:
      return GeoPoint{x, y};
    case Kind::Transform:
      break;
  }
  const auto point = toDegrees_->Apply(x, y);
  if (!point) {
    return std::nullopt;
  }
  return GeoPoint{point->first, point->second};
}

std::optional<std::pair<double, double>> CellPlaces::Project(double longitude,
                                                             double latitude) const {
  switch (kind_) {
    case Kind::Krovak: {
      const KrovakPoint point = KrovakProject(longitude, latitude);
      if (!std::isfinite(point.easting) || !std::isfinite(point.northing)) {
        return std::nullopt;
      }
      return std::pair{point.easting, point.northing};
    }
    case Kind::Degrees:
      return std::pair{longitude, latitude};
    case Kind::Transform:
      break;
  }
  return fromDegrees_->Apply(longitude, latitude);
}

void CellPlaces::ProjectMany(std::vector<double>& xs, std::vector<double>& ys,
                             std::vector<bool>& ok) const {
  // The Transform kind converts all points in one batched PROJ call; the other kinds loop over
  // Project one point at a time.
  if (kind_ == Kind::Transform) {
    fromDegrees_->ApplyMany(xs, ys, ok);
    return;
  }
  ok.assign(xs.size(), false);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (const auto point = Project(xs[i], ys[i])) {
      xs[i] = point->first, ys[i] = point->second, ok[i] = true;
    }
  }
}

}  // namespace xylor

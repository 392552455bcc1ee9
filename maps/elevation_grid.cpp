/*
 * Loads a map's elevation grid from a file into an ElevationGrid: a path ending in ".asc" (any
 * case) goes through the model library's grid reader, with its CRS taken from a ".prj" beside it,
 * and any other path through GDAL, which must give a north-up, unrotated raster within
 * kMaxGridCells. Both loaders report failure as MapError naming the file. GDAL's own messages are
 * kept off standard error by a scoped quiet handler and reused as the reason in those errors.
 */
#include "maps/elevation_grid.h"

#include <QString>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "maps/map_error.h"
#include "modellib/geo_rastr.h"

namespace xylor {
namespace {

// GDAL's own messages go to the exception, not to standard error.
class QuietGdal {
 public:
  // The reset clears any earlier GDAL error, so Last reports only what failed while this object
  // lives.
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  // Gives the fallback when GDAL left no message, or only an empty one.
  static std::string Last(const std::string& fallback) {
    const char* text = CPLGetLastErrorMsg();
    return text != nullptr && *text != '\0' ? std::string(text) : fallback;
  }
};

bool HasAscExtension(const std::string& path) {
  return QString::fromStdString(std::filesystem::path(path).extension().string())
             .compare(QStringLiteral(".asc"), Qt::CaseInsensitive) == 0;
}

std::string ReadPrj(const std::string& ascPath) {
  // The first of the two sidecar spellings that exists as a regular file is used; with neither,
  // the grid has no CRS and the result is empty.
  for (const char* extension : {".prj", ".PRJ"}) {
    std::filesystem::path prj(ascPath);
    prj.replace_extension(extension);
    std::error_code error;
    if (!std::filesystem::is_regular_file(prj, error)) {
      continue;
    }
    QuietGdal quiet;
    OGRSpatialReference srs;
    // SetFromUserInput is given the sidecar's path, so GDAL reads and parses the file itself; text
    // it cannot take as a CRS fails the whole load rather than being ignored.
    if (srs.SetFromUserInput(prj.string().c_str()) != OGRERR_NONE) {
      throw MapError(prj.string() + ": not a coordinate reference system (" +
                     QuietGdal::Last("unknown format") + ")");
    }
    char* wkt = nullptr;
    srs.exportToWkt(&wkt);
    std::string text = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
    return text;
  }
  return {};
}

ElevationGrid LoadAsciiGrid(const std::string& path) {
  QString why;
  // A grid of its own: the models' grid cache is neither used nor touched.
  std::optional<TGeoRastr> read = ReadGridFile(QString::fromStdString(path), &why);
  if (!read) {
    throw MapError(path + ": " +
                   (why.isEmpty() ? std::string("cannot load the grid") : why.toStdString()));
  }
  ElevationGrid grid;
  grid.cols = read->ncols;
  grid.rows = read->nrows;
  grid.west = read->westEdge;
  // The reader gives the south edge, and rows run southward from the top, so the top edge is south
  // plus the grid's height: south 100, 50 rows of 10 give north 600.
  grid.north = read->southEdge + read->nrows * read->cellSize;
  // ASCII grid cells are square, so one size serves both directions.
  grid.cellWidth = grid.cellHeight = read->cellSize;
  grid.values = std::move(read->data);
  grid.noData = read->nodataValue;
  grid.asciiGrid = true;
  grid.zeroIsBlank = read->zeroIsBlank;
  grid.crsWkt = ReadPrj(path);
  return grid;
}

ElevationGrid LoadGdalGrid(const std::string& path) {
  RegisterGdal();
  QuietGdal quiet;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset) {
    throw MapError(path + ": " + QuietGdal::Last("not a raster GDAL can read"));
  }
  if (dataset->GetRasterCount() < 1) {
    throw MapError(path + ": the raster has no band");
  }
  double transform[6];
  if (dataset->GetGeoTransform(transform) != CE_None) {
    throw MapError(path + ": the raster has no georeferencing (geotransform)");
  }
  // Terms 2 and 4 of the geotransform are the rotation or shear terms; any non-zero value is
  // refused.
  if (transform[2] != 0 || transform[4] != 0) {
    throw MapError(path + ": the raster is rotated; only north-up grids can be mapped");
  }
  // Written as negations so that a NaN pixel size is refused too; a positive x step and a negative
  // y step mean row 0 is the northernmost, as ElevationGrid requires.
  if (!(transform[1] > 0) || !(transform[5] < 0)) {
    throw MapError(path + ": the raster is not north-up (pixel size " +
                   std::to_string(transform[1]) + " x " + std::to_string(transform[5]) + ")");
  }
  ElevationGrid grid;
  grid.cols = dataset->GetRasterXSize();
  grid.rows = dataset->GetRasterYSize();
  // The product is taken in 64 bits because two int32 sizes can overflow: 50000 by 50000 is 2.5
  // billion cells.
  if (static_cast<std::int64_t>(grid.cols) * grid.rows > kMaxGridCells) {
    throw MapError(path + ": " + std::to_string(grid.cols) + " x " + std::to_string(grid.rows) +
                   " cells, more than " + std::to_string(kMaxGridCells) +
                   "; cut the grid into parts");
  }
  grid.west = transform[0];
  grid.north = transform[3];
  grid.cellWidth = transform[1];
  // GDAL's y step is negative for north-up rasters; the grid stores the height positive.
  grid.cellHeight = -transform[5];
  GDALRasterBand* band = dataset->GetRasterBand(1);
  int hasNoData = 0;
  const double noData = band->GetNoDataValue(&hasNoData);
  // Without a declared no-data value, noData stays empty and only non-finite cells are invalid.
  if (hasNoData) {
    grid.noData = noData;
  }
  grid.values.resize(static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows));
  // Only band 1 is read, converted by GDAL to 32-bit floats whatever the band's own type.
  if (band->RasterIO(GF_Read, 0, 0, grid.cols, grid.rows, grid.values.data(), grid.cols, grid.rows,
                     GDT_Float32, 0, 0) != CE_None) {
    throw MapError(path + ": " + QuietGdal::Last("the cells cannot be read"));
  }
  if (const OGRSpatialReference* srs = dataset->GetSpatialRef()) {
    char* wkt = nullptr;
    srs->exportToWkt(&wkt);
    grid.crsWkt = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
  }
  return grid;
}

}  // namespace

bool ElevationGrid::Valid(std::int32_t row, std::int32_t col) const {
  const float value = At(row, col);
  // noData is compared after conversion to float, the type the cells are stored in, so a double
  // no-data value still matches the cells that hold it.
  return std::isfinite(value) && !(zeroIsBlank && value == 0) &&
         !(noData && value == static_cast<float>(*noData));
}

void RegisterGdal() {
  static std::once_flag once;
  // call_once lets any number of threads ask for registration, while GDALAllRegister runs a single
  // time.
  std::call_once(once, [] { GDALAllRegister(); });
}

ElevationGrid LoadElevationGrid(const std::string& path) {
  return HasAscExtension(path) ? LoadAsciiGrid(path) : LoadGdalGrid(path);
}

}  // namespace xylor

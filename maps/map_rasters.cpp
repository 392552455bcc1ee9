/*
 * Encodes a map's layers as raster files held in memory, ready to publish: either one ESRI ASCII
 * grid per band with an optional ESRI ".prj", or one GeoTIFF holding every band. GeoTIFFs are
 * built through GeoTiffBands, which writes into a GDAL in-memory file. Its constructor creates and
 * georeferences the file, Write fills each band, and Finish closes the file and takes its bytes
 * out. EncodeLayer picks the encoder by format, and AsciiGridCanHold tells whether a geometry fits
 * an ASCII grid, which has a single cell size.
 */
#include "maps/map_rasters.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "common/number_text.h"
#include "maps/elevation_grid.h"
#include "maps/map_error.h"

namespace xylor {
namespace {

GDALDataType GdalType(LayerType type) {
  switch (type) {
    case LayerType::Int16:
      return GDT_Int16;
    case LayerType::Byte:
      return GDT_Byte;
    case LayerType::Float64:
      // Float64, and any value outside the enumerators, falls through to 64-bit floats.
      break;
  }
  return GDT_Float64;
}

std::string ValueText(LayerType type, double value) {
  // Integer layers are printed as whole numbers, with any fraction cut toward zero; doubles are
  // printed in their shortest text.
  return type == LayerType::Float64 ? ShortestText(value)
                                    : std::to_string(static_cast<long long>(value));
}

// Turns the CRS into the ESRI dialect of WKT, the one ".prj" sidecars carry; WKT that does not
// parse, or an export that gives nothing, is passed through unchanged.
std::string EsriWkt(const std::string& wkt) {
  OGRSpatialReference srs;
  if (srs.importFromWkt(wkt.c_str()) != OGRERR_NONE) {
    return wkt;
  }
  char* text = nullptr;
  const char* options[] = {"FORMAT=WKT1_ESRI", nullptr};
  srs.exportToWkt(&text, options);
  std::string esri = text != nullptr ? text : wkt;
  CPLFree(text);
  return esri;
}

std::vector<MapFile> EncodeAscii(const MapLayer& layer, const RasterGeometry& g,
                                 const std::string& suffix) {
  std::vector<MapFile> files;
  // The header names the lower-left corner, so the south edge is derived from the top: north 600,
  // 50 rows of 10 give yllcorner 100. Only cellWidth is written, which is why AsciiGridCanHold
  // requires square cells.
  const std::string header = "ncols " + std::to_string(g.cols) + "\nnrows " +
                             std::to_string(g.rows) + "\nxllcorner " + ShortestText(g.west) +
                             "\nyllcorner " + ShortestText(g.north - g.rows * g.cellHeight) +
                             "\ncellsize " + ShortestText(g.cellWidth) + "\nNODATA_value " +
                             ValueText(layer.type, layer.noData) + "\n";
  for (const MapLayer::Band& band : layer.bands) {
    // Each band gets its own file, named as the layer, then "_" and the band key when the key is
    // not empty, then the suffix.
    const std::string stem = layer.name + (band.key.empty() ? "" : "_" + band.key) + suffix;
    std::string text = header;
    // Values are stored row-major with row 0 northernmost, the same order in which an ASCII grid
    // lists its rows.
    for (std::int32_t r = 0; r < g.rows; ++r) {
      for (std::int32_t c = 0; c < g.cols; ++c) {
        if (c > 0) {
          text += ' ';
        }
        text += ValueText(layer.type, band.values[static_cast<std::size_t>(r) * g.cols + c]);
      }
      text += '\n';
    }
    files.push_back({stem + ".asc", std::move(text)});
    if (!g.wkt.empty()) {
      files.push_back({stem + ".prj", EsriWkt(g.wkt) + "\n"});
    }
  }
  return files;
}

std::vector<MapFile> EncodeGeoTiff(const MapLayer& layer, const RasterGeometry& g,
                                   const std::string& suffix) {
  // The bands are written pixel-interleaved into one file, band b of the layer becoming GDAL band
  // b + 1.
  GeoTiffBands file(layer.name + suffix + ".tif", g, static_cast<int>(layer.bands.size()),
                    layer.type, layer.noData, false);
  for (std::size_t b = 0; b < layer.bands.size(); ++b) {
    file.Write(static_cast<int>(b), layer.bands[b].description, layer.bands[b].values);
  }
  return {file.Finish()};
}

}  // namespace

GeoTiffBands::GeoTiffBands(std::string name, const RasterGeometry& g, int bands, LayerType type,
                           double noData, bool bandInterleaved)
    : name_(std::move(name)), geometry_(g), noData_(noData), bandInterleaved_(bandInterleaved) {
  RegisterGdal();
  // The atomic counter gives every instance, in any thread, its own in-memory path, so encoders
  // that run at once never share a file.
  static std::atomic<int> serial = 0;
  path_ = "/vsimem/xylor_map_" + std::to_string(++serial) + ".tif";
  CPLPushErrorHandler(CPLQuietErrorHandler);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // Level 1: the index's doubles hardly pack at any level (1 % smaller at
  // the default 6), which takes three times as long; a series writes one for
  // every date, twice.
  const char* options[] = {"COMPRESS=DEFLATE",
                           "ZLEVEL=1",
                           "TILED=YES",
                           "BLOCKXSIZE=256",
                           "BLOCKYSIZE=256",
                           bandInterleaved ? "INTERLEAVE=BAND" : nullptr,
                           nullptr};
  // A missing GTiff driver and a failed Create both leave dataset null, and take the last GDAL
  // message as the reason.
  GDALDataset* dataset = driver == nullptr
                             ? nullptr
                             : driver->Create(path_.c_str(), g.cols, g.rows, bands, GdalType(type),
                                              const_cast<char**>(options));
  if (dataset == nullptr) {
    error_ = CPLGetLastErrorMsg();
  } else {
    // A north-up geotransform: origin at the top-left corner, with a negative y step.
    double transform[6] = {g.west, g.cellWidth, 0, g.north, 0, -g.cellHeight};
    dataset->SetGeoTransform(transform);
    if (!g.wkt.empty()) {
      OGRSpatialReference srs;
      // WKT that does not parse leaves the file without a CRS rather than failing the encoding.
      if (srs.importFromWkt(g.wkt.c_str()) == OGRERR_NONE) {
        dataset->SetSpatialRef(&srs);
      }
    }
  }
  CPLPopErrorHandler();
  dataset_ = dataset;
  if (dataset_ == nullptr) {
    throw MapError("cannot encode " + name_ + " as GeoTIFF: " + error_);
  }
}

GeoTiffBands::~GeoTiffBands() {
  if (dataset_ != nullptr) {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALClose(static_cast<GDALDataset*>(dataset_));
    CPLPopErrorHandler();
  }
  // Unlinking the in-memory file also covers an encoder dropped without Finish, which still holds
  // its dataset.
  VSIUnlink(path_.c_str());
}

void GeoTiffBands::Write(int band, const std::string& description,
                         const std::vector<double>& values) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // Bands are numbered from zero here and from one in GDAL. values must hold rows times cols
  // doubles, which GDAL converts to the band's type as it writes.
  GDALRasterBand* target = static_cast<GDALDataset*>(dataset_)->GetRasterBand(band + 1);
  target->SetNoDataValue(noData_);
  target->SetDescription(description.c_str());
  // A write only reads the buffer, which GDAL's one signature for both
  // directions takes as mutable.
  void* cells = const_cast<double*>(values.data());
  if (target->RasterIO(GF_Write, 0, 0, geometry_.cols, geometry_.rows, cells, geometry_.cols,
                       geometry_.rows, GDT_Float64, 0, 0) != CE_None &&
      error_.empty()) {
    error_ = CPLGetLastErrorMsg();
  }
  // A band of a file written band by band is packed now and leaves GDAL's
  // block cache (some percent of the memory), so the bands are not all held.
  if (bandInterleaved_ && error_.empty() && target->FlushCache() != CE_None) {
    error_ = CPLGetLastErrorMsg();
  }
  CPLPopErrorHandler();
  if (!error_.empty()) {
    throw MapError("cannot encode " + name_ + " as GeoTIFF: " + error_);
  }
}

MapFile GeoTiffBands::Finish() {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // The reset keeps stale errors from earlier calls out of the check after closing, which is the
  // step that writes the remaining tiles.
  CPLErrorReset();
  GDALClose(static_cast<GDALDataset*>(dataset_));  // closing writes the last tiles
  dataset_ = nullptr;
  if (error_.empty() && CPLGetLastErrorType() >= CE_Failure) {
    error_ = CPLGetLastErrorMsg();
  }
  CPLPopErrorHandler();
  std::string bytes;
  vsi_l_offset length = 0;
  // FALSE leaves the buffer owned by GDAL, so its bytes are copied before the in-memory file is
  // unlinked.
  if (GByte* data = VSIGetMemFileBuffer(path_.c_str(), &length, FALSE); data != nullptr) {
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  VSIUnlink(path_.c_str());
  // An empty buffer is treated as a failure even when GDAL reported none.
  if (!error_.empty() || bytes.empty()) {
    throw MapError("cannot encode " + name_ +
                   " as GeoTIFF: " + (error_.empty() ? std::string("no bytes") : error_));
  }
  return {name_, std::move(bytes)};
}

bool AsciiGridCanHold(const RasterGeometry& geometry) {
  // An ESRI ASCII grid has one cellsize, so only square cells fit.
  return geometry.cellWidth == geometry.cellHeight;
}

const char* FormatName(MapFormat format) {
  return format == MapFormat::GTiff ? "gtiff" : "asc";
}

std::vector<MapFile> EncodeLayer(const MapLayer& layer, const RasterGeometry& geometry,
                                 MapFormat format, const std::string& suffix) {
  // Every format other than GTiff is encoded as ESRI ASCII grids.
  return format == MapFormat::GTiff ? EncodeGeoTiff(layer, geometry, suffix)
                                    : EncodeAscii(layer, geometry, suffix);
}

}  // namespace xylor

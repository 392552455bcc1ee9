#include "maps/map_rasters.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <atomic>
#include <cstdio>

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
      break;
  }
  return GDT_Float64;
}

std::string ValueText(LayerType type, double value) {
  return type == LayerType::Float64 ? ShortestText(value)
                                    : std::to_string(static_cast<long long>(value));
}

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
  const std::string header = "ncols " + std::to_string(g.cols) + "\nnrows " +
                             std::to_string(g.rows) + "\nxllcorner " + ShortestText(g.west) +
                             "\nyllcorner " + ShortestText(g.north - g.rows * g.cellHeight) +
                             "\ncellsize " + ShortestText(g.cellWidth) + "\nNODATA_value " +
                             ValueText(layer.type, layer.noData) + "\n";
  for (const MapLayer::Band& band : layer.bands) {
    const std::string stem = layer.name + (band.key.empty() ? "" : "_" + band.key) + suffix;
    std::string text = header;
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
  RegisterGdal();
  static std::atomic<int> serial = 0;
  const std::string path = "/vsimem/xylor_map_" + std::to_string(++serial) + ".tif";
  CPLPushErrorHandler(CPLQuietErrorHandler);
  std::string error;
  {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* options[] = {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256",
                             nullptr};
    GDALDatasetUniquePtr dataset(
        driver == nullptr
            ? nullptr
            : driver->Create(path.c_str(), g.cols, g.rows, static_cast<int>(layer.bands.size()),
                             GdalType(layer.type), const_cast<char**>(options)));
    if (!dataset) {
      error = CPLGetLastErrorMsg();
    } else {
      double transform[6] = {g.west, g.cellWidth, 0, g.north, 0, -g.cellHeight};
      dataset->SetGeoTransform(transform);
      if (!g.wkt.empty()) {
        OGRSpatialReference srs;
        if (srs.importFromWkt(g.wkt.c_str()) == OGRERR_NONE) {
          dataset->SetSpatialRef(&srs);
        }
      }
      for (std::size_t b = 0; b < layer.bands.size() && error.empty(); ++b) {
        GDALRasterBand* band = dataset->GetRasterBand(static_cast<int>(b) + 1);
        band->SetNoDataValue(layer.noData);
        band->SetDescription(layer.bands[b].description.c_str());
        std::vector<double> values = layer.bands[b].values;
        if (band->RasterIO(GF_Write, 0, 0, g.cols, g.rows, values.data(), g.cols, g.rows,
                           GDT_Float64, 0, 0) != CE_None) {
          error = CPLGetLastErrorMsg();
        }
      }
      CPLErrorReset();
      dataset.reset();  // closing writes the last tiles
      if (error.empty() && CPLGetLastErrorType() >= CE_Failure) {
        error = CPLGetLastErrorMsg();
      }
    }
  }
  CPLPopErrorHandler();
  std::string bytes;
  vsi_l_offset length = 0;
  if (GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE); data != nullptr) {
    bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  }
  VSIUnlink(path.c_str());
  if (!error.empty() || bytes.empty()) {
    throw MapError("cannot encode " + layer.name +
                   " as GeoTIFF: " + (error.empty() ? std::string("no bytes") : error));
  }
  return {{layer.name + suffix + ".tif", std::move(bytes)}};
}

}  // namespace

bool AsciiGridCanHold(const RasterGeometry& geometry) {
  return geometry.cellWidth == geometry.cellHeight;
}

const char* FormatName(MapFormat format) {
  return format == MapFormat::GTiff ? "gtiff" : "asc";
}

std::vector<MapFile> EncodeLayer(const MapLayer& layer, const RasterGeometry& geometry,
                                 MapFormat format, const std::string& suffix) {
  return format == MapFormat::GTiff ? EncodeGeoTiff(layer, geometry, suffix)
                                    : EncodeAscii(layer, geometry, suffix);
}

}  // namespace xylor

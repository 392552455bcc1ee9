// The files of a map: each output layer as a GeoTIFF (DEFLATE, tiled, CRS and
// no-data set, one band per value) or as ESRI ASCII grids (one file per band,
// a ".prj" beside it when the grid has a CRS), encoded in memory so that a run
// writes nothing until every file is ready; and the VRT that mosaics tiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xylor {

enum class MapFormat { GTiff, Asc };

// The geometry of the rows a run covers.
struct RasterGeometry {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  double west = 0, north = 0;
  double cellWidth = 0, cellHeight = 0;
  std::string wkt;  // empty: no CRS
};

enum class LayerType { Float64, Int16, Byte };

struct MapLayer {
  std::string name;  // "index"
  LayerType type = LayerType::Float64;
  double noData = -9999;
  struct Band {
    std::string key;             // file name part for ASCII grids ("" for a single band)
    std::string description;     // GeoTIFF band description
    std::vector<double> values;  // rows * cols; noData where the grid has none
  };
  std::vector<Band> bands;
};

struct MapFile {
  std::string name;  // file name inside the output directory
  std::string bytes;
};

// The layer's files, names ending in suffix before the extension. Throws
// MapError when GDAL cannot encode it.
std::vector<MapFile> EncodeLayer(const MapLayer& layer, const RasterGeometry& geometry,
                                 MapFormat format, const std::string& suffix);

// A GeoTIFF written one band at a time, as EncodeLayer writes one; with
// bandInterleaved each band's cells are compressed and left as they are
// written, so a file of many bands never holds them all in memory.
class GeoTiffBands {
 public:
  // Throws MapError when GDAL cannot make it.
  GeoTiffBands(std::string name, const RasterGeometry& geometry, int bands, LayerType type,
               double noData, bool bandInterleaved);
  ~GeoTiffBands();
  GeoTiffBands(const GeoTiffBands&) = delete;
  GeoTiffBands& operator=(const GeoTiffBands&) = delete;

  // band: 0-based; values: rows * cols. Throws MapError.
  void Write(int band, const std::string& description, const std::vector<double>& values);
  // Closes the file and hands it over. Throws MapError.
  MapFile Finish();

 private:
  std::string name_, path_;
  RasterGeometry geometry_;
  double noData_;
  bool bandInterleaved_;
  void* dataset_ = nullptr;  // GDALDataset
  std::string error_;
};

// Only a GeoTIFF keeps cells that are not square; an ASCII grid has one
// cell size.
bool AsciiGridCanHold(const RasterGeometry& geometry);

const char* FormatName(MapFormat format);

}  // namespace xylor

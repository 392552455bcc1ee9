// The elevation grid of a map: an ESRI ASCII grid through the model library's
// reader, any other raster through GDAL, north-up, with its coordinate
// reference system when the file declares one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xylor {

struct ElevationGrid {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  double west = 0;            // the grid's left edge, in its CRS
  double north = 0;           // the grid's top edge
  double cellWidth = 0;       // > 0
  double cellHeight = 0;      // > 0; rows run southward
  std::vector<float> values;  // rows * cols, row 0 the northernmost
  std::optional<double> noData;
  // The declared CRS as WKT (a GDAL raster's, an ASCII grid's ".prj"); empty
  // when none is declared.
  std::string crsWkt;
  bool asciiGrid = false;
  // An ESRI ASCII grid read as the model library reads it: 0 marks a cell
  // without data.
  bool zeroIsBlank = false;

  float At(std::int32_t row, std::int32_t col) const {
    return values[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                  static_cast<std::size_t>(col)];
  }
  // A cell with an altitude: finite, not the no-data value (nor a blank 0).
  // Cells at or below sea level are answered at their own altitude.
  bool Valid(std::int32_t row, std::int32_t col) const;
  double CentreX(std::int32_t col) const { return west + (col + 0.5) * cellWidth; }
  double CentreY(std::int32_t row) const { return north - (row + 0.5) * cellHeight; }
};

// Reads the grid; throws MapError naming the file and the reason (missing,
// damaged, rotated or south-up, too large, a ".prj" that is not a CRS).
ElevationGrid LoadElevationGrid(const std::string& path);

// GDAL's drivers, registered once per process.
void RegisterGdal();

}  // namespace xylor

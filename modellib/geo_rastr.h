// Elevation grids: ESRI ASCII grid files (".asc") in the East-North orientation
// of S-JTSK, where both coordinates are negative (easting = −Y, northing = −X
// of the Křovák projection), and the lookup of a cell at a geographic position.
#pragma once

#include <QString>

#include "common/xylor_assert.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace xylor {

class TGeoRastr {
 public:
  std::int32_t ncols = 0;
  std::int32_t nrows = 0;
  // nrows rows of ncols values, row by row; row 0 is the first data line of the
  // file, the northernmost row.
  std::vector<float> data;
  float nodataValue = 0;
  // Cells holding 0 count as having no data (how the model library uses grids).
  bool zeroIsBlank = true;
  double westEdge = 0;   // m, xllcorner
  double southEdge = 0;  // m, yllcorner
  double cellSize = 0;   // m

  float Cell(std::int32_t row, std::int32_t col) const {
    XYLOR_ASSERT(row >= 0 && row < nrows && col >= 0 && col < ncols, "grid cell within the grid");
    return data[static_cast<size_t>(row) * static_cast<size_t>(ncols) + static_cast<size_t>(col)];
  }

  // The value at longitude / latitude in degrees (projected by Křovák): none
  // outside the grid or where the cell holds no data.
  std::optional<float> ValueAt(double longitudeDeg, double latitudeDeg) const;
  // The same lookup for a position already in easting / northing, m.
  std::optional<float> ValueAtEN(double easting, double northing) const;
  // The cell's value as the file holds it, no-data values included; −1
  // outside the grid.
  float CellValueAt(double longitudeDeg, double latitudeDeg) const;
  float CellValueAtEN(double easting, double northing) const;

 private:
  struct Lookup {
    float value;
    bool valid;
  };
  Lookup Find(double easting, double northing) const;
};

// Limits that keep a damaged header from asking for unbounded memory.
inline constexpr std::int64_t kMaxGridCells = 100'000'000;  // 400 MB of values
inline constexpr std::int64_t kMaxGridFileBytes = std::int64_t{2} * 1024 * 1024 * 1024 - 1;
// A file that is not a regular file (a device, a pipe) is read only while its
// first bytes hold the six header lines; no valid header comes near this.
inline constexpr std::int64_t kGridHeaderWindow = 64 * 1024;

// Reads grid text (the content of an ".asc" file). Numbers go through the
// shared file conversion; a data line with fewer than ncols values leaves the
// rest of its row 0, while a missing data line is an error (a cut file). On
// failure *error (when given) says why.
std::optional<TGeoRastr> ReadGrid(std::string_view text, QString* error = nullptr);

// Reads the grid file: none when the name is empty, the file is missing,
// unreadable or malformed (*error says why), or its extension is not ".asc"
// (also shown as the warning "Unsupported raster format").
std::optional<TGeoRastr> ReadGridFile(const QString& fileName, QString* error = nullptr);

}  // namespace xylor

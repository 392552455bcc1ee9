// Feeds arbitrary bytes to the elevation grid reader and looks up a few cells
// of whatever it accepts.
#include "modellib/geo_rastr.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<xylor::TGeoRastr> grid = xylor::ReadGrid(text);
  if (grid) {
    const double edges[] = {grid->westEdge, grid->southEdge, grid->cellSize};
    for (double e : edges) {
      grid->ValueAtEN(e, -e);
      grid->ValueAtEN(grid->westEdge + e, grid->southEdge + e);
      grid->CellValueAtEN(e, e);
    }
    grid->ValueAt(15.0, 49.8);
  }
  return 0;
}

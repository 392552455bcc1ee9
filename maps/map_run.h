// Development maps: the location run of a model over every valid cell of an
// elevation grid, written as rasters in the grid's own geometry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "common/date_time.h"

namespace xylor {

// A map that cannot be made (bad input, a model that does not load, weather
// that does not reach the date, an output that cannot be written). Nothing of
// the run has been written.
class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option that does not fit the grid (more tiles than rows).
class MapOptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct MapTile {
  int index = 1;  // 1-based
  int count = 1;
};

struct MapOptions {
  std::string model;
  TDateTime date = 0;
  std::string dem;
  std::filesystem::path outDir = ".";
  int threads = 1;
  MapTile tile;
  std::string appdata;  // the model list's directory, ends with "/"
};

// Makes the map and returns the summary (JSON, one line), which is also
// written beside the rasters. Progress goes to err.
std::string RunMap(const MapOptions& options, std::ostream& err);

}  // namespace xylor

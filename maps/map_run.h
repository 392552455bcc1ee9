// Development maps: the location run of a model over every valid cell of an
// elevation grid, written as rasters in the grid's own geometry and CRS, with
// a quick-look picture and a summary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "maps/map_error.h"
#include "maps/map_rasters.h"

namespace xylor {

// The name of a stage step in the maps' files: stage 0 is the swarming
// onset ("onset"), stage k the step G = k / 2 ("g0_5", "g1", ...).
std::string StageKey(std::size_t stage);

struct MapTile {
  int index = 1;  // 1-based
  int count = 1;
};

struct MapOptions {
  std::string model;
  TDateTime date = 0;
  TDateTime endDate = 0;  // the library's end date; 0: the date
  // A series: a map of each date (ascending, of one year) in a folder of its
  // own named by the date, and the series' rasters in "series"; the date and
  // the end date are then unused.
  std::vector<TDateTime> dates;
  // An outlook map of the date: for each stage step after it that an analog
  // year reaches, "outlook/median_day_<step>" and "outlook/share_<step>".
  bool outlook = false;
  std::string dem;
  std::filesystem::path outDir = ".";
  MapFormat format = MapFormat::GTiff;
  int threads = 1;
  MapTile tile;
  // Cells of this value have no data, besides the value the grid declares
  // (a grid whose holes are -9999 or -32768 without a no-data tag).
  std::optional<double> noData;
  std::string appdata;  // the model list's directory, ends with "/"
  // SIGINT and SIGTERM stop the run while it lasts (the program's setting;
  // tests leave it off unless they raise a signal themselves).
  bool stopOnSignals = false;
  // Called after each cell with the number of cells done (tests).
  std::function<void(std::int64_t)> afterCell;
  // Called when the new set of files is complete, before it replaces the
  // output directory (tests).
  std::function<void(const std::filesystem::path&)> beforePublish;
};

// Makes the map and returns the summary (JSON), which is also written beside
// the rasters. Progress goes to err. Every file is encoded after the last
// cell and only then written, all of them published as one set (PublishFiles):
// the output directory is replaced whole, its other files carried over.
// Throws MapError (nothing written) or MapOptionError.
std::string RunMap(const MapOptions& options, std::ostream& err);

// Ends a running map as soon as the cells in progress are done; RunMap then
// throws MapError and writes nothing. Safe from a signal handler.
void RequestMapStop();

// After the N tile runs of --tile I/N into outDir: one VRT per output that
// mosaics the tiles, the quick-look and the summary of the whole grid. The
// VRTs read links of their own to the tile files, so a tile run afterwards
// leaves the published mosaic as it is. The tiles of a series are joined
// date by date (when outDir holds no map's tiles), the tiles of an outlook
// in outDir/outlook (beside a map's, or on their own: one VRT per median day
// and share of each step). Returns the map's summary, else the series' or
// the outlook's. Throws MapError when a tile is missing or cannot be read
// whole, or the tiles are not of one run.
std::string MosaicTiles(const std::filesystem::path& outDir, int count, std::ostream& err);

}  // namespace xylor

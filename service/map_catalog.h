// The maps a service offers: the folders `xylor map` published under one root
// folder, each a map whose id is its folder name, with their WGS 84 bounds, a
// legend matching the quick-look, and the index as a picture a web map lays
// over its base map. No HTTP here: the service's routes call these.
//
// Nothing outside a map's folder is ever read. An id is a name found by
// listing the root (never a path built from the client's text), not starting
// with a dot (publishing leaves ".NAME.xylor-map-XXXXXX" folders), naming a
// real folder, not a symbolic link. A file is one of a fixed set (summary.json,
// index.png, the raster outputs the summary lists), opened inside the opened
// folder without following a symbolic link, and only a regular file of bounded
// size is read. The hard links publishing makes to carry other files over are
// links to files that were in the folder already.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xylor {

// A map's file opened for sending from the disk: read in pieces, never whole.
// The descriptor is closed with the object.
struct ServedFile {
  ServedFile() = default;
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;
  ~ServedFile();
  int fd = -1;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;  // since 1970, UTC
  std::int64_t modifiedNanoseconds = 0;
  std::uint64_t inode = 0;
  std::string contentType;
};

class MapCatalog {
 public:
  // An empty root: a catalogue without maps. Throws MapError when root is
  // given but cannot be opened as a folder (the service then does not start).
  explicit MapCatalog(std::filesystem::path root);
  ~MapCatalog();
  MapCatalog(const MapCatalog&) = delete;
  MapCatalog& operator=(const MapCatalog&) = delete;

  // The body of GET /v1/maps: {"maps":[{"id","model","date","bounds"}],
  // "series":[{"id","model","run_id","dates":[{"date","map"}]}]}, maps newest
  // date first. A map whose index raster cannot be read has "bounds":null and
  // an "error". A folder of the root that `xylor map --dates` wrote into (its
  // date folders beside series/) is a series: each of its dates is a map
  // "FOLDER~DATE" with "series":"FOLDER", coloured over the series' index
  // range, and every other call takes that id as well. A folder of the root
  // where only `xylor map --outlook` was made (outlook/ without a map or a
  // series beside it) is a map of "kind":"outlook": its summary and outputs
  // are the outlook's, its layers the outlook's median days and shares; it
  // has no index, so no overlay, legend, tiles or cell answers (Unsupported).
  std::string ListJson() const;
  // The body of GET /v1/maps/{id}: id, model, date, bounds, the summary as
  // written, the legend, the overlay and quick-look paths (null when there is
  // none) and the outputs (the .tif/.asc/.prj files the summary lists that
  // are regular files of the folder; none for a mosaic, whose rasters are
  // VRTs). nullopt when there is no such map.
  std::optional<std::string> MapJson(std::string_view id) const;

  struct File {
    std::string bytes;
    std::string contentType;
  };
  // name: "index.png", "overlay.png" or one of the map's "outputs"; nullopt
  // when there is no such map or file (or it cannot be read).
  std::optional<File> FileOf(std::string_view id, std::string_view name) const;
  // The same files as FileOf that lie on the disk ("index.png" and the
  // outputs; not the drawn "overlay.png"), opened rather than read, of any
  // size. nullptr when FileOf has none.
  std::shared_ptr<const ServedFile> OpenFile(std::string_view id, std::string_view name) const;

  // The cell of a map under a WGS 84 point, found the way the overlay placed
  // the cells: {"id","model","date","cell":{"row","col","latitude",
  // "longitude"},"values":{output: value or null, ...}} with the value every
  // output raster stores there (a band of several as "name:band"). nullopt
  // when there is no such map. Throws MapError when a raster cannot be read.
  //
  // Found also tells where and for what the map's run answered the cell, so
  // the service can run the model there again: the position the run gave
  // the model (the library's own Krovak for an S-JTSK grid, so not quite
  // the WGS 84 centre), the altitude stored with the map (none in a map
  // made before maps recorded it), and the run's dates.
  struct Cell {
    enum class Status { Found, Outside, Unsupported };
    Status status = Status::Found;
    std::string json;  // Found: the answer
    std::string why;   // otherwise
    std::string model, date, endDate;
    std::optional<double> runLatitude, runLongitude;
    bool altitudeLayer = false;  // the map stores its cells' altitudes
    std::optional<double> altitude;
  };
  std::optional<Cell> CellOf(std::string_view id, double latitude, double longitude) const;

  // The XYZ tile z/x/y (Web Mercator, 256 pixels a side, PNG) of one of the
  // map's layers (an id LayersJson lists; "index" is the index in the map's
  // legend colours), each layer in the colours of its LayerPng picture,
  // transparent where it has no cell; drawn once and kept. No png when there
  // is no such map, layer or tile. Throws MapError when the layer's raster
  // cannot be read or is not of the map's grid. A grid longer than
  // kMaxOverlaySide cells a side is drawn from every n-th cell, as the
  // overlay is.
  struct TileImage {
    std::optional<std::string> png;
    bool unknownLayer = false;  // no png: the map is there, the layer is not
  };
  TileImage Tile(std::string_view id, int z, int x, int y, std::string_view layer = "index") const;
  static constexpr int kMaxTileZoom = 22;

  // The layers a map can be shown as, body of GET /v1/maps/{id}/layers:
  // {"id","layers":[{"id","title","kind","details","overlay"}]}. "index" is
  // always there; "stage_day_<step>" for each step of the stage-day rasters;
  // for a date of a series "generations" (band 1 of series/generations.tif);
  // with an outlook/ folder beside the map (in its folder, or in the series
  // folder for a date of a series) "median_day_<step>" and "share_<step>".
  // kind: "index", "day" (day of year), "generations" or "share" (0-1).
  // nullopt when there is no such map.
  std::optional<std::string> LayersJson(std::string_view id) const;
  // One layer: {"id","layer","title","kind","year","bounds","legend",
  // "overlay"}, each layer coloured over its own range of values (a day
  // layer's legend in days of the year "year"). nullopt when there is no
  // such map or layer; throws MapError when its raster cannot be read or is
  // not of the map's grid.
  std::optional<std::string> LayerJson(std::string_view id, std::string_view layer) const;
  // The layer's overlay (PNG) on the map's bounds, as overlay.png is.
  std::optional<std::string> LayerPng(std::string_view id, std::string_view layer) const;

  // Limits on what is read: the summary, a served file or the index raster.
  static constexpr std::uint64_t kMaxSummaryBytes = 1 << 20;
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;
  // The overlay's long side, in pixels.
  static constexpr int kMaxOverlaySide = 2048;

 private:
  // One answer from the root opened as rootFd.
  std::optional<std::string> MapJsonFrom(int rootFd, std::string_view id) const;
  std::optional<File> FileFrom(int rootFd, std::string_view id, std::string_view name) const;
  std::shared_ptr<const ServedFile> OpenFileFrom(int rootFd, std::string_view id,
                                                 std::string_view name) const;
  std::optional<Cell> CellFrom(int rootFd, std::string_view id, double latitude,
                               double longitude) const;
  std::optional<std::string> LayerAnswer(std::string_view id, std::string_view layer,
                                         bool json) const;

  struct State;
  std::filesystem::path root_;
  std::unique_ptr<State> state_;
};

}  // namespace xylor

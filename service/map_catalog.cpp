#include "service/map_catalog.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <dirent.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "common/replace_file.h"
#include "maps/cell_places.h"
#include "maps/elevation_grid.h"
#include "maps/map_error.h"
#include "maps/map_run.h"
#include "maps/quick_look.h"

namespace xylor {
namespace {

// A file descriptor closed on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What makes one publication of a map: publishing puts a new folder in the
// old one's place, and the summary changes with every run.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t summarySeconds = 0, summaryNanoseconds = 0;
  off_t summarySize = 0;
  // The colours' range when the map is a date of a series (below).
  double legendLow = 0, legendHigh = 0;
  bool operator==(const Identity&) const = default;
};

// What is costly to make, once per publication.
struct Rendered {
  struct Bounds {
    double south = 0, west = 0, north = 0, east = 0;
  };
  std::optional<Bounds> bounds;
  std::string overlay;  // PNG bytes
  std::string error;    // why there are no bounds / overlay
};

// A map folder as it is on the disk now.
struct OpenMap {
  std::string id;
  Fd folder;
  Identity identity;
  rapidjson::Document summary;
  std::vector<std::string> files;  // the summary's, plain names only
  // A date of a series is coloured over the whole series' range, so the
  // colours of its dates compare.
  std::optional<std::pair<double, double>> seriesRange;
  // The output folder of the run that wrote the map, which may hold its
  // outlook/ (and, for a date of a series, series/): the map's own folder,
  // or the series folder for a date of a series.
  Fd outputFolder;
  bool seriesDate = false;
  // An output folder where only an outlook was made: the map is its
  // outlook/ folder (summary and files), without an index; its layers are
  // the outlook's.
  bool outlookOnly = false;
};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, std::string_view text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// A name JSON can carry as it is: valid UTF-8 without control characters.
bool JsonSafe(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>
      w(buffer);
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; }) &&
         w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// A file name of the folder itself: no path, no hidden or special entry.
bool PlainName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name.front() != '.' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         JsonSafe(name);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The outputs a map serves: its rasters and their projection files.
bool IsOutput(std::string_view name) {
  return EndsWith(name, ".tif") || EndsWith(name, ".asc") || EndsWith(name, ".prj");
}

std::string ContentType(std::string_view name) {
  if (EndsWith(name, ".png")) {
    return "image/png";
  }
  if (EndsWith(name, ".tif")) {
    return "image/tiff";
  }
  return "text/plain; charset=utf-8";
}

// The names of root's map folders: real folders, not links, no dot names.
std::vector<std::string> MapFolders(int rootFd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) {
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat st {};
    if (PlainName(name) && ::fstatat(rootFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  return names;
}

// The map folder name of the folder dirFd, known to clients as id.
std::optional<OpenMap> OpenFolder(int dirFd, const std::string& name, const std::string& id) {
  OpenMap map;
  map.id = id;
  map.folder = Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat folder {
  }, summary{};
  if (map.folder.get() < 0 || ::fstat(map.folder.get(), &folder) != 0 ||
      ::fstatat(map.folder.get(), "summary.json", &summary, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(summary.st_mode)) {
    return std::nullopt;
  }
  map.identity = {folder.st_dev, folder.st_ino, summary.st_mtim.tv_sec, summary.st_mtim.tv_nsec,
                  summary.st_size};
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFileBytesAt(map.folder.get(), "summary.json", &bytes, &error,
                       MapCatalog::kMaxSummaryBytes)) {
    return std::nullopt;
  }
  const std::string text(bytes.begin(), bytes.end());
  map.summary.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      text.c_str(), text.size());
  if (map.summary.HasParseError() || !map.summary.IsObject()) {
    return std::nullopt;
  }
  for (const char* key : {"model", "date"}) {
    if (!map.summary.HasMember(key) || !map.summary[key].IsString()) {
      return std::nullopt;
    }
  }
  // The summary names the elevation grid as it was given to xylor map, often
  // a path on this machine: clients get its file name only.
  if (map.summary.HasMember("dem") && map.summary["dem"].IsString()) {
    const std::string name =
        std::filesystem::path(map.summary["dem"].GetString()).filename().string();
    map.summary["dem"].SetString(name.c_str(), static_cast<rapidjson::SizeType>(name.size()),
                                 map.summary.GetAllocator());
  }
  if (map.summary.HasMember("files") && map.summary["files"].IsArray()) {
    for (const auto& file : map.summary["files"].GetArray()) {
      if (file.IsString() && PlainName({file.GetString(), file.GetStringLength()})) {
        map.files.emplace_back(file.GetString(), file.GetStringLength());
      }
    }
  }
  return map;
}

bool Lists(const OpenMap& map, std::string_view name) {
  return std::find(map.files.begin(), map.files.end(), name) != map.files.end();
}

// A regular file of the folder now (not a link).
bool HasFile(const OpenMap& map, const std::string& name) {
  struct stat st {};
  return ::fstatat(map.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

std::vector<std::string> Outputs(const OpenMap& map) {
  std::vector<std::string> outputs;
  for (const std::string& file : map.files) {
    if (IsOutput(file) && HasFile(map, file)) {
      outputs.push_back(file);
    }
  }
  return outputs;
}

double SummaryNumber(const OpenMap& map, const char* key) {
  return map.summary.HasMember(key) && map.summary[key].IsNumber()
             ? map.summary[key].GetDouble()
             : std::numeric_limits<double>::quiet_NaN();
}

// The values the colours run between, as the quick-look took them.
std::pair<double, double> LegendRange(const OpenMap& map) {
  if (map.seriesRange) {
    return RampRange(map.seriesRange->first, map.seriesRange->second);
  }
  return RampRange(SummaryNumber(map, "index_min"), SummaryNumber(map, "index_max"));
}

// ----- The index raster, read from the folder's bytes in GDAL's memory.

// Files put into GDAL's in-memory file system for one read, removed after.
class MemoryFiles {
 public:
  MemoryFiles() {
    static std::atomic<int> serial = 0;
    directory_ = "/vsimem/xylor_map_catalog_" + std::to_string(++serial) + "/";
  }
  ~MemoryFiles() {
    // With whatever a driver may have added beside them.
    VSIRmdirRecursive(directory_.c_str());
  }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  void Add(const std::string& name, std::vector<std::uint8_t> bytes) {
    contents_.push_back(std::move(bytes));
    auto& data = contents_.back();
    VSILFILE* file = VSIFileFromMemBuffer((directory_ + name).c_str(), data.data(),
                                          static_cast<vsi_l_offset>(data.size()), FALSE);
    if (file == nullptr) {
      throw MapError("cannot hold " + name + " in memory");
    }
    VSIFCloseL(file);
    names_.push_back(name);
  }
  std::string Path(const std::string& name) const { return directory_ + name; }
  // The siblings GDAL may look at: only these, so it probes nothing else.
  std::vector<const char*> Siblings() const {
    std::vector<const char*> list;
    for (const std::string& name : names_) {
      list.push_back(name.c_str());
    }
    list.push_back(nullptr);
    return list;
  }

 private:
  std::string directory_;
  std::vector<std::string> names_;
  std::vector<std::vector<std::uint8_t>> contents_;
};

// The index as the overlay needs it: the grid's geometry and CRS, and the
// values of every step-th row and column (a large grid is sampled, not held
// whole: the overlay has at most kMaxOverlaySide pixels a side).
struct IndexRaster {
  ElevationGrid grid;  // the whole grid's geometry; no values
  std::int32_t step = 1;
  std::int32_t keptCols = 0;
  std::vector<double> kept;  // rows of keptCols values
  std::optional<double> noData;

  // The value of the cell (row, col) stands for, when it has one.
  std::optional<double> At(std::int32_t row, std::int32_t col) const {
    const double v =
        kept[static_cast<std::size_t>(row / step) * static_cast<std::size_t>(keptCols) +
             static_cast<std::size_t>(col / step)];
    if (!std::isfinite(v) || (noData && v == *noData)) {
      return std::nullopt;
    }
    return v;
  }
};

// A raster of the folder, open in memory (or, for a cell's values, where it
// lies: then `file` holds it open).
struct OpenRaster {
  Fd file;  // closed after the dataset
  std::unique_ptr<MemoryFiles> memory = std::make_unique<MemoryFiles>();
  GDALDatasetUniquePtr dataset;
  std::string name;
  ElevationGrid grid;  // geometry and CRS
  std::optional<double> noData;
};

void ReadGeometry(OpenRaster& raster, bool ascii);

// stem.tif or stem.asc (with stem.prj where there is one). Only these two
// drivers: they read no other file than the ones given (a VRT could point
// anywhere).
OpenRaster OpenRasterAt(int folderFd, const std::string& stem, bool ascii) {
  OpenRaster raster;
  raster.name = stem + (ascii ? ".asc" : ".tif");
  const char* driver = ascii ? "AAIGrid" : "GTiff";
  auto read = [&](const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!ReadFileBytesAt(folderFd, name, &bytes, &error, MapCatalog::kMaxFileBytes)) {
      throw MapError(error);
    }
    return bytes;
  };
  raster.memory->Add(raster.name, read(raster.name));
  struct stat st {};
  if (ascii && ::fstatat(folderFd, (stem + ".prj").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    raster.memory->Add(stem + ".prj", read(stem + ".prj"));
  }
  RegisterGdal();
  const char* drivers[] = {driver, nullptr};
  // GDAL reads an ASCII grid with decimals as Float32 unless told; a map's
  // index is written to the last digit, and a cell answered as stored.
  const char* asciiOptions[] = {"DATATYPE=Float64", nullptr};
  const std::vector<const char*> siblings = raster.memory->Siblings();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  raster.dataset.reset(GDALDataset::Open(raster.memory->Path(raster.name).c_str(),
                                         GDAL_OF_RASTER | GDAL_OF_READONLY, drivers,
                                         ascii ? asciiOptions : nullptr, siblings.data()));
  const std::string why = CPLGetLastErrorMsg();
  CPLPopErrorHandler();
  if (!raster.dataset || raster.dataset->GetRasterCount() < 1) {
    throw MapError(raster.name + " cannot be read" + (why.empty() ? std::string() : ": " + why));
  }
  ReadGeometry(raster, ascii);
  return raster;
}

OpenRaster OpenRasterFile(const OpenMap& map, const std::string& stem, bool ascii) {
  return OpenRasterAt(map.folder.get(), stem, ascii);
}

void ReadGeometry(OpenRaster& raster, bool ascii) {
  double t[6] = {};
  if (raster.dataset->GetGeoTransform(t) != CE_None || t[2] != 0 || t[4] != 0 || t[1] <= 0 ||
      t[5] >= 0) {
    throw MapError(raster.name + " is not a north-up grid");
  }
  ElevationGrid& grid = raster.grid;
  grid.cols = raster.dataset->GetRasterXSize();
  grid.rows = raster.dataset->GetRasterYSize();
  grid.west = t[0], grid.north = t[3], grid.cellWidth = t[1], grid.cellHeight = -t[5];
  grid.asciiGrid = ascii;
  if (const OGRSpatialReference* srs = raster.dataset->GetSpatialRef()) {
    char* wkt = nullptr;
    srs->exportToWkt(&wkt);
    grid.crsWkt = wkt != nullptr ? wkt : "";
    CPLFree(wkt);
  }
  int hasNoData = 0;
  const double noData = raster.dataset->GetRasterBand(1)->GetNoDataValue(&hasNoData);
  if (hasNoData) {
    raster.noData = noData;
  }
}

// A GeoTIFF of the folder read where it lies: opened without following a
// link and handed to GDAL as that open file, so reading one cell reads the
// block that holds it, not the whole file.
OpenRaster OpenTiffInPlace(const OpenMap& map, const std::string& name) {
  OpenRaster raster;
  raster.name = name;
  raster.file = Fd(::openat(map.folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (raster.file.get() < 0 || ::fstat(raster.file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw MapError(name + " cannot be opened");
  }
  RegisterGdal();
  const char* drivers[] = {"GTiff", nullptr};
  const char* siblings[] = {nullptr};  // nothing beside it is looked at
  const std::string path = "/proc/self/fd/" + std::to_string(raster.file.get());
  CPLPushErrorHandler(CPLQuietErrorHandler);
  raster.dataset.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers,
                                         nullptr, siblings));
  const std::string why = CPLGetLastErrorMsg();
  CPLPopErrorHandler();
  if (!raster.dataset || raster.dataset->GetRasterCount() < 1) {
    throw MapError(name + " cannot be read" + (why.empty() ? std::string() : ": " + why));
  }
  ReadGeometry(raster, false);
  return raster;
}

// The map's index: its one raster, or for a mosaic of tiles (whose VRT is not
// opened) the tiles' rasters joined by their rows.
IndexRaster Sample(const std::vector<OpenRaster>& parts, int band);

IndexRaster ReadIndex(const OpenMap& map) {
  std::vector<OpenRaster> parts;
  if (Lists(map, "index.tif") || Lists(map, "index.asc")) {
    parts.push_back(OpenRasterFile(map, "index", !Lists(map, "index.tif")));
  } else {
    const std::string tile = map.summary.HasMember("tile") && map.summary["tile"].IsString()
                                 ? map.summary["tile"].GetString()
                                 : std::string();
    int count = 0;
    if (!Lists(map, "index.vrt") || std::sscanf(tile.c_str(), "mosaic of %d", &count) != 1 ||
        count < 2 || count > 10000) {
      throw MapError("the map has no index raster (index.tif or index.asc) to show");
    }
    const bool ascii = map.summary.HasMember("format") && map.summary["format"].IsString() &&
                       std::string_view(map.summary["format"].GetString()) == "asc";
    for (int k = 1; k <= count; ++k) {
      parts.push_back(OpenRasterFile(
          map, "index_tile" + std::to_string(k) + "of" + std::to_string(count), ascii));
    }
  }
  return Sample(parts, 1);
}

// The values of band of the rasters parts, the rows of one grid in order,
// at every step-th row and column.
IndexRaster Sample(const std::vector<OpenRaster>& parts, int band) {
  IndexRaster index;
  index.grid = parts.front().grid;
  index.noData = parts.front().noData;
  if (band < 1 || band > parts.front().dataset->GetRasterCount()) {
    throw MapError(parts.front().name + " has no band " + std::to_string(band));
  }
  if (band != 1) {
    int hasNoData = 0;
    const double noData = parts.front().dataset->GetRasterBand(band)->GetNoDataValue(&hasNoData);
    index.noData = hasNoData ? std::optional(noData) : std::nullopt;
  }
  ElevationGrid& grid = index.grid;
  std::vector<std::int32_t> firstRows;
  grid.rows = 0;
  for (const OpenRaster& part : parts) {
    const double first = (grid.north - part.grid.north) / grid.cellHeight;
    if (part.grid.cols != grid.cols || part.grid.west != grid.west ||
        part.grid.cellWidth != grid.cellWidth || part.grid.cellHeight != grid.cellHeight ||
        part.grid.crsWkt != grid.crsWkt || part.noData != index.noData ||
        std::fabs(first - grid.rows) > 1e-6) {
      throw MapError("the map's tiles are not the rows of one grid (" + part.name + ")");
    }
    firstRows.push_back(grid.rows);
    grid.rows += part.grid.rows;
  }
  // About one kept cell per overlay pixel at most.
  constexpr std::int32_t kMaxKept = MapCatalog::kMaxOverlaySide;
  index.step = std::max(1, (std::max(grid.cols, grid.rows) + kMaxKept - 1) / kMaxKept);
  index.keptCols = (grid.cols + index.step - 1) / index.step;
  const std::int32_t keptRows = (grid.rows + index.step - 1) / index.step;
  index.kept.resize(static_cast<std::size_t>(index.keptCols) * static_cast<std::size_t>(keptRows));
  std::vector<double> line(static_cast<std::size_t>(grid.cols));
  std::size_t part = 0;
  for (std::int32_t k = 0; k < keptRows; ++k) {
    // The middle row of the step's rows (the last row for a short step).
    const std::int32_t row = std::min(k * index.step + index.step / 2, grid.rows - 1);
    while (row >= firstRows[part] + parts[part].grid.rows) {
      ++part;
    }
    if (parts[part].dataset->GetRasterBand(band)->RasterIO(GF_Read, 0, row - firstRows[part],
                                                           grid.cols, 1, line.data(), grid.cols, 1,
                                                           GDT_Float64, 0, 0) != CE_None) {
      throw MapError(parts[part].name + " cannot be read: " + std::string(CPLGetLastErrorMsg()));
    }
    for (std::int32_t j = 0; j < index.keptCols; ++j) {
      index.kept[static_cast<std::size_t>(k) * static_cast<std::size_t>(index.keptCols) +
                 static_cast<std::size_t>(j)] =
          line[static_cast<std::size_t>(std::min(j * index.step + index.step / 2, grid.cols - 1))];
    }
  }
  return index;
}

// ----- Bounds and overlay.

// The grid's outline, sampled along each edge, through the placement the
// map used, so the box holds every cell where the model put it.
Rendered::Bounds OutlineBounds(const ElevationGrid& grid, const CellPlaces& places) {
  constexpr int kPerEdge = 32;
  const double east = grid.west + grid.cols * grid.cellWidth;
  const double south = grid.north - grid.rows * grid.cellHeight;
  Rendered::Bounds b{90, 180, -90, -180};
  auto take = [&](double x, double y) {
    const auto point = places.At(x, y);
    if (!point || !std::isfinite(point->longitude) || !std::isfinite(point->latitude)) {
      throw MapError("the grid's outline cannot be converted to longitude/latitude");
    }
    b.south = std::min(b.south, point->latitude), b.north = std::max(b.north, point->latitude);
    b.west = std::min(b.west, point->longitude), b.east = std::max(b.east, point->longitude);
  };
  for (int k = 0; k <= kPerEdge; ++k) {
    const double f = static_cast<double>(k) / kPerEdge;
    const double x = grid.west + f * (east - grid.west), y = south + f * (grid.north - south);
    take(x, grid.north), take(x, south), take(grid.west, y), take(east, y);
  }
  return b;
}

// Web Mercator's northing of a latitude (in units of the sphere's radius),
// within the latitudes the projection shows.
double MercatorY(double latitude) {
  constexpr double kLimit = 85.05112878;
  const double phi = std::clamp(latitude, -kLimit, kLimit) * std::numbers::pi / 180;
  return std::log(std::tan(std::numbers::pi / 4 + phi / 2));
}

double MercatorLatitude(double y) {
  return std::atan(std::sinh(y)) * 180 / std::numbers::pi;
}

// The index on the bounds in Web Mercator: columns evenly spaced in
// longitude, rows in Mercator northing, each pixel the colour of the cell its
// centre falls in, transparent outside the grid and where there is no value.
// Colours a pixel by the cell of the raster at grid coordinates (gx, gy);
// one outside the grid or without a value stays transparent.
void PaintCell(QRgb& pixel, const IndexRaster& raster, double gx, double gy, double low,
               double high) {
  const ElevationGrid& grid = raster.grid;
  const double col = std::floor((gx - grid.west) / grid.cellWidth);
  const double row = std::floor((grid.north - gy) / grid.cellHeight);
  if (!(col >= 0 && col < grid.cols && row >= 0 && row < grid.rows)) {
    return;
  }
  if (const auto v = raster.At(static_cast<std::int32_t>(row), static_cast<std::int32_t>(col))) {
    const Rgb c = RampColour((*v - low) / (high - low));
    pixel = qRgba(c.red, c.green, c.blue, 255);
  }
}

std::string PngBytes(const QImage& image, const std::string& what) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    throw MapError(what + " cannot be encoded as PNG");
  }
  return bytes.toStdString();
}

std::string OverlayPng(const IndexRaster& raster, const CellPlaces& places,
                       const Rendered::Bounds& b, std::pair<double, double> range) {
  const ElevationGrid& grid = raster.grid;
  const double top = MercatorY(b.north), bottom = MercatorY(b.south);
  const double spanX = (b.east - b.west) * std::numbers::pi / 180, spanY = top - bottom;
  const double aspect = spanX > 0 && spanY > 0 ? spanX / spanY : 1;
  // About one pixel per cell, the long side at most kMaxOverlaySide.
  const double cells = static_cast<double>(grid.cols) * grid.rows;
  double w = std::sqrt(cells * aspect), h = std::sqrt(cells / aspect);
  const double shrink = std::min(1.0, MapCatalog::kMaxOverlaySide / std::max(w, h));
  const int width =
      std::clamp(static_cast<int>(std::lround(w * shrink)), 1, MapCatalog::kMaxOverlaySide);
  const int height =
      std::clamp(static_cast<int>(std::lround(h * shrink)), 1, MapCatalog::kMaxOverlaySide);
  const auto [low, high] = range;
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int py = 0; py < height; ++py) {
    const double latitude = MercatorLatitude(top - (py + 0.5) / height * spanY);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    for (int px = 0; px < width; ++px) {
      const double longitude = b.west + (px + 0.5) / width * (b.east - b.west);
      if (const auto xy = places.Project(longitude, latitude)) {
        PaintCell(line[px], raster, xy->first, xy->second, low, high);
      }
    }
  }
  return PngBytes(image, "the overlay");
}

// One 256-pixel tile of the XYZ scheme in Web Mercator (z/x/y as web maps
// and QGIS ask for them), each pixel the colour of the cell its centre falls
// in, transparent elsewhere.
std::string TilePng(const IndexRaster& raster, const CellPlaces& places, int z, int x, int y,
                    std::pair<double, double> range) {
  constexpr int kSide = 256;
  const double tiles = std::ldexp(1.0, z);
  const auto [low, high] = range;
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // PROJ at every 16th pixel centre, in one call; the pixels between are
  // interpolated (within 16 pixels the projection is straight to well under
  // a pixel at any zoom a map is looked at), and a block with a corner PROJ
  // cannot reach asks PROJ for each of its pixels.
  constexpr int kStep = 16, kLattice = kSide / kStep + 1;
  auto longitudeAt = [&](double px) { return (x + (px + 0.5) / kSide) / tiles * 360 - 180; };
  auto latitudeAt = [&](double py) {
    return MercatorLatitude(std::numbers::pi * (1 - 2 * (y + (py + 0.5) / kSide) / tiles));
  };
  std::vector<double> lx, ly;
  for (int j = 0; j < kLattice; ++j) {
    for (int i = 0; i < kLattice; ++i) {
      lx.push_back(longitudeAt(std::min(i * kStep, kSide - 1)));
      ly.push_back(latitudeAt(std::min(j * kStep, kSide - 1)));
    }
  }
  std::vector<bool> lok;
  places.ProjectMany(lx, ly, lok);
  auto at = [&](int i, int j) { return static_cast<std::size_t>(j * kLattice + i); };
  for (int py = 0; py < kSide; ++py) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    const int j = std::min(py / kStep, kLattice - 2);
    const double fv =
        (py - j * kStep) / static_cast<double>(std::min((j + 1) * kStep, kSide - 1) - j * kStep);
    for (int px = 0; px < kSide; ++px) {
      const int i = std::min(px / kStep, kLattice - 2);
      const double fu =
          (px - i * kStep) / static_cast<double>(std::min((i + 1) * kStep, kSide - 1) - i * kStep);
      double gx = 0, gy = 0;
      const std::size_t c00 = at(i, j), c10 = at(i + 1, j), c01 = at(i, j + 1),
                        c11 = at(i + 1, j + 1);
      if (lok[c00] && lok[c10] && lok[c01] && lok[c11]) {
        gx = (1 - fv) * ((1 - fu) * lx[c00] + fu * lx[c10]) +
             fv * ((1 - fu) * lx[c01] + fu * lx[c11]);
        gy = (1 - fv) * ((1 - fu) * ly[c00] + fu * ly[c10]) +
             fv * ((1 - fu) * ly[c01] + fu * ly[c11]);
      } else if (const auto xy = places.Project(longitudeAt(px), latitudeAt(py))) {
        gx = xy->first, gy = xy->second;
      } else {
        continue;
      }
      PaintCell(line[px], raster, gx, gy, low, high);
    }
  }
  return PngBytes(image, "a tile");
}

IndexRaster ReadBase(const OpenMap& map);

Rendered Render(const OpenMap& map) {
  Rendered rendered;
  try {
    const IndexRaster raster = ReadBase(map);
    // Drawn over a WGS 84 base map: S-JTSK grids by PROJ's transformation
    // with its datum shift, not the library's own Křovák (some 110 m off).
    const CellPlaces places(raster.grid, CellPlaces::Placement::Wgs84);
    rendered.bounds = OutlineBounds(raster.grid, places);
    if (!map.outlookOnly) {  // an outlook's layers are drawn each over its own values
      rendered.overlay = OverlayPng(raster, places, *rendered.bounds, LegendRange(map));
    }
  } catch (const std::exception& e) {
    rendered.bounds.reset();
    rendered.overlay.clear();
    rendered.error = e.what();
  }
  return rendered;
}

// The bounds from the grid the summary describes (the one `xylor map` placed
// its cells on and wrote into the index raster), without reading a raster:
// what the list of maps shows before an overlay is asked for. nullopt when
// the summary does not describe its grid.
std::optional<Rendered> SummaryOutline(const OpenMap& map) {
  if (!map.summary.HasMember("grid") || !map.summary["grid"].IsObject()) {
    return std::nullopt;
  }
  const rapidjson::Value& g = map.summary["grid"];
  for (const char* key : {"cols", "rows", "west", "north", "cell_width", "cell_height"}) {
    if (!g.HasMember(key) || !g[key].IsNumber()) {
      return std::nullopt;
    }
  }
  if (!g.HasMember("crs") || !g["crs"].IsString() || g["crs"].GetStringLength() == 0 ||
      !g["cols"].IsInt() || !g["rows"].IsInt() || g["cols"].GetInt() <= 0 ||
      g["rows"].GetInt() <= 0 || !(g["cell_width"].GetDouble() > 0) ||
      !(g["cell_height"].GetDouble() > 0)) {
    return std::nullopt;
  }
  ElevationGrid grid;
  grid.cols = g["cols"].GetInt();
  grid.rows = g["rows"].GetInt();
  grid.west = g["west"].GetDouble();
  grid.north = g["north"].GetDouble();
  grid.cellWidth = g["cell_width"].GetDouble();
  grid.cellHeight = g["cell_height"].GetDouble();
  grid.crsWkt = g["crs"].GetString();
  Rendered outline;
  try {
    outline.bounds = OutlineBounds(grid, CellPlaces(grid, CellPlaces::Placement::Wgs84));
  } catch (const std::exception&) {
    return std::nullopt;  // the raster then says why
  }
  return outline;
}

// A path segment as a URL carries it.
std::string UrlSegment(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

void WriteBounds(Writer& w, const Rendered& rendered) {
  w.Key("bounds");
  if (!rendered.bounds) {
    w.Null();
    w.Key("error");
    Text(w, rendered.error);
    return;
  }
  w.StartObject();
  w.Key("south"), w.Double(rendered.bounds->south);
  w.Key("west"), w.Double(rendered.bounds->west);
  w.Key("north"), w.Double(rendered.bounds->north);
  w.Key("east"), w.Double(rendered.bounds->east);
  w.EndObject();
}

// The keys every answer about a map starts with: its id, model and date
// (and its kind when it is an outlook only).
void WriteMapHead(Writer& w, const OpenMap& map) {
  w.Key("id"), Text(w, map.id);
  w.Key("model"), Text(w, map.summary["model"].GetString());
  w.Key("date"), Text(w, map.summary["date"].GetString());
  if (map.outlookOnly) {
    w.Key("kind"), Text(w, "outlook");
  }
}

std::string ColourText(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

struct LayerSource;

}  // namespace

// The renderings by map id, each for one publication; a later publication
// replaces it. A rendering in progress is shared, so callers wait for one
// rendering instead of making their own.
struct MapCatalog::State {
  struct Entry {
    Identity identity;
    std::shared_future<std::shared_ptr<const Rendered>> rendered;
  };
  std::mutex mutex;
  std::map<std::string, Entry, std::less<>> entries;

  std::shared_ptr<const Rendered> RenderedOf(const OpenMap& map) {
    std::promise<std::shared_ptr<const Rendered>> promise;
    std::shared_future<std::shared_ptr<const Rendered>> future;
    bool mine = false;
    {
      std::lock_guard lock(mutex);
      const auto it = entries.find(map.id);
      if (it != entries.end() && it->second.identity == map.identity) {
        future = it->second.rendered;
      } else {
        future = promise.get_future().share();
        entries.insert_or_assign(map.id, Entry{map.identity, future});
        mine = true;
      }
    }
    if (mine) {
      promise.set_value(std::make_shared<const Rendered>(Render(map)));
    }
    return future.get();
  }

  // What the list shows of a map: its rendering when one was made, else the
  // outline from its summary, else (no grid in the summary) a rendering.
  std::shared_ptr<const Rendered> ListedOf(const OpenMap& map) {
    {
      std::lock_guard lock(mutex);
      const auto it = entries.find(map.id);
      if (it != entries.end() && it->second.identity == map.identity &&
          it->second.rendered.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        return it->second.rendered.get();
      }
      const auto outline = outlines.find(map.id);
      if (outline != outlines.end() && outline->second.first == map.identity) {
        return outline->second.second;
      }
    }
    if (std::optional<Rendered> outline = SummaryOutline(map)) {
      auto shared = std::make_shared<const Rendered>(std::move(*outline));
      std::lock_guard lock(mutex);
      outlines.insert_or_assign(map.id, std::pair(map.identity, shared));
      return shared;
    }
    return RenderedOf(map);
  }

  // Forgets the maps that are gone.
  void Keep(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex);
    auto gone = [&](const auto& entry) {
      return std::find(ids.begin(), ids.end(), entry.first) == ids.end();
    };
    std::erase_if(entries, gone);
    std::erase_if(outlines, gone);
  }
  std::map<std::string, std::pair<Identity, std::shared_ptr<const Rendered>>, std::less<>> outlines;

  // What tiles are drawn from: the index and its placement, for the few maps
  // asked last (a map's raster is read once, not per tile).
  struct TileSource {
    std::string id;
    Identity identity;
    std::shared_ptr<const IndexRaster> raster;
    std::shared_ptr<const CellPlaces> places;
    // Where the map's run placed the cells (CellPlaces' default).
    std::shared_ptr<const CellPlaces> runPlaces;
    // The grid's outline in WGS 84, as the overlay's bounds; none when it
    // cannot be converted.
    std::optional<Rendered::Bounds> bounds;
  };
  static constexpr std::size_t kTileSources = 4;
  static constexpr std::size_t kTiles = 2048;
  std::mutex tileMutex;
  std::vector<TileSource> sources;  // most recent last
  // Drawn tiles by map id, publication and z/x/y, most recent last.
  std::vector<std::pair<std::string, std::string>> tiles;

  TileSource SourceOf(const OpenMap& map) {
    {
      std::lock_guard lock(tileMutex);
      for (auto it = sources.begin(); it != sources.end(); ++it) {
        if (it->id == map.id && it->identity == map.identity) {
          TileSource found = *it;
          sources.erase(it);
          sources.push_back(found);
          return found;
        }
      }
    }
    auto raster = std::make_shared<const IndexRaster>(ReadBase(map));
    auto places = std::make_shared<const CellPlaces>(raster->grid, CellPlaces::Placement::Wgs84);
    auto runPlaces = std::make_shared<const CellPlaces>(raster->grid);
    std::optional<Rendered::Bounds> bounds;
    try {
      bounds = OutlineBounds(raster->grid, *places);
    } catch (const MapError&) {
      // Tiles then say why; a cell is still found.
    }
    TileSource source{
        map.id, map.identity, std::move(raster), std::move(places), std::move(runPlaces), bounds};
    std::lock_guard lock(tileMutex);
    std::erase_if(sources, [&](const TileSource& s) { return s.id == map.id; });
    sources.push_back(source);
    if (sources.size() > kTileSources) {
      sources.erase(sources.begin());
    }
    return source;
  }

  std::optional<std::string> CachedTile(const std::string& key) {
    std::lock_guard lock(tileMutex);
    for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
      if (it->first == key) {
        return it->second;
      }
    }
    return std::nullopt;
  }
  void KeepTile(std::string key, std::string png) {
    std::lock_guard lock(tileMutex);
    tiles.emplace_back(std::move(key), std::move(png));
    if (tiles.size() > kTiles) {
      tiles.erase(tiles.begin(), tiles.begin() + static_cast<std::ptrdiff_t>(kTiles / 4));
    }
  }

  // The layers drawn last, by map id, publication, layer and its file.
  struct LayerPicture {
    std::pair<double, double> range;
    std::string png;
  };
  static constexpr std::size_t kLayerPictures = 32;
  std::mutex layerMutex;
  std::vector<std::pair<std::string, std::shared_ptr<const LayerPicture>>> pictures;

  // The layer's picture and range; throws MapError when it cannot be drawn.
  std::shared_ptr<const LayerPicture> PictureOf(const OpenMap& map, const LayerSource& layer);

  // What a layer's picture and its tiles are both drawn from, for the few
  // layers asked last (by the key of LayerKey): its values, with the days
  // that stand for nothing made holes, and the range its colours run over.
  // A layer being read is shared, so the many tiles a web map asks at once
  // wait for one reading.
  struct LayerValues {
    std::shared_ptr<const IndexRaster> raster;
    std::pair<double, double> range;
  };
  static constexpr std::size_t kLayerValues = 4;
  // Most recent last.
  std::vector<std::pair<std::string, std::shared_future<LayerValues>>> values;

  // Throws MapError when the layer cannot be read or is not of the map's grid.
  LayerValues ValuesOf(const OpenMap& map, const LayerSource& layer, const std::string& key);
};

MapCatalog::MapCatalog(std::filesystem::path root)
    : root_(std::move(root)), state_(std::make_unique<State>()) {
  if (!root_.empty()) {
    const Fd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
      throw MapError("maps folder " + root_.string() + ": " + std::strerror(errno));
    }
  }
}

MapCatalog::~MapCatalog() = default;

namespace {

Fd OpenRoot(const std::filesystem::path& root) {
  return Fd(root.empty() ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A series run (`xylor map --dates`) publishes each date as a map folder of
// its output folder, beside `series/` and `outlook/`. With that output folder
// in the root as SERIES, the map of a date is known as "SERIES~DATE": '~'
// needs no escape in a URL, and a plain map folder of that very name, if
// any, is found first.
constexpr char kSeriesMark = '~';
constexpr std::string_view kSeriesFolder = "series";
constexpr std::string_view kOutlookFolder = "outlook";

// The folder that holds the map id names and the name there: the root and
// id itself, or a series folder and a date. The map need not be there now.
struct Place {
  Fd dir;
  std::string name;
  std::string series;  // the series folder, for a date of one
};

std::optional<Place> PlaceOf(int rootFd, std::string_view id) {
  if (rootFd < 0) {
    return std::nullopt;
  }
  const std::vector<std::string> names = MapFolders(rootFd);
  const std::size_t mark = id.rfind(kSeriesMark);
  if (mark != std::string_view::npos && std::find(names.begin(), names.end(), id) == names.end()) {
    const std::string series(id.substr(0, mark));
    const std::string date(id.substr(mark + 1));
    if (std::find(names.begin(), names.end(), series) != names.end() && PlainName(date) &&
        date != kSeriesFolder && date != kOutlookFolder) {
      Fd dir(::openat(rootFd, series.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (dir.get() >= 0 &&
          ::fstatat(dir.get(), std::string(kSeriesFolder).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode)) {
        return Place{std::move(dir), date, series};
      }
    }
  }
  // A map folder of the root, or one that is not there (now).
  return Place{Fd(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0)), std::string(id), {}};
}

void SeriesRange(int rootFd, const Place& place, OpenMap& map);
std::optional<OpenMap> OpenOutlookOnly(int dirFd, const std::string& name, const std::string& id);

// The map id names, when it names a map folder of the root or a date of a
// series folder of the root.
std::optional<OpenMap> Find(int rootFd, std::string_view id) {
  const std::optional<Place> place = PlaceOf(rootFd, id);
  if (!place) {
    return std::nullopt;
  }
  const std::vector<std::string> names = MapFolders(place->dir.get());
  const auto it = std::find(names.begin(), names.end(), place->name);
  if (it == names.end()) {
    return std::nullopt;
  }
  std::optional<OpenMap> map = OpenFolder(place->dir.get(), *it, std::string(id));
  if (!map && place->series.empty()) {
    map = OpenOutlookOnly(place->dir.get(), *it, std::string(id));
    if (map) {
      return map;
    }
  }
  if (map && !place->series.empty()) {
    SeriesRange(rootFd, *place, *map);
    map->seriesDate = true;
    map->outputFolder = Fd(::fcntl(place->dir.get(), F_DUPFD_CLOEXEC, 0));
  } else if (map) {
    map->outputFolder = Fd(::fcntl(map->folder.get(), F_DUPFD_CLOEXEC, 0));
  }
  return map;
}

// The folder the name id holds now, if any.
std::optional<std::pair<dev_t, ino_t>> FolderNow(const Place& place) {
  struct stat st {};
  if (::fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return std::pair(st.st_dev, st.st_ino);
}

// Where the file system cannot exchange two folders, publishing moves the old
// one aside to ".ID.xylor-map-XXXXXX-old" and then the new one in.
bool MovedAside(const Place& place) {
  const std::string prefix = "." + place.name + ".xylor-map-";
  DIR* dir = ::fdopendir(::fcntl(place.dir.get(), F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) {
    return false;
  }
  ::rewinddir(dir);
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    found = found || (name.starts_with(prefix) && name.ends_with("-old"));
  }
  ::closedir(dir);
  return found;
}

// Publishing puts a new folder in a map's place and then deletes the old one,
// so a reader that opened the old folder just before finds its files going.
// An answer that failed while the folder behind the name changed is asked
// again, of the folder the name holds now. A date of a series is published
// the same way inside the series folder.
template <typename Ask>
auto SettledAt(const std::optional<Place>& place, Ask ask) -> decltype(ask()) {
  constexpr int kAttempts = 50;
  for (int attempt = 1;; ++attempt) {
    const auto before = place ? FolderNow(*place) : std::nullopt;
    auto answer = ask();
    if (answer || attempt == kAttempts || !place) {
      return answer;
    }
    const auto after = FolderNow(*place);
    if (after) {
      if (after == before) {
        return answer;  // the same folder throughout: the answer stands
      }
    } else if (MovedAside(*place)) {
      ::usleep(2000);  // between the two renames
    } else {
      return answer;
    }
  }
}

template <typename Ask>
auto Settled(int rootFd, std::string_view id, Ask ask) -> decltype(ask()) {
  return SettledAt(PlaceOf(rootFd, id), ask);
}

// A series folder of the root as its series/summary.json tells it: the dates
// in order with each date's run id (empty when not recorded).
struct SeriesFolder {
  std::string name, model, runId;
  std::vector<std::pair<std::string, std::string>> dates;  // date, run id
};

std::optional<SeriesFolder> ReadSeries(int rootFd, const std::string& name) {
  const Fd folder(::openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    return std::nullopt;
  }
  const Fd series(::openat(folder.get(), std::string(kSeriesFolder).c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (series.get() < 0 || !ReadFileBytesAt(series.get(), "summary.json", &bytes, &error,
                                           MapCatalog::kMaxSummaryBytes)) {
    return std::nullopt;
  }
  rapidjson::Document summary;
  const std::string text(bytes.begin(), bytes.end());
  summary.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(
      text.c_str(), text.size());
  if (summary.HasParseError() || !summary.IsObject() || !summary.HasMember("model") ||
      !summary["model"].IsString() || !summary.HasMember("dates") || !summary["dates"].IsArray()) {
    return std::nullopt;
  }
  SeriesFolder result;
  result.name = name;
  result.model = summary["model"].GetString();
  if (summary.HasMember("series") && summary["series"].IsString()) {
    result.runId = summary["series"].GetString();
  }
  const rapidjson::Value* runIds =
      summary.HasMember("run_ids") && summary["run_ids"].IsArray() ? &summary["run_ids"] : nullptr;
  const auto& dates = summary["dates"].GetArray();
  for (rapidjson::SizeType k = 0; k < dates.Size(); ++k) {
    if (!dates[k].IsString() || !PlainName(dates[k].GetString())) {
      continue;
    }
    std::string runId;
    if (runIds != nullptr && k < runIds->Size() && (*runIds)[k].IsString()) {
      runId = (*runIds)[k].GetString();
    }
    result.dates.emplace_back(dates[k].GetString(), std::move(runId));
  }
  return result;
}

// A date left in a series folder by an earlier series run is a map of its
// own, not a date of the series.
bool OfSeries(const OpenMap& date, const std::string& runId) {
  const rapidjson::Value& summary = date.summary;
  return runId.empty() || !summary.HasMember("run_id") || !summary["run_id"].IsString() ||
         runId == summary["run_id"].GetString();
}

// The lowest and highest index of the dates of map's series, when map is
// one of them (its run id the one the series lists for its date).
void SeriesRange(int rootFd, const Place& place, OpenMap& map) {
  const std::optional<SeriesFolder> series = ReadSeries(rootFd, place.series);
  if (!series) {
    return;
  }
  double low = std::numeric_limits<double>::infinity(), high = -low;
  bool found = false;
  for (const auto& [date, runId] : series->dates) {
    std::optional<OpenMap> other;
    if (date == place.name) {
      found = OfSeries(map, runId);
    } else {
      other = OpenFolder(place.dir.get(), date, date);
      if (!other || !OfSeries(*other, runId)) {
        continue;
      }
    }
    const OpenMap& of = other ? *other : map;
    const double dateLow = SummaryNumber(of, "index_min");
    const double dateHigh = SummaryNumber(of, "index_max");
    if (std::isfinite(dateLow) && std::isfinite(dateHigh)) {
      low = std::min(low, dateLow);
      high = std::max(high, dateHigh);
    }
  }
  if (found && low <= high) {
    map.seriesRange = std::pair(low, high);
    std::tie(map.identity.legendLow, map.identity.legendHigh) = LegendRange(map);
  }
}

// ----- Layers: the map's other rasters, each coloured over its own values.

struct LayerSource {
  std::string id, title, kind;
  std::string folder;  // "": the map's folder; else a folder of its output folder
  std::string file;    // NAME.tif or NAME.asc
  int band = 1;
};

Fd OpenSubfolder(const OpenMap& map, const std::string& name) {
  return Fd(::openat(map.outputFolder.get(), name.c_str(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder beside the map as it is once settled: one moved aside by a
// publication in progress is waited for, as a map's folder is.
Fd OpenSettledSubfolder(const OpenMap& map, const std::string& name) {
  constexpr int kAttempts = 50;
  const Place place{Fd(::fcntl(map.outputFolder.get(), F_DUPFD_CLOEXEC, 0)), name, {}};
  for (int attempt = 1;; ++attempt) {
    Fd folder = OpenSubfolder(map, name);
    if (folder.get() >= 0 || attempt == kAttempts || !MovedAside(place)) {
      return folder;
    }
    ::usleep(2000);  // between the two renames
  }
}

// The output folder name of dirFd as a map when only an outlook was made
// there: no map's summary beside outlook/, and no series (whose dates show
// the outlook among their layers).
std::optional<OpenMap> OpenOutlookOnly(int dirFd, const std::string& name, const std::string& id) {
  OpenMap outer;
  outer.outputFolder =
      Fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (outer.outputFolder.get() < 0 ||
      ::fstatat(outer.outputFolder.get(), "summary.json", &st, AT_SYMLINK_NOFOLLOW) == 0 ||
      ::fstatat(outer.outputFolder.get(), std::string(kSeriesFolder).c_str(), &st,
                AT_SYMLINK_NOFOLLOW) == 0) {
    return std::nullopt;
  }
  if (OpenSettledSubfolder(outer, std::string(kOutlookFolder)).get() < 0) {
    return std::nullopt;
  }
  std::optional<OpenMap> map =
      OpenFolder(outer.outputFolder.get(), std::string(kOutlookFolder), id);
  if (map) {
    map->outlookOnly = true;
    map->outputFolder = std::move(outer.outputFolder);
  }
  return map;
}

// The plain names of the regular files of the folder dirFd.
std::vector<std::string> RegularFiles(int dirFd) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) {
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (PlainName(entry->d_name) &&
        ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return names;
}

// "onset" -> 0, "g1_5" -> 3: a step's place in the season; -1 for another
// name.
int StageOfKey(std::string_view key) {
  if (key == "onset") {
    return 0;
  }
  for (int stage = 1; stage <= 40; ++stage) {
    if (key == StageKey(static_cast<std::size_t>(stage))) {
      return stage;
    }
  }
  return -1;
}

std::string StageTitle(int stage) {
  if (stage == 0) {
    return "swarming onset";
  }
  std::string key = StageKey(static_cast<std::size_t>(stage)).substr(1);
  std::replace(key.begin(), key.end(), '_', '.');
  return "G " + key;
}

// The rasters of a single file per layer (a mosaic of tiles has its index
// only).
std::vector<LayerSource> LayersOf(const OpenMap& map) {
  std::vector<LayerSource> layers;
  if (!map.outlookOnly) {
    layers.push_back({"index", "index (G)", "index", "", "", 1});
  }
  if (map.outlookOnly) {
    // Its files are the outlook's, listed below.
  } else if (Lists(map, "stage_day.tif") && HasFile(map, "stage_day.tif")) {
    try {
      const OpenRaster raster = OpenTiffInPlace(map, "stage_day.tif");
      for (int b = 1; b <= raster.dataset->GetRasterCount(); ++b) {
        layers.push_back({"stage_day_" + StageKey(static_cast<std::size_t>(b - 1)),
                          "day: " + StageTitle(b - 1), "day", "", "stage_day.tif", b});
      }
    } catch (const MapError&) {
      // Not listed: the map's cell answer tells what is wrong with it.
    }
  } else {
    for (const std::string& file : map.files) {
      const std::string_view key = std::string_view(file).substr(
          std::min(file.size(), std::size_t{10}), file.size() >= 14 ? file.size() - 14 : 0);
      const int stage = StageOfKey(key);
      if (file.starts_with("stage_day_") && EndsWith(file, ".asc") && stage >= 0 &&
          HasFile(map, file)) {
        layers.push_back(
            {"stage_day_" + std::string(key), "day: " + StageTitle(stage), "day", "", file, 1});
      }
    }
  }
  if (map.seriesDate) {
    const Fd series = OpenSettledSubfolder(map, std::string(kSeriesFolder));
    struct stat st {};
    if (series.get() >= 0 &&
        ::fstatat(series.get(), "generations.tif", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      layers.push_back({"generations", "generations (season's end)", "generations",
                        std::string(kSeriesFolder), "generations.tif", 1});
    }
  }
  // The outlook of the run's date, when one was made into the same output
  // folder: a GeoTIFF before an ASCII grid of the same name.
  const Fd outlook = OpenSettledSubfolder(map, std::string(kOutlookFolder));
  if (outlook.get() >= 0) {
    std::vector<std::pair<std::tuple<int, int>, LayerSource>> found;
    const std::vector<std::string> files = RegularFiles(outlook.get());
    for (const std::string& file : files) {
      const bool tif = EndsWith(file, ".tif");
      if (!tif && !(EndsWith(file, ".asc") &&
                    std::find(files.begin(), files.end(),
                              file.substr(0, file.size() - 4) + ".tif") == files.end())) {
        continue;
      }
      const std::string stem = file.substr(0, file.size() - 4);
      for (const auto& [order, prefix, kind, title] :
           {std::tuple(0, std::string_view("median_day_"), "day", "outlook day: "),
            std::tuple(1, std::string_view("share_"), "share", "outlook share: ")}) {
        const int stage = stem.starts_with(prefix) ? StageOfKey(stem.substr(prefix.size())) : -1;
        if (stage >= 0) {
          found.push_back(
              {{order, stage},
               {stem, title + StageTitle(stage), kind, std::string(kOutlookFolder), file, 1}});
        }
      }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, layer] : found) {
      layers.push_back(std::move(layer));
    }
  }
  return layers;
}

// The layer's values as the overlay samples them. A layer of a folder beside
// the map is read again when that folder was published anew meanwhile.
IndexRaster ReadLayer(const OpenMap& map, const LayerSource& layer) {
  const std::string stem = layer.file.substr(0, layer.file.size() - 4);
  const bool ascii = EndsWith(layer.file, ".asc");
  auto read = [&](int folderFd) {
    std::vector<OpenRaster> parts;
    if (ascii) {
      parts.push_back(OpenRasterAt(folderFd, stem, true));
    } else {
      // A GeoTIFF the folder lists; read whole into memory as the index is.
      parts.push_back(OpenRasterAt(folderFd, stem, false));
    }
    return Sample(parts, layer.band);
  };
  if (layer.folder.empty()) {
    return read(map.folder.get());
  }
  std::string error;
  const std::optional<IndexRaster> raster =
      SettledAt(Place{Fd(::fcntl(map.outputFolder.get(), F_DUPFD_CLOEXEC, 0)), layer.folder, {}},
                [&]() -> std::optional<IndexRaster> {
                  try {
                    const Fd dir = OpenSettledSubfolder(map, layer.folder);
                    if (dir.get() < 0) {
                      throw MapError(layer.folder + "/ cannot be opened");
                    }
                    return read(dir.get());
                  } catch (const MapError& e) {
                    error = e.what();
                    return std::nullopt;
                  }
                });
  if (!raster) {
    throw MapError(error);
  }
  return *raster;
}

// The values a layer's colours run between; values that stand for nothing
// (a day 0: not reached) become holes.
std::pair<double, double> LayerRange(const std::string& kind, IndexRaster& raster) {
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (double& v : raster.kept) {
    if (kind == "day" && v == 0) {
      v = std::numeric_limits<double>::quiet_NaN();
    }
    if (std::isfinite(v) && !(raster.noData && v == *raster.noData)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (kind == "share") {
    return {0, 1};
  }
  if (kind == "generations" || kind == "index") {
    return RampRange(low, high);
  }
  if (!(low <= high)) {
    return {1, 366};
  }
  return {low, std::max(high, low + 1)};
}

void WriteLegend(Writer& w, const std::string& title, std::pair<double, double> range) {
  const auto [low, high] = range;
  const std::span<const Rgb> stops = RampStops();
  w.Key("legend");
  w.StartObject();
  w.Key("title"), Text(w, title);
  w.Key("min"), w.Double(low);
  w.Key("max"), w.Double(high);
  w.Key("stops");
  w.StartArray();
  for (std::size_t k = 0; k < stops.size(); ++k) {
    w.StartObject();
    w.Key("value"), w.Double(low + (high - low) * static_cast<double>(k) / (stops.size() - 1));
    w.Key("color"), Text(w, ColourText(stops[k]));
    w.EndObject();
  }
  w.EndArray();
  w.Key("no_data_color"), Text(w, ColourText(NoDataColour()));
  w.EndObject();
}

// The raster a map is placed by: its index, or an outlook's first layer.
IndexRaster ReadBase(const OpenMap& map) {
  if (!map.outlookOnly) {
    return ReadIndex(map);
  }
  const std::vector<LayerSource> layers = LayersOf(map);
  if (layers.empty()) {
    throw MapError("the outlook has no raster to show (median_day_*.tif or .asc)");
  }
  return ReadLayer(map, layers.front());
}

bool SameGrid(const ElevationGrid& a, const ElevationGrid& b) {
  return a.cols == b.cols && a.rows == b.rows && a.west == b.west && a.north == b.north &&
         a.cellWidth == b.cellWidth && a.cellHeight == b.cellHeight && a.crsWkt == b.crsWkt;
}

// The map's id and publication, as what is drawn of it is kept by.
std::string MapKey(const OpenMap& map) {
  const Identity& i = map.identity;
  return map.id + "/" + std::to_string(i.device) + ":" + std::to_string(i.inode) + ":" +
         std::to_string(i.summarySeconds) + "." + std::to_string(i.summaryNanoseconds);
}

// A layer other than the index as what is drawn of it is kept by: the map's
// publication, the layer and its file as it is now (a folder beside the map
// is published on its own). Throws MapError when the file is not there.
std::string LayerKey(const OpenMap& map, const LayerSource& layer) {
  struct stat st {};
  const Fd sub = layer.folder.empty() ? Fd() : OpenSettledSubfolder(map, layer.folder);
  if (::fstatat(layer.folder.empty() ? map.folder.get() : sub.get(), layer.file.c_str(), &st,
                AT_SYMLINK_NOFOLLOW) != 0) {
    throw MapError(layer.file + " cannot be opened");
  }
  return MapKey(map) + "/" + layer.id + "/" + std::to_string(st.st_dev) + ":" +
         std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

}  // namespace

std::string MapCatalog::ListJson() const {
  struct Item {
    OpenMap map;
    std::shared_ptr<const Rendered> rendered;
    std::string series;  // the series folder of a date's map
  };
  struct Group {
    SeriesFolder folder;
    std::vector<std::pair<std::string, std::string>> maps;  // date, map id
  };
  std::vector<Item> items;
  std::vector<Group> groups;
  const Fd root = OpenRoot(root_);
  std::vector<std::string> ids;
  if (root.get() >= 0) {
    auto itemOf = [&](const std::string& id, bool whole) -> std::optional<Item> {
      std::optional<OpenMap> map = Find(root.get(), id);
      if (!map) {
        return std::nullopt;
      }
      Item item{std::move(*map), nullptr, {}};
      item.rendered = state_->ListedOf(item.map);
      if (whole && !item.rendered->bounds) {
        return std::nullopt;
      }
      return item;
    };
    // A map being published again is listed as it is once settled; one
    // that cannot be rendered is listed with its error.
    auto settled = [&](const std::string& id) -> std::optional<Item> {
      std::optional<Item> item = Settled(root.get(), id, [&] { return itemOf(id, true); });
      if (!item) {
        item = itemOf(id, false);
      }
      return item;
    };
    for (const std::string& name : MapFolders(root.get())) {
      ids.push_back(name);
      // A folder may hold a map and a series both.
      if (std::optional<Item> item = settled(name)) {
        items.push_back(std::move(*item));
      }
      std::optional<SeriesFolder> series = ReadSeries(root.get(), name);
      if (!series) {
        continue;
      }
      Group group{std::move(*series), {}};
      for (const auto& [date, runId] : group.folder.dates) {
        const std::string id = name + kSeriesMark + date;
        ids.push_back(id);
        std::optional<Item> item = settled(id);
        if (!item) {
          continue;
        }
        if (OfSeries(item->map, runId)) {
          item->series = name;
          group.maps.emplace_back(date, id);
        }
        items.push_back(std::move(*item));
      }
      if (!group.maps.empty()) {
        groups.push_back(std::move(group));
      }
    }
  }
  state_->Keep(ids);
  auto date = [](const Item& item) {
    return std::string_view(item.map.summary["date"].GetString());
  };
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    return std::tuple(date(b), a.map.id) < std::tuple(date(a), b.map.id);
  });
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("maps");
  w.StartArray();
  for (const Item& item : items) {
    w.StartObject();
    WriteMapHead(w, item.map);
    WriteBounds(w, *item.rendered);
    if (!item.series.empty()) {
      w.Key("series"), Text(w, item.series);
    }
    w.EndObject();
  }
  w.EndArray();
  w.Key("series");
  w.StartArray();
  for (const Group& group : groups) {
    w.StartObject();
    w.Key("id"), Text(w, group.folder.name);
    w.Key("model"), Text(w, group.folder.model);
    w.Key("run_id");
    group.folder.runId.empty() ? static_cast<void>(w.Null()) : Text(w, group.folder.runId);
    w.Key("dates");
    w.StartArray();
    for (const auto& [date, id] : group.maps) {
      w.StartObject();
      w.Key("date"), Text(w, date);
      w.Key("map"), Text(w, id);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<std::string> MapCatalog::MapJson(std::string_view id) const {
  const Fd root = OpenRoot(root_);
  return Settled(root.get(), id, [&] { return MapJsonFrom(root.get(), id); });
}

std::optional<std::string> MapCatalog::MapJsonFrom(int rootFd, std::string_view id) const {
  const std::optional<OpenMap> map = Find(rootFd, id);
  if (!map) {
    return std::nullopt;
  }
  const std::shared_ptr<const Rendered> rendered = state_->RenderedOf(*map);
  const std::string base = "/v1/maps/" + UrlSegment(map->id) + "/";
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  WriteMapHead(w, *map);
  WriteBounds(w, *rendered);
  w.Key("summary");
  map->summary.Accept(w);
  if (map->outlookOnly) {
    w.Key("legend"), w.Null();  // each layer has its own
  } else {
    WriteLegend(w, "index (G)", LegendRange(*map));
  }
  w.Key("overlay");
  rendered->overlay.empty() ? static_cast<void>(w.Null()) : Text(w, base + "overlay.png");
  w.Key("quick_look");
  Lists(*map, "index.png") && HasFile(*map, "index.png") ? Text(w, base + "index.png")
                                                         : static_cast<void>(w.Null());
  w.Key("outputs");
  w.StartArray();
  for (const std::string& output : Outputs(*map)) {
    Text(w, output);
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::optional<MapCatalog::Cell> MapCatalog::CellOf(std::string_view id, double latitude,
                                                   double longitude) const {
  const Fd root = OpenRoot(root_);
  return Settled(root.get(), id, [&] { return CellFrom(root.get(), id, latitude, longitude); });
}

std::optional<MapCatalog::Cell> MapCatalog::CellFrom(int rootFd, std::string_view id,
                                                     double latitude, double longitude) const {
  const std::optional<OpenMap> map = Find(rootFd, id);
  if (!map) {
    return std::nullopt;
  }
  Cell cell;
  if (map->outlookOnly) {
    cell.status = Cell::Status::Unsupported;
    cell.why =
        "the map is an outlook only: it has no index, so no cell of it is answered "
        "(its layers show the outlook)";
    return cell;
  }
  const bool tiff = Lists(*map, "index.tif");
  if (!tiff && !Lists(*map, "index.asc")) {
    cell.status = Cell::Status::Unsupported;
    cell.why = "the map is a mosaic of tiles: its cells are not served one by one";
    return cell;
  }
  auto open = [&](const std::string& name) {
    return tiff ? OpenTiffInPlace(*map, name)
                : OpenRasterFile(*map, name.substr(0, name.size() - 4), true);
  };
  const OpenRaster index = open(tiff ? "index.tif" : "index.asc");
  const ElevationGrid& grid = index.grid;
  // The click goes back to the grid the way the overlay placed the cells,
  // so the cell answered is the one whose colour was clicked. The placement
  // is kept with the map's tiles: making PROJ's transformation takes longer
  // than the rest of a click.
  const State::TileSource source = state_->SourceOf(*map);
  const CellPlaces& places = *source.places;
  const std::optional<std::pair<double, double>> xy = places.Project(longitude, latitude);
  const double col = xy ? std::floor((xy->first - grid.west) / grid.cellWidth) : -1;
  const double row = xy ? std::floor((grid.north - xy->second) / grid.cellHeight) : -1;
  if (!(col >= 0 && col < grid.cols && row >= 0 && row < grid.rows)) {
    cell.status = Cell::Status::Outside;
    cell.why = "the place lies outside the map";
    return cell;
  }
  const auto c = static_cast<int>(col), r = static_cast<int>(row);
  const double centreX = grid.west + (c + 0.5) * grid.cellWidth;
  const double centreY = grid.north - (r + 0.5) * grid.cellHeight;
  const std::optional<GeoPoint> centre = places.At(centreX, centreY);
  if (const std::optional<GeoPoint> run = source.runPlaces->At(centreX, centreY)) {
    cell.runLatitude = run->latitude;
    cell.runLongitude = run->longitude;
  }
  cell.model = map->summary["model"].GetString();
  cell.date = map->summary["date"].GetString();
  cell.endDate = map->summary.HasMember("end_date") && map->summary["end_date"].IsString()
                     ? map->summary["end_date"].GetString()
                     : cell.date;
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  WriteMapHead(w, *map);
  w.Key("cell");
  w.StartObject();
  w.Key("row"), w.Int(r);
  w.Key("col"), w.Int(c);
  w.Key("latitude"),
      centre ? static_cast<void>(w.Double(centre->latitude)) : static_cast<void>(w.Null());
  w.Key("longitude"),
      centre ? static_cast<void>(w.Double(centre->longitude)) : static_cast<void>(w.Null());
  w.EndObject();
  w.Key("values");
  w.StartObject();
  for (const std::string& name : Outputs(*map)) {
    if (!(EndsWith(name, tiff ? ".tif" : ".asc"))) {
      continue;
    }
    std::optional<OpenRaster> other;
    if (name != index.name) {
      other.emplace(open(name));
    }
    const OpenRaster& from = other ? *other : index;
    if (from.grid.cols != grid.cols || from.grid.rows != grid.rows) {
      continue;  // not of the map's grid
    }
    const std::string stem = name.substr(0, name.size() - 4);
    const int bands = from.dataset->GetRasterCount();
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBand* band = from.dataset->GetRasterBand(b);
      double value = 0;
      if (band->RasterIO(GF_Read, c, r, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) != CE_None) {
        throw MapError(name + " cannot be read: " + std::string(CPLGetLastErrorMsg()));
      }
      int hasNoData = 0;
      const double noData = band->GetNoDataValue(&hasNoData);
      const std::string description = band->GetDescription();
      const std::string key = bands == 1 ? stem
                              : JsonSafe(description) && !description.empty()
                                  ? stem + ":" + description
                                  : stem + ":" + std::to_string(b);
      w.Key(key.c_str(), static_cast<rapidjson::SizeType>(key.size()));
      cell.altitudeLayer = cell.altitudeLayer || key == "altitude";
      if (!std::isfinite(value) || (hasNoData && value == noData)) {
        w.Null();
      } else {
        w.Double(value);
        if (key == "altitude") {
          cell.altitude = value;
        }
      }
    }
  }
  w.EndObject();
  w.EndObject();
  cell.status = Cell::Status::Found;
  cell.json.assign(buffer.GetString(), buffer.GetSize());
  return cell;
}

MapCatalog::TileImage MapCatalog::Tile(std::string_view id, int z, int x, int y,
                                       std::string_view layerId) const {
  const std::int64_t count = std::int64_t{1} << std::clamp(z, 0, kMaxTileZoom);
  if (z < 0 || z > kMaxTileZoom || x < 0 || y < 0 || x >= count || y >= count) {
    return {};
  }
  const Fd root = OpenRoot(root_);
  bool unknownLayer = false;
  std::optional<std::string> error;
  std::optional<std::string> png = Settled(root.get(), id, [&]() -> std::optional<std::string> {
    unknownLayer = false;
    error.reset();
    const std::optional<OpenMap> map = Find(root.get(), id);
    if (!map) {
      return std::nullopt;
    }
    if (map->outlookOnly && layerId == "index") {  // an outlook alone has no index
      unknownLayer = true;
      return std::nullopt;
    }
    // The index is a layer of every other map: its tiles need no look at the others.
    std::optional<LayerSource> layer;
    if (layerId != "index") {
      std::vector<LayerSource> layers = LayersOf(*map);
      const auto it = std::find_if(layers.begin(), layers.end(),
                                   [&](const LayerSource& l) { return l.id == layerId; });
      if (it == layers.end()) {
        unknownLayer = true;
        return std::nullopt;
      }
      layer = std::move(*it);
    }
    try {
      const Identity& i = map->identity;
      const std::string layerKey = layer ? LayerKey(*map, *layer)
                                         : MapKey(*map) + "/index/" + std::to_string(i.legendLow) +
                                               ":" + std::to_string(i.legendHigh);
      const std::string key =
          layerKey + "/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
      if (std::optional<std::string> cached = state_->CachedTile(key)) {
        return cached;
      }
      // The map's index and placement, read once for all its tiles (not the
      // whole overlay picture drawn); a tile beside its bounds is empty.
      const State::TileSource source = state_->SourceOf(*map);
      if (!source.bounds) {
        throw MapError("the grid's outline cannot be converted to longitude/latitude");
      }
      const double tiles = std::ldexp(1.0, z);
      const double west = x / tiles * 360 - 180, east = (x + 1) / tiles * 360 - 180;
      const double north = MercatorLatitude(std::numbers::pi * (1 - 2 * y / tiles));
      const double south = MercatorLatitude(std::numbers::pi * (1 - 2 * (y + 1) / tiles));
      const Rendered::Bounds& b = *source.bounds;
      std::string drawn;
      if (east < b.west || west > b.east || north < b.south || south > b.north) {
        static const std::string empty = [] {
          QImage image(256, 256, QImage::Format_ARGB32);
          image.fill(Qt::transparent);
          QByteArray bytes;
          QBuffer buffer(&bytes);
          buffer.open(QIODevice::WriteOnly);
          image.save(&buffer, "PNG");
          return bytes.toStdString();
        }();
        drawn = empty;
      } else if (!layer) {
        drawn = TilePng(*source.raster, *source.places, z, x, y, LegendRange(*map));
      } else {
        // The values and range the layer's picture is drawn from.
        const State::LayerValues values = state_->ValuesOf(*map, *layer, layerKey);
        drawn = TilePng(*values.raster, *source.places, z, x, y, values.range);
      }
      state_->KeepTile(key, drawn);
      return drawn;
    } catch (const MapError& e) {
      error = e.what();
      return std::nullopt;
    }
  });
  if (!png && error) {
    throw MapError(*error);
  }
  return {std::move(png), !png && unknownLayer};
}

std::optional<MapCatalog::File> MapCatalog::FileOf(std::string_view id,
                                                   std::string_view name) const {
  const Fd root = OpenRoot(root_);
  return Settled(root.get(), id, [&] { return FileFrom(root.get(), id, name); });
}

std::optional<MapCatalog::File> MapCatalog::FileFrom(int rootFd, std::string_view id,
                                                     std::string_view name) const {
  const std::optional<OpenMap> map = Find(rootFd, id);
  if (!map) {
    return std::nullopt;
  }
  if (name == "overlay.png") {
    const std::shared_ptr<const Rendered> rendered = state_->RenderedOf(*map);
    if (rendered->overlay.empty()) {
      return std::nullopt;
    }
    return File{rendered->overlay, "image/png"};
  }
  if (!PlainName(name) || !Lists(*map, name) || !(name == "index.png" || IsOutput(name))) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFileBytesAt(map->folder.get(), std::string(name), &bytes, &error, kMaxFileBytes)) {
    return std::nullopt;
  }
  return File{std::string(bytes.begin(), bytes.end()), ContentType(name)};
}

ServedFile::~ServedFile() {
  if (fd >= 0) {
    ::close(fd);
  }
}

std::shared_ptr<const ServedFile> MapCatalog::OpenFile(std::string_view id,
                                                       std::string_view name) const {
  const Fd root = OpenRoot(root_);
  return Settled(root.get(), id, [&] { return OpenFileFrom(root.get(), id, name); });
}

std::shared_ptr<const ServedFile> MapCatalog::OpenFileFrom(int rootFd, std::string_view id,
                                                           std::string_view name) const {
  const std::optional<OpenMap> map = Find(rootFd, id);
  if (!map || !PlainName(name) || !Lists(*map, name) || !(name == "index.png" || IsOutput(name))) {
    return nullptr;
  }
  auto file = std::make_shared<ServedFile>();
  file->fd = ::openat(map->folder.get(), std::string(name).c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  struct stat st {};
  if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return nullptr;
  }
  file->size = static_cast<std::uint64_t>(st.st_size);
  file->modifiedSeconds = st.st_mtim.tv_sec;
  file->modifiedNanoseconds = st.st_mtim.tv_nsec;
  file->inode = static_cast<std::uint64_t>(st.st_ino);
  file->contentType = ContentType(name);
  return file;
}

std::shared_ptr<const MapCatalog::State::LayerPicture> MapCatalog::State::PictureOf(
    const OpenMap& map, const LayerSource& layer) {
  const std::shared_ptr<const Rendered> rendered = RenderedOf(map);
  if (!rendered->bounds) {
    throw MapError(rendered->error);
  }
  if (layer.kind == "index") {
    return std::make_shared<const LayerPicture>(LayerPicture{LegendRange(map), rendered->overlay});
  }
  const std::string key = LayerKey(map, layer);
  {
    std::lock_guard lock(layerMutex);
    for (const auto& [k, picture] : pictures) {
      if (k == key) {
        return picture;
      }
    }
  }
  const LayerValues layerValues = ValuesOf(map, layer, key);
  LayerPicture picture;
  picture.range = layerValues.range;
  picture.png =
      OverlayPng(*layerValues.raster, *SourceOf(map).places, *rendered->bounds, picture.range);
  auto shared = std::make_shared<const LayerPicture>(std::move(picture));
  std::lock_guard lock(layerMutex);
  pictures.emplace_back(key, shared);
  if (pictures.size() > kLayerPictures) {
    pictures.erase(pictures.begin());
  }
  return shared;
}

MapCatalog::State::LayerValues MapCatalog::State::ValuesOf(const OpenMap& map,
                                                           const LayerSource& layer,
                                                           const std::string& key) {
  std::promise<LayerValues> promise;
  std::shared_future<LayerValues> future;
  bool mine = false;
  {
    std::lock_guard lock(layerMutex);
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
    if (it != values.end()) {
      future = it->second;
      std::rotate(it, it + 1, values.end());
    } else {
      future = promise.get_future().share();
      values.emplace_back(key, future);
      if (values.size() > kLayerValues) {
        values.erase(values.begin());
      }
      mine = true;
    }
  }
  if (mine) {
    try {
      const TileSource source = SourceOf(map);
      IndexRaster raster = ReadLayer(map, layer);
      if (!SameGrid(raster.grid, source.raster->grid)) {
        throw MapError(layer.file + " is not of the map's grid");
      }
      LayerValues read;
      read.range = LayerRange(layer.kind, raster);
      read.raster = std::make_shared<const IndexRaster>(std::move(raster));
      promise.set_value(std::move(read));
    } catch (...) {
      // Those waiting get the failure; a later ask reads the layer again.
      {
        std::lock_guard lock(layerMutex);
        std::erase_if(values, [&](const auto& v) { return v.first == key; });
      }
      promise.set_exception(std::current_exception());
    }
  }
  return future.get();
}

std::optional<std::string> MapCatalog::LayersJson(std::string_view id) const {
  const Fd root = OpenRoot(root_);
  return Settled(root.get(), id, [&]() -> std::optional<std::string> {
    const std::optional<OpenMap> map = Find(root.get(), id);
    if (!map) {
      return std::nullopt;
    }
    const std::string base = "/v1/maps/" + UrlSegment(map->id) + "/layers/";
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("id"), Text(w, map->id);
    w.Key("layers");
    w.StartArray();
    for (const LayerSource& layer : LayersOf(*map)) {
      w.StartObject();
      w.Key("id"), Text(w, layer.id);
      w.Key("title"), Text(w, layer.title);
      w.Key("kind"), Text(w, layer.kind);
      w.Key("details"), Text(w, base + UrlSegment(layer.id));
      w.Key("overlay"), Text(w, base + UrlSegment(layer.id) + ".png");
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
  });
}

std::optional<std::string> MapCatalog::LayerJson(std::string_view id,
                                                 std::string_view layer) const {
  return LayerAnswer(id, layer, true);
}

std::optional<std::string> MapCatalog::LayerPng(std::string_view id, std::string_view layer) const {
  return LayerAnswer(id, layer, false);
}

std::optional<std::string> MapCatalog::LayerAnswer(std::string_view id, std::string_view name,
                                                   bool json) const {
  const Fd root = OpenRoot(root_);
  std::optional<std::string> error;
  std::optional<std::string> answer = Settled(root.get(), id, [&]() -> std::optional<std::string> {
    error.reset();
    const std::optional<OpenMap> map = Find(root.get(), id);
    if (!map) {
      return std::nullopt;
    }
    const std::vector<LayerSource> layers = LayersOf(*map);
    const auto layer = std::find_if(layers.begin(), layers.end(),
                                    [&](const LayerSource& l) { return l.id == name; });
    if (layer == layers.end()) {
      return std::nullopt;
    }
    std::shared_ptr<const State::LayerPicture> picture;
    try {
      picture = state_->PictureOf(*map, *layer);
    } catch (const MapError& e) {
      error = e.what();
      return std::nullopt;
    }
    if (!json) {
      return picture->png;
    }
    const std::string base = "/v1/maps/" + UrlSegment(map->id) + "/layers/";
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("id"), Text(w, map->id);
    w.Key("layer"), Text(w, layer->id);
    w.Key("title"), Text(w, layer->title);
    w.Key("kind"), Text(w, layer->kind);
    // Days of year are days of the map's year.
    w.Key("year"), w.Int(std::atoi(map->summary["date"].GetString()));
    WriteBounds(w, *state_->RenderedOf(*map));
    WriteLegend(w, layer->kind == "index" ? std::string("index (G)") : layer->title,
                picture->range);
    w.Key("overlay"), Text(w, base + UrlSegment(layer->id) + ".png");
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
  });
  if (!answer && error) {
    throw MapError(*error);
  }
  return answer;
}

}  // namespace xylor

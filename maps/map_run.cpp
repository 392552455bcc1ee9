#include "maps/map_run.h"

#include <QString>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "maps/cell_runner.h"
#include "modellib/geo_rastr.h"
#include "modellib/krovak.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"

namespace xylor {
namespace {

constexpr const char* kNoData = "-9999";

// Grids of the model library are in S-JTSK metres, where every coordinate of
// the country is hundreds of kilometres from the origin; a grid whose whole
// extent fits in degree ranges is taken as longitude / latitude instead.
bool IsGeographic(const TGeoRastr& grid) {
  const double east = grid.westEdge + grid.ncols * grid.cellSize;
  const double north = grid.southEdge + grid.nrows * grid.cellSize;
  return grid.westEdge >= -180 && east <= 180 && grid.southEdge >= -90 && north <= 90;
}

bool ValidCell(const TGeoRastr& grid, float value) {
  return value != grid.nodataValue && !(grid.zeroIsBlank && value == 0) && std::isfinite(value);
}

// The computation of one band of rows, shared among threads; the threads
// share the bookkeeping, the cell runner serialises the library's calls.
class MapRun {
 public:
  MapRun(CellRunner& runner, const TGeoRastr& grid, std::int32_t firstRow, std::int32_t lastRow,
         std::ostream& err)
      : runner_(runner),
        grid_(grid),
        firstRow_(firstRow),
        lastRow_(lastRow),
        geographic_(IsGeographic(grid)),
        err_(err),
        answers_(static_cast<std::size_t>(lastRow - firstRow) *
                 static_cast<std::size_t>(grid.ncols)) {
    for (std::int32_t r = firstRow; r < lastRow; ++r) {
      for (std::int32_t c = 0; c < grid.ncols; ++c) {
        valid_ += ValidCell(grid, grid.Cell(r, c)) ? 1 : 0;
      }
    }
  }

  void Run(int threads) {
    start_ = std::chrono::steady_clock::now();
    lastReport_ = start_;
    const std::int32_t rows = lastRow_ - firstRow_;
    threads = std::max(1, std::min(threads, rows));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) {
      workers.emplace_back([this, t, threads, rows] {
        Rows(firstRow_ + rows * t / threads, firstRow_ + rows * (t + 1) / threads);
      });
    }
    Rows(firstRow_, firstRow_ + rows / threads);
    for (std::thread& worker : workers) {
      worker.join();
    }
    if (!error_.empty()) {
      throw MapError(error_);
    }
    std::lock_guard lock(mutex_);
    Report(true);
  }

  const std::optional<CellAnswer>& Answer(std::int32_t row, std::int32_t col) const {
    return answers_[Slot(row, col)];
  }
  std::int64_t Valid() const { return valid_; }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::size_t Slot(std::int32_t row, std::int32_t col) const {
    return static_cast<std::size_t>(row - firstRow_) * static_cast<std::size_t>(grid_.ncols) +
           static_cast<std::size_t>(col);
  }

  void Rows(std::int32_t first, std::int32_t last) {
    for (std::int32_t r = first; r < last && !stop_; ++r) {
      for (std::int32_t c = 0; c < grid_.ncols && !stop_; ++c) {
        if (!ValidCell(grid_, grid_.Cell(r, c))) {
          continue;
        }
        std::string why;
        try {
          answers_[Slot(r, c)] = Cell(r, c);
        } catch (const std::exception& error) {
          why = error.what();
        }
        std::lock_guard lock(mutex_);
        if (!why.empty()) {
          if (error_.empty()) {
            error_ = "cell at row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                     ": " + why;
          }
          stop_ = true;
        } else {
          ++done_;
          Report(false);
        }
      }
    }
  }

  CellAnswer Cell(std::int32_t r, std::int32_t c) {
    const double x = grid_.westEdge + (c + 0.5) * grid_.cellSize;
    const double y = grid_.southEdge + (grid_.nrows - r - 0.5) * grid_.cellSize;
    std::optional<GeoPoint> place =
        geographic_ ? std::optional<GeoPoint>(GeoPoint{x, y}) : KrovakInverse(x, y);
    if (!place) {
      throw std::runtime_error("the centre " + ShortestText(x) + " " + ShortestText(y) +
                               " has no geographic position");
    }
    return runner_.Run(place->longitude, place->latitude, grid_.Cell(r, c));
  }

  // Called with the mutex held.
  void Report(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastReport_ < std::chrono::seconds(1)) {
      return;
    }
    lastReport_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    std::snprintf(line, sizeof line, "map: %lld of %lld cells, %.0f cells/s\n",
                  static_cast<long long>(done_), static_cast<long long>(valid_),
                  seconds > 0 ? static_cast<double>(done_) / seconds : 0.0);
    err_ << line << std::flush;
  }

  CellRunner& runner_;
  const TGeoRastr& grid_;
  std::int32_t firstRow_, lastRow_;
  bool geographic_;
  std::ostream& err_;
  std::vector<std::optional<CellAnswer>> answers_;
  std::int64_t valid_ = 0;
  std::int64_t done_ = 0;
  std::mutex mutex_;
  std::atomic<bool> stop_ = false;
  std::string error_;
  std::chrono::steady_clock::time_point start_, lastReport_;
};

template <typename Value>
std::string Raster(const TGeoRastr& grid, const MapRun& run, std::int32_t firstRow,
                   std::int32_t lastRow, Value value) {
  std::string text =
      "ncols " + std::to_string(grid.ncols) + "\nnrows " + std::to_string(lastRow - firstRow) +
      "\nxllcorner " + ShortestText(grid.westEdge) + "\nyllcorner " +
      ShortestText(grid.southEdge + (grid.nrows - lastRow) * grid.cellSize) + "\ncellsize " +
      ShortestText(grid.cellSize) + "\nNODATA_value " + kNoData + "\n";
  for (std::int32_t r = firstRow; r < lastRow; ++r) {
    for (std::int32_t c = 0; c < grid.ncols; ++c) {
      if (c > 0) {
        text += ' ';
      }
      const std::optional<CellAnswer>& answer = run.Answer(r, c);
      text += answer ? value(*answer) : std::string(kNoData);
    }
    text += '\n';
  }
  return text;
}

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') {
      quoted += '\\';
      quoted += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      quoted += escaped;
    } else {
      quoted += ch;
    }
  }
  return quoted + '"';
}

std::string JsonNumber(double value) {
  return std::isfinite(value) ? ShortestText(value) : std::string("null");
}

}  // namespace

std::string RunMap(const MapOptions& options, std::ostream& err) {
  const MapTile tile = options.tile;
  const std::filesystem::path& outDir = options.outDir;
  const std::string& demPath = options.dem;

  // Every check that can fail comes before the first cell, and nothing is
  // written before the last one.
  std::error_code dirError;
  if (!std::filesystem::is_directory(outDir, dirError)) {
    throw MapError("output directory " + outDir.string() + " does not exist" +
                   (dirError ? ": " + dirError.message() : std::string()));
  }
  const std::string suffix =
      tile.count == 1 ? std::string()
                      : "_tile" + std::to_string(tile.index) + "of" + std::to_string(tile.count);
  // A name of this process only, so no file of the user's is touched.
  const std::string probe =
      (outDir / (".xylor_map_probe_" + std::to_string(::getpid()) + suffix)).string();
  std::string writeError;
  if (!ReplaceFileBytes(probe, "", &writeError)) {
    throw MapError("output directory " + outDir.string() + " is not writable: " + writeError);
  }
  std::filesystem::remove(probe, dirError);

  QString gridError;
  // A grid of its own, not the cache entry the model may share.
  TGeoRastr* cached = LoadGrid(QString::fromStdString(demPath), &gridError);
  if (cached == nullptr) {
    throw MapError(
        demPath + ": " +
        (gridError.isEmpty() ? std::string("cannot load the grid") : gridError.toStdString()));
  }
  const TGeoRastr grid = *cached;
  FreeGridCache();
  if (tile.count > grid.nrows) {
    throw MapOptionError("--tile: " + std::to_string(tile.count) + " tiles for " +
                         std::to_string(grid.nrows) + " rows");
  }
  const std::int32_t firstRow = grid.nrows * (tile.index - 1) / tile.count;
  const std::int32_t lastRow = grid.nrows * tile.index / tile.count;

  ModelLibrary& library = ModelLibrary::Instance();
  library.Init(QString::fromStdString(options.appdata));
  struct Finit {
    ~Finit() { ModelLibrary::Instance().Finit(); }
  } finit;
  const int id = library.Find(QString::fromStdString(options.model));
  std::string why;
  TModelModule* model = id < 0 ? nullptr : library.Model(id, &why);
  if (model == nullptr) {
    throw MapError("model \"" + options.model + "\" cannot be initialized" +
                   (why.empty() ? " (model list in " + options.appdata + ")" : ": " + why));
  }
  library.SetEndDate(options.date);

  CellRunner runner(*model, options.date, options.date);
  MapRun run(runner, grid, firstRow, lastRow, err);
  if (run.Valid() == 0) {
    throw MapError(demPath + ": no cell with data in the rows to map");
  }
  run.Run(options.threads);
  const double seconds = run.Seconds();

  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (std::int32_t r = firstRow; r < lastRow; ++r) {
    for (std::int32_t c = 0; c < grid.ncols; ++c) {
      if (const auto& answer = run.Answer(r, c)) {
        low = std::min(low, answer->index);
        high = std::max(high, answer->index);
      }
    }
  }

  auto raster = [&](auto value) { return Raster(grid, run, firstRow, lastRow, value); };
  const std::vector<std::pair<std::string, std::string>> files{
      {"index", raster([](const CellAnswer& x) { return ShortestText(x.index); })},
      {"onset_day", raster([](const CellAnswer& x) { return std::to_string(x.onsetDy); })},
      {"terminated",
       raster([](const CellAnswer& x) { return std::string(x.terminated ? "1" : "0"); })},
      {"prognosis_value",
       raster([](const CellAnswer& x) { return ShortestText(x.prognosisValue); })},
      {"prognosis_day", raster([](const CellAnswer& x) { return std::to_string(x.prognosisDy); })},
  };
  const std::string summary =
      "{\"model\":" + JsonText(options.model) + ",\"date\":\"" + FormatIsoDate(options.date) +
      "\",\"tile\":" +
      (tile.count == 1
           ? std::string("null")
           : "\"" + std::to_string(tile.index) + "/" + std::to_string(tile.count) + "\"") +
      ",\"cells\":" + std::to_string(run.Valid()) +
      ",\"threads\":" + std::to_string(options.threads) + ",\"seconds\":" + JsonNumber(seconds) +
      ",\"index_min\":" + JsonNumber(low) + ",\"index_max\":" + JsonNumber(high) + "}\n";

  std::vector<std::string> written;
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = (outDir / name).string();
    if (!ReplaceFileBytes(path, bytes, &writeError)) {
      throw MapError("cannot write " + path + ": " + writeError +
                     (written.empty() ? std::string()
                                      : " (already replaced: " + written.front() + " and " +
                                            std::to_string(written.size() - 1) + " more)"));
    }
    written.push_back(path);
  };
  for (const auto& [name, bytes] : files) {
    write(name + suffix + ".asc", bytes);
  }
  write("summary" + suffix + ".json", summary);
  return summary;
}

}  // namespace xylor

// xylor map: the options of a development map; the map itself is made in maps/.
#include <charconv>
#include <filesystem>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "maps/map_run.h"

namespace xylor {
namespace {

MapTile TileOption(const Arguments& a) {
  const std::optional<std::string> text = a.Text("tile");
  if (!text) {
    return {};
  }
  MapTile tile;
  const char* first = text->data();
  const char* last = first + text->size();
  auto [slash, ec] = std::from_chars(first, last, tile.index);
  bool ok = ec == std::errc() && slash != last && *slash == '/';
  if (ok) {
    const auto [end, ec2] = std::from_chars(slash + 1, last, tile.count);
    ok = ec2 == std::errc() && end == last;
  }
  if (!ok || tile.count < 1 || tile.index < 1 || tile.index > tile.count) {
    throw UsageError("--tile: \"" + *text + "\" is not I/N with 1 <= I <= N");
  }
  return tile;
}

}  // namespace

int MapCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const Arguments a(args,
                    {"model", "date", "end-date", "dem", "out", "format", "threads", "tile",
                     "appdata", "mosaic", "nodata"},
                    {});
  const std::filesystem::path outDir = a.Text("out").value_or(".");
  if (a.Has("mosaic")) {
    // --appdata is allowed (and unused), so one set of common options serves both steps.
    for (const char* other :
         {"model", "date", "end-date", "dem", "format", "threads", "tile", "nodata"}) {
      if (a.Has(other)) {
        throw UsageError(std::string("--mosaic takes only --out, not --") + other);
      }
    }
    try {
      out << MosaicTiles(outDir, *a.Integer("mosaic", {1, 1'000'000, ""}), err);
    } catch (const MapOptionError& error) {
      throw UsageError(error.what());
    }
    return 0;
  }
  MapOptions options;
  options.model = a.RequiredText("model");
  options.date = DateOption(a, "date");
  if (a.Has("end-date")) {
    options.endDate = DateOption(a, "end-date");
  }
  options.dem = a.RequiredText("dem");
  options.outDir = outDir;
  options.format =
      a.Choice("format", {"gtiff", "asc"}, "gtiff") == "asc" ? MapFormat::Asc : MapFormat::GTiff;
  options.threads = a.Integer("threads", {1, 256, ""}).value_or(1);
  options.tile = TileOption(a);
  options.noData = a.Number("nodata");
  options.appdata = AppDataOption(a);
  options.stopOnSignals = true;
  try {
    out << RunMap(options, err);
  } catch (const MapOptionError& error) {
    throw UsageError(error.what());
  }
  return 0;
}

}  // namespace xylor

// xylor map: the options of a development map; the map itself is made in maps/.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "maps/map_run.h"

namespace xylor {
namespace {

// Parses --tile as "I/N". For example, "2/5" gives index 2 of 5, while "0/5", "6/5", "2/", "2/5x"
// and "/5" are all rejected. Without the option the default MapTile is returned.
MapTile TileOption(const Arguments& a) {
  const std::optional<std::string> text = a.Text("tile");
  if (!text) {
    return {};
  }
  MapTile tile;
  const char* first = text->data();
  const char* last = first + text->size();
  auto [slash, ec] = std::from_chars(first, last, tile.index);
  // The slash must follow the first number directly, and the second number must run to the end of
  // the text.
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

// The dates of a series: --dates D1,D2,... or --from D1 --to D2 --every N
// (D1, D1 + N days, ... up to D2); empty for a single-date map (--date).
std::vector<TDateTime> SeriesDates(const Arguments& a) {
  std::vector<TDateTime> dates;
  const bool list = a.Has("dates");
  const bool range = a.Has("from") || a.Has("to") || a.Has("every");
  if (!list && !range) {
    return dates;
  }
  if (list && range) {
    throw UsageError("--dates: give the dates either as a list or with --from, --to and --every");
  }
  // Each date of a series is its own end, so neither a single --date nor an --end-date may come
  // with one.
  for (const char* other : {"date", "end-date"}) {
    if (a.Has(other)) {
      throw UsageError(std::string("a map of many dates takes no --") + other +
                       ": each date is its own end");
    }
  }
  if (list) {
    const std::string text = a.RequiredText("dates");
    std::size_t start = 0;
    // The loop condition `<=` lets the text after the last comma be parsed too. Every piece
    // between commas, including one left by a trailing comma, must be a date.
    while (start <= text.size()) {
      const std::size_t comma = std::min(text.find(',', start), text.size());
      const std::string item = text.substr(start, comma - start);
      const auto date = ParseIsoDate(item);
      if (!date) {
        throw UsageError("--dates: \"" + item + "\" is not a YYYY-MM-DD date");
      }
      dates.push_back(*date);
      // When no comma is left, comma equals the size, so start moves past the end and the loop
      // stops.
      start = comma + 1;
    }
    return dates;
  }
  const TDateTime from = DateOption(a, "from");
  const TDateTime to = DateOption(a, "to");
  // --every is a step of 1 to 366 days and is required once --from or --to is given.
  const std::optional<int> every = a.Integer("every", {1, 366, ""});
  if (!every) {
    throw UsageError("--every N (days) goes with --from and --to");
  }
  if (to < from) {
    throw UsageError("--to: " + FormatIsoDate(to) + " is before --from " + FormatIsoDate(from));
  }
  // From D to D + 10 with --every 4 gives D, D + 4 and D + 8; --to is included only when a step
  // lands on it.
  for (TDateTime date = from; date <= to; date += *every) {
    dates.push_back(date);
  }
  return dates;
}

}  // namespace

// Has two modes. With --mosaic it joins the tiles already in the output directory; otherwise it
// fills MapOptions from the options and runs the map. In both modes a MapOptionError from maps/ is
// reported as a usage error.
int MapCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const Arguments a(args,
                    {"model", "date", "end-date", "dem", "out", "format", "threads", "tile",
                     "appdata", "mosaic", "nodata", "dates", "from", "to", "every"},
                    {"outlook"});
  // The output directory defaults to the current one and serves both modes.
  const std::filesystem::path outDir = a.Text("out").value_or(".");
  if (a.Has("mosaic")) {
    // --appdata is allowed (and unused), so one set of common options serves both steps.
    for (const char* other : {"model", "date", "end-date", "dem", "format", "threads", "tile",
                              "nodata", "dates", "from", "to", "every"}) {
      if (a.Has(other)) {
        throw UsageError(std::string("--mosaic takes only --out, not --") + other);
      }
    }
    try {
      // The mosaic count is 1 to 1,000,000. The Has check above makes the dereference hold a
      // value, and the text the mosaic step returns goes to out.
      out << MosaicTiles(outDir, *a.Integer("mosaic", {1, 1'000'000, ""}), err);
    } catch (const MapOptionError& error) {
      throw UsageError(error.what());
    }
    return 0;
  }
  MapOptions options;
  options.model = a.RequiredText("model");
  options.dates = SeriesDates(a);
  options.outlook = a.Has("outlook");
  // An outlook map cannot be a series or carry an end date.
  if (options.outlook && (!options.dates.empty() || a.Has("end-date"))) {
    throw UsageError("--outlook: an outlook map is of one --date, without --end-date");
  }
  // A series map takes its first date as the map date; a single map requires --date.
  options.date = options.dates.empty() ? DateOption(a, "date") : options.dates.front();
  if (a.Has("end-date")) {
    options.endDate = DateOption(a, "end-date");
  }
  options.dem = a.RequiredText("dem");
  options.outDir = outDir;
  options.format =
      a.Choice("format", {"gtiff", "asc"}, "gtiff") == "asc" ? MapFormat::Asc : MapFormat::GTiff;
  // Without --threads the map runs on one thread.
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

// xylor krovak and xylor grid: the projection and the elevation grid of the
// model library, for checking a place by hand.
#include <charconv>
#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "modellib/geo_rastr.h"
#include "modellib/krovak.h"

namespace xylor {
namespace {

double Coordinate(const std::string& text, const char* what) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end) {
    throw UsageError(std::string(what) + ": \"" + text + "\" is not a number");
  }
  return value;
}

}  // namespace

int KrovakCommand(std::span<const std::string> args, std::ostream& out) {
  if (args.size() != 2) {
    throw UsageError("usage: xylor krovak LON LAT");
  }
  const KrovakPoint point = KrovakProject(Coordinate(args[0], "LON"), Coordinate(args[1], "LAT"));
  char text[160];
  std::snprintf(text, sizeof text, "X %.3f\nY %.3f\neasting %.3f\nnorthing %.3f\n", point.x,
                point.y, point.easting, point.northing);
  out << text;
  return 0;
}

int GridCommand(std::span<const std::string> args, std::ostream& out) {
  if (args.size() != 3) {
    throw UsageError("usage: xylor grid FILE.asc LON LAT");
  }
  const double longitude = Coordinate(args[1], "LON");
  const double latitude = Coordinate(args[2], "LAT");
  QString error;
  TGeoRastr* grid = LoadGrid(QString::fromStdString(args[0]), &error);
  if (grid == nullptr) {
    throw UsageError(args[0] + ": " +
                     (error.isEmpty() ? std::string("cannot load the grid") : error.toStdString()));
  }
  const float value = grid->ValueAt(longitude, latitude);
  char text[96];
  std::snprintf(text, sizeof text, "value %g\nvalid %s\n", static_cast<double>(value),
                grid->noData ? "no" : "yes");
  out << text;
  FreeGridCache();
  return 0;
}

}  // namespace xylor

// xylor krovak and xylor grid: the projection and the elevation grid of the
// model library, for checking a place by hand.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "modellib/geo_rastr.h"
#include "modellib/krovak.h"

namespace xylor {
namespace {

// A longitude (limit 180) or latitude (limit 90) in degrees; NaN and
// infinities are not numbers here.
double Coordinate(const std::string& text, const char* what, int limit) {
  // from_chars reads the number the same way under any locale, so "49.5" always uses a dot.
  double value = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // Rejects empty text, trailing characters and non-finite values such as "inf".
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw UsageError(std::string(what) + ": \"" + text + "\" is not a number");
  }
  // Both bounds are inclusive, so 180 passes while 180.5 fails with "outside -180..180 degrees".
  if (value < -limit || value > limit) {
    throw UsageError(std::string(what) + ": " + text + " is outside " + std::to_string(-limit) +
                     ".." + std::to_string(limit) + " degrees");
  }
  return value;
}

}  // namespace

int KrovakCommand(std::span<const std::string> args, std::ostream& out) {
  if (args.size() != 2) {
    throw UsageError("usage: xylor krovak LON LAT");
  }
  // LON comes before LAT, matching both the usage text and the argument order of KrovakProject.
  const double longitude = Coordinate(args[0], "LON", 180);
  const double latitude = Coordinate(args[1], "LAT", 90);
  const KrovakPoint point = KrovakProject(longitude, latitude);
  // A non-finite X or Y from the projection is reported as a usage error that names both inputs.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
    throw UsageError(args[0] + " " + args[1] + " lies outside the domain of the projection");
  }
  char text[160];
  // Prints each of the four values with three decimals, one per line.
  std::snprintf(text, sizeof text, "X %.3f\nY %.3f\neasting %.3f\nnorthing %.3f\n", point.x,
                point.y, point.easting, point.northing);
  out << text;
  return 0;
}

int GridCommand(std::span<const std::string> args, std::ostream& out) {
  if (args.size() != 3) {
    throw UsageError("usage: xylor grid FILE.asc LON LAT");
  }
  // The coordinates are checked before the grid is read, so a bad number fails without loading the
  // file.
  const double longitude = Coordinate(args[1], "LON", 180);
  const double latitude = Coordinate(args[2], "LAT", 90);
  QString error;
  const std::optional<TGeoRastr> grid = ReadGridFile(QString::fromStdString(args[0]), &error);
  if (!grid) {
    // An empty error text falls back to "cannot load the grid".
    throw UsageError(args[0] + ": " +
                     (error.isEmpty() ? std::string("cannot load the grid") : error.toStdString()));
  }
  // The cell value is printed even when ValueAt says the point is not valid; the "valid" line
  // shows which case applies.
  const float value = grid->CellValueAt(longitude, latitude);
  char text[96];
  std::snprintf(text, sizeof text, "value %g\nvalid %s\n", static_cast<double>(value),
                grid->ValueAt(longitude, latitude) ? "yes" : "no");
  out << text;
  return 0;
}

}  // namespace xylor

// The catalogue of published maps: listing, summary and legend, WGS 84
// bounds and the overlay checked against PROJ's cs2cs, republishing, and the
// table of requests that must never reach a file outside a map's folder.
#include "service/map_catalog.h"

#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <thread>

#include "maps/cell_places.h"
#include "maps/map_error.h"
#include "maps/map_publish.h"
#include "maps/map_rasters.h"
#include "maps/quick_look.h"

namespace xylor {
namespace {

namespace fs = std::filesystem;

// A map as `xylor map` publishes it: the index encoded by the map code, a
// summary, a quick-look, moved into place by the publishing code.
struct MapFixture {
  std::string date = "2024-07-15";
  RasterGeometry geometry;
  std::vector<double> index;  // -9999: no data
  MapFormat format = MapFormat::GTiff;
  std::vector<std::string> extraListed;  // more names for the summary's "files"
  bool describeGrid = false;             // the summary's "grid", as `xylor map` writes it
  std::string runId;                     // the summary's "run_id", when given
  std::vector<MapFile> extraFiles;       // more rasters, listed in "files"
};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string SummaryText(const MapFixture& fixture, const std::vector<std::string>& files) {
  double low = INFINITY, high = -INFINITY;
  for (double v : fixture.index) {
    if (v != -9999) {
      low = std::min(low, v), high = std::max(high, v);
    }
  }
  std::ostringstream s;
  s.precision(17);
  s << "{\"model\":\"demo\",\"date\":\"" << fixture.date << "\",\"end_date\":\"" << fixture.date
    << "\",\"dem\":\"/srv/private/grids/dem.asc\",\"index_min\":" << low
    << ",\"index_max\":" << high;
  if (!fixture.runId.empty()) {
    s << ",\"run_id\":\"" << fixture.runId << '"';
  }
  if (fixture.describeGrid) {
    const RasterGeometry& g = fixture.geometry;
    s << ",\"grid\":{\"cols\":" << g.cols << ",\"rows\":" << g.rows << ",\"west\":" << g.west
      << ",\"north\":" << g.north << ",\"cell_width\":" << g.cellWidth
      << ",\"cell_height\":" << g.cellHeight << ",\"crs\":" << JsonString(g.wkt) << "}";
  }
  s << ",\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    s << (i ? "," : "") << '"' << files[i] << '"';
  }
  s << "]}\n";
  return s.str();
}

void Publish(const fs::path& folder, const MapFixture& fixture) {
  fs::create_directories(folder);
  MapLayer layer{"index", LayerType::Float64, -9999, {{"", "index", fixture.index}}};
  std::vector<MapFile> files = EncodeLayer(layer, fixture.geometry, fixture.format, "");
  files.push_back({"index.png", "quick-look bytes"});
  files.insert(files.end(), fixture.extraFiles.begin(), fixture.extraFiles.end());
  std::vector<std::string> names;
  for (const MapFile& file : files) {
    names.push_back(file.name);
  }
  names.insert(names.end(), fixture.extraListed.begin(), fixture.extraListed.end());
  files.push_back({"summary.json", SummaryText(fixture, names)});
  PublishFiles(folder, files);
}

// 60 x 40 cells of 100 m near Brno in S-JTSK, the index rising to the east.
MapFixture KrovakMap() {
  MapFixture fixture;
  fixture.geometry = {60, 40, -600000, -1158000, 100, 100, EpsgWkt(5514)};
  fixture.index.resize(60 * 40);
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 60; ++c) {
      fixture.index[r * 60 + c] = 1.0 + 0.5 * c / 59.0;
    }
  }
  return fixture;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Longitude / latitude pairs from PROJ's cs2cs, given "x y" lines.
std::vector<std::pair<double, double>> Cs2cs(const std::string& from, const std::string& to,
                                             const std::vector<std::pair<double, double>>& xy,
                                             const fs::path& scratch) {
  {
    std::ofstream in(scratch / "points.txt");
    in.precision(17);
    for (const auto& [x, y] : xy) {
      in << x << ' ' << y << '\n';
    }
  }
  const std::string command =
      "cs2cs -f %.12f " + from + " " + to + " < " + (scratch / "points.txt").string();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::pair<double, double>> out;
  double a = 0, b = 0, z = 0;
  while (pipe != nullptr && std::fscanf(pipe, "%lf %lf %lf", &a, &b, &z) == 3) {
    out.emplace_back(b, a);  // geographic CRSs by the authority's order: latitude first
  }
  if (pipe != nullptr) {
    ::pclose(pipe);
  }
  return out;
}

class MapCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/map_catalog_test_XXXXXX";
    base_ = ::mkdtemp(pattern);
    root_ = base_ / "maps";
    outside_ = base_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // The folder "season" as a series of the one date 2024-07-15 (its maps
  // published by the test).
  void OneDateSeries() const {
    fs::create_directories(root_ / "season" / "series");
    std::ofstream(root_ / "season" / "series" / "summary.json")
        << R"({"model":"demo","series":"s1","dates":["2024-07-15"]})";
  }

  static rapidjson::Document Json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
  }

  fs::path base_, root_, outside_;
};

TEST_F(MapCatalogTest, ListsMapsNewestFirstAndOnlyMaps) {
  MapFixture older = KrovakMap(), newer = KrovakMap();
  older.date = "2024-06-01";
  newer.date = "2024-08-01";
  Publish(root_ / "b-older", older);
  Publish(root_ / "a-newer", newer);
  Publish(root_ / "c-same-day", older);
  fs::create_directories(root_ / "not-a-map");  // no summary
  std::ofstream(root_ / "not-a-map" / "summary.json") << "{\"model\":1}";
  fs::create_directories(root_ / "empty");
  std::ofstream(root_ / "stray.json") << "{}";

  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(catalog.ListJson());
  const auto& maps = list["maps"];
  ASSERT_EQ(maps.Size(), 3u);
  EXPECT_STREQ(maps[0]["id"].GetString(), "a-newer");
  EXPECT_STREQ(maps[1]["id"].GetString(), "b-older");
  EXPECT_STREQ(maps[2]["id"].GetString(), "c-same-day");
  EXPECT_STREQ(maps[0]["model"].GetString(), "demo");
  EXPECT_STREQ(maps[0]["date"].GetString(), "2024-08-01");
  EXPECT_TRUE(maps[0]["bounds"].IsObject());

  EXPECT_EQ(MapCatalog({}).ListJson(), "{\"maps\":[],\"series\":[]}");
  EXPECT_THROW(MapCatalog(base_ / "none"), MapError);
}

// The list is made from the summaries: no raster is read and no overlay
// drawn until a map is asked for, and its bounds are the ones the map shows.
TEST_F(MapCatalogTest, TheListReadsSummariesOnly) {
  MapFixture fixture = KrovakMap();
  fixture.describeGrid = true;
  Publish(root_ / "good", fixture);
  Publish(root_ / "unreadable", fixture);
  std::ofstream(root_ / "unreadable" / "index.tif", std::ios::trunc) << "not a GeoTIFF";

  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(catalog.ListJson());
  ASSERT_EQ(list["maps"].Size(), 2u);
  const rapidjson::Document good = Json(*catalog.MapJson("good"));
  ASSERT_TRUE(good["bounds"].IsObject());
  for (const auto& map : list["maps"].GetArray()) {
    ASSERT_TRUE(map["bounds"].IsObject()) << map["id"].GetString();
    for (const char* side : {"south", "west", "north", "east"}) {
      EXPECT_NEAR(map["bounds"][side].GetDouble(), good["bounds"][side].GetDouble(), 1e-9)
          << map["id"].GetString() << " " << side;
    }
  }
  // Asked for, the unreadable map says why it has no overlay.
  const rapidjson::Document unreadable = Json(*catalog.MapJson("unreadable"));
  EXPECT_TRUE(unreadable["bounds"].IsNull());
  EXPECT_TRUE(unreadable.HasMember("error"));
  EXPECT_FALSE(catalog.FileOf("unreadable", "overlay.png"));
  EXPECT_TRUE(catalog.FileOf("good", "overlay.png"));
}

// The outline through the placement the map used equals PROJ's answer for
// the grid's corners (a small grid: its edges are straight in degrees to far
// below the tolerance). S-JTSK positions are taken on their own datum, as the
// model takes them.
TEST_F(MapCatalogTest, BoundsAreTheGridsOutlineInDegrees) {
  struct Case {
    const char* id;
    int epsg;
    MapFormat format;
    double west, north, cell;
    const char* to;  // cs2cs target
  };
  const Case cases[] = {
      {"krovak-tif", 5514, MapFormat::GTiff, -600000, -1158000, 100, "EPSG:4326"},
      {"krovak-asc", 5514, MapFormat::Asc, -600000, -1158000, 100, "EPSG:4326"},
      {"utm", 32633, MapFormat::GTiff, 620000, 5455000, 100, "EPSG:4326"},
      {"degrees", 4326, MapFormat::GTiff, 16.5, 49.3, 0.002, "EPSG:4326"},
  };
  for (const Case& c : cases) {
    MapFixture fixture = KrovakMap();
    fixture.geometry = {60, 40, c.west, c.north, c.cell, c.cell, EpsgWkt(c.epsg)};
    fixture.format = c.format;
    Publish(root_ / c.id, fixture);
  }
  const MapCatalog catalog(root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto json = catalog.MapJson(c.id);
    ASSERT_TRUE(json);
    const rapidjson::Document doc = Json(*json);
    ASSERT_TRUE(doc["bounds"].IsObject()) << *json;
    const double east = c.west + 60 * c.cell, south = c.north - 40 * c.cell;
    auto corners = std::vector<std::pair<double, double>>{
        {c.west, c.north}, {east, c.north}, {c.west, south}, {east, south}};
    if (c.epsg == 4326) {  // cs2cs takes latitude first there
      for (auto& [x, y] : corners) {
        std::swap(x, y);
      }
    }
    const auto lonLat = Cs2cs("EPSG:" + std::to_string(c.epsg), c.to, corners, base_);
    ASSERT_EQ(lonLat.size(), 4u);
    double west = 180, eastMost = -180, southMost = 90, north = -90;
    for (const auto& [lon, lat] : lonLat) {
      west = std::min(west, lon), eastMost = std::max(eastMost, lon);
      southMost = std::min(southMost, lat), north = std::max(north, lat);
    }
    constexpr double kTolerance = 1e-7;  // degrees, about a centimetre
    EXPECT_NEAR(doc["bounds"]["west"].GetDouble(), west, kTolerance);
    EXPECT_NEAR(doc["bounds"]["east"].GetDouble(), eastMost, kTolerance);
    EXPECT_NEAR(doc["bounds"]["south"].GetDouble(), southMost, kTolerance);
    EXPECT_NEAR(doc["bounds"]["north"].GetDouble(), north, kTolerance);
    // An ASCII map serves its grid and the projection beside it.
    const std::vector<std::string> outputs =
        c.format == MapFormat::Asc ? std::vector<std::string>{"index.asc", "index.prj"}
                                   : std::vector<std::string>{"index.tif"};
    ASSERT_EQ(doc["outputs"].Size(), outputs.size());
    for (rapidjson::SizeType k = 0; k < outputs.size(); ++k) {
      EXPECT_EQ(doc["outputs"][k].GetString(), outputs[k]);
      const auto file = catalog.FileOf(c.id, outputs[k]);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->bytes, Slurp(root_ / c.id / outputs[k]));
    }
  }
}

// The legend is the quick-look's: its stops are the colours the quick-look
// gives the values at those stops, its no-data colour that of a cell without
// value, its range the quick-look's rounded one.
TEST_F(MapCatalogTest, LegendMatchesTheQuickLook) {
  MapFixture fixture = KrovakMap();
  fixture.index.assign(fixture.index.size(), 1.17);
  fixture.index[1] = 1.44;
  Publish(root_ / "m", fixture);
  const auto json = MapCatalog(root_).MapJson("m");
  ASSERT_TRUE(json);
  const rapidjson::Document doc = Json(*json);
  const auto& legend = doc["legend"];
  EXPECT_STREQ(legend["title"].GetString(), "index (G)");
  EXPECT_EQ(legend["min"].GetDouble(), 1.0);  // 1.17 .. 1.44 in half steps
  EXPECT_EQ(legend["max"].GetDouble(), 1.5);
  ASSERT_EQ(legend["stops"].Size(), 5u);

  // A quick-look of six cells side by side: the stops' values and one without.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string png = QuickLookPng({6, 1, 1, 1, {1.0, 1.125, 1.25, 1.375, 1.5, nan}, "t"});
  QImage look;
  ASSERT_TRUE(look.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                                static_cast<int>(png.size()), "PNG"));
  // The map part starts 16 pixels in and 56 down, 720 pixels wide.
  auto cell = [&](int c) { return look.pixelColor(16 + c * 120 + 60, 56 + 60).name(); };
  for (rapidjson::SizeType k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(legend["stops"][k]["value"].GetDouble(), 1.0 + 0.125 * k);
    EXPECT_EQ(QString(legend["stops"][k]["color"].GetString()), cell(static_cast<int>(k)));
  }
  EXPECT_EQ(QString(legend["no_data_color"].GetString()), cell(5));

  EXPECT_STREQ(doc["summary"]["date"].GetString(), "2024-07-15");
  EXPECT_STREQ(doc["summary"]["dem"].GetString(), "dem.asc");  // no path of the server
  EXPECT_STREQ(doc["overlay"].GetString(), "/v1/maps/m/overlay.png");
  EXPECT_STREQ(doc["quick_look"].GetString(), "/v1/maps/m/index.png");
  ASSERT_EQ(doc["outputs"].Size(), 1u);
  EXPECT_STREQ(doc["outputs"][0].GetString(), "index.tif");
}

// Every cell lands where the model placed it: a few 3 x 3 blocks of distinct
// values, their centres placed by PROJ, found at the overlay pixel Leaflet
// puts that longitude / latitude at; transparent where the grid has no value
// and outside the grid. The S-JTSK grid is turned against the meridians; the
// grid in degrees spans 20 degrees of latitude, where rows evenly spaced in
// latitude would be two cells off Mercator's in the middle.
TEST_F(MapCatalogTest, OverlayPutsEachCellAtItsPlace) {
  struct Case {
    const char* id;
    int epsg;
    double west, north, cell;
  };
  const Case cases[] = {{"krovak", 5514, -600000, -1158000, 100}, {"degrees", 4326, 5, 60, 0.5}};
  struct Block {
    int row, col;
    double value;  // -9999: no data
  };
  const Block blocks[] = {{5, 5, 1.5}, {30, 50, 1.25}, {20, 30, -9999}, {35, 8, 1.125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MapFixture fixture = KrovakMap();
    fixture.geometry = {60, 40, c.west, c.north, c.cell, c.cell, EpsgWkt(c.epsg)};
    fixture.index.assign(fixture.index.size(), 1.0);
    for (const Block& b : blocks) {
      for (int r = b.row - 1; r <= b.row + 1; ++r) {
        for (int col = b.col - 1; col <= b.col + 1; ++col) {
          fixture.index[static_cast<std::size_t>(r * 60 + col)] = b.value;
        }
      }
    }
    Publish(root_ / c.id, fixture);
    const MapCatalog catalog(root_);
    const rapidjson::Document doc = Json(*catalog.MapJson(c.id));
    const auto file = catalog.FileOf(c.id, "overlay.png");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->contentType, "image/png");
    QImage overlay;
    ASSERT_TRUE(overlay.loadFromData(reinterpret_cast<const uchar*>(file->bytes.data()),
                                     static_cast<int>(file->bytes.size()), "PNG"));
    // About one pixel per cell.
    EXPECT_NEAR(overlay.width() * overlay.height(), 60 * 40, 60 * 40 / 5);

    const auto& bounds = doc["bounds"];
    const double south = bounds["south"].GetDouble(), west = bounds["west"].GetDouble();
    const double north = bounds["north"].GetDouble(), east = bounds["east"].GetDouble();
    auto mercator = [](double lat) {
      return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
    };
    std::vector<std::pair<double, double>> places;
    for (const Block& b : blocks) {
      places.emplace_back(c.west + (b.col + 0.5) * c.cell, c.north - (b.row + 0.5) * c.cell);
    }
    if (c.epsg == 5514) {
      places = Cs2cs("EPSG:5514", "EPSG:4326", places, base_);
    }
    ASSERT_EQ(places.size(), std::size(blocks));
    for (std::size_t k = 0; k < std::size(blocks); ++k) {
      SCOPED_TRACE(k);
      const auto [lon, lat] = places[k];
      const int px = static_cast<int>((lon - west) / (east - west) * overlay.width());
      const int py = static_cast<int>((mercator(north) - mercator(lat)) /
                                      (mercator(north) - mercator(south)) * overlay.height());
      const QColor got = overlay.pixelColor(px, py);
      if (blocks[k].value == -9999) {
        EXPECT_EQ(got.alpha(), 0);
      } else {
        const Rgb want = RampColour((blocks[k].value - 1.0) / 0.5);
        EXPECT_EQ(got, QColor(want.red, want.green, want.blue));
      }
      // The XYZ tile over the place shows the same colour at the same spot.
      const int z = c.epsg == 5514 ? 14 : 8;
      const double n = std::ldexp(1.0, z);
      const double fx = (lon + 180) / 360 * n, fy = (1 - mercator(lat) / std::numbers::pi) / 2 * n;
      const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
      const std::optional<std::string> tile = catalog.Tile(c.id, z, tx, ty).png;
      ASSERT_TRUE(tile);
      QImage tileImage;
      ASSERT_TRUE(tileImage.loadFromData(reinterpret_cast<const uchar*>(tile->data()),
                                         static_cast<int>(tile->size()), "PNG"));
      ASSERT_EQ(tileImage.size(), QSize(256, 256));
      const QColor inTile = tileImage.pixelColor(static_cast<int>((fx - tx) * 256),
                                                 static_cast<int>((fy - ty) * 256));
      EXPECT_EQ(inTile, got) << "tile " << z << "/" << tx << "/" << ty;
      // A click there finds the cell whose colour is shown, with its value.
      const std::optional<MapCatalog::Cell> cell = catalog.CellOf(c.id, lat, lon);
      ASSERT_TRUE(cell);
      ASSERT_EQ(cell->status, MapCatalog::Cell::Status::Found) << cell->why;
      const rapidjson::Document answer = Json(cell->json);
      EXPECT_EQ(answer["cell"]["row"].GetInt(), blocks[k].row);
      EXPECT_EQ(answer["cell"]["col"].GetInt(), blocks[k].col);
      if (blocks[k].value == -9999) {
        EXPECT_TRUE(answer["values"]["index"].IsNull()) << cell->json;
      } else {
        EXPECT_EQ(answer["values"]["index"].GetDouble(), blocks[k].value) << cell->json;
      }
    }
    EXPECT_EQ(catalog.CellOf(c.id, south - 1, west)->status, MapCatalog::Cell::Status::Outside);
    // Tiles far from the map are empty; tiles beyond the scheme are none.
    const std::optional<std::string> far = catalog.Tile(c.id, 3, 0, 0).png;
    ASSERT_TRUE(far);
    QImage empty;
    ASSERT_TRUE(empty.loadFromData(reinterpret_cast<const uchar*>(far->data()),
                                   static_cast<int>(far->size()), "PNG"));
    EXPECT_EQ(empty.pixelColor(128, 128).alpha(), 0);
    EXPECT_FALSE(catalog.Tile(c.id, 3, 8, 0).png);
    EXPECT_FALSE(catalog.Tile(c.id, 23, 0, 0).png);
    EXPECT_FALSE(catalog.Tile("none", 3, 0, 0).png);
    EXPECT_FALSE(catalog.Tile("none", 3, 0, 0).unknownLayer);
    EXPECT_FALSE(catalog.CellOf("none", south, west));
    if (c.epsg == 5514) {  // the box's corners are off the turned grid
      EXPECT_EQ(overlay.pixelColor(0, 0).alpha(), 0);
      EXPECT_EQ(overlay.pixelColor(overlay.width() - 1, overlay.height() - 1).alpha(), 0);
    }
  }
}

// A map published again, over the old one, is answered from its new files
// at once; a map removed is gone.
TEST_F(MapCatalogTest, RepublishedMapsAreSeenAtOnce) {
  MapFixture fixture = KrovakMap();
  Publish(root_ / "m", fixture);
  const MapCatalog catalog(root_);
  const rapidjson::Document first = Json(*catalog.MapJson("m"));
  const auto firstOverlay = catalog.FileOf("m", "overlay.png");
  ASSERT_TRUE(firstOverlay);

  fixture.geometry.west += 10000;
  fixture.date = "2024-07-16";
  Publish(root_ / "m", fixture);
  const rapidjson::Document second = Json(*catalog.MapJson("m"));
  EXPECT_STREQ(second["date"].GetString(), "2024-07-16");
  EXPECT_GT(second["bounds"]["west"].GetDouble(), first["bounds"]["west"].GetDouble() + 0.1);
  const auto list = Json(catalog.ListJson());
  EXPECT_EQ(list["maps"][0]["bounds"]["west"].GetDouble(), second["bounds"]["west"].GetDouble());

  fs::remove_all(root_ / "m");
  EXPECT_FALSE(catalog.MapJson("m"));
  EXPECT_FALSE(catalog.FileOf("m", "overlay.png"));
  EXPECT_EQ(catalog.ListJson(), "{\"maps\":[],\"series\":[]}");
}

// Many readers while the map is published again and again: each answer is
// one whole publication. A date of a series is published inside the series
// folder the same way.
TEST_F(MapCatalogTest, ReadersMeetWholePublications) {
  const struct {
    std::string id;
    fs::path folder;
  } cases[] = {{"m", root_ / "m"}, {"season~2024-07-15", root_ / "season" / "2024-07-15"}};
  OneDateSeries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MapFixture fixture = KrovakMap();
    Publish(c.folder, fixture);
    const MapCatalog catalog(root_);
    std::atomic<int> bad = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        for (int i = 0; i < 15; ++i) {
          const auto overlay = catalog.FileOf(c.id, "overlay.png");
          const auto json = catalog.MapJson(c.id);
          const std::string list = catalog.ListJson();
          QImage image;
          if (!overlay || !json || json->find("\"bounds\":{") == std::string::npos ||
              list.find("\"id\":\"" + c.id + "\"") == std::string::npos ||
              list.find("\"bounds\":{") == std::string::npos ||
              !image.loadFromData(reinterpret_cast<const uchar*>(overlay->bytes.data()),
                                  static_cast<int>(overlay->bytes.size()), "PNG")) {
            ++bad;
          }
        }
      });
    }
    for (int i = 0; i < 5; ++i) {
      fixture.geometry.west += 1000;
      Publish(c.folder, fixture);
    }
    for (std::thread& t : readers) {
      t.join();
    }
    EXPECT_EQ(bad, 0);
  }
}

// Where folders cannot be exchanged, publishing moves the old folder aside
// and then the new one in: a reader in between waits for the new one, for a
// single map in the root and for a date inside its series folder.
TEST_F(MapCatalogTest, AMapMovedAsideIsWaitedFor) {
  const struct {
    std::string id;
    fs::path folder;
  } cases[] = {{"m", root_ / "m"}, {"season~2024-07-15", root_ / "season" / "2024-07-15"}};
  OneDateSeries();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Publish(c.folder, KrovakMap());
    const MapCatalog catalog(root_);
    const fs::path aside =
        c.folder.parent_path() / ("." + c.folder.filename().string() + ".xylor-map-Ab12Cd-old");
    fs::rename(c.folder, aside);
    std::thread publisher([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fs::rename(aside, c.folder);
    });
    const std::optional<std::string> json = catalog.MapJson(c.id);
    publisher.join();
    EXPECT_TRUE(json);
  }
}

// A series folder (`xylor map --dates`) is listed as a series of its dates in
// order, each date a map of its own served by the map routes; a date left by
// another series run is a map, not a date of this series; the series' other
// folders and anything outside are no maps.
TEST_F(MapCatalogTest, SeriesGroupsItsDates) {
  const fs::path season = root_ / "season";
  const struct {
    std::string date;
    double index;  // every cell's
    std::string runId;
  } dates[] = {{"2024-05-15", 0.25, "r1"}, {"2024-06-15", 1.0, "r2"}, {"2024-07-15", 1.5, "old"}};
  for (const auto& d : dates) {
    MapFixture fixture = KrovakMap();
    fixture.date = d.date;
    fixture.runId = d.runId;
    std::fill(fixture.index.begin(), fixture.index.end(), d.index);
    Publish(season / d.date, fixture);
  }
  fs::create_directories(season / "series");
  std::ofstream(season / "series" / "summary.json")
      << R"({"model":"demo","series":"r3","dates":["2024-05-15","2024-06-15","2024-07-15"],)"
      << R"("run_ids":["r1","r2","r3"]})";
  fs::create_directories(season / "outlook");
  Publish(season / "outlook", KrovakMap());  // as if it were a map: still not one
  Publish(root_ / "single", KrovakMap());
  // The series' folder holds a map of its own too (`xylor map --date` into it).
  Publish(season, KrovakMap());

  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(catalog.ListJson());
  ASSERT_EQ(list["series"].Size(), 1u);
  const auto& series = list["series"][0];
  EXPECT_STREQ(series["id"].GetString(), "season");
  EXPECT_STREQ(series["model"].GetString(), "demo");
  EXPECT_STREQ(series["run_id"].GetString(), "r3");
  ASSERT_EQ(series["dates"].Size(), 2u);
  EXPECT_STREQ(series["dates"][0]["date"].GetString(), "2024-05-15");
  EXPECT_STREQ(series["dates"][0]["map"].GetString(), "season~2024-05-15");
  EXPECT_STREQ(series["dates"][1]["map"].GetString(), "season~2024-06-15");
  std::map<std::string, std::string> listed;  // id: series
  for (const auto& map : list["maps"].GetArray()) {
    EXPECT_TRUE(map["bounds"].IsObject());
    listed[map["id"].GetString()] = map.HasMember("series") ? map["series"].GetString() : "";
  }
  EXPECT_EQ(listed, (std::map<std::string, std::string>{{"season", ""},
                                                        {"season~2024-05-15", "season"},
                                                        {"season~2024-06-15", "season"},
                                                        {"season~2024-07-15", ""},
                                                        {"single", ""}}));

  // The dates of the series share the colours' range, so their colours
  // compare; the date left by another run keeps its own.
  for (const auto& [id, low, high] :
       {std::tuple("season~2024-05-15", 0.0, 1.0), std::tuple("season~2024-06-15", 0.0, 1.0),
        std::tuple("season~2024-07-15", 1.5, 2.0)}) {
    SCOPED_TRACE(id);
    const rapidjson::Document map = Json(*catalog.MapJson(id));
    EXPECT_EQ(map["legend"]["min"].GetDouble(), low);
    EXPECT_EQ(map["legend"]["max"].GetDouble(), high);
  }

  // Each date's cell and tile are of that date's raster.
  const auto& bounds = list["maps"][0]["bounds"];  // all dates share the grid
  const double lat = (bounds["south"].GetDouble() + bounds["north"].GetDouble()) / 2;
  const double lon = (bounds["west"].GetDouble() + bounds["east"].GetDouble()) / 2;
  for (const auto& d : dates) {
    SCOPED_TRACE(d.date);
    const std::string id = "season~" + d.date;
    const auto cell = catalog.CellOf(id, lat, lon);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->status, MapCatalog::Cell::Status::Found) << cell->why;
    EXPECT_EQ(cell->date, d.date);
    EXPECT_EQ(Json(cell->json)["values"]["index"].GetDouble(), d.index);
    EXPECT_STREQ(Json(*catalog.MapJson(id))["id"].GetString(), id.c_str());
    EXPECT_TRUE(catalog.FileOf(id, "overlay.png"));
    EXPECT_TRUE(catalog.OpenFile(id, "index.tif"));
  }
  for (const std::string id : {"season~series", "season~outlook", "season~..", "season~",
                               "nosuch~2024-05-15", "single~2024-05-15"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(catalog.MapJson(id));
    EXPECT_FALSE(catalog.FileOf(id, "overlay.png"));
    EXPECT_FALSE(catalog.CellOf(id, lat, lon));
  }
}

// Ids are folder names found by listing; names are a fixed set read inside
// the opened folder without following links; nothing else is ever served.
// A raster of one band per function, on the geometry, as `xylor map` writes
// its layers.
std::vector<MapFile> Raster(const std::string& name, const RasterGeometry& geometry,
                            const std::vector<std::function<double(int, int)>>& bands) {
  MapLayer layer{name, LayerType::Float64, -9999, {}};
  for (std::size_t b = 0; b < bands.size(); ++b) {
    std::vector<double> values;
    for (int r = 0; r < geometry.rows; ++r) {
      for (int c = 0; c < geometry.cols; ++c) {
        values.push_back(bands[b](r, c));
      }
    }
    layer.bands.push_back({"", "band " + std::to_string(b + 1), std::move(values)});
  }
  return EncodeLayer(layer, geometry, MapFormat::GTiff, "");
}

// Where a WGS 84 place lies in the XYZ tiles of zoom z, in tiles.
std::pair<double, double> TilePlace(double lat, double lon, int z) {
  const double n = std::ldexp(1.0, z);
  const double mercator = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
  return {(lon + 180) / 360 * n, (1 - mercator / std::numbers::pi) / 2 * n};
}

// The colour of the XYZ tile of a map's layer at a WGS 84 place, at zoom z.
QColor TileColour(const MapCatalog& catalog, const std::string& id, const std::string& layer,
                  double lat, double lon, int z) {
  const auto [fx, fy] = TilePlace(lat, lon, z);
  const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
  const MapCatalog::TileImage tile = catalog.Tile(id, z, tx, ty, layer);
  QImage image;
  if (!tile.png || !image.loadFromData(reinterpret_cast<const uchar*>(tile.png->data()),
                                       static_cast<int>(tile.png->size()), "PNG")) {
    ADD_FAILURE() << "no tile " << z << "/" << tx << "/" << ty << " of " << layer;
    return {};
  }
  return image.pixelColor(static_cast<int>((fx - tx) * 256), static_cast<int>((fy - ty) * 256));
}

TEST_F(MapCatalogTest, LayersAreColouredOverTheirOwnValues) {
  // A map on a grid in degrees, with its stage days (onset by row, the step
  // G 0.5 reached in the eastern half only) and an outlook beside it.
  MapFixture fixture = KrovakMap();
  const RasterGeometry g{60, 40, 5, 60, 0.5, 0.5, EpsgWkt(4326)};
  fixture.geometry = g;
  fixture.extraFiles = Raster(
      "stage_day", g,
      {[](int r, int) { return 100.0 + r; }, [](int, int c) { return c < 30 ? 0.0 : 150.0 + c; }});
  Publish(root_ / "m", fixture);
  std::vector<MapFile> outlook = Raster("median_day_g1", g, {[](int r, int) { return 180.0 + r; }});
  for (const MapFile& file : Raster("share_g1", g, {[](int, int c) { return c / 59.0; }})) {
    outlook.push_back(file);
  }
  // An outlook file of another grid is listed but not drawn.
  const RasterGeometry other{30, 20, 5, 60, 1, 1, EpsgWkt(4326)};
  for (const MapFile& file : Raster("median_day_onset", other, {[](int, int) { return 120.0; }})) {
    outlook.push_back(file);
  }
  fs::create_directories(root_ / "m" / "outlook");
  PublishFiles(root_ / "m" / "outlook", outlook);

  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(*catalog.LayersJson("m"));
  std::vector<std::string> ids;
  for (const auto& layer : list["layers"].GetArray()) {
    ids.push_back(layer["id"].GetString());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"index", "stage_day_onset", "stage_day_g0_5",
                                           "median_day_onset", "median_day_g1", "share_g1"}));
  EXPECT_STREQ(list["layers"][2]["overlay"].GetString(), "/v1/maps/m/layers/stage_day_g0_5.png");

  const double index = 1.0 + 0.5 * 10 / 59.0;  // KrovakMap's index at column 10
  const struct {
    const char* layer;
    const char* kind;
    double low, high;  // the legend's range
    int row, col;
    double value;  // at the cell; NaN: drawn transparent
  } cases[] = {
      {"index", "index", 1, 1.5, 5, 10, index},
      {"stage_day_onset", "day", 100, 139, 5, 10, 105},
      {"stage_day_g0_5", "day", 180, 209, 20, 45, 195},
      {"stage_day_g0_5", "day", 180, 209, 5, 10, NAN},  // not reached
      {"median_day_g1", "day", 180, 219, 30, 20, 210},
      {"share_g1", "share", 0, 1, 10, 59, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + " at " + std::to_string(c.row) + "/" +
                 std::to_string(c.col));
    const rapidjson::Document doc = Json(*catalog.LayerJson("m", c.layer));
    EXPECT_STREQ(doc["kind"].GetString(), c.kind);
    EXPECT_EQ(doc["year"].GetInt(), 2024);
    EXPECT_DOUBLE_EQ(doc["legend"]["min"].GetDouble(), c.low);
    EXPECT_DOUBLE_EQ(doc["legend"]["max"].GetDouble(), c.high);
    const std::optional<std::string> png = catalog.LayerPng("m", c.layer);
    ASSERT_TRUE(png);
    QImage overlay;
    ASSERT_TRUE(overlay.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                     static_cast<int>(png->size()), "PNG"));
    const auto& b = doc["bounds"];
    auto mercator = [](double lat) {
      return std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
    };
    const double lon = g.west + (c.col + 0.5) * g.cellWidth;
    const double lat = g.north - (c.row + 0.5) * g.cellHeight;
    const double west = b["west"].GetDouble(), east = b["east"].GetDouble();
    const double north = b["north"].GetDouble(), south = b["south"].GetDouble();
    const int px = std::min(overlay.width() - 1,
                            static_cast<int>((lon - west) / (east - west) * overlay.width()));
    const int py = static_cast<int>((mercator(north) - mercator(lat)) /
                                    (mercator(north) - mercator(south)) * overlay.height());
    const QColor got = overlay.pixelColor(px, py);
    // The layer's tile there, zoomed in well past the picture's pixels, shows
    // the same colour.
    const QColor inTile = TileColour(catalog, "m", c.layer, lat, lon, 9);
    if (std::isnan(c.value)) {
      EXPECT_EQ(got.alpha(), 0);
      EXPECT_EQ(inTile.alpha(), 0);
      continue;
    }
    const Rgb want = RampColour((c.value - c.low) / (c.high - c.low));
    EXPECT_EQ(got.alpha(), 255);
    EXPECT_EQ((std::array{got.red(), got.green(), got.blue()}),
              (std::array<int, 3>{want.red, want.green, want.blue}));
    EXPECT_EQ(inTile, got);
  }
  EXPECT_THROW(catalog.LayerPng("m", "median_day_onset"), MapError);
  const auto [fx, fy] = TilePlace(g.north - 5, g.west + 5, 9);
  EXPECT_THROW(catalog.Tile("m", 9, static_cast<int>(fx), static_cast<int>(fy), "median_day_onset"),
               MapError);
  EXPECT_TRUE(catalog.Tile("m", 9, 0, 0, "nothing").unknownLayer);
  EXPECT_FALSE(catalog.Tile("m", 9, 0, 0, "nothing").png);
  EXPECT_FALSE(catalog.Tile("nothing", 9, 0, 0, "share_g1").unknownLayer);
  EXPECT_FALSE(catalog.LayerJson("m", "nothing"));
  EXPECT_FALSE(catalog.LayerPng("nothing", "index"));
  EXPECT_FALSE(catalog.LayersJson("nothing"));

  // The outlook published again is drawn anew.
  PublishFiles(root_ / "m" / "outlook",
               Raster("median_day_g1", g, {[](int, int c) { return 200.0 + c; }}));
  const rapidjson::Document again = Json(*catalog.LayerJson("m", "median_day_g1"));
  EXPECT_DOUBLE_EQ(again["legend"]["min"].GetDouble(), 200);
  EXPECT_DOUBLE_EQ(again["legend"]["max"].GetDouble(), 259);
  // And so are its tiles: column 10 is day 210 now, no longer 185.
  const Rgb want = RampColour((210.0 - 200) / (259 - 200));
  EXPECT_EQ(TileColour(catalog, "m", "median_day_g1", g.north - 5.25, g.west + 5.25, 9),
            QColor(want.red, want.green, want.blue));
}

// An output folder where only an outlook was made is a map of its layers;
// what needs an index says there is none. An outlook beside a series is the
// series' dates' layer, not a map of its own.
TEST_F(MapCatalogTest, AnOutlookAloneIsAMapOfItsLayers) {
  const RasterGeometry g{60, 40, 5, 60, 0.5, 0.5, EpsgWkt(4326)};
  std::vector<MapFile> outlook = Raster("median_day_g1", g, {[](int r, int) { return 180.0 + r; }});
  for (const MapFile& file : Raster("share_g1", g, {[](int, int c) { return c / 59.0; }})) {
    outlook.push_back(file);
  }
  outlook.push_back({"summary.json", R"({"model":"demo","date":"2024-06-10","tile":null,)"
                                     R"("analog_years":[2019,2020],"steps":["g1"],)"
                                     R"("files":["median_day_g1.tif","share_g1.tif"]})"});
  for (const char* folder : {"alone", "season"}) {
    fs::create_directories(root_ / folder / "outlook");
    PublishFiles(root_ / folder / "outlook", outlook);
  }
  OneDateSeries();
  MapFixture fixture = KrovakMap();
  Publish(root_ / "season" / "2024-07-15", fixture);

  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(catalog.ListJson());
  std::vector<std::string> ids;
  for (const auto& map : list["maps"].GetArray()) {
    ids.push_back(map["id"].GetString());
    if (ids.back() == "alone") {
      EXPECT_STREQ(map["kind"].GetString(), "outlook");
      EXPECT_STREQ(map["date"].GetString(), "2024-06-10");
      ASSERT_TRUE(map["bounds"].IsObject()) << map["error"].GetString();
      EXPECT_NEAR(map["bounds"]["west"].GetDouble(), 5, 1e-9);
      EXPECT_NEAR(map["bounds"]["east"].GetDouble(), 35, 1e-9);
    } else {
      EXPECT_FALSE(map.HasMember("kind"));
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"alone", "season~2024-07-15"}));

  const rapidjson::Document layers = Json(*catalog.LayersJson("alone"));
  std::vector<std::string> layerIds;
  for (const auto& layer : layers["layers"].GetArray()) {
    layerIds.push_back(layer["id"].GetString());
  }
  EXPECT_EQ(layerIds, (std::vector<std::string>{"median_day_g1", "share_g1"}));
  const rapidjson::Document day = Json(*catalog.LayerJson("alone", "median_day_g1"));
  EXPECT_STREQ(day["kind"].GetString(), "day");
  EXPECT_DOUBLE_EQ(day["legend"]["min"].GetDouble(), 180);
  EXPECT_DOUBLE_EQ(day["legend"]["max"].GetDouble(), 219);
  EXPECT_TRUE(catalog.LayerPng("alone", "share_g1"));
  EXPECT_FALSE(catalog.LayerJson("alone", "index"));

  const rapidjson::Document details = Json(*catalog.MapJson("alone"));
  EXPECT_STREQ(details["kind"].GetString(), "outlook");
  EXPECT_TRUE(details["legend"].IsNull());
  EXPECT_TRUE(details["overlay"].IsNull());
  EXPECT_EQ(details["outputs"].Size(), 2u);
  EXPECT_TRUE(catalog.FileOf("alone", "share_g1.tif"));
  EXPECT_FALSE(catalog.FileOf("alone", "overlay.png"));
  EXPECT_TRUE(catalog.Tile("alone", 3, 4, 2).unknownLayer);  // no index
  EXPECT_TRUE(catalog.Tile("alone", 3, 4, 2, "median_day_g1").png);
  const std::optional<MapCatalog::Cell> cell = catalog.CellOf("alone", 50, 20);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->status, MapCatalog::Cell::Status::Unsupported);
  EXPECT_NE(cell->why.find("outlook only"), std::string::npos) << cell->why;
  // The series' date lists the outlook beside it among its layers.
  EXPECT_NE(catalog.LayersJson("season~2024-07-15")->find("\"median_day_g1\""), std::string::npos);
}

TEST_F(MapCatalogTest, LayersMeetWholePublications) {
  // A date of a series and the outlook beside it published again and again
  // while they are read: every answer is of a whole publication.
  const std::string id = "season~2024-07-15";
  const fs::path season = root_ / "season";
  OneDateSeries();
  fs::create_directories(season / "outlook");
  MapFixture fixture = KrovakMap();
  const RasterGeometry& g = fixture.geometry;
  auto publish = [&](double day) {
    fixture.extraFiles = Raster("stage_day", g, {[&](int, int c) { return day + c; }});
    Publish(season / "2024-07-15", fixture);
    PublishFiles(season / "outlook",
                 Raster("median_day_g1", g, {[&](int r, int) { return day + r; }}));
  };
  publish(100);
  const MapCatalog catalog(root_);
  // The tile over the map's middle, as a web map asks for it.
  const rapidjson::Document first = Json(*catalog.LayerJson(id, "median_day_g1"));
  const auto& b = first["bounds"];
  const double lat = (b["south"].GetDouble() + b["north"].GetDouble()) / 2;
  const double lon = (b["west"].GetDouble() + b["east"].GetDouble()) / 2;
  const auto [fx, fy] = TilePlace(lat, lon, 12);
  const int tx = static_cast<int>(fx), ty = static_cast<int>(fy);
  std::atomic<int> bad = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        for (const char* layer : {"stage_day_onset", "median_day_g1"}) {
          try {
            const auto png = catalog.LayerPng(id, layer);
            const auto json = catalog.LayerJson(id, layer);
            const auto tile = catalog.Tile(id, 12, tx, ty, layer).png;
            QImage image, tileImage;
            if (!png || !json || !tile ||
                !image.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                    static_cast<int>(png->size()), "PNG") ||
                !tileImage.loadFromData(reinterpret_cast<const uchar*>(tile->data()),
                                        static_cast<int>(tile->size()), "PNG")) {
              ++bad;
            }
          } catch (const MapError&) {
            ++bad;
          }
        }
      }
    });
  }
  std::string failed;
  try {
    for (int i = 1; i <= 5; ++i) {
      publish(100 + i);
    }
  } catch (const std::exception& e) {
    failed = e.what();
  }
  for (std::thread& t : readers) {
    t.join();
  }
  EXPECT_EQ(failed, "");
  EXPECT_EQ(bad, 0);

  // Where folders cannot be exchanged, the outlook is moved aside before the
  // new one comes: its layers are waited for, neither missing nor failing.
  const fs::path aside = season / ".outlook.xylor-map-Ab12Cd-old";
  for (const int ask : {0, 1, 2}) {
    SCOPED_TRACE(ask);
    fs::rename(season / "outlook", aside);
    std::thread publisher([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      fs::rename(aside, season / "outlook");
    });
    std::optional<std::string> answer;
    EXPECT_NO_THROW(answer = ask == 0   ? catalog.LayerJson(id, "median_day_g1")
                             : ask == 1 ? catalog.LayerPng(id, "median_day_g1")
                                        : catalog.Tile(id, 12, tx, ty, "median_day_g1").png);
    publisher.join();
    EXPECT_TRUE(answer);
  }
}

TEST_F(MapCatalogTest, DatesOfASeriesShowTheSeasonsGenerations) {
  const fs::path season = root_ / "season";
  MapFixture fixture = KrovakMap();
  fixture.runId = "r1";
  Publish(season / "2024-09-30", fixture);
  std::vector<MapFile> series =
      Raster("generations", fixture.geometry,
             {[](int r, int) { return r < 20 ? 1.0 : 2.5; }, [](int, int) { return 0.0; }});
  series.push_back({"summary.json",
                    R"({"model":"demo","series":"r1","dates":["2024-09-30"],"run_ids":["r1"]})"});
  fs::create_directories(season / "series");
  PublishFiles(season / "series", series);
  const MapCatalog catalog(root_);
  const rapidjson::Document list = Json(*catalog.LayersJson("season~2024-09-30"));
  ASSERT_EQ(list["layers"].Size(), 2u);
  EXPECT_STREQ(list["layers"][1]["id"].GetString(), "generations");
  const rapidjson::Document doc = Json(*catalog.LayerJson("season~2024-09-30", "generations"));
  EXPECT_STREQ(doc["kind"].GetString(), "generations");
  const auto [low, high] = RampRange(1.0, 2.5);
  EXPECT_DOUBLE_EQ(doc["legend"]["min"].GetDouble(), low);
  EXPECT_DOUBLE_EQ(doc["legend"]["max"].GetDouble(), high);
  EXPECT_TRUE(catalog.LayerPng("season~2024-09-30", "generations"));
  // Its tiles in the legend's colours: the northern rows completed one.
  const auto& b = doc["bounds"];
  const double north = b["north"].GetDouble(), south = b["south"].GetDouble();
  const Rgb want = RampColour((1.0 - low) / (high - low));
  EXPECT_EQ(TileColour(catalog, "season~2024-09-30", "generations", north - 0.25 * (north - south),
                       (b["west"].GetDouble() + b["east"].GetDouble()) / 2, 14),
            QColor(want.red, want.green, want.blue));
  // A map that is no date of a series has no generations.
  Publish(root_ / "single", fixture);
  EXPECT_FALSE(catalog.LayerJson("single", "generations"));
}

TEST_F(MapCatalogTest, NothingOutsideAMapFolderIsServed) {
  const MapFixture fixture = KrovakMap();
  // Outside the root: a map and a secret.
  Publish(outside_ / "elsewhere", fixture);
  std::ofstream(outside_ / "secret.tif") << "secret";
  // Inside: a good map whose summary also lists what it must not serve.
  MapFixture good = fixture;
  good.extraListed = {
      "linked.tif",   "fifo.tif",  "../outside/secret.tif", (outside_ / "secret.tif").string(),
      "summary.json", "notes.tif/"};
  Publish(root_ / "good", good);
  fs::create_symlink(outside_ / "secret.tif", root_ / "good" / "linked.tif");
  ASSERT_EQ(::mkfifo((root_ / "good" / "fifo.tif").c_str(), 0600), 0);
  std::ofstream(root_ / "good" / "notes.tif") << "not listed";
  // Folders that are no maps of the root.
  fs::create_directory_symlink(outside_ / "elsewhere", root_ / "linked-map");
  Publish(root_ / ".hidden", fixture);
  Publish(root_ / "leftover", fixture);
  fs::rename(root_ / "leftover", root_ / ".good.xylor-map-AbC123");
  // A map folder whose summary and index are links to another map's.
  fs::create_directories(root_ / "borrowed");
  fs::create_symlink(outside_ / "elsewhere" / "summary.json", root_ / "borrowed" / "summary.json");
  Publish(root_ / "index-linked", fixture);
  fs::remove(root_ / "index-linked" / "index.tif");
  fs::create_symlink(outside_ / "elsewhere" / "index.tif", root_ / "index-linked" / "index.tif");

  const MapCatalog catalog(root_);
  const std::string list = catalog.ListJson();
  const rapidjson::Document listed = Json(list);
  ASSERT_EQ(listed["maps"].Size(), 2u) << list;
  EXPECT_STREQ(listed["maps"][0]["id"].GetString(), "good");
  EXPECT_STREQ(listed["maps"][1]["id"].GetString(), "index-linked");
  EXPECT_TRUE(listed["maps"][1]["bounds"].IsNull());
  EXPECT_NE(std::string(listed["maps"][1]["error"].GetString()).find("index.tif"),
            std::string::npos);
  EXPECT_FALSE(catalog.FileOf("index-linked", "overlay.png"));
  EXPECT_FALSE(catalog.FileOf("index-linked", "index.tif"));

  const std::string abs = (outside_ / "elsewhere").string();
  const std::string ids[] = {"..",
                             ".",
                             "../outside/elsewhere",
                             "%2e%2e",
                             "%2E%2E%2Foutside",
                             "good/",
                             "good/../good",
                             "./good",
                             abs,
                             "",
                             "linked-map",
                             ".hidden",
                             ".good.xylor-map-AbC123",
                             "borrowed",
                             "GOOD",
                             std::string("good\0", 5),
                             "good/index.tif"};
  for (const std::string& id : ids) {
    SCOPED_TRACE("id " + id);
    EXPECT_FALSE(catalog.MapJson(id));
    EXPECT_FALSE(catalog.FileOf(id, "index.tif"));
    EXPECT_FALSE(catalog.FileOf(id, "overlay.png"));
  }
  const std::string secret = (outside_ / "secret.tif").string();
  const std::string names[] = {"linked.tif",
                               "fifo.tif",
                               "../outside/secret.tif",
                               secret,
                               "summary.json",
                               "notes.tif",
                               "notes.tif/",
                               "%2e%2e/outside/secret.tif",
                               "./index.tif",
                               "index.tif/",
                               "",
                               "..",
                               ".",
                               "../good/index.tif",
                               "overlay.png/",
                               std::string("index.tif\0", 10)};
  ::alarm(20);  // a FIFO opened for reading would wait for a writer
  for (const std::string& name : names) {
    SCOPED_TRACE("name " + name);
    EXPECT_FALSE(catalog.FileOf("good", name));
  }
  ::alarm(0);
  // What is served, and the outputs name nothing else.
  const auto tif = catalog.FileOf("good", "index.tif");
  ASSERT_TRUE(tif);
  EXPECT_EQ(tif->bytes, Slurp(root_ / "good" / "index.tif"));
  EXPECT_EQ(tif->contentType, "image/tiff");
  const auto png = catalog.FileOf("good", "index.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bytes, "quick-look bytes");
  EXPECT_EQ(png->contentType, "image/png");
  const rapidjson::Document doc = Json(*catalog.MapJson("good"));
  ASSERT_EQ(doc["outputs"].Size(), 1u);
  EXPECT_STREQ(doc["outputs"][0].GetString(), "index.tif");
}

// Publishing again carries the folder's other files over as they are: a
// link stays a link, and it is not served.
TEST_F(MapCatalogTest, LinksCarriedOverByPublishingAreNotServed) {
  MapFixture fixture = KrovakMap();
  fixture.extraListed = {"stage_day.tif"};
  Publish(root_ / "m", fixture);
  fs::create_symlink(outside_ / "secret.tif", root_ / "m" / "stage_day.tif");
  std::ofstream(outside_ / "secret.tif") << "secret";
  Publish(root_ / "m", fixture);
  ASSERT_TRUE(fs::is_symlink(root_ / "m" / "stage_day.tif"));
  const MapCatalog catalog(root_);
  EXPECT_FALSE(catalog.FileOf("m", "stage_day.tif"));
  EXPECT_TRUE(catalog.FileOf("m", "index.tif"));
}

// A mosaic of tiles shows as the whole map does: its index is read from the
// tiles' own rasters, and its VRT, which could name any file, is never
// opened (here it names a raster outside the root with other values).
TEST_F(MapCatalogTest, MosaicShowsLikeTheWholeMapWithoutOpeningItsVrt) {
  const MapFixture fixture = KrovakMap();
  Publish(root_ / "whole", fixture);

  MapFixture other = fixture;
  other.index.assign(other.index.size(), 1.5);
  Publish(outside_ / "other", other);
  fs::create_directories(root_ / "mosaic");
  std::vector<MapFile> files;
  const int split[] = {0, 15, 40};
  for (int t = 0; t < 2; ++t) {
    RasterGeometry band = fixture.geometry;
    band.rows = split[t + 1] - split[t];
    band.north = fixture.geometry.north - split[t] * fixture.geometry.cellHeight;
    MapLayer layer{"index",
                   LayerType::Float64,
                   -9999,
                   {{"", "index",
                     std::vector<double>(fixture.index.begin() + split[t] * 60,
                                         fixture.index.begin() + split[t + 1] * 60)}}};
    for (MapFile& file :
         EncodeLayer(layer, band, MapFormat::GTiff, "_tile" + std::to_string(t + 1) + "of2")) {
      files.push_back(std::move(file));
    }
  }
  files.push_back({"index.vrt",
                   "<VRTDataset rasterXSize=\"60\" rasterYSize=\"40\"><VRTRasterBand>"
                   "<SimpleSource><SourceFilename relativeToVRT=\"0\">" +
                       (outside_ / "other" / "index.tif").string() +
                       "</SourceFilename></SimpleSource></VRTRasterBand>"
                       "</VRTDataset>"});
  std::string summary = SummaryText(fixture, {"index.vrt", "index.png"});
  summary.insert(1, "\"tile\":\"mosaic of 2\",\"format\":\"gtiff\",");
  files.push_back({"summary.json", summary});
  PublishFiles(root_ / "mosaic", files);

  const MapCatalog catalog(root_);
  const rapidjson::Document whole = Json(*catalog.MapJson("whole"));
  const std::string mosaicJson = *catalog.MapJson("mosaic");
  const rapidjson::Document mosaic = Json(mosaicJson);
  ASSERT_TRUE(mosaic["bounds"].IsObject()) << mosaicJson;
  for (const char* side : {"south", "west", "north", "east"}) {
    EXPECT_EQ(mosaic["bounds"][side].GetDouble(), whole["bounds"][side].GetDouble()) << side;
  }
  EXPECT_EQ(mosaic["outputs"].Size(), 0u);  // the VRT is not served either
  EXPECT_EQ(catalog.FileOf("mosaic", "overlay.png")->bytes,
            catalog.FileOf("whole", "overlay.png")->bytes);
  EXPECT_FALSE(catalog.FileOf("mosaic", "index.vrt"));
}

// A grid with more cells than an overlay has pixels is sampled: the overlay
// keeps its cap and each stretch of cells its colour.
TEST_F(MapCatalogTest, LargeGridsAreSampledWithinTheCap) {
  constexpr int kCols = 8200, kRows = 10, kBlock = 820;
  MapFixture fixture;
  fixture.geometry = {kCols, kRows, 10, 50, 0.001, 0.001, EpsgWkt(4326)};
  fixture.index.resize(kCols * kRows);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      fixture.index[r * kCols + c] = 1.0 + 0.05 * (c / kBlock);
    }
  }
  Publish(root_ / "wide", fixture);
  const auto file = MapCatalog(root_).FileOf("wide", "overlay.png");
  ASSERT_TRUE(file);
  QImage overlay;
  ASSERT_TRUE(overlay.loadFromData(reinterpret_cast<const uchar*>(file->bytes.data()),
                                   static_cast<int>(file->bytes.size()), "PNG"));
  EXPECT_EQ(overlay.width(), MapCatalog::kMaxOverlaySide);
  for (int block = 0; block < kCols / kBlock; ++block) {
    SCOPED_TRACE(block);
    const int px = (block * kBlock + kBlock / 2) * overlay.width() / kCols;
    const Rgb want = RampColour(0.05 * block / 0.5);
    EXPECT_EQ(overlay.pixelColor(px, overlay.height() / 2),
              QColor(want.red, want.green, want.blue));
  }
}

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include <QImage>

#include <gdal_priv.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "common/number_text.h"
#include "maps/cell_places.h"
#include "maps/elevation_grid.h"
#include "maps/map_run.h"
#include "model/model_params.h"
#include "modellib/geo_rastr.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"
#include "modellib/season_outlook.h"
#include "modellib/xylorlib.h"

namespace xylor {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Band {
  std::vector<double> values;
  double noData = 0;
  bool hasNoData = false;
  std::string description;
};

// Every band of a raster, read through GDAL.
std::vector<Band> ReadRaster(const std::string& path) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
  EXPECT_TRUE(dataset) << path;
  std::vector<Band> bands;
  if (!dataset) {
    return bands;
  }
  const int cols = dataset->GetRasterXSize(), rows = dataset->GetRasterYSize();
  for (int b = 1; b <= dataset->GetRasterCount(); ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b);
    Band read;
    int has = 0;
    read.noData = band->GetNoDataValue(&has);
    read.hasNoData = has != 0;
    read.description = band->GetDescription();
    read.values.resize(static_cast<std::size_t>(cols) * rows);
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, cols, rows, read.values.data(), cols, rows, GDT_Float64,
                             0, 0),
              CE_None);
    bands.push_back(std::move(read));
  }
  return bands;
}

struct TiffFixture {
  int cols = 3, rows = 2;
  double transform[6] = {0, 1, 0, 0, 0, -1};
  std::string srs;  // anything SetFromUserInput takes; empty: none
  std::vector<float> values;
  double noData = -9999;
};

void WriteTiff(const std::string& path, const TiffFixture& def) {
  RegisterGdal();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDatasetUniquePtr dataset(
      driver->Create(path.c_str(), def.cols, def.rows, 1, GDT_Float32, nullptr));
  ASSERT_TRUE(dataset);
  double transform[6];
  std::copy(std::begin(def.transform), std::end(def.transform), transform);
  dataset->SetGeoTransform(transform);
  if (!def.srs.empty()) {
    OGRSpatialReference srs;
    ASSERT_EQ(srs.SetFromUserInput(def.srs.c_str()), OGRERR_NONE) << def.srs;
    dataset->SetSpatialRef(&srs);
  }
  GDALRasterBand* band = dataset->GetRasterBand(1);
  band->SetNoDataValue(def.noData);
  std::vector<float> values = def.values;
  ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, def.cols, def.rows, values.data(), def.cols, def.rows,
                           GDT_Float32, 0, 0),
            CE_None);
}

// The demo model in a fresh application data directory, with radiation from
// sunshine hours and the sun's path, so that a misplaced centre changes the
// answer.
class MapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("xylor_maps_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    appdata_ = (directory_ / "appdata").string() + "/";
    ASSERT_EQ(std::system((std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " +
                           appdata_ + " >/dev/null")
                              .c_str()),
              0);
    const std::string ini = appdata_ + "models/Demo/IniVals.ini";
    std::string settings = ReadText(ini);
    settings.replace(settings.find("SunCalc=0"), 9, "SunCalc=1");
    std::ofstream(ini) << settings;
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path Out(const std::string& name) {
    const auto out = directory_ / name;
    std::filesystem::create_directories(out);
    return out;
  }

  MapOptions Options(const std::string& dem, const std::filesystem::path& out,
                     const std::string& date = "2024-07-15") {
    MapOptions options;
    options.model = "demo";
    options.date = *ParseIsoDate(date);
    options.dem = dem;
    options.outDir = out;
    options.appdata = appdata_;
    return options;
  }

  std::string Run(const MapOptions& options) {
    std::ostringstream err;
    std::string summary = RunMap(options, err);
    progress_ = err.str();
    return summary;
  }

  // What the C++ location run answers for the place at that altitude.
  double AtAltitude(double longitude, double latitude, float altitude, const std::string& date,
                    double* prognosis = nullptr) {
    ModelLibrary library(QString::fromStdString(appdata_));
    TModelModule* model = library.Model(0);
    EXPECT_NE(model, nullptr);
    if (model == nullptr) {
      return MissingValue;
    }
    TDateTime day = *ParseIsoDate(date);
    std::optional<float> given = altitude;
    const TModelResult result = RunLocation(*model, {longitude, latitude, 0, 0}, day, given, day);
    if (prognosis != nullptr) {
      *prognosis = result.PrognosisValue;
    }
    return result.Value;
  }

  // What the C export answers for the place, altitude and date.
  double Library(double longitude, double latitude, float altitude, const std::string& date,
                 double* prognosis = nullptr) {
    InitDll(appdata_.c_str());
    EXPECT_TRUE(InitModelID(0));
    double day = *ParseIsoDate(date), value = 0, last = 0, prognosisDate = 0;
    SetEndDate(day);
    bool terminated = false;
    double prognosisValue = 0;
    value = ModelGfromID2(0, longitude, latitude, 0, 0, &day, &altitude, &prognosisValue, &last,
                          &prognosisDate, &terminated);
    FinitModels();
    if (prognosis != nullptr) {
      *prognosis = prognosisValue;
    }
    return value;
  }

  std::filesystem::path directory_;
  std::string appdata_;
  std::string progress_;
};

rapidjson::Document Json(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
  EXPECT_FALSE(document.HasParseError());
  return document;
}

// A UTM 33N grid near Prague: each cell holds the library's answer at the
// centre's longitude / latitude as cs2cs (PROJ's command line, EPSG:32633 to
// EPSG:4326) gives it, the output keeps the grid's CRS, geometry and no-data,
// compressed and tiled.
// Reading a map's grid leaves the grids of the models loaded in the process
// alone.
TEST_F(MapsTest, ReadingAGridLeavesTheModelsGrids) {
  ModelLibrary library(QString::fromStdString(appdata_));
  TModelModule* model = library.Model(0);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->Grid, nullptr);
  const std::shared_ptr<const TGeoRastr> held = model->Grid;
  const float before = model->Grid->CellValueAt(16.6, 49.2);
  const ElevationGrid grid = LoadElevationGrid(XYLOR_SOURCE_DIR "/demo/model/dem.asc");
  EXPECT_EQ(grid.rows, 312);
  EXPECT_EQ(model->Grid, held);
  EXPECT_EQ(model->Grid->CellValueAt(16.6, 49.2), before);
}

TEST_F(MapsTest, ProjectedGridCellsAreTheLibrarysAnswersAtTheirCentres) {
  TiffFixture def;
  def.cols = 3;
  def.rows = 2;
  def.transform[0] = 450000;
  def.transform[1] = 1000;
  def.transform[3] = 5550000;
  def.transform[5] = -1000;
  def.srs = "EPSG:32633";
  // Cells at and below sea level are answered at their own altitude.
  def.values = {300, 420, -9999, 0, 515.5f, -5};
  const std::string dem = (directory_ / "utm.tif").string();
  WriteTiff(dem, def);
  const auto out = Out("utm");
  const rapidjson::Document summary = Json(Run(Options(dem, out)));
  EXPECT_THAT(std::string(summary["placement"].GetString()), HasSubstr("PROJ"));
  EXPECT_EQ(summary["cells"].GetInt(), 5);
  EXPECT_THAT(progress_, HasSubstr("5 of 5 cells"));

  // cs2cs -f %.12f EPSG:32633 EPSG:4326 on the centres (latitude first).
  const double latitude[] = {50.095695575362, 50.095778068776, 50.095858878947,
                             50.086702320607, 50.086784787885, 50.086865572454};
  const double longitude[] = {14.307928615374, 14.321908807141, 14.335889063085,
                              14.308058128378, 14.322035704410, 14.336013344577};
  const std::vector<Band> index = ReadRaster((out / "index.tif").string());
  const std::vector<Band> prognosis = ReadRaster((out / "prognosis_value.tif").string());
  const std::vector<Band> stages = ReadRaster((out / "stage_day.tif").string());
  // The altitude each cell was answered at, for a reader that runs the cell
  // again; listed with the other files.
  const std::vector<Band> altitude = ReadRaster((out / "altitude.tif").string());
  ASSERT_EQ(altitude.size(), 1u);
  EXPECT_TRUE(altitude[0].hasNoData);
  EXPECT_EQ(altitude[0].noData, -9999);
  EXPECT_EQ(std::vector<double>(def.values.begin(), def.values.end()), altitude[0].values);
  EXPECT_TRUE(std::any_of(summary["files"].Begin(), summary["files"].End(),
                          [](const auto& name) { return name == "altitude.tif"; }));
  ASSERT_EQ(index.size(), 1u);
  ASSERT_GE(stages.size(), 2u);
  EXPECT_TRUE(index[0].hasNoData);
  EXPECT_EQ(index[0].noData, -9999);
  EXPECT_EQ(stages[0].description, "day of year of swarming onset (0: not reached)");
  EXPECT_EQ(stages[1].description, "day of year G reached 0.5 (0: not reached)");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    if (def.values[i] == def.noData) {
      EXPECT_EQ(index[0].values[i], -9999);
      EXPECT_EQ(stages[0].values[i], -9999);
      continue;
    }
    double expectedPrognosis = 0;
    // The C export reads 0 or below as "look it up in the model's grid", so
    // those cells are compared with the C++ run at their altitude, which
    // differs from the answer at the station's altitude (300 m).
    const double expected = def.values[i] > 0 ? Library(longitude[i], latitude[i], def.values[i],
                                                        "2024-07-15", &expectedPrognosis)
                                              : AtAltitude(longitude[i], latitude[i], def.values[i],
                                                           "2024-07-15", &expectedPrognosis);
    if (def.values[i] <= 0) {
      EXPECT_NE(expected, AtAltitude(longitude[i], latitude[i], 300, "2024-07-15"));
    }
    EXPECT_NEAR(index[0].values[i], expected, 1e-9);
    EXPECT_NEAR(prognosis[0].values[i], expectedPrognosis, 1e-9);
    // Steps are reached in order, after the library's start day.
    EXPECT_GT(stages[0].values[i], 92);
    EXPECT_GT(stages[1].values[i], stages[0].values[i]);
  }

  // Threads place their cells through their own copies of the transformation.
  MapOptions threaded = Options(dem, Out("utm_threads"));
  threaded.threads = 2;
  Run(threaded);
  EXPECT_EQ(ReadRaster((directory_ / "utm_threads" / "index.tif").string())[0].values,
            index[0].values);

  GDALDatasetUniquePtr tif(GDALDataset::Open((out / "index.tif").string().c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(tif);
  OGRSpatialReference utm;
  utm.importFromEPSG(32633);
  ASSERT_NE(tif->GetSpatialRef(), nullptr);
  EXPECT_TRUE(tif->GetSpatialRef()->IsSame(&utm));
  double transform[6];
  tif->GetGeoTransform(transform);
  EXPECT_TRUE(std::equal(transform, transform + 6, def.transform));
  EXPECT_STREQ(tif->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
  int blockX = 0, blockY = 0;
  tif->GetRasterBand(1)->GetBlockSize(&blockX, &blockY);
  EXPECT_EQ(blockX, 256);  // tiled, not strips of the grid's width
  EXPECT_EQ(blockY, 256);
}

// S-JTSK in each form a grid carries it gives the library's own Křovák
// placement, and the same map.
TEST_F(MapsTest, SjtskGridsUseTheKrovakCode) {
  const std::string asc =
      "ncols 3\nnrows 2\nxllcorner -632000\nyllcorner -1199000\ncellsize 250\n"
      "NODATA_value -9999\n300 350 400\n450 500 550\n";
  const auto plain = directory_ / "plain.asc";
  std::ofstream(plain) << asc;
  const auto esri = directory_ / "esri.asc";
  std::ofstream(esri) << asc;
  std::ofstream(directory_ / "esri.prj")
      << "PROJCS[\"S-JTSK_Krovak_East_North\",GEOGCS[\"GCS_S_JTSK\",DATUM[\"D_S_JTSK\","
         "SPHEROID[\"Bessel_1841\",6377397.155,299.1528128]],PRIMEM[\"Greenwich\",0.0],"
         "UNIT[\"Degree\",0.0174532925199433]],PROJECTION[\"Krovak\"],"
         "PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
         "PARAMETER[\"Pseudo_Standard_Parallel_1\",78.5],PARAMETER[\"Scale_Factor\",0.9999],"
         "PARAMETER[\"Azimuth\",30.28813975277778],"
         "PARAMETER[\"Longitude_Of_Center\",24.83333333333333],"
         "PARAMETER[\"Latitude_Of_Center\",49.5],PARAMETER[\"X_Scale\",-1.0],"
         "PARAMETER[\"Y_Scale\",1.0],PARAMETER[\"XY_Plane_Rotation\",90.0],"
         "UNIT[\"Meter\",1.0]]\n";
  TiffFixture def;
  def.transform[0] = -632000;
  def.transform[1] = 250;
  def.transform[3] = -1199000 + 2 * 250;
  def.transform[5] = -250;
  def.values = {300, 350, 400, 450, 500, 550};
  struct Case {
    const char* name;
    std::string srs;  // for a GeoTIFF; empty: the ASCII grid
    std::string dem;
  };
  const Case cases[] = {
      {"ASCII grid without .prj", "", plain.string()},
      {"ASCII grid with ESRI .prj", "", esri.string()},
      {"GeoTIFF EPSG:5514", "EPSG:5514", ""},
      {"GeoTIFF on the Ferro meridian, EPSG:5221", "EPSG:5221", ""},
  };
  std::vector<double> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dem = c.dem;
    if (dem.empty()) {
      def.srs = c.srs;
      dem = (directory_ / (c.srs.substr(5) + ".tif")).string();
      WriteTiff(dem, def);
    }
    const auto out = Out(std::string("out_") + std::to_string(&c - cases));
    const rapidjson::Document summary = Json(Run(Options(dem, out)));
    EXPECT_THAT(std::string(summary["placement"].GetString()), HasSubstr("S-JTSK Krovak"));
    const std::vector<double> index = ReadRaster((out / "index.tif").string())[0].values;
    if (first.empty()) {
      first = index;
    } else {
      EXPECT_EQ(index, first);
    }
  }
}

// A grid whose cells cannot be placed, or with cells higher than a run takes
// anywhere in it, is refused before any cell runs, a tile's too.
TEST_F(MapsTest, UnplaceableGridsAreRefused) {
  TiffFixture base;
  base.transform[0] = 450000;
  base.transform[1] = 1000;
  base.transform[3] = 5550000;
  base.transform[5] = -1000;
  base.srs = "EPSG:32633";
  base.values = {300, 400, 500, 600, 700, 800};
  struct Case {
    const char* name;
    TiffFixture def;
    std::string prj;  // not empty: an ASCII grid with this .prj instead
    const char* message;
    MapTile tile{};
  };
  TiffFixture noCrs = base;
  noCrs.srs.clear();
  TiffFixture local = base;
  local.srs = "LOCAL_CS[\"mine\",UNIT[\"metre\",1]]";
  TiffFixture rotated = base;
  rotated.transform[2] = 10;
  TiffFixture southUp = base;
  southUp.transform[5] = 1000;
  TiffFixture high = base;  // the second cell beyond the rows of tile 1
  high.values = {300, 9100.5f, 500, 600, 700, 12000};
  const Case cases[] = {
      {"no CRS", noCrs, "", "declares no coordinate reference system"},
      {"local CRS", local, "", "cannot be converted to longitude/latitude"},
      {"rotated", rotated, "", "rotated"},
      {"south-up", southUp, "", "not north-up"},
      {"damaged .prj", base, "PROJCS[\"broken", "not a coordinate reference system"},
      {"above 9000 m",
       high,
       "",
       "2 cells are above 9000 m, the highest altitude a run takes: row 1 column 2 (9100.5 m), "
       "row 2 column 3 (12000 m); set them to no data",
       {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = (directory_ / ("bad" + std::to_string(&c - cases))).string();
    std::string dem = stem + ".tif";
    if (c.prj.empty()) {
      WriteTiff(dem, c.def);
    } else {
      dem = stem + ".asc";
      std::ofstream(dem) << "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                            "NODATA_value -9999\n300 400\n";
      std::ofstream(stem + ".prj") << c.prj;
    }
    const auto out = Out(std::string("out") + std::to_string(&c - cases));
    MapOptions options = Options(dem, out);
    options.tile = c.tile;
    std::int64_t computed = 0;
    options.afterCell = [&computed](std::int64_t) { ++computed; };
    try {
      Run(options);
      ADD_FAILURE() << "no error";
    } catch (const MapError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(computed, 0);  // refused before the first cell
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}

// A stop (Ctrl-C, or the stop call) ends the run with an error and no file,
// and the signal handlers in force before come back.
TEST_F(MapsTest, StopWritesNothing) {
  const std::string dem = std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc";
  struct Case {
    const char* name;
    int threads;
    bool bySignal;
  };
  for (const Case& c : {Case{"SIGINT, one thread", 1, true}, Case{"SIGTERM seam, two", 2, false}}) {
    SCOPED_TRACE(c.name);
    const auto out = Out(c.name);
    MapOptions options = Options(dem, out);
    options.threads = c.threads;
    options.tile = {1, 40};
    options.stopOnSignals = c.bySignal;
    options.afterCell = [&c](std::int64_t done) {
      if (done == 3) {
        c.bySignal ? static_cast<void>(std::raise(SIGINT)) : RequestMapStop();
      }
    };
    try {
      Run(options);
      ADD_FAILURE() << "no error";
    } catch (const MapError& error) {
      EXPECT_THAT(error.what(), HasSubstr("stopped, nothing written"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(out)) << FilesIn(out).front();
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  // A run after a stop is not stopped by it.
  const auto again = Out("again");
  MapOptions options = Options(dem, again);
  options.tile = {1, 40};
  EXPECT_NO_THROW(Run(options));
}

std::map<std::string, std::string> Contents(const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(directory)) {
    files[name] = ReadText(directory / name);
  }
  return files;
}

// Entries beside out that a run made (its temporary folders).
std::vector<std::string> Beside(const std::filesystem::path& out) {
  std::vector<std::string> names;
  for (const std::string& name : FilesIn(out.parent_path())) {
    if (name.rfind("." + out.filename().string() + ".", 0) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

// A run killed (SIGKILL) or failing when its new files are all written leaves
// the earlier map as it was, with the user's own file; the next run replaces
// the whole set, keeps that file and clears what the killed run left.
TEST_F(MapsTest, InterruptedWritePhaseLeavesTheEarlierMapWhole) {
  const std::string dem = std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc";
  for (const bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "failed");
    const auto out = Out(kill ? "killed" : "failed");
    MapOptions options = Options(dem, out, "2024-07-15");
    options.tile = {1, 40};
    Run(options);
    std::ofstream(out / "notes.txt") << "mine";
    const auto before = Contents(out);
    options.date = *ParseIsoDate("2024-07-20");
    std::filesystem::path fresh;
    options.beforePublish = [&fresh, kill](const std::filesystem::path& folder) {
      fresh = folder;
      if (kill) {
        std::raise(SIGKILL);
      }
      throw MapError("injected");
    };
    if (kill) {
      const pid_t child = ::fork();
      if (child == 0) {
        std::ostringstream err;
        RunMap(options, err);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_EQ(Beside(out).size(), 1u);  // the killed run's folder, complete but not switched in
    } else {
      EXPECT_THROW(Run(options), MapError);
      EXPECT_FALSE(std::filesystem::exists(fresh));
      EXPECT_TRUE(Beside(out).empty());
    }
    EXPECT_TRUE(Contents(out) == before);

    options.beforePublish = nullptr;
    const rapidjson::Document summary = Json(Run(options));
    EXPECT_STREQ(summary["date"].GetString(), "2024-07-20");
    const auto after = Contents(out);
    EXPECT_EQ(after.at("notes.txt"), "mine");
    EXPECT_EQ(after.at("summary_tile1of40.json"), ReadText(out / "summary_tile1of40.json"));
    EXPECT_NE(after.at("index_tile1of40.tif"), before.at("index_tile1of40.tif"));
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(Beside(out).empty());
  }
}

// Tile runs side by side into one directory: each finds the other's files
// when it publishes, so none is lost by the other's switch.
TEST_F(MapsTest, TileRunsSideBySideKeepEachOthersFiles) {
  const std::string dem = std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc";
  const auto out = Out("side_by_side");
  std::vector<pid_t> children;
  for (int tile = 1; tile <= 3; ++tile) {
    const pid_t child = ::fork();
    if (child == 0) {
      MapOptions options = Options(dem, out);
      options.tile = {tile, 40};
      // A slow switch: a run that did not wait its turn would build its set
      // from the directory as it was before another run's switch.
      options.beforePublish = [](const std::filesystem::path&) { ::usleep(300'000); };
      std::ostringstream err;
      try {
        RunMap(options, err);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> files = FilesIn(out);
  for (int tile = 1; tile <= 3; ++tile) {
    const std::string suffix = "_tile" + std::to_string(tile) + "of40";
    EXPECT_TRUE(std::count(files.begin(), files.end(), "summary" + suffix + ".json")) << suffix;
    EXPECT_TRUE(std::count(files.begin(), files.end(), "stage_day" + suffix + ".tif")) << suffix;
  }
  EXPECT_EQ(files.size(), 3u * 6u);
  EXPECT_TRUE(Beside(out).empty());
}

// A 6 x 6 grid near Prague rising southward, one cell without data: the
// cells reach different stages on one date.
std::string RisingGrid(const std::filesystem::path& directory) {
  std::string asc =
      "ncols 6\nnrows 6\nxllcorner -632000\nyllcorner -1199000\ncellsize 250\n"
      "NODATA_value -9999\n";
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 6; ++c) {
      asc += (c > 0 ? " " : "") +
             (r == 2 && c == 3 ? std::string("-9999") : std::to_string(150 + r * 300 + c * 20));
    }
    asc += "\n";
  }
  const std::string dem = (directory / "rising.asc").string();
  std::ofstream(dem) << asc;
  return dem;
}

// Tiles joined by their VRTs give the untiled map, band for band, also where
// one tile reached more stage steps than another; the mosaic's quick-look and
// summary cover the whole grid.
TEST_F(MapsTest, TileMosaicEqualsTheWholeMap) {
  // Altitude rising southward: the northern tiles develop further.
  const std::string dem = RisingGrid(directory_);
  const char* const layers[] = {"index", "stage_day", "terminated", "prognosis_value",
                                "prognosis_day"};
  for (const MapFormat format : {MapFormat::GTiff, MapFormat::Asc}) {
    SCOPED_TRACE(FormatName(format));
    const auto whole = Out(std::string("whole_") + FormatName(format));
    const auto tiled = Out(std::string("tiled_") + FormatName(format));
    MapOptions options = Options(dem, whole, "2024-07-20");
    options.format = format;
    const rapidjson::Document wholeSummary = Json(Run(options));
    options.outDir = tiled;
    std::vector<int> tileStages;
    for (int i = 1; i <= 3; ++i) {
      options.tile = {i, 3};
      tileStages.push_back(static_cast<int>(Json(Run(options))["stages"].MemberCount()));
    }
    ASSERT_NE(tileStages.front(), tileStages.back());  // the case this test is about
    // A tile not (yet) done: no mosaic.
    std::ostringstream err;
    const auto second = tiled / "summary_tile2of3.json";
    std::filesystem::rename(second, tiled / "aside.json");
    try {
      MosaicTiles(tiled, 3, err);
      ADD_FAILURE() << "a mosaic without tile 2";
    } catch (const MapError& error) {
      EXPECT_THAT(error.what(), HasSubstr("tile 2 of 3 is not done"));
    }
    EXPECT_FALSE(std::filesystem::exists(tiled / "index.vrt"));
    std::filesystem::rename(tiled / "aside.json", second);
    // A tile whose summary is there but a stage-day file is not: no mosaic
    // that points at a missing file.
    const auto stageFile = tiled / (format == MapFormat::GTiff ? "stage_day_tile2of3.tif"
                                                               : "stage_day_onset_tile2of3.asc");
    std::filesystem::rename(stageFile, tiled / "aside");
    try {
      MosaicTiles(tiled, 3, err);
      ADD_FAILURE() << "a mosaic without a stage-day tile";
    } catch (const MapError& error) {
      EXPECT_THAT(error.what(), HasSubstr("tile 2 of 3 is not complete"));
      EXPECT_THAT(error.what(), HasSubstr(stageFile.string() + " is missing"));
    }
    EXPECT_FALSE(std::filesystem::exists(tiled / "index.vrt"));
    EXPECT_FALSE(std::filesystem::exists(tiled / "stage_day.vrt"));
    std::filesystem::rename(tiled / "aside", stageFile);
    const rapidjson::Document mosaic = Json(MosaicTiles(tiled, 3, err));
    EXPECT_EQ(mosaic["cells"].GetInt(), wholeSummary["cells"].GetInt());
    EXPECT_EQ(mosaic["index_min"].GetDouble(), wholeSummary["index_min"].GetDouble());
    EXPECT_EQ(mosaic["index_max"].GetDouble(), wholeSummary["index_max"].GetDouble());
    EXPECT_TRUE(mosaic["stages"] == wholeSummary["stages"]);

    for (const char* layer : layers) {
      SCOPED_TRACE(layer);
      std::vector<Band> expected;
      if (format == MapFormat::GTiff) {
        expected = ReadRaster((whole / (std::string(layer) + ".tif")).string());
      } else if (std::string(layer) == "stage_day") {
        for (const char* step : {"onset", "g0_5", "g1", "g1_5"}) {
          expected.push_back(
              ReadRaster((whole / ("stage_day_" + std::string(step) + ".asc")).string())[0]);
        }
      } else {
        expected = ReadRaster((whole / (std::string(layer) + ".asc")).string());
      }
      const std::vector<Band> joined = ReadRaster((tiled / (std::string(layer) + ".vrt")).string());
      ASSERT_EQ(joined.size(), expected.size());
      for (std::size_t b = 0; b < joined.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(joined[b].values, expected[b].values);
        EXPECT_EQ(joined[b].noData, expected[b].noData);
      }
    }
    QImage look;
    ASSERT_TRUE(look.load(QString::fromStdString((tiled / "index.png").string())));
    EXPECT_GT(look.width(), 720);
  }
}

// The summary without the figures of the run's own time.
std::string WithoutTimes(const std::string& summary) {
  rapidjson::Document json = Json(summary);
  json.RemoveMember("seconds");
  json.RemoveMember("cells_per_second");
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  json.Accept(writer);
  return buffer.GetString();
}

// Each date of a series is the very map a single-date run of it writes, file
// for file (before the start day, at onset, mid-season, after the short-day
// end); the series' index holds the dates as bands, and the generations are
// those of the last date's index.
TEST_F(MapsTest, SeriesDatesAreTheSingleDateMaps) {
  const std::string dem = RisingGrid(directory_);
  // Neighbours of unchanged cells (before the start day, after development
  // ended) and of a day apart: the files a date takes over from the one
  // before must be the ones its own run writes.
  const std::vector<std::string> dates = {"2024-03-01", "2024-03-08", "2024-05-12", "2024-06-02",
                                          "2024-06-03", "2024-07-20", "2024-10-20", "2024-10-27"};
  for (const MapFormat format : {MapFormat::GTiff, MapFormat::Asc}) {
    SCOPED_TRACE(FormatName(format));
    const auto out = Out(std::string("series_") + FormatName(format));
    MapOptions options = Options(dem, out);
    options.format = format;
    options.threads = 2;
    for (const std::string& date : dates) {
      options.dates.push_back(*ParseIsoDate(date));
    }
    const rapidjson::Document summary = Json(Run(options));
    ASSERT_EQ(summary["dates"].Size(), dates.size());
    EXPECT_EQ(std::string(summary["series"].GetString()),
              summary["run_ids"][static_cast<rapidjson::SizeType>(dates.size() - 1)].GetString());
    std::vector<std::size_t> stageBands;
    for (std::size_t k = 0; k < dates.size(); ++k) {
      SCOPED_TRACE(dates[k]);
      const auto single = Out("single_" + dates[k] + FormatName(format));
      MapOptions one = Options(dem, single, dates[k]);
      one.format = format;
      one.threads = 2;
      Run(one);
      std::map<std::string, std::string> expected = Contents(single);
      std::map<std::string, std::string> got = Contents(out / dates[k]);
      ASSERT_EQ(WithoutTimes(got["summary.json"]), WithoutTimes(expected["summary.json"]));
      got.erase("summary.json");
      expected.erase("summary.json");
      ASSERT_EQ(got.size(), expected.size());
      for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(got[name] == bytes) << name << " differs";
      }
      EXPECT_EQ(std::string(summary["run_ids"][static_cast<rapidjson::SizeType>(k)].GetString()),
                Json(ReadText(single / "summary.json"))["run_id"].GetString());
      stageBands.push_back(Json(ReadText(single / "summary.json"))["stages"].MemberCount());
    }
    // The case this test is about: the dates reach different stages.
    EXPECT_LT(stageBands.front(), stageBands.back());

    const std::vector<Band> index = ReadRaster((out / "series" / "index.tif").string());
    ASSERT_EQ(index.size(), dates.size());
    for (std::size_t k = 0; k < dates.size(); ++k) {
      EXPECT_EQ(index[k].description, dates[k]);
      EXPECT_EQ(index[k].noData, -9999);
      const std::string single =
          (out / dates[k] / (format == MapFormat::GTiff ? "index.tif" : "index.asc")).string();
      std::vector<double> expected = ReadRaster(single)[0].values;
      std::vector<double> got = index[k].values;
      if (format == MapFormat::Asc) {  // GDAL reads an ASCII grid's cells as floats
        for (double& v : got) {
          v = static_cast<float>(v);
        }
      }
      EXPECT_EQ(got, expected) << dates[k];
    }
    const std::string lastTerminated =
        (out / dates.back() / (format == MapFormat::GTiff ? "terminated.tif" : "terminated.asc"))
            .string();
    const std::vector<double> terminated = ReadRaster(lastTerminated)[0].values;
    const std::vector<Band> generations = ReadRaster((out / "series" / "generations.tif").string());
    ASSERT_EQ(generations.size(), 2u);
    int ended = 0;
    for (std::size_t i = 0; i < index.back().values.size(); ++i) {
      const double g = index.back().values[i];
      if (g == -9999) {
        EXPECT_EQ(generations[0].values[i], -9999);
        EXPECT_EQ(generations[1].values[i], -9999);
        continue;
      }
      EXPECT_EQ(generations[0].values[i], std::max(0.0, std::floor(2 * g) / 2)) << i;
      EXPECT_EQ(generations[1].values[i] > 0, terminated[i] == 1) << i;
      EXPECT_TRUE(generations[1].values[i] == 0 ||
                  (generations[1].values[i] > 172 && generations[1].values[i] < 294))
          << i;
      ended += terminated[i] == 1 ? 1 : 0;
    }
    EXPECT_GT(ended, 0);
  }
}

// The tiles of a series joined: each date's mosaic and the series' index
// and generations give the cells of the untiled series.
TEST_F(MapsTest, SeriesTileMosaicEqualsTheWholeSeries) {
  const std::string dem = RisingGrid(directory_);
  const auto whole = Out("whole");
  const auto tiled = Out("tiled");
  MapOptions options = Options(dem, whole);
  for (const char* date : {"2024-05-12", "2024-07-20", "2024-10-20"}) {
    options.dates.push_back(*ParseIsoDate(date));
  }
  Run(options);
  options.outDir = tiled;
  for (int i = 1; i <= 3; ++i) {
    options.tile = {i, 3};
    Run(options);
  }
  std::ostringstream err;
  // A tile of another series is refused.
  MapOptions other = options;
  other.dates.front() = *ParseIsoDate("2024-05-13");
  other.outDir = Out("other");
  other.tile = {2, 3};
  Run(other);
  std::filesystem::copy_file(other.outDir / "series" / "summary_tile2of3.json",
                             tiled / "series" / "summary_tile2of3.json",
                             std::filesystem::copy_options::overwrite_existing);
  try {
    MosaicTiles(tiled, 3, err);
    ADD_FAILURE() << "a mosaic of two series";
  } catch (const MapError& error) {
    EXPECT_THAT(error.what(), HasSubstr("not of one run"));
  }
  options.tile = {2, 3};
  Run(options);

  const rapidjson::Document summary = Json(MosaicTiles(tiled, 3, err));
  EXPECT_EQ(std::string(summary["tile"].GetString()), "mosaic of 3");
  for (const char* date : {"2024-05-12", "2024-07-20", "2024-10-20"}) {
    SCOPED_TRACE(date);
    for (const char* layer :
         {"index", "stage_day", "terminated", "prognosis_value", "prognosis_day"}) {
      const std::vector<Band> expected =
          ReadRaster((whole / date / (std::string(layer) + ".tif")).string());
      const std::vector<Band> joined =
          ReadRaster((tiled / date / (std::string(layer) + ".vrt")).string());
      ASSERT_EQ(joined.size(), expected.size()) << layer;
      for (std::size_t b = 0; b < joined.size(); ++b) {
        EXPECT_EQ(joined[b].values, expected[b].values) << layer << " band " << b;
      }
    }
  }
  for (const char* layer : {"index", "generations"}) {
    const std::vector<Band> expected =
        ReadRaster((whole / "series" / (std::string(layer) + ".tif")).string());
    const std::vector<Band> joined =
        ReadRaster((tiled / "series" / (std::string(layer) + ".vrt")).string());
    ASSERT_EQ(joined.size(), expected.size()) << layer;
    for (std::size_t b = 0; b < joined.size(); ++b) {
      EXPECT_EQ(joined[b].values, expected[b].values) << layer << " band " << b;
      EXPECT_EQ(joined[b].description, expected[b].description) << layer << " band " << b;
    }
  }
}

// Each cell of an outlook map is the outlook of its place and altitude: the
// median day and the share of analog years of every step after the date.
TEST_F(MapsTest, OutlookCellsAreThePlacesOutlooks) {
  const std::string dem = RisingGrid(directory_);
  const auto out = Out("outlook");
  MapOptions options = Options(dem, out, "2024-06-10");
  options.outlook = true;
  options.threads = 2;
  const rapidjson::Document summary = Json(Run(options));
  ASSERT_EQ(summary["analog_years"].Size(), 5u);  // the demo weather: 2019 to 2024
  ASSERT_GE(summary["steps"].Size(), 2u);
  ElevationGrid grid = LoadElevationGrid(dem);
  const CellPlaces places(grid);
  ModelLibrary library(QString::fromStdString(appdata_));
  TModelModule* model = library.Model(0);
  ASSERT_NE(model, nullptr);
  std::map<std::string, std::vector<double>> median, share;
  for (const auto& step : summary["steps"].GetArray()) {
    const std::string key = step.GetString();
    median[key] = ReadRaster((out / "outlook" / ("median_day_" + key + ".tif")).string())[0].values;
    share[key] = ReadRaster((out / "outlook" / ("share_" + key + ".tif")).string())[0].values;
  }
  int later = 0;
  for (std::int32_t r = 0; r < grid.rows; ++r) {
    for (std::int32_t c = 0; c < grid.cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * grid.cols + c);
      if (!grid.Valid(r, c)) {
        EXPECT_EQ(median.begin()->second[i], -9999);
        continue;
      }
      const GeoPoint place = *places.At(grid.CentreX(c), grid.CentreY(r));
      OutlookRequest request;
      request.Longitude = place.longitude;
      request.Latitude = place.latitude;
      request.Date = *ParseIsoDate("2024-06-10");
      request.Altitude = grid.At(r, c);
      const SeasonOutlook outlook = RunOutlook(*model, request);
      for (const auto& [key, values] : median) {
        SCOPED_TRACE(key + " row " + std::to_string(r) + " col " + std::to_string(c));
        const auto stage = std::find_if(
            outlook.Stages.begin(), outlook.Stages.end(), [&, k = key](const OutlookStage& s) {
              return (s.G == 0 ? std::string("onset") : "g" + ShortestText(s.G)) ==
                     (k.find('_') == std::string::npos
                          ? k
                          : k.substr(0, k.find('_')) + "." + k.substr(k.find('_') + 1));
            });
        if (stage == outlook.Stages.end() || stage->Median == 0) {
          EXPECT_EQ(values[i], -9999);
          EXPECT_EQ(share[key][i], stage == outlook.Stages.end() ? 0 : stage->Share);
          continue;
        }
        EXPECT_EQ(values[i], DayOfYear(stage->Median));
        EXPECT_EQ(share[key][i], stage->Share);
        later += stage->Reached == 0 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(later, 0);
}

// The folders our own runs publish beside a map (an outlook, a series and its
// dated maps) survive the map's publication again, and the outlook's again:
// each publication in one switch, a failed one leaving all as it was. A
// folder that is not ours still stops a map before its first cell.
TEST_F(MapsTest, OwnFoldersStayWhenTheMapIsPublishedAgain) {
  const std::string dem = RisingGrid(directory_);
  const auto out = Out("shared");
  auto run = [&](const std::string& date, bool outlook, std::vector<std::string> dates = {}) {
    MapOptions options = Options(dem, out, date);
    options.outlook = outlook;
    for (const std::string& d : dates) {
      options.dates.push_back(*ParseIsoDate(d));
    }
    return options;
  };
  Run(run("2024-06-10", false, {"2024-05-12", "2024-06-02"}));
  Run(run("2024-06-10", true));
  const auto outlook = Contents(out / "outlook");
  const auto series = Contents(out / "series");
  const auto dated = Contents(out / "2024-06-02");
  ASSERT_TRUE(outlook.count("summary.json"));

  // The map: the new set holds the folders whole before it takes the
  // directory's place.
  MapOptions single = run("2024-06-10", false);
  bool checked = false;
  single.beforePublish = [&](const std::filesystem::path& fresh) {
    EXPECT_FALSE(std::filesystem::exists(out / "summary.json"));
    EXPECT_TRUE(Contents(out / "outlook") == outlook);
    EXPECT_TRUE(Contents(fresh / "outlook") == outlook);
    EXPECT_TRUE(Contents(fresh / "series") == series);
    EXPECT_TRUE(Contents(fresh / "2024-06-02") == dated);
    checked = true;
  };
  Run(single);
  EXPECT_TRUE(checked);
  const auto map = Contents(out);
  EXPECT_EQ(Json(map.at("summary.json"))["date"].GetString(), std::string("2024-06-10"));
  EXPECT_TRUE(Contents(out / "outlook") == outlook);
  EXPECT_TRUE(Contents(out / "series") == series);
  EXPECT_TRUE(Contents(out / "2024-06-02") == dated);

  // Failing when its set is complete: the directory as it was, the set gone.
  MapOptions failing = run("2024-06-20", false);
  failing.beforePublish = [](const std::filesystem::path&) { throw MapError("injected"); };
  EXPECT_THROW(Run(failing), MapError);
  EXPECT_TRUE(Contents(out) == map);
  EXPECT_TRUE(Contents(out / "outlook") == outlook);
  EXPECT_TRUE(Beside(out).empty());

  // The outlook again, then the map again: each keeps the other's files.
  const rapidjson::Document next = Json(Run(run("2024-06-20", true)));
  EXPECT_STREQ(next["date"].GetString(), "2024-06-20");
  EXPECT_TRUE(Contents(out) == map);
  const auto nextOutlook = Contents(out / "outlook");
  Run(run("2024-06-20", false));
  EXPECT_TRUE(Contents(out / "outlook") == nextOutlook);
  EXPECT_TRUE(Contents(out / "series") == series);
  EXPECT_TRUE(Beside(out).empty());

  // What a killed outlook run left in the directory is cleared; a folder not
  // of our runs, or one inside ours, is refused before the first cell.
  std::filesystem::create_directories(out / ".outlook.xylor-map-Ab12Cd");
  Run(run("2024-06-21", false));
  EXPECT_FALSE(std::filesystem::exists(out / ".outlook.xylor-map-Ab12Cd"));
  for (const char* foreign : {"mine", "outlook/mine"}) {
    SCOPED_TRACE(foreign);
    std::filesystem::create_directories(out / foreign);
    const auto before = Contents(out);
    MapOptions refused = run("2024-06-22", false);
    refused.afterCell = [](std::int64_t) { ADD_FAILURE() << "a cell computed"; };
    try {
      Run(refused);
      ADD_FAILURE() << "published beside a foreign folder";
    } catch (const MapError& error) {
      EXPECT_THAT(error.what(), HasSubstr("holds the folder " + std::string(foreign) + ";"));
    }
    EXPECT_TRUE(Contents(out) == before);
    std::filesystem::remove(out / foreign);
  }
}

// An outlook run publishing while the map of its folder is being published
// waits for the map's switch: the map's new set, made with the outlook as it
// was, would otherwise put the newer outlook out of the folder.
TEST_F(MapsTest, AnOutlookWaitsForTheMapsSwitch) {
  const std::string dem = RisingGrid(directory_);
  const auto out = Out("shared");
  MapOptions outlook = Options(dem, out, "2024-06-10");
  outlook.outlook = true;
  Run(outlook);
  MapOptions map = Options(dem, out, "2024-06-10");
  // The outlook starts when the map's set is complete, which then waits
  // long enough for the outlook's cells to be done.
  std::promise<void> complete;
  map.beforePublish = [&complete](const std::filesystem::path&) {
    complete.set_value();
    ::usleep(1'500'000);
  };
  outlook.date = *ParseIsoDate("2024-06-20");
  std::string mapError, outlookError;
  std::thread mapRun([&] {
    try {
      std::ostringstream err;
      RunMap(map, err);
    } catch (const std::exception& e) {
      mapError = e.what();
    }
  });
  std::thread outlookRun([&] {
    complete.get_future().wait();
    try {
      std::ostringstream err;
      RunMap(outlook, err);
    } catch (const std::exception& e) {
      outlookError = e.what();
    }
  });
  mapRun.join();
  outlookRun.join();
  EXPECT_EQ(mapError, "");
  EXPECT_EQ(outlookError, "");
  EXPECT_STREQ(Json(ReadText(out / "summary.json"))["date"].GetString(), "2024-06-10");
  EXPECT_STREQ(Json(ReadText(out / "outlook" / "summary.json"))["date"].GetString(), "2024-06-20");
}

// Tiles of an outlook joined by their VRTs give the untiled outlook cell by
// cell, also where a tile reaches fewer steps than the whole grid; beside a
// map's tiles, the map is joined as well.
TEST_F(MapsTest, OutlookTileMosaicEqualsTheWholeOutlook) {
  const std::string dem = RisingGrid(directory_);
  for (const MapFormat format : {MapFormat::GTiff, MapFormat::Asc}) {
    SCOPED_TRACE(FormatName(format));
    const std::string ext = format == MapFormat::GTiff ? ".tif" : ".asc";
    const auto whole = Out(std::string("whole_") + FormatName(format));
    const auto tiled = Out(std::string("tiled_") + FormatName(format));
    MapOptions options = Options(dem, whole, "2024-06-10");
    options.outlook = true;
    options.format = format;
    const rapidjson::Document wholeSummary = Json(Run(options));
    options.outDir = tiled;
    std::vector<std::size_t> tileSteps;
    for (int i = 1; i <= 3; ++i) {
      options.tile = {i, 3};
      tileSteps.push_back(Json(Run(options))["written_steps"].Size());
    }
    // The case this test is about: a step no cell of a tile reaches.
    ASSERT_LT(*std::min_element(tileSteps.begin(), tileSteps.end()),
              *std::max_element(tileSteps.begin(), tileSteps.end()));
    // Refused, naming the tile to run again: a summary missing, a raster
    // missing, a tile of another run.
    MapOptions other = options;
    other.date = *ParseIsoDate("2024-06-11");
    other.outDir = Out(std::string("other_") + FormatName(format));
    other.tile = {2, 3};
    Run(other);
    const auto folder = tiled / "outlook";
    struct Case {
      std::string file;
      std::filesystem::path replacement;  // empty: the file is moved away
      const char* message;
    } cases[] = {
        {"summary_tile2of3.json", {}, "tile 2 of 3 of the outlook is not done"},
        {"share_onset_tile3of3" + ext, {}, "tile 3 of 3 of the outlook is not complete"},
        {"summary_tile2of3.json", other.outDir / "outlook" / "summary_tile2of3.json",
         "tile 2 of run"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      std::filesystem::rename(folder / c.file, directory_ / "aside");
      if (!c.replacement.empty()) {
        std::filesystem::copy_file(c.replacement, folder / c.file);
      }
      std::ostringstream err;
      try {
        MosaicTiles(tiled, 3, err);
        ADD_FAILURE() << "a mosaic";
      } catch (const MapError& error) {
        EXPECT_THAT(error.what(), HasSubstr(c.message));
        if (c.replacement.empty()) {
          EXPECT_THAT(error.what(), HasSubstr("--outlook"));
        }
      }
      EXPECT_FALSE(std::filesystem::exists(folder / "summary.json"));
      std::filesystem::remove(folder / c.file);
      std::filesystem::rename(directory_ / "aside", folder / c.file);
    }

    // The outlook's tiles alone, then beside a map's tiles (both joined).
    for (const bool besideMap : {false, true}) {
      SCOPED_TRACE(besideMap ? "beside a map" : "alone");
      if (besideMap) {
        MapOptions map = Options(dem, tiled, "2024-06-10");
        map.format = format;
        for (int i = 1; i <= 3; ++i) {
          map.tile = {i, 3};
          Run(map);
        }
      }
      std::ostringstream err;
      const rapidjson::Document mosaic = Json(MosaicTiles(tiled, 3, err));
      EXPECT_STREQ(mosaic["tile"].GetString(), "mosaic of 3");
      EXPECT_EQ(mosaic.HasMember("analog_years"), !besideMap);  // else the map's summary
      EXPECT_EQ(std::filesystem::exists(tiled / "index.vrt"), besideMap);
      const rapidjson::Document summary = Json(ReadText(folder / "summary.json"));
      EXPECT_STREQ(summary["tile"].GetString(), "mosaic of 3");
      EXPECT_TRUE(summary["steps"] == wholeSummary["steps"]);
      EXPECT_TRUE(summary["analog_years"] == wholeSummary["analog_years"]);
      EXPECT_EQ(summary["cells"].GetInt(), wholeSummary["cells"].GetInt());
      EXPECT_TRUE(summary["grid"] == wholeSummary["grid"]);
      for (const auto& step : wholeSummary["steps"].GetArray()) {
        for (const std::string layer : {"median_day_", "share_"}) {
          const std::string name = layer + step.GetString();
          SCOPED_TRACE(name);
          const std::vector<Band> expected =
              ReadRaster((whole / "outlook" / (name + ext)).string());
          const std::vector<Band> joined = ReadRaster((folder / (name + ".vrt")).string());
          ASSERT_EQ(joined.size(), 1u);
          EXPECT_EQ(joined[0].values, expected[0].values);
          EXPECT_EQ(joined[0].noData, expected[0].noData);
        }
      }
    }
  }
}

// Dates a series cannot take are refused before anything is computed or
// written.
TEST_F(MapsTest, SeriesDatesAreCheckedFirst) {
  const std::string dem = RisingGrid(directory_);
  struct Case {
    std::vector<std::string> dates;
    const char* endDate;
    const char* message;
    bool option;
  };
  const Case cases[] = {
      {{"2024-05-01", "2024-04-01"}, nullptr, "ascend", true},
      {{"2024-05-01", "2024-05-01"}, nullptr, "ascend", true},
      {{"2023-05-01", "2024-05-01"}, nullptr, "of one year", true},
      {{"2024-05-01", "2024-06-01"}, "2024-09-01", "no end date", true},
      {{"2025-05-01", "2025-06-01"}, nullptr, "no rows in the year", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto out = Out("refused");
    MapOptions options = Options(dem, out);
    for (const std::string& date : c.dates) {
      options.dates.push_back(*ParseIsoDate(date));
    }
    if (c.endDate != nullptr) {
      options.endDate = *ParseIsoDate(c.endDate);
    }
    try {
      Run(options);
      ADD_FAILURE() << "a series of refused dates ran";
    } catch (const MapOptionError& error) {
      EXPECT_TRUE(c.option);
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    } catch (const MapError& error) {
      EXPECT_FALSE(c.option);
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
    EXPECT_TRUE(FilesIn(out).empty());
  }
}

// A date's folder that cannot be published ends the series with its
// reason: the dates before it stay published whole, none after it is, and
// nothing is left beside the folders (they are published while the next
// date is packed).
TEST_F(MapsTest, SeriesStopsAtTheFirstFolderThatFails) {
  const std::string dem = RisingGrid(directory_);
  const std::vector<std::string> dates = {"2024-05-12", "2024-06-02", "2024-07-20", "2024-08-20"};
  const auto out = Out("failing");
  MapOptions options = Options(dem, out);
  for (const std::string& date : dates) {
    options.dates.push_back(*ParseIsoDate(date));
  }
  int published = 0;
  options.beforePublish = [&published](const std::filesystem::path&) {
    if (++published == 2) {
      throw MapError("injected");
    }
  };
  EXPECT_THAT([&] { Run(options); }, ThrowsMessage<MapError>(HasSubstr("injected")));
  EXPECT_EQ(published, 2);
  EXPECT_TRUE(std::filesystem::exists(out / dates[0] / "summary.json"));
  EXPECT_TRUE(FilesIn(out / dates[1]).empty());
  for (const char* absent : {"2024-07-20", "2024-08-20", "series"}) {
    EXPECT_FALSE(std::filesystem::exists(out / absent)) << absent;
  }
  EXPECT_TRUE(Beside(out / dates[1]).empty());
}

// The corners of a raster in longitude / latitude as gdalinfo places them.
std::vector<double> Wgs84Corners(const std::string& path) {
  std::vector<double> corners;
  FILE* pipe = ::popen(("gdalinfo -json '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "gdalinfo";
    return corners;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, n);
  }
  EXPECT_EQ(::pclose(pipe), 0) << text;
  rapidjson::Document info;
  info.Parse(text.c_str());
  if (info.HasParseError() || !info.IsObject() || !info.HasMember("wgs84Extent")) {
    ADD_FAILURE() << path << ": " << text;
    return corners;
  }
  for (const auto& point : info["wgs84Extent"]["coordinates"][0].GetArray()) {
    corners.push_back(point[0].GetDouble());
    corners.push_back(point[1].GetDouble());
  }
  return corners;
}

// Tiles of grids whose CRS names latitude or northing first: the mosaic lies
// where the whole map lies (near Prague), and holds its cells.
TEST_F(MapsTest, MosaicOfNorthEastGridsLiesWhereTheWholeMapLies) {
  struct Case {
    const char* srs;
    double west, north, cell;
  };
  for (const Case& c :
       {Case{"EPSG:4326", 14.3, 50.1, 0.01}, Case{"EPSG:3035", 4630000, 3010000, 1000}}) {
    SCOPED_TRACE(c.srs);
    TiffFixture def;
    def.cols = 3;
    def.rows = 4;
    def.transform[0] = c.west;
    def.transform[1] = c.cell;
    def.transform[3] = c.north;
    def.transform[5] = -c.cell;
    def.srs = c.srs;
    def.values = {300, 320, 340, 400, 420, -9999, 500, 520, 540, 600, 620, 640};
    const std::string name = std::string(c.srs).substr(5);
    const std::string dem = (directory_ / (name + ".tif")).string();
    WriteTiff(dem, def);
    const auto whole = Out("whole" + name);
    const auto tiled = Out("tiled" + name);
    MapOptions options = Options(dem, whole);
    Run(options);
    options.outDir = tiled;
    for (int i = 1; i <= 2; ++i) {
      options.tile = {i, 2};
      Run(options);
    }
    std::ostringstream err;
    MosaicTiles(tiled, 2, err);
    const std::vector<double> expected = Wgs84Corners((whole / "index.tif").string());
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_NEAR(expected[0], 14.3, 0.2);  // the fixture's own place, west edge
    EXPECT_NEAR(expected[1], 50.1, 0.2);
    for (const char* layer : {"index", "stage_day", "terminated"}) {
      SCOPED_TRACE(layer);
      const std::string vrt = (tiled / (std::string(layer) + ".vrt")).string();
      const std::vector<double> corners = Wgs84Corners(vrt);
      ASSERT_EQ(corners.size(), expected.size());
      for (std::size_t i = 0; i < corners.size(); ++i) {
        EXPECT_NEAR(corners[i], expected[i], 1e-7) << i;
      }
      EXPECT_EQ(ReadRaster(vrt)[0].values,
                ReadRaster((whole / (std::string(layer) + ".tif")).string())[0].values);
    }
  }
}

// The quick-look: the ramp's ends at the lowest and highest cell, no-data in
// grey, a legend beside the map.
TEST_F(MapsTest, QuickLookShowsTheRampAndNoData) {
  std::string asc =
      "ncols 2\nnrows 2\nxllcorner -632000\nyllcorner -1199000\ncellsize 250\n"
      "NODATA_value -9999\n150 -9999\n1600 400\n";
  const std::string dem = (directory_ / "four.asc").string();
  std::ofstream(dem) << asc;
  const auto out = Out("look");
  Run(Options(dem, out, "2024-07-20"));
  QImage look;
  ASSERT_TRUE(look.load(QString::fromStdString((out / "index.png").string())));
  // Map cells of 360 pixels below the title: sample each cell's middle.
  const QColor noData = look.pixelColor(16 + 540, 56 + 180);
  EXPECT_EQ(noData, QColor(210, 210, 210));
  const QColor warm = look.pixelColor(16 + 180, 56 + 180);  // 150 m: the highest index
  const QColor cool = look.pixelColor(16 + 180, 56 + 540);  // 1600 m: the lowest
  EXPECT_GT(warm.lightness(), cool.lightness() + 80);       // yellow-green against dark violet
  EXPECT_EQ(look.width(), 16 * 2 + 720 + 130);
}

// The way back from longitude / latitude to grid coordinates, for each kind
// of placement, against PROJ's cs2cs (S-JTSK on its own datum, as At takes it).
TEST(CellPlacesTest, ProjectIsTheWayBackFromDegrees) {
  struct Case {
    const char* name;
    ElevationGrid grid;
    const char* cs2cs;  // latitude longitude in, x y out; empty: degrees as they are
  };
  ElevationGrid sjtsk, degrees, utm;
  sjtsk.cols = degrees.cols = utm.cols = 10;
  sjtsk.rows = degrees.rows = utm.rows = 10;
  sjtsk.cellWidth = sjtsk.cellHeight = utm.cellWidth = utm.cellHeight = 100;
  degrees.cellWidth = degrees.cellHeight = 0.01;
  sjtsk.west = -600000, sjtsk.north = -1158000, sjtsk.asciiGrid = true;
  degrees.west = 16.5, degrees.north = 49.3, degrees.asciiGrid = true;
  utm.west = 620000, utm.north = 5455000, utm.crsWkt = EpsgWkt(32633);
  const Case cases[] = {{"S-JTSK, ASCII grid without .prj", sjtsk, "EPSG:4156 EPSG:5514"},
                        {"degrees, ASCII grid without .prj", degrees, ""},
                        {"UTM 33N", utm, "EPSG:4326 EPSG:32633"}};
  const double places[][2] = {{16.6, 49.2}, {16.61, 49.25}, {14.4, 50.1}};  // lon, lat
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CellPlaces cells(c.grid);
    for (const auto& place : places) {
      const auto xy = cells.Project(place[0], place[1]);
      ASSERT_TRUE(xy);
      double x = place[0], y = place[1];
      if (*c.cs2cs != '\0') {
        const std::string command = "echo '" + std::to_string(place[1]) + " " +
                                    std::to_string(place[0]) + "' | cs2cs -f %.6f " + c.cs2cs;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        ASSERT_EQ(std::fscanf(pipe, "%lf %lf", &x, &y), 2);
        ::pclose(pipe);
      }
      EXPECT_NEAR(xy->first, x, 1e-3);
      EXPECT_NEAR(xy->second, y, 1e-3);
      const auto back = cells.At(xy->first, xy->second);
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->longitude, place[0], 1e-9);
      EXPECT_NEAR(back->latitude, place[1], 1e-9);
    }
  }
}

}  // namespace
}  // namespace xylor

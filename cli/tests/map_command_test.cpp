#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "common/date_time.h"
#include "model/season.h"
#include "modellib/krovak.h"
#include "modellib/model_library.h"
#include "modellib/model_module.h"
#include "modellib/xylorlib.h"

namespace xylor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Grid {
  std::vector<std::string> header;  // the six header lines
  std::vector<std::vector<std::string>> cells;
};

Grid ReadAsc(const std::string& path) {
  std::ifstream in(path);
  Grid grid;
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) {
    grid.header.push_back(line);
  }
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) {
      row.push_back(field);
    }
    grid.cells.push_back(row);
  }
  return grid;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* const kRasters[] = {"index", "stage_day_onset", "terminated", "prognosis_value",
                                "prognosis_day"};

// The demo grid thinned out, so a map stays quick while keeping the grid's
// geometry: the corners, every edge, the highest and the lowest cell, a ring
// of cells around a missing one, a cell of 0 (no data for the library) and a
// scatter over the rest. Every other cell becomes NODATA.
class MapTest : public DemoModelCliTest {
 protected:
  void SetUp() override {
    DemoModelCliTest::SetUp();
    // Radiation from sunshine hours and the sun's path: the answer then
    // depends on the place, so a misplaced cell centre shows.
    const std::string ini = appdata_ + "/models/Demo/IniVals.ini";
    std::string settings = ReadText(ini);
    settings.replace(settings.find("SunCalc=0"), 9, "SunCalc=1");
    std::ofstream(ini) << settings;
    Grid demo = ReadAsc(std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc");
    const int rows = static_cast<int>(demo.cells.size());
    const int cols = static_cast<int>(demo.cells[0].size());
    int highR = 0, highC = 0, lowR = 0, lowC = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const double v = std::stod(demo.cells[r][c]);
        if (v > std::stod(demo.cells[highR][highC])) {
          highR = r, highC = c;
        }
        if (v < std::stod(demo.cells[lowR][lowC])) {
          lowR = r, lowC = c;
        }
      }
    }
    samples_ = {{0, 0},
                {0, cols - 1},
                {rows - 1, 0},
                {rows - 1, cols - 1},
                {0, cols / 2},
                {rows / 2, 0},
                {rows - 1, cols / 3},
                {rows / 3, cols - 1},
                {highR, highC},
                {lowR, lowC},
                {100, 99},
                {100, 101},
                {99, 100},
                {101, 100},
                {99, 99},
                {101, 101}};
    std::vector<std::vector<bool>> keep(rows, std::vector<bool>(cols, false));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        keep[r][c] = (r * cols + c) % 211 == 0;
      }
    }
    for (const auto& [r, c] : samples_) {
      keep[r][c] = true;
    }
    keep[100][100] = false;  // the missing centre of the ring
    keep[5][5] = true;
    demo.cells[5][5] = "0";
    std::ofstream out(directory_ / "dem.asc");
    for (const std::string& line : demo.header) {
      out << line << "\n";
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        out << (c > 0 ? " " : "") << (keep[r][c] ? demo.cells[r][c] : "-9999");
      }
      out << "\n";
    }
    dem_ = (directory_ / "dem.asc").string();
    header_ = demo.header;
  }

  Result Map(const std::string& out, std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"map",    "--model",  "demo",  "--date", "2024-07-15",
                                     "--dem",  dem_,       "--out", out,      "--appdata",
                                     appdata_, "--format", "asc"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  std::vector<std::pair<int, int>> samples_;
  std::string dem_;
  std::vector<std::string> header_;
};

// Each sampled cell holds what the library answers for its centre and
// altitude, and the stage days of the season run at the sun position the
// library leaves set (the desktop's path); missing and zero cells are
// NODATA, the geometry is the grid's.
TEST_F(MapTest, CellsAreTheLibrarysAnswers) {
  const std::string out = (directory_ / "whole").string();
  const Result r = Map(out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("cells/s"));
  std::map<std::string, Grid> maps;
  for (const char* name : kRasters) {
    maps[name] = ReadAsc(out + "/" + name + ".asc");
    ASSERT_EQ(maps[name].header.size(), 6u);
    EXPECT_EQ(maps[name].header[4], "cellsize 250");
    // The flag is a byte in a GeoTIFF, so its no-data value is too.
    EXPECT_EQ(maps[name].header[5],
              std::string(name) == "terminated" ? "NODATA_value 255" : "NODATA_value -9999");
  }
  EXPECT_EQ(maps["index"].header[0], header_[0]);
  EXPECT_EQ(maps["index"].header[1], header_[1]);
  EXPECT_EQ(maps["index"].header[2], header_[2]);
  EXPECT_EQ(maps["index"].header[3], header_[3]);
  EXPECT_EQ(maps["index"].cells[100][100], "-9999");
  EXPECT_EQ(maps["stage_day_onset"].cells[5][5], "-9999");
  EXPECT_EQ(maps["prognosis_day"].cells[0][1], "-9999");

  const Grid dem = ReadAsc(dem_);
  InitDll((appdata_ + "/").c_str());
  ASSERT_TRUE(InitModelID(0));
  SetEndDate(EncodeDate(2024, 7, 15));
  ModelLibrary library;  // the model as a C++ caller holds it
  library.Init(QString::fromStdString(appdata_ + "/"));
  double low = 1e9, high = -1e9;
  for (const auto& [row, col] : samples_) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    const double easting = -632000 + (col + 0.5) * 250;
    const double northing = -1199000 + (312 - row - 0.5) * 250;
    const auto place = KrovakInverse(easting, northing);
    ASSERT_TRUE(place.has_value());
    const KrovakPoint back = KrovakProject(place->longitude, place->latitude);
    ASSERT_NEAR(back.easting, easting, 1e-5);
    ASSERT_NEAR(back.northing, northing, 1e-5);

    double date = EncodeDate(2024, 7, 15), prognosis = 0, last = 0, prognosisDate = 0;
    float altitude = std::stof(dem.cells[row][col]);
    bool terminated = false;
    const double value = ModelGfromID2(0, place->longitude, place->latitude, 0, 0, &date, &altitude,
                                       &prognosis, &last, &prognosisDate, &terminated);
    ASSERT_GE(value, -1);
    EXPECT_NEAR(std::stod(maps["index"].cells[row][col]), value, 1e-9);
    EXPECT_NEAR(std::stod(maps["prognosis_value"].cells[row][col]), prognosis, 1e-9);
    EXPECT_EQ(maps["terminated"].cells[row][col], terminated ? "1" : "0");
    EXPECT_EQ(std::stoi(maps["prognosis_day"].cells[row][col]),
              prognosisDate == 0 ? 0 : DayOfYear(prognosisDate));
    // Swarming began in spring everywhere by mid-July.
    const int onset = std::stoi(maps["stage_day_onset"].cells[row][col]);
    EXPECT_GT(onset, 92);
    EXPECT_LT(onset, 180);
    TModelModule& model = *library.Model(0);
    const std::vector<TWeatherDay>& rows = model.WeatherRows(2024, model.Setup.Params.StartDay);
    const auto end = std::find_if(rows.begin(), rows.end(), [](const TWeatherDay& day) {
      return day.dat > EncodeDate(2024, 7, 15);
    });
    SunAtSetPosition dayLength;
    const SeasonState season =
        RunSeason(std::span<const TWeatherDay>(rows.data(), std::size_t(end - rows.begin())),
                  {2024, std::stof(dem.cells[row][col]), ShortDayPolicy::Stop}, dayLength,
                  model.Setup.Params, model.Setup.Coefficients());
    ASSERT_GE(season.Stages.size(), 2u);
    for (std::size_t k = 0; k < season.Stages.size() + 1; ++k) {
      const std::string key = k == 0       ? std::string("onset")
                              : k % 2 == 0 ? "g" + std::to_string(k / 2)
                                           : "g" + std::to_string(k / 2) + "_5";
      const std::string file = out + "/stage_day_" + key + ".asc";
      if (k == season.Stages.size() && !std::filesystem::exists(file)) {
        break;  // no cell reached the next step
      }
      SCOPED_TRACE(key);
      EXPECT_EQ(std::stoi(ReadAsc(file).cells[row][col]),
                k < season.Stages.size() ? season.Stages[k].Dy : 0);
    }
    low = std::min(low, value);
    high = std::max(high, value);
  }
  FinitModels();
  rapidjson::Document summary;
  ASSERT_FALSE(
      summary.Parse<rapidjson::kParseFullPrecisionFlag>(ReadText(out + "/summary.json").c_str())
          .HasParseError());
  EXPECT_LE(summary["index_min"].GetDouble(), low);
  EXPECT_GE(summary["index_max"].GetDouble(), high);
  EXPECT_GT(summary["cells"].GetInt(), static_cast<int>(samples_.size()));
  // The files the summary lists, and no other (no temporary left).
  std::vector<std::string> listed{"summary.json"};
  for (const auto& file : summary["files"].GetArray()) {
    listed.push_back(file.GetString());
  }
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    present.push_back(entry.path().filename().string());
  }
  std::sort(listed.begin(), listed.end());
  std::sort(present.begin(), present.end());
  EXPECT_EQ(present, listed);
}

// Threads and tiles change how the work is shared, never a byte of a map.
TEST_F(MapTest, ThreadsAndTilesGiveTheSameMaps) {
  const std::string one = (directory_ / "one").string(), two = (directory_ / "two").string(),
                    tiles = (directory_ / "tiles").string();
  ASSERT_EQ(Map(one).status, 0);
  ASSERT_EQ(Map(two, {"--threads", "2"}).status, 0);
  const Result first = Map(tiles, {"--tile", "1/2"});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(Map(tiles, {"--tile", "2/2", "--threads", "2"}).status, 0);
  for (const char* name : kRasters) {
    SCOPED_TRACE(name);
    const std::string whole = ReadText(one + "/" + name + ".asc");
    EXPECT_EQ(ReadText(two + "/" + name + ".asc"), whole);
    const Grid a = ReadAsc(tiles + "/" + name + "_tile1of2.asc");
    const Grid b = ReadAsc(tiles + "/" + name + "_tile2of2.asc");
    const Grid w = ReadAsc(one + "/" + name + ".asc");
    EXPECT_EQ(a.header[1], "nrows 156");
    EXPECT_EQ(a.header[3], "yllcorner -1160000");  // above the second tile's 156 rows
    EXPECT_EQ(b.header[3], w.header[3]);
    std::vector<std::vector<std::string>> joined = a.cells;
    joined.insert(joined.end(), b.cells.begin(), b.cells.end());
    EXPECT_EQ(joined, w.cells);
  }
}

// Bad input ends with a message and a non-zero status, and no file appears.
TEST_F(MapTest, BadInputWritesNothing) {
  std::ofstream(directory_ / "cut.asc") << "ncols 3\nnrows 4\nxllcorner -632000\n"
                                           "yllcorner -1199000\ncellsize 250\n"
                                           "NODATA_value -9999\n400 401 402\n403 404 405\n";
  std::ofstream(directory_ / "plain_file") << "x";
  const std::string cut = (directory_ / "cut.asc").string();
  // A grid whose .prj is no CRS, and a listed model whose directory is gone.
  const std::string unknownCrs = (directory_ / "unknown_crs.asc").string();
  std::filesystem::copy_file(dem_, unknownCrs);
  std::ofstream(directory_ / "unknown_crs.prj") << "PROJCS[\"nothing";
  std::ofstream(appdata_ + "/modellist.ini", std::ios::app)
      << "Gone=" << (directory_ / "no_such_model").string() << "/\n";
  const std::string fileAsDir = (directory_ / "plain_file").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string date = "2024-07-15";
  const Case cases[] = {
      {"unknown model", {"--model", "nosuch", "--date", date, "--dem", dem_}, 1, "\"nosuch\""},
      {"year without weather",
       {"--model", "demo", "--date", "2018-07-15", "--dem", dem_},
       1,
       "no rows in the year of 2018-07-15"},
      {"model that does not load",
       {"--model", "gone", "--date", date, "--dem", dem_},
       1,
       "\"gone\" cannot be initialized"},
      {"date after the weather",
       {"--model", "demo", "--date", "2025-07-15", "--dem", dem_},
       1,
       "no rows in the year of 2025-07-15"},
      {"unknown projection",
       {"--model", "demo", "--date", date, "--dem", unknownCrs},
       1,
       "not a coordinate reference system"},
      {"damaged grid", {"--model", "demo", "--date", date, "--dem", cut}, 1, "ends after 2 of 4"},
      {"missing grid",
       {"--model", "demo", "--date", date, "--dem", dem_ + ".no.asc"},
       1,
       "Cannot open"},
      {"bad date", {"--model", "demo", "--date", "2024-13-01", "--dem", dem_}, 2, "--date"},
      {"bad tile",
       {"--model", "demo", "--date", date, "--dem", dem_, "--tile", "3/2"},
       2,
       "--tile"},
      {"bad format",
       {"--model", "demo", "--date", date, "--dem", dem_, "--format", "png"},
       2,
       "--format"},
      {"bad end date",
       {"--model", "demo", "--date", date, "--end-date", "2024-02-30", "--dem", dem_},
       2,
       "--end-date"},
      {"mosaic with a grid", {"--mosaic", "2", "--dem", dem_}, 2, "--mosaic takes only --out"},
      {"mosaic of tiles never run", {"--mosaic", "2"}, 1, "tile 1 of 2 is not done"},
      {"no threads",
       {"--model", "demo", "--date", date, "--dem", dem_, "--threads", "0"},
       2,
       "--threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (directory_ / (std::string("out_") + c.name)).string();
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"map", "--out", out, "--appdata", appdata_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
  for (const std::string& out : {fileAsDir, fileAsDir + "/sub", (directory_ / "absent").string()}) {
    SCOPED_TRACE(out);
    const Result r = RunCli({"map", "--model", "demo", "--date", date, "--dem", dem_, "--out", out,
                             "--appdata", appdata_});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("output directory"));
  }
  EXPECT_EQ(ReadText(fileAsDir), "x");
  EXPECT_FALSE(std::filesystem::exists(directory_ / "absent"));
  // A directory holding a folder cannot be replaced whole: refused before the
  // first cell, the folder untouched.
  const auto withFolder = directory_ / "with_folder";
  std::filesystem::create_directories(withFolder / "sub");
  const Result r = RunCli({"map", "--model", "demo", "--date", date, "--dem", dem_, "--out",
                           withFolder.string(), "--appdata", appdata_});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("holds the folder sub; a map is published by replacing"));
  EXPECT_THAT(r.err, Not(HasSubstr("cells/s")));
  EXPECT_TRUE(std::filesystem::is_empty(withFolder / "sub"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(withFolder),
                          std::filesystem::directory_iterator()),
            1);
}

// The program as an operator's script runs it: a mosaic with a tile file
// missing, and a grid with a cell above 9000 m, end non-zero with the file
// or the cells named, and write nothing.
TEST_F(MapTest, ProgramRefusesIncompleteTilesAndTooHighCells) {
  const std::string tiles = (directory_ / "tiles").string();
  ASSERT_EQ(Map(tiles, {"--tile", "1/2"}).status, 0);
  ASSERT_EQ(Map(tiles, {"--tile", "2/2"}).status, 0);
  std::filesystem::remove(tiles + "/stage_day_g0_5_tile2of2.asc");
  Result r = RunProgram({"map", "--mosaic", "2", "--out", tiles}, {}, directory_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("tile 2 of 2 is not complete: " + tiles +
                               "/stage_day_g0_5_tile2of2.asc is missing"));
  EXPECT_FALSE(std::filesystem::exists(tiles + "/index.vrt"));
  EXPECT_FALSE(std::filesystem::exists(tiles + "/summary.json"));

  std::ofstream(directory_ / "high.asc") << "ncols 3\nnrows 2\nxllcorner -632000\n"
                                            "yllcorner -1199000\ncellsize 250\n"
                                            "NODATA_value -9999\n400 401 402\n403 9500 -9999\n";
  const std::string out = (directory_ / "high").string();
  std::filesystem::create_directories(out);
  r = RunProgram({"map", "--model", "demo", "--date", "2024-07-15", "--dem",
                  (directory_ / "high.asc").string(), "--out", out, "--appdata", appdata_},
                 {}, directory_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("1 cell is above 9000 m, the highest altitude a run takes: row 2 "
                               "column 2 (9500 m)"));
  EXPECT_THAT(r.err, Not(HasSubstr("cells/s")));  // before the first cell
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Without --appdata, location and map take the application data directory
// every program takes: a target.dir in the user's one redirects them. Both
// sides run as fresh processes, so no state of an earlier test is shared.
TEST_F(MapTest, ProgramsFollowTheApplicationDirectoryRedirect) {
  const std::filesystem::path share = directory_ / "home" / "share";
  std::filesystem::create_directories(share / "XYLOR");
  std::ofstream(share / "XYLOR" / "target.dir") << appdata_ << "\n";
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + share.string(),
                                        "HOME=" + (directory_ / "home").string()};
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the directory of a map's files
  };
  const std::string date = "2024-07-15";
  const Case cases[] = {
      {{"location", "--model", "demo", "--lat", "49.2", "--lon", "16.6", "--date", date}, ""},
      {{"map", "--model", "demo", "--date", date, "--dem", dem_, "--format", "asc"}, "map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> redirected = c.args, given = c.args;
    given.insert(given.end(), {"--appdata", appdata_});
    if (!c.out.empty()) {
      std::filesystem::create_directories(directory_ / "redirected");
      std::filesystem::create_directories(directory_ / "given");
      redirected.insert(redirected.end(), {"--out", (directory_ / "redirected").string()});
      given.insert(given.end(), {"--out", (directory_ / "given").string()});
    }
    const Result byRedirect = RunProgram(redirected, env, directory_);
    EXPECT_EQ(byRedirect.status, 0) << byRedirect.err;
    const Result byOption = RunProgram(given, env, directory_);
    ASSERT_EQ(byOption.status, 0) << byOption.err;
    if (c.out.empty()) {
      EXPECT_EQ(byRedirect.out, byOption.out);
    } else {
      EXPECT_TRUE(ReadText((directory_ / "redirected" / "index.asc").string()) ==
                  ReadText((directory_ / "given" / "index.asc").string()));
    }
  }
}

}  // namespace
}  // namespace xylor

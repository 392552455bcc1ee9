/*
 * Runs xylor map and its tile mosaics against the demo model and reads back what they write, as
 * ESRI ASCII text or through GDAL. MapTest::SetUp switches the demo model to radiation from the
 * sun's path and writes a thinned copy of the demo elevation grid. Map runs the command in-process
 * with asc output, while Program and Mosaic run the built program as child processes in the test
 * directory. Cells are checked against direct calls into the model library for the same place.
 * Tiles and threads are checked against a single-run map, and refusals are checked for their
 * status and message and for an output directory left as it was.
 */
#include <gdal_priv.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

// An ESRI ASCII grid kept as text, so tests compare the written digits exactly rather than through
// a parse that could hide a formatting difference.
struct Grid {
  std::vector<std::string> header;  // the six header lines
  std::vector<std::vector<std::string>> cells;
};

// The first six lines become the header whatever they hold; each later line becomes one row of
// whitespace-separated fields. A file that cannot be opened gives an empty grid, so a later index
// into cells fails the test rather than reading stale data.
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

// The rasters every asc map must hold; the stage-day files beyond the onset vary with how far the
// season got and are checked separately.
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
    // If the settings file lacks "SunCalc=0", find returns npos and replace throws
    // std::out_of_range, which fails the setup instead of silently leaving the old setting. The 9
    // replaced characters are exactly the length of "SunCalc=0".
    std::string settings = ReadText(ini);
    settings.replace(settings.find("SunCalc=0"), 9, "SunCalc=1");
    std::ofstream(ini) << settings;
    // Read from the source tree, not from the installed model, so the thinned copy always starts
    // from the same grid.
    Grid demo = ReadAsc(std::string(XYLOR_SOURCE_DIR) + "/demo/model/dem.asc");
    const int rows = static_cast<int>(demo.cells.size());
    const int cols = static_cast<int>(demo.cells[0].size());
    // Strict comparisons keep the first highest and first lowest cell in row-major order when
    // values tie; each comparison parses the stored text again.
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
    // Corners, points along each edge, the extremes and six of the eight neighbours of cell
    // (100,100). This needs a grid of at least 102 rows and columns.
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
    // A cell is kept when its row-major index is a multiple of 211, so roughly one cell in 211
    // survives. For example, with 300 columns, row 0 keeps columns 0 and 211.
    std::vector<std::vector<bool>> keep(rows, std::vector<bool>(cols, false));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        keep[r][c] = (r * cols + c) % 211 == 0;
      }
    }
    for (const auto& [r, c] : samples_) {
      keep[r][c] = true;
    }
    // This is set after the scatter and the samples, so the ring's centre is dropped even when its
    // row-major index happens to be a multiple of 211.
    keep[100][100] = false;  // the missing centre of the ring
    keep[5][5] = true;
    // Altitude 0 is kept as a real value in the grid; the map must still write NODATA for this
    // cell.
    demo.cells[5][5] = "0";
    std::ofstream out(directory_ / "dem.asc");
    for (const std::string& line : demo.header) {
      out << line << "\n";
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // Dropped cells are written as -9999 with the header copied unchanged, so the output's
        // geometry matches the demo grid's.
        out << (c > 0 ? " " : "") << (keep[r][c] ? demo.cells[r][c] : "-9999");
      }
      out << "\n";
    }
    dem_ = (directory_ / "dem.asc").string();
    header_ = demo.header;
  }

  // Runs in-process with asc output into out, which is created first; extra options come last.
  Result Map(const std::string& out, std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"map",    "--model",  "demo",  "--date", "2024-07-15",
                                     "--dem",  dem_,       "--out", out,      "--appdata",
                                     appdata_, "--format", "asc"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args);
  }

  // xylor map as a child process, on dem into out (made here).
  Result Program(const std::string& dem, const std::filesystem::path& out,
                 std::vector<std::string> extra = {}, const std::string& date = "2024-07-15") {
    std::filesystem::create_directories(out);
    std::vector<std::string> args = {"map", "--model", "demo",       "--date",    date,    "--dem",
                                     dem,   "--out",   out.string(), "--appdata", appdata_};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, {}, directory_);
  }
  // Only --mosaic and --out are passed: a mosaic joins tiles already written into out and takes no
  // model, date or grid.
  Result Mosaic(const std::filesystem::path& out, int count) {
    return RunProgram({"map", "--mosaic", std::to_string(count), "--out", out.string()}, {},
                      directory_);
  }

  // Row and column pairs, counted from 0, of the cells checked one by one against the library.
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
  // "cells/s" is the progress report on standard error. Other tests use its absence to show that a
  // refusal came before the first cell was computed.
  EXPECT_THAT(r.err, HasSubstr("cells/s"));
  std::map<std::string, Grid> maps;
  for (const char* name : kRasters) {
    maps[name] = ReadAsc(out + "/" + name + ".asc");
    ASSERT_EQ(maps[name].header.size(), 6u);
    // The "terminated" flag has NODATA 255 and every other raster has -9999, as the comment below
    // explains.
    EXPECT_EQ(maps[name].header[4], "cellsize 250");
    // The flag is a byte in a GeoTIFF, so its no-data value is too.
    EXPECT_EQ(maps[name].header[5],
              std::string(name) == "terminated" ? "NODATA_value 255" : "NODATA_value -9999");
  }
  // ncols, nrows and both corners are copied from the input grid, so the map lies exactly on the
  // grid.
  EXPECT_EQ(maps["index"].header[0], header_[0]);
  EXPECT_EQ(maps["index"].header[1], header_[1]);
  EXPECT_EQ(maps["index"].header[2], header_[2]);
  EXPECT_EQ(maps["index"].header[3], header_[3]);
  // Three cells that must be NODATA: the ring's missing centre, the cell of altitude 0, and (0,1),
  // which the thinning dropped.
  EXPECT_EQ(maps["index"].cells[100][100], "-9999");
  EXPECT_EQ(maps["stage_day_onset"].cells[5][5], "-9999");
  EXPECT_EQ(maps["prognosis_day"].cells[0][1], "-9999");

  const Grid dem = ReadAsc(dem_);
  // Sets up the library in this process for model 0 with the end date 15 July 2024, the date the
  // map ran; FinitModels after the loop ends this.
  InitDll((appdata_ + "/").c_str());
  ASSERT_TRUE(InitModelID(0));
  SetEndDate(EncodeDate(2024, 7, 15));
  ModelLibrary library(QString::fromStdString(appdata_ + "/"));  // as a C++ caller holds it
  double low = 1e9, high = -1e9;
  for (const auto& [row, col] : samples_) {
    SCOPED_TRACE(testing::Message() << "row " << row << " col " << col);
    // Cell centres from the demo grid's lower-left corner (-632000, -1199000), 250 m cells and its
    // 312 rows. Row 0 is the top, so for row 0, column 0 the centre is easting -631875 and
    // northing -1199000 + 311.5 * 250 = -1121125.
    const double easting = -632000 + (col + 0.5) * 250;
    const double northing = -1199000 + (312 - row - 0.5) * 250;
    // Projecting the inverse back must give the centre within 1e-5 m, so an error in the
    // projection cannot be mistaken for a misplaced cell.
    const auto place = KrovakInverse(easting, northing);
    ASSERT_TRUE(place.has_value());
    const KrovakPoint back = KrovakProject(place->longitude, place->latitude);
    ASSERT_NEAR(back.easting, easting, 1e-5);
    ASSERT_NEAR(back.northing, northing, 1e-5);

    // The date, altitude and result fields are passed by pointer and filled by ModelGfromID2. The
    // altitude is the grid's own text parsed as a float, as the map reads it.
    double date = EncodeDate(2024, 7, 15), prognosis = 0, last = 0, prognosisDate = 0;
    float altitude = std::stof(dem.cells[row][col]);
    bool terminated = false;
    const double value = ModelGfromID2(0, place->longitude, place->latitude, 0, 0, &date, &altitude,
                                       &prognosis, &last, &prognosisDate, &terminated);
    // Any value below -1 fails this sample before its cells are compared.
    ASSERT_GE(value, -1);
    EXPECT_NEAR(std::stod(maps["index"].cells[row][col]), value, 1e-9);
    EXPECT_NEAR(std::stod(maps["prognosis_value"].cells[row][col]), prognosis, 1e-9);
    EXPECT_EQ(maps["terminated"].cells[row][col], terminated ? "1" : "0");
    // The library reports no prognosis with a date of 0, and the map writes day 0 for it;
    // otherwise the map holds the day of the year of the prognosis date.
    EXPECT_EQ(std::stoi(maps["prognosis_day"].cells[row][col]),
              prognosisDate == 0 ? 0 : DayOfYear(prognosisDate));
    // Swarming began in spring everywhere by mid-July.
    const int onset = std::stoi(maps["stage_day_onset"].cells[row][col]);
    EXPECT_GT(onset, 92);
    EXPECT_LT(onset, 180);
    TModelModule& model = *library.Model(0);
    // Weather rows from the model's start day. find_if stops at the first day after 15 July, so
    // the span ends with 15 July itself.
    const std::vector<TWeatherDay>& rows = model.WeatherRows(2024, model.Setup.Params.StartDay);
    const auto end = std::find_if(rows.begin(), rows.end(), [](const TWeatherDay& day) {
      return day.dat > EncodeDate(2024, 7, 15);
    });
    // This must come after this cell's ModelGfromID2 call, since the day length it gives uses the
    // sun position that call left set.
    SunAtSetPosition dayLength;
    const SeasonState season =
        RunSeason(std::span<const TWeatherDay>(rows.data(), std::size_t(end - rows.begin())),
                  {2024, std::stof(dem.cells[row][col]), ShortDayPolicy::Stop}, dayLength,
                  model.Setup.Params, model.Setup.Coefficients());
    ASSERT_GE(season.Stages.size(), 2u);
    // The file key for step k: k = 0 is "onset", odd k is "g(k/2)_5" and even k is "g(k/2)". So k
    // = 1 gives g0_5, k = 2 gives g1 and k = 3 gives g1_5. One step past the last stage is also
    // checked: if its file exists, this cell must hold 0 there.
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
    // The extremes over the samples can only lie inside the summary's range, since the summary
    // covers every kept cell.
    low = std::min(low, value);
    high = std::max(high, value);
  }
  FinitModels();
  rapidjson::Document summary;
  // Parsed at full precision so the bounds compare against the exact doubles the summary wrote.
  ASSERT_FALSE(
      summary.Parse<rapidjson::kParseFullPrecisionFlag>(ReadText(out + "/summary.json").c_str())
          .HasParseError());
  EXPECT_LE(summary["index_min"].GetDouble(), low);
  EXPECT_GE(summary["index_max"].GetDouble(), high);
  // The thinning scatter adds cells beyond the samples, so the count must exceed them.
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
  // Both lists are sorted, so only the set of names matters and not the directory's order.
  EXPECT_EQ(present, listed);
}

// Threads and tiles change how the work is shared, never a byte of a map.
TEST_F(MapTest, ThreadsAndTilesGiveTheSameMaps) {
  const std::string one = (directory_ / "one").string(), two = (directory_ / "two").string(),
                    tiles = (directory_ / "tiles").string();
  ASSERT_EQ(Map(one).status, 0);
  ASSERT_EQ(Map(two, {"--threads", "2"}).status, 0);
  // Both tiles go into one directory, the second with two threads, so tiling and threading are
  // checked together.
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
    // Tile 1 of 2 holds the top 156 rows of the grid.
    EXPECT_EQ(a.header[1], "nrows 156");
    EXPECT_EQ(a.header[3], "yllcorner -1160000");  // above the second tile's 156 rows
    EXPECT_EQ(b.header[3], w.header[3]);
    // Stacking tile 1's rows above tile 2's must give exactly the whole map's rows, with nothing
    // lost or repeated at the seam.
    std::vector<std::vector<std::string>> joined = a.cells;
    joined.insert(joined.end(), b.cells.begin(), b.cells.end());
    EXPECT_EQ(joined, w.cells);
  }
}

// Bad input ends with a message and a non-zero status, and no file appears.
TEST_F(MapTest, BadInputWritesNothing) {
  // The header declares 4 rows but only 2 follow, so reading the grid must stop with "ends after 2
  // of 4".
  std::ofstream(directory_ / "cut.asc") << "ncols 3\nnrows 4\nxllcorner -632000\n"
                                           "yllcorner -1199000\ncellsize 250\n"
                                           "NODATA_value -9999\n400 401 402\n403 404 405\n";
  std::ofstream(directory_ / "plain_file") << "x";
  const std::string cut = (directory_ / "cut.asc").string();
  // A grid whose .prj is no CRS, and a listed model whose directory is gone.
  const std::string unknownCrs = (directory_ / "unknown_crs.asc").string();
  std::filesystem::copy_file(dem_, unknownCrs);
  // A .prj beside the copied grid whose text is no valid CRS, so the grid itself is sound and only
  // its projection is refused.
  std::ofstream(directory_ / "unknown_crs.prj") << "PROJCS[\"nothing";
  // A model named "Gone" whose directory does not exist is appended to the list, so the model is
  // found but cannot be initialized.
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
  // Status 2 marks errors in the options themselves; status 1 marks failures found while loading
  // the model, the weather or the grid.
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
      {"series date that is no date",
       {"--model", "demo", "--dates", "2024-05-01,2024-5x", "--dem", dem_},
       2,
       "--dates: \"2024-5x\""},
      {"series and one date",
       {"--model", "demo", "--date", date, "--dates", "2024-05-01,2024-06-01", "--dem", dem_},
       2,
       "takes no --date"},
      {"series range without a step",
       {"--model", "demo", "--from", "2024-05-01", "--to", "2024-06-01", "--dem", dem_},
       2,
       "--every"},
      {"series range backwards",
       {"--model", "demo", "--from", "2024-06-01", "--to", "2024-05-01", "--every", "7", "--dem",
        dem_},
       2,
       "--to"},
      {"series across years",
       {"--model", "demo", "--dates", "2023-12-01,2024-01-05", "--dem", dem_},
       2,
       "of one year"},
      {"outlook of a series",
       {"--model", "demo", "--dates", "2024-05-01,2024-06-01", "--outlook", "--dem", dem_},
       2,
       "--outlook"},
      {"outlook of a year without weather",
       {"--model", "demo", "--date", "2018-06-01", "--outlook", "--dem", dem_},
       1,
       "no weather for 2018-06-01"},
      {"series after the weather",
       {"--model", "demo", "--from", "2025-05-01", "--to", "2025-06-01", "--every", "7", "--dem",
        dem_},
       1,
       "no rows in the year of 2025-05-01"},
  };
  // Each case gets its own fresh output directory, which must still be empty afterwards, so
  // nothing is written before the failure.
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
  // A plain file, a path beneath a plain file and a missing directory are each refused as the
  // output directory. The file keeps its byte and the missing directory is not created.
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
  // Only "sub" remains in the directory.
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
  // Removing one file of tile 2 leaves that tile incomplete, while tile 1 is whole.
  std::filesystem::remove(tiles + "/stage_day_g0_5_tile2of2.asc");
  Result r = RunProgram({"map", "--mosaic", "2", "--out", tiles}, {}, directory_);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("tile 2 of 2 is not complete: " + tiles +
                               "/stage_day_g0_5_tile2of2.asc is missing"));
  // The mosaic is refused before anything is published: no virtual raster and no summary.
  EXPECT_FALSE(std::filesystem::exists(tiles + "/index.vrt"));
  EXPECT_FALSE(std::filesystem::exists(tiles + "/summary.json"));

  // One cell of 9500 m, reported as row 2 column 2 because the message counts rows and columns
  // from 1.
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
  // target.dir holds the path of the installed demo data.
  std::ofstream(share / "XYLOR" / "target.dir") << appdata_ << "\n";
  // Both variables point into the test directory, so the lookup of the user's data directory finds
  // only the target.dir written here.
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
    // Each command runs twice, once through the redirect and once with --appdata given, and both
    // runs must give the same result.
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
    // The location command is compared by what it prints; map is compared by its index raster.
    if (c.out.empty()) {
      EXPECT_EQ(byRedirect.out, byOption.out);
    } else {
      EXPECT_TRUE(ReadText((directory_ / "redirected" / "index.asc").string()) ==
                  ReadText((directory_ / "given" / "index.asc").string()));
    }
  }
}

struct Raster {
  std::vector<std::vector<double>> bands;
  // Only the first band's no-data value is kept; it stays empty when the band declares none.
  std::optional<double> noData;  // band 1's
};

// Every band of a raster read to its end through GDAL.
Raster ReadRaster(const std::filesystem::path& path) {
  static std::once_flag registered;
  // GDAL's drivers are registered once per process; call_once also guards this when tests run on
  // several threads.
  std::call_once(registered, [] { GDALAllRegister(); });
  Raster raster;
  // On an open failure the test is marked failed and an empty raster is returned, so callers check
  // that bands is not empty before indexing.
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset) {
    ADD_FAILURE() << path << ": " << CPLGetLastErrorMsg();
    return raster;
  }
  const int cols = dataset->GetRasterXSize(), rows = dataset->GetRasterYSize();
  for (int b = 1; b <= dataset->GetRasterCount(); ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b);
    // Each band is read whole as doubles in row-major order; the count is computed in size_t so it
    // cannot overflow int.
    std::vector<double> values(static_cast<std::size_t>(cols) * rows);
    if (band->RasterIO(GF_Read, 0, 0, cols, rows, values.data(), cols, rows, GDT_Float64, 0, 0) !=
        CE_None) {
      ADD_FAILURE() << path << " band " << b << ": " << CPLGetLastErrorMsg();
    }
    if (b == 1) {
      int has = 0;
      const double noData = band->GetNoDataValue(&has);
      raster.noData = has ? std::optional<double>(noData) : std::nullopt;
    }
    raster.bands.push_back(std::move(values));
  }
  return raster;
}

// A 4 x 3 S-JTSK grid inside the demo weather's area, 400..510 m, with holes
// of the given value at row 1 column 2 and row 3 column 4, the value declared
// as no data or not.
void WriteHoledTiff(const std::string& path, GDALDataType type, double hole, bool declared) {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 4, 3, 1, type, nullptr));
  ASSERT_TRUE(dataset);
  // The top-left corner is at (-619500, -1133500) with 250 m cells. The negative row step makes
  // row 0 the northern edge.
  double transform[6] = {-619500, 250, 0, -1133500, 0, -250};
  dataset->SetGeoTransform(transform);
  OGRSpatialReference srs;
  // EPSG:5514 is S-JTSK in the Krovak East North projection.
  ASSERT_EQ(srs.SetFromUserInput("EPSG:5514"), OGRERR_NONE);
  dataset->SetSpatialRef(&srs);
  std::vector<double> values;
  for (int i = 0; i < 12; ++i) {
    // Values run row-major as 400 + 10 * i. Index 1 is row 1 column 2 and index 11 is row 3 column
    // 4, counting from 1, and both hold the hole value.
    values.push_back(i == 1 || i == 11 ? hole : 400 + 10 * i);
  }
  GDALRasterBand* band = dataset->GetRasterBand(1);
  if (declared) {
    // Only the declared file marks the hole as no data; the other holds the same bytes without
    // marking them.
    band->SetNoDataValue(hole);
  }
  ASSERT_EQ(band->RasterIO(GF_Write, 0, 0, 4, 3, values.data(), 4, 3, GDT_Float64, 0, 0), CE_None);
}

// The GeoTIFF layers read back here, one .tif per run or one .vrt per mosaic.
const char* const kTiffLayers[] = {"index", "stage_day", "terminated", "prognosis_value",
                                   "prognosis_day"};

// Holes of -9999 or SRTM's -32768 that the file does not declare: refused
// before the first cell, named, nothing written; with --nodata they are no
// data, cell for cell as if the file declared them.
TEST_F(MapTest, UndeclaredHolesAreRefusedUnlessNoDataNamesThem) {
  struct Case {
    const char* name;
    GDALDataType type;
    double hole;
    const char* text;
  };
  const Case cases[] = {{"float", GDT_Float32, -9999, "-9999"},
                        {"srtm", GDT_Int16, -32768, "-32768"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string holed = (directory_ / (std::string(c.name) + "_holed.tif")).string();
    const std::string declared = (directory_ / (std::string(c.name) + "_declared.tif")).string();
    WriteHoledTiff(holed, c.type, c.hole, false);
    WriteHoledTiff(declared, c.type, c.hole, true);

    const auto refused = directory_ / (std::string(c.name) + "_refused");
    // Without --nodata, the undeclared holes read as altitudes below the lowest one a run takes.
    Result r = Program(holed, refused);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(holed + ": 2 cells are below -500 m, the lowest altitude a run " +
                                 "takes: row 1 column 2 (" + c.text + " m), row 3 column 4 (" +
                                 c.text + " m)"));
    EXPECT_THAT(r.err, HasSubstr("give --nodata " + std::string(c.text)));
    EXPECT_THAT(r.err, Not(HasSubstr("cells/s")));  // before the first cell
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(std::filesystem::is_empty(refused));

    const auto named = directory_ / (std::string(c.name) + "_named");
    const auto tagged = directory_ / (std::string(c.name) + "_tagged");
    // With --nodata naming the hole value, the run succeeds; its summary printed on standard
    // output counts 10 cells, the 12 less the 2 holes.
    r = Program(holed, named, {"--nodata", c.text});
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document summary;
    summary.Parse(r.out.c_str());
    ASSERT_TRUE(summary.IsObject());
    EXPECT_EQ(summary["cells"].GetInt(), 10);
    const Result byTag = Program(declared, tagged);
    ASSERT_EQ(byTag.status, 0) << byTag.err;
    for (const char* layer : kTiffLayers) {
      SCOPED_TRACE(layer);
      const Raster map = ReadRaster(named / (std::string(layer) + ".tif"));
      const Raster expected = ReadRaster(tagged / (std::string(layer) + ".tif"));
      ASSERT_FALSE(map.bands.empty());
      // Every band of the named run equals the declared run's, so --nodata acts exactly like a
      // no-data value declared in the file.
      EXPECT_EQ(map.bands, expected.bands);
      ASSERT_TRUE(map.noData.has_value());
      for (std::size_t i = 0; i < 12; ++i) {
        // Exactly indices 1 and 11 hold the no-data value in every layer.
        EXPECT_EQ(map.bands[0][i] == *map.noData, i == 1 || i == 11) << i;
      }
    }
  }
  // --nodata belongs to a run, not to a mosaic.
  const Result r = RunProgram(
      {"map", "--mosaic", "2", "--nodata", "-9999", "--out", directory_.string()}, {}, directory_);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--mosaic takes only --out, not --nodata"));
}

// A published mosaic reads the tiles it was made of: a tile run again for
// another date afterwards changes none of its cells, its summary or its
// quick-look, and the next mosaic refuses tiles of two runs, naming them.
TEST_F(MapTest, PublishedMosaicKeepsItsTilesWhenOneIsRunAgain) {
  for (const std::string format : {"gtiff", "asc"}) {
    SCOPED_TRACE(format);
    const auto out = directory_ / ("tiles_" + format);
    // Runs tile index of 3 for a date into out in the given format, as a child process.
    const auto tile = [&](int index, const std::string& date) {
      return Program(dem_, out, {"--format", format, "--tile", std::to_string(index) + "/3"}, date);
    };
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(tile(i, "2024-06-15").status, 0);
    }
    Result r = Mosaic(out, 3);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string summary = ReadWhole(out / "summary.json");
    const std::string look = ReadWhole(out / "index.png");
    // Tile 1's own file; it is checked after the rerun to show that the tile really changed.
    const auto firstTile = out / (format == "gtiff" ? "index_tile1of3.tif" : "index_tile1of3.asc");
    const std::string firstTileBefore = ReadWhole(firstTile);
    std::map<std::string, Raster> before;
    for (const char* layer : {"index", "stage_day", "terminated"}) {
      // The published layers are read through their virtual rasters before tile 1 is run again.
      before[layer] = ReadRaster(out / (std::string(layer) + ".vrt"));
      ASSERT_FALSE(before[layer].bands.empty()) << layer;
    }

    r = tile(1, "2024-07-15");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(ReadWhole(firstTile), firstTileBefore);  // the tile itself did change
    for (const auto& [layer, raster] : before) {
      // Each published layer still reads the same bands as before, so it does not read the rerun
      // tile.
      EXPECT_EQ(ReadRaster(out / (layer + ".vrt")).bands, raster.bands) << layer;
    }
    EXPECT_EQ(ReadWhole(out / "summary.json"), summary);
    EXPECT_EQ(ReadWhole(out / "index.png"), look);

    r = Mosaic(out, 3);
    EXPECT_EQ(r.status, 1);
    // The refusal groups tiles by run and names each run with its date: tile 1 with 15 July, tiles
    // 2 and 3 with 15 June. The last publication stays unchanged.
    EXPECT_THAT(r.err, HasSubstr("the 3 tiles are not of one run: tile 1 of run "));
    EXPECT_THAT(r.err, HasSubstr("2024-07-15"));
    EXPECT_THAT(r.err, HasSubstr("; tiles 2, 3 of run "));
    EXPECT_THAT(r.err, HasSubstr("2024-06-15"));
    EXPECT_EQ(ReadWhole(out / "summary.json"), summary);
    EXPECT_EQ(ReadRaster(out / "index.vrt").bands, before["index"].bands);

    // The tile of that run again: the mosaic joins the three once more.
    ASSERT_EQ(tile(1, "2024-06-15").status, 0);
    r = Mosaic(out, 3);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadRaster(out / "index.vrt").bands, before["index"].bands);

    // A mosaic of another run: its links replace those of the one before.
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(tile(i, "2024-07-15").status, 0);
    }
    r = Mosaic(out, 3);
    ASSERT_EQ(r.status, 0) << r.err;
    rapidjson::Document published;
    published.Parse(r.out.c_str());
    ASSERT_TRUE(published.IsObject() && published["sources"].IsArray());
    // Each source the new mosaic names carries ".run-<run_id>." in its file name.
    const std::string run = published["run_id"].GetString();
    std::vector<std::string> sources, links;
    for (const auto& name : published["sources"].GetArray()) {
      sources.push_back(name.GetString());
      EXPECT_THAT(sources.back(), HasSubstr(".run-" + run + ".")) << sources.back();
    }
    // The ".run-" files in the directory must be exactly the new sources, so the links of the
    // earlier mosaic are gone.
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      if (entry.path().filename().string().find(".run-") != std::string::npos) {
        links.push_back(entry.path().filename().string());
      }
    }
    std::sort(sources.begin(), sources.end());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, sources);
    // The July run's index must differ from the June mosaic's.
    EXPECT_NE(ReadRaster(out / "index.vrt").bands, before["index"].bands);
  }
}

// A tile file GDAL cannot read to its end (empty, or cut off) ends the
// mosaic with the file named and nothing published; whole again, it joins.
TEST_F(MapTest, MosaicRefusesTileFilesThatCannotBeRead) {
  const auto out = directory_ / "tiles";
  ASSERT_EQ(Program(dem_, out, {"--tile", "1/2"}).status, 0);
  ASSERT_EQ(Program(dem_, out, {"--tile", "2/2"}).status, 0);
  struct Case {
    const char* name;
    const char* file;
    const char* tile;
    double kept;  // the share of its bytes the file keeps
  };
  // An emptied stage-day file of tile 2, and tile 1's terminated file cut to half its bytes.
  const Case cases[] = {{"empty", "stage_day_tile2of2.tif", "tile 2 of 2", 0},
                        {"cut off", "terminated_tile1of2.tif", "tile 1 of 2", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = out / c.file;
    const std::string whole = ReadWhole(path);
    // Truncating to the kept share; a share of 0 empties the file.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(whole.size() * c.kept));
    const Result r = Mosaic(out, 2);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(std::string(c.tile) + " cannot be read: " + path.string()));
    EXPECT_FALSE(std::filesystem::exists(out / "index.vrt"));
    EXPECT_FALSE(std::filesystem::exists(out / "summary.json"));
    // The file is restored by writing a copy and renaming it over the damaged one, so the next
    // case starts from whole tiles.
    const auto restored = out / "restored";
    std::ofstream(restored, std::ios::binary) << whole;
    std::filesystem::rename(restored, path);
  }
  // With both tiles whole again, the mosaic succeeds and every layer can be read.
  const Result r = Mosaic(out, 2);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* layer : kTiffLayers) {
    EXPECT_FALSE(ReadRaster(out / (std::string(layer) + ".vrt")).bands.empty()) << layer;
  }
}

// What killed runs leave in the output directory (a probe, the temporary of
// a file being written) or beside it (a set not switched in) is cleared by
// the next run and never becomes part of a published set.
TEST_F(MapTest, LeftoversOfKilledRunsAreClearedNotPublished) {
  const auto out = directory_ / "left";
  // A set directory beside out, named with the ".left." prefix, as a killed run would leave it.
  const auto killedSet = directory_ / ".left.xylor-map-Zz99Yy";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(killedSet);
  std::ofstream(out / ".xylor-tmp-Ab12Cd") << "half a file";
  std::ofstream(out / ".xylor_map_probe_4242_tile1of2");
  std::ofstream(killedSet / ".xylor-tmp-Ef34Gh") << "half a file";
  // A user's own file, which the run must keep with its content.
  std::ofstream(out / "notes.txt") << "mine";
  const Result r = Program(dem_, out, {"--format", "asc"});
  ASSERT_EQ(r.status, 0) << r.err;
  rapidjson::Document summary;
  summary.Parse(r.out.c_str());
  ASSERT_TRUE(summary.IsObject());
  std::vector<std::string> expected{"notes.txt", "summary.json"};
  for (const auto& file : summary["files"].GetArray()) {
    expected.push_back(file.GetString());
  }
  std::vector<std::string> present;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    present.push_back(entry.path().filename().string());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(present.begin(), present.end());
  // Afterwards out holds only the published files, the summary and notes.txt; the temporary file
  // and the probe are gone.
  EXPECT_EQ(present, expected);
  EXPECT_EQ(ReadWhole(out / "notes.txt"), "mine");
  // No directory starting ".left." remains beside out.
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".left.", 0), 0u) << entry.path();
  }
}

// An output directory that is a mount point cannot be put in its place by a
// rename: refused before the first cell, nothing written. The mount is a bind
// mount of the directory onto itself in a mount namespace of the child's own.
TEST_F(MapTest, MountPointOutputIsRefusedBeforeTheFirstCell) {
  const auto out = directory_ / "mounted";
  std::filesystem::create_directories(out);
  // A script for sh -c. "$0" is out, bind-mounted onto itself, and on success the remaining
  // arguments replace the shell.
  const std::string bind = "mount --bind \"$0\" \"$0\" && exec \"$@\"";
  // unshare gives the child its own user and mount namespaces with root mapped, so the bind mount
  // needs no real root and ends with the child. Output is collected through child.out and
  // child.err as for RunProgram.
  const auto inNamespace = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"unshare", "--user", "--map-root-user", "--mount", "sh",
                                     "-c",      bind,     out.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
      pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    const std::string stdoutFile = (directory_ / "child.out").string();
    const std::string stderrFile = (directory_ / "child.err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(stdoutFile.c_str(), "w", stdout) ||
          !std::freopen(stderrFile.c_str(), "w", stderr)) {
        ::_exit(126);
      }
      ::execvp("unshare", pointers.data());
      ::_exit(127);
    }
    return FinishProgram(pid, directory_);
  };
  // A trial run of "true" shows whether namespaces and bind mounts are allowed here; if not, the
  // test is skipped rather than failed.
  if (inNamespace({"true"}).status != 0) {
    GTEST_SKIP() << "no mount namespace for a bind mount here";
  }
  const Result r = inNamespace({XYLOR_PROGRAM, "map", "--model", "demo", "--date", "2024-07-15",
                                "--dem", dem_, "--out", out.string(), "--appdata", appdata_});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("output directory " + out.string()));
  EXPECT_THAT(r.err, HasSubstr("is it a mount point?"));
  EXPECT_THAT(r.err, Not(HasSubstr("cells/s")));  // before the first cell
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(std::filesystem::is_empty(out));
  // No directory starting ".mounted." is left beside the output directory.
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    EXPECT_NE(entry.path().filename().string().rfind(".mounted.", 0), 0u) << entry.path();
  }
}

}  // namespace
}  // namespace xylor

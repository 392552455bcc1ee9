/*
 * Tests the reading of ESRI ASCII grids (six header lines, then rows of values) from text and from
 * files, and the lookup of a cell value by projected or geographic position. Two parameterised
 * suites feed ReadGrid good and bad texts, each under a locale set by LocaleScope, because the
 * decimal separator can depend on it. The Lookup fixture reads one small 4 x 3 grid and probes
 * points on and just past each edge. The ReadGridFiles fixture writes files into a temporary
 * directory and captures messages through a sink that it restores on teardown.
 */
#include "modellib/geo_rastr.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "modellib/krovak.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/tests/locale_scope.h"

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::LocaleScope;

// The header carries ncols and nrows as text, so that bad values can be passed in. The origin is
// fixed at E -1000, N -2000, with 10-unit cells and nodata -9999; callers append the data rows.
std::string Header(const std::string& ncols, const std::string& nrows) {
  return "ncols " + ncols + "\nnrows " + nrows +
         "\nxllcorner -1000\nyllcorner -2000\ncellsize 10\nNODATA_value -9999\n";
}

// A copy of the cells in file order: the first data line fills the first ncols entries, as the
// EmptyDataLineGivesZeros case shows with {0, 0, 5, 6}.
std::vector<float> Values(const TGeoRastr& grid) {
  return grid.data;
}

// The name becomes the test's name; values must match exactly, including the 0s of cells that a
// short line leaves out.
struct ReadCase {
  const char* name;
  const char* locale;
  std::string text;
  std::vector<float> values;
};

class ReadGridCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadGridCases, ReadsTheValues) {
  const ReadCase& c = GetParam();
  LocaleScope scope(c.locale);
  QString error;
  const std::optional<TGeoRastr> grid = ReadGrid(c.text, &error);
  ASSERT_TRUE(grid) << error.toStdString();
  EXPECT_EQ(Values(*grid), c.values);
}

// Blank runs count as one separator, tokens past ncols are dropped, a comma decimal is read in
// either locale, and NAN becomes the nodata value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadGridCases,
    ::testing::Values(
        ReadCase{"FullLine", "en_US", Header("3", "1") + "1 2 3\n", {1, 2, 3}},
        ReadCase{"LastValueOfOneCharacterWithoutLineBreak",
                 "en_US",
                 Header("3", "1") + "10 20 3",
                 {10, 20, 3}},
        ReadCase{"RunsOfBlanksCountAsOne", "en_US", Header("3", "1") + "1  2\n", {1, 2, 0}},
        ReadCase{"LeadingBlanks", "en_US", Header("2", "1") + "   4 5\n", {4, 5}},
        ReadCase{"ValuesBeyondNcolsIgnored", "en_US", Header("2", "1") + "1 2 junk\n", {1, 2}},
        ReadCase{"TabsWhenTheFirstLineHasOne",
                 "en_US",
                 Header("2", "2") + "1\t\t2\n 3\t4 \n",
                 {1, 2, 3, 4}},
        ReadCase{"CommaDecimalsInAPointLocale",
                 "en_US",
                 Header("2", "1") + "12,5 13,0\n",
                 {12.5f, 13.0f}},
        ReadCase{"CommaDecimalsInACommaLocale",
                 "cs_CZ",
                 Header("2", "1") + "12,5 13.25\n",
                 {12.5f, 13.25f}},
        ReadCase{"NanTokenIsTheNodataValue", "en_US", Header("2", "1") + "NAN 7\n", {-9999, 7}},
        ReadCase{"NumberForms",
                 "en_US",
                 Header("5", "1") + "+1.5 -.25 1e3 2E-2 5.\n",
                 {1.5f, -0.25f, 1000, 0.02f, 5}},
        ReadCase{"CrLfLines",
                 "en_US",
                 "ncols 2\r\nnrows 2\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 1\r\n"
                 "nodata_value -1\r\n1 2\r\n3 4\r\n",
                 {1, 2, 3, 4}},
        ReadCase{"EmptyDataLineGivesZeros", "en_US", Header("2", "2") + "\n5 6\n", {0, 0, 5, 6}},
        // 600 cells in fewer bytes: short lines are valid, their missing values 0.
        ReadCase{"ShortLinesWithMoreCellsThanBytes", "en_US", Header("200", "3") + "1\n\n2 3",
                 [] {
                   // With 3 rows of 200 cells, the first line fills cell 0, the empty second line
                   // leaves cells 200 to 399 at 0, and "2 3" fills cells 400 and 401.
                   std::vector<float> values(600, 0.0f);
                   values[0] = 1;
                   values[400] = 2;
                   values[401] = 3;
                   return values;
                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

// The keys match whatever their case, with blanks or a tab before the value. The unknown key
// xllcenter is skipped, so westEdge keeps 0, and a freshly read grid treats zero as blank.
TEST(ReadGrid, HeaderKeysIgnoreCaseAndOthersAreSkipped) {
  LocaleScope scope("en_US");
  const std::optional<TGeoRastr> grid = ReadGrid(
      "NCOLS 4\nNRows\t1\nxllcenter -500\nYLLCORNER -1200.5\n  CellSize   2.5  \n"
      "nodata_value -9999\n1 2 3 4\n");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->ncols, 4);
  EXPECT_EQ(grid->nrows, 1);
  EXPECT_EQ(grid->westEdge, 0);  // xllcenter is not xllcorner
  EXPECT_EQ(grid->southEdge, -1200.5);
  EXPECT_EQ(grid->cellSize, 2.5);
  EXPECT_EQ(grid->nodataValue, -9999.0f);
  EXPECT_TRUE(grid->zeroIsBlank);
}

// Under cs_CZ the header's "2.5" still reads as 2.5. The replace swaps the 11 characters of
// "cellsize 10".
TEST(ReadGrid, HeaderNumbersUseTheFileConversion) {
  LocaleScope scope("cs_CZ");
  const std::optional<TGeoRastr> grid = ReadGrid(
      Header("1", "1").replace(Header("1", "1").find("cellsize 10"), 11, "cellsize 2.5") + "1\n");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cellSize, 2.5);
}

struct BadCase {
  const char* name;
  std::string text;
  // Only part of the message is matched, so the rest of the wording can change without breaking
  // the cases.
  const char* reason;  // a part of the error text
};

class BadGrids : public ::testing::TestWithParam<BadCase> {};

// Each text must give no grid, and its error text must contain the case's reason.
TEST_P(BadGrids, FailCleanlyWithAReason) {
  LocaleScope scope("en_US");
  QString error;
  EXPECT_FALSE(ReadGrid(GetParam().text, &error));
  EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().reason))) << error.toStdString();
}

// MissingNcols fails as "must be positive" because ncols stays 0. The 100000 x 100000 grid (1e10
// cells) fails on its size before any data is read. Lower-case nan is refused while NAN is taken,
// and 1e39 lies above the largest float.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadGrids,
    ::testing::Values(
        BadCase{"EmptyFile", "", "six lines"},
        BadCase{"FiveHeaderLines", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n",
                "six lines"},
        BadCase{"NcolsNotANumber", Header("abc", "1") + "1\n", "'abc'"},
        BadCase{"NcolsNotAnInteger", Header("4.0", "1") + "1 2 3 4\n", "'4.0'"},
        BadCase{"NcolsTooLargeForAnInteger", Header("99999999999", "1") + "1\n", "'99999999999'"},
        BadCase{"NegativeNcols", Header("-3", "1") + "1\n", "must be positive"},
        BadCase{"ZeroNrows", Header("3", "0"), "must be positive"},
        BadCase{"MissingNcols",
                "nrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 0\nx\n1\n",
                "must be positive"},
        BadCase{"ZeroCellSize",
                "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 0\nnodata_value 0\n1\n",
                "cell size"},
        BadCase{"CellSizeNotANumber",
                "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize ten\nnodata_value 0\n1\n",
                "'ten'"},
        BadCase{"MoreCellsThanAGridMayHold", Header("100000", "100000") + "1\n", "more than"},
        BadCase{"MoreRowsThanLines", Header("1", "100000000") + "1\n2\n", "after 2 of 100000000"},
        BadCase{"MoreCellsThanAnyFileMayHold", Header("2147483647", "2147483647"), "more than"},
        BadCase{"TruncatedData", Header("2", "3") + "1 2\n3 4\n", "after 2 of 3"},
        BadCase{"BadToken", Header("3", "1") + "1 x 3\n", "'x'"},
        BadCase{"LowerCaseNan", Header("1", "1") + "nan\n", "'nan'"},
        BadCase{"ValueBeyondSinglePrecision", Header("1", "1") + "1e39\n", "out of the range"},
        BadCase{"NodataBeyondSinglePrecision",
                "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value 1e39\n1\n",
                "out of the range"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4 x 3 grid of 10 m cells whose south-west corner is at E = -1000, N = -2000:
// the rows cover N from -1970 (north edge) down to -2000.
class Lookup : public ::testing::Test {
 protected:
  // The rows hold 1 2 3 4 (north), then 5 0 -9999 8, then 9 10 11 12. ASSERT_TRUE here stops the
  // test before grid is used unread.
  void SetUp() override {
    std::optional<TGeoRastr> read =
        ReadGrid(Header("4", "3") + "1 2 3 4\n5 0 -9999 8\n9 10 11 12\n");
    ASSERT_TRUE(read);
    grid = *read;
  }
  TGeoRastr grid;
};

// The west and north edges are inside, the east (-960 = -1000 + 4 * 10) and south (-2000) edges
// are outside. For (-965, -1985) the column is (-965 + 1000) / 10 = 3.5, so 3, and the row is
// (-1970 + 1985) / 10 = 1.5, so 1, giving 8. CellValueAtEN returns -1 outside and the raw cell
// inside, even 0 or -9999. ValueAtEN gives nothing for those cells.
TEST_F(Lookup, FindsTheCellOfAPosition) {
  const struct {
    const char* name;
    double easting, northing;
    float value;
    bool noData;
  } cases[] = {
      {"north-west cell", -995, -1975, 1, false},
      {"on the western edge", -1000, -1975, 1, false},
      {"a millimetre west of it", -1000.001, -1975, -1, true},
      {"eastern edge is outside", -960, -1975, -1, true},
      {"on the northern edge", -985, -1970, 2, false},
      {"a millimetre north of it", -985, -1969.999, -1, true},
      {"south-east cell", -961, -1999, 12, false},
      {"southern edge is outside", -961, -2000, -1, true},
      {"zero is blank", -985, -1985, 0, true},
      {"nodata cell", -975, -1985, -9999, true},
      {"middle row", -965, -1985, 8, false},
      {"not a number", NAN, -1985, -1, true},
      {"far away", 1e300, -1e300, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid.CellValueAtEN(c.easting, c.northing), c.value);
    const std::optional<float> value = grid.ValueAtEN(c.easting, c.northing);
    EXPECT_EQ(value, c.noData ? std::nullopt : std::optional<float>(c.value));
  }
}

TEST_F(Lookup, ZeroCountsAsDataWhenZeroIsNotBlank) {
  // With zero no longer blank, the 0 cell at column 1, row 1 reads as data.
  grid.zeroIsBlank = false;
  EXPECT_EQ(grid.ValueAtEN(-985, -1985), std::optional<float>(0));
}

TEST_F(Lookup, GeographicPositionsGoThroughKrovak) {
  // Praha, 14.4208 E 50.0880 N, lies at E = -742923.042416, N = -1043025.106985
  // by PROJ (modellib/tests/data/krovak_reference.csv). With the grid's
  // north-west corner 15 m west and 5 m north of it, the point falls into the
  // second cell of the first row.
  const double easting = -742923.042416, northing = -1043025.106985;
  // With the point 15 m east of the west edge it falls in column 1, holding 2 in row 0.
  grid.westEdge = easting - 15;
  // The north edge is put 5 m above the point; the south edge lies nrows * cellSize = 30 m below
  // that.
  grid.southEdge = northing + 5 - grid.nrows * grid.cellSize;
  EXPECT_EQ(grid.ValueAt(14.4208, 50.0880), std::optional<float>(2));

  // On the western edge as this projection puts it, and a millimetre west of it.
  const KrovakPoint p = KrovakProject(14.4208, 50.0880);
  // With the edge exactly at the projected easting the point falls in column 0; 1 mm further east,
  // the point lies outside.
  grid.westEdge = p.easting;
  EXPECT_EQ(grid.ValueAt(14.4208, 50.0880), std::optional<float>(1));
  grid.westEdge = p.easting + 0.001;
  EXPECT_EQ(grid.ValueAt(14.4208, 50.0880), std::nullopt);
  EXPECT_EQ(grid.CellValueAt(14.4208, 50.0880), -1);

  // Latitudes at the poles, out of range or NaN give no cell, and -1 from CellValueAt.
  for (double latitude : {90.0, -90.0, 400.0, double(NAN)}) {
    SCOPED_TRACE(latitude);
    EXPECT_EQ(grid.ValueAt(14.4208, latitude), std::nullopt);
    EXPECT_EQ(grid.CellValueAt(14.4208, latitude), -1);
  }
}

class ReadGridFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Messages collect into a list so that tests can check that nothing, or exactly one warning,
    // was sent; TearDown puts the earlier sink back.
    previous = SetMessageSink(
        [this](MessageKind kind, const std::string& text) { messages.emplace_back(kind, text); });
  }
  void TearDown() override { SetMessageSink(previous); }
  // The path is returned even if opening fails; the failed EXPECT marks the test.
  QString Write(const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
    return path;
  }

  QTemporaryDir dir;
  MessageSink previous;
  std::vector<std::pair<MessageKind, std::string>> messages;
  // As a member, it keeps en_US for the whole life of the fixture.
  LocaleScope locale{"en_US"};
};

TEST_F(ReadGridFiles, TheExtensionIsComparedWithoutLetterCase) {
  const std::optional<TGeoRastr> grid = ReadGridFile(Write("dem.ASC", Header("2", "1") + "1 2\n"));
  ASSERT_TRUE(grid.has_value());
  EXPECT_EQ(grid->data, (std::vector<float>{1, 2}));
  // An accepted file sends no message.
  EXPECT_TRUE(messages.empty());
}

TEST_F(ReadGridFiles, OtherExtensionsAreRefusedWithAWarning) {
  // A .tif, a name without an extension and a compressed .asc are each refused with exactly one
  // warning.
  for (const char* name : {"dem.tif", "dem", "dem.asc.gz"}) {
    SCOPED_TRACE(name);
    messages.clear();
    EXPECT_EQ(ReadGridFile(Write(name, Header("1", "1") + "1\n")), std::nullopt);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, MessageKind::Warning);
    EXPECT_EQ(messages[0].second, "Unsupported raster format");
  }
}

// Names that lead to something other than a regular file are read only as
// far as a grid can reach: a link to /dev/zero must not be read until memory
// runs out, and a named pipe is not opened (that would wait for a writer).
// A link to a regular grid file reads as the file.
TEST_F(ReadGridFiles, FilesThatAreNotRegularAreReadBounded) {
  // Named .txt, but read through a link ending in .asc, so it passes only because the link's name
  // is checked.
  const QString grid = Write("real.txt", Header("2", "1") + "1 2\n");
  const struct {
    const char* name;
    QString target;
    const char* reason;  // empty: the grid loads
  } cases[] = {
      {"link to /dev/zero", QStringLiteral("/dev/zero"), "no grid header in its first 65536 bytes"},
      {"link to /dev/null", QStringLiteral("/dev/null"), "six lines"},
      {"link to a grid file", grid, ""},
      {"link to a named pipe without a writer", dir.filePath("pipe"), "is a pipe or socket"},
  };
  // The pipe must exist before its link is made; mode 0600 keeps it to the owner.
  ASSERT_EQ(::mkfifo(dir.filePath("pipe").toLocal8Bit().constData(), 0600), 0);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each link gets its own name (link0.asc, link1.asc, and so on) ending in .asc, so the
    // extension check passes whatever the target is.
    const QString link = dir.filePath(QStringLiteral("link%1.asc").arg(n++));
    ASSERT_TRUE(QFile::link(c.target, link));
    QString error;
    const std::optional<TGeoRastr> loaded = ReadGridFile(link, &error);
    // An empty reason means the link must load the two-cell grid.
    if (*c.reason == '\0') {
      ASSERT_TRUE(loaded.has_value()) << error.toStdString();
      EXPECT_EQ(loaded->data, (std::vector<float>{1, 2}));
    } else {
      EXPECT_EQ(loaded, std::nullopt);
      EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
  }
}

TEST_F(ReadGridFiles, FailuresLeaveNoGridAndSayWhy) {
  // A directory named with .asc passes the extension check, so it must fail as a directory.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.asc"));
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"empty name", QString()},
      {"missing file", dir.filePath("missing.asc")},
      {"directory", dir.filePath("folder.asc")},
      {"empty file", Write("empty.asc", "")},
      {"truncated", Write("cut.asc", Header("3", "3") + "1 2 3\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    EXPECT_EQ(ReadGridFile(c.path, &error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
  }
  // These failures report only through the error argument and send nothing to the message sink.
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace xylor

// A table file as a dataset, batch copy between datasets, one statement as
// CSV, and a dBase file written by GDAL (an independent writer).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sstream>

#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/tests/station_table.h"

namespace xylor::dbtools {
namespace {

// ASSERT_TRUE returns from this void helper on failure; the bytes go in exactly as given, and the
// QFile destructor closes and flushes the file when f leaves scope.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Runs one statement through RunQueryToCsv and hands back the CSV text when it returns 0, else the
// error text, so a test can compare either against a string; status, when given, receives the
// return code.
std::string Csv(const QString& database, const QString& sql,
                const QList<QPair<QString, QString>>& params = {}, int* status = nullptr) {
  std::ostringstream out, err;
  const int rc = RunQueryToCsv(database, sql, params, out, err);
  if (status) {
    *status = rc;
  }
  return rc == 0 ? out.str() : err.str();
}

// Each test gets a fresh temporary directory holding a semicolon-separated places.csv and its
// .schema sidecar, which declares gdate as DATE and alt as REAL.
class Datasets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Record A leaves alt and gdate empty, which the dataset test reads as NULL; record B's lat is
    // written as plain 50.
    WriteFile(dir_.filePath("places.csv"),
              "name;lon;lat;alt;gdate\nA;14.5;49.1;;\nB;15.25;50;612.5;2020-05-01\n");
    WriteFile(dir_.filePath("places.csv.schema"), "gdate=DATE\nalt=REAL\n");
  }
  // A member helper so its fatal assertions return only from the helper, and the test body still
  // closes the "bm" connection afterwards.
  void RunBatchCopyModes();
  QTemporaryDir dir_;
};

TEST_F(Datasets, ReadEditPostAndCount) {
  // Copy the text table into dBase and Paradox files; the dataset works alike on all three.
  QString error;
  ASSERT_TRUE(OpenTableDirectory("ds", dir_.path(), &error)) << error.toStdString();
  // The CSV table is named with its extension, quoted because of the dot; each pass writes the
  // same two records into a new dBase or Paradox file.
  for (const char* file : {"places.dbf", "places.db"}) {
    QSqlQuery q(QSqlDatabase::database("ds", false));
    ASSERT_TRUE(q.exec("SELECT * FROM \"places.csv\""));
    BatchMoveResult result;
    ASSERT_TRUE(CopyToTableFile(q, dir_.filePath(file), BatchMode::Copy, {}, &result, &error))
        << error.toStdString();
    EXPECT_EQ(result.appended, 2);
  }
  CloseDatabase("ds");
  for (const char* file : {"places.csv", "places.dbf", "places.db"}) {
    SCOPED_TRACE(file);
    TableDataset ds;
    // An unopened dataset reports -1, not 0, so a zero count can be told apart from no file.
    EXPECT_EQ(ds.RecordCount(), -1);
    ASSERT_TRUE(ds.Open(dir_.filePath(file), &error)) << error.toStdString();
    EXPECT_EQ(ds.RecordCount(), 2);
    // The lookup of "LAT" finds field "lat" regardless of letter case; indexes start at 0 (name 0,
    // lon 1, lat 2).
    EXPECT_EQ(ds.FieldIndex("LAT"), 2);
    ASSERT_TRUE(ds.First());
    QString text;
    ASSERT_TRUE(ds.Text("alt", &text, &error));
    EXPECT_EQ(text, "");  // empty altitude: NULL
    EXPECT_EQ(ds.Number("lon", &error), 14.5);
    ASSERT_TRUE(ds.Next());
    EXPECT_EQ(ds.Date("gdate", &error), 43952.0);  // 2020-05-01 as days since 1899-12-30
    // An unknown field makes Text fail and puts the field's name in the error.
    EXPECT_FALSE(ds.Text("nosuch", &text, &error));
    EXPECT_TRUE(error.contains("nosuch"));

    ASSERT_TRUE(ds.First());
    ASSERT_TRUE(ds.Edit(&error));
    ASSERT_TRUE(ds.SetValue("alt", 431.25, &error)) << error.toStdString();
    ASSERT_TRUE(ds.SetValue("gdate", QDate(2021, 8, 11), &error)) << error.toStdString();
    ASSERT_TRUE(ds.Post(&error)) << error.toStdString();
    // A second dataset reads the file afresh, so the check proves Post reached the file and is not
    // just the first dataset's buffer.
    TableDataset again;
    ASSERT_TRUE(again.Open(dir_.filePath(file), &error));
    ASSERT_TRUE(again.First());
    EXPECT_EQ(again.Number("alt", &error), 431.25);
    // 2021-08-11 in the same day count: 43952 for 2020-05-01, plus 365 to 2021-05-01, plus 102 to
    // August 11 gives 44419.
    EXPECT_EQ(again.Date("gdate", &error), 44419.0);
    // After First, one Next reaches record B and a second must fail: Post replaced record A
    // instead of adding a record.
    EXPECT_FALSE(again.Next() && again.Next());
  }
}

TEST_F(Datasets, BatchCopyModes) {
  RunBatchCopyModes();
  CloseDatabase("bm");
}

void Datasets::RunBatchCopyModes() {
  QString error;
  ASSERT_TRUE(OpenTableDirectory("bm", dir_.path(), &error)) << error.toStdString();
  QSqlDatabase db = QSqlDatabase::database("bm", false);
  // Each call runs a new query on the "bm" connection and copies it into dest.dbf; EXPECT is used
  // rather than ASSERT because gtest's ASSERT cannot be used in a lambda that returns a value.
  auto copy = [&](const char* sql, BatchMode mode, QStringList keys) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    BatchMoveResult result;
    EXPECT_TRUE(CopyToTableFile(q, dir_.filePath("dest.dbf"), mode, keys, &result, &error))
        << error.toStdString();
    return result;
  };
  // Copy creates dest.dbf: A with NULL alt, and B with 612.5.
  EXPECT_EQ(copy("SELECT name, alt FROM places", BatchMode::Copy, {}).appended, 2);
  // Keyed on name, B matches and is updated to 1.5 while C is new and appended.
  auto r = copy("SELECT 'B' AS name, 1.5 AS alt UNION ALL SELECT 'C', 2.5",
                BatchMode::AppendAndUpdate, {"name"});
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.appended, 1);
  // Update mode never appends: C becomes 9 and D, with no match, is only skipped.
  r = copy("SELECT 'C' AS name, 9 AS alt UNION ALL SELECT 'D', 9", BatchMode::Update, {"name"});
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.appended, 0);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(BatchMoveSummary(r),
            "Records written: 1 (0 appended, 1 updated); deleted: 0; "
            "skipped: 1 (no record with the same key); failed: 0.");
  // Records are counted, not rows: a key that matches two rows is one record
  // updated, and named.
  EXPECT_EQ(copy("SELECT 'C' AS name, 3 AS alt", BatchMode::Append, {}).appended, 1);
  // Both C rows (9 and 3) match record 1 and are updated as one record, B is the second update, X
  // is skipped; the summary names record 1 and its row count.
  r = copy("SELECT 'C' AS name, 9 AS alt UNION ALL SELECT 'B', 1.5 UNION ALL SELECT 'X', 0",
           BatchMode::Update, {"name"});
  EXPECT_EQ(BatchMoveSummary(r),
            "Records written: 2 (0 appended, 2 updated); deleted: 0; "
            "skipped: 1 (no record with the same key); failed: 0. "
            "Records matching more than one row: record 1 (2 rows).");
  // Delete counts rows: one key C removes both rows, so deleted is 2.
  EXPECT_EQ(copy("SELECT 'C' AS name, 3 AS alt", BatchMode::Delete, {"name"}).deleted, 2);
  EXPECT_EQ(copy("SELECT 'C' AS name, 9 AS alt", BatchMode::Append, {}).appended, 1);
  EXPECT_EQ(copy("SELECT 'A' AS name", BatchMode::Delete, {"name"}).deleted, 1);
  EXPECT_EQ(copy("SELECT 'E' AS name, 7 AS alt", BatchMode::Append, {}).appended, 1);
  // The table is named without its extension; after the steps above dest holds B 1.5, C 9, E 7.
  EXPECT_EQ(Csv(dir_.path(), "SELECT name, alt FROM dest ORDER BY name"),
            "name,alt\nB,1.5\nC,9\nE,7\n");

  // A value the destination cannot hold rolls the whole copy back.
  const QByteArray before = [&] {
    QFile f(dir_.filePath("dest.dbf"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  QSqlQuery q(db);
  // The first record F would fit; 1e300 in the second must undo the whole copy, so the file keeps
  // the bytes read before it.
  ASSERT_TRUE(q.exec("SELECT 'F' AS name, 1 AS alt UNION ALL SELECT 'G', 1e300"));
  BatchMoveResult result;
  EXPECT_FALSE(
      CopyToTableFile(q, dir_.filePath("dest.dbf"), BatchMode::Append, {}, &result, &error));
  EXPECT_TRUE(error.contains("does not fit")) << error.toStdString();
  QFile f(dir_.filePath("dest.dbf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(Datasets, QueryToCsvOnDirectoryAndSQLiteFile) {
  struct Case {
    const char* id;
    QString database;
    const char* sql;
    QList<QPair<QString, QString>> params;
    std::string expected;
  };
  {
    // The inner block destroys db and q before removeDatabase, which Qt expects of a connection it
    // removes.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make_sqlite");
    db.setDatabaseName(dir_.filePath("w.sqlite"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE w (yr INTEGER, dat DATE, t REAL, note TEXT)"));
    // The comma in 'a,b' forces CSV quoting, NULL becomes an empty field, and 1e-7 comes out as
    // 1e-07.
    ASSERT_TRUE(
        q.exec("INSERT INTO w VALUES (2020, '2020-05-01', 0.1, 'a,b'), "
               "(2021, '2021-05-01', 1e-7, NULL)"));
  }
  QSqlDatabase::removeDatabase("make_sqlite");
  // Parameter values are strings: "49.5" against lat leaves only B (50); "2020" against yr keeps
  // both rows.
  const Case cases[] = {
      {"directory",
       dir_.path(),
       "SELECT name, lat, gdate FROM places WHERE lat > :l",
       {{"l", "49.5"}},
       "name,lat,gdate\nB,50,2020-05-01\n"},
      {"sqlite file",
       dir_.filePath("w.sqlite"),
       "SELECT dat, t, note FROM w WHERE yr >= :y ORDER BY yr",
       {{"y", "2020"}},
       "dat,t,note\n2020-05-01,0.1,\"a,b\"\n2021-05-01,1e-07,\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    int status = -1;
    EXPECT_EQ(Csv(c.database, c.sql, c.params, &status), c.expected);
    EXPECT_EQ(status, 0);
  }
  int status = 0;
  // An unknown column yields status 1 and a message that names it.
  const std::string message = Csv(dir_.path(), "SELECT nosuch FROM places", {}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find("nosuch"), std::string::npos) << message;
  // A missing SQLite file yields a non-empty message and status 1 rather than an empty result.
  EXPECT_EQ(Csv(dir_.filePath("missing.sqlite"), "SELECT 1", {}, &status).empty(), false);
  EXPECT_EQ(status, 1);
}

// ogrinfo's report of a dBase file, its fields ("-so") or its records
// ("-al"), without what names the file, so two files' reports compare; empty
// when ogrinfo is missing.
QString OgrReport(const QString& path, const QString& option) {
  const QString ogrinfo = QStandardPaths::findExecutable("ogrinfo");
  if (ogrinfo.isEmpty()) {
    return QString();
  }
  QProcess gdal;
  // -ro opens read-only and -al lists all layers; option adds -so for the field summary, or "-al"
  // again for the records.
  gdal.start(ogrinfo, {"-ro", "-al", option, path});
  gdal.waitForFinished(60000);
  QStringList lines;
  for (const QString& line : QString::fromUtf8(gdal.readAllStandardOutput()).split('\n')) {
    // Dropped lines are those naming the file or layer; OGRFeature(layer):n is cut to OGRFeature,
    // so reports of copy.dbf and stations.dbf compare line for line.
    if (!line.contains("INFO: Open of") && !line.contains("using driver") &&
        !line.startsWith("Layer name") && !line.startsWith("1:")) {
      lines << QString(line).replace(QRegularExpression("^OGRFeature\\(.*\\)"), "OGRFeature");
    }
  }
  return lines.join('\n');
}

// "<missing>" stands in for an unreadable file, so contains checks fail instead of matching empty
// bytes.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A new dBase table gets the layout of its source: a dBase source's own
// fields (widths, decimals, every digit of a 20-digit key, blanks for
// NULL), other sources the widths their values need.
TEST(CopyLayout, NewDBaseTableKeepsTheSourceLayout) {
  // Skipped rather than failed, since every check here compares ogrinfo reports.
  if (QStandardPaths::findExecutable("ogrinfo").isEmpty()) {
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  }
  QTemporaryDir dir;
  std::string message;
  ASSERT_TRUE(testing::WriteStationTable(dir.filePath("stations.dbf").toStdString(), &message))
      << message;
  // Tab-separated; the schema makes CODE text so 01234 and 00007 keep their leading zeros.
  WriteFile(dir.filePath("codes.txt"), "CODE\tN\n01234\t1\n00007\t2\n");
  WriteFile(dir.filePath("codes.txt.schema"), "CODE=TEXT\nN=INTEGER\n");
  QString error;
  ASSERT_TRUE(OpenTableDirectory("layout", dir.path(), &error)) << error.toStdString();
  {
    // An in-memory SQLite connection supplies a source whose columns declare no widths; it stays
    // open by name after the handle's block ends.
    QSqlDatabase mem = QSqlDatabase::addDatabase("QSQLITE", "layout_mem");
    mem.setDatabaseName(":memory:");
    ASSERT_TRUE(mem.open());
  }
  auto copy = [&](const char* connection, const char* sql, const QString& out) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    BatchMoveResult result;
    EXPECT_TRUE(CopyToTableFile(q, out, BatchMode::Copy, {}, &result, &error))
        << error.toStdString();
    EXPECT_TRUE(result.tableCreated);
  };

  // The dBase source: the copy reads as the source does, field for field.
  const QString stations = dir.filePath("copy.dbf");
  copy("layout", "SELECT * FROM stations", stations);
  EXPECT_EQ(OgrReport(stations, "-so").toStdString(),
            OgrReport(dir.filePath("stations.dbf"), "-so").toStdString());
  EXPECT_EQ(OgrReport(stations, "-al").toStdString(),
            OgrReport(dir.filePath("stations.dbf"), "-al").toStdString());
  const QString fields = OgrReport(stations, "-so");
  // ID is reported as Real (20.0), so the bytes checks below are what prove all 20 digits were
  // written, since a double cannot hold them exactly.
  for (const char* expected : {"ID: Real (20.0)", "NAME: String (12.0)", "LAT: Real (10.6)",
                               "ALT: Real (6.1)", "DAT: Date"}) {
    EXPECT_TRUE(fields.contains(expected)) << expected << "\n" << fields.toStdString();
  }
  const QString features = OgrReport(stations, "-al");
  for (const char* expected : {"LAT (Real) = 48.885335", "ALT (Real) = (null)",
                               "NAME (String) = 01234", "NAME (String) = Churáňov"}) {
    EXPECT_TRUE(features.contains(expected)) << expected << "\n" << features.toStdString();
  }
  EXPECT_TRUE(Bytes(stations).contains("98765432109876543210"));
  EXPECT_TRUE(Bytes(stations).contains("12345678901234"));

  // Sources without widths: what the values need, text kept as text.
  const QString sqlite = dir.filePath("fromsql.dbf");
  // Widths come from the values: 'P22' gives PLOT width 3, and LAT's six decimals give Real
  // (10.6).
  copy("layout_mem",
       "SELECT 'P1' AS PLOT, 2.5 AS AREA, 120 AS TREES, 12345678901234 AS BIG, 48.885335 AS LAT "
       "UNION ALL SELECT 'P22', 0.75, NULL, 1, 49.5",
       sqlite);
  const QString texts = dir.filePath("codes.dbf");
  copy("layout", "SELECT * FROM codes", texts);
  const QString derived = OgrReport(sqlite, "-so") + OgrReport(texts, "-so");
  for (const char* expected : {"PLOT: String (3.0)", "AREA: Real (10.2)", "TREES: Integer64 (11.0)",
                               "BIG: Integer64 (14.0)", "LAT: Real (10.6)", "CODE: String (5.0)"}) {
    EXPECT_TRUE(derived.contains(expected)) << expected << "\n" << derived.toStdString();
  }
  const QString values = OgrReport(sqlite, "-al") + OgrReport(texts, "-al");
  for (const char* expected :
       {"TREES (Integer64) = (null)", "BIG (Integer64) = 12345678901234", "LAT (Real) = 48.885335",
        "CODE (String) = 01234", "CODE (String) = 00007"}) {
    EXPECT_TRUE(values.contains(expected)) << expected << "\n" << values.toStdString();
  }
  // LAT is written with only as many decimals as the value has, without zero padding.
  EXPECT_FALSE(Bytes(sqlite).contains("48.885335000")) << "no digits beyond the value's own";
  CloseDatabase("layout");
  QSqlDatabase::removeDatabase("layout_mem");
}

// Into an existing table file, a value its field would store differently
// stops the copy before anything is written, naming the record and field.
TEST(CopyLayout, ValuesAFieldWouldChangeStopTheCopy) {
  QTemporaryDir dir;
  std::string message;
  ASSERT_TRUE(testing::WriteStationTable(dir.filePath("stations.dbf").toStdString(), &message))
      << message;
  QString error;
  ASSERT_TRUE(OpenTableDirectory("exact", dir.path(), &error)) << error.toStdString();
  struct Case {
    const char* id;
    const char* sql;
    const char* message;
  };
  // The station table holds LAT as 10.6, ALT as 6.1 and ID as 20 digits with no decimals: 7
  // decimals would round, 1065.25 would lose a digit (the first record's 1065.5 fits), 21 digits
  // overflow, and 2.5 has a fraction.
  const Case cases[] = {
      {"rounded decimals", "SELECT 8 AS ID, 'x' AS NAME, 49.1234567 AS LAT",
       "Record 1, field LAT: 49.1234567 would be stored as 49.123457"},
      {"second record", "SELECT 8 AS ID, 1065.5 AS ALT UNION ALL SELECT 9, 1065.25",
       "Record 2, field ALT: 1065.25 would be stored as 1065.2"},
      {"too wide", "SELECT '123456789012345678901' AS ID", "Record 1, field ID: "},
      {"fraction into an integer", "SELECT 2.5 AS ID", "Record 1, field ID: "},
  };
  // One snapshot for all cases: no refused case may change the file.
  const QByteArray before = Bytes(dir.filePath("stations.dbf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QSqlQuery q(QSqlDatabase::database("exact", false));
    ASSERT_TRUE(q.exec(c.sql)) << q.lastError().text().toStdString();
    BatchMoveResult result;
    EXPECT_FALSE(
        CopyToTableFile(q, dir.filePath("stations.dbf"), BatchMode::Append, {}, &result, &error));
    // The message must begin with the record and field; the value part is left open for the last
    // two cases.
    EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
    EXPECT_EQ(result.appended, 0);
    EXPECT_EQ(Bytes(dir.filePath("stations.dbf")), before);
  }
  // Values the fields hold exactly go in, the 20-digit key among them.
  QSqlQuery q(QSqlDatabase::database("exact", false));
  // The key is given as text so all 20 digits reach the field unchanged.
  ASSERT_TRUE(q.exec("SELECT '98765432109876543211' AS ID, 48.5 AS LAT, 1.5 AS ALT"));
  BatchMoveResult result;
  ASSERT_TRUE(
      CopyToTableFile(q, dir.filePath("stations.dbf"), BatchMode::Append, {}, &result, &error))
      << error.toStdString();
  EXPECT_EQ(BatchMoveSummary(result),
            "Records written: 1 (1 appended, 0 updated); deleted: 0; skipped: 0; failed: 0.");
  // LAT = 48.5 picks out the appended record; the CSV must show every digit of its key.
  EXPECT_EQ(Csv(dir.path(), "SELECT ID, LAT, ALT FROM stations WHERE LAT = 48.5"),
            "ID,LAT,ALT\n98765432109876543211,48.5,1.5\n");
  CloseDatabase("exact");
}

// GDAL's ogr2ogr writes the dBase file from a CSV; the values must read back
// as GDAL was given them.
TEST(IndependentWriter, DBaseFromGdal) {
  const QString ogr2ogr = QStandardPaths::findExecutable("ogr2ogr");
  if (ogr2ogr.isEmpty()) {
    GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  }
  QTemporaryDir dir;
  WriteFile(dir.filePath("in.csv"),
            "name,yr,t,dat\n\"Kašperské Hory\",2019,12.75,2019-07-01\nPraha,2020,-3.5,\n");
  // The .csvt sidecar gives GDAL the field types and widths for the CSV columns.
  WriteFile(dir.filePath("in.csvt"), "String(20),Integer(4),Real(8.2),Date\n");
  QProcess gdal;
  // The ESRI Shapefile driver writes the table as gdal.dbf; CP1250 is its code page, so the Czech
  // letters read back only if that page is applied.
  gdal.start(ogr2ogr, {"-f", "ESRI Shapefile", "-lco", "ENCODING=CP1250", dir.filePath("gdal.dbf"),
                       dir.filePath("in.csv")});
  ASSERT_TRUE(gdal.waitForFinished(60000));
  ASSERT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
  // Praha's empty date must read back as an empty field, and the table is named by the file's base
  // name.
  EXPECT_EQ(Csv(dir.path(), "SELECT name, yr, t, dat FROM gdal ORDER BY yr"),
            "name,yr,t,dat\nKašperské Hory,2019,12.75,2019-07-01\nPraha,2020,-3.5,\n");
  // The parameter arrives as the string "2020" and must still match the integer field yr.
  EXPECT_EQ(Csv(dir.path(), "SELECT count(*) FROM gdal WHERE yr = :y", {{"y", "2020"}}),
            "count(*)\n1\n");
}

}  // namespace
}  // namespace xylor::dbtools

// A table file as a dataset, batch copy between datasets, one statement as
// CSV, and a dBase file written by GDAL (an independent writer).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sstream>

#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/connections/table_dataset.h"

namespace xylor::dbtools {
namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

std::string Csv(const QString& database, const QString& sql,
                const QList<QPair<QString, QString>>& params = {}, int* status = nullptr) {
  std::ostringstream out, err;
  const int rc = RunQueryToCsv(database, sql, params, out, err);
  if (status) {
    *status = rc;
  }
  return rc == 0 ? out.str() : err.str();
}

class Datasets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    WriteFile(dir_.filePath("places.csv"),
              "name;lon;lat;alt;gdate\nA;14.5;49.1;;\nB;15.25;50;612.5;2020-05-01\n");
    WriteFile(dir_.filePath("places.csv.schema"), "gdate=DATE\nalt=REAL\n");
  }
  void RunBatchCopyModes();
  QTemporaryDir dir_;
};

TEST_F(Datasets, ReadEditPostAndCount) {
  // Copy the text table into dBase and Paradox files; the dataset works alike on all three.
  QString error;
  ASSERT_TRUE(OpenTableDirectory("ds", dir_.path(), &error)) << error.toStdString();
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
    EXPECT_EQ(ds.RecordCount(), -1);
    ASSERT_TRUE(ds.Open(dir_.filePath(file), &error)) << error.toStdString();
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldIndex("LAT"), 2);
    ASSERT_TRUE(ds.First());
    QString text;
    ASSERT_TRUE(ds.Text("alt", &text, &error));
    EXPECT_EQ(text, "");  // empty altitude: NULL
    EXPECT_EQ(ds.Number("lon", &error), 14.5);
    ASSERT_TRUE(ds.Next());
    EXPECT_EQ(ds.Date("gdate", &error), 43952.0);  // 2020-05-01 as days since 1899-12-30
    EXPECT_FALSE(ds.Text("nosuch", &text, &error));
    EXPECT_TRUE(error.contains("nosuch"));

    ASSERT_TRUE(ds.First());
    ASSERT_TRUE(ds.Edit(&error));
    ASSERT_TRUE(ds.SetValue("alt", 431.25, &error)) << error.toStdString();
    ASSERT_TRUE(ds.SetValue("gdate", QDate(2021, 8, 11), &error)) << error.toStdString();
    ASSERT_TRUE(ds.Post(&error)) << error.toStdString();
    TableDataset again;
    ASSERT_TRUE(again.Open(dir_.filePath(file), &error));
    ASSERT_TRUE(again.First());
    EXPECT_EQ(again.Number("alt", &error), 431.25);
    EXPECT_EQ(again.Date("gdate", &error), 44419.0);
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
  auto copy = [&](const char* sql, BatchMode mode, QStringList keys) {
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    BatchMoveResult result;
    EXPECT_TRUE(CopyToTableFile(q, dir_.filePath("dest.dbf"), mode, keys, &result, &error))
        << error.toStdString();
    return result;
  };
  EXPECT_EQ(copy("SELECT name, alt FROM places", BatchMode::Copy, {}).appended, 2);
  auto r = copy("SELECT 'B' AS name, 1.5 AS alt UNION ALL SELECT 'C', 2.5",
                BatchMode::AppendAndUpdate, {"name"});
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.appended, 1);
  r = copy("SELECT 'C' AS name, 9 AS alt UNION ALL SELECT 'D', 9", BatchMode::Update, {"name"});
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.appended, 0);
  EXPECT_EQ(copy("SELECT 'A' AS name", BatchMode::Delete, {"name"}).deleted, 1);
  EXPECT_EQ(copy("SELECT 'E' AS name, 7 AS alt", BatchMode::Append, {}).appended, 1);
  EXPECT_EQ(Csv(dir_.path(), "SELECT name, alt FROM dest ORDER BY name"),
            "name,alt\nB,1.5\nC,9\nE,7\n");

  // A value the destination cannot hold rolls the whole copy back.
  const QByteArray before = [&] {
    QFile f(dir_.filePath("dest.dbf"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  QSqlQuery q(db);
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
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make_sqlite");
    db.setDatabaseName(dir_.filePath("w.sqlite"));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE w (yr INTEGER, dat DATE, t REAL, note TEXT)"));
    ASSERT_TRUE(
        q.exec("INSERT INTO w VALUES (2020, '2020-05-01', 0.1, 'a,b'), "
               "(2021, '2021-05-01', 1e-7, NULL)"));
  }
  QSqlDatabase::removeDatabase("make_sqlite");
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
  const std::string message = Csv(dir_.path(), "SELECT nosuch FROM places", {}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(message.find("nosuch"), std::string::npos) << message;
  EXPECT_EQ(Csv(dir_.filePath("missing.sqlite"), "SELECT 1", {}, &status).empty(), false);
  EXPECT_EQ(status, 1);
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
  WriteFile(dir.filePath("in.csvt"), "String(20),Integer(4),Real(8.2),Date\n");
  QProcess gdal;
  gdal.start(ogr2ogr, {"-f", "ESRI Shapefile", "-lco", "ENCODING=CP1250", dir.filePath("gdal.dbf"),
                       dir.filePath("in.csv")});
  ASSERT_TRUE(gdal.waitForFinished(60000));
  ASSERT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
  EXPECT_EQ(Csv(dir.path(), "SELECT name, yr, t, dat FROM gdal ORDER BY yr"),
            "name,yr,t,dat\nKašperské Hory,2019,12.75,2019-07-01\nPraha,2020,-3.5,\n");
  EXPECT_EQ(Csv(dir.path(), "SELECT count(*) FROM gdal WHERE yr = :y", {{"y", "2020"}}),
            "count(*)\n1\n");
}

}  // namespace
}  // namespace xylor::dbtools

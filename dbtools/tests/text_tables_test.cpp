// Text tables written by other programs (GDAL, Python's csv module) and by
// statements: the types their values have, quoting, field names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <sstream>

#include "dbtools/connections/database.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::DBaseBytes;
using testing::DirectoryConnection;
using testing::ReadBytes;
using testing::WriteBytes;

// Runs a program; its standard output, "(missing)" when it is not installed,
// or "(failed) ..." and why.
std::string RunProgram(const char* program, const QStringList& arguments,
                       const QByteArray& input = {}) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    return "(missing)";
  }
  QProcess process;
  process.start(path, arguments);
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    return "(failed) " + process.readAllStandardError().toStdString();
  }
  return process.readAllStandardOutput().toStdString();
}

class TextTables : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  QTemporaryDir dir_;
};

// GDAL writes the numbers of dBase fields with their decimals ("1062.5",
// "300.0", "16.500000"); they compare, sort and aggregate as numbers, while
// codes with leading zeros stay text.
TEST_F(TextTables, NumbersWithTrailingZerosAreNumbers) {
  ASSERT_TRUE(WriteBytes(
      Path("src.dbf"),
      DBaseBytes(
          {{"ID", 'C', 5}, {"ALT", 'N', 8, 1}, {"T", 'N', 12, 6}},
          {{"01234", "1062.5", "16.5"}, {"00007", "300.0", "2.25"}, {"00100", "1000.0", "-3.0"}})));
  const std::string gdal = RunProgram(
      "ogr2ogr", {"-f", "CSV", dir_.filePath("st.csv"), dir_.filePath("src.dbf"), "-nln", "st"});
  if (gdal == "(missing)") {
    GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  }
  ASSERT_EQ(gdal.rfind("(failed)", 0), std::string::npos) << gdal;
  const std::string csv = ReadBytes(Path("st.csv"));
  ASSERT_NE(csv.find("1000.0"), std::string::npos) << csv;
  ASSERT_NE(csv.find("16.500000"), std::string::npos) << csv;

  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT typeof(ID), typeof(ALT), typeof(T) FROM st LIMIT 1"),
            "text|real|real\n");
  EXPECT_EQ(sql.Rows("SELECT ID FROM st WHERE ALT > 500 ORDER BY ALT"), "00100\n01234\n");
  EXPECT_EQ(sql.Rows("SELECT max(ALT), min(T) FROM st"), "1062.5|-3.0\n");
  EXPECT_EQ(sql.Rows("SELECT count(*) FROM st WHERE ID = '00007'"), "1\n");
}

// Values written into columns that had none to guess from, by INSERT and by
// the dataset the table server writes through, read back as the numbers they
// are: no schema pins the guessed columns as text.
TEST_F(TextTables, ColumnsFilledLaterTakeTheTypesOfTheirValues) {
  ASSERT_TRUE(WriteBytes(Path("empty.csv"), "NAME,ALT,N\n"));
  {
    DirectoryConnection sql(dir_.path().toStdString());
    ASSERT_EQ(sql.Exec("INSERT INTO empty VALUES ('a', 250.0, 1), ('b', 1100.0, 2), "
                       "('c', 16.5, 3)"),
              "");
  }
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("empty.csv.schema")));

  // Python's csv module writes the table, G is still empty.
  const std::string python = RunProgram(
      "python3", {"-c",
                  "import csv,sys\n"
                  "w=csv.writer(open(sys.argv[1],'w',newline=''))\n"
                  "w.writerow(['ST','ALT','G'])\n"
                  "[w.writerow(['S%d' % i, '%d.0' % (200 + i), '']) for i in range(200)]\n",
                  dir_.filePath("plots.csv")});
  if (python == "(missing)") {
    GTEST_SKIP() << "python3 is not installed";
  }
  ASSERT_EQ(python, "");
  TableDataset table;
  QString error;
  ASSERT_TRUE(table.Open(dir_.filePath("plots.csv"), &error)) << error.toStdString();
  table.BeginUpdates();
  int i = 0;
  for (bool more = table.First(); more; more = table.Next(), ++i) {
    ASSERT_TRUE(table.Edit(&error)) << error.toStdString();
    ASSERT_TRUE(table.SetValue("G", 2.0 + (i % 20) * 0.025, &error)) << error.toStdString();
    ASSERT_TRUE(table.Post(&error)) << error.toStdString();
  }
  ASSERT_TRUE(table.EndUpdates(&error)) << error.toStdString();

  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT typeof(NAME), typeof(ALT), typeof(N), max(ALT) FROM empty"),
            "text|real|integer|1100.0\n");
  EXPECT_EQ(sql.Rows("SELECT count(*), typeof(ALT), typeof(G) FROM plots WHERE G > 2.41"),
            "30|real|real\n");
  EXPECT_EQ(sql.Rows("SELECT count(*) FROM plots WHERE G > 10"), "0\n");
  const std::string schema = ReadBytes(Path("plots.csv.schema"));
  EXPECT_EQ(schema.find("TEXT"), std::string::npos) << schema;
}

// Field names that read as something else in a schema line (a setting, an
// '=', a comment) are kept as they are; a name no schema line can hold is
// refused before any file is made.
TEST_F(TextTables, FieldNamesAreKeptWhateverTheyHold) {
  const QString connection = QStringLiteral("text_tables");
  QString error;
  ASSERT_TRUE(OpenTableDirectory(connection, dir_.path(), &error)) << error.toStdString();
  auto exec = [&](const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    QString prepareError;
    if (!PrepareQuery(&q, sql, {}, &prepareError)) {
      return prepareError.toStdString();
    }
    return q.exec() ? std::string() : q.lastError().text().toStdString();
  };
  EXPECT_EQ(exec("CREATE TABLE \"d.csv\" (Charset TEXT(20), \"a=b\" INTEGER, \"#c\" REAL, "
                 "\"separator\" DATE, \"say \"\"hi\"\"\" TEXT)"),
            "");
  EXPECT_EQ(exec(QString::fromUtf8("INSERT INTO \"d.csv\" VALUES ('Žďár', 5, 2.5, '2024-05-03', "
                                   "'x')")),
            "");
  const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
  const std::string refused = exec("CREATE TABLE \"e.csv\" (\"two\nlines\" INTEGER)");
  EXPECT_NE(refused.find("line break"), std::string::npos) << refused;
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).join(' ').toStdString(),
            before.join(' ').toStdString());
  CloseDatabase(connection);

  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT name, type FROM pragma_table_info('d')"),
            "Charset|TEXT(20)\na=b|INTEGER\n#c|REAL\nseparator|DATE\nsay \"hi\"|TEXT\n");
  EXPECT_EQ(sql.Rows("SELECT * FROM d"), "Žďár|5|2.5|2024-05-03|x\n");
  const std::string python =
      RunProgram("python3", {"-c",
                             "import csv,sys\n"
                             "print(list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),"
                             "delimiter='\\t')))\n",
                             dir_.filePath("d.csv")});
  if (python != "(missing)") {
    EXPECT_EQ(python,
              "[['Charset', 'a=b', '#c', 'separator', 'say \"hi\"'], "
              "['Žďár', '5', '2.5', '2024-05-03', 'x']]\n");
  }
}

// Statements that change rows print psql's tag with the count.
TEST_F(TextTables, QueryPrintsTheCountOfChangedRows) {
  ASSERT_TRUE(WriteBytes(Path("st.csv"), "ID,ALT\nS1,250.0\nS2,1062.5\nS3,300\n"));
  const struct {
    const char* sql;
    const char* printed;
  } cases[] = {
      {"UPDATE st SET ALT = ALT + 1 WHERE ALT < 500", "UPDATE 2\n"},
      {"DELETE FROM st WHERE ID = 'none'", "DELETE 0\n"},
      {"/* two */ insert into st VALUES ('S4', 1), ('S5', 2)", "INSERT 0 2\n"},
      {"SELECT count(*) AS n FROM st", "n\n5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    std::ostringstream out, err;
    EXPECT_EQ(RunQueryToCsv(dir_.path(), c.sql, {}, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), c.printed);
  }
}

}  // namespace
}  // namespace xylor::dbtools

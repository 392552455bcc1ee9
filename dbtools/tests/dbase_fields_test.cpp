// dBase fields as SQL sees them: numbers beyond 64 bits are found, edited and
// deleted by their digits and written back digit for digit; memo texts are
// read from the memo file, and a table with memo fields says it is
// read-only; columns are declared with the widths a copy needs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "dbtools/formats/table_file.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::DBaseBytes;
using testing::DBaseField;
using testing::DirectoryConnection;
using testing::ReadBytes;
using testing::WriteBytes;

// Runs a GDAL program; its standard output, or "(failed) ..." and why.
std::string Gdal(const char* program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) {
    return "(missing)";
  }
  QProcess process;
  process.start(path, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    return "(failed) " + process.readAllStandardError().toStdString();
  }
  return process.readAllStandardOutput().toStdString();
}

class DBaseFields : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(DBaseFields, TwentyDigitNumbersAreFoundEditedAndDeletedByTheirDigits) {
  const std::string big = "98765432109876543210";
  ASSERT_TRUE(WriteBytes(Path("t.dbf"), DBaseBytes({{"ID", 'N', 20}, {"NAME", 'C', 10}},
                                                   {{big, "big"}, {"5", "small"}})));
  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT type FROM pragma_table_info('t') WHERE name = 'ID'"),
            "DIGITS TEXT(20)\n");
  EXPECT_EQ(sql.Rows("SELECT count(*) FROM t WHERE ID = '" + big + "'"), "1\n");
  EXPECT_EQ(sql.Rows("SELECT ID, typeof(ID) FROM t ORDER BY NAME"), big + "|text\n5|text\n");
  EXPECT_EQ(sql.Rows("SELECT NAME FROM t WHERE ID = 5"), "small\n");

  // An edit found by the value the grid shows, as a table model writes it.
  ASSERT_EQ(sql.Exec("UPDATE t SET NAME = 'edited' WHERE ID = ? AND NAME = ?", {big, "big"}), "");
  EXPECT_EQ(sql.Changes(), 1);
  EXPECT_EQ(sql.Exec("UPDATE t SET ID = '123456789012345678901'"),
            "Table t.dbf: Field ID: 123456789012345678901 does not fit the field width 20");
  EXPECT_EQ(sql.Exec("UPDATE t SET ID = '1.5' WHERE NAME = 'small'"),
            "Table t.dbf: Field ID: '1.5' is not a whole number");
  ASSERT_EQ(sql.Exec("UPDATE t SET ID = 7 WHERE ID = '5'"), "");
  EXPECT_EQ(sql.Changes(), 1);

  const std::string header = ReadBytes(Path("t.dbf")).substr(0, 32 + 2 * 32 + 1);
  EXPECT_EQ(ReadBytes(Path("t.dbf")),
            header + " " + big + "edited    " + "                    7small     \x1A");
  // GDAL reads the edit back (it shows N(20,0) as a double, so not the digits).
  const std::string info = Gdal("ogrinfo", {"-al", dir_.filePath("t.dbf")});
  if (info != "(missing)") {
    EXPECT_NE(info.find("NAME (String) = edited"), std::string::npos) << info;
    EXPECT_NE(info.find("ID: Real (20.0)"), std::string::npos) << info;
  }

  ASSERT_EQ(sql.Exec("DELETE FROM t WHERE ID = ?", {big}), "");
  EXPECT_EQ(sql.Changes(), 1);
  EXPECT_EQ(sql.Rows("SELECT ID, NAME FROM t"), "7|small\n");
}

// One memo text in each memo file layout: the pointer field's width, the
// memo file's name and bytes.
struct MemoCase {
  const char* name;
  unsigned char version;
  int pointerWidth;
  const char* memoName;
  std::string memo;
};

std::string Block(std::string bytes, std::size_t size) {
  bytes.resize(size, '\0');
  return bytes;
}

// "Nový les, 2. ročník" in CP1250.
const std::string kMemoText = "Nov\xFD les, 2. ro\xE8n\xEDk";
const std::string kMemoUtf8 = "Nový les, 2. ročník";

std::vector<MemoCase> MemoCases() {
  std::string dbase4Header = Block("\x02\x00\x00\x00", 512);
  dbase4Header[20] = 64;  // block size 64
  std::string dbase4Block("\xFF\xFF\x08\x00", 4);
  dbase4Block += static_cast<char>(8 + kMemoText.size());
  dbase4Block += std::string(3, '\0') + kMemoText;
  std::string foxHeader = Block(std::string("\x00\x00\x00\x09\x00\x00\x00\x40", 8), 512);
  std::string foxBlock = std::string("\x00\x00\x00\x01\x00\x00\x00", 7);
  foxBlock += static_cast<char>(kMemoText.size());
  foxBlock += kMemoText;
  return {
      {"DBase3", 0x83, 10, "t.dbt",
       Block(std::string("\x02\x00\x00\x00", 4), 512) + Block(kMemoText + "\x1A\x1A", 512)},
      {"DBase4", 0x8B, 10, "t.dbt", dbase4Header + Block(dbase4Block, 64)},
      {"FoxPro", 0xF5, 10, "t.fpt", foxHeader + Block(foxBlock, 64)},
  };
}

class MemoFields : public DBaseFields, public ::testing::WithParamInterface<MemoCase> {};

TEST_P(MemoFields, ShowTheirTextAndKeepTheTableReadOnly) {
  const MemoCase& c = GetParam();
  // The memo starts in block 1 (dBase III) or in the first block after the
  // 512-byte header (block 8 of 64 bytes).
  const std::string first = c.version == 0x83 ? "1" : "8";
  const std::string dbf = DBaseBytes({{"NAME", 'C', 8}, {"NOTE", 'M', c.pointerWidth}},
                                     {{"a", first}, {"b", ""}}, c.version);
  ASSERT_TRUE(WriteBytes(Path("t.dbf"), dbf));
  ASSERT_TRUE(WriteBytes(Path(c.memoName), c.memo));

  TableContent content;
  std::string error;
  ASSERT_TRUE(LoadTableFile(Path("t.dbf"), &content, &error)) << error;
  ASSERT_EQ(content.rows.size(), 2u);
  EXPECT_EQ(content.rows[0][1], Value(kMemoUtf8));
  EXPECT_TRUE(IsNull(content.rows[1][1]));
  EXPECT_FALSE(content.writable);
  std::string reason;
  EXPECT_FALSE(TableFileWritable(Path("t.dbf"), &reason));
  EXPECT_NE(reason.find("NOTE"), std::string::npos) << reason;

  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT NAME, NOTE FROM t"), "a|" + kMemoUtf8 + "\nb|NULL\n");
  const std::string refused = sql.Exec("UPDATE t SET NAME = 'c'");
  EXPECT_NE(refused.find("read-only"), std::string::npos) << refused;
  EXPECT_NE(refused.find("NOTE"), std::string::npos) << refused;
  EXPECT_EQ(ReadBytes(Path("t.dbf")), dbf);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MemoFields, ::testing::ValuesIn(MemoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy declares its fields as the source's columns are declared: GDAL's
// widths come back in the declarations and in the table CREATE TABLE makes,
// and GDAL reads a number left empty as empty.
TEST_F(DBaseFields, ColumnsAreDeclaredWithTheWidthsACopyNeeds) {
  ASSERT_TRUE(WriteBytes(Path("in.csv"), "name,t,yr\nPraha,48.885335,2019\n"));
  ASSERT_TRUE(WriteBytes(Path("in.csvt"), "String(20),Real(10.6),Integer(4)\n"));
  const std::string made =
      Gdal("ogr2ogr", {"-f", "ESRI Shapefile", dir_.filePath("src.dbf"), dir_.filePath("in.csv")});
  if (made == "(missing)") {
    GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  }
  ASSERT_EQ(made.rfind("(failed)", 0), std::string::npos) << made;

  DirectoryConnection sql(dir_.path().toStdString());
  const std::string declared = sql.Rows("SELECT name, type FROM pragma_table_info('src')");
  EXPECT_EQ(declared, "name|TEXT(20)\nt|NUMERIC(10,6)\nyr|INTEGER\n");
  // The layout of the file gives the integer's digits too.
  TableContent source;
  std::string error;
  ASSERT_TRUE(LoadTableFile(Path("src.dbf"), &source, &error)) << error;
  std::string create = "CREATE TABLE dest (";
  for (const FieldDef& field : source.fields) {
    create +=
        (&field == &source.fields.front() ? "" : ", ") + field.name + " " + CreateColumnType(field);
  }
  create += ")";
  EXPECT_EQ(create, "CREATE TABLE dest (name TEXT(20), t NUMERIC(10,6), yr INTEGER(4))");
  std::string statement;
  ASSERT_TRUE(TableDirectoryStatement(sql.db(), create, &statement, &error)) << error;
  ASSERT_EQ(sql.Exec(statement), "");
  ASSERT_EQ(sql.Exec("INSERT INTO dest SELECT * FROM src"), "");
  ASSERT_EQ(sql.Exec("INSERT INTO dest (name) VALUES ('no numbers')"), "");
  // Numbers left empty are blank, not asterisks.
  const std::string written = ReadBytes(Path("dest.dbf"));
  EXPECT_EQ(written.find('*', 32 + 3 * 32 + 1), std::string::npos) << written;
  const std::string info = Gdal("ogrinfo", {"-al", dir_.filePath("dest.dbf")});
  EXPECT_NE(info.find("name: String (20.0)"), std::string::npos) << info;
  EXPECT_NE(info.find("t: Real (10.6)"), std::string::npos) << info;
  EXPECT_NE(info.find("yr: Integer (4.0)"), std::string::npos) << info;
  EXPECT_NE(info.find("t (Real) = 48.885335"), std::string::npos) << info;
  EXPECT_NE(info.find("t (Real) = (null)"), std::string::npos) << info;
}

}  // namespace
}  // namespace xylor::dbtools

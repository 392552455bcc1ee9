// Edits of dBase files written by another program: numbers go to the file
// in its own notation whatever the locale, values the fields cannot hold as
// given are refused, not rounded or reinterpreted, and the file's header and
// deleted records stay as they were.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <QTemporaryDir>

#include "dbtools/connections/table_dataset.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::CzechLocale;
using testing::DBaseBytes;
using testing::DBaseField;
using testing::DirectoryConnection;
using testing::ReadBytes;
using testing::WriteBytes;

class DBaseWrites : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // s.dbf: K N(3,0), G N(10,4), LAT N(10,6), ALT N(7,1), DAT D, one record.
  void MakeStations() {
    ASSERT_TRUE(
        WriteBytes(Path("s.dbf"), DBaseBytes({{"K", 'N', 3},
                                              {"G", 'N', 10, 4},
                                              {"LAT", 'N', 10, 6},
                                              {"ALT", 'N', 7, 1},
                                              {"DAT", 'D', 8}},
                                             {{"1", "1.5000", "49.563456", "312.5", "20200501"}})));
  }

  QTemporaryDir dir_;
};

TEST_F(DBaseWrites, NumbersAreWrittenWithAPointInALocaleWithADecimalComma) {
  MakeStations();
  CzechLocale czech;
  ASSERT_TRUE(czech.ok()) << "locale cs_CZ.UTF-8 is not installed (scripts/bootstrap makes it)";
  {
    DirectoryConnection sql(dir_.path().toStdString());
    ASSERT_EQ(sql.Exec("UPDATE s SET G = 2.0113 WHERE K = 1"), "");
    ASSERT_EQ(sql.Exec("INSERT INTO s (K, G, LAT) VALUES (2, 0.5, -0.25)"), "");
  }
  // The grid's way: one field set, the other numbers of the record as read.
  TableDataset dataset;
  QString error;
  ASSERT_TRUE(dataset.Open(QString::fromStdString(Path("s.dbf")), &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Edit(&error)) << error.toStdString();
  ASSERT_TRUE(dataset.SetValue("ALT", QStringLiteral("400.5"), &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Post(&error)) << error.toStdString();
  dataset.Close();

  const std::string bytes = ReadBytes(Path("s.dbf"));
  EXPECT_NE(bytes.find("  1    2.0113 49.563456  400.520200501"), std::string::npos);
  EXPECT_NE(bytes.find("  2    0.5000 -0.250000"), std::string::npos);
}

// A statement that sets a value the field cannot hold as given.
struct RefusedCase {
  const char* name;
  const char* sql;
  const char* message;  // part of the error, naming the field and the value
};

class RefusedValues : public DBaseWrites, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedValues, LeaveTheFileAsItWas) {
  MakeStations();
  const std::string before = ReadBytes(Path("s.dbf"));
  DirectoryConnection sql(dir_.path().toStdString());
  const std::string error = sql.Exec(GetParam().sql);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(Path("s.dbf")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValues,
    ::testing::Values(RefusedCase{"MoreDecimalsAsText", "UPDATE s SET ALT = '1.25'",
                                  "Field ALT: '1.25' has more decimals than the field's 1"},
                      RefusedCase{"MoreDecimalsWithTrailingZero", "UPDATE s SET G = '0.123450'",
                                  "Field G: '0.123450' has more decimals than the field's 4"},
                      RefusedCase{"NumberIntoDate", "UPDATE s SET DAT = 45000",
                                  "Field DAT: '45000' is not a date"},
                      RefusedCase{"FractionIntoDate", "UPDATE s SET DAT = 45000.5",
                                  "Field DAT: '45000.5' is not a date"},
                      RefusedCase{"NumberTextIntoDate", "UPDATE s SET DAT = '45000'",
                                  "Field DAT: '45000' is not a date"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DBaseWrites, DecimalsTheFieldHoldsAndIsoDatesAreWritten) {
  MakeStations();
  DirectoryConnection sql(dir_.path().toStdString());
  ASSERT_EQ(sql.Exec("UPDATE s SET ALT = '1.20', G = '0.1230', DAT = '2023-03-15'"), "");
  EXPECT_NE(ReadBytes(Path("s.dbf")).find("  1    0.1230 49.563456    1.220230315"),
            std::string::npos);
}

// A table of K N(3,0) and ALT N(7,1) as another program left it: its header
// and records, record 2 marked deleted where deleted is set.
struct HeaderCase {
  const char* name;
  unsigned char version;
  bool backlink;  // Visual FoxPro's 263 bytes after the field descriptors
  bool deleted;
  const char* sql;
  const char* records;  // the records afterwards, each with its deletion flag
};

class KeptHeaders : public DBaseWrites, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(KeptHeaders, EditsChangeOnlyTheDateAndTheRecordCount) {
  const HeaderCase& c = GetParam();
  std::string file = DBaseBytes({{"K", 'N', 3}, {"ALT", 'N', 7, 1}},
                                {{"1", "312.5"}, {"2", "1.0"}, {"3", "2.0"}}, c.version, 0x64);
  const std::size_t headerLength = 32 + 2 * 32 + 1 + (c.backlink ? 263 : 0);
  if (c.backlink) {
    file.insert(32 + 2 * 32 + 1, std::string(262, '\0') + "x");
    file[8] = static_cast<char>(headerLength & 0xFF);
    file[9] = static_cast<char>(headerLength >> 8);
  }
  file[28] = '\x01';  // table flags
  if (c.deleted) {
    file[headerLength + 11] = '*';
  }
  ASSERT_TRUE(WriteBytes(Path("s.dbf"), file));
  {
    DirectoryConnection sql(dir_.path().toStdString());
    ASSERT_EQ(sql.Exec(c.sql), "");
  }
  const std::string after = ReadBytes(Path("s.dbf"));
  ASSERT_GE(after.size(), headerLength);
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  EXPECT_EQ(after[0], file[0]) << "version";
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(after[1])), today.tm_year);
  EXPECT_EQ(static_cast<int>(after[2]), today.tm_mon + 1);
  EXPECT_EQ(static_cast<int>(after[3]), today.tm_mday);
  const std::string records = c.records;
  const std::size_t count = records.size() / 11;
  EXPECT_EQ(after.substr(4, 4), std::string(1, static_cast<char>(count)) + std::string(3, '\0'));
  EXPECT_EQ(after.substr(8, headerLength - 8), file.substr(8, headerLength - 8))
      << "header from its length on, the backlink included";
  EXPECT_EQ(after.substr(headerLength), records + "\x1A");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, KeptHeaders,
    ::testing::Values(
        HeaderCase{"DBase3RecordInPlace", 0x03, false, false, "UPDATE s SET ALT = 4 WHERE K = 1",
                   "   1    4.0   2    1.0   3    2.0"},
        HeaderCase{"DBase4WithADeletedRecord", 0x04, false, true,
                   "UPDATE s SET ALT = 4 WHERE K = 3", "   1  312.5*  2    1.0   3    4.0"},
        HeaderCase{"VisualFoxProRowDeleted", 0x30, true, true, "DELETE FROM s WHERE K = 1",
                   "*  2    1.0   3    2.0"},
        HeaderCase{"VisualFoxProRowInserted", 0x30, true, false, "INSERT INTO s VALUES (4, 0.5)",
                   "   1  312.5   2    1.0   3    2.0   4    0.5"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table made with the layout of one read keeps none of that file's records,
// deleted ones included.
TEST_F(DBaseWrites, ANewTableTakesOnlyTheFieldsOfItsLayout) {
  std::string file = DBaseBytes({{"K", 'N', 3}}, {{"1"}, {"2"}});
  file[32 + 32 + 1 + 4] = '*';  // record 2 deleted
  ASSERT_TRUE(WriteBytes(Path("s.dbf"), file));
  TableContent layout;
  std::string error;
  ASSERT_TRUE(LoadTableFile(Path("s.dbf"), &layout, &error)) << error;
  ASSERT_TRUE(CreateTableFile(Path("n.dbf"), layout, &error)) << error;
  const std::string made = ReadBytes(Path("n.dbf"));
  EXPECT_EQ(made.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(made.size(), 32u + 32u + 1u + 1u);
}

}  // namespace
}  // namespace xylor::dbtools

// The row id of a table file's virtual table is the record's position (0 for
// the first live record), so one of two identical records can be changed or
// deleted alone, and a statement that also names the values it read finds
// nothing when another program changed the record in between.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "dbtools/formats/table_file.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::DirectoryConnection;
using testing::FormatCase;
using testing::ReadBytes;

class RecordPositions : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    testing::MakeTable(Path(), {{std::string("same"), std::int64_t{1}},
                                {std::string("same"), std::int64_t{1}},
                                {std::string("other"), std::int64_t{2}}});
  }

  std::string Path() const { return dir_.filePath(GetParam().file).toStdString(); }

  // The records as the file holds them, read afresh.
  std::string Records() {
    TableContent content;
    std::string error;
    if (!LoadTableFile(Path(), &content, &error)) {
      return error;
    }
    std::string out;
    for (const Row& row : content.rows) {
      out += std::get<std::string>(row[0]) + "," + std::to_string(std::get<std::int64_t>(row[1])) +
             ";";
    }
    return out;
  }

  QTemporaryDir dir_;
};

TEST_P(RecordPositions, OneOfTwoIdenticalRecordsChangesAlone) {
  DirectoryConnection sql(dir_.path().toStdString());
  EXPECT_EQ(sql.Rows("SELECT rowid, name FROM t"), "0|same\n1|same\n2|other\n");

  ASSERT_EQ(sql.Exec("UPDATE t SET n = 5 WHERE rowid = ?", {"1"}), "");
  EXPECT_EQ(sql.Changes(), 1);
  EXPECT_EQ(Records(), "same,1;same,5;other,2;");

  ASSERT_EQ(sql.Exec("UPDATE t SET n = 5 WHERE rowid = 0 AND name IS 'same' AND n IS 1"), "");
  EXPECT_EQ(sql.Changes(), 1);
  ASSERT_EQ(sql.Exec("DELETE FROM t WHERE rowid = ?", {"0"}), "");
  EXPECT_EQ(sql.Changes(), 1);
  EXPECT_EQ(Records(), "same,5;other,2;");
  // After a delete the records behind it move up one position.
  EXPECT_EQ(sql.Rows("SELECT rowid, name FROM t"), "0|same\n1|other\n");
}

TEST_P(RecordPositions, AnEditOfValuesAnotherProgramChangedFindsNothing) {
  DirectoryConnection sql(dir_.path().toStdString());
  ASSERT_EQ(sql.Rows("SELECT rowid, name, n FROM t WHERE rowid = 2"), "2|other|2\n");

  // Another program rewrites the record in between.
  TableContent content;
  std::string error;
  ASSERT_TRUE(LoadTableFile(Path(), &content, &error)) << error;
  content.rows[2][1] = std::int64_t{3};
  ASSERT_TRUE(SaveTableFile(Path(), content, &error)) << error;
  const std::string bytes = ReadBytes(Path());

  ASSERT_EQ(sql.Exec("UPDATE t SET name = 'mine' WHERE rowid = ? AND name IS ? AND n IS ?",
                     {"2", "other", "2"}),
            "");
  EXPECT_EQ(sql.Changes(), 0);
  ASSERT_EQ(sql.Exec("DELETE FROM t WHERE rowid = ? AND n IS ?", {"2", "2"}), "");
  EXPECT_EQ(sql.Changes(), 0);
  EXPECT_EQ(ReadBytes(Path()), bytes);
}

// The table hands ORDER BY rowid to its own order, which must then be file
// order under every plan: a range over "name" finds the records in name
// order ("other" first) and gives them back in file order.
TEST_P(RecordPositions, OrderByRowidIsFileOrderUnderEveryPlan) {
  DirectoryConnection sql(dir_.path().toStdString());
  const struct {
    const char* where;
    const char* rowids;
  } cases[] = {
      {"", "0\n1\n2\n"},
      {" WHERE name >= 'a'", "0\n1\n2\n"},
      {" WHERE name = 'same'", "0\n1\n"},
      {" WHERE rowid = 1", "1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql.Rows(std::string("SELECT rowid FROM t") + c.where + " ORDER BY rowid"), c.rowids)
        << c.where;
  }
  EXPECT_EQ(sql.Rows("SELECT rowid FROM t WHERE name >= 'a' ORDER BY rowid DESC"), "2\n1\n0\n");
  EXPECT_EQ(sql.Rows("SELECT rowid FROM t ORDER BY name, rowid"), "2\n0\n1\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordPositions, ::testing::ValuesIn(testing::kTableFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor::dbtools

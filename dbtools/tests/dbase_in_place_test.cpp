// An edit of a few records of a dBase table writes those records where they
// lie and the header's date, nothing else: the rest of the file keeps its
// bytes (other records, deleted ones, the header another program wrote), the
// file keeps its inode, and a record that cannot be encoded writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QSqlError>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "dbtools/connections/database.h"
#include "dbtools/connections/query_text.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/tests/table_test_support.h"

namespace xylor::dbtools {
namespace {

using testing::CzechLocale;
using testing::DBaseBytes;
using testing::DirectoryConnection;
using testing::ReadBytes;
using testing::WriteBytes;

// s.dbf as a dBase IV program left it: K N(3,0), ALT N(7,1), NAME C(8), four
// records of which the second is deleted, a language driver and table flags.
constexpr std::size_t kHeader = 32 + 3 * 32 + 1;
constexpr std::size_t kRecord = 1 + 3 + 7 + 8;

std::string Stations() {
  std::string file = DBaseBytes({{"K", 'N', 3}, {"ALT", 'N', 7, 1}, {"NAME", 'C', 8}},
                                {{"1", "312.5", "Brno"},
                                 {"2", "1.0", "Praha"},
                                 {"3", "2.0", "Ostrava"},
                                 {"4", "5.5", "Zlin"}},
                                0x04, 0x64);
  file[28] = '\x01';
  file[kHeader + kRecord] = '*';
  return file;
}

std::string TodayBytes() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return {static_cast<char>(today.tm_year), static_cast<char>(today.tm_mon + 1),
          static_cast<char>(today.tm_mday)};
}

// The ways an edit of record K=3 (the second live record, the third in the
// file) reaches the file: a statement as `xylor query` runs it, the table
// window's grid, a dataset's post.
enum class Way { Statement, Grid, Dataset };

struct EditCase {
  const char* name;
  Way way;
};

class InPlaceEdits : public ::testing::TestWithParam<EditCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(WriteBytes(Path(), Stations()));
  }
  std::string Path() const { return dir_.filePath("s.dbf").toStdString(); }

  // Sets ALT of record K=3 to 400.5; "" or the error.
  std::string Edit(Way way) {
    QString error;
    switch (way) {
      case Way::Statement: {
        DirectoryConnection sql(dir_.path().toStdString());
        return sql.Exec("UPDATE s SET ALT = 400.5 WHERE K = 3");
      }
      case Way::Grid: {
        if (!OpenTableDirectory("in_place", dir_.path(), &error)) {
          return error.toStdString();
        }
        {
          std::unique_ptr<QSqlTableModel> model =
              OpenEditableTable("in_place", "s", QString(), QString(), &error);
          if (model == nullptr) {
            return error.toStdString();
          }
          auto* records = qobject_cast<RecordTableModel*>(model.get());
          if (records == nullptr || !records->setData(records->index(1, 1), 400.5) ||
              !records->SubmitAllReported()) {
            error = model->lastError().text() + " (grid)";
          }
        }
        CloseDatabase("in_place");
        return error.toStdString();
      }
      case Way::Dataset: {
        TableDataset dataset;
        const bool ok = dataset.Open(QString::fromStdString(Path()), &error) && dataset.Next() &&
                        dataset.Edit(&error) &&
                        dataset.SetValue("ALT", QStringLiteral("400.5"), &error) &&
                        dataset.Post(&error);
        dataset.Close();
        return ok ? std::string() : error.toStdString();
      }
    }
    return "unknown way";
  }

  QTemporaryDir dir_;
};

TEST_P(InPlaceEdits, ChangeOnlyTheRecordAndTheDateInALocaleWithADecimalComma) {
  CzechLocale czech;
  ASSERT_TRUE(czech.ok()) << "locale cs_CZ.UTF-8 is not installed (scripts/bootstrap makes it)";
  const std::string before = ReadBytes(Path());
  struct stat was {};
  ASSERT_EQ(stat(Path().c_str(), &was), 0);

  ASSERT_EQ(Edit(GetParam().way), "");

  std::string expected = before;
  expected.replace(1, 3, TodayBytes());
  expected.replace(kHeader + 2 * kRecord, kRecord, "   3  400.5Ostrava ");
  EXPECT_EQ(ReadBytes(Path()), expected);
  struct stat is {};
  ASSERT_EQ(stat(Path().c_str(), &is), 0);
  EXPECT_EQ(is.st_ino, was.st_ino) << "the file was replaced, not written in place";
}

INSTANTIATE_TEST_SUITE_P(Ways, InPlaceEdits,
                         ::testing::Values(EditCase{"Statement", Way::Statement},
                                           EditCase{"Grid", Way::Grid},
                                           EditCase{"Dataset", Way::Dataset}),
                         [](const auto& info) { return std::string(info.param.name); });

class InPlaceWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(WriteBytes(Path(), Stations()));
  }
  std::string Path() const { return dir_.filePath("s.dbf").toStdString(); }
  QTemporaryDir dir_;
};

// Two records edited together, the second of which cannot be encoded: the
// first is not written either.
TEST_F(InPlaceWrites, ARecordThatCannotBeEncodedWritesNothing) {
  struct BadValue {
    std::size_t field;
    Value value;
    const char* message;
  };
  const BadValue cases[] = {
      {1, std::string("1.25"), "more decimals"},
      {2, std::string("\xE4\xB8\xAD"), "code page"},  // a CJK character in CP852
      {2, std::string("too long text"), "longer than the field width"},
  };
  const std::string before = ReadBytes(Path());
  for (const BadValue& c : cases) {
    TableContent content;
    std::string error;
    ASSERT_TRUE(LoadTableFile(Path(), &content, &error)) << error;
    content.rows[0][1] = 7.5;
    content.rows[2][c.field] = c.value;
    EXPECT_FALSE(UpdateTableRecords(Path(), content, {0, 2}, &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(ReadBytes(Path()), before) << c.message;
  }
}

// A second name of the file sees the edit: a record written where it lies
// needs no replacement, which would split the names.
TEST_F(InPlaceWrites, AHardLinkedTableIsEditedThroughEveryName) {
  const std::string other = dir_.filePath("other.bin").toStdString();
  ASSERT_EQ(link(Path().c_str(), other.c_str()), 0);
  {
    DirectoryConnection sql(dir_.path().toStdString());
    ASSERT_EQ(sql.Exec("UPDATE s SET NAME = 'Jihlava' WHERE K = 4"), "");
  }
  EXPECT_NE(ReadBytes(other).find("   4    5.5Jihlava "), std::string::npos);
  EXPECT_EQ(ReadBytes(other), ReadBytes(Path()));
}

// Changes rolled back, whole or to a savepoint, never reach the file; those
// kept do, and an independent reader (ogrinfo) reads them back.
TEST_F(InPlaceWrites, OnlyCommittedChangesReachTheFile) {
  const std::string before = ReadBytes(Path());
  DirectoryConnection sql(dir_.path().toStdString());
  ASSERT_EQ(sql.Exec("BEGIN"), "");
  ASSERT_EQ(sql.Exec("UPDATE s SET ALT = 9 WHERE K = 1"), "");
  ASSERT_EQ(sql.Exec("ROLLBACK"), "");
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(sql.Rows("SELECT ALT FROM s WHERE K = 1"), "312.5\n");

  ASSERT_EQ(sql.Exec("BEGIN"), "");
  ASSERT_EQ(sql.Exec("UPDATE s SET ALT = 8 WHERE K = 1"), "");
  ASSERT_EQ(sql.Exec("SAVEPOINT a"), "");
  ASSERT_EQ(sql.Exec("UPDATE s SET ALT = 9 WHERE K = 1"), "");
  ASSERT_EQ(sql.Exec("UPDATE s SET NAME = 'Cheb' WHERE K = 4"), "");
  ASSERT_EQ(sql.Exec("ROLLBACK TO a"), "");
  ASSERT_EQ(sql.Exec("COMMIT"), "");
  EXPECT_EQ(sql.Rows("SELECT K, ALT, NAME FROM s"), "1|8.0|Brno\n3|2.0|Ostrava\n4|5.5|Zlin\n");

  std::string expected = before;
  expected.replace(1, 3, TodayBytes());
  expected.replace(kHeader, kRecord, "   1    8.0Brno    ");
  EXPECT_EQ(ReadBytes(Path()), expected);

  const QString ogrinfo = QStandardPaths::findExecutable("ogrinfo");
  if (ogrinfo.isEmpty()) {
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  }
  QProcess gdal;
  gdal.start(ogrinfo, {"-ro", "-al", "-q", QString::fromStdString(Path())});
  ASSERT_TRUE(gdal.waitForFinished(60000));
  const std::string report = gdal.readAllStandardOutput().toStdString();
  EXPECT_NE(report.find("ALT (Real) = 8"), std::string::npos) << report;
  EXPECT_EQ(report.find("ALT (Real) = 9"), std::string::npos) << report;
  EXPECT_EQ(report.find("Cheb"), std::string::npos) << report;
}

// The grid reads the records' rowids only as far as it has read the
// records: an edit of a row read by a later fetch, under a filter or an
// order of the user's, still reaches the record shown.
TEST(GridRowIds, RowsOfLaterFetchesEditTheirOwnRecords) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("t.dbf").toStdString();
  std::vector<Row> rows;
  for (int i = 0; i < 600; ++i) {
    rows.push_back({std::string("r") + std::to_string(i), std::int64_t{i}});
  }
  testing::MakeTable(path, rows);
  const struct {
    const char* where;
    const char* orderBy;
    int row;
    std::int64_t n;  // of the record the row shows
  } cases[] = {{"", "", 500, 500}, {"n >= 100", "", 450, 550}, {"", "n DESC", 300, 299}};
  QString error;
  ASSERT_TRUE(OpenTableDirectory("grid_rowids", dir.path(), &error)) << error.toStdString();
  for (const auto& c : cases) {
    {
      std::unique_ptr<QSqlTableModel> model =
          OpenEditableTable("grid_rowids", "t", c.where, c.orderBy, &error);
      auto* records = qobject_cast<RecordTableModel*>(model.get());
      ASSERT_NE(records, nullptr) << error.toStdString();
      while (records->rowCount() <= c.row && records->canFetchMore()) {
        records->fetchMore();
      }
      ASSERT_EQ(records->data(records->index(c.row, 1)).toLongLong(), c.n) << c.where << c.orderBy;
      ASSERT_TRUE(records->setData(records->index(c.row, 0), QStringLiteral("edited")));
      ASSERT_TRUE(records->SubmitAllReported()) << records->lastError().text().toStdString();
    }
    TableContent content;
    std::string loadError;
    ASSERT_TRUE(LoadTableFile(path, &content, &loadError)) << loadError;
    ASSERT_EQ(content.rows.size(), 600u);
    EXPECT_EQ(content.rows[static_cast<std::size_t>(c.n)][0], Value(std::string("edited")))
        << c.where << c.orderBy;
  }
  CloseDatabase("grid_rowids");
}

}  // namespace
}  // namespace xylor::dbtools

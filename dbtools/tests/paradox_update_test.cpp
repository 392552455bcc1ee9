// Posting single records of a Paradox table: the record is overwritten where
// it lies (the file keeps its inode) with the bytes a whole-file write gives,
// doubtful files are written whole, refused values leave the file untouched,
// and the virtual tables see every post.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <ctime>
#include <functional>

#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools {
namespace {

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every field type this layer writes; records of 284 bytes, so a few hundred
// of them span many data blocks of the file.
TableContent Layout() {
  TableContent t;
  for (auto [name, type] : {std::pair{"txt", FieldType::Text},
                            {"num", FieldType::Integer},
                            {"real", FieldType::Real},
                            {"dat", FieldType::Date},
                            {"flag", FieldType::Logical},
                            {"stamp", FieldType::Timestamp},
                            {"clock", FieldType::Time}}) {
    t.fields.push_back(DefaultFieldFor(TableFormat::Paradox, name, type));
  }
  return t;
}

constexpr int kRows = 300;

Row RowOf(int i) {
  return {std::string("row ") + std::to_string(i),
          std::int64_t{i},
          i * 0.5,
          std::string("2000-01-01"),
          std::int64_t{i % 2},
          std::string("2021-06-21 13:45:10.000"),
          std::string("12:00:00")};
}

class ParadoxUpdate : public ::testing::Test {
 protected:
  void SetUp() override { MakeTable("t.db"); }

  // A table of kRows records in the file name of the test directory.
  void MakeTable(const char* name) {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(name).toStdString();
    content_ = TableContent{};
    std::string error;
    ASSERT_TRUE(CreateTableFile(path_, Layout(), &error)) << error;
    ASSERT_TRUE(LoadTableFile(path_, &content_, &error)) << error;
    for (int i = 0; i < kRows; ++i) {
      content_.rows.push_back(RowOf(i));
    }
    ASSERT_TRUE(SaveTableFile(path_, content_, &error)) << error;
    ASSERT_TRUE(LoadTableFile(path_, &content_, &error)) << error;
    ASSERT_EQ(content_.rows.size(), static_cast<std::size_t>(kRows));
  }

  // Sets a row to values as the dataset stores them (checked and converted).
  void SetRow(std::size_t r, Row values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::string error;
      ASSERT_TRUE(CoerceValue(content_, i, &values[i], &error)) << error;
    }
    content_.rows[r] = std::move(values);
  }

  TableContent Reload(const std::string& path) {
    TableContent fresh;
    std::string error;
    EXPECT_TRUE(LoadTableFile(path, &fresh, &error)) << error;
    return fresh;
  }

  QTemporaryDir dir_;
  std::string path_;
  TableContent content_;
};

TEST_F(ParadoxUpdate, RecordsWrittenInPlaceReadBackLikeAWholeFileWrite) {
  const ino_t inode = InodeOf(path_);
  // First record, records around block boundaries, the middle and the last,
  // with NULLs, extremes and non-ASCII text of the code page.
  const std::vector<std::pair<std::size_t, Row>> edits = {
      {0,
       {std::string("Šumava"), std::int64_t{-2147483647}, -1234.5678, std::string("1899-12-30"),
        std::int64_t{1}, std::string("1999-12-31 23:59:59.999"), std::string("23:59:59")}},
      {6, {Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}}},
      {7,
       {std::string(255, 'x'), std::int64_t{2147483647}, 1e300, std::string("2000-02-29"),
        std::int64_t{0}, std::string("0001-01-01 00:00:00"), std::string("00:00:00")}},
      {150,
       {std::string("mid"), std::int64_t{0}, 0.0, std::string("9999-12-31"), Value{}, Value{},
        std::string("06:30:00.250")}},
      {kRows - 1,
       {std::string("last"), std::int64_t{-1}, -0.0, std::string("2024-02-29"), std::int64_t{1},
        std::string("2024-02-29 00:00:00.001"), Value{}}},
  };
  for (const auto& [r, values] : edits) {
    SetRow(r, values);
    std::string error;
    ASSERT_TRUE(UpdateTableRecords(path_, content_, {r}, &error)) << error;
    EXPECT_EQ(InodeOf(path_), inode) << "record " << r << " was not written in place";
  }
  // The same content written whole through pxlib.
  const std::string rewritten = dir_.filePath("rewritten.db").toStdString();
  std::string error;
  ASSERT_TRUE(SaveTableFile(rewritten, content_, &error)) << error;

  const TableContent inPlace = Reload(path_);
  const TableContent whole = Reload(rewritten);
  EXPECT_EQ(inPlace.rows, whole.rows);
  EXPECT_EQ(inPlace.rows, content_.rows);
}

// Where the file is not surely the table the content was read from, or the
// content says its rows are not the file's records, the whole file is
// written (a new file renamed over the old one).
TEST_F(ParadoxUpdate, DoubtfulFilesAreWrittenWhole) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, TableContent* content)> prepare;
  };
  const std::vector<Case> cases = {
      {"rows not packed",
       [](const std::string&, TableContent* content) { content->packed = false; }},
      {"file holds another record count",
       [](const std::string& path, TableContent* content) {
         TableContent other = *content;
         other.rows.pop_back();
         std::string error;
         ASSERT_TRUE(SaveTableFile(path, other, &error)) << error;
       }},
      {"file has other fields",
       [](const std::string& path, TableContent* content) {
         TableContent other = *content;
         other.fields[1] = DefaultFieldFor(TableFormat::Paradox, "num", FieldType::Real);
         for (Row& row : other.rows) {
           row[1] = Value{};
         }
         std::string error;
         ASSERT_TRUE(SaveTableFile(path, other, &error)) << error;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(("case" + std::to_string(++n) + ".db").c_str());
    c.prepare(path_, &content_);
    const ino_t inode = InodeOf(path_);
    SetRow(3, RowOf(1000));
    std::string error;
    ASSERT_TRUE(UpdateTableRecords(path_, content_, {3}, &error)) << error;
    EXPECT_NE(InodeOf(path_), inode);
    EXPECT_EQ(Reload(path_).rows, content_.rows);
  }
}

TEST_F(ParadoxUpdate, RefusedValueLeavesTheFileUntouched) {
  const QByteArray before = ReadAll(path_);
  struct Case {
    std::size_t field;
    Value value;
    const char* message;
  };
  // Limits of the field types: 255 code-page bytes, a long's range, a date.
  const std::vector<Case> cases = {
      {0, std::string(256, 'x'), "longer than the field width 255"},
      {0, std::string("\xe6\x97\xa5"), "code page CP1250 cannot hold"},
      {1, std::int64_t{2147483648}, "out of the field's range"},
      {3, std::string("2023-02-29"), "is not a date"},
  };
  for (const Case& c : cases) {
    Row row = content_.rows[20];
    row[c.field] = c.value;
    TableContent changed = content_;
    changed.rows[20] = row;
    std::string error;
    EXPECT_FALSE(UpdateTableRecords(path_, changed, {20}, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("record 21"), std::string::npos) << error;
  }
  EXPECT_EQ(ReadAll(path_), before);
}

// Posts through the dataset and queries in between: the virtual tables see
// each post although the file keeps its size and inode.
TEST_F(ParadoxUpdate, VirtualTablesSeeEveryPost) {
  sqlite3* db = nullptr;
  std::string error;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(RegisterTableDirectory(db, dir_.path().toStdString(), &error), SQLITE_OK) << error;
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT num FROM t WHERE txt = 'row 5'", -1, &select, nullptr),
            SQLITE_OK);
  TableDataset dataset;
  QString message;
  ASSERT_TRUE(dataset.Open(QString::fromStdString(path_), &message)) << message.toStdString();
  ASSERT_TRUE(dataset.First());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(dataset.Next());
  }
  const ino_t inode = InodeOf(path_);
  for (int value = 100; value < 120; ++value) {
    ASSERT_TRUE(dataset.SetValue("NUM", value, &message)) << message.toStdString();
    ASSERT_TRUE(dataset.Post(&message)) << message.toStdString();
    sqlite3_reset(select);
    ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(select, 0), value);
  }
  EXPECT_EQ(InodeOf(path_), inode);
  sqlite3_finalize(select);
  sqlite3_close(db);
}

// The virtual tables compare modification times for equality; a post must
// move the time forward even when the clock has not moved past the last
// change (here: a time an hour ahead of the clock).
TEST_F(ParadoxUpdate, PostMovesTheModificationTimeForward) {
  struct timespec ahead {};
  clock_gettime(CLOCK_REALTIME, &ahead);
  ahead.tv_sec += 3600;
  const struct timespec times[2] = {{0, UTIME_OMIT}, ahead};
  ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  SetRow(4, RowOf(4000));
  std::string error;
  ASSERT_TRUE(UpdateTableRecords(path_, content_, {4}, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mtim.tv_sec > ahead.tv_sec ||
              (st.st_mtim.tv_sec == ahead.tv_sec && st.st_mtim.tv_nsec > ahead.tv_nsec));
}

}  // namespace
}  // namespace xylor::dbtools

// Writes give back what nobody changed: values of text tables without a
// schema keep their bytes whatever type their column was guessed as, dBase
// numbers keep their exact digits and their form in the record, and a dBase
// number rounded to its field is shown as the file holds it.
#include <gtest/gtest.h>

#include <cstring>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "dbtools/connections/database.h"
#include "dbtools/connections/table_dataset.h"
#include "dbtools/formats/table_file.h"

namespace xylor::dbtools {
namespace {

constexpr char kConnection[] = "unchanged_values";

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

class Directory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  void TearDown() override { CloseDatabase(kConnection); }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  void Open() {
    CloseDatabase(kConnection);
    QString error;
    ASSERT_TRUE(OpenTableDirectory(kConnection, dir_.path(), &error)) << error.toStdString();
  }

  // Runs sql and returns the error text ("" on success).
  std::string Exec(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(kConnection, false));
    return q.exec(sql) ? std::string() : q.lastError().text().toStdString();
  }

  // The first column of the first row of sql as text ("NULL" for NULL).
  std::string Scalar(const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(kConnection, false));
    if (!q.exec(sql) || !q.next()) {
      return "(error) " + q.lastError().text().toStdString();
    }
    return q.isNull(0) ? "NULL" : q.value(0).toString().toStdString();
  }

  QTemporaryDir dir_;
};

// One value in a column whose type is guessed from it and one other value.
struct TextCase {
  const char* name;
  const char* untouched;  // bytes of the value no statement sets
  const char* other;      // the other row's value in that column
  const char* read;       // what a query shows for the untouched value
  const char* declared;   // the column's type: text unless every value is a number
};

class TextTableWithoutSchema : public Directory, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextTableWithoutSchema, UntouchedValuesKeepTheirBytes) {
  const TextCase& c = GetParam();
  const QByteArray head = "k,v,n\n1," + QByteArray(c.untouched) + ",a\n";
  ASSERT_TRUE(WriteAll(Path("t.csv"), head + "2," + QByteArray(c.other) + ",b\n"));
  Open();
  EXPECT_EQ(Scalar("SELECT v FROM t WHERE k = 1"), c.read);
  EXPECT_EQ(Scalar("SELECT type FROM pragma_table_info('t') WHERE name = 'v'"), c.declared);

  // Another field of the same row, another row deleted, one appended: the
  // whole file is written, the untouched value must come back as it was.
  ASSERT_EQ(Exec("UPDATE t SET n = 'c' WHERE k = 1"), "");
  ASSERT_EQ(Exec("DELETE FROM t WHERE k = 2"), "");
  ASSERT_EQ(Exec("INSERT INTO t (k, n) VALUES (3, 'd')"), "");
  EXPECT_EQ(ReadAll(Path("t.csv")).toStdString(),
            "k,v,n\n1," + std::string(c.untouched) + ",c\n3,,d\n");
  EXPECT_FALSE(QFile::exists(Path("t.csv.schema")));

  // The same through the dataset, which writes the record it posts.
  CloseDatabase(kConnection);
  TableDataset dataset;
  QString error;
  ASSERT_TRUE(dataset.Open(Path("t.csv"), &error)) << error.toStdString();
  ASSERT_TRUE(dataset.SetValue("n", "e", &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Post(&error)) << error.toStdString();
  EXPECT_EQ(ReadAll(Path("t.csv")).toStdString(),
            "k,v,n\n1," + std::string(c.untouched) + ",e\n3,,d\n");
}

INSTANTIATE_TEST_SUITE_P(Values, TextTableWithoutSchema,
                         ::testing::Values(
                             // Leading zeros and '+' make codes; trailing zeros and exponents do
                             // not, and the bytes stay as they were.
                             TextCase{"LeadingZeros", "007", "12", "007", "TEXT"},
                             TextCase{"ZerosOnly", "00007", "01234", "00007", "TEXT"},
                             TextCase{"PlusSign", "+420123456789", "5", "+420123456789", "TEXT"},
                             // Beyond 64 bits and a double's digits: the column stays text.
                             TextCase{"TwentyDigits", "12345678901234567890", "1",
                                      "12345678901234567890", "TEXT"},
                             TextCase{"TrailingZero", "1.50", "2.25", "1.5", "REAL"},
                             TextCase{"Exponent", "1e3", "2.5", "1000", "REAL"},
                             TextCase{"PlainNumbers", "-0.25", "12", "-0.25", "REAL"},
                             TextCase{"PlainIntegers", "-7", "12", "-7", "INTEGER"},
                             TextCase{"PaddedText", "  x  ", "y", "x", "TEXT"},
                             // Blanks around a field are the file's layout, as with text.
                             TextCase{"PaddedNumber", " 42 ", "1", "42", "INTEGER"},
                             TextCase{"QuotedWithoutNeed", "\"abc\"", "d", "abc", "TEXT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Directory, TextTableChangedFieldIsWrittenAndTheRestOfItsRowKept) {
  ASSERT_TRUE(WriteAll(Path("t.txt"), "k;v;n\r\n1; 007 ;\"a\"\r\n2;8;b\r\n"));
  Open();
  ASSERT_EQ(Exec("UPDATE t SET v = 9 WHERE k = 1"), "");
  EXPECT_EQ(ReadAll(Path("t.txt")).toStdString(), "k;v;n\r\n1;9;\"a\"\r\n2;8;b\r\n");
}

TEST_F(Directory, TextTableSeparatorComesFromTheHeaderAfterBlankLines) {
  ASSERT_TRUE(WriteAll(Path("t.txt"), "\n  \nk;v\n1;a\n"));
  Open();
  EXPECT_EQ(Scalar("SELECT v FROM t WHERE k = 1"), "a");
  ASSERT_EQ(Exec("INSERT INTO t VALUES (2, 'b')"), "");
  Open();
  EXPECT_EQ(Scalar("SELECT group_concat(v) FROM t"), "a,b");
}

// A dBase number field as another program wrote it.
struct DBaseCase {
  const char* name;
  int width;
  int decimals;
  const char* bytes;  // exactly width bytes
  const char* read;   // what a query shows
};

class DBaseNumbers : public Directory, public ::testing::WithParamInterface<DBaseCase> {
 protected:
  // t.dbf with K N(3,0), V N(width,decimals), S C(5) and one record whose V
  // holds bytes.
  void MakeTable(const DBaseCase& c) {
    TableContent layout;
    layout.fields = {DefaultFieldFor(TableFormat::DBase, "K", FieldType::Integer),
                     DefaultFieldFor(TableFormat::DBase, "V", FieldType::Integer),
                     DefaultFieldFor(TableFormat::DBase, "S", FieldType::Text)};
    layout.fields[0].width = 3;
    layout.fields[1].width = c.width;
    layout.fields[1].decimals = c.decimals;
    layout.fields[1].type = c.decimals > 0 ? FieldType::Real : FieldType::Integer;
    layout.fields[2].width = 5;
    std::string error;
    ASSERT_TRUE(CreateTableFile(Path("t.dbf").toStdString(), layout, &error)) << error;
    Open();
    ASSERT_EQ(Exec("INSERT INTO t VALUES (1, 0, 'a')"), "");
    ASSERT_EQ(Exec("INSERT INTO t VALUES (2, 0, 'b')"), "");
    CloseDatabase(kConnection);
    QByteArray file = ReadAll(Path("t.dbf"));
    const QByteArray zero = c.decimals > 0 ? "0." + QByteArray(c.decimals, '0') : "0";
    const QByteArray record =
        " " + QByteArray("  1") + QByteArray(c.width - zero.size(), ' ') + zero + "a    ";
    const qsizetype at = file.indexOf(record);
    ASSERT_GE(at, 0);
    file.replace(at + 4, c.width, QByteArray(c.bytes));
    ASSERT_TRUE(WriteAll(Path("t.dbf"), file));
  }

  bool RecordIntact(const char* s) {
    const QByteArray record = " " + QByteArray("  1") + GetParam().bytes + s;
    return ReadAll(Path("t.dbf")).contains(record);
  }
};

TEST_P(DBaseNumbers, UnsetFieldsKeepTheirDigitsAndForm) {
  const DBaseCase& c = GetParam();
  ASSERT_EQ(static_cast<int>(std::strlen(c.bytes)), c.width);
  MakeTable(c);
  Open();
  EXPECT_EQ(Scalar("SELECT V FROM t WHERE K = 1"), c.read);

  // Whole-file write (a row deleted) with another field of the row set.
  ASSERT_EQ(Exec("UPDATE t SET S = 'c' WHERE K = 1"), "");
  ASSERT_EQ(Exec("DELETE FROM t WHERE K = 2"), "");
  EXPECT_TRUE(RecordIntact("c    "));
  Open();
  EXPECT_EQ(Scalar("SELECT V FROM t WHERE K = 1"), c.read);
  CloseDatabase(kConnection);

  // Record written in place by the dataset.
  TableDataset dataset;
  QString error;
  ASSERT_TRUE(dataset.Open(Path("t.dbf"), &error)) << error.toStdString();
  ASSERT_TRUE(dataset.SetValue("S", "d", &error)) << error.toStdString();
  ASSERT_TRUE(dataset.Post(&error)) << error.toStdString();
  EXPECT_TRUE(RecordIntact("d    "));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DBaseNumbers,
    ::testing::Values(
        DBaseCase{"TwentyDigits", 20, 0, "12345678901234567890", "12345678901234567890"},
        DBaseCase{"NegativeNineteenDigits", 20, 0, "-9999999999999999999", "-9999999999999999999"},
        DBaseCase{"WideDecimal", 22, 2, "  123456789012345678.9", "123456789012345678.90"},
        DBaseCase{"FewerDecimalsThanTheField", 6, 2, "   1.5", "1.5"},
        DBaseCase{"LeftAligned", 6, 0, "42    ", "42"},
        DBaseCase{"LeadingZeros", 6, 0, "000042", "42"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Directory, DBaseWideNumberSetBySqlIsStoredExactly) {
  TableContent layout;
  layout.fields = {DefaultFieldFor(TableFormat::DBase, "ID", FieldType::Integer)};
  layout.fields[0].width = 20;
  std::string error;
  ASSERT_TRUE(CreateTableFile(Path("ids.dbf").toStdString(), layout, &error)) << error;
  Open();
  ASSERT_EQ(Exec("INSERT INTO ids VALUES ('12345678901234567891')"), "");
  EXPECT_NE(Exec("INSERT INTO ids VALUES ('123456789012345678901')"), "");  // 21 digits
  Open();
  EXPECT_EQ(Scalar("SELECT ID FROM ids"), "12345678901234567891");
  EXPECT_TRUE(ReadAll(Path("ids.dbf")).contains("12345678901234567891"));
}

// A number given to a dBase N(8,2) field.
struct RoundCase {
  const char* name;
  const char* given;   // SQL literal
  const char* stored;  // what every reader sees afterwards; nullptr: refused
};

class DBaseDecimals : public Directory, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(DBaseDecimals, ConnectionShowsWhatTheFileHolds) {
  const RoundCase& c = GetParam();
  TableContent layout;
  layout.fields = {DefaultFieldFor(TableFormat::DBase, "V", FieldType::Real)};
  layout.fields[0].width = 8;
  layout.fields[0].decimals = 2;
  std::string error;
  ASSERT_TRUE(CreateTableFile(Path("d.dbf").toStdString(), layout, &error)) << error;
  Open();
  ASSERT_EQ(Exec("INSERT INTO d VALUES (1)"), "");
  const std::string update = Exec(QStringLiteral("UPDATE d SET V = %1").arg(c.given));
  if (c.stored == nullptr) {
    EXPECT_NE(update, "");
    EXPECT_EQ(Scalar("SELECT V FROM d"), "1");
    return;
  }
  ASSERT_EQ(update, "");
  EXPECT_EQ(Scalar("SELECT V FROM d"), c.stored) << "the open connection";
  Open();
  EXPECT_EQ(Scalar("SELECT V FROM d"), c.stored) << "a new connection";
  CloseDatabase(kConnection);

  TableDataset dataset;
  QString message;
  ASSERT_TRUE(dataset.Open(Path("d.dbf"), &message)) << message.toStdString();
  const double given = QString(c.given).remove('\'').toDouble();
  ASSERT_TRUE(dataset.SetValue("V", given, &message)) << message.toStdString();
  QString shown;
  ASSERT_TRUE(dataset.Text("V", &shown, &message));
  EXPECT_EQ(shown.toStdString(), c.stored) << "the dataset before posting";
}

INSTANTIATE_TEST_SUITE_P(Values, DBaseDecimals,
                         ::testing::Values(RoundCase{"RoundedUp", "1.239", "1.24"},
                                           RoundCase{"RoundedDown", "2.5612", "2.56"},
                                           RoundCase{"NegativeToZero", "-0.001", "0"},
                                           RoundCase{"Text", "'12345.67'", "12345.67"},
                                           RoundCase{"TextWithMoreDecimals", "'1.239'", nullptr},
                                           RoundCase{"TooWide", "123456.7", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor::dbtools

// Every field type of every format: what SQL writes reads back identically
// through a new connection, NULLs included.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "dbtools/connections/database.h"
#include "dbtools/formats/table_file.h"

namespace xylor::dbtools {
namespace {

// One parameter of the suite: name becomes the suffix of the generated test name, and the
// extension of file alone chooses the table format.
struct FormatCase {
  const char* name;
  const char* file;
};

class RoundTrip : public ::testing::TestWithParam<FormatCase> {
 protected:
  // Runs even when an ASSERT ended the test early, so the next format's test opens its directory
  // on a closed connection.
  void TearDown() override { CloseDatabase("round_trip"); }
};

TEST_P(RoundTrip, AllFieldTypesReadBackIdentically) {
  QTemporaryDir dir;
  const QString path = dir.filePath(GetParam().file);
  TableFormat format;
  // The extension decides the format; a name with no known extension stops the test here, before
  // any file exists.
  ASSERT_TRUE(TableFormatOfPath(path.toStdString(), &format));
  TableContent layout;
  for (auto [name, type] : {std::pair{"txt", FieldType::Text},
                            {"num", FieldType::Integer},
                            {"real", FieldType::Real},
                            {"dat", FieldType::Date},
                            {"flag", FieldType::Logical},
                            {"stamp", FieldType::Timestamp},
                            {"clock", FieldType::Time}}) {
    layout.fields.push_back(DefaultFieldFor(format, name, type));
  }
  std::string error;
  ASSERT_TRUE(CreateTableFile(path.toStdString(), layout, &error)) << error;

  // The string NULL marks a SQL NULL both ways: it is bound as an empty QVariant below and written
  // back for a null column, so the final comparison also checks NULLs. Other rows hold a quote and
  // comma in non-ASCII text, the largest 32-bit integer, a leap day and both logical values.
  const QList<QStringList> rows = {
      {QString::fromUtf8("Šumava, \"Lom\""), "-42", "0.1", "1899-12-30", "1", "2021-06-21 13:45:10",
       "23:59:59"},
      {"x", "2147483647", "-1234.5678", "2000-02-29", "0", "1999-12-31 00:00:00", "00:00:00"},
      {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"},
  };
  QString message;
  ASSERT_TRUE(OpenTableDirectory("round_trip", dir.path(), &message)) << message.toStdString();
  {
    QSqlQuery insert(QSqlDatabase::database("round_trip", false));
    ASSERT_TRUE(insert.prepare(
        QStringLiteral("INSERT INTO \"%1\" VALUES (?,?,?,?,?,?,?)").arg(GetParam().file)));
    for (const QStringList& row : rows) {
      for (int i = 0; i < row.size(); ++i) {
        // Values are bound by position in field order, all as text, so each format must turn text
        // into its own field types.
        insert.bindValue(i, row[i] == "NULL" ? QVariant() : QVariant(row[i]));
      }
      ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
  }
  // Opening the same name again gives the reading side a new connection over the files just
  // written.
  ASSERT_TRUE(OpenTableDirectory("round_trip", dir.path(), &message)) << message.toStdString();
  QSqlQuery select(QSqlDatabase::database("round_trip", false));
  ASSERT_TRUE(select.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(GetParam().file)))
      << select.lastError().text().toStdString();
  QList<QStringList> read;
  while (select.next()) {
    QStringList row;
    // Every column is read as text, with "NULL" for a null, to match the form of rows.
    for (int i = 0; i < select.record().count(); ++i) {
      row << (select.isNull(i) ? QStringLiteral("NULL") : select.value(i).toString());
    }
    read << row;
  }
  // dBase has no time fields: those two are kept as text of the same form.
  EXPECT_EQ(read, rows);
}

// The lambda names each instance by its format, e.g.
// Formats/RoundTrip.AllFieldTypesReadBackIdentically/Paradox.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(FormatCase{"dBase", "t.dbf"},
                                           FormatCase{"Paradox", "t.db"},
                                           FormatCase{"Text", "t.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace xylor::dbtools

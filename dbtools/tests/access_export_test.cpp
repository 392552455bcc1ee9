// Export of a dataset into a file database through the SQLite ODBC driver.
// What the export wrote is read back with the sqlite3 library itself, not
// through the ODBC path that wrote it. main() points ODBCSYSINI, ODBCINI and
// the per-user data folder into a temporary directory.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <memory>

#include "common/settings/app_directories.h"
#include "dbtools/connections/access_export.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/odbc_settings.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/tests/station_table.h"

namespace xylor::dbtools {
namespace {

// Rows of a query on a SQLite file, "|" between values, "~" for NULL, ";"
// between rows; "error: ..." when it cannot be read.
std::string ReadBack(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  const QByteArray path = file.toUtf8();
  QStringList rows;
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return rows.join(u';').toStdString();
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      QStringList values;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        values << (text ? QString::fromUtf8(text) : QStringLiteral("~"));
      }
      rows << values.join(u'|');
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows.join(u';').toStdString();
}

void RunSql(const QString& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class FileDatabaseExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("common"));
    CommonOMKPath = dir_.filePath("common") + u'/';
    for (const char* name : {"MSAccessODBC.ini", "NewEmptyDB.sqlite"}) {
      ASSERT_TRUE(
          QFile::copy(QStringLiteral(XYLOR_SOURCE_DIR "/share/omk/") + name, CommonOMKPath + name));
    }
    // A dBase table: its own ID field, text, number, date, logical, and an
    // empty text in the second record.
    TableContent content;
    content.format = TableFormat::DBase;
    content.codePage = "CP1252";
    content.fields = {DefaultFieldFor(TableFormat::DBase, "id", FieldType::Integer),
                      DefaultFieldFor(TableFormat::DBase, "NAME", FieldType::Text),
                      DefaultFieldFor(TableFormat::DBase, "VAL", FieldType::Real),
                      DefaultFieldFor(TableFormat::DBase, "DAT", FieldType::Date),
                      DefaultFieldFor(TableFormat::DBase, "OK", FieldType::Logical)};
    content.fields[1].width = 20;
    content.rows = {
        {std::int64_t{70}, std::string("Šumava"), 1.5, std::string("2024-05-01"), std::int64_t{1}},
        {std::int64_t{71}, std::string(), -2.25, std::string("2024-05-02"), std::int64_t{0}},
        {std::int64_t{72}, std::string("Krkonoše"), 1e6, Value{}, std::int64_t{1}}};
    std::string error;
    ASSERT_TRUE(SaveTableFile(dir_.filePath("places.dbf").toStdString(), content, &error)) << error;
    QString qerror;
    ASSERT_TRUE(OpenTableDirectory("src", dir_.path(), &qerror)) << qerror.toStdString();
    model_ = std::make_unique<QSqlQueryModel>();
    model_->setQuery("SELECT * FROM places", QSqlDatabase::database("src", false));
    ASSERT_FALSE(model_->lastError().isValid()) << model_->lastError().text().toStdString();
  }
  void TearDown() override {
    model_.reset();
    CloseDatabase("src");
    CommonOMKPath.clear();
  }

  FileDatabaseExportResult Export(const QString& file, const QString& table,
                                  ExistingTableAction action = ExistingTableAction::Rewrite) {
    FileDatabaseExportOptions options;
    options.existingTable = action;
    options.progress = [this](int percent) { progress_ << percent; };
    return ExportToFileDatabase(*model_, file, table, options);
  }

  QTemporaryDir dir_;
  std::unique_ptr<QSqlQueryModel> model_;
  QList<int> progress_;
};

TEST_F(FileDatabaseExport, NewFileGetsNumberedRowsAndMappedColumns) {
  const QString file = dir_.filePath("out.sqlite");
  const FileDatabaseExportResult result = Export(file, "Places");
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_TRUE(result.tableCreated);
  EXPECT_EQ(result.rowsWritten, 3);
  // [ID] numbers the rows and the source's own ids stay in ID_SRC, which the
  // message tells; text widths come from the values, the ISO date field is a
  // date-time column.
  EXPECT_EQ(ReadBack(file, "SELECT name, type FROM pragma_table_info('Places')"),
            "ID|INTEGER;ID_SRC|INTEGER;NAME|text(8);VAL|float;DAT|DATETIME;OK|SMALLINT");
  EXPECT_EQ(ReadBack(file, "SELECT ID, ID_SRC, NAME, VAL, DAT, OK FROM Places ORDER BY ID"),
            "1|70|Šumava|1.5|2024-05-01|1;2|71|~|-2.25|2024-05-02|0;"
            "3|72|Krkonoše|1000000.0|~|1");
  EXPECT_TRUE(result.message.contains("source field id was replaced by the record numbers"))
      << result.message.toStdString();
  EXPECT_TRUE(result.message.contains("kept in field ID_SRC")) << result.message.toStdString();
  // Progress over records + 1, as the table window's bar shows it.
  EXPECT_EQ(progress_, QList<int>({25, 50, 75}));
  // The data source names the file; a second export right after goes to its
  // own file, not to the one the driver manager may still remember.
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, kAccessDataSourceName, "Database"), file);
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "ODBC Data Sources", kAccessDataSourceName),
            "SQLite3");
  const QString second = dir_.filePath("second.sqlite");
  ASSERT_TRUE(Export(second, "Other").ok);
  EXPECT_EQ(ReadBack(second, "SELECT COUNT(*) FROM Other"), "3");
  EXPECT_EQ(ReadBack(file, "SELECT name FROM sqlite_master WHERE type = 'table'"), "Places");
  EXPECT_EQ(FileDatabaseTables(file, DefaultAccessSettingsFile(), nullptr),
            QStringList({"Places"}));
}

TEST_F(FileDatabaseExport, ExistingTableIsRewrittenOrAppendedTo) {
  struct Case {
    const char* name;
    ExistingTableAction action;
    const char* rows;
    bool created;
    const char* idNote;  // what the message says of the source's ids
  };
  const Case cases[] = {
      {"rewrite", ExistingTableAction::Rewrite, "1|Šumava;2|~;3|Krkonoše", true,
       "kept in field ID_SRC"},
      {"append", ExistingTableAction::Append,
       "1|old;2|old;3|old;4|old;5|old;6|Šumava;7|~;8|Krkonoše", false,
       "not written, as table t has no field ID_SRC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir_.filePath(QStringLiteral("%1.sqlite").arg(c.name));
    ASSERT_TRUE(QFile::copy(CommonOMKPath + "NewEmptyDB.sqlite", file));
    RunSql(file,
           "CREATE TABLE t (ID integer, NAME text(20), extra text);"
           "INSERT INTO t (ID, NAME) VALUES (1,'old'),(2,'old'),(3,'old'),(4,'old'),(5,'old');");
    // The name is matched without letter case and keeps the table's spelling.
    const FileDatabaseExportResult result = Export(file, "T", c.action);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.tableCreated, c.created);
    EXPECT_TRUE(result.message.contains(c.idNote)) << result.message.toStdString();
    EXPECT_EQ(ReadBack(file, "SELECT ID, NAME FROM t ORDER BY ID"), c.rows);
    EXPECT_EQ(ReadBack(file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), "1");
  }
}

TEST_F(FileDatabaseExport, RefusedRecordMidwayLeavesTheTableAsItWas) {
  const QString file = dir_.filePath("checked.sqlite");
  ASSERT_TRUE(QFile::copy(CommonOMKPath + "NewEmptyDB.sqlite", file));
  // The second source record (VAL -2.25) breaks the table's constraint after
  // the first was inserted.
  RunSql(file,
         "CREATE TABLE t (ID integer, NAME text(20), VAL float CHECK (VAL > 0));"
         "INSERT INTO t VALUES (1, 'kept', 9);");
  const QByteArray before = Bytes(file);
  const FileDatabaseExportResult result = Export(file, "t", ExistingTableAction::Append);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.message.contains("Record 2")) << result.message.toStdString();
  EXPECT_TRUE(result.message.contains("CHECK", Qt::CaseInsensitive))
      << result.message.toStdString();
  EXPECT_EQ(result.rowsWritten, 0);
  EXPECT_EQ(ReadBack(file, "SELECT ID, NAME, VAL FROM t"), "1|kept|9.0");
  EXPECT_EQ(Bytes(file), before);
}

TEST_F(FileDatabaseExport, FailedRewriteKeepsTheOldTableAndDropsANewFile) {
  // Two fields whose names differ only in letter case: the new table cannot
  // be created, after the old one was dropped.
  model_->setQuery("SELECT NAME, VAL AS name FROM places", QSqlDatabase::database("src", false));
  const QString existing = dir_.filePath("existing.sqlite");
  ASSERT_TRUE(QFile::copy(CommonOMKPath + "NewEmptyDB.sqlite", existing));
  RunSql(existing, "CREATE TABLE t (ID integer, NAME text(5)); INSERT INTO t VALUES (1, 'old');");
  const FileDatabaseExportResult rewrite = Export(existing, "t");
  EXPECT_FALSE(rewrite.ok);
  EXPECT_TRUE(rewrite.message.contains("duplicate column")) << rewrite.message.toStdString();
  EXPECT_EQ(ReadBack(existing, "SELECT ID, NAME FROM t"), "1|old");

  const QString created = dir_.filePath("created.sqlite");
  EXPECT_FALSE(Export(created, "t").ok);
  EXPECT_FALSE(QFile::exists(created));
}

TEST_F(FileDatabaseExport, UnwritableOrUnsupportedDestinationsChangeNothing) {
  QFile garbage(dir_.filePath("garbage.sqlite"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(5000, 'x'));
  garbage.close();
  struct Case {
    const char* name;
    QString file;
    const char* message;
    bool exists;
  };
  const Case cases[] = {
      {"no directory", dir_.filePath("none/out.sqlite"), "Cannot copy/create file", false},
      {"not a database", garbage.fileName(), "failed; nothing was written", true},
      {"mdb", dir_.filePath("out.mdb"), "Microsoft Access Driver (*.mdb, *.accdb)", false},
      {"accdb", dir_.filePath("out.accdb"), "Microsoft Access Database Engine", false},
      {"other kind", dir_.filePath("out.txt"), "writes .sqlite, .sqlite3, .db3 files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray before = Bytes(c.file);
    const FileDatabaseExportResult result = Export(c.file, "Places");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(c.message)) << result.message.toStdString();
    EXPECT_EQ(QFile::exists(c.file), c.exists);
    EXPECT_EQ(Bytes(c.file), before);
  }
  // The copy command sends Access and SQLite names here, table files not.
  for (const char* name : {"a.MDB", "b.accdb", "c.sqlite", "d.db3"}) {
    EXPECT_TRUE(IsFileDatabaseName(name)) << name;
  }
  for (const char* name : {"a.db", "b.dbf", "c.txt", "mdb"}) {
    EXPECT_FALSE(IsFileDatabaseName(name)) << name;
  }
}

// A dBase N(20,0) value has more digits than an INTEGER or float column
// holds: a new table keeps the column's digits as text; an existing INTEGER
// column refuses the record, and the file stays as it was.
TEST_F(FileDatabaseExport, WideNumbersAreWrittenDigitForDigitOrRefused) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath("stations"));
  std::string message;
  ASSERT_TRUE(
      testing::WriteStationTable(dir_.filePath("stations/stations.dbf").toStdString(), &message))
      << message;
  QString error;
  ASSERT_TRUE(OpenTableDirectory("stations", dir_.filePath("stations"), &error))
      << error.toStdString();
  model_->setQuery("SELECT ID AS STATION, LAT, ALT FROM stations",
                   QSqlDatabase::database("stations", false));
  ASSERT_FALSE(model_->lastError().isValid()) << model_->lastError().text().toStdString();

  const QString file = dir_.filePath("wide.sqlite");
  const FileDatabaseExportResult created = Export(file, "Stations");
  ASSERT_TRUE(created.ok) << created.message.toStdString();
  EXPECT_TRUE(created.message.contains("Records written: 3; skipped: 0; failed: 0."))
      << created.message.toStdString();
  EXPECT_EQ(ReadBack(file, "SELECT name, type FROM pragma_table_info('Stations')"),
            "ID|INTEGER;STATION|text(20);LAT|float;ALT|float");
  EXPECT_EQ(ReadBack(file, "SELECT STATION, typeof(STATION), LAT, ALT FROM Stations ORDER BY ID"),
            "98765432109876543210|text|48.885335|1065.5;12345678901234|text|49.068333|~;"
            "7|text|48.998765|890.0");

  const QString existing = dir_.filePath("existing.sqlite");
  ASSERT_TRUE(QFile::copy(CommonOMKPath + "NewEmptyDB.sqlite", existing));
  RunSql(existing,
         "CREATE TABLE t (ID integer, STATION integer, LAT float);"
         "INSERT INTO t VALUES (1, 5, 1.5);");
  const QByteArray before = Bytes(existing);
  const FileDatabaseExportResult appended = Export(existing, "t", ExistingTableAction::Append);
  EXPECT_FALSE(appended.ok);
  EXPECT_TRUE(appended.message.contains("Record 1, field STATION: 98765432109876543210"))
      << appended.message.toStdString();
  EXPECT_EQ(Bytes(existing), before);
  model_->clear();
  CloseDatabase("stations");
}

TEST_F(FileDatabaseExport, MissingSettingsFileStopsBeforeAnythingIsCreated) {
  ASSERT_TRUE(QFile::remove(CommonOMKPath + "MSAccessODBC.ini"));
  const QString file = dir_.filePath("out.sqlite");
  const FileDatabaseExportResult result = Export(file, "Places");
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.message.contains("with ODBC settings does not exist!"))
      << result.message.toStdString();
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace xylor::dbtools

int main(int argc, char** argv) {
  // Before any ODBC call: unixODBC keeps the file locations once found. The
  // drivers are the system's (the SQLite ODBC driver among them).
  QTemporaryDir odbc;
  if (!QFile::copy("/etc/odbcinst.ini", odbc.filePath("odbcinst.ini"))) {
    return 1;
  }
  setenv("ODBCSYSINI", odbc.path().toLocal8Bit().constData(), 1);
  setenv("ODBCINI", odbc.filePath("user-odbc.ini").toLocal8Bit().constData(), 1);
  setenv("XDG_DATA_HOME", odbc.filePath("data").toLocal8Bit().constData(), 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

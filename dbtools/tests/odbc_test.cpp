// ODBC through QODBC against a real PostgreSQL server on loopback (started
// by scripts/pg_test_server as a test fixture) and the SQLite ODBC driver.
// ODBCSYSINI and ODBCINI point at the fixture's files, never at the user's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTemporaryDir>

#include <cstdlib>
#include <sstream>

#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/odbc_settings.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/tests/pg_server.h"
#include "dbtools/tests/station_table.h"

namespace xylor::dbtools {
namespace {

using testing::PgPort;
using testing::Psql;

// Read once at static initialization. SetUp reports this path when no server port was found there.
const QString kState = testing::PgStateDir();

// A connection string without a DSN, with an empty password. The port comes from the fixture's
// state directory.
QString PgConnection() {
  return QStringLiteral(
             "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=postgres;"
             "Uid=postgres;Pwd=;")
      .arg(PgPort());
}

// Folds the result into one string for comparison: the CSV output on a zero return code, otherwise
// "error: " followed by the error stream. Parameters are name and text pairs.
std::string Csv(const QString& database, const QString& sql,
                const QList<QPair<QString, QString>>& params = {}) {
  std::ostringstream out, err;
  const int rc = RunQueryToCsv(database, sql, params, out, err);
  return rc == 0 ? out.str() : "error: " + err.str();
}

// Every test fails at once without server state. TearDown closes "pg" even in tests that never
// opened it.
class Odbc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PgPort().isEmpty()) << "no server state in " << kState.toStdString();
  }
  void TearDown() override { CloseDatabase("pg"); }
};

TEST_F(Odbc, PostgreSqlParametersCatalogAndBatchCopy) {
  QString error;
  ASSERT_TRUE(OpenOdbc("pg", PgConnection(), &error)) << error.toStdString();
  {
    // false: fetch the connection OpenOdbc made without opening it again.
    QSqlDatabase db = QSqlDatabase::database("pg", false);
    QSqlQuery q(db);
    q.exec("DROP TABLE IF EXISTS xylor_weather");
    ASSERT_TRUE(
        q.exec("CREATE TABLE xylor_weather (yr integer, dy integer, dat date, "
               "maxt double precision, station varchar(10))"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(
        PrepareQuery(&q, "INSERT INTO xylor_weather VALUES (:y, :d, :dat, :t, :s)", {}, &error));
    for (int dy = 1; dy <= 5; ++dy) {
      q.bindValue(":y", 2020);
      q.bindValue(":d", dy);
      q.bindValue(":dat", QDate(2020, 1, dy));
      q.bindValue(":t", dy + 0.5);
      // Non-ASCII text, to check it survives the round trip through the driver.
      q.bindValue(":s", QString::fromUtf8("Žďár"));
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    EXPECT_TRUE(TableNames("pg").contains("xylor_weather"));

    // A table-directory query copied into the server table, keyed by dy.
    QTemporaryDir dir;
    QFile text(dir.filePath("fix.csv"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("yr,dy,maxt\n2020,2,-1.25\n2020,9,3\n");
    text.close();
    ASSERT_TRUE(OpenTableDirectory("fixdir", dir.path(), &error));
    // Snapshot taken through psql, outside the test's own connection.
    const std::string before = Psql("SELECT dy, maxt FROM xylor_weather ORDER BY dy");
    {
      // Cancelled after the first record has updated its row: psql reads
      // the table as it was.
      QSqlQuery source(QSqlDatabase::database("fixdir", false));
      ASSERT_TRUE(source.exec("SELECT * FROM fix"));
      BatchMoveResult result;
      // The progress callback keeps going only while done < 1, so the move stops once the first
      // record is done. The error text is kCancelledByUser.
      EXPECT_FALSE(BatchMove(source, db, "xylor_weather", BatchMode::AppendAndUpdate, {"dy"},
                             &result, &error,
                             [](std::int64_t done, std::int64_t) { return done < 1; }));
      EXPECT_TRUE(result.cancelled);
      EXPECT_EQ(error, kCancelledByUser);
      EXPECT_EQ(Psql("SELECT dy, maxt FROM xylor_weather ORDER BY dy"), before);
    }
    {
      QSqlQuery source(QSqlDatabase::database("fixdir", false));
      ASSERT_TRUE(source.exec("SELECT * FROM fix"));
      BatchMoveResult result;
      // The same source run to the end: one row updated and one appended.
      ASSERT_TRUE(BatchMove(source, db, "xylor_weather", BatchMode::AppendAndUpdate, {"dy"},
                            &result, &error))
          << error.toStdString();
      EXPECT_EQ(result.updated, 1);
      EXPECT_EQ(result.appended, 1);
    }
    // Closed inside the scope, before the temporary directory holding fix.csv is removed.
    CloseDatabase("fixdir");
  }
  // Parameters are passed as text ("2020", "2"). Dates print as ISO, nulls as empty fields, and 3
  // prints without a fraction. The appended dy=9 row has no date or station.
  EXPECT_EQ(Csv(PgConnection(),
                "SELECT dy, dat, maxt, station FROM xylor_weather WHERE yr = :y AND dy >= :dy "
                "ORDER BY dy",
                {{"y", "2020"}, {"dy", "2"}}),
            "dy,dat,maxt,station\n2,2020-01-02,-1.25,Žďár\n3,2020-01-03,3.5,Žďár\n"
            "4,2020-01-04,4.5,Žďár\n5,2020-01-05,5.5,Žďár\n9,,3,\n");
  // rfind from position 0 returning 0 means the output starts with "error: ".
  EXPECT_EQ(Csv(PgConnection(), "SELECT nosuch FROM xylor_weather").rfind("error: ", 0), 0u);
}

// Exact numerics keep every digit on their way to the output; statements
// that change rows print psql's tag with the count.
TEST_F(Odbc, QueryPrintsExactNumericsAndChangeCounts) {
  // Psql gives an empty string when the statements print nothing.
  ASSERT_EQ(Psql("DROP TABLE IF EXISTS xylor_exact; "
                 "CREATE TABLE xylor_exact (id numeric(20,0), v numeric(20,6)); "
                 "INSERT INTO xylor_exact VALUES (98765432109876543210, 12345678901234.123456), "
                 "(1, 0.000001), (2, -99999999999999.999999)"),
            "");
  // 98765432109876543210 exceeds a 64-bit integer and these scales exceed double precision, so
  // matching text shows the values were never converted to binary numbers.
  EXPECT_EQ(Csv(PgConnection(), "SELECT id, v FROM xylor_exact ORDER BY id DESC"),
            "id,v\n98765432109876543210,12345678901234.123456\n2,-99999999999999.999999\n"
            "1,0.000001\n");
  // Tags follow psql: UPDATE n, DELETE n, and INSERT 0 n. A leading space and comment, lower-case
  // keywords and zero rows still give a tag.
  const struct {
    const char* sql;
    const char* printed;
  } changes[] = {
      {"UPDATE xylor_exact SET v = v + 1 WHERE id < 100", "UPDATE 2\n"},
      {"DELETE FROM xylor_exact WHERE id = 5", "DELETE 0\n"},
      {"  -- five more\nINSERT INTO xylor_exact SELECT g, g FROM generate_series(10, 14) g",
       "INSERT 0 5\n"},
      {"delete from xylor_exact where id between 10 and 14", "DELETE 5\n"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Csv(PgConnection(), c.sql), c.printed);
  }
  // id < 100 matched ids 1 and 2, so only those got v + 1. The 20-digit id kept its old value.
  EXPECT_EQ(Psql("SELECT id, v FROM xylor_exact ORDER BY id"),
            "1|1.000001\n2|-99999999999998.999999\n98765432109876543210|12345678901234.123456\n");
}

// Copy into a server table that does not exist creates it with the
// source's layout; values its columns would round are refused afterwards.
TEST_F(Odbc, CopyCreatesTheServerTableWithTheSourceLayout) {
  QTemporaryDir dir;
  std::string message;
  // Writes a dBase table; the directory then opens as connection "stations", with table
  // "stations".
  ASSERT_TRUE(testing::WriteStationTable(dir.filePath("stations.dbf").toStdString(), &message))
      << message;
  QString error;
  ASSERT_TRUE(OpenOdbc("pg", PgConnection(), &error)) << error.toStdString();
  ASSERT_TRUE(OpenTableDirectory("stations", dir.path(), &error)) << error.toStdString();
  // The target name has a space and capitals, so it must be quoted in SQL.
  ASSERT_EQ(Psql("DROP TABLE IF EXISTS \"Xylor Stations\""), "");
  QSqlDatabase db = QSqlDatabase::database("pg", false);
  {
    QSqlQuery source(QSqlDatabase::database("stations", false));
    ASSERT_TRUE(source.exec("SELECT * FROM stations"));
    BatchMoveResult result;
    // Copy with no key fields into a missing table creates it first; all three source records are
    // appended.
    ASSERT_TRUE(BatchMove(source, db, "Xylor Stations", BatchMode::Copy, {}, &result, &error))
        << error.toStdString();
    EXPECT_TRUE(result.tableCreated);
    EXPECT_EQ(result.appended, 3);
  }
  // Each dBase field maps to a column of the same width and decimals: ID numeric(20,0), NAME
  // varchar(12), LAT numeric(9,6), ALT numeric(5,1), DAT date, OK boolean.
  EXPECT_EQ(Psql("SELECT column_name, data_type, character_maximum_length, numeric_precision, "
                 "numeric_scale FROM information_schema.columns WHERE table_name = "
                 "'Xylor Stations' ORDER BY ordinal_position"),
            "ID|numeric||20|0\nNAME|character varying|12||\nLAT|numeric||9|6\n"
            "ALT|numeric||5|1\nDAT|date|||\nOK|boolean|||\n");
  // "01234" keeps its leading zero as text; the third record has null ALT, DAT and OK.
  EXPECT_EQ(Psql("SELECT * FROM \"Xylor Stations\" ORDER BY \"LAT\""),
            "98765432109876543210|Kvilda|48.885335|1065.5|2024-05-01|t\n"
            "7|01234|48.998765|890.0|2024-06-30|f\n"
            "12345678901234|Churáňov|49.068333|||\n");
  {
    QSqlQuery source(QSqlDatabase::database("stations", false));
    // LAT has 7 decimals, while the created column has scale 6.
    ASSERT_TRUE(source.exec("SELECT 8 AS ID, 48.1234567 AS LAT"));
    BatchMoveResult result;
    EXPECT_FALSE(BatchMove(source, db, "Xylor Stations", BatchMode::Append, {}, &result, &error));
    EXPECT_EQ(error, "Record 1, field LAT: 48.1234567 has more decimals than the column's 6");
  }
  // The refused record was not added, so the count stays 3.
  EXPECT_EQ(Psql("SELECT count(*) FROM \"Xylor Stations\""), "3\n");
  CloseDatabase("stations");
}

TEST_F(Odbc, DataSourceEntriesReachTheDriverManager) {
  QString error;
  // Registers the name under the driver in the user scope. The entries below complete the data
  // source.
  ASSERT_TRUE(RegisterDataSource(DsnScope::User, "xylor_pg", "PostgreSQL Unicode", &error))
      << error.toStdString();
  // The first pair fixes the element type as pair of const char* and QString for the braced pairs
  // that follow.
  for (auto [key, value] : {std::pair{"Servername", QStringLiteral("127.0.0.1")},
                            {"Port", PgPort()},
                            {"Database", QStringLiteral("postgres")},
                            {"Username", QStringLiteral("postgres")}}) {
    ASSERT_TRUE(WriteDataSourceEntry(DsnScope::User, "xylor_pg", key, value, &error))
        << error.toStdString();
  }
  // The connection string names only the DSN, so every server detail comes from the entries
  // written above.
  EXPECT_EQ(Csv("DSN=xylor_pg;", "SELECT 40 + 2 AS answer"), "answer\n42\n");
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "xylor_pg", "Port"), PgPort());
  EXPECT_TRUE(DataSourceNames(DsnScope::User).contains("xylor_pg"));
  // The entry exists only in the user scope; the system file gives an empty string.
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::System, "xylor_pg", "Port"), QString());
}

TEST_F(Odbc, SQLiteOdbcDriver) {
  QTemporaryDir dir;
  // The database file does not exist yet; connecting creates it in the temporary directory.
  const QString connection =
      QStringLiteral("Driver={SQLite3};Database=%1;").arg(dir.filePath("x.sqlite"));
  QString error;
  ASSERT_TRUE(OpenOdbc("sq", connection, &error)) << error.toStdString();
  {
    QSqlQuery q(QSqlDatabase::database("sq", false));
    ASSERT_TRUE(q.exec("CREATE TABLE t (yr INTEGER, name TEXT)"));
    ASSERT_TRUE(
        PrepareQuery(&q, "INSERT INTO t VALUES (:y, :n)", {{"y", 2021}, {"n", "a"}}, &error));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
  }
  // Closed before Csv, which opens its own connection from the same string.
  CloseDatabase("sq");
  EXPECT_EQ(Csv(connection, "SELECT name FROM t WHERE yr = :y", {{"y", "2021"}}), "name\na\n");
}

// The MS SQL connection unit over the PostgreSQL server: a settings file that
// names a user data source, which the connection completes and opens.
class MSSqlOverOdbc : public Odbc {
 protected:
  // Before the settings are applied, the user DSN already holds the driver's own server keys, Port
  // and Servername.
  void SetUp() override {
    Odbc::SetUp();
    QString error;
    // psqlODBC's own names for the server address; the check leaves them be.
    ASSERT_TRUE(WriteDataSourceEntry(DsnScope::User, "xylor_mssql", "Port", PgPort(), &error));
    ASSERT_TRUE(
        WriteDataSourceEntry(DsnScope::User, "xylor_mssql", "Servername", "127.0.0.1", &error));
  }
  // The MS SQL connection is closed before the base TearDown closes "pg".
  void TearDown() override {
    CloseMSSql();
    Odbc::TearDown();
  }
  // A settings file with login user (and password when given).
  QString Settings(const QString& user, const QString& password = QString()) {
    // dir_ is per test, so every test writes its own settings file. The user name is always
    // scrambled into the file; the password only when given.
    QFile f(dir_.filePath("MSSqlODBC.ini"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray text =
        "ODBCname=xylor_mssql\nServer=127.0.0.1\nDatabase=postgres\nRegKey=HKEY_CURRENT_USER\n"
        "Driver=PostgreSQL Unicode\nODBCdriver=PostgreSQL Unicode\nTrusted_Connection=No\n";
    text += "UserName=" + ScrambleSettingText(user).toLatin1() + "\n";
    if (!password.isEmpty()) {
      text += "Password=" + ScrambleSettingText(password).toLatin1() + "\n";
    }
    f.write(text);
    return f.fileName();
  }
  // Records each choice as "caption: items" and answers with choice_. Warnings are kept without
  // their flag, and no text prompt is set.
  MSSqlPrompts Prompts() {
    MSSqlPrompts p;
    p.choose = [this](const QString& caption, const QString&, const QStringList& items, int,
                      bool) -> std::optional<QString> {
      asked_ << caption + ": " + items.join(';');
      return choice_;
    };
    p.warn = [this](const QString& text, bool) { warnings_ << text; };
    return p;
  }

  QTemporaryDir dir_;
  QStringList asked_, warnings_;
  // Left empty, every choice prompt is treated as cancelled.
  std::optional<QString> choice_;
};

TEST_F(MSSqlOverOdbc, ConnectsListsOpensAndIndexes) {
  // A password is given, so the login prompt must not be called.
  SetMSSqlSettingsFile(Settings("postgres", "unused"));
  QString error;
  bool loginAsked = false;
  const MSSqlLoginPrompt login = [&](const QString&) {
    loginAsked = true;
    return std::optional<std::pair<QString, QString>>();
  };
  ASSERT_TRUE(ConnectMSSql("", "", nullptr, Prompts(), login, &error)) << error.toStdString();
  EXPECT_FALSE(loginAsked);
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
  // The first connect completes the DSN with the settings' Driver.
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "xylor_mssql", "Driver"), "PostgreSQL Unicode");
  {
    // The result is tested before use, because a failed prepare gives a null query.
    auto q = NewMSSqlQuery("DROP TABLE IF EXISTS \"Xylor Temp\"", &error);
    ASSERT_TRUE(q && q->exec());
    q = NewMSSqlQuery("CREATE TABLE \"Xylor Temp\" (\"Dat_y\" integer, maxt real)", &error);
    ASSERT_TRUE(q && q->exec()) << q->lastError().text().toStdString();
  }
  // Table lookup ignores case.
  EXPECT_TRUE(MSSqlTableExists("xylor temp"));
  EXPECT_FALSE(MSSqlTableExists("xylor_nosuch"));
  EXPECT_EQ(OpenMSSqlTable("xylor_nosuch", &error), nullptr);

  // The table has no index, so the prompt offers every column for a new one. The chosen column
  // gets the index, and the catalog then shows exactly one.
  choice_ = "Dat_y";
  EXPECT_EQ(SelectMSSqlIndex("Xylor Temp", Prompts()), "Dat_y");
  EXPECT_EQ(asked_, QStringList{"Define new index: Dat_y;maxt"});
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
  EXPECT_EQ(MSSqlIndexFieldNames("Xylor Temp"), "Dat_y");
  auto q = NewMSSqlQuery("SELECT count(*) FROM pg_indexes WHERE tablename = 'Xylor Temp'", &error);
  ASSERT_TRUE(q && q->exec() && q->next());
  EXPECT_EQ(q->value(0).toInt(), 1);

  EXPECT_EQ(SelectMSSqlIndex("xylor_nosuch", Prompts()), QString());
  // An unknown table gives an empty name and a warning.
  EXPECT_EQ(warnings_.value(0), "Cannot open MS SQL table xylor_nosuch.");

  // Reconnecting after a close only reopens.
  CloseMSSqlConnectionOnly();
  EXPECT_FALSE(MSSqlConnected());
  ASSERT_TRUE(ConnectMSSql("", "Xylor Temp", nullptr, {}, {}, &error)) << error.toStdString();
  EXPECT_NE(FindMSSqlTable("Xylor Temp"), nullptr);
  CloseMSSql();
  EXPECT_FALSE(MSSqlConnected());
  EXPECT_EQ(FindMSSqlTable("Xylor Temp"), nullptr);
}

// Update mode needs an index on the key: the first run makes it, the second
// finds it in the catalog and makes none.
TEST_F(MSSqlOverOdbc, UpdateTwiceUsesTheIndexItMade) {
  SetMSSqlSettingsFile(Settings("postgres", "unused"));
  ASSERT_EQ(Psql("DROP TABLE IF EXISTS \"Xylor Upd\"; "
                 "CREATE TABLE \"Xylor Upd\" (yr integer, dy integer, maxt real); "
                 "INSERT INTO \"Xylor Upd\" VALUES (2020, 1, 1.5), (2020, 2, 2.5)"),
            "");
  // The text source has only dy and maxt: dy=1 matches a row, dy=5 does not.
  QFile text(dir_.filePath("upd.csv"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("dy,maxt\n1,9.5\n5,7\n");
  text.close();
  QString error;
  ASSERT_TRUE(OpenTableDirectory("upd", dir_.path(), &error)) << error.toStdString();
  choice_ = "dy";
  // Each run connects anew and ends with CloseMSSql. The first run creates the "dy" index, and the
  // second finds it and only asks the user to select it.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(ConnectMSSql("", "", nullptr, Prompts(), {}, &error)) << error.toStdString();
    ASSERT_NE(OpenMSSqlTable("Xylor Upd", &error), nullptr) << error.toStdString();
    QString serverError;
    ASSERT_EQ(SelectMSSqlIndex("Xylor Upd", Prompts(), &serverError), "dy")
        << serverError.toStdString();
    QSqlQuery source(QSqlDatabase::database("upd", false));
    ASSERT_TRUE(source.exec("SELECT * FROM upd"));
    BatchMoveResult result;
    ASSERT_TRUE(
        BatchMove(source, MSSqlDatabase(), "Xylor Upd", BatchMode::Update, {"dy"}, &result, &error))
        << error.toStdString();
    // Update mode does not append: dy=5 is skipped.
    EXPECT_EQ(result.updated, 1);
    EXPECT_EQ(result.skipped, 1);
    CloseMSSql();
  }
  CloseDatabase("upd");
  EXPECT_EQ(asked_, QStringList({"Define new index: yr;dy;maxt", "Select index: dy"}));
  // The created index is named after the table and field, joined by "_".
  EXPECT_EQ(Psql("SELECT indexdef FROM pg_indexes WHERE tablename = 'Xylor Upd'"),
            "CREATE INDEX \"Xylor Upd_dy\" ON public.\"Xylor Upd\" USING btree (dy)\n");
  EXPECT_EQ(Psql("SELECT dy, maxt FROM \"Xylor Upd\" ORDER BY dy"), "1|9.5\n2|2.5\n");
}

// A user who may write a table but does not own it uses the owner's index;
// on a table without one, the server's refusal is what the user is told.
TEST_F(MSSqlOverOdbc, TableOfAnotherOwner) {
  // Only an output starting with "error" counts as a failure of the setup.
  ASSERT_EQ(Psql("DROP TABLE IF EXISTS \"Xylor Keyed\", \"Xylor Bare\"; "
                 "DROP ROLE IF EXISTS xylor_guest; CREATE ROLE xylor_guest LOGIN; "
                 "CREATE TABLE \"Xylor Keyed\" (id integer PRIMARY KEY, v integer); "
                 "CREATE TABLE \"Xylor Bare\" (id integer, v integer); "
                 "GRANT SELECT, UPDATE ON \"Xylor Keyed\", \"Xylor Bare\" TO xylor_guest")
                .rfind("error", 0),
            std::string::npos);
  SetMSSqlSettingsFile(Settings("xylor_guest"));
  QString error;
  // No password in these settings, so the prompt is called and answers the same user with an empty
  // password.
  const MSSqlLoginPrompt login = [](const QString& user) {
    return std::optional<std::pair<QString, QString>>({user, ""});
  };
  ASSERT_TRUE(ConnectMSSql("", "", nullptr, Prompts(), login, &error)) << error.toStdString();
  QString serverError;
  choice_ = "id";
  // The primary key's index belongs to the owner, so it is offered for selection. On "Xylor Bare"
  // creating an index is refused: an empty name, the server's text in serverError, and no warning.
  EXPECT_EQ(SelectMSSqlIndex("Xylor Keyed", Prompts(), &serverError), "id");
  EXPECT_EQ(SelectMSSqlIndex("Xylor Bare", Prompts(), &serverError), "");
  EXPECT_TRUE(serverError.contains("must be owner of table Xylor Bare"))
      << serverError.toStdString();
  EXPECT_EQ(asked_, QStringList({"Select index: id", "Define new index: id;v"}));
  EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
  CloseMSSql();
  // The cleanup's output is not checked.
  Psql("DROP TABLE \"Xylor Keyed\", \"Xylor Bare\"; DROP ROLE xylor_guest");
}

TEST_F(MSSqlOverOdbc, RefusedLoginAndCancelledLogin) {
  SetMSSqlSettingsFile(Settings("nobody"));
  QString error;
  QString offered;
  const MSSqlLoginPrompt cancel = [&](const QString& user) {
    offered = user;
    return std::optional<std::pair<QString, QString>>();
  };
  // A cancelled login returns false, with no error text and no connection. The prompt is offered
  // the settings' user.
  EXPECT_FALSE(ConnectMSSql("", "", nullptr, Prompts(), cancel, &error));
  EXPECT_EQ(offered, "nobody");
  EXPECT_TRUE(error.isEmpty());
  EXPECT_FALSE(MSSqlConnected());

  const MSSqlLoginPrompt answer = [](const QString& user) {
    return std::optional<std::pair<QString, QString>>({user, "x"});
  };
  // A wrong password also fails, this time with an error text.
  EXPECT_FALSE(ConnectMSSql("", "", nullptr, Prompts(), answer, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(MSSqlConnected());
}

}  // namespace
}  // namespace xylor::dbtools

int main(int argc, char** argv) {
  // Before any ODBC call: the driver manager reads these once.
  const QByteArray state = XYLOR_PG_STATE_DIR;
  setenv("ODBCSYSINI", state.constData(), 1);
  setenv("ODBCINI", (state + "/user-odbc.ini").constData(), 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

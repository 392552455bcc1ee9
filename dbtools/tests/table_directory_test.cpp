// Table directories through QSqlQuery: the weather query with named
// parameters, writes that reach the files, honest transactions, refused
// values, damaged and locked files, code pages.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <thread>

#include "dbtools/connections/database.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"
#include "dbtools/sqlite/direct_query.h"

namespace xylor::dbtools {
namespace {

// A file that cannot be opened gives an empty array, so comparing a missing file with earlier
// bytes fails instead of stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The five fields come in the order the INSERT in MakeWeather binds them: yr, dy, dat, maxT,
// station.
TableContent WeatherLayout(TableFormat format) {
  TableContent t;
  t.fields = {
      DefaultFieldFor(format, "yr", FieldType::Integer),
      DefaultFieldFor(format, "dy", FieldType::Integer),
      DefaultFieldFor(format, "dat", FieldType::Date),
      DefaultFieldFor(format, "maxT", FieldType::Real),
      DefaultFieldFor(format, "station", FieldType::Text),
  };
  // Only dBase gets maxT as width 8 with 2 decimals; the "number too wide" case relies on it,
  // since 123456.5 written with 2 decimals is "123456.50", 9 characters.
  if (format == TableFormat::DBase) {
    t.fields[3].width = 8;
    t.fields[3].decimals = 2;
  }
  // Station is 12 wide in every format: "St2001" fits, while the 14 letters of the "text too long"
  // case do not.
  t.fields[4].width = 12;
  return t;
}

class TableDirectory : public ::testing::Test {
 protected:
  // Locks held by a test are waited for briefly only.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // SetLockWait returns the wait it replaces; TearDown puts that value back, so a test that sets
    // its own wait does not leak it.
    previousLockWait_ = util::SetLockWait(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    CloseDatabase(kConnection);
    util::SetLockWait(previousLockWait_);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  void Open() {
    // Closing first makes every call a new connection that reads the files again, which the tests
    // use to check that writes reached the files.
    CloseDatabase(kConnection);
    QString error;
    ASSERT_TRUE(OpenTableDirectory(kConnection, dir_.path(), &error)) << error.toStdString();
  }

  QSqlQuery Query() { return QSqlQuery(QSqlDatabase::database(kConnection, false)); }

  // Runs sql and returns the error text ("" on success).
  QString Exec(const QString& sql, const QList<QPair<QString, QVariant>>& params = {}) {
    // PrepareQuery's error is returned as it is, so a caller checks a refused prepare and a failed
    // exec by the same text.
    QSqlQuery q = Query();
    QString error;
    if (!PrepareQuery(&q, sql, params, &error)) {
      return error;
    }
    return q.exec() ? QString() : q.lastError().text();
  }

  QList<QStringList> Rows(const QString& sql, const QList<QPair<QString, QVariant>>& params = {}) {
    QList<QStringList> rows;
    QSqlQuery q = Query();
    QString error;
    // EXPECT rather than ASSERT, since this helper returns a value; after a failure no rows are
    // collected and the caller's comparison fails as well.
    EXPECT_TRUE(PrepareQuery(&q, sql, params, &error)) << error.toStdString();
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    while (q.next()) {
      QStringList row;
      for (int i = 0; i < q.record().count(); ++i) {
        row << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
      }
      rows << row;
    }
    return rows;
  }

  // A 3-year daily weather table: maxT = (dy mod 30) + year - 2000 + 0.25.
  void MakeWeather(const QString& name) {
    std::string error;
    TableFormat format;
    // The format comes from the name's extension, as CreateTableFile and the connection will also
    // see it.
    ASSERT_TRUE(TableFormatOfPath(name.toStdString(), &format));
    ASSERT_TRUE(CreateTableFile(Path(name).toStdString(), WeatherLayout(format), &error)) << error;
    Open();
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    // All 1095 inserts run in one transaction and reach the files only through the commit at the
    // end.
    ASSERT_TRUE(db.transaction());
    QSqlQuery q = Query();
    ASSERT_TRUE(
        q.prepare(QStringLiteral("INSERT INTO \"%1\" VALUES (:y, :d, :dat, :t, :s)").arg(name)));
    // None of 2001 to 2003 is a leap year, so each year adds 365 rows, 1095 in all.
    for (int year = 2001; year <= 2003; ++year) {
      QDate date(year, 1, 1);
      for (int dy = 1; dy <= date.daysInYear(); ++dy) {
        q.bindValue(":y", year);
        q.bindValue(":d", dy);
        // Day numbers count from 1: in 2002, dy 92 is 31 + 28 + 31 = 90 days past January 1 plus
        // two, so 2002-04-02.
        q.bindValue(":dat", date.addDays(dy - 1));
        // E.g. year 2002, dy 92: 92 mod 30 = 2, plus 2 and 0.25 gives 4.25.
        q.bindValue(":t", (dy % 30) + (year - 2000) + 0.25);
        // The station text is "St" and the year, which TextTablesJoinDBaseTables matches against
        // stations.csv.
        q.bindValue(":s", QStringLiteral("St%1").arg(year));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
      }
    }
    ASSERT_TRUE(db.commit()) << db.lastError().text().toStdString();
  }

  static constexpr const char* kConnection = "dbtools_test";
  QTemporaryDir dir_;
  std::chrono::milliseconds previousLockWait_{};
};

TEST_F(TableDirectory, WeatherQueryWithNamedParameters) {
  MakeWeather("weather.dbf");
  MakeWeather("weather.db");
  // other.db exists only in Paradox form, so its stem "other" is unambiguous.
  MakeWeather("other.db");
  Open();  // a fresh connection reads what the first one wrote
  // "weather" alone is the Paradox table, as with the engine's default driver.
  for (const QString& table : {QStringLiteral("weather"), QStringLiteral("\"weather.dbf\""),
                               QStringLiteral("\"weather.db\""), QStringLiteral("other")}) {
    SCOPED_TRACE(table.toStdString());
    const auto rows =
        Rows(QStringLiteral("SELECT dy, dat, maxT FROM %1 WHERE yr = :y AND dy >= :dy "
                            "ORDER BY dat")
                 .arg(table),
             {{"y", 2002}, {"dy", 92}});
    // dy 92 to 365 inclusive is 274 rows, that is 365 - 91.
    ASSERT_EQ(rows.size(), 365 - 91);
    // QString::number gives the same text as the value read back, "4.25" for dy 92 of 2002.
    EXPECT_EQ(rows.front(), (QStringList{"92", "2002-04-02", QString::number(92 % 30 + 2.25)}));
    EXPECT_EQ(rows.back(), (QStringList{"365", "2002-12-31", QString::number(365 % 30 + 2.25)}));
  }
  // Parameters given as text compare as numbers with numeric fields.
  EXPECT_EQ(Rows("SELECT count(*) FROM weather WHERE yr = :y", {{"y", QStringLiteral("2003")}}),
            (QList<QStringList>{{"365"}}));
  // BETWEEN includes both ends: 2001-12-31, 2002-01-01 and 2002-01-02.
  EXPECT_EQ(Rows("SELECT count(*) FROM weather WHERE dat BETWEEN '2001-12-31' AND '2002-01-02'"),
            (QList<QStringList>{{"3"}}));
  EXPECT_EQ(Exec("DELETE FROM \"weather.dbf\" WHERE yr = 2001"), QString());
  // The delete touched only the dBase file; unquoted "weather" is the Paradox table, which still
  // holds all of 2001.
  EXPECT_EQ(Rows("SELECT count(*) FROM weather WHERE yr = 2001"), (QList<QStringList>{{"365"}}));
}

// The direct query of hosts without Qt: a placeholder left without a value
// would be NULL and the query would answer no rows as if there were none.
TEST_F(TableDirectory, DirectQueryRefusesAParameterWithoutAValue) {
  MakeWeather("weather.dbf");
  std::string error;
  // The directory is opened by path alone, with no Qt connection involved.
  const auto database = DirectDatabase::Open(dir_.path().toStdString(), &error);
  ASSERT_TRUE(database) << error;
  DirectQuery query(*database);
  ASSERT_TRUE(query.Prepare(
      "SELECT dy FROM weather WHERE yr = :y AND dy >= :dy AND station = :station", &error))
      << error;
  EXPECT_TRUE(query.BindInt("y", 2002));
  EXPECT_TRUE(query.BindInt("dy", 92));
  // Binding a name the statement does not contain returns false rather than being ignored.
  EXPECT_FALSE(query.BindInt("year", 2002));
  EXPECT_FALSE(query.Next(&error));
  EXPECT_EQ(error, "parameter :station has no value");

  error.clear();
  // The same DirectQuery object is prepared again; with its only parameter bound, Next gives the
  // single count row of 2002.
  ASSERT_TRUE(query.Prepare("SELECT count(*) FROM weather WHERE yr = :y", &error)) << error;
  ASSERT_TRUE(query.BindInt("y", 2002));
  ASSERT_TRUE(query.Next(&error)) << error;
  EXPECT_EQ(query.Number(0), 365);
}

// Callers keep query results while the fingerprint stays the same, so every
// change of the directory's files must show in it.
TEST_F(TableDirectory, DirectFingerprintFollowsEveryChangeOfTheFiles) {
  MakeWeather("weather.dbf");
  const QString notes = dir_.filePath("notes.txt");
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
  };
  // notes.txt is written before Open, so the first fingerprint already covers it.
  write(notes, "one");
  std::string error;
  const auto database = DirectDatabase::Open(dir_.path().toStdString(), &error);
  ASSERT_TRUE(database) << error;
  std::string last = database->Fingerprint();
  EXPECT_EQ(database->Fingerprint(), last);
  // Each step must give a fingerprint different from the previous one and equal on a second call;
  // last then moves on to it.
  const auto changed = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string now = database->Fingerprint();
    EXPECT_NE(now, last);
    EXPECT_EQ(database->Fingerprint(), now);
    last = now;
  };
  // "one" becomes "three", which also changes the size.
  write(notes, "three");
  changed("rewritten in place");
  // The replacement has the same size as the file it replaces, so the fingerprint must see more
  // than sizes.
  write(notes + ".new", "three");
  ASSERT_EQ(std::rename((notes + ".new").toLocal8Bit(), notes.toLocal8Bit()), 0);
  changed("replaced by a rename, same size");
  // An empty file is enough to count as a change of the directory.
  write(dir_.filePath("added.txt"), "");
  changed("a file added");
  ASSERT_TRUE(QFile::remove(notes));
  changed("a file removed");
}

TEST_F(TableDirectory, WritesReachTheFileAndTransactionsRollBack) {
  MakeWeather("weather.dbf");
  // Here weather.dbf is the only file with that stem, so unquoted "weather" names it.
  EXPECT_EQ(Exec("UPDATE weather SET maxT = maxT + 1 WHERE yr = 2001"), QString());
  EXPECT_EQ(Exec("DELETE FROM weather WHERE yr = 2003"), QString());
  Open();
  // Per day (dy mod 30) + 1 + 0.25 + 1: the residues over dy = 1..365 add up
  // to 12 * 435 + 15 = 5235, the constants to 365 * 2.25 = 821.25.
  EXPECT_EQ(Rows("SELECT count(*), sum(maxT) FROM weather WHERE yr = 2001"),
            (QList<QStringList>{{"365", "6056.25"}}));
  // 2003 was deleted, leaving 2001 and 2002: 730 rows.
  EXPECT_EQ(Rows("SELECT count(*) FROM weather"), (QList<QStringList>{{"730"}}));

  // Taken after reopening, so the bytes include the update and delete above.
  const QByteArray before = ReadAll(Path("weather.dbf"));
  QSqlDatabase db = QSqlDatabase::database(kConnection, false);
  ASSERT_TRUE(db.transaction());
  EXPECT_EQ(Exec("DELETE FROM weather"), QString());
  // Inside the transaction the delete is visible to the same connection.
  EXPECT_EQ(Rows("SELECT count(*) FROM weather"), (QList<QStringList>{{"0"}}));
  ASSERT_TRUE(db.rollback());
  EXPECT_EQ(Rows("SELECT count(*) FROM weather"), (QList<QStringList>{{"730"}}));
  // After the rollback the file is byte for byte what it was before the transaction.
  EXPECT_EQ(ReadAll(Path("weather.dbf")), before);
}

TEST_F(TableDirectory, RefusedValuesLeaveTheFileAlone) {
  MakeWeather("weather.dbf");
  const QByteArray before = ReadAll(Path("weather.dbf"));
  struct Case {
    const char* id;
    const char* sql;
    const char* message;
  };
  // Each statement must fail with a message containing the given text; 2001-02-30 fails because
  // February 2001 has 28 days, and the CP1250 case names the file's code page.
  const Case cases[] = {
      {"text too long", "UPDATE weather SET station = 'ABCDEFGHIJKLMN' WHERE dy = 5",
       "longer than the field width 12"},
      {"number too wide", "UPDATE weather SET maxT = 123456.5 WHERE dy = 7",
       "does not fit the field width 8"},
      {"not a number", "UPDATE weather SET yr = 'abc' WHERE dy = 9", "is not a number"},
      {"not a date", "INSERT INTO weather (dat) VALUES ('2001-02-30')", "is not a date"},
      {"no code page place", "UPDATE weather SET station = '日本' WHERE dy = 3",
       "code page CP1250 cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const QString error = Exec(QString::fromUtf8(c.sql));
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    // Checked after every case, so any bytes written by a refused statement would show here.
    EXPECT_EQ(ReadAll(Path("weather.dbf")), before);
  }
  // The connection still sees the unchanged rows.
  EXPECT_EQ(Rows("SELECT station FROM weather WHERE yr = 2001 AND dy = 5"),
            (QList<QStringList>{{"St2001"}}));
}

TEST_F(TableDirectory, CzechTextIsStoredInTheCodePageOfTheFile) {
  TableContent layout;
  layout.fields = {DefaultFieldFor(TableFormat::DBase, "name", FieldType::Text)};
  // Width 10 holds the seven letters of Příbram, each one byte in the code page.
  layout.fields[0].width = 10;
  std::string error;
  ASSERT_TRUE(CreateTableFile(Path("places.dbf").toStdString(), layout, &error)) << error;
  Open();
  EXPECT_EQ(Exec(QString::fromUtf8("INSERT INTO places VALUES ('Příbram')")), QString());
  // Windows-1250 code chart: ř = F8, í = ED; 0xC8 is its dBase language driver id.
  const QByteArray bytes = ReadAll(Path("places.dbf"));
  // The language driver id sits at byte 29 of the header, the offset DBaseBytes in the test
  // support also writes it to.
  EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0xC8);
  EXPECT_TRUE(
      bytes.contains(QByteArray("P\xF8\xED"
                                "bram")));
  // Reading through a new connection decodes the bytes back to the same Unicode text.
  Open();
  EXPECT_EQ(Rows("SELECT name FROM places"), (QList<QStringList>{{QString::fromUtf8("Příbram")}}));
}

TEST_F(TableDirectory, TextTablesJoinDBaseTables) {
  MakeWeather("weather.dbf");
  QFile text(Path("stations.csv"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  // Semicolons separate fields and CRLF ends lines; the quoted label "first; year" holds the
  // separator itself.
  text.write("code;yr;\"label\"\r\nSt2001;2001;\"first; year\"\r\nSt2002;2002;second\r\n");
  text.close();
  Open();
  // Both stations.csv rows have yr of at least 2001, and each joins the 365 days of its year,
  // matched by station code.
  EXPECT_EQ(Rows("SELECT s.label, count(*) FROM stations s JOIN weather w ON w.yr = s.yr "
                 "AND w.station = s.code WHERE s.yr >= :y GROUP BY s.label ORDER BY s.label",
                 {{"y", 2001}}),
            (QList<QStringList>{{"first; year", "365"}, {"second", "365"}}));
  EXPECT_EQ(Exec("INSERT INTO stations VALUES ('St2003', 2003, 'a \"quoted\" one')"), QString());
  Open();
  EXPECT_EQ(Rows("SELECT label FROM stations WHERE yr = 2003"),
            (QList<QStringList>{{"a \"quoted\" one"}}));
  // The writer doubles the embedded quotes, quotes the field and ends the row with CRLF as the
  // file's other lines.
  EXPECT_TRUE(ReadAll(Path("stations.csv")).endsWith("\"a \"\"quoted\"\" one\"\r\n"));
}

TEST_F(TableDirectory, TextSchemaFixesTypes) {
  QFile text(Path("codes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  // Tab separated; without the schema "007" could read as the number 7.
  text.write("code\tvalue\n007\t1\n010\t2\n");
  text.close();
  QFile schema(Path("codes.txt.schema"));
  ASSERT_TRUE(schema.open(QIODevice::WriteOnly));
  // The schema fixes code as text of width 3; value, not named there, is typed from its contents
  // as integer.
  schema.write("code=TEXT(3)\n");
  schema.close();
  Open();
  EXPECT_EQ(Rows("SELECT code, typeof(code), typeof(value) FROM codes WHERE code = '007'"),
            (QList<QStringList>{{"007", "text", "integer"}}));
  // '1234' is four characters, one past the schema's width.
  EXPECT_TRUE(Exec("INSERT INTO codes VALUES ('1234', 3)").contains("field width 3"));
}

TEST_F(TableDirectory, DamagedAndLockedFilesGiveErrorsNamingTheFile) {
  MakeWeather("weather.dbf");
  QByteArray bytes = ReadAll(Path("weather.dbf"));
  QFile truncated(Path("short.dbf"));
  ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
  // The first half of a valid file: a whole header with records cut off.
  truncated.write(bytes.left(bytes.size() / 2));
  truncated.close();
  QFile garbage(Path("garbage.dbf"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("this is not a table");
  garbage.close();
  Open();
  for (const char* name : {"short", "garbage"}) {
    SCOPED_TRACE(name);
    const QString error = Exec(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(name)));
    // The message must carry the full path of the file, not only the table name.
    EXPECT_TRUE(error.contains(Path(QStringLiteral("%1.dbf").arg(QLatin1String(name)))))
        << error.toStdString();
  }

  // Another program holding the file: reading it and writing it both fail
  // with the file's name, and the file stays as it was.
  Open();
  // Read once while unlocked, so the later failures come from the lock alone.
  ASSERT_EQ(Exec("SELECT count(*) FROM weather"), QString());
  const QByteArray before = ReadAll(Path("weather.dbf"));
  // flock locks belong to the open file description, so this separate open conflicts with the
  // connection's own locking even within one process.
  const int fd = ::open(Path("weather.dbf").toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // With the 50 ms wait set in SetUp the update gives up quickly.
  QString error = Exec("UPDATE weather SET maxT = 0");
  EXPECT_TRUE(error.contains(Path("weather.dbf")) && error.contains("locked"))
      << error.toStdString();
  EXPECT_EQ(ReadAll(Path("weather.dbf")), before);
  // Reopening makes the select read the locked file itself.
  Open();
  error = Exec("SELECT * FROM weather");
  EXPECT_TRUE(error.contains(Path("weather.dbf")) && error.contains("locked"))
      << error.toStdString();
  flock(fd, LOCK_UN);
  ::close(fd);
  // After the lock is released, a new connection reads the file again.
  Open();
  EXPECT_EQ(Exec("SELECT * FROM weather"), QString());
}

// A file that cannot be read when the directory is opened: every statement
// naming its table reports the file and the cause, whatever columns it names,
// and the table works once the file can be read.
TEST_F(TableDirectory, UnreadableFilesReportTheirCauseInEveryStatement) {
  MakeWeather("weather.dbf");
  const QByteArray good = ReadAll(Path("weather.dbf"));
  QFile damaged(Path("damaged.dbf"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  // Only the first 20 bytes, fewer than the 32 of a dBase header.
  damaged.write(good.left(20));  // a header cut short
  damaged.close();
  const int fd = ::open(Path("weather.dbf").toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Locked before Open, so weather.dbf is already unreadable when the directory is opened.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // held as another program would
  Open();
  struct Case {
    const char* file;
    const char* cause;
  };
  const Case cases[] = {{"weather.dbf", "locked"}, {"damaged.dbf", "not a dBase file"}};
  // %1 is the stem and %2 the full file name; some statements name columns, to show that an
  // unreadable table does not turn into a table without columns.
  const char* statements[] = {
      "SELECT maxT FROM %1 WHERE yr = 2001",
      "SELECT * FROM %1",
      "UPDATE %1 SET maxT = 0 WHERE dy = 1",
      "INSERT INTO %1 (yr) VALUES (1)",
      "DELETE FROM \"%2\"",
  };
  for (const Case& c : cases) {
    const QString file = QString::fromUtf8(c.file);
    // The stem ends at the first dot: "weather" and "damaged".
    const QString stem = file.left(file.indexOf('.'));
    for (const char* statement : statements) {
      const QString sql = QString::fromUtf8(statement)
                              .replace(QLatin1String("%1"), stem)
                              .replace(QLatin1String("%2"), file);
      SCOPED_TRACE(sql.toStdString());
      const QString error = Exec(sql);
      EXPECT_TRUE(error.contains(Path(file)) && error.contains(QString::fromUtf8(c.cause)) &&
                  !error.contains("no such column"))
          << error.toStdString();
    }
  }
  // None of the refused statements wrote to the locked file.
  EXPECT_EQ(ReadAll(Path("weather.dbf")), good);
  flock(fd, LOCK_UN);
  ::close(fd);
  // With the same connection and no reopening, the table reads all of 2001 once the lock is gone.
  EXPECT_EQ(Rows("SELECT count(maxT) FROM weather WHERE yr = 2001"), (QList<QStringList>{{"365"}}));
}

// Another program's short write: the reader waits for the lock instead of
// failing at once.
TEST_F(TableDirectory, ReaderWaitsForAShortLock) {
  // A 10 s wait, longer than the 300 ms lock below; TearDown restores the wait saved in SetUp.
  util::SetLockWait(std::chrono::seconds(10));
  MakeWeather("weather.dbf");
  const int fd = ::open(Path("weather.dbf").toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The lock is held while Open and the select start and is released after 300 ms on another
  // thread; the select must wait rather than fail and count all 1095 rows.
  std::thread writer([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flock(fd, LOCK_UN);
  });
  Open();
  EXPECT_EQ(Rows("SELECT count(maxT) FROM weather"), (QList<QStringList>{{"1095"}}));
  // Joined before the descriptor is closed, so the thread's unlock never uses a closed descriptor.
  writer.join();
  ::close(fd);
}

// CREATE TABLE on a table directory makes the table file (dBase unless the
// name says otherwise) with the declared widths, or refuses and makes none.
TEST_F(TableDirectory, CreateTableMakesTheTableFile) {
  Open();
  std::ostringstream out, err;
  // Runs through the CSV query runner on the directory path with no parameters; 0 means success
  // and err holds the message otherwise.
  ASSERT_EQ(RunQueryToCsv(dir_.path(),
                          "CREATE TABLE plots (ID INTEGER, NAME VARCHAR(20), AREA NUMERIC(8,2), "
                          "SEEN DATE, OK BOOLEAN)",
                          {}, out, err),
            0)
      << err.str();
  TableContent content;
  std::string error;
  // A name with no extension gives a dBase file, plots.dbf.
  ASSERT_TRUE(LoadTableFile(Path("plots.dbf").toStdString(), &content, &error)) << error;
  ASSERT_EQ(content.fields.size(), 5u);
  // VARCHAR(20) gives width 20, NUMERIC(8,2) width 8 with 2 decimals.
  EXPECT_EQ(content.fields[1].width, 20);
  EXPECT_EQ(content.fields[2].width, 8);
  EXPECT_EQ(content.fields[2].decimals, 2);
  EXPECT_EQ(content.fields[3].type, FieldType::Date);
  EXPECT_EQ(content.fields[4].type, FieldType::Logical);

  // On an open connection the new table takes rows at once; other names
  // choose the format.
  EXPECT_EQ(Exec("CREATE TABLE \"sites.db\" (ID INTEGER, LABEL TEXT(10))"), QString());
  EXPECT_EQ(Exec("INSERT INTO \"sites.db\" VALUES (1, 'Šumava')"), QString());
  // IF NOT EXISTS on an existing table succeeds and leaves its fields as they were, as the select
  // after reopening shows.
  EXPECT_EQ(Exec("CREATE TABLE IF NOT EXISTS \"sites.db\" (OTHER INTEGER)"), QString());
  Open();
  // sites.db is the only file with that stem, so the bare name finds it.
  EXPECT_EQ(Rows("SELECT ID, LABEL FROM sites"),
            (QList<QStringList>{{"1", QString::fromUtf8("Šumava")}}));
  EXPECT_EQ(Exec("CREATE TEMP TABLE scratch (a)"), QString());  // temporary: no file
  // A text table whose second column is the quoted keyword check.
  EXPECT_EQ(Exec("CREATE TABLE \"checks.txt\" (CHECKED TEXT(1), \"check\" INTEGER)"), QString());

  // The file list taken here must be unchanged after each refused statement, so a refusal makes no
  // file.
  const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
  struct Case {
    const char* id;
    const char* sql;
    const char* message;
  };
  // Refusals cover types the file cannot hold, constraints, rows from a query, an existing table,
  // a path in the name and dBase's 10-character limit on field names.
  const Case refused[] = {
      {"bytes", "CREATE TABLE x (a BLOB)", "cannot hold"},
      {"no type", "CREATE TABLE x (a)", "cannot hold"},
      {"key", "CREATE TABLE x (a INTEGER PRIMARY KEY)", "PRIMARY KEY"},
      {"not null", "CREATE TABLE x (a INTEGER NOT NULL)", "NOT NULL"},
      {"unique", "CREATE TABLE x (a INTEGER UNIQUE)", "UNIQUE"},
      {"check", "CREATE TABLE x (a INTEGER, CHECK (a > 0))", "CHECK"},
      {"rows", "CREATE TABLE x AS SELECT 1 AS a", "INSERT"},
      {"rows from a table", "CREATE TABLE x AS SELECT * FROM plots", "list of fields"},
      {"table exists", "CREATE TABLE plots (a INTEGER)", "already exists"},
      {"path", "CREATE TABLE \"../x\" (a INTEGER)", "without a path"},
      {"dBase name too long", "CREATE TABLE x (a_very_long_name INTEGER)", "10 characters"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.id);
    const QString message = Exec(QString::fromUtf8(c.sql));
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
  }
  // A file that appeared after the directory was opened is not overwritten.
  QFile late(Path("late.dbf"));
  ASSERT_TRUE(late.open(QIODevice::WriteOnly));
  late.write("not yet a table");
  late.close();
  // late.dbf appeared after Open; CREATE refuses it and its bytes stay as written.
  EXPECT_TRUE(Exec("CREATE TABLE late (a INTEGER)").contains("exists already"));
  EXPECT_EQ(ReadAll(Path("late.dbf")), QByteArray("not yet a table"));
  // Past the helper the engine refuses rather than keep a table in memory.
  QSqlQuery direct = Query();
  EXPECT_FALSE(direct.exec("CREATE TABLE y (a INTEGER)"));
}

TEST_F(TableDirectory, StemNamesOnlyWhenUnambiguous) {
  MakeWeather("weather.dbf");
  QFile text(Path("weather.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("a\n1\n");
  text.close();
  Open();
  // Both full names are listed, but not the stem, which two files share.
  const QStringList tables = TableNames(kConnection);
  EXPECT_TRUE(tables.contains("weather.dbf"));
  EXPECT_TRUE(tables.contains("weather.txt"));
  EXPECT_FALSE(tables.contains("weather"));
  // The stem names both files in its message.
  EXPECT_EQ(Exec("SELECT count(*) FROM Weather"),
            "no such table: Weather (the files weather.dbf and weather.txt share that name; name "
            "one of them in full, as \"weather.dbf\") Unable to execute statement");
}

}  // namespace
}  // namespace xylor::dbtools

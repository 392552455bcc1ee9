// The MS SQL connection settings: scrambling, the settings file's location and
// permissions, value precedence and the data-source check against odbc.ini.
// ODBCINI and ODBCSYSINI point into a temporary directory set up by main().
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

#include "common/settings/app_directories.h"
#include "common/settings/settings_key.h"
#include "dbtools/connections/mssql_settings.h"
#include "dbtools/connections/odbc_settings.h"

namespace xylor::dbtools {
namespace {

// Set by main() before any test runs, and null until then. Every DSN file path below is derived
// from it, so SystemIni() and UserIni() may only be called from tests.
QTemporaryDir* odbcDir = nullptr;

// main() points ODBCSYSINI at this directory, so this is the odbc.ini that unixODBC reads as the
// system DSN file.
QString SystemIni() {
  return odbcDir->filePath("odbc.ini");
}
// The same path main() gives ODBCINI. Tests that point ODBCINI elsewhere for a while no longer
// write the file this returns.
QString UserIni() {
  return odbcDir->filePath("user-odbc.ini");
}

// Setting permissions before opening makes an existing read-only file writable again, so the
// truncating open succeeds; on a missing file the call does nothing and the file is created. The
// fatal assertion only leaves this helper, and the calling test continues.
void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(text);
}

// Gives an empty array when the path cannot be opened, for example a missing file or a directory.
QByteArray ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each case is checked for length, letter case, hiding and a round trip. An empty string scrambles
// to an empty string and still unscrambles back; 300 'x' characters give 600 characters.
TEST(MSSqlScramble, RoundTripsAndHidesText) {
  for (const QString& text : {QString(), QStringLiteral("sa"), QStringLiteral("Heslo 123!"),
                              QString::fromUtf8("Žluťoučký kůň"), QString(300, u'x')}) {
    SCOPED_TRACE(text.toStdString());
    const QString scrambled = ScrambleSettingText(text);
    // The length counts UTF-8 bytes, not QChars: "sa" gives 4 characters, and each two-byte letter
    // such as "Ž" gives 4 digits.
    EXPECT_EQ(scrambled.size(), 2 * text.toUtf8().size());
    // Equal to its upper-case form, so any hex letters are capitals.
    EXPECT_EQ(scrambled, scrambled.toUpper());
    if (!text.isEmpty()) {
      // Skipped for empty text, because every string contains the empty string.
      EXPECT_FALSE(scrambled.contains(text));
    }
    EXPECT_EQ(UnscrambleSettingText(scrambled), text);
  }
  // A running key: equal bytes do not give equal digit pairs.
  const QString same = ScrambleSettingText(QStringLiteral("aaaa"));
  // With a plain per-byte mapping all three adjacent pairs of "aaaa" would match.
  EXPECT_NE(same.mid(0, 2), same.mid(2, 2));
  EXPECT_NE(same.mid(2, 2), same.mid(4, 2));
}

TEST(MSSqlScramble, RejectsWhatIsNotScrambled) {
  // Each input is refused: "A" has an odd length, "ZZ" is not hex, and a sign, a leading space or
  // an "0x" prefix are not taken as digits either.
  for (const char* text : {"A", "ZZ", "+1", " 1", "0x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(UnscrambleSettingText(QString::fromLatin1(text)).has_value());
  }
}

TEST(MSSqlSettingsFile, ScrambledKeysAndOwnerOnlyWrite) {
  // Key matching ignores case ("username", "PASSWORD"), but "User" is not a scrambled key.
  EXPECT_TRUE(IsScrambledKey("username"));
  EXPECT_TRUE(IsScrambledKey("PASSWORD"));
  EXPECT_FALSE(IsScrambledKey("User"));

  QTemporaryDir dir;
  const QString path = dir.filePath("MSSqlODBC.ini");
  WriteText(path, "old\n");
  // The file is given group and other read access first, so the check after saving shows that the
  // save narrows it.
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ReadOther);
  KeyValueList list({"ODBCname=x", "Password=" + ScrambleSettingText("secret")});
  QString error;
  // The password is scrambled before it goes into the list; the save writes the values as given,
  // and the check below shows the plain text never reaches the file.
  ASSERT_TRUE(SaveMSSqlSettings(list, path, &error)) << error.toStdString();
  // For a file the process owns, Qt reports the User flags together with the Owner flags, so
  // owner-only read and write reads back as these four.
  EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser);
  EXPECT_FALSE(ReadText(path).contains("secret"));
  // The directory holds only the settings file afterwards: no temporary or backup file is left
  // beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"MSSqlODBC.ini"});
}

TEST(MSSqlSettingsFile, PerUserCopyFirstThenCommonDirectory) {
  QTemporaryDir data, common;
  // The user copy is looked for under XDG_DATA_HOME/CommonFilesOMK. The common directory comes
  // from CommonOMKPath, which is given with a trailing slash here.
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  CommonOMKPath = common.path() + "/";
  // With no user copy, the common directory's path is returned even though that file does not
  // exist either.
  EXPECT_EQ(DefaultMSSqlSettingsFile(), common.filePath("MSSqlODBC.ini"));
  const QString userCopy = data.filePath("CommonFilesOMK/MSSqlODBC.ini");
  WriteText(userCopy, "ODBCname=x\n");
  EXPECT_EQ(DefaultMSSqlSettingsFile(), userCopy);
  // Cleared so later tests do not pick up this test's common directory.
  CommonOMKPath.clear();
}

TEST(MSSqlSettingsValues, ProgramValueWinsWhenSet) {
  // An empty program value counts as unset and the file value is used. With no object to read
  // from, ProgramSetting gives an empty string.
  EXPECT_EQ(PreferredSetting("prog", "file"), "prog");
  EXPECT_EQ(PreferredSetting("", "file"), "file");
  EXPECT_EQ(ProgramSetting(nullptr, kMSSqlServerValue), QString());
}

TEST(MSSqlDataSource, RegKeyRoots) {
  // Only the exact upper-case names HKEY_CURRENT_USER and HKEY_USERS select the user scope. Lower
  // case and the empty string both fall to the system scope.
  EXPECT_EQ(RegKeyRoot("HKEY_CURRENT_USER"), DsnScope::User);
  EXPECT_EQ(RegKeyRoot("HKEY_USERS"), DsnScope::User);
  EXPECT_EQ(RegKeyRoot("HKEY_LOCAL_MACHINE"), DsnScope::System);
  EXPECT_EQ(RegKeyRoot("hkey_current_user"), DsnScope::System);
  EXPECT_EQ(RegKeyRoot(""), DsnScope::System);
}

TEST(MSSqlDataSource, WritesOnlyValuesThatDifferIgnoringCase) {
  // The user DSN file starts with Server=ALPHA and Port=1 under [dsn].
  WriteText(UserIni(), "[dsn]\nServer=ALPHA\nPort=1\n");
  // "alpha" equals "ALPHA" when case is ignored, so the call succeeds but the stored value stays
  // ALPHA. True reports success, not that a write happened.
  EXPECT_TRUE(WriteRegValueIfDiffers(DsnScope::User, "dsn", "Server", "alpha"));
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "dsn", "Server"), "ALPHA");
  EXPECT_TRUE(WriteRegValueIfDiffers(DsnScope::User, "dsn", "Server", "beta"));
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "dsn", "Server"), "beta");
  // A key missing from the section is added. Port, never named in a write, keeps its value.
  EXPECT_TRUE(WriteRegValueIfDiffers(DsnScope::User, "dsn", "Database", "db"));
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "dsn", "Database"), "db");
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, "dsn", "Port"), "1");
}

// Only the entry written changes: comments, other sections and other keys
// stay byte for byte, in a file with Windows line breaks too.
TEST(MSSqlDataSource, WritesKeepWhatTheyDoNotOwn) {
  struct Case {
    const char* name;
    QByteArray before;
    const char* key;
    QByteArray after;
  };
  // Each case checks one layout. The key is matched ignoring case and rewritten in the caller's
  // spelling ("SERVER" becomes "Server"), and the other section's Server is untouched. A new key
  // goes after the section's last key, before the trailing comment and blank line. A new section
  // is appended after a blank line, and a newline is added to an unterminated last line first.
  // CRLF breaks are kept.
  const Case cases[] = {
      {"changed key", "# mine\n[other]\nServer = far ; note\n\n[dsn]\n; keep\nSERVER=old\nPort=1\n",
       "Server", "# mine\n[other]\nServer = far ; note\n\n[dsn]\n; keep\nServer=new\nPort=1\n"},
      {"new key", "[dsn]\nPort=1\n# after\n\n[other]\nX=1\n", "Server",
       "[dsn]\nPort=1\nServer=new\n# after\n\n[other]\nX=1\n"},
      {"new section", "# only a comment\n[other]\nX=1", "Server",
       "# only a comment\n[other]\nX=1\n\n[dsn]\nServer=new\n"},
      {"line breaks", "# c\r\n[dsn]\r\nServer=old\r\nPort=1\r\n", "Server",
       "# c\r\n[dsn]\r\nServer=new\r\nPort=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(UserIni(), c.before);
    // WriteText on a file that does not exist yet leaves it with the default mode. Setting
    // owner-only here lets the check below show that the write keeps the mode rather than widening
    // it.
    ASSERT_TRUE(QFile::setPermissions(UserIni(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QString error;
    ASSERT_TRUE(WriteDataSourceEntry(DsnScope::User, "dsn", c.key, "new", &error))
        << error.toStdString();
    EXPECT_EQ(ReadText(UserIni()), c.after);
    // Owner-only again, reported through both the Owner and the User flags.
    EXPECT_EQ(QFile::permissions(UserIni()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
  }
}

// Records what the connection asked and answers from a script.
struct Answers {
  // The scripted answers: choice goes back from every choose prompt and typed from every askText.
  // An empty optional stands for a cancelled dialog.
  std::optional<QString> choice;
  std::optional<QString> typed;
  // One line per prompt, with the arguments joined by "|". Warnings are prefixed "error " or
  // "warning " by their flag.
  QStringList asked;
  QStringList warnings;

  // The lambdas capture this, so the Answers object must outlive the returned prompts. In every
  // test here both live in the same scope.
  MSSqlPrompts Prompts() {
    MSSqlPrompts p;
    p.choose = [this](const QString& caption, const QString& group, const QStringList& items,
                      int preselected, bool allowAdd) {
      // preselected and allowAdd are printed as numbers, so a choice with add allowed ends in
      // "|0|1".
      asked << QStringLiteral("choose %1|%2|%3|%4|%5")
                   .arg(caption, group, items.join(';'))
                   .arg(preselected)
                   .arg(allowAdd);
      return choice;
    };
    p.askText = [this](const QString& caption, const QString& prompt, const QString& def) {
      asked << QStringLiteral("ask %1|%2|%3").arg(caption, prompt, def);
      return typed;
    };
    p.warn = [this](const QString& text, bool error) {
      // The flag decides the prefix, which lets tests tell error messages from plain warnings.
      warnings << (error ? "error " : "warning ") + text;
    };
    return p;
  }
};

struct PrepareCase {
  const char* name;
  QByteArray settings;   // the settings file
  QByteArray userIni;    // the user DSN file before
  QByteArray systemIni;  // the system DSN file before
  const char* database;  // the argument
  std::optional<QString> choice;
  std::optional<QString> typed;
  MSSqlPrepareResult result;
  QString server, resolvedDatabase;
  QStringList asked, warnings;
  DsnScope scope;
  QByteArray dsnAfter;  // expected DSN file of the scope afterwards; empty: unchecked
};

// The settings shared by most cases. FakeTDS is the driver that main() registers in odbcinst.ini.
const QByteArray kBase =
    "ODBCname=xylor\nDriver=FakeTDS\nODBCdriver=FakeTDS\nTrusted_Connection=No\n";

// gtest calls this to describe a parameter in failure output. Without it, the struct would be
// printed as raw bytes.
void PrintTo(const PrepareCase& c, std::ostream* os) {
  *os << c.name;
}

class MSSqlPrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(MSSqlPrepare, ResolvesAndChecks) {
  const PrepareCase& c = GetParam();
  QTemporaryDir dir;
  const QString settings = dir.filePath("MSSqlODBC.ini");
  // All three files are rewritten for each case, so nothing carries over from an earlier case. An
  // empty array leaves the file empty.
  WriteText(settings, c.settings);
  WriteText(UserIni(), c.userIni);
  WriteText(SystemIni(), c.systemIni);
  // Aggregate order: choice, typed, then empty asked and warnings lists.
  Answers answers{c.choice, c.typed, {}, {}};
  MSSqlConnectionPlan plan;
  EXPECT_EQ(PrepareMSSqlConnection(settings, c.database, nullptr, answers.Prompts(), &plan),
            c.result);
  EXPECT_EQ(answers.asked, c.asked);
  EXPECT_EQ(answers.warnings, c.warnings);
  // The plan is only compared for Ready results; after Cancelled or Failed its fields are not
  // checked.
  if (c.result == MSSqlPrepareResult::Ready) {
    EXPECT_EQ(plan.odbcName, "xylor");
    EXPECT_EQ(plan.server, c.server);
    EXPECT_EQ(plan.database, c.resolvedDatabase);
  }
  if (!c.dsnAfter.isEmpty()) {
    // The scope picks which of the two DSN files is compared.
    EXPECT_EQ(ReadText(c.scope == DsnScope::User ? UserIni() : SystemIni()).toStdString(),
              c.dsnAfter.toStdString());
  }
}

// The warning given when the DSN cannot be made to match the settings. The test below appends the
// first difference to it.
const QString kExt = QStringLiteral("ODBC xylor must be specified by external manager");

// With no RegKey the system file is written. Keys appear sorted, ODBCname and ODBCdriver are not
// written as keys, and [ODBC Data Sources] maps the name to ODBCdriver. A value that matches
// ignoring case is kept, as are extra keys such as Port. "?" values become choice lists with add
// allowed; a missing Database is asked for as text with an empty default. A cancel leaves the
// system file at "x=1". A driver that is neither a registered name nor a path fails with a
// warning; a path is accepted even though it does not exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, MSSqlPrepare,
    ::testing::Values(
        PrepareCase{"WritesSystemDsn",
                    kBase + "Server=srv\nDatabase=db\n",
                    "",
                    "",
                    "",
                    {},
                    {},
                    MSSqlPrepareResult::Ready,
                    "srv",
                    "db",
                    {},
                    {},
                    DsnScope::System,
                    "[xylor]\nDatabase=db\nDriver=FakeTDS\nServer=srv\nTrusted_Connection=No\n\n"
                    "[ODBC Data Sources]\nxylor=FakeTDS\n"},
        PrepareCase{"UserRootAndArgumentDatabase",
                    kBase + "Server=srv\nDatabase=db\nRegKey=HKEY_USERS\n",
                    "",
                    "",
                    "arg",
                    {},
                    {},
                    MSSqlPrepareResult::Ready,
                    "srv",
                    "arg",
                    {},
                    {},
                    DsnScope::User,
                    "[xylor]\nDatabase=arg\nDriver=FakeTDS\nServer=srv\nTrusted_Connection=No\n\n"
                    "[ODBC Data Sources]\nxylor=FakeTDS\n"},
        PrepareCase{"SameValuesInOtherCaseAreKept",
                    kBase + "Server=srv\nDatabase=db\nRegKey=HKEY_CURRENT_USER\n",
                    "[xylor]\nDatabase=DB\nDriver=faketds\nServer=SRV\nTrusted_Connection=no\n"
                    "Port=1433\n\n[ODBC Data Sources]\nxylor=FAKETDS\n",
                    "",
                    "",
                    {},
                    {},
                    MSSqlPrepareResult::Ready,
                    "srv",
                    "db",
                    {},
                    {},
                    DsnScope::User,
                    "[xylor]\nDatabase=DB\nDriver=faketds\nServer=SRV\nTrusted_Connection=no\n"
                    "Port=1433\n\n[ODBC Data Sources]\nxylor=FAKETDS\n"},
        PrepareCase{"ServerChoiceWithAdd",
                    kBase + "Server=?;alpha;beta\nDatabase=db\n",
                    "",
                    "",
                    "",
                    QStringLiteral("gamma"),
                    {},
                    MSSqlPrepareResult::Ready,
                    "gamma",
                    "db",
                    {"choose Select MS SQL server||alpha;beta|0|1"},
                    {},
                    DsnScope::System,
                    ""},
        PrepareCase{"DatabaseChoice",
                    kBase + "Server=srv\nDatabase=?one;two\n",
                    "",
                    "",
                    "",
                    QStringLiteral("two"),
                    {},
                    MSSqlPrepareResult::Ready,
                    "srv",
                    "two",
                    {"choose Select database of MS SQL server|Server srv|one;two|0|1"},
                    {},
                    DsnScope::System,
                    ""},
        PrepareCase{"MissingDatabaseIsTyped",
                    kBase + "Server=srv\n",
                    "",
                    "",
                    "",
                    {},
                    QStringLiteral("typed"),
                    MSSqlPrepareResult::Ready,
                    "srv",
                    "typed",
                    {"ask Select database of MS SQL server|Select database of MS SQL server|"},
                    {},
                    DsnScope::System,
                    ""},
        PrepareCase{"CancelledChoiceChangesNothing",
                    kBase + "Server=?;a;b\n",
                    "",
                    "x=1\n",
                    "",
                    {},
                    {},
                    MSSqlPrepareResult::Cancelled,
                    "",
                    "",
                    {"choose Select MS SQL server||a;b|0|1"},
                    {},
                    DsnScope::System,
                    "x=1\n"},
        PrepareCase{"UnknownDriverName",
                    "ODBCname=xylor\nDriver=NoSuch\nServer=s\nDatabase=d\n",
                    "",
                    "",
                    "",
                    {},
                    {},
                    MSSqlPrepareResult::Failed,
                    "",
                    "",
                    {},
                    {"warning ODBC driver \"NoSuch\" is neither a path nor a driver known to "
                     "unixODBC."},
                    DsnScope::System,
                    ""},
        PrepareCase{"DriverPath",
                    "ODBCname=xylor\nDriver=/opt/x/libtds.so\nODBCdriver=T\nServer=s\n"
                    "Database=d\n",
                    "",
                    "",
                    "",
                    {},
                    {},
                    MSSqlPrepareResult::Ready,
                    "s",
                    "d",
                    {},
                    {},
                    DsnScope::System,
                    "[xylor]\nDatabase=d\nDriver=/opt/x/libtds.so\nServer=s\n\n"
                    "[ODBC Data Sources]\nxylor=T\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing settings file fails before any prompt, with an error-flagged message that quotes the
// full path.
TEST(MSSqlPrepareFailures, MessagesWordForWord) {
  QTemporaryDir dir;
  Answers answers;
  MSSqlConnectionPlan plan;
  const QString missing = dir.filePath("none.ini");
  EXPECT_EQ(PrepareMSSqlConnection(missing, "", nullptr, answers.Prompts(), &plan),
            MSSqlPrepareResult::Failed);
  EXPECT_EQ(answers.warnings,
            QStringList{"error File " + missing + " with MS SQL ODBC settings does not exist!"});
}

// The system DSN file is made read-only, so the settings cannot be written. The run still ends
// Ready without a warning, and the plan takes the settings' database "db", not the DSN's "prod".
TEST(MSSqlPrepareFailures, AdministratorManagedDsnIsNotTouched) {
  QTemporaryDir dir;
  const QString settings = dir.filePath("MSSqlODBC.ini");
  WriteText(settings, kBase + "Server=other\nDatabase=db\n");
  const QByteArray managed = "[xylor]\nDriver=FakeTDS\nServer=srv\nDatabase=prod\n";
  WriteText(SystemIni(), managed);
  QFile::setPermissions(SystemIni(),
                        QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  Answers answers;
  MSSqlConnectionPlan plan;
  EXPECT_EQ(PrepareMSSqlConnection(settings, "", nullptr, answers.Prompts(), &plan),
            MSSqlPrepareResult::Ready);
  // Owner write is given back before the file is read, so later tests and the directory cleanup
  // can rewrite or remove it.
  QFile::setPermissions(SystemIni(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(ReadText(SystemIni()), managed);
  EXPECT_EQ(plan.database, "db");
  EXPECT_TRUE(answers.warnings.isEmpty());
}

// A run that may not write reads the files and leaves them as they are, even
// where the settings differ from the data source.
TEST(MSSqlPrepareFailures, NoWritesLeaveTheFilesAlone) {
  QTemporaryDir dir;
  const QString settings = dir.filePath("MSSqlODBC.ini");
  WriteText(settings, kBase + "Server=other\nDatabase=db\nRegKey=HKEY_CURRENT_USER\n");
  const QByteArray user = "# the user's own\n[xylor]\nServer=srv\n";
  WriteText(UserIni(), user);
  Answers answers;
  MSSqlConnectionPlan plan;
  // DataSourceWrites::Never skips the write even though Server differs (srv against other), and no
  // warning is given for the difference.
  EXPECT_EQ(PrepareMSSqlConnection(settings, "", nullptr, answers.Prompts(), &plan,
                                   DataSourceWrites::Never),
            MSSqlPrepareResult::Ready);
  EXPECT_EQ(ReadText(UserIni()), user);
  EXPECT_EQ(plan.database, "db");
  // The section is found ignoring case: "XYLOR" matches [xylor].
  EXPECT_TRUE(DataSourceDefined("XYLOR"));
  EXPECT_FALSE(DataSourceDefined("none"));
}

TEST(MSSqlPrepareFailures, UserDsnDirectoryMissing) {
  // The user DSN file's folder stands in for the ODBC.INI key.
  QTemporaryDir dir;
  const QString settings = dir.filePath("MSSqlODBC.ini");
  WriteText(settings, kBase + "Server=s\nDatabase=d\nRegKey=HKEY_CURRENT_USER\n");
  const QByteArray old = qgetenv("ODBCINI");
  // ODBCINI points into a directory that does not exist.
  qputenv("ODBCINI", dir.filePath("gone/odbc.ini").toLocal8Bit());
  Answers answers;
  MSSqlConnectionPlan plan;
  const auto result = PrepareMSSqlConnection(settings, "", nullptr, answers.Prompts(), &plan);
  // Restored before any check, so a failing expectation cannot leave ODBCINI changed for later
  // tests.
  qputenv("ODBCINI", old);
  EXPECT_EQ(result, MSSqlPrepareResult::Failed);
  EXPECT_EQ(answers.warnings, QStringList{"warning Cannot write ODBC settings into registry."});
}

TEST(MSSqlPrepareFailures, UnwritableDsnNamesTheFirstDifference) {
  // A directory where the user DSN file should be: it reads as empty and
  // every write fails.
  QTemporaryDir dir;
  const QString settings = dir.filePath("MSSqlODBC.ini");
  WriteText(settings, kBase + "Server=s\nDatabase=d\nRegKey=HKEY_CURRENT_USER\n");
  // A directory named odbc.ini takes the user DSN file's place.
  ASSERT_TRUE(QDir(dir.path()).mkdir("odbc.ini"));
  const QByteArray old = qgetenv("ODBCINI");
  qputenv("ODBCINI", dir.filePath("odbc.ini").toLocal8Bit());
  Answers answers;
  MSSqlConnectionPlan plan;
  const auto result = PrepareMSSqlConnection(settings, "", nullptr, answers.Prompts(), &plan);
  qputenv("ODBCINI", old);
  EXPECT_EQ(result, MSSqlPrepareResult::Failed);
  // Only the first difference is named, as key and wanted value: here the database, which should
  // be "d".
  EXPECT_EQ(answers.warnings, QStringList{"warning " + kExt + " (difference in database / d)."});
}

// Without ODBCINI the user DSN file is where unixODBC writes it: in the
// account's home directory, even when HOME names another.
TEST(OdbcFiles, UserDsnFileFollowsTheAccountNotHome) {
  QTemporaryDir dir;
  const QByteArray oldIni = qgetenv("ODBCINI"), oldHome = qgetenv("HOME");
  // Without ODBCINI the user file is derived from the account. HOME is pointed at a temporary
  // directory to show that it is not used.
  qunsetenv("ODBCINI");
  qputenv("HOME", dir.path().toLocal8Bit());
  const QString file = DataSourceFile(DsnScope::User);
  // Both variables are restored before the checks. main() always sets ODBCINI, so oldIni is not
  // empty.
  qputenv("ODBCINI", oldIni);
  qputenv("HOME", oldHome);
  // getpwuid gives the home directory from the account database, independent of HOME.
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(file, QString::fromLocal8Bit(account->pw_dir) + "/.odbc.ini");
}

TEST(MSSqlServers, FromDataSourcesAndFreeTds) {
  // Server names come from both Server and Servername keys; section [c] has neither and adds
  // nothing.
  WriteText(UserIni(), "[a]\nServer=alpha\n[b]\nServername=beta\n[c]\nPort=1\n");
  // alpha also appears in the system file but is listed only once.
  WriteText(SystemIni(), "[d]\nServer=alpha\n");
  QTemporaryDir dir;
  WriteText(dir.filePath("freetds.conf"),
            "[global]\n  tds version = 7.4\n[Gamma]\n  host = 10.0.0.1\n");
  // Points FreeTDS configuration lookup at this file. Its [global] section is not a server, and
  // [Gamma] keeps its letter case.
  qputenv("FREETDSCONF", dir.filePath("freetds.conf").toLocal8Bit());
  EXPECT_EQ(ListSQLServers(), (QStringList{"alpha", "beta", "Gamma"}));
  // Unset so later tests do not read this configuration.
  qunsetenv("FREETDSCONF");
}

TEST(MSSqlShippedExample, FreeTdsSettingsPassTheCheck) {
  // The user DSN file is emptied, so the shipped example's entries are the only ones written.
  WriteText(UserIni(), "");
  Answers answers;
  answers.typed = QStringLiteral("weather");
  MSSqlConnectionPlan plan;
  // The settings file shipped with the sources. The typed answer supplies the database, so the
  // example leaves it to be asked. The FreeTDS driver is registered in main() with a path that
  // does not exist, which is enough because only the name is checked.
  ASSERT_EQ(PrepareMSSqlConnection(XYLOR_SOURCE_DIR "/share/omk/MSSqlODBC.ini", "", nullptr,
                                   answers.Prompts(), &plan),
            MSSqlPrepareResult::Ready);
  EXPECT_TRUE(answers.warnings.isEmpty()) << answers.warnings.join('\n').toStdString();
  EXPECT_EQ(plan.database, "weather");
  // No trusted connection and no full login in the example, so a login prompt is planned.
  EXPECT_TRUE(plan.loginPrompt);
  // The example writes into the user DSN, not the system one.
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, plan.odbcName, "Driver"), "FreeTDS");
  EXPECT_EQ(ReadDataSourceEntry(DsnScope::User, plan.odbcName, "Server"), "localhost");
}

// A prompt is planned unless Trusted_Connection is exactly "Yes" or both UserName and Password are
// set. userName comes back unscrambled.
TEST(MSSqlPrepareLogin, PromptUnlessTrustedOrFullLogin) {
  struct Case {
    const char* name;
    QByteArray extra;
    bool prompt;
    QString user;
  } cases[] = {
      {"NoLogin", "Trusted_Connection=No\n", true, ""},
      {"Trusted", "Trusted_Connection=Yes\n", false, ""},
      {"TrustedOnlyExactCase", "Trusted_Connection=yes\n", true, ""},
      {"UserOnly", "UserName=" + ScrambleSettingText("sa").toLatin1() + "\n", true, "sa"},
      {"UserAndPassword",
       "UserName=" + ScrambleSettingText("sa").toLatin1() +
           "\nPassword=" + ScrambleSettingText("pw").toLatin1() + "\n",
       false, "sa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString settings = dir.filePath("MSSqlODBC.ini");
    // These settings have no ODBCdriver line, and the system DSN file is emptied so each case
    // starts alike.
    WriteText(settings, "ODBCname=xylor\nDriver=FakeTDS\nServer=s\nDatabase=d\n" + c.extra);
    WriteText(SystemIni(), "");
    Answers answers;
    MSSqlConnectionPlan plan;
    ASSERT_EQ(PrepareMSSqlConnection(settings, "", nullptr, answers.Prompts(), &plan),
              MSSqlPrepareResult::Ready);
    EXPECT_EQ(plan.loginPrompt, c.prompt);
    EXPECT_EQ(plan.userName, c.user);
  }
}

}  // namespace
}  // namespace xylor::dbtools

// The whole run shares one temporary ODBC directory, removed when main returns.
int main(int argc, char** argv) {
  // Before any ODBC call: unixODBC keeps the file locations once found.
  QTemporaryDir odbc;
  xylor::dbtools::odbcDir = &odbc;
  // unixODBC reads the driver list from odbcinst.ini in the ODBCSYSINI directory. Both drivers
  // name library paths that do not exist, because only the names are checked.
  QFile drivers(odbc.filePath("odbcinst.ini"));
  if (!drivers.open(QIODevice::WriteOnly)) {
    return 1;
  }
  drivers.write(
      "[FakeTDS]\nDriver=/nonexistent/libfaketds.so\n[FreeTDS]\nDriver=/nonexistent/libtds.so\n");
  drivers.close();
  // The environment is set before QCoreApplication and before any test, and overwrites values
  // inherited from the shell.
  setenv("ODBCSYSINI", odbc.path().toLocal8Bit().constData(), 1);
  setenv("ODBCINI", odbc.filePath("user-odbc.ini").toLocal8Bit().constData(), 1);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

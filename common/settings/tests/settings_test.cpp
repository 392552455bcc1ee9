// The settings key and the application directories, on temporary settings
// files and a temporary XDG data directory.
#include "common/settings/app_directories.h"
#include "common/settings/settings_key.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <vector>

namespace xylor {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Points both QSettings scopes and XDG_DATA_HOME into the fresh temporary directory, so
  // GenericDataLocation and both OMK.ini files live there and each test starts empty. The paths
  // must be set before any settings object is opened.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    machine_ = dir_.path() + "/machine";
    user_ = dir_.path() + "/user";
    data_ = dir_.path() + "/data";
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machine_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user_);
    qputenv("XDG_DATA_HOME", data_.toLocal8Bit());
    QDir().mkpath(data_);
  }

  // A machine scope that cannot be written: its folder would have to live
  // under a plain file (permissions do not stop root).
  void BlockMachineScope() {
    // QFile's destructor closes the empty file, and its path then serves as a parent that cannot
    // hold a folder.
    QFile blocker(dir_.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, blocker.fileName() + "/m");
  }

  QString MakeFile(const QString& name) {
    // Creates an empty file in the temporary directory and returns its full path; the file is
    // closed when f goes out of scope.
    QFile f(dir_.path() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return f.fileName();
  }

  QTemporaryDir dir_;
  QString machine_, user_, data_;
};

TEST_F(SettingsTest, TypedValuesRoundTripUnderTheProgramKey) {
  SettingsKey key;
  ASSERT_TRUE(key.Open("XYLOR", "1.2.0.0"));
  EXPECT_EQ(key.Root(), SettingsRoot::User);
  EXPECT_EQ(key.KeyPath(), "\\Software\\OMK\\XYLOR\\1.2.0.0");
  EXPECT_TRUE(key.SaveRegisterValue("Server", "db.example;x=1"));
  EXPECT_TRUE(key.SaveRegisterValue("Count", -42));
  EXPECT_TRUE(key.SaveRegisterValue("Flag", true));
  EXPECT_TRUE(key.SaveRegisterValue("Off", false));
  // Closing and reopening with a new key shows that the values reached the file, not just the
  // QSettings cache.
  key.Close();

  SettingsKey again;
  ASSERT_TRUE(again.Open("XYLOR", "1.2.0.0"));
  QString s;
  int i = 0;
  bool b = false;
  EXPECT_TRUE(again.ReadRegisterValue("Server", s));
  EXPECT_EQ(s, "db.example;x=1");
  EXPECT_TRUE(again.ReadRegisterValue("Count", i));
  EXPECT_EQ(i, -42);
  EXPECT_TRUE(again.ReadRegisterValue("Flag", b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(again.ReadRegisterValue("Off", b));
  EXPECT_FALSE(b);
  // The layout of the key inside the user's file.
  QSettings raw(user_ + "/OMK.ini", QSettings::IniFormat);
  EXPECT_EQ(raw.value("XYLOR/1.2.0.0/Count").toInt(), -42);
}

TEST_F(SettingsTest, MissingAndMistypedValues) {
  SettingsKey key;
  ASSERT_TRUE(key.Open("XYLOR", "1.2.0.0"));
  QString s = "x";
  int i = 7;
  bool b = true;
  // A missing string reads as empty; a missing integer or boolean is not read.
  EXPECT_TRUE(key.ReadRegisterValue("Nothing", s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(key.ReadRegisterValue("Nothing", i));
  EXPECT_EQ(i, -1);
  EXPECT_FALSE(key.ReadRegisterValue("Nothing", b));
  EXPECT_FALSE(b);
  key.SaveRegisterValue("Text", "abc");
  // Text that is not a number fails both the integer read and the boolean read.
  EXPECT_FALSE(key.ReadRegisterValue("Text", i));
  EXPECT_FALSE(key.ReadRegisterValue("Text", b));

  // The first call finds nothing, so "/data" is stored and returned. Once another value is saved,
  // that value wins.
  EXPECT_EQ(key.ReadRegisterValueConst("Dir", "/data"), "/data");
  key.SaveRegisterValue("Dir", "/other");
  EXPECT_EQ(key.ReadRegisterValueConst("Dir", "/data"), "/other");
  key.SaveRegisterValue("Empty", "");
  // A stored empty string counts as unset and is replaced by the constant, which is then stored.
  EXPECT_EQ(key.ReadRegisterValueConst("Empty", "c"), "c");
  EXPECT_TRUE(key.ReadRegisterValue("Empty", s));
  EXPECT_EQ(s, "c");
}

TEST_F(SettingsTest, ClosedKeyAnswersFalse) {
  // The key is never opened: saves and reads answer false, the file list calls answer 0, and
  // ReadFileList still clears the stale list.
  SettingsKey key;
  QString s;
  int i = 0;
  EXPECT_FALSE(key.SaveRegisterValue("A", 1));
  EXPECT_FALSE(key.ReadRegisterValue("A", s));
  EXPECT_FALSE(key.ReadRegisterValue("A", i));
  EXPECT_EQ(key.SaveFileList({"a"}), 0);
  QStringList list{"stale"};
  EXPECT_EQ(key.ReadFileList(list), 0);
  EXPECT_TRUE(list.isEmpty());
}

TEST_F(SettingsTest, UserScopeWhenTheMachineScopeCannotBeWritten) {
  // Open reads the machine scope but never writes it, so blocking that scope changes nothing for
  // the user key.
  BlockMachineScope();
  SettingsKey key;
  ASSERT_TRUE(key.Open("XYLOR", "1.2.0.0"));
  EXPECT_EQ(key.Root(), SettingsRoot::User);
  EXPECT_EQ(RootName(key.Root()), "HKEY_CURRENT_USER");
  EXPECT_TRUE(key.SaveRegisterValue("Name", "Eva"));
  EXPECT_TRUE(QFile::exists(user_ + "/OMK.ini"));
}

TEST_F(SettingsTest, RecentFiles) {
  SettingsKey key;
  ASSERT_TRUE(key.Open("XYLOR", "1.2.0.0"));
  // gone1 and gone2 are never created, so they count toward the five written but are dropped on
  // reading.
  const QStringList files = {MakeFile("a.sql"), dir_.path() + "/gone1.sql",
                             MakeFile("b.sql"), dir_.path() + "/gone2.sql",
                             MakeFile("c.sql"), MakeFile("d.sql")};
  // No "FileCount" yet: 5 is stored and only the first five are written.
  EXPECT_EQ(key.SaveFileList(files), 5);
  QString count;
  key.ReadRegisterValue("FileCount", count);
  EXPECT_EQ(count, "5");

  QStringList read;
  // File0 to File4 hold a, gone1, b, gone2 and c. Reading keeps a, b and c, and still returns the
  // stored count 5.
  EXPECT_EQ(key.ReadFileList(read), 5);
  EXPECT_EQ(read, (QStringList{files[0], files[2], files[4]}));

  key.SaveRegisterValue("FileCount", "2");
  // min(2, 1) = 1: the count is bounded by the list's size.
  EXPECT_EQ(key.SaveFileList(files.mid(0, 1)), 1);
  key.SaveRegisterValue("FileCount", "x");
  // "x" does not convert, so nothing is read.
  EXPECT_EQ(key.ReadFileList(read), 0);
  EXPECT_TRUE(read.isEmpty());
}

TEST(CommonDirectoryProposal, SiblingOfTheOmkFolder) {
  QTemporaryDir dir;
  struct Case {
    const char* id;
    QString program;
    QString expected;
  } cases[] = {
      {"inside OMK", dir.path() + "/Apps/OMK/XYLOR", dir.path() + "/Apps/CommonFilesOMK"},
      {"elsewhere", dir.path() + "/Tools/XYLOR", dir.path() + "/Tools/XYLOR/CommonFilesOMK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ProposeCommonDirectory(c.program), c.expected);
  }
  // An installation (or build tree) brings its own share/omk.
  QDir().mkpath(dir.path() + "/prefix/share/omk");
  // "prefix/bin/" plus "../share/omk" resolves to the created directory, which is returned with a
  // trailing slash.
  EXPECT_EQ(ProposeCommonDirectory(dir.path() + "/prefix/bin"), dir.path() + "/prefix/share/omk/");
}

// Prompts that record what was asked and answer from a script.
struct ScriptedPrompts {
  QStringList directoryCaptions;
  QList<QStringList> choices;
  QStringList messages;
  QString directoryAnswer;
  std::vector<std::optional<int>> choiceAnswers;

  // The lambdas capture this, so the ScriptedPrompts object must outlive every DirectoryPrompts it
  // makes.
  DirectoryPrompts Make() {
    DirectoryPrompts p;
    p.selectDirectory = [this](const QString&, const QString& caption) {
      directoryCaptions.append(caption);
      return directoryAnswer;
    };
    p.choose = [this](const QString&, const QString&, const QStringList& items, int) {
      choices.append(items);
      // When the script runs out, the answer is 2, Application terminate, so a loop that keeps
      // asking ends instead of running forever.
      const auto answer = choiceAnswers.empty() ? std::optional<int>(2) : choiceAnswers.front();
      if (!choiceAnswers.empty()) {
        choiceAnswers.erase(choiceAnswers.begin());
      }
      return answer;
    };
    p.information = [this](const QString& text) { messages.append(text); };
    return p;
  }
};

TEST_F(SettingsTest, CommonPathAskedAgainWhenItsDirectoryIsGone) {
  const QString common = dir_.path() + "/common";
  QDir().mkpath(common);
  ScriptedPrompts script;
  script.directoryAnswer = common;
  // Nothing is stored anywhere, so the dialog opens and its answer is stored for the user. No
  // AutoCloseInfoForm value exists either, so it becomes 10.
  EXPECT_EQ(GetCommonOMKPath(dir_.path() + "/bin/XYLOR", script.Make()), common + "/");
  EXPECT_EQ(script.directoryCaptions, QStringList{"Common OMK directory"});
  EXPECT_EQ(AutoCloseInfoForm, 10);
  // Known and existing: nobody is asked.
  EXPECT_EQ(GetCommonOMKPath(dir_.path() + "/bin/XYLOR", script.Make()), common + "/");
  EXPECT_EQ(script.directoryCaptions.size(), 1);
  // Removed: asked again.
  QDir(common).removeRecursively();
  script.directoryAnswer.clear();
  // The stored directory no longer exists, so the dialog is shown again, and its empty answer
  // gives an empty result.
  EXPECT_EQ(GetCommonOMKPath(dir_.path() + "/bin/XYLOR", script.Make()), "");
  EXPECT_EQ(script.directoryCaptions.size(), 2);
}

TEST_F(SettingsTest, AutoCloseInfoFormReadOrRepaired) {
  QSettings raw(machine_ + "/OMK.ini", QSettings::IniFormat);
  raw.setValue("AutoCloseInfoForm", 0);
  raw.sync();
  // Empty prompts are not interactive, so no dialog opens. The user file has no value, so the
  // machine's 0 is taken.
  GetCommonOMKPath(dir_.path() + "/bin/XYLOR", {});
  EXPECT_EQ(AutoCloseInfoForm, 0);
  raw.setValue("AutoCloseInfoForm", "soon");
  raw.sync();
  GetCommonOMKPath(dir_.path() + "/bin/XYLOR", {});
  // "soon" does not convert, so the default 10 is used and written to the user file.
  EXPECT_EQ(AutoCloseInfoForm, 10);
  // Repaired for the user; the machine-wide file is the installer's.
  QSettings user(user_ + "/OMK.ini", QSettings::IniFormat);
  EXPECT_EQ(user.value("AutoCloseInfoForm").toInt(), 10);
  QSettings reread(machine_ + "/OMK.ini", QSettings::IniFormat);
  EXPECT_EQ(reread.value("AutoCloseInfoForm").toString(), "soon");
}

// A run that could write the machine-wide settings (an administrator's)
// stores its choices for its own account only: a new account is asked again.
// What an installer wrote machine-wide is taken by every account unasked.
TEST_F(SettingsTest, MachineWideSettingsAreOnlyRead) {
  const QString common = dir_.path() + "/common";
  QDir().mkpath(common);
  ScriptedPrompts admin;
  admin.directoryAnswer = common;
  EXPECT_EQ(GetCommonOMKPath(dir_.path() + "/bin/XYLOR", admin.Make()), common + "/");
  SettingsKey key;
  ASSERT_TRUE(key.Open("XYLOR", "1.2.0.0"));
  EXPECT_EQ(key.Root(), SettingsRoot::User);
  ASSERT_TRUE(key.SaveRegisterValue("Name", "root"));
  key.Close();
  // Neither GetCommonOMKPath nor SettingsKey created the machine-wide file.
  EXPECT_FALSE(QFile::exists(machine_ + "/OMK.ini"));

  // A new user scope directory gives a second account with nothing stored.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/fresh");
  ScriptedPrompts fresh;
  fresh.directoryAnswer = common;
  GetCommonOMKPath(dir_.path() + "/bin/XYLOR", fresh.Make());
  EXPECT_EQ(fresh.directoryCaptions, QStringList{"Common OMK directory"});

  QSettings installer(machine_ + "/OMK.ini", QSettings::IniFormat);
  installer.setValue("CommonPath", common);
  installer.sync();
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/another");
  ScriptedPrompts another;
  // The user file has no CommonPath, so the machine-wide one is taken without a dialog.
  EXPECT_EQ(GetCommonOMKPath(dir_.path() + "/bin/XYLOR", another.Make()), common + "/");
  EXPECT_TRUE(another.directoryCaptions.isEmpty());
}

TEST_F(SettingsTest, AppDataDirectoryHeadlessCreatesTheDefault) {
  // With empty prompts, the default directory is created without asking and returned with a
  // trailing slash.
  const auto dir = GetAppDataDirectory("XYLOR", {});
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, data_ + "/XYLOR/");
  EXPECT_TRUE(QFileInfo(*dir).isDir());
}

TEST_F(SettingsTest, AppDataTargetNamingAMissingDirectory) {
  const QString def = data_ + "/XYLOR/";
  QDir().mkpath(def);
  const QString missing = dir_.path() + "/elsewhere/work/";
  {
    QFile target(def + "target.dir");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    // Written without the trailing slash; ReadTarget adds it, as the expected message shows.
    target.write(missing.chopped(1).toUtf8() + "\n");
  }
  ScriptedPrompts script;
  script.choiceAnswers = {3};  // the default directory
  const auto dir = GetAppDataDirectory("XYLOR", script.Make());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, def);
  ASSERT_EQ(script.choices.size(), 1);
  // Four items, because the followed directory differs from the default.
  EXPECT_EQ(script.choices[0], (QStringList{"Create", "Select", "Application terminate", def}));
  EXPECT_EQ(script.messages,
            QStringList{"Application data directory " + missing + " does not exist."});
  // Choosing the default removes target.dir, so later runs use the default again.
  EXPECT_FALSE(QFile::exists(def + "target.dir"));
}

TEST_F(SettingsTest, AppDataChoices) {
  const QString def = data_ + "/XYLOR/";
  {
    SCOPED_TRACE("terminate");
    ScriptedPrompts script;
    script.choiceAnswers = {2};
    EXPECT_FALSE(GetAppDataDirectory("XYLOR", script.Make()));
    // The default directory is the current one, so it is not offered a second time.
    EXPECT_EQ(script.choices[0].size(), 3);
  }
  {
    SCOPED_TRACE("cancelled choice creates");
    ScriptedPrompts script;
    // A closed choice counts as Create, which makes the default directory.
    script.choiceAnswers = {std::nullopt};
    EXPECT_EQ(GetAppDataDirectory("XYLOR", script.Make()).value_or(""), def);
  }
  {
    SCOPED_TRACE("select stores target.dir");
    // Removed so that the default is missing and the choice starts again.
    QDir(def).removeRecursively();
    const QString chosen = dir_.path() + "/chosen";
    QDir().mkpath(chosen);
    ScriptedPrompts script;
    script.choiceAnswers = {1};
    script.directoryAnswer = chosen;
    // Select writes target.dir into the default directory, which is recreated for it, holding the
    // chosen path plus a trailing slash.
    EXPECT_EQ(GetAppDataDirectory("XYLOR", script.Make()).value_or(""), chosen + "/");
    QFile target(def + "target.dir");
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(target.readAll()).trimmed(), chosen + "/");
    // The next run follows it without asking.
    ScriptedPrompts quiet;
    EXPECT_EQ(GetAppDataDirectory("XYLOR", quiet.Make()).value_or(""), chosen + "/");
    EXPECT_TRUE(quiet.choices.isEmpty());
  }
}

// An account without ~/.local/share: "Create" makes the whole path; a path
// that cannot be made says why and does not ask forever.
TEST_F(SettingsTest, AppDataCreateMakesParentsOrSaysWhy) {
  {
    SCOPED_TRACE("missing parents");
    const QString deep = dir_.path() + "/fresh/.local/share";
    qputenv("XDG_DATA_HOME", deep.toLocal8Bit());
    ScriptedPrompts script;
    script.choiceAnswers = {0};
    // mkpath makes the whole missing chain under the temporary directory in one Create.
    EXPECT_EQ(GetAppDataDirectory("XYLOR", script.Make()).value_or(""), deep + "/XYLOR/");
    EXPECT_TRUE(QFileInfo(deep + "/XYLOR").isDir());
    EXPECT_EQ(script.choices.size(), 1);
  }
  {
    SCOPED_TRACE("under a plain file");
    const QString file = MakeFile("plain");
    qputenv("XDG_DATA_HOME", (file + "/share").toLocal8Bit());
    ScriptedPrompts script;
    script.choiceAnswers = {0, 0};
    QString error;
    // The first Create fails and is reported. The second fails for the same directory and ends the
    // call.
    EXPECT_FALSE(GetAppDataDirectory("XYLOR", script.Make(), &error));
    EXPECT_EQ(script.choices.size(), 2);
    const QString why = "Application data directory " + file +
                        "/share/XYLOR/ cannot be created: " + file + " is not a directory.";
    // Each round adds "does not exist" and then the reason, so message 1 is the first reason.
    EXPECT_EQ(script.messages.size(), 4);
    EXPECT_EQ(script.messages.value(1), why);
    EXPECT_EQ(error, why);
  }
}

TEST_F(SettingsTest, CommonFilePathPrefersTheUsersCopy) {
  CommonOMKPath = dir_.path() + "/common/";
  const QString userCopy = data_ + "/CommonFilesOMK/MSSqlODBC.ini";
  // With no user copy yet, reading goes to the common directory and writing goes to the user copy.
  EXPECT_EQ(GetCommonFilePath("MSSqlODBC.ini", true), CommonOMKPath + "MSSqlODBC.ini");
  EXPECT_EQ(GetCommonFilePath("MSSqlODBC.ini", false), userCopy);
  // Creating the empty user copy makes reads prefer it.
  QFile(userCopy).open(QIODevice::WriteOnly);
  EXPECT_EQ(GetCommonFilePath("MSSqlODBC.ini", true), userCopy);
  // CommonOMKPath is process-wide, so it is cleared here to leave other tests unaffected.
  CommonOMKPath.clear();
}

TEST(LocalIP, DottedAddressOrNothing) {
  QString host = "stale";
  const QString ip = LocalIP(host);
  // Either outcome is accepted, since the host may have no IPv4 address; only consistency between
  // the two results is checked.
  if (ip.isEmpty()) {
    EXPECT_TRUE(host.isEmpty());
  } else {
    EXPECT_EQ(ip.split('.').size(), 4);
    EXPECT_FALSE(host.isEmpty());
  }
}

}  // namespace
}  // namespace xylor

// The Xylor_JSON window offscreen with a stand-in model library: controls,
// start-up from the settings file, the batch and single-file runs from the
// window, and the settings written back on closing.
#include "json_processor/form_xylor_json.h"

#include "common/message_sink.h"
#include "common/settings/settings_key.h"
#include "common/ui/select_directory.h"
#include "common/ui/tests/gui_test_support.h"
#include "json_processor/tests/fake_library.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace xylor {
namespace {

using testing::Child;
using testing::FakeLibrary;
using testing::ScriptedPrompts;

// One home for the process: the start-up runs once per process and keeps its
// application data directory.
QTemporaryDir& Home() {
  // Created on the first call, which main makes before any test, and kept until the process ends,
  // so every fixture and the environment variables set in main point at the same directory.
  static QTemporaryDir home;
  return home;
}

// main points XDG_DATA_HOME at the "data" directory under the home, and this is the XYLOR
// directory below it; main creates it and puts the stage table there before any window starts.
QString AppData() {
  return Home().filePath(QStringLiteral("data/XYLOR"));
}

// Each test gets its own work tree with "src", "dst" and "arc", while the application data
// directory under the shared home is the same for every test.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.isValid());
    for (const char* dir : {"src", "dst", "arc"}) {
      ASSERT_TRUE(QDir(work.path()).mkdir(QString::fromLatin1(dir)));
    }
    // The settings file sits in the shared application data directory, and closing a window writes
    // it, so without this removal one test's settings would be read at the next test's start-up.
    QFile::remove(AppData() + QStringLiteral("/Xylor_JSON.ini"));
    // The sink captures this fixture; TearDown restores the previous sink so that no later message
    // is written into the list of a fixture already destroyed.
    previousSink = SetMessageSink(
        [this](MessageKind, const std::string& text) { messages << QString::fromStdString(text); });
  }
  void TearDown() override { SetMessageSink(previousSink); }

  QString Path(const char* name) const { return work.filePath(QString::fromUtf8(name)); }
  static void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // DeleteSource is written as "1" or "0" because only "1" ticks the box (see
  // SettingsFileRoundTrip in the batch test); SettleSeconds=0 is part of every file written here.
  void WriteSettings(bool deleteSource) {
    Put(AppData() + QStringLiteral("/Xylor_JSON.ini"),
        QStringLiteral("Source=%1\nDestination=%2\nArchiv=%3\nDeleteSource=%4\nSettleSeconds=0\n")
            .arg(Path("src"), Path("dst"), Path("arc"), deleteSource ? "1" : "0")
            .toUtf8());
  }
  // A window through its start-up; the user dialog of a first start is
  // cancelled.
  std::unique_ptr<TFormXylor_JSON> Started() {
    // The window runs over the fixture's FakeLibrary, so its model list is "Demo;Other
    // model;Broken" and only models 0 and 1 can be prepared.
    auto form = std::make_unique<TFormXylor_JSON>(library);
    // Start-up runs once per process: only the first window meets the dialog.
    static bool asked = false;
    // The user dialog is scripted for the first window only, as the existing comment explains; any
    // later window gets no handler for it.
    ScriptedPrompts prompts;
    if (!asked) {
      asked = true;
      prompts.OnDialog<TFormUserParams>([](TFormUserParams& d) { d.reject(); });
    }
    // FormActivate runs the start-up while prompts is still in scope, so the scripted rejection
    // can answer the dialog.
    form->FormActivate();
    return form;
  }
  QStringList Names(TFormXylor_JSON& form) const {
    QStringList names;
    auto* list = Child<QListWidget>(&form, "FileList");
    for (int i = 0; i < list->count(); ++i) {
      names << list->item(i)->text();
    }
    return names;
  }
  // Only regular, non-hidden files, sorted by name: the result must be the only file in "dst", and
  // processed requests must leave "src".
  QStringList Files(const char* dir) const {
    return QDir(Path(dir)).entryList(QDir::Files, QDir::Name);
  }

  QTemporaryDir work;
  FakeLibrary library;
  QStringList messages;
  MessageSink previousSink;
};

// A request for "Demo", the model at index 0 in the fake list, which InitModelID accepts, with one
// location that gives an altitude.
const QByteArray kRequest =
    R"({"Model":"Demo","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";

// The Process button is enabled only while all three directory fields hold text: with two fields
// it stays disabled, the third enables it, and clearing any one of them disables it again.
TEST_F(Window, ControlsAndTheProcessButton) {
  TFormXylor_JSON form(library);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Xylor JSON"));
  EXPECT_GE(form.minimumWidth(), 350);
  EXPECT_GE(form.minimumHeight(), 150);
  for (const char* name : {"EditSource", "EditDestin", "EditArchiv"}) {
    EXPECT_NE(Child<QLineEdit>(&form, name), nullptr) << name;
  }
  for (const char* name : {"btnSource", "btnDestin", "btnArchiv"}) {
    auto* button = Child<QToolButton>(&form, name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->icon().isNull()) << name;
  }
  auto* search = Child<QToolButton>(&form, "SpeedButton1");
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->text(), QStringLiteral("->"));
  EXPECT_EQ(search->toolTip(), QStringLiteral("Search for files"));
  EXPECT_NE(Child<QListWidget>(&form, "FileList"), nullptr);
  EXPECT_EQ(Child<QCheckBox>(&form, "cbDeleteSource")->text(), QStringLiteral("Delete source"));
  auto* process = Child<QPushButton>(&form, "btnProcess");
  EXPECT_EQ(process->text(), QStringLiteral("Process"));

  EXPECT_FALSE(process->isEnabled());
  Child<QLineEdit>(&form, "EditSource")->setText(QStringLiteral("s"));
  Child<QLineEdit>(&form, "EditDestin")->setText(QStringLiteral("d"));
  EXPECT_FALSE(process->isEnabled());
  Child<QLineEdit>(&form, "EditArchiv")->setText(QStringLiteral("a"));
  EXPECT_TRUE(process->isEnabled());
  Child<QLineEdit>(&form, "EditDestin")->clear();
  EXPECT_FALSE(process->isEnabled());
}

// The settings file gives the three directories and DeleteSource=1; notes.txt is not listed
// because the list holds only .json files.
TEST_F(Window, StartupReadsTheSettingsAndProcessRunsTheBatch) {
  WriteSettings(true);
  Put(Path("src/a.json"), kRequest);
  Put(Path("src/notes.txt"), "x");
  auto form = Started();
  // The application data directory is reported with a trailing "/", and InitDll receives exactly
  // that string.
  EXPECT_EQ(form->AppDataDir(), AppData() + u'/');
  EXPECT_EQ(library.initDirectory, AppData() + u'/');
  EXPECT_EQ(form->Xylor().ModelList.size(), 3);
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditSource")->text(), Path("src"));
  EXPECT_TRUE(Child<QCheckBox>(form.get(), "cbDeleteSource")->isChecked());
  EXPECT_EQ(Names(*form), QStringList{QStringLiteral("a.json")});
  ASSERT_TRUE(Child<QPushButton>(form.get(), "btnProcess")->isEnabled());

  Child<QPushButton>(form.get(), "btnProcess")->click();
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("a.json")});
  // With DeleteSource ticked the processed request is removed from "src", so the list re-read
  // after the batch is empty, while notes.txt stays out of it.
  EXPECT_TRUE(Names(*form).isEmpty());  // re-listed after the batch
  ASSERT_FALSE(form->Xylor().Report.isEmpty());
  EXPECT_EQ(form->Xylor().Report.last(), QStringLiteral("End of batch: 1 files processed."));

  // Unticking the box just before closing checks that closing saves the box as it is now, not as
  // it was read at start-up.
  Child<QCheckBox>(form.get(), "cbDeleteSource")->setChecked(false);
  form->close();
  // Closing the window calls FinitModels exactly once.
  EXPECT_EQ(library.finits, 1);
  BatchSettings saved;
  ASSERT_TRUE(ReadBatchSettings(AppData() + QStringLiteral("/Xylor_JSON.ini"), saved));
  EXPECT_EQ(saved.archive, Path("arc"));
  EXPECT_FALSE(saved.deleteSource);
}

// Only the double-clicked file is run: a.json stays in "src", and b.json is answered and then
// deleted because DeleteSource is ticked.
TEST_F(Window, DoubleClickRunsTheSelectedFileOnly) {
  WriteSettings(true);
  Put(Path("src/a.json"), kRequest);
  Put(Path("src/b.json"), kRequest);
  auto form = Started();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* list = Child<QListWidget>(form.get(), "FileList");
  ASSERT_EQ(list->count(), 2);
  // The centre of the second item in viewport coordinates, the widget that receives the mouse
  // events.
  const QPoint second = list->visualItemRect(list->item(1)).center();
  // An item view takes a double click as the second click on a pressed item.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("a.json")});
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("b.json")});
  ASSERT_FALSE(form->Xylor().Report.isEmpty());
  // A single-file run ends its report with "End", not with the batch summary line.
  EXPECT_EQ(form->Xylor().Report.last(), QStringLiteral("End"));
  EXPECT_EQ(list->count(), 2);  // the list is not re-read
}

// The archive is set to the source directory itself, so the run is refused before any request is
// touched.
TEST_F(Window, OverlappingDirectoriesAreRefusedWithAMessage) {
  WriteSettings(true);
  Put(Path("src/a.json"), kRequest);
  auto form = Started();
  Child<QLineEdit>(form.get(), "EditArchiv")->setText(Path("src"));
  Child<QPushButton>(form.get(), "btnProcess")->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Source and archive directory are the same")));
  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("a.json")});
  EXPECT_TRUE(library.calls.empty());
  // The refusal leaves exit code 1 on the window, the outcome a scheduled run would return.
  EXPECT_EQ(form->ExitCode(), 1);
}

// The window is built without FormActivate, so no settings file or start-up dialog is involved;
// only the directory picker is scripted.
TEST_F(Window, DirectoryPickerReplacesTheTextUnlessCancelled) {
  Put(Path("dst/x.json"), "{}");
  TFormXylor_JSON form(library);
  auto* edit = Child<QLineEdit>(&form, "EditSource");
  edit->setText(Path("src"));

  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectDirectory>([](TFormSelectDirectory& d) { d.reject(); });
  form.btnSourceClick();
  EXPECT_EQ(edit->text(), Path("src"));

  const QString chosen = Path("dst");
  prompts.OnDialog<TFormSelectDirectory>([chosen](TFormSelectDirectory& d) {
    Child<QLineEdit>(&d, "EditDir")->setText(chosen);
    d.accept();
  });
  form.btnSourceClick();
  EXPECT_EQ(edit->text(), chosen);
  // x.json in "dst" appears in the list only if choosing the directory also re-read the file list.
  EXPECT_EQ(Names(form), QStringList{QStringLiteral("x.json")});
}

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  // The offscreen platform lets the widgets run without a display; it must be set before
  // QApplication is created.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  using xylor::Home;
  // The first call to Home creates the temporary directory; HOME and the XDG variables are then
  // pointed into it before any Qt object reads them.
  const QString home = Home().path();
  qputenv("HOME", home.toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
  QDir().mkpath(xylor::AppData());
  // The stage table where the model installation puts it.
  QFile stages(xylor::AppData() + QStringLiteral("/ips_stages.txt"));
  // If the stage table cannot be written, the binary returns 1 before any test runs.
  if (!stages.open(QIODevice::WriteOnly) || stages.write("1=0.5;a\n2=1;b\n") < 0) {
    return 1;
  }
  stages.close();
  QApplication application(argc, argv);
  // Machine and user settings in INI format are kept under the home, so tests read and write no
  // settings outside it.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, home + QStringLiteral("/m"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + QStringLiteral("/u"));
  // A common directory that exists, so start-up does not ask for one.
  xylor::OpenOmkSettings(xylor::SettingsRoot::Machine)
      ->setValue(QStringLiteral("CommonPath"), home);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

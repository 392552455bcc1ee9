// "Weather data actualize": the settings dialog, the button (right click edits,
// click starts) and the detached start of the outside program with the
// database connection closed around it.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <optional>
#include <string>
#include <vector>

#include "common/message_sink.h"
#include "common/ui/tests/gui_test_support.h"
#include "desktop/model_selection/weather_actualize.h"

namespace xylor::desktop {
namespace {

using xylor::testing::Child;
using xylor::testing::ScriptedPrompts;

// Each test gets its own settings folder, which keeps the stored confirmations out of the real
// user settings. Reports on the message sink are captured in messages_, and hook calls are
// captured in calls_.
class WeatherActualizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The confirmations live in the user's settings: a folder of the test's.
    ASSERT_TRUE(settings_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    // The sink is swapped for one that collects texts, so a failed start can be checked by its
    // message. TearDown restores the previous sink.
    previousSink_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override { SetMessageSink(previousSink_); }

  // Hooks that log their calls; the connection is open when `open`.
  DatabaseHooks Hooks(bool open) {
    // With open false the hook returns false, so StartWeatherActualize never calls reopen; calls_
    // then holds only "closed already".
    return {[this, open] {
              calls_.push_back(open ? "close" : "closed already");
              return open;
            },
            [this] { calls_.push_back("reopen"); }};
  }
  // Registers a handler for the next settings dialog. The handler checks the title, types both
  // texts and presses OK or Cancel, so no real modal loop is left waiting.
  static void AnswerSettings(ScriptedPrompts& prompts, const QString& command,
                             const QString& params, bool ok) {
    prompts.OnDialog<TFormWeatherActualize>([=](TFormWeatherActualize& form) {
      EXPECT_EQ(form.windowTitle(), "Weather data actualize");
      Child<QLineEdit>(&form, "EditApplication")->setText(command);
      Child<QLineEdit>(&form, "EditParameters")->setText(params);
      Child<QPushButton>(&form, ok ? "btnOK" : "btnCancel")->click();
    });
  }

  QTemporaryDir settings_;
  std::vector<std::string> messages_;
  std::vector<std::string> calls_;
  MessageSink previousSink_;
};

// The connection is closed while the program starts and reopened after it,
// whether the start works or not; a failed start is reported.
TEST_F(WeatherActualizeTest, StartClosesAndReopensTheDatabaseAndReportsFailure) {
  // This path is expected to be missing, so the detached start fails. The name
  // "xylor-weather-update" is then looked for in the error text.
  const QString missing = QStringLiteral("/nonexistent/xylor-weather-update");
  const struct {
    const char* id;
    bool open;
    QString program;
    bool started;
    std::vector<std::string> calls;
  } cases[] = {
      {"open, started", true, QStringLiteral("/bin/true"), true, {"close", "reopen"}},
      {"closed, started", false, QStringLiteral("/bin/true"), true, {"closed already"}},
      {"open, missing program", true, missing, false, {"close", "reopen"}},
      {"closed, missing program", false, missing, false, {"closed already"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    calls_.clear();
    messages_.clear();
    EXPECT_EQ(StartWeatherActualize(c.program, QStringLiteral("-x \"a b\""), Hooks(c.open)),
              c.started);
    // Whether the start works or fails, an open connection gives "close" then "reopen", and a
    // closed one gives only "closed already".
    EXPECT_EQ(calls_, c.calls);
    if (c.started) {
      EXPECT_TRUE(messages_.empty());
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_NE(messages_[0].find("xylor-weather-update"), std::string::npos) << messages_[0];
    }
  }
}

// The parameters reach the program as the words of a command line and nothing
// else: no shell splits, expands or chains them.
TEST_F(WeatherActualizeTest, ParametersArePassedAsWordsWithoutAShell) {
  const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
  ASSERT_FALSE(touch.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path();
  // The parameters hold a quoted word with a blank, a semicolon, a literal $HOME and a run of
  // quotes. If there is no shell, each of the four becomes one file name exactly as listed in
  // expected.
  const QString params =
      QStringLiteral("\"%1/with blank\" %1/semi;colon %1/$HOME \"%1/x\"\"\"\"y\"").arg(d);
  ASSERT_TRUE(StartWeatherActualize(touch, params, Hooks(true)));
  const QStringList expected = {"semi;colon", "$HOME", "with blank", "x\"y"};
  QDeadlineTimer deadline(10000);
  // startDetached returns before touch has run, so the test polls the folder every 20 ms for up to
  // 10 seconds until all files exist.
  while (QDir(d).entryList(QDir::Files).size() < expected.size() && !deadline.hasExpired()) {
    QThread::msleep(20);
  }
  // Both lists are sorted by name, so the comparison does not depend on the order in which touch
  // made the files.
  QStringList made = QDir(d).entryList(QDir::Files, QDir::Name);
  QStringList sortedExpected = expected;
  sortedExpected.sort();
  EXPECT_EQ(made, sortedExpected);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(WeatherActualizeTest, SettingsDialogReplacesOnOkOnly) {
  QString command = QStringLiteral("/opt/update");
  QString params = QStringLiteral("-a");
  {
    ScriptedPrompts prompts;
    // Cancel must leave both strings untouched, even though the dialog's edits were changed.
    AnswerSettings(prompts, "/opt/other", "-b", false);
    EXPECT_FALSE(WeatherSettings(command, params));
    EXPECT_EQ(command, "/opt/update");
    EXPECT_EQ(params, "-a");
  }
  {
    ScriptedPrompts prompts;
    // The dialog must open with the current texts filled in. Only the parameters change here, and
    // the command has to come back as it was.
    prompts.OnDialog<TFormWeatherActualize>([](TFormWeatherActualize& form) {
      EXPECT_EQ(Child<QLineEdit>(&form, "EditApplication")->text(), "/opt/update");
      EXPECT_EQ(Child<QLineEdit>(&form, "EditParameters")->text(), "-a");
      Child<QLineEdit>(&form, "EditParameters")->setText("--all \"x y\"");
      Child<QPushButton>(&form, "btnOK")->click();
    });
    EXPECT_TRUE(WeatherSettings(command, params));
    EXPECT_EQ(command, "/opt/update");
    EXPECT_EQ(params, "--all \"x y\"");
  }
}

TEST_F(WeatherActualizeTest, SelectApplicationFillsTheEditUnlessCancelled) {
  TFormWeatherActualize form(QStringLiteral("/opt/update"), QString());
  ScriptedPrompts prompts;
  // The first file chooser answers with an empty string, as if cancelled, so the command edit must
  // keep "/opt/update". The second answer replaces it.
  prompts.OnOpenFileName([](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Select application");
    EXPECT_EQ(filters.last(), "Any file (*)");
    return QString();
  });
  prompts.OnOpenFileName(
      [](const QString&, const QStringList&) { return QStringLiteral("/usr/bin/fetch"); });
  auto* browse = Child<QToolButton>(&form, "btnSelectApplication");
  browse->click();
  EXPECT_EQ(form.Command(), "/opt/update");
  browse->click();
  EXPECT_EQ(form.Command(), "/usr/bin/fetch");
}

TEST_F(WeatherActualizeTest, ButtonEditsOnRightClickAndAsksForAMissingCommandOnClick) {
  QPushButton button(QStringLiteral("Weather data actualize"));
  // The button becomes the actualizer's parent, so it is deleted with the button at the end of the
  // test.
  auto* weather = new WeatherActualizer(&button, Hooks(true));
  QSignalSpy changed(weather, &WeatherActualizer::SettingsChanged);
  {
    // No command: the settings are asked; cancelled, nothing starts.
    ScriptedPrompts prompts;
    // The command starts out empty, so a click opens the settings first. Cancel leaves it empty,
    // and Actualize returns before touching the hooks.
    AnswerSettings(prompts, "/bin/true", "", false);
    button.click();
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(changed.count(), 0);
  }
  {
    // Asked and given: the program starts at once.
    ScriptedPrompts prompts;
    // OK stores the command through EditSettings, which also remembers it as confirmed. No
    // confirmation box appears, and the start closes and reopens the database.
    AnswerSettings(prompts, "/bin/true", "-v", true);
    button.click();
    EXPECT_EQ(calls_, (std::vector<std::string>{"close", "reopen"}));
    ASSERT_EQ(changed.count(), 1);
    // The signal's first argument is the new command; the second, the parameters, is read back
    // through Params().
    EXPECT_EQ(changed.at(0).at(0).toString(), "/bin/true");
    EXPECT_EQ(weather->Params(), "-v");
  }
  {
    // A right click edits without starting.
    calls_.clear();
    ScriptedPrompts prompts;
    // The button's context menu policy is CustomContextMenu, so this event emits
    // customContextMenuRequested, which runs EditSettings and not Actualize.
    AnswerSettings(prompts, "/nonexistent/xylor-weather-update", "", true);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(4, 4),
                                 button.mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(&button, &rightClick);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(weather->Command(), "/nonexistent/xylor-weather-update");
    EXPECT_EQ(changed.count(), 2);
  }
  // A click now starts the (missing) program without asking, and says so.
  button.click();
  // The right-click edit confirmed this command, so no box appears. The start fails, yet the
  // database is still closed and reopened, and one message names the program.
  EXPECT_EQ(calls_, (std::vector<std::string>{"close", "reopen"}));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("xylor-weather-update"), std::string::npos) << messages_[0];
}

// A command that came with a model folder runs only after the user saw the
// program and its arguments and said Yes; the answer is remembered for that
// model and that exact command, and nothing runs through a shell.
TEST_F(WeatherActualizeTest, CommandOfAModelFolderRunsOnlyOnceConfirmed) {
  const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
  ASSERT_FALSE(touch.isEmpty());
  QTemporaryDir dir;
  const QString made = dir.filePath("made by update");
  QPushButton button(QStringLiteral("Weather data actualize"));
  // Hooks(false) logs "closed already" only when StartWeatherActualize runs, so an empty calls_
  // means the program never started.
  auto* weather = new WeatherActualizer(&button, Hooks(false));
  // SetSettings stores the texts without remembering them, so the first click has to ask.
  weather->SetSettings(touch, "\"" + made + "\"");
  struct Step {
    const char* id;
    QString model;
    QString params;
    std::optional<QMessageBox::StandardButton> answer;  // nullopt: not asked
    bool started;
  } steps[] = {
      {"unknown: asked, No", "/models/A", "\"" + made + "\"", QMessageBox::No, false},
      {"asked again, Yes", "/models/A", "\"" + made + "\"", QMessageBox::Yes, true},
      {"confirmed: not asked", "/models/A", "\"" + made + "\"", std::nullopt, true},
      {"another model", "/models/B", "\"" + made + "\"", QMessageBox::No, false},
      {"another command text", "/models/A", "\"" + made + "\" -c", QMessageBox::No, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.id);
    // The confirmation key depends on the model folder, the command and the parameters, so
    // changing any one of them in a step has to bring the question back.
    weather->SetModel(step.model);
    weather->SetSettings(touch, step.params);
    calls_.clear();
    ScriptedPrompts prompts;
    if (step.answer) {
      prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
        EXPECT_EQ(box.objectName(), "ConfirmWeatherCommand");
        EXPECT_TRUE(box.text().contains(step.model)) << box.text().toStdString();
        // The program stands alone on its own line of the box text, between newlines.
        EXPECT_TRUE(box.text().contains("\n" + touch + "\n")) << box.text().toStdString();
        // The quoted parameter is split into a single argument that keeps its blank, and it is
        // shown in brackets on an indented line.
        EXPECT_TRUE(box.text().contains("  [" + made + "]\n")) << box.text().toStdString();
        box.button(*step.answer)->click();
      });
    }
    button.click();
    EXPECT_EQ(calls_.empty(), !step.started);
    if (step.started) {
      // The start is detached, so the test waits up to 10 seconds for touch to create the file.
      QDeadlineTimer deadline(10000);
      while (!QFileInfo::exists(made) && !deadline.hasExpired()) {
        QThread::msleep(20);
      }
    }
    EXPECT_EQ(QFileInfo::exists(made), step.started);
    // The file is removed so the next step's check starts with no file.
    QFile::remove(made);
  }
  // Every start in this test uses an existing program, so no error is reported.
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace xylor::desktop

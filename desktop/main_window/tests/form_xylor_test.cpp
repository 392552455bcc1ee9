// The main window offscreen on a copy of the demo model, in a home of its own
// (see main below): its controls, the model's settings read at start and
// saved on close, the runs drawn into the graph window and the result grid,
// the position rules, bad input, and the buttons that hand over to others.
#include "desktop/main_window/form_xylor.h"
#include "desktop/outlook/form_outlook.h"
#include "modellib/season_outlook.h"

#include <gtest/gtest.h>

#include <csignal>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>

#include <atomic>

#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/settings/app_directories.h"
#include "common/ui/select_case.h"
#include "common/ui/select_directory.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/ui/form_sel_tables.h"
#include "dbtools/ui/form_set_query.h"
#include "dbtools/ui/form_table.h"
#include "desktop/main_window/termination.h"
#include "desktop/model_selection/form_select_model.h"
#include "desktop/model_selection/weather_actualize.h"
#include "desktop/side_windows/form_time_forecast.h"
#include "model/model_params.h"
#include "model/sun_library.h"

namespace xylor::desktop {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Set by main to the "models/Demo/" folder under the test home's application data, the only entry
// main writes into modellist.ini. SetUp deletes and rebuilds it before every test. It ends in "/",
// and the tests append file names to it directly, so that slash must stay.
QString gModelDir;  // the demo model's copy named by the model list

// Model settings template. QString::arg replaces every %1 with gModelDir, so both DatabasePath and
// DEM point into the model copy. OwnKey is a key the window has no control for; the save test
// checks that it survives. Several tests compare against these values: StartDay 92, K 557,
// altitude 250, SunCalc 0 (global radiation), lambda 16.6 and phi 49.2.
const char* const kIniVals =
    "DatabasePath=%1\nStartDay=92\nparameter_K=557\nStandardAltitude=250\nSunCalc=0\n"
    "DEM=%1dem.asc\nGeoLambda=16.6\nGeoPhi=49.2\nOwnKey=kept\n";

// A file that cannot be opened reads as an empty string, so a missing file and an empty file look
// the same to the callers; the bytes are decoded as UTF-8.
QString ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// WriteOnly truncates an existing file. The result is true when the file opened and the write did
// not report an error.
bool WriteFile(const QString& path, const QString& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

// Registers a handler for the next message box the prompts catch. It checks only that the text
// starts with start, so callers pass just the stable head of a longer message. Accepting the box
// lets the code that raised it go on.
void ExpectMessage(ScriptedPrompts& prompts, const QString& start) {
  prompts.OnDialog<QMessageBox>([start](QMessageBox& box) {
    EXPECT_TRUE(box.text().startsWith(start)) << "message \"" << box.text().toStdString()
                                              << "\", expected \"" << start.toStdString() << "\"";
    box.accept();
  });
}

// Lists the graph window's series in chart order, which is the order the runs added them. It is
// empty when there is no graph window. qobject_cast yields nullptr for a series that is not a line
// series, so entries can be null; the tests check each one before use.
QList<QLineSeries*> GraphSeries() {
  QList<QLineSeries*> list;
  if (FormGraph != nullptr) {
    for (QAbstractSeries* s : FormGraph->Chart()->series()) {
      list.append(qobject_cast<QLineSeries*>(s));
    }
  }
  return list;
}

// Every test gets a freshly copied model and hooks that open the first model of the list without a
// dialog. The helpers below are static, so the tests can use them on any form they build.
class FormXYLOR : public ::testing::Test {
 protected:
  // Removing the folder first drops whatever an earlier test left: rewritten settings, a changed
  // Weather.sql, or a directory standing in a file's name.
  void SetUp() override {
    // A fresh copy of the model for every test, and a fresh chart.
    QDir(gModelDir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(gModelDir));
    // Weather data, weather query and elevation grid come from the source tree. IniVals.ini is
    // written from kIniVals instead, so its values are the ones the tests expect.
    const QString demo = QStringLiteral(XYLOR_SOURCE_DIR "/demo/model/");
    for (const char* file : {"Weather.sql", "weather.dbf", "dem.asc"}) {
      ASSERT_TRUE(QFile::copy(demo + file, gModelDir + file));
    }
    ASSERT_TRUE(WriteFile(gModelDir + "IniVals.ini", QString(kIniVals).arg(gModelDir)));
    // Deletes the previous test's graph window, so series counts and graph checks see only this
    // test's runs.
    delete FormGraph;
    // Hooks are global and tests replace single members of them. Resetting both lines here keeps
    // one test's lambdas, which capture its locals by reference, from being called in the next
    // test.
    Hooks() = MainWindowHooks();
    Hooks().SelectModel = FirstModelOfList;
  }

  // A started window on the demo model, year 2024.
  std::unique_ptr<TFormXYLOR> Started() {
    // FormActivate starts the background search for the latest weather year, so the wait must
    // follow it. The year is set afterwards, because the end of the search writes the year edit.
    auto form = std::make_unique<TFormXYLOR>();
    form->FormActivate();
    WaitForWeather(*form);
    SetEdit(*form, "EditYear", "2024");
    return form;
  }

  // Until the background search for the latest weather year has ended.
  static void WaitForWeather(TFormXYLOR& form) {
    // The spy is made only while a search runs: a spy made after WeatherLoaded was already sent
    // would wait the full 60 s and fail.
    if (form.WeatherLoading()) {
      QSignalSpy loaded(&form, &TFormXYLOR::WeatherLoaded);
      ASSERT_TRUE(loaded.wait(60000)) << "the weather search never ended";
    }
  }

  // QLineEdit::setText does not emit editingFinished. The form takes a typed value only on that
  // signal, as the double-click check in ControlsCaptionsHintsAndDefaults shows, so emitting it by
  // hand stands for the user leaving the edit. A failing ASSERT here returns from SetEdit only,
  // not from the test.
  static void SetEdit(TFormXYLOR& form, const char* name, const QString& text) {
    auto* edit = Child<QLineEdit>(&form, name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
    Q_EMIT edit->editingFinished();
  }

  // Flattens the first two columns row by row into stage, date, stage, date. A cell without an
  // item reads as empty, so a grid cleared down to one row gives {"", ""}; the tests use that as
  // the sign of "no results".
  static QStringList GridTexts(TFormXYLOR& form) {
    auto* grid = Child<QTableWidget>(&form, "GridRes");
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r) {
      for (int c = 0; c < 2; ++c) {
        texts.append(grid->item(r, c) ? grid->item(r, c)->text() : QString());
      }
    }
    return texts;
  }
};

// A window that was never activated: captions, tool tips, label buddies, context menu and
// defaults. No model is read yet.
TEST_F(FormXYLOR, ControlsCaptionsHintsAndDefaults) {
  TFormXYLOR form;
  EXPECT_EQ(form.windowTitle(), "XYLOR");
  struct Control {
    const char* name;
    // For buttons whose caption is not checked, only the tool tip is compared.
    const char* caption;  // button text; nullptr: not checked
    const char* hint;
  } buttons[] = {
      {"btnInfo", nullptr, "Application info"},
      {"btnWeb", "WEB", "On-line help"},
      {"btnWeatherActualize", "Weather data &actualize", ""},
      {"btnStartSunLight", nullptr, "Sun light duration on start day (h)"},
      {"btnDEM", "DEM", "DEM setting"},
      {"btnOtherTable", nullptr, "Open other table"},
      {"btnGetGeo", "->", "Import geo position from table"},
      {"btnOpenPath", nullptr, "db/dbf directory select"},
      {"btnMSSQL", "SQL", "MS SQL server (setting ini file select)"},
      {"btnTestSun", nullptr, "Test sun duration"},
      {"btnTwoWeights", "&Weights", ""},
      {"btnShowData", "Show &data", ""},
      {"btnOutlook", "Out&look", "The rest of the season with each past year's weather"},
      {"btnChangeModel", "Change &model", ""},
      {"btnCalculate", "&Calculate", "Run the model (Return)"},
      {"btnForecast", "&Forecast", ""},
  };
  // SCOPED_TRACE names the button in any failure inside the loop. The ASSERT stops the test at the
  // first button that is missing.
  for (const Control& c : buttons) {
    SCOPED_TRACE(c.name);
    auto* button = Child<QPushButton>(&form, c.name);
    ASSERT_NE(button, nullptr);
    if (c.caption != nullptr) {
      EXPECT_EQ(button->text(), c.caption);
    }
    EXPECT_EQ(button->toolTip(), c.hint);
  }
  // Before a model is opened the model button is hidden. StartReadsTheFirstModelOfTheList shows it
  // visible after the start.
  EXPECT_TRUE(Child<QPushButton>(&form, "btnChangeModel")->isHidden());
  EXPECT_FALSE(Child<QPushButton>(&form, "btnForecast")->isEnabled());
  EXPECT_TRUE(Child<QLineEdit>(&form, "EditDatabasePath")->isReadOnly());
  EXPECT_EQ(Child<QLineEdit>(&form, "EditTargetAltit")->text(), "0");
  // Until a model's weather is searched, the year edit holds the calendar year of the machine's
  // clock.
  EXPECT_EQ(Child<QLineEdit>(&form, "EditYear")->text(),
            QString::number(QDate::currentDate().year()));
  EXPECT_TRUE(Child<QCheckBox>(&form, "cbInfestationIndex")->isChecked());
  EXPECT_EQ(Child<QCheckBox>(&form, "cbInfestationIndex")->text(), "Infest. index");
  EXPECT_FALSE(Child<QCheckBox>(&form, "cbDayLength")->isChecked());
  EXPECT_EQ(Child<QCheckBox>(&form, "cbDayLength")->text(), "Rel. day length");
  EXPECT_EQ(Child<QGroupBox>(&form, "rgSun")->title(), "Sun calculation");
  EXPECT_EQ(Child<QGroupBox>(&form, "PanelGeo")->title(), "Geo position:");
  EXPECT_EQ(Child<QRadioButton>(&form, "rgSun0")->text(), "Global radiation");
  EXPECT_EQ(Child<QRadioButton>(&form, "rgSun1")->text(), "Sun duration");
  ASSERT_NE(Child<QPlainTextEdit>(&form, "MemoSelect"), nullptr);
  // The empty string is the separator's text, between the edit actions and the file actions.
  QStringList menu;
  for (QAction* a : Child<QPlainTextEdit>(&form, "MemoSelect")->actions()) {
    menu << a->text();
  }
  EXPECT_EQ(menu,
            (QStringList{"Undo", "Cut", "Copy", "Paste", "", "Load from file", "Save to file"}));

  // The labels name their edits.
  const std::pair<const char*, const char*> labels[] = {
      {"EditStartDay", "Start day"},
      {"EditK", "Parameter K"},
      {"EditYear", "Year"},
      {"EditDayLength", "Day length (h)"},
      {"EditGlag", "G lag"},
      {"EditRadPrc", "Radiation %"},
      {"EditLambda", "Lambda (E)"},
      {"EditPhi", "Phi (N)"},
      {"EditStAltit", "Altitude (m)"},
      {"EditTargetAltit", "Target altitude (m)"},
      {"EditDegPerMavg", "Incr Tavg (°/m)"},
      {"EditDegPerMmax", "Incr Tmax (°/m)"},
      {"EditDatabasePath", "Weather data - database - select:"},
  };
  // A label counts only when its buddy is this edit and its text matches. found stays true once
  // set, so one matching label among all of the window's labels is enough.
  for (const auto& [edit, text] : labels) {
    SCOPED_TRACE(edit);
    bool found = false;
    for (QLabel* label : form.findChildren<QLabel*>()) {
      found = found || (label->buddy() == Child<QLineEdit>(&form, edit) && label->text() == text);
    }
    EXPECT_TRUE(found);
  }

  // Double-click defaults take effect when the edit is left.
  const std::pair<const char*, const char*> defaults[] = {
      {"EditStartDay", "92"}, {"EditK", "557.0"},           {"EditDayLength", "14.5"},
      {"EditGlag", "0.0"},    {"EditDegPerMavg", "-0.005"}, {"EditDegPerMmax", "-0.0107"},
  };
  // K is first committed as 1, so the default the double-click writes (text "557.0") is seen to
  // stay uncommitted. Params.K is still 1 at the next check and becomes 557 only after
  // editingFinished.
  SetEdit(form, "EditK", "1");
  for (const auto& [name, text] : defaults) {
    SCOPED_TRACE(name);
    auto* edit = Child<QLineEdit>(&form, name);
    // "7" is replaced by every default, so each comparison proves that the double-click wrote the
    // text.
    edit->setText("7");
    QTest::mouseDClick(edit, Qt::LeftButton);
    EXPECT_EQ(edit->text(), text);
  }
  EXPECT_EQ(form.Setup().Params.K, 1);
  Q_EMIT Child<QLineEdit>(&form, "EditK")->editingFinished();
  EXPECT_EQ(form.Setup().Params.K, 557);

  // An empty "Radiation %" becomes 100.
  SetEdit(form, "EditRadPrc", "50");
  EXPECT_EQ(form.RadiationFactor(), 0.5);
  SetEdit(form, "EditRadPrc", "");
  EXPECT_EQ(Child<QLineEdit>(&form, "EditRadPrc")->text(), "100");
  EXPECT_EQ(form.RadiationFactor(), 1);
}

// After the start the form shows the Demo model, its settings and its query, read from the copy
// that SetUp made.
TEST_F(FormXYLOR, StartReadsTheFirstModelOfTheList) {
  auto form = Started();
  EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
  EXPECT_EQ(form->ModelDirectory(), gModelDir);
  EXPECT_FALSE(Child<QPushButton>(form.get(), "btnChangeModel")->isHidden());
  // Kind 0 is a directory of table files, given by DatabasePath. The missing settings file test
  // shows kind 1 after the SQL button.
  EXPECT_EQ(form->DatabaseKind(), 0);
  EXPECT_EQ(form->DatabasePath(), gModelDir);
  EXPECT_TRUE(form->Database().isOpen());
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditK")->text(), "557");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditStAltit")->text(), "250");
  EXPECT_EQ(form->Setup().Params.StandardAltitude, 250);
  // The parameters are those the one setup reader reads for the desktop; the
  // coefficient set is the program's ("Valmor" from the start).
  SetupError failure;
  // Reads the same folder through the shared setup reader, independently of the form. Comparing
  // Params ties the window's reading to that reader, key by key.
  const auto setup = LoadModelSetup(gModelDir, SetupReader::Desktop, &failure);
  ASSERT_TRUE(setup);
  EXPECT_EQ(form->Setup().Params, setup->Params);
  EXPECT_EQ(form->Setup().CoefficientSet, 1);
  // Exact double equality holds because both sides come from the same decimal text, "16.6" and
  // "49.2", in kIniVals.
  EXPECT_EQ(form->Lambda(), 16.6);
  EXPECT_EQ(form->Phi(), 49.2);
  EXPECT_TRUE(Child<QPlainTextEdit>(form.get(), "MemoSelect")->toPlainText().startsWith("SELECT"));
  // SunCalc=0 in kIniVals checks the global radiation button and hides the sun test button.
  // Clicking "Sun duration" sets SunCalc 1, shows the button and switches the group's tool tip.
  EXPECT_TRUE(Child<QRadioButton>(form.get(), "rgSun0")->isChecked());
  EXPECT_EQ(Child<QGroupBox>(form.get(), "rgSun")->toolTip(),
            "Global radiation (Wh/m2) in field E_Wh_m2");
  EXPECT_TRUE(Child<QPushButton>(form.get(), "btnTestSun")->isHidden());
  Child<QRadioButton>(form.get(), "rgSun1")->click();
  EXPECT_EQ(form->Setup().Params.SunCalc, 1);
  EXPECT_FALSE(Child<QPushButton>(form.get(), "btnTestSun")->isHidden());
  EXPECT_EQ(Child<QGroupBox>(form.get(), "rgSun")->toolTip(),
            "Duration of sunshine (h) in field Sun_h");
  // The sun-position library must be loaded by the start, before any run or position call.
  EXPECT_TRUE(SunLibraryLoaded());
}

// The start opens a model unasked; "Change model" asks in the "Select
// model" window.
TEST_F(FormXYLOR, ModelChosenInTheSelectionWindow) {
  // The real selection window, not FirstModelOfList, so the dialog handler below drives it.
  Hooks().SelectModel = SelectModelWindow;
  auto form = Started();
  EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
  ScriptedPrompts prompts;
  // The list holds only Demo (see main), so row 0 is the model already in use. The title and
  // folder must stay the same.
  prompts.OnDialog<TFormSelectModel>([](TFormSelectModel& d) {
    auto* grid = Child<QTableWidget>(&d, "GridModels");
    ASSERT_NE(grid, nullptr);
    grid->setCurrentCell(0, 0);
    Child<QPushButton>(&d, "btnSelect")->click();
  });
  Child<QPushButton>(form.get(), "btnChangeModel")->click();
  EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
  EXPECT_EQ(form->ModelDirectory(), gModelDir);
}

// "Select model" opens on the model in use; cancelling it in any way keeps
// that model, never the first of the list.
TEST_F(FormXYLOR, CancelledSelectionKeepsTheModel) {
  // A sibling of the model folder, models/Other/. It has only a settings file, and K 600 there
  // tells it apart from Demo.
  const QString other = gModelDir + "../Other/";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(WriteFile(other + "IniVals.ini", "parameter_K=600\n"));
  // Two levels up from models/Demo/ is the application data folder. absoluteFilePath resolves the
  // "..", so the path names the file main wrote. It is saved here and written back at the end, so
  // later tests again see a list with Demo alone.
  const QString list = QFileInfo(gModelDir + "../../modellist.ini").absoluteFilePath();
  const QString listBefore = ReadFile(list);
  ASSERT_TRUE(WriteFile(list, "Demo=" + gModelDir + "\nOther=" + other + "\n"));
  Hooks().SelectModel = SelectModelWindow;
  auto form = Started();
  ASSERT_EQ(form->windowTitle(), "XYLOR [Demo]");
  ScriptedPrompts prompts;
  // The first selection starts on row 0, Demo in use, and picks row 1, Other, so that the cancels
  // below have a model other than the list's first to keep.
  prompts.OnDialog<TFormSelectModel>([](TFormSelectModel& d) {
    EXPECT_EQ(Child<QTableWidget>(&d, "GridModels")->currentRow(), 0);
    Child<QTableWidget>(&d, "GridModels")->setCurrentCell(1, 0);
    Child<QPushButton>(&d, "btnSelect")->click();
  });
  Child<QPushButton>(form.get(), "btnChangeModel")->click();
  ASSERT_EQ(form->windowTitle(), "XYLOR [Other]");
  // Two ways of closing without a choice; each must behave like a Cancel button.
  const std::pair<const char*, std::function<void(QDialog&)>> ways[] = {
      {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"close button", [](QDialog& d) { d.close(); }},
  };
  for (const auto& [way, cancel] : ways) {
    SCOPED_TRACE(way);
    // cancel is captured by reference. That is sound because the handler runs inside the click
    // below, within this iteration. Row 1 proves the window opened on Other, the model in use.
    prompts.OnDialog<TFormSelectModel>([&cancel](TFormSelectModel& d) {
      EXPECT_EQ(Child<QTableWidget>(&d, "GridModels")->currentRow(), 1);
      cancel(d);
    });
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    EXPECT_EQ(form->windowTitle(), "XYLOR [Other]");
    EXPECT_EQ(form->ModelDirectory(), other);
    // K still 600 shows that Other's settings were not read again from Demo's folder.
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditK")->text(), "600");
  }
  form->close();
  ASSERT_TRUE(WriteFile(list, listBefore));
  QDir(other).removeRecursively();
}

// A chosen model whose folder is missing brings a message and a second selection, not a broken
// window.
TEST_F(FormXYLOR, MissingModelDirectoryAsksAgain) {
  auto form = Started();
  int asked = 0;
  // The first call returns a folder that does not exist; every later call returns Demo. asked
  // counts the calls.
  Hooks().SelectModel = [&](QWidget*, const QString& list) -> std::optional<ModelChoice> {
    EXPECT_TRUE(list.endsWith("modellist.ini"));
    return ++asked == 1 ? ModelChoice{"Gone", gModelDir + "../gone/"}
                        : ModelChoice{"Demo", gModelDir};
  };
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "Selected model directory does not exist.");
  Child<QPushButton>(form.get(), "btnChangeModel")->click();
  // Exactly two selections: one refused, one taken after the message.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
}

// A user without a model list is offered the demo model or a model of the
// user's own, never left with a window that can calculate nothing; "Later"
// leaves the offer on "Change model".
TEST_F(FormXYLOR, AccountWithoutModelListIsOfferedAModel) {
  // cleanPath removes "models/Demo/.." and leaves the application data folder, where the model
  // list lies.
  Hooks().SelectModel = SelectModelWindow;
  const QString appData = QDir::cleanPath(gModelDir + "../..") + "/";
  const QString list = appData + "modellist.ini";
  const QString listBefore = ReadFile(list);
  struct Case {
    const char* route;
    std::function<void(ScriptedPrompts&)> answer;
    const char* title;
  } cases[] = {
      // The installer keeps the files of the demo's folder that are there.
      {"demo",
       [](ScriptedPrompts& p) {
         p.OnDialog<QMessageBox>(
             [](QMessageBox& box) { Child<QPushButton>(&box, "btnInstallDemo")->click(); });
       },
       "XYLOR [Demo]"},
      {"own",
       [](ScriptedPrompts& p) {
         p.OnDialog<QMessageBox>(
             [](QMessageBox& box) { Child<QPushButton>(&box, "btnAddModel")->click(); });
         p.OnDialog<TFormSelectModel>([](TFormSelectModel& d) {
           Child<QPushButton>(&d, "btnAdd")->click();
           Child<QPushButton>(&d, "btnSelect")->click();
         });
         p.OnDialog<TFormSelectDirectory>([](TFormSelectDirectory& d) {
           Child<QLineEdit>(&d, "EditDir")->setText(gModelDir);
           d.accept();
         });
         p.OnDialog<QInputDialog>([](QInputDialog& d) {
           d.setTextValue("Mine");
           d.accept();
         });
       },
       "XYLOR [Mine]"},
  };
  // Each case deletes the list. It is written back at the end of the case, so the next case's
  // remove succeeds again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    ASSERT_TRUE(QFile::remove(list));
    ScriptedPrompts prompts;
    // At the start the message is answered "Later", so the form opens with no model: a bare title
    // and the change-model button shown.
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_EQ(box.objectName(), "NoModelListBox");
      EXPECT_TRUE(box.text().startsWith("There is no model list in ")) << box.text().toStdString();
      Child<QPushButton>(&box, "btnLater")->click();
    });
    auto form = Started();
    EXPECT_EQ(form->windowTitle(), "XYLOR");
    ASSERT_FALSE(Child<QPushButton>(form.get(), "btnChangeModel")->isHidden());
    // Queues the answers for the dialogs that the change-model click opens on this case's route.
    c.answer(prompts);
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    EXPECT_EQ(form->windowTitle(), c.title);
    // Both routes end in gModelDir: the demo install writes into models/Demo/, and the own route
    // types that same folder.
    EXPECT_EQ(form->ModelDirectory(), gModelDir);
    EXPECT_TRUE(QFileInfo::exists(list));
    ASSERT_TRUE(form->Database().isOpen());
    WaitForWeather(*form);
    SetEdit(*form, "EditYear", "2024");
    // A run that enables Forecast proves the model now opened can really calculate.
    Child<QPushButton>(form.get(), "btnCalculate")->click();
    EXPECT_TRUE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
    form->close();
    ASSERT_TRUE(WriteFile(list, listBefore));
  }
}

// A key the next model's file lacks takes its default; the next save writes
// that default, never the previous model's value, into the file.
TEST_F(FormXYLOR, MissingKeysTakeTheirDefaultsNotThePreviousModels) {
  // "Win" has a settings file with only an altitude and SunCalc; "Bare" has no settings file at
  // all.
  struct Case {
    const char* name;
    const char* iniVals;  // nullptr: the model has no "IniVals.ini"
    const char* altitude;
  } cases[] = {{"Win", "StandardAltitude=300\nSunCalc=0\n", "300"}, {"Bare", nullptr, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts afresh on Demo, which the previous iteration left saved.
    auto form = Started();
    const QString win = gModelDir + "../" + c.name + "/";
    QDir(win).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(win));
    if (c.iniVals != nullptr) {
      ASSERT_TRUE(WriteFile(win + "IniVals.ini", c.iniVals));
    }
    // Non-default values typed on Demo. They are the values that must not leak into the next
    // model.
    for (const auto& [edit, text] :
         std::initializer_list<std::pair<const char*, const char*>>{{"EditStartDay", "100"},
                                                                    {"EditK", "600"},
                                                                    {"EditGlag", "0.5"},
                                                                    {"EditDayLength", "13"},
                                                                    {"EditDegPerMavg", "-0.006"},
                                                                    {"EditDegPerMmax", "-0.02"}}) {
      SetEdit(*form, edit, text);
    }
    // c is captured by reference; the hook is called only during the click below, within this
    // iteration.
    Hooks().SelectModel = [&](QWidget*, const QString&) {
      return std::optional<ModelChoice>(ModelChoice{c.name, win});
    };
    // The change saves Demo with the typed values (its Glag 0.5 is checked at the end), then reads
    // the new model.
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    ASSERT_EQ(form->windowTitle(), QString("XYLOR [") + c.name + "]");
    // Keys the new file lacks: no database path, and both coordinates 0.
    EXPECT_TRUE(form->DatabasePath().isEmpty());
    EXPECT_EQ(form->Lambda(), 0);
    EXPECT_EQ(form->Phi(), 0);
    form->close();
    // Closing saves the new model. For "Bare" this save creates IniVals.ini.
    KeyValueList saved;
    ASSERT_TRUE(saved.LoadFromFile(win + "IniVals.ini", nullptr));
    // These are the defaults the double-click writes in ControlsCaptionsHintsAndDefaults, not the
    // 100, 600, 0.5, 13, -0.006 and -0.02 typed on Demo. The altitude is the file's 300 for "Win"
    // and the default 0 for "Bare".
    const std::pair<const char*, const char*> expected[] = {
        {"StartDay", "92"},       {"parameter_K", "557"},   {"parameter_Glag", "0"},
        {"parDayLength", "14.5"}, {"DegPerMavg", "-0.005"}, {"DegPerMmax", "-0.0107"},
        {"GeoLambda", "0"},       {"GeoPhi", "0"},          {"StandardAltitude", c.altitude},
    };
    for (const auto& [key, value] : expected) {
      EXPECT_EQ(saved.Value(key), value) << key;
    }
    // The model left kept its own values.
    KeyValueList demo;
    ASSERT_TRUE(demo.LoadFromFile(gModelDir + "IniVals.ini", nullptr));
    EXPECT_EQ(demo.Value("parameter_Glag"), "0.5");
    QDir(win).removeRecursively();
  }
}

// A save that fails leaves the user on the model with the edits, until the
// user chooses to discard them; retrying after the cause is gone saves.
TEST_F(FormXYLOR, FailedSaveStaysOnTheModel) {
  // The failed save is provoked by a directory in place of Demo's settings file, and the answers
  // to its message are walked one by one.
  auto form = Started();
  const QString other = gModelDir + "../Other/";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(WriteFile(other + "IniVals.ini", "parameter_K=600\nStandardAltitude=700\n"));
  Hooks().SelectModel = [&](QWidget*, const QString&) {
    return std::optional<ModelChoice>(ModelChoice{"Other", other});
  };
  // An unsaved edit, so that leaving Demo has something to save.
  SetEdit(*form, "EditK", "612");
  // The settings file cannot be replaced while a directory holds its name.
  const QString ini = gModelDir + "IniVals.ini";
  ASSERT_TRUE(QFile::remove(ini));
  ASSERT_TRUE(QDir().mkdir(ini));
  // Queues one handler for the failure message. It checks the head of the text, which names the
  // model and the file, runs before (if given) just before answering, and clicks the wanted
  // button. The capture by value keeps ini, button and before alive after this call returns.
  const auto answer = [&](ScriptedPrompts& prompts, QMessageBox::StandardButton button,
                          std::function<void()> before = {}) {
    prompts.OnDialog<QMessageBox>([=](QMessageBox& box) {
      EXPECT_TRUE(box.text().startsWith(
          "The settings of model Demo could not be saved: Cannot save " + ini))
          << box.text().toStdString();
      if (before) {
        before();
      }
      QAbstractButton* choice = box.button(button);
      ASSERT_NE(choice, nullptr) << "no such choice";
      choice->click();
    });
  };
  {
    ScriptedPrompts prompts;
    // Cancel: the change is dropped, and the window stays on Demo with the typed 612 and its
    // database open.
    answer(prompts, QMessageBox::Cancel);
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
    EXPECT_EQ(form->ModelDirectory(), gModelDir);
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditK")->text(), "612");
    EXPECT_TRUE(form->Database().isOpen());
  }
  {
    SCOPED_TRACE("closing asks too");
    ScriptedPrompts prompts;
    answer(prompts, QMessageBox::Cancel);
    // Shown first, so that isVisible below tells whether the refused close left the window open.
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
  }
  {
    ScriptedPrompts prompts;
    // The blocking directory is removed inside the handler, just before Retry. The retried save
    // then writes the file, and the change goes on to Other.
    answer(prompts, QMessageBox::Retry, [&] { QDir().rmdir(ini); });
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    EXPECT_EQ(form->windowTitle(), "XYLOR [Other]");
    EXPECT_TRUE(ReadFile(ini).contains("parameter_K=612\n"));
  }
  {
    SCOPED_TRACE("discarded");
    const QString otherIni = other + "IniVals.ini";
    // Now Other holds an edit and its own file is blocked. The hook leads back to Demo.
    SetEdit(*form, "EditK", "700");
    ASSERT_TRUE(QFile::remove(otherIni));
    ASSERT_TRUE(QDir().mkdir(otherIni));
    Hooks().SelectModel = FirstModelOfList;
    ScriptedPrompts prompts;
    // Discard lets the change go on without saving Other. Demo then shows the 612 that the
    // successful retry wrote.
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      ASSERT_NE(box.button(QMessageBox::Discard), nullptr);
      box.button(QMessageBox::Discard)->click();
    });
    Child<QPushButton>(form.get(), "btnChangeModel")->click();
    EXPECT_EQ(form->windowTitle(), "XYLOR [Demo]");
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditK")->text(), "612");
  }
  form->close();
  // removeRecursively also removes the directory standing in Other's settings file.
  QDir(other).removeRecursively();
}

// "Weather.sql" keeps its bytes while its query is not changed, and its
// encoding when it is; a character the encoding cannot hold writes nothing.
TEST_F(FormXYLOR, WeatherQueryKeepsItsBytesAndEncoding) {
  // The query file is rewritten with CRLF line ends plus a byte line that is not UTF-8. Its bytes
  // show whether a save changed the line ends or the encoding.
  const QString path = gModelDir + "Weather.sql";
  QByteArray original = ReadFile(path).trimmed().toUtf8().replace("\n", "\r\n");
  original += "\r\n-- P\xF8\xEDkop\r\n";  // "Příkop" in Windows-1250
  // Both lambdas work on raw bytes, because ReadFile would decode as UTF-8 and hide the
  // differences checked here.
  const auto writeBytes = [&](const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  const auto readBytes = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  ASSERT_TRUE(writeBytes(original));
  {
    auto form = Started();
    auto* memo = Child<QPlainTextEdit>(form.get(), "MemoSelect");
    EXPECT_TRUE(memo->toPlainText().contains(QString::fromUtf8("\n-- Příkop")))
        << memo->toPlainText().toStdString();
    form->close();
    EXPECT_EQ(readBytes(), original);
  }
  {
    auto form = Started();
    auto* memo = Child<QPlainTextEdit>(form.get(), "MemoSelect");
    // The appended text ends up as a space and a single byte after the untouched original bytes:
    // the file's encoding and its CRLF line ends are kept, not turned into UTF-8.
    memo->setPlainText(memo->toPlainText() + QString::fromUtf8(" ř"));
    form->close();
    EXPECT_EQ(readBytes(), original + " \xF8");
  }
  {
    ASSERT_TRUE(writeBytes(original));
    auto form = Started();
    SetEdit(*form, "EditK", "601");
    auto* memo = Child<QPlainTextEdit>(form.get(), "MemoSelect");
    memo->setPlainText(memo->toPlainText() + QString::fromUtf8(" →"));
    // Also a changed K, so the check below shows whether Discard also drops the settings file's
    // save.
    const QString iniBefore = ReadFile(gModelDir + "IniVals.ini");
    ScriptedPrompts prompts;
    // The message names the character and the code page. After Discard, neither Weather.sql nor
    // IniVals.ini changes.
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_TRUE(
          box.text().contains(QString::fromUtf8("\"→\" cannot be written in the code page CP1250")))
          << box.text().toStdString();
      ASSERT_NE(box.button(QMessageBox::Discard), nullptr);
      box.button(QMessageBox::Discard)->click();
    });
    form->close();
    EXPECT_EQ(readBytes(), original);
    EXPECT_EQ(ReadFile(gModelDir + "IniVals.ini"), iniBefore);
  }
}

// The file prompts start where their files lie.
TEST_F(FormXYLOR, FilePromptsStartWhereTheirFilesLie) {
  // Each file prompt is cancelled, and the folder it started in is compared.
  auto form = Started();
  // The DEM is pointed into a subfolder, so its prompt must start there and not in the model
  // folder.
  form->Settings().SetValue("DEM", gModelDir + "grids/dem.asc");
  struct Case {
    const char* control;
    QString start;
  } cases[] = {
      {"btnMSSQL", CommonOMKPath},
      {"btnDEM", gModelDir + "grids/"},
      {"btnOtherTable", form->DatabasePath()},
      {"MemoLoad", form->DatabasePath()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ScriptedPrompts prompts;
    // An empty name is a cancelled prompt. LastStart keeps the folder that the prompt was opened
    // on.
    prompts.OnOpenFileName([](const QString&, const QStringList&) { return QString(); });
    // MemoLoad is an action, not a button. Child finds no button of that name, and the action is
    // triggered instead.
    if (auto* button = Child<QPushButton>(form.get(), c.control)) {
      button->click();
    } else {
      Child<QAction>(form.get(), c.control)->trigger();
    }
    // Absolute paths make "dir" and "dir/" compare equal.
    EXPECT_EQ(QDir(prompts.LastStart()).absolutePath().toStdString(),
              QDir(c.start).absolutePath().toStdString());
  }
  ScriptedPrompts prompts;
  // The save prompt is cancelled with nullopt. Here the start is compared as a plain string.
  prompts.OnSaveFileName([](const QString&, const QStringList&) { return std::nullopt; });
  Child<QAction>(form.get(), "MemoSave")->trigger();
  EXPECT_EQ(prompts.LastStart(), form->DatabasePath());
}

// Typed values, including decimals, are written on close. Keys the form does not edit and the
// unknown OwnKey keep their lines, and the memo goes into Weather.sql unchanged.
TEST_F(FormXYLOR, SettingsSavedOnCloseKeepUnknownKeys) {
  auto form = Started();
  SetEdit(*form, "EditK", "600.5");
  SetEdit(*form, "EditLambda", "16.25");
  SetEdit(*form, "EditStAltit", "512.3");
  Child<QPlainTextEdit>(form.get(), "MemoSelect")
      ->setPlainText("SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather WHERE yr = :y");
  form->close();
  const QString ini = ReadFile(gModelDir + "IniVals.ini");
  EXPECT_TRUE(ini.contains("parameter_K=600.5\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("GeoLambda=16.25\n"));
  EXPECT_TRUE(ini.contains("StandardAltitude=512.3\n"));
  EXPECT_TRUE(ini.contains("OwnKey=kept\n"));
  EXPECT_TRUE(ini.contains("DEM=" + gModelDir + "dem.asc\n"));
  EXPECT_TRUE(ini.contains("SunCalc=0\n"));
  EXPECT_TRUE(ini.contains("DatabasePath=" + gModelDir + "\n"));
  // The query is written exactly as typed, with no line end added.
  EXPECT_EQ(ReadFile(gModelDir + "Weather.sql"),
            "SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather WHERE yr = :y");
  // The save leaves no "*.tmp" or "*~" file beside the model.
  EXPECT_TRUE(QDir(gModelDir).entryList({"*.tmp", "*~"}, QDir::Files).isEmpty());
}

// Two windows on one model: the one that saves last sees that the other
// changed the file since it was read and asks; Save puts its values, Discard
// keeps the other's file, Cancel keeps the window open with its edits.
TEST_F(FormXYLOR, SaveAsksWhenAnotherProgramChangedTheFile) {
  // Each case runs with two windows started on the same file, and a third window checks the
  // untouched case at the end.
  const QString ini = gModelDir + "IniVals.ini";
  struct Case {
    QMessageBox::StandardButton answer;
    bool closed;
    const char* k;
    const char* glag;
  } cases[] = {
      {QMessageBox::Save, true, "557", "0.5"},
      {QMessageBox::Discard, true, "612", "0"},
      {QMessageBox::Cancel, false, "612", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The file is restored before each case, so both windows read the same content.
    ASSERT_TRUE(WriteFile(ini, QString(kIniVals).arg(gModelDir)));
    auto first = Started();
    auto second = Started();
    // The first window writes K 612 and closes without a question, since nobody changed the file
    // after it read it.
    SetEdit(*first, "EditK", "612");
    ASSERT_TRUE(first->close());
    // The second window read K 557 before that save and now edits Glag, so its close finds the
    // file changed on disk.
    SetEdit(*second, "EditGlag", "0.5");
    ScriptedPrompts prompts;
    prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
      EXPECT_EQ(box.objectName(), "ChangedOnDiskBox");
      EXPECT_TRUE(box.text().startsWith("Another program changed IniVals.ini of model Demo"))
          << box.text().toStdString();
      box.button(c.answer)->click();
    });
    // Save writes the second window's whole state (K 557, Glag 0.5) over the first's. Discard and
    // Cancel leave the first's file (612, 0). Only Cancel leaves the window open, with its edit.
    EXPECT_EQ(second->close(), c.closed);
    KeyValueList saved;
    ASSERT_TRUE(saved.LoadFromFile(ini, nullptr));
    EXPECT_EQ(saved.Value("parameter_K"), c.k);
    EXPECT_EQ(saved.Value("parameter_Glag"), c.glag);
    if (!c.closed) {
      EXPECT_EQ(Child<QLineEdit>(second.get(), "EditGlag")->text(), "0.5");
    }
  }
  // A file nobody else touched is saved without a question.
  auto form = Started();
  SetEdit(*form, "EditK", "600");
  form->close();
  EXPECT_TRUE(ReadFile(ini).contains("parameter_K=600\n"));
}

// A logout saves the edits as a close does: SIGTERM closes the window in
// order, and the session manager's request saves without closing.
TEST_F(FormXYLOR, LogoutAndTerminationSaveTheEdits) {
  // Two ways out of a session: the session manager's commit and a termination signal.
  const QString ini = gModelDir + "IniVals.ini";
  auto form = Started();
  form->show();
  SetEdit(*form, "EditK", "612");
  // CommitData saves but leaves the window shown.
  form->CommitData();
  EXPECT_TRUE(ReadFile(ini).contains("parameter_K=612\n"));
  EXPECT_TRUE(form->isVisible());

  SetEdit(*form, "EditK", "613");
  // raise delivers SIGTERM synchronously. The window must then close through the event loop, which
  // qWaitFor runs for up to 5 s.
  ASSERT_TRUE(CloseOnTerminationSignals(form.get()));
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
  // Puts the three signals back to default handling, so that no handler set up for this form
  // outlives it.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    std::signal(signal, SIG_DFL);
  }
  EXPECT_TRUE(ReadFile(ini).contains("parameter_K=613\n"));
}

// "Change model" saves the settings of the model left, then reads the next.
TEST_F(FormXYLOR, ChangeModelSavesAndReads) {
  // Leaving a model saves the edits in its file, and the next model's values fill the window.
  auto form = Started();
  const QString other = gModelDir + "../Other/";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(WriteFile(other + "IniVals.ini", "parameter_K=600\nStandardAltitude=700\n"));
  Hooks().SelectModel = [&](QWidget*, const QString&) {
    return std::optional<ModelChoice>(ModelChoice{"Other", other});
  };
  // A Glag edit that must reach Demo's file before Other is read.
  SetEdit(*form, "EditGlag", "0.25");
  Child<QPushButton>(form.get(), "btnChangeModel")->click();
  EXPECT_TRUE(ReadFile(gModelDir + "IniVals.ini").contains("parameter_Glag=0.25\n"));
  EXPECT_EQ(form->windowTitle(), "XYLOR [Other]");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditK")->text(), "600");
  // Altitude 700 and K 600 come from Other's file. Other has no Weather.sql, hence the empty memo
  // below.
  EXPECT_EQ(form->Setup().Params.StandardAltitude, 700);
  // The memo holds the new model's query, and it has none.
  EXPECT_TRUE(Child<QPlainTextEdit>(form.get(), "MemoSelect")->toPlainText().isEmpty());
  QDir(other).removeRecursively();
}

// A settings file with a value that is not a number is left as it is.
TEST_F(FormXYLOR, UnreadableSettingsAreNotOverwritten) {
  // K is not a number; everything else is the template's.
  const QString bad =
      QString(kIniVals).arg(gModelDir).replace("parameter_K=557", "parameter_K=5x7");
  ASSERT_TRUE(WriteFile(gModelDir + "IniVals.ini", bad));
  ScriptedPrompts prompts;
  // The message comes during the start, so it is queued before Started.
  ExpectMessage(prompts, "Values of " + gModelDir + "IniVals.ini are not numbers: parameter_K=5x7");
  auto form = Started();
  // 557 is also the template's value, but the file's text is "5x7". The 557 seen here is the
  // program's default K.
  EXPECT_EQ(form->Setup().Params.K, 557);                                 // the default stays
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditStAltit")->text(), "250");  // others are read
  form->close();
  // The close writes nothing: the file is byte for byte the one written above.
  EXPECT_EQ(ReadFile(gModelDir + "IniVals.ini"), bad);
}

// A model file reads and writes the same in every locale: "." in the file
// (a comma written by older programs is read too), the user's own separator
// in the edits. In Czech nothing is refused and what the user types is saved.
TEST_F(FormXYLOR, ModelFileIsTheSameInEveryLocale) {
  // Restores the C locale and its separator when the test leaves by any path, including a failed
  // ASSERT.
  struct Restore {
    ~Restore() {
      QLocale::setDefault(QLocale::c());
      UseDecimalSeparator();
    }
  } restore;
  // The Czech locale writes decimals with a comma. UseDecimalSeparator must follow every locale
  // change.
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  UseDecimalSeparator();
  const QString ini = gModelDir + "IniVals.ini";
  // The appended lines mix "." and "," in the file; the comma is the older programs' form.
  ASSERT_TRUE(WriteFile(ini, QString(kIniVals).arg(gModelDir) +
                                 "parDayLength=14.5\nparameter_Glag=0,25\nDegPerMavg=-0.006\n"));
  ScriptedPrompts prompts;  // any message fails the test
  auto form = Started();
  const std::pair<const char*, const char*> shown[] = {
      {"EditDayLength", "14,5"}, {"EditGlag", "0,25"},         {"EditLambda", "16,6"},
      {"EditPhi", "49,2"},       {"EditDegPerMavg", "-0,006"}, {"EditK", "557"},
  };
  // The edits show the locale's comma, whichever separator the file used.
  for (const auto& [edit, text] : shown) {
    EXPECT_EQ(Child<QLineEdit>(form.get(), edit)->text(), text) << edit;
  }
  EXPECT_EQ(form->Setup().Params.DayLength, 14.5);
  EXPECT_EQ(form->Setup().Params.Glag, 0.25);
  // The user types commas. On close each value is written with ".", for example "600,5" as "600.5"
  // and "312,5" as "312.5".
  SetEdit(*form, "EditK", "600,5");
  SetEdit(*form, "EditDayLength", "13,5");
  SetEdit(*form, "EditStAltit", "312,5");
  form->close();
  KeyValueList saved;
  ASSERT_TRUE(saved.LoadFromFile(ini, nullptr));
  const std::pair<const char*, const char*> written[] = {
      {"parameter_K", "600.5"},      {"parDayLength", "13.5"}, {"parameter_Glag", "0.25"},
      {"GeoLambda", "16.6"},         {"GeoPhi", "49.2"},       {"DegPerMavg", "-0.006"},
      {"StandardAltitude", "312.5"},
  };
  for (const auto& [key, value] : written) {
    EXPECT_EQ(saved.Value(key), value) << key;
  }
}

// The main sets the C locale for this program, so only "." is a decimal point here.
TEST_F(FormXYLOR, NonNumericEditKeepsTheValue) {
  auto form = Started();
  ScriptedPrompts prompts;
  // Each refused text names the field, the text and the range, and leaves the committed value as
  // it was.
  ExpectMessage(prompts, "Parameter K: \"5x7\" is not a number in 1..100000 degree-days.");
  SetEdit(*form, "EditK", "5x7");
  EXPECT_EQ(form->Setup().Params.K, 557);
  ExpectMessage(prompts, "Year: \"20x4\" is not a whole number in 1..9999.");
  SetEdit(*form, "EditYear", "20x4");
  EXPECT_EQ(form->Year(), 2024);
  // A position that is no number is refused, never taken for 0: in this
  // locale "49,2" is no number.
  ExpectMessage(prompts, "Lambda (E): \"east\" is not a number in -180..180 degrees.");
  SetEdit(*form, "EditLambda", "east");
  EXPECT_EQ(form->Lambda(), 16.6);
  ExpectMessage(prompts, "Phi (N): \"49,2\" is not a number in -90..90 degrees.");
  SetEdit(*form, "EditPhi", "49,2");
  EXPECT_EQ(form->Phi(), 49.2);
}

// What the command line refuses, the edits refuse when left and again before
// a run (a text left on screen never runs), naming the text and the bounds.
TEST_F(FormXYLOR, OutOfRangeParametersAreRefused) {
  // Each case types a bad text, expects the refusal, then presses Calculate and expects the same
  // refusal again and no run.
  auto form = Started();
  struct Case {
    const char* edit;
    const char* text;
    const char* message;
  } cases[] = {
      {"EditK", "0", "Parameter K: 0 is outside 1..100000 degree-days."},
      {"EditStartDay", "400", "Start day: 400 is outside 1..366."},
      {"EditYear", "0", "Year: 0 is outside 1..9999."},
      {"EditYear", "-5", "Year: -5 is outside 1..9999."},
      {"EditYear", "99999", "Year: 99999 is outside 1..9999."},
      // Too large to read as a whole number: still a year out of range.
      {"EditYear", "2147483648", "Year: \"2147483648\" is not a whole number in 1..9999."},
      {"EditDayLength", "25", "Day length: 25 is outside 0..24 h."},
      {"EditGlag", "-11", "G lag: -11 is outside -10..10 generations."},
      {"EditRadPrc", "-50", "Radiation %: -50 is outside 0..1000 %."},
      {"EditDegPerMmax", "1e300", "Incr Tmax: 1e300 is outside -0.1..0.1 C per m."},
      {"EditLambda", "181", "Lambda (E): 181 is outside -180..180 degrees."},
      {"EditPhi", "-95", "Phi (N): -95 is outside -90..90 degrees."},
      {"EditStAltit", "1e39", "Altitude (m): 1e39 is outside -500..9000 m."},
      {"EditStAltit", "", "Altitude (m): \"\" is not a number in -500..9000 m."},
      {"EditTargetAltit", "9001", "Target altitude (m): 9001 is outside -500..9000 m."},
  };
  // One prompts object for the whole loop. Each iteration queues two handlers: one for leaving the
  // edit, one for the Calculate click.
  ScriptedPrompts prompts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit + std::string(" ") + c.text);
    auto* edit = Child<QLineEdit>(form.get(), c.edit);
    // The text before the case, put back at the end, so every later case starts from valid values.
    const QString before = edit->text();
    const TModelParams params = form->Setup().Params;
    ExpectMessage(prompts, c.message);
    SetEdit(*form, c.edit, c.text);
    EXPECT_EQ(form->Setup().Params.K, params.K);
    EXPECT_EQ(form->Setup().Params.StartDay, params.StartDay);
    EXPECT_EQ(form->Year(), 2024);
    EXPECT_EQ(form->Lambda(), 16.6);
    // Every case, also those on the altitude edit, leaves the committed altitude at the template's
    // 250.
    EXPECT_EQ(form->Setup().Params.StandardAltitude, 250);
    ExpectMessage(prompts, c.message);
    Child<QPushButton>(form.get(), "btnCalculate")->click();
    // No run took place, so no graph window was made.
    EXPECT_EQ(FormGraph, nullptr);
    EXPECT_FALSE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
    SetEdit(*form, c.edit, before);
  }
  // With all texts valid again, a run succeeds and enables Forecast.
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  EXPECT_TRUE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
}

// Lambda or phi 0 never moves the sun-position library: its day length stays
// the one of the position set before.
TEST_F(FormXYLOR, ZeroCoordinateNeverSetsThePosition) {
  auto form = Started();
  // The template's position is valid, so the first call sets it. Day 172's length at that place is
  // the reference.
  form->SetPosition();
  ASSERT_TRUE(form->PositionSet());
  const double brno = form->DayLengthOfDay(172);
  SetEdit(*form, "EditLambda", "0");
  // Lambda 0 with a valid phi: the call reports no position set and leaves the day length of the
  // previous one.
  SetEdit(*form, "EditPhi", "65");
  form->SetPosition();
  EXPECT_FALSE(form->PositionSet());
  EXPECT_EQ(form->DayLengthOfDay(172), brno);
  SetEdit(*form, "EditLambda", "16.6");
  SetEdit(*form, "EditPhi", "0");
  form->SetPosition();
  EXPECT_FALSE(form->PositionSet());
  EXPECT_EQ(form->DayLengthOfDay(172), brno);
  // With both coordinates non-zero, phi 65 is set. At 65° N the day length of day 172 exceeds the
  // reference by more than 2 h.
  SetEdit(*form, "EditPhi", "65");
  form->SetPosition();
  EXPECT_TRUE(form->PositionSet());
  EXPECT_GT(form->DayLengthOfDay(172), brno + 2);

  // Hours to the minute, not the 15 digits of the arithmetic.
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    // The pattern demands exactly two decimals after the point.
    EXPECT_TRUE(box.text().contains(
        QRegularExpression("^Sun light duration on start day \\(h\\) = \\d+\\.\\d\\d$")))
        << box.text().toStdString();
    box.accept();
  });
  Child<QPushButton>(form.get(), "btnStartSunLight")->click();
}

// Two runs on one chart: the 2023 run at the station altitude with two series, then the 2024 run
// at 700 m with the day-length series too, five in all.
TEST_F(FormXYLOR, TwoRunsLeaveTheirSeriesAndFillTheGrid) {
  auto form = Started();
  SetEdit(*form, "EditYear", "2023");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  EXPECT_TRUE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
  SetEdit(*form, "EditYear", "2024");
  // Target altitude 700 and the day-length box apply only to the second run.
  SetEdit(*form, "EditTargetAltit", "700");
  Child<QCheckBox>(form.get(), "cbDayLength")->setChecked(true);
  Child<QPushButton>(form.get(), "btnCalculate")->click();

  // The titles tell the runs apart: model, year, and the altitude the
  // temperatures apply to (the station's 250 m without a target altitude).
  const QList<QLineSeries*> series = GraphSeries();
  // 2 + 3 = 5: the first run has Infestation and Generation, the second adds Day length.
  ASSERT_EQ(series.size(), 5);
  struct Expected {
    const char* title;
    Qt::GlobalColor color;
    int width;
  } expected[] = {
      {"Demo 2023, 250 m: Infestation", Qt::red, 2},
      {"Demo 2023, 250 m: Generation", Qt::black, 2},
      {"Demo 2024, 700 m: Infestation", Qt::red, 2},
      {"Demo 2024, 700 m: Generation", Qt::black, 2},
      {"Demo 2024, 700 m: Day length/14.5h", Qt::yellow, 1},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].title);
    ASSERT_NE(series[i], nullptr);
    EXPECT_EQ(series[i]->name(), expected[i].title);
    EXPECT_EQ(series[i]->pen().color(), QColor(expected[i].color));
    EXPECT_EQ(series[i]->pen().width(), expected[i].width);
    EXPECT_EQ(series[i]->pen().style(), Qt::SolidLine);
    EXPECT_GT(series[i]->count(), 10);
  }
  EXPECT_EQ(FormGraph->Chart()->title(), "XYLOR");
  EXPECT_EQ(FormGraph->Chart()->axes(Qt::Horizontal).first()->titleText(), "Date");
  EXPECT_EQ(FormGraph->Chart()->axes(Qt::Vertical).first()->titleText(), "Generation");
  // Infestation index on: from -1 up to 0.
  EXPECT_EQ(series[2]->points().last().y(), 0);

  // The grid holds the latest run: row 0 Infestation with its date, row 1 "G = 1" with its date.
  // Both dates belong to 2024.
  const QStringList grid = GridTexts(*form);
  ASSERT_GE(grid.size(), 4);
  EXPECT_EQ(grid[0], "Infestation");
  EXPECT_EQ(grid[2], "G = 1");
  const std::optional<TDateTime> onset = ParseShortDate(grid[1]);
  ASSERT_TRUE(onset.has_value()) << grid[1].toStdString();
  EXPECT_EQ(DecodeDate(*onset).year, 2024);
  EXPECT_FALSE(grid[3].isEmpty());
}

// A failed run leaves the chart but no results: the grid is empty and
// Forecast off, so no earlier dates pass for this run's.
TEST_F(FormXYLOR, FailedRunClearsTheResults) {
  // A good run first, so that the failed runs below must clear its results.
  auto form = Started();
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  const qsizetype drawn = GraphSeries().size();
  ASSERT_EQ(drawn, 2);
  ASSERT_TRUE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());

  ScriptedPrompts prompts;
  // The query lacks avgT, which the run needs.
  Child<QPlainTextEdit>(form.get(), "MemoSelect")
      ->setPlainText("SELECT dy, dat, maxT, E_Wh_m2 FROM weather WHERE yr = :y AND dy >= :dy");
  ExpectMessage(prompts, "Field 'avgT' not found.");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  Child<QPlainTextEdit>(form.get(), "MemoSelect")->setPlainText("SELECT nothing FROM nowhere");
  // A query on a table that does not exist; only the arrival of some message is checked.
  ExpectMessage(prompts, "");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  // The chart keeps the good run's two series, but the grid and Forecast are cleared.
  EXPECT_EQ(GraphSeries().size(), drawn);
  EXPECT_EQ(GridTexts(*form), (QStringList{"", ""}));
  EXPECT_FALSE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
}

// Results belong to the model and the values on screen: another model or a
// changed value takes them away; a value left as it was does not.
TEST_F(FormXYLOR, ResultsClearedWhenTheyNoLongerBelong) {
  auto form = Started();
  auto* forecast = Child<QPushButton>(form.get(), "btnForecast");
  // The ASSERTs return from the lambda only. They still mark the test failed.
  const auto run = [&] {
    Child<QPushButton>(form.get(), "btnCalculate")->click();
    ASSERT_TRUE(forecast->isEnabled());
    ASSERT_EQ(GridTexts(*form).first(), "Infestation");
  };
  run();
  // Committing the text already committed leaves the results in place.
  SetEdit(*form, "EditK", "557");  // the same value
  EXPECT_TRUE(forecast->isEnabled());
  EXPECT_EQ(GridTexts(*form).first(), "Infestation");
  const char* edits[][2] = {{"EditK", "600"},     {"EditGlag", "0.5"},
                            {"EditYear", "2023"}, {"EditStAltit", "300"},
                            {"EditPhi", "50"},    {"EditTargetAltit", "800"},
                            {"EditRadPrc", "80"}, {"EditDegPerMavg", "-0.006"}};
  // For each edit: a fresh run, then a changed value, after which the grid must be empty and
  // Forecast off.
  for (const auto& [edit, text] : edits) {
    SCOPED_TRACE(edit);
    run();
    SetEdit(*form, edit, text);
    EXPECT_FALSE(forecast->isEnabled());
    EXPECT_EQ(GridTexts(*form), (QStringList{"", ""}));
  }

  // Another coefficient set, chosen in the sun test window; the set in use
  // is shown with the results.
  run();
  auto* radiation = Child<QLabel>(form.get(), "LabelResultRadiation");
  EXPECT_EQ(radiation->text(), "Global radiation, coefficients Valmor");
  // The ProgramHooks SunTest opens the real sun test window, where the coefficient set is chosen.
  Hooks().SunTest = ProgramHooks().SunTest;
  Child<QPushButton>(form.get(), "btnTestSun")->click();
  QComboBox* sets = nullptr;
  // The sun test window is found among the top-level windows by its object name.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "FormTestSunRadiation" && w->isVisible()) {
      sets = Child<QComboBox>(w, "cbModel");
    }
  }
  ASSERT_NE(sets, nullptr);
  const int rudolfov = sets->findText("Rudolfov");
  ASSERT_GE(rudolfov, 0);
  sets->setCurrentIndex(rudolfov);
  // setCurrentIndex does not emit activated, so it is emitted by hand as the user's choice.
  Q_EMIT sets->activated(rudolfov);
  EXPECT_FALSE(forecast->isEnabled());
  EXPECT_EQ(GridTexts(*form), (QStringList{"", ""}));
  // The radiation label is emptied with the results and refilled by the next run.
  EXPECT_EQ(radiation->text(), "");
  run();
  EXPECT_EQ(radiation->text(), "Global radiation, coefficients Rudolfov");
  sets->window()->close();

  run();
  const QString other = gModelDir + "../Other/";
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(WriteFile(other + "IniVals.ini", "parameter_K=600\n"));
  Hooks().SelectModel = [&](QWidget*, const QString&) {
    return std::optional<ModelChoice>(ModelChoice{"Other", other});
  };
  // Changing the model also clears results that belonged to Demo.
  Child<QPushButton>(form.get(), "btnChangeModel")->click();
  EXPECT_EQ(form->windowTitle(), "XYLOR [Other]");
  EXPECT_FALSE(forecast->isEnabled());
  EXPECT_EQ(GridTexts(*form), (QStringList{"", ""}));
  QDir(other).removeRecursively();
}

// A year without weather draws nothing and says so.
TEST_F(FormXYLOR, YearWithoutWeatherSaysSo) {
  // The demo's weather has no 2031, so the run stops before drawing anything.
  auto form = Started();
  SetEdit(*form, "EditYear", "2031");
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "No weather rows for 2031 from day 92 on. Nothing was calculated.");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  EXPECT_EQ(FormGraph, nullptr);
  EXPECT_FALSE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
  EXPECT_EQ(GridTexts(*form), (QStringList{"", ""}));
}

// A day without a row stops the run there: the message names the days, the
// grid ends with where the run stopped, and Forecast stays off. Days missing
// at the start day (92) are such a gap too, never a later start.
TEST_F(FormXYLOR, MissingWeatherDayIsReported) {
  // Each case leaves days out of the query. The run stops at the first missing day and reports it.
  struct Case {
    const char* left;  // the days the query leaves out
    const char* message;
    QStringList grid;
    qsizetype generationPoints;
  } cases[] = {
      {"dy <> 150",
       "No weather rows for 29 May 2024 (day 150). The run stopped at 29 May 2024; the results "
       "are incomplete.",
       {"Infestation", "28 Apr 2024", "Stopped at", "29 May 2024"},
       -1},
      {"dy NOT BETWEEN 92 AND 99",
       "No weather rows for 1 Apr 2024 to 8 Apr 2024 (days 92 to 99). The run stopped at 1 Apr "
       "2024; the results are incomplete.",
       {"Infestation", "", "Stopped at", "1 Apr 2024"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    // Each case starts without a graph, so the two series checked are this case's only.
    delete FormGraph;
    auto form = Started();
    Child<QPlainTextEdit>(form.get(), "MemoSelect")
        ->setPlainText(QString("SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather "
                               "WHERE yr = :y AND dy >= :dy AND %1 ORDER BY dat")
                           .arg(c.left));
    ScriptedPrompts prompts;
    ExpectMessage(prompts, c.message);
    Child<QPushButton>(form.get(), "btnCalculate")->click();
    EXPECT_EQ(GridTexts(*form), c.grid);
    EXPECT_FALSE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
    ASSERT_EQ(GraphSeries().size(), 2);
    for (QLineSeries* series : GraphSeries()) {
      // Every series carries the stop date that the grid's last cell shows.
      EXPECT_TRUE(series->name().endsWith("(incomplete: stopped at " + c.grid.last() + ")"))
          << series->name().toStdString();
    }
    if (c.generationPoints < 0) {
      EXPECT_EQ(GraphSeries()[1]->points().last().x(), DateValueToChartX(EncodeDate(2024, 5, 28)));
    } else {
      EXPECT_EQ(GraphSeries()[1]->count(), c.generationPoints);
    }
  }
}

// A run needs the position typed on screen: with Lambda emptied (0) it never
// runs at the place set before.
TEST_F(FormXYLOR, RunNeedsThePositionOnScreen) {
  // The first run sets the position from the screen.
  auto form = Started();
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  ASSERT_TRUE(form->PositionSet());
  // An empty Lambda commits as 0. The run is then refused, even though the position set before is
  // still there.
  SetEdit(*form, "EditLambda", "");
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "Geo position is not set (Lambda and Phi must not be 0)!");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  // Still the first run's two series: nothing was drawn.
  EXPECT_EQ(GraphSeries().size(), 2);
  EXPECT_FALSE(Child<QPushButton>(form.get(), "btnForecast")->isEnabled());
}

// A SunCalc other than 0 and 1 selects no radiation source, and nothing runs.
TEST_F(FormXYLOR, UnknownSunCalcSelectsNothing) {
  // A value that matches neither radio button.
  ASSERT_TRUE(WriteFile(gModelDir + "IniVals.ini",
                        QString(kIniVals).arg(gModelDir).replace("SunCalc=0", "SunCalc=7")));
  auto form = Started();
  // No button is checked and the group shows the generic tool tip; Calculate refuses to run.
  EXPECT_FALSE(Child<QRadioButton>(form.get(), "rgSun0")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(form.get(), "rgSun1")->isChecked());
  EXPECT_EQ(Child<QGroupBox>(form.get(), "rgSun")->toolTip(), "Select type of input.");
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "Sun calculation is not selected!");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  EXPECT_EQ(FormGraph, nullptr);
}

// Coordinates are taken from an open table window, chosen in a list of those windows.
TEST_F(FormXYLOR, ImportGeoPositionFromTableWindow) {
  auto form = Started();
  // A named in-memory SQLite connection holds two tables: one with an altitude field, one without.
  auto db = QSqlDatabase::addDatabase("QSQLITE", "stations");
  db.setDatabaseName(":memory:");
  ASSERT_TRUE(db.open());
  QSqlQuery(db).exec("CREATE TABLE s(NAME TEXT, GEOLAMBDA REAL, GEOPHI REAL, ALTITUDE REAL)");
  QSqlQuery(db).exec("INSERT INTO s VALUES('Hill', 16.25, 49.5, 512)");
  QSqlQuery(db).exec("CREATE TABLE t(NAME TEXT, LAMBDA REAL, PHI REAL)");
  QSqlQuery(db).exec("INSERT INTO t VALUES('Plain', 17, 49)");
  {
    QSqlQueryModel withAltitude, without;
    withAltitude.setQuery("SELECT * FROM s", db);
    without.setQuery("SELECT * FROM t", db);
    auto* a = new TFormTable;
    a->ShowDataSet("Stations", &withAltitude);
    auto* b = new TFormTable;
    b->ShowDataSet("No altitude", &without);

    ScriptedPrompts prompts;
    // Queues a handler that picks the radio button "Item<n>" in the choice dialog, then presses
    // OK.
    const auto choose = [&](int item) {
      prompts.OnDialog<TFormSelectCase>([item](TFormSelectCase& d) {
        Child<QRadioButton>(&d, QStringLiteral("Item%1").arg(item).toLatin1())->click();
        Child<QPushButton>(&d, "BtnOK")->click();
      });
    };
    // Item 0 is the window with altitudes. Lambda, phi and altitude are taken, but the position is
    // not set by the import.
    choose(0);
    Child<QPushButton>(form.get(), "btnGetGeo")->click();
    EXPECT_EQ(form->Lambda(), 16.25);
    EXPECT_EQ(form->Phi(), 49.5);
    EXPECT_EQ(form->Setup().Params.StandardAltitude, 512);
    EXPECT_EQ(Child<QLineEdit>(form.get(), "EditStAltit")->text(), "512");
    EXPECT_FALSE(form->PositionSet());

    choose(1);
    // The window without ALTITUDE is refused as a whole: lambda keeps the 16.25 taken before.
    ExpectMessage(prompts, "Error during data import! The table window has no field ALTITUDE.");
    Child<QPushButton>(form.get(), "btnGetGeo")->click();
    EXPECT_EQ(form->Lambda(), 16.25);  // nothing taken over

    prompts.OnDialog<TFormSelectCase>(
        [](TFormSelectCase& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
    Child<QPushButton>(form.get(), "btnGetGeo")->click();
    a->close();
    b->close();
    // Deferred deletions queued by the closes run here, while the query models the windows showed
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The handle is dropped before removeDatabase, which Qt requires of a connection that is to be
  // removed.
  db.close();
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase("stations");
}

// "Open other table" goes through the query builder on the weather tables'
// connection, starting with the chosen file and all its fields.
TEST_F(FormXYLOR, OtherTableOpensTheQueryBuilder) {
  // The real table opener replaces the test's hook.
  Hooks().OpenStationTable = OpenStationTable;
  auto form = Started();
  ScriptedPrompts prompts;
  // The file prompt must come with its caption and three filters; it picks the model's dbf file.
  prompts.OnOpenFileName([](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Open DB table of stations");
    EXPECT_EQ(filters.size(), 3);
    return gModelDir + "weather.dbf";
  });
  // The table list shows the chosen file, and accepting it opens the query builder.
  prompts.OnDialog<dbtools::TFormSelTables>([](dbtools::TFormSelTables& list) {
    EXPECT_EQ(Child<QTableWidget>(&list, "GridTables")->item(0, 1)->text(), "weather.dbf");
    list.accept();
  });
  const qsizetype before = TableWindows().size();
  Child<QPushButton>(form.get(), "btnOtherTable")->click();
  dbtools::TFormSetQuery* builder = nullptr;
  // The builder is found as a visible top-level window.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<dbtools::TFormSetQuery*>(w); b != nullptr && b->isVisible()) {
      builder = b;
    }
  }
  ASSERT_NE(builder, nullptr);
  Child<QToolButton>(builder, "BtnSQL")->click();  // compose the statement
  Child<QPushButton>(builder, "BtnOK")->click();
  // OK in the builder opens one more table window. Its first record's yr is 2019.
  ASSERT_EQ(TableWindows().size(), before + 1);
  EXPECT_EQ(TableWindowFieldText(TableWindows().last(), "yr"), "2019");
  TableWindows().last()->close();
}

// Without a table directory the table is shown alone.
TEST_F(FormXYLOR, StationsTableWithoutTableDirectory) {
  // A null parent means no table directory.
  TFormTable* opened = OpenStationTableDirect(nullptr, gModelDir + "weather.dbf");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(TableWindowFieldText(opened, "dy"), "1");
  opened->close();
}

// A dBase file that names no code page (language driver 0, no .cpg file),
// written byte by byte: the user chooses its code page once, the choice is
// kept for the file, and a cancelled choice opens nothing.
TEST_F(FormXYLOR, StationsTableThatNamesNoCodePage) {
  QTemporaryDir dir;
  // The file's bytes are built by hand, so no library fills in a code page.
  QByteArray dbf("\x03\x7E\x0C\x0D", 4);
  dbf += QByteArray("\x01\x00\x00\x00\x41\x00\x0B\x00", 8);  // 1 record, 65, 11
  dbf += QByteArray(20, '\0');                               // language driver 0
  dbf +=
      QByteArray("NAME\0\0\0\0\0\0\0C", 12) + QByteArray(4, '\0') + '\x0A' + QByteArray(15, '\0');
  dbf += QByteArray("\x0D \x8E\xEF\xE1r      \x1A");  // "Žďár" in Windows-1250
  // The same bytes go to three names. "blocker" is a plain file; a settings path below it, as set
  // at the end of this test, cannot be written.
  for (const char* name : {"names.dbf", "other.dbf", "blocker"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(dbf), dbf.size());
  }
  // The user's settings in the test's folder, blocked again afterwards.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("user"));
  struct Block {
    QString path;
    ~Block() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path); }
  } block{dir.filePath("blocker/u")};
  ScriptedPrompts prompts;
  // The choice must be titled after the file and offer windows-1250 first. Item 0 is taken.
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) {
    EXPECT_EQ(choice.windowTitle(), "Code page of names.dbf");
    EXPECT_EQ(choice.Items().value(0), "windows-1250");
    choice.findChild<QAbstractButton*>("Item0")->click();
    choice.accept();
  });
  // The chosen code page decodes the field's bytes into the expected name.
  TFormTable* opened = OpenStationTableDirect(nullptr, dir.filePath("names.dbf"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(TableWindowFieldText(opened, "NAME"), QString::fromUtf8("Žďár"));
  opened->close();
  // Asked once per file.
  opened = OpenStationTableDirect(nullptr, dir.filePath("names.dbf"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(TableWindowFieldText(opened, "NAME"), QString::fromUtf8("Žďár"));
  opened->close();

  // A rejected choice opens nothing.
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) { choice.reject(); });
  EXPECT_EQ(OpenStationTableDirect(nullptr, dir.filePath("other.dbf")), nullptr);
  // The settings written hold only the DBaseCodePages group.
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "OMK");
  EXPECT_EQ(settings.childGroups(), QStringList{"DBaseCodePages"});
}

TEST_F(FormXYLOR, MemoLoadAndSaveAndShowData) {
  // Save, load and show of the query memo.
  auto form = Started();
  QTemporaryDir dir;
  const QString file = dir.path() + "/query.sql";
  ScriptedPrompts prompts;
  // The save prompt returns a name without an extension and filter 0; query.sql must be the file
  // written.
  prompts.OnSaveFileName([&](const QString& caption, const QStringList&) {
    EXPECT_EQ(caption, "Save SQL command");
    return Prompts::SaveChoice{dir.path() + "/query", 0};
  });
  form->findChild<QAction*>("MemoSave")->trigger();
  // The saved file is the memo's query, which is Weather.sql's text.
  EXPECT_EQ(ReadFile(file), ReadFile(gModelDir + "Weather.sql"));
  ASSERT_TRUE(WriteFile(file, "SELECT dy FROM weather"));
  prompts.OnOpenFileName([&](const QString& caption, const QStringList&) {
    EXPECT_EQ(caption, "Open SQL command");
    return file;
  });
  // Loading replaces the memo with the file's text.
  form->findChild<QAction*>("MemoLoad")->trigger();
  EXPECT_EQ(Child<QPlainTextEdit>(form.get(), "MemoSelect")->toPlainText(),
            "SELECT dy FROM weather");

  const qsizetype before = TableWindows().size();
  Child<QPlainTextEdit>(form.get(), "MemoSelect")
      ->setPlainText("SELECT * FROM weather WHERE yr = :y AND dy >= :dy");
  // Show data runs the memo's query with the year and start day bound.
  Child<QPushButton>(form.get(), "btnShowData")->click();
  ASSERT_EQ(TableWindows().size(), before + 1);
  TFormTable* window = TableWindows().last();
  // :dy is start day 92 in leap 2024, so days 92 to 366 remain: 366 - 91 = 275 rows.
  EXPECT_EQ(RecordCount(window->DataSet()), 366 - 91);
  window->close();
}

// "Outlook" opens the outlook window for the model, place, year and target
// altitude on screen, and it answers.
TEST_F(FormXYLOR, OutlookOpensForTheModelAndPlaceOnScreen) {
  auto form = Started();
  // The outlook must take this target altitude and year 2024 from the screen.
  SetEdit(*form, "EditTargetAltit", "700");
  Child<QPushButton>(form.get(), "btnOutlook")->click();
  TFormOutlook* outlook = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QLatin1String("FormOutlook") && window->isVisible()) {
      outlook = qobject_cast<TFormOutlook*>(window);
    }
  }
  ASSERT_NE(outlook, nullptr);
  const SeasonOutlook* answer = outlook->Outlook();
  // A null answer prints the status label's text, which tells why there is none.
  ASSERT_NE(answer, nullptr)
      << outlook->findChild<QLabel*>(QStringLiteral("lblStatus"))->text().toStdString();
  EXPECT_EQ(answer->Year, 2024);
  ASSERT_TRUE(answer->Altitude.has_value());
  EXPECT_EQ(*answer->Altitude, 700.0f);
  EXPECT_FALSE(answer->AnalogYears.empty());
  EXPECT_TRUE(outlook->findChild<QLabel*>(QStringLiteral("lblPlace"))
                  ->text()
                  .startsWith(QStringLiteral("Demo at ")));
  outlook->close();
}

// Each button calls its hook, and the web button opens the help page through OpenUrl.
TEST_F(FormXYLOR, ButtonsHandOverToTheirHooks) {
  auto form = Started();
  QStringList calls;
  Hooks().Forecast = [&](TFormXYLOR&) { calls << "forecast"; };
  Hooks().StationWeights = [&](TFormXYLOR&) { calls << "weights"; };
  // The hook receives the day length in hours; a positive value is recorded as "sun".
  Hooks().SunTest = [&](TFormXYLOR&, TDateTime, double hours) {
    calls << (hours > 0 ? "sun" : "dark");
  };
  QUrl opened;
  Hooks().OpenUrl = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  // Sun duration shows the sun test button.
  Child<QRadioButton>(form.get(), "rgSun1")->click();
  for (const char* name : {"btnTwoWeights", "btnTestSun", "btnForecast", "btnWeb"}) {
    // Forecast is off before a run, so each button is enabled by hand.
    Child<QPushButton>(form.get(), name)->setEnabled(true);
    Child<QPushButton>(form.get(), name)->click();
  }
  // Three calls in click order; the web button calls OpenUrl, not a list entry.
  EXPECT_EQ(calls, (QStringList{"weights", "sun", "forecast"}));
  // The help page ships with the program.
  ASSERT_TRUE(opened.isLocalFile());
  EXPECT_TRUE(opened.toLocalFile().endsWith("XYLOR_help.html"));
  EXPECT_TRUE(ReadFile(opened.toLocalFile()).contains("Calculate"));

  // Without a hook the button says so.
  Hooks().Forecast = nullptr;
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "The forecast is not available.");
  Child<QPushButton>(form.get(), "btnForecast")->click();
}

// The directory prompt can be cancelled, or can switch the weather tables to another folder.
TEST_F(FormXYLOR, DatabaseDirectoryChosenOrKept) {
  auto form = Started();
  QTemporaryDir other;
  // The other folder holds only the weather table.
  ASSERT_TRUE(QFile::copy(gModelDir + "weather.dbf", other.path() + "/weather.dbf"));
  ScriptedPrompts prompts;
  // Cancel keeps the folder and the open database.
  prompts.OnDialog<TFormSelectDirectory>(
      [](TFormSelectDirectory& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  Child<QPushButton>(form.get(), "btnOpenPath")->click();
  EXPECT_EQ(form->DatabasePath(), gModelDir);
  EXPECT_TRUE(form->Database().isOpen());

  prompts.OnDialog<TFormSelectDirectory>([&](TFormSelectDirectory& d) {
    EXPECT_EQ(Child<QLabel>(&d, "LblCaption")->text(), "Select data tables directory");
    // The path is typed with a trailing "/", and the form keeps that form of it.
    Child<QLineEdit>(&d, "EditDir")->setText(other.path() + "/");
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(form.get(), "btnOpenPath")->click();
  EXPECT_EQ(form->DatabasePath(), other.path() + "/");
  EXPECT_EQ(Child<QLineEdit>(form.get(), "EditDatabasePath")->text(), other.path() + "/");
  EXPECT_TRUE(form->Database().isOpen());
  // A run on the new folder still draws its two series.
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  EXPECT_EQ(GraphSeries().size(), 2);
}

// The update program's settings are edited with the right mouse button and
// saved with the model's settings.
TEST_F(FormXYLOR, WeatherActualizeSettingsSavedWithTheModel) {
  // The right-click opens the dialog for the update program's settings, which are saved on close.
  auto form = Started();
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormWeatherActualize>([](TFormWeatherActualize& d) {
    Child<QLineEdit>(&d, "EditApplication")->setText("/usr/bin/true");
    Child<QLineEdit>(&d, "EditParameters")->setText("--all \"two words\"");
    Child<QPushButton>(&d, "btnOK")->click();
  });
  // The context-menu signal is emitted by hand, as the right mouse button would emit it.
  Q_EMIT Child<QPushButton>(form.get(), "btnWeatherActualize")->customContextMenuRequested({});
  EXPECT_EQ(form->WeatherActualizeCommand(), "/usr/bin/true");
  form->close();
  const QString ini = ReadFile(gModelDir + "IniVals.ini");
  EXPECT_TRUE(ini.contains("WeatherActualizeCommand=/usr/bin/true\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("WeatherActualizeParams=--all \"two words\"\n"));

  // A new form, started like the program, reads both values back from the model's file.
  TFormXYLOR again;
  again.FormActivate();
  EXPECT_EQ(again.WeatherActualizeCommand(), "/usr/bin/true");
  EXPECT_EQ(again.WeatherActualizeParams(), "--all \"two words\"");
}

// A command that came with the model's folder is shown, program and
// arguments, before it runs; No runs nothing.
TEST_F(FormXYLOR, WeatherCommandOfTheModelFolderIsShownFirst) {
  // The command, if run, would create this file.
  QTemporaryDir dir;
  const QString made = dir.filePath("owned");
  // The command and its arguments arrive with the model's settings file.
  ASSERT_TRUE(WriteFile(gModelDir + "IniVals.ini",
                        QString(kIniVals).arg(gModelDir) +
                            "WeatherActualizeCommand=/bin/sh\nWeatherActualizeParams=-c \"touch " +
                            made + "\"\n"));
  auto form = Started();
  ScriptedPrompts prompts;
  // The message names the model folder, shows the program on a line of its own, and shows each
  // argument in brackets. The quoted text is one argument, "touch <path>", after -c.
  prompts.OnDialog<QMessageBox>([&](QMessageBox& box) {
    EXPECT_EQ(box.objectName(), "ConfirmWeatherCommand");
    EXPECT_TRUE(box.text().contains(gModelDir)) << box.text().toStdString();
    EXPECT_TRUE(box.text().contains("\n/bin/sh\n")) << box.text().toStdString();
    EXPECT_TRUE(box.text().contains("  [-c]\n  [touch " + made + "]\n"))
        << box.text().toStdString();
    // No must run nothing.
    box.button(QMessageBox::No)->click();
  });
  Child<QPushButton>(form.get(), "btnWeatherActualize")->click();
  // The pause would give a started process time to create the file.
  QTest::qWait(200);
  EXPECT_FALSE(QFileInfo::exists(made));
  EXPECT_TRUE(form->Database().isOpen());
}

// The program's own side windows open from their buttons.
TEST_F(FormXYLOR, SideWindowsOpenFromTheirButtons) {
  // All of the program's hooks, so the buttons open the real windows.
  Hooks() = ProgramHooks();
  Hooks().SelectModel = FirstModelOfList;
  auto form = Started();
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  ASSERT_NE(FormGraph, nullptr);
  Child<QPushButton>(form.get(), "btnForecast")->click();
  Child<QPushButton>(form.get(), "btnTwoWeights")->click();
  Child<QRadioButton>(form.get(), "rgSun1")->click();
  Child<QPushButton>(form.get(), "btnTestSun")->click();
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      // The class names carry the namespace, as the list below shows.
      shown << w->metaObject()->className();
    }
  }
  for (const char* window :
       {"xylor::TFormTimeForecast", "xylor::TFormStationWeights", "xylor::TFormTestSunRadiation"}) {
    EXPECT_TRUE(shown.contains(window)) << window << " not in " << shown.join(", ").toStdString();
  }
}

// Closing the main window ends the program: the graph and the forecast go
// with it, so the application's last window closes and it quits.
TEST_F(FormXYLOR, ClosingTheMainWindowClosesTheProgramsWindows) {
  // The program's hooks: the forecast window and the graph are the real ones.
  Hooks() = ProgramHooks();
  Hooks().SelectModel = FirstModelOfList;
  auto form = Started();
  form->show();
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  Child<QPushButton>(form.get(), "btnForecast")->click();
  ASSERT_NE(FormGraph, nullptr);
  ASSERT_TRUE(FormGraph->isVisible());
  // Quitting on the last closed window is what ends exec below.
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());

  // The program's event loop ends by itself; one that would not is ended by
  // the guard with another code.
  QTimer guard;
  // If the event loop does not end by itself, the guard ends it with 7 after 5 s, which fails the
  // check below instead of hanging.
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  bool closed = false;
  // The close is posted, so it runs inside exec, as a user's close would.
  QTimer::singleShot(0, form.get(), [&] { closed = form->close(); });
  // 0 means the loop ended because the last window closed.
  EXPECT_EQ(QApplication::exec(), 0);
  guard.stop();
  EXPECT_TRUE(closed);
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) {
      shown << w->metaObject()->className();
    }
  }
  EXPECT_TRUE(shown.isEmpty()) << "still shown: " << shown.join(", ").toStdString();
  // The graph's deferred deletion runs here; only after it is FormGraph expected to be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(FormGraph, nullptr);
}

// The CSV of the grid stands on its own: the run's parameters first, and an
// incomplete run says so in its first line, so no stopped run passes for a
// whole season.
TEST_F(FormXYLOR, ResultGridSavedAsCsv) {
  // A save is refused before any run, and after results are cleared.
  auto form = Started();
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "There are no results to save.");
  Child<QPushButton>(form.get(), "btnSaveCsv")->click();

  Child<QPushButton>(form.get(), "btnCalculate")->click();
  const QStringList grid = GridTexts(*form);
  const QString base = gModelDir + "results";
  // The chosen name has no extension, and the file written is base + ".csv".
  prompts.OnSaveFileName([&](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save results as");
    EXPECT_EQ(filters, QStringList{"Semicolon delimited (*.csv)"});
    return Prompts::SaveChoice{base, 0};
  });
  Child<QPushButton>(form.get(), "btnSaveCsv")->click();
  // split on "\r\n" leaves an empty last element after the final line end. That is the "+ 1" in
  // the count below.
  QStringList lines = ReadFile(base + ".csv").split("\r\n");
  const QStringList parameters = {
      "\"Model\";\"Demo\"",
      "\"Year\";\"2024\"",
      "\"K\";\"557\"",
      "\"Start day\";\"92\"",
      "\"Radiation source\";\"Global radiation\"",
      "\"Coefficient set\";\"Valmor\"",
      "\"Lambda (E)\";\"16.6\"",
      "\"Phi (N)\";\"49.2\"",
      "\"Altitude (m)\";\"250\"",
      "\"Target altitude (m)\";\"0\"",
      "\"First day computed\";\"2024-04-01\"",
      "\"Last day computed\";\"2024-12-31\"",
      "",
      "\"Run\";\"Stage\";\"Date\"",
  };
  ASSERT_EQ(lines.size(), parameters.size() + grid.size() / 2 + 1) << lines.join("|").toStdString();
  EXPECT_EQ(lines.mid(0, parameters.size()), parameters);
  // Each grid row becomes a line: run name, stage, ISO date.
  for (int row = 0; row < grid.size() / 2; ++row) {
    SCOPED_TRACE(grid[2 * row].toStdString());
    // The short date's year is brought into 2000 + (year % 100), so a date read with two digits or
    // in another century still compares with the ISO date of 2024.
    const QDate shown = QLocale().toDate(grid[2 * row + 1], QLocale::ShortFormat);
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(
        lines[parameters.size() + row],
        "\"Demo 2024, 250 m\";\"" + grid[2 * row] + "\";" +
            QDate(2000 + shown.year() % 100, shown.month(), shown.day()).toString(Qt::ISODate));
  }

  // A run that stopped at a missing day.
  Child<QPlainTextEdit>(form.get(), "MemoSelect")
      ->setPlainText(
          "SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather "
          "WHERE yr = :y AND dy >= :dy AND dy <> 150 ORDER BY dat");
  // The run stops at day 150, which is 29 May in leap 2024.
  ExpectMessage(prompts, "No weather rows for 29 May 2024");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{base, 0};
  });
  Child<QPushButton>(form.get(), "btnSaveCsv")->click();
  lines = ReadFile(base + ".csv").split("\r\n");
  ASSERT_GT(lines.size(), 3);
  // The first line states the stop, the second its ISO date, and the last day computed is the day
  // before the stop.
  EXPECT_EQ(lines[0],
            "\"INCOMPLETE RUN\";\"No weather rows for 29 May 2024 (day 150). The run stopped at "
            "29 May 2024; the results are incomplete.\"");
  EXPECT_EQ(lines[1], "\"Stopped at\";\"2024-05-29\"");
  EXPECT_TRUE(lines.contains("\"Last day computed\";\"2024-05-28\""));

  // Results cleared since the run (a changed parameter) leave nothing to save.
  form->ClearResults();
  ExpectMessage(prompts, "There are no results to save.");
  Child<QPushButton>(form.get(), "btnSaveCsv")->click();
}

// Keyboard use: Tab walks the whole window in reading order and leaves the
// query (Ctrl+Tab types a tab there), Return runs Calculate or presses the
// focused button, Alt+letter presses the main buttons; walking never
// changes Weather.sql.
TEST_F(FormXYLOR, KeyboardWalksTheWindowAndRunsCalculate) {
  // The bytes of the query file, compared after all the walking and typing.
  const QByteArray query = ReadFile(gModelDir + "Weather.sql").toUtf8();
  int forecasts = 0;
  Hooks().Forecast = [&](TFormXYLOR&) { ++forecasts; };
  auto form = Started();
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* memo = Child<QPlainTextEdit>(form.get(), "MemoSelect");
  const QString text = memo->toPlainText();

  // Focus starts on btnInfo, and Tab is pressed until it comes back there; 100 presses are the
  // limit.
  QWidget* first = Child<QWidget>(form.get(), "btnInfo");
  first->setFocus();
  QStringList walk;
  for (int i = 0; i < 100; ++i) {
    walk << QApplication::focusWidget()->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == first) {
      break;
    }
  }
  // Every control once, as read: tools, parameters, position, database and
  // query, altitudes, options, results and the run buttons (Forecast is off
  // before a run, the sun test hidden with global radiation).
  const QStringList expected = {"btnInfo",
                                "btnWeb",
                                "btnWeatherActualize",
                                "btnChangeModel",
                                "EditStartDay",
                                "btnStartSunLight",
                                "EditK",
                                "EditYear",
                                "EditDayLength",
                                "EditGlag",
                                "EditRadPrc",
                                "rgSun0",
                                "btnDEM",
                                "btnOtherTable",
                                "btnGetGeo",
                                "EditLambda",
                                "EditPhi",
                                "EditStAltit",
                                "EditDatabasePath",
                                "btnOpenPath",
                                "btnMSSQL",
                                "MemoSelect",
                                "EditTargetAltit",
                                "EditDegPerMavg",
                                "EditDegPerMmax",
                                "cbInfestationIndex",
                                "cbDayLength",
                                "btnTwoWeights",
                                "btnShowData",
                                "btnOutlook",
                                "GridRes",
                                "btnCalculate",
                                "btnSaveCsv"};
  // The list has each control exactly once. Forecast and the hidden sun test button are skipped.
  EXPECT_EQ(walk, expected);
  EXPECT_EQ(memo->toPlainText(), text);

  // Ctrl+Tab types a tab; the memo's Undo takes it back.
  memo->setFocus();
  // Ctrl+Tab inserts one tab and keeps the focus in the memo; the memo's Undo action removes it.
  QTest::keyClick(memo, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText().count('\t'), text.count('\t') + 1);
  form->findChild<QAction*>("MemoUndo")->trigger();
  EXPECT_EQ(memo->toPlainText(), text);

  // Return in an edit runs Calculate; on the focused Forecast it forecasts.
  auto* k = Child<QLineEdit>(form.get(), "EditK");
  k->setFocus();
  // Return in an edit runs Calculate: two series.
  QTest::keyClick(k, Qt::Key_Return);
  EXPECT_EQ(GraphSeries().size(), 2);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // Return on the focused Forecast calls its hook and draws nothing.
  Child<QPushButton>(form.get(), "btnForecast")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(forecasts, 1);
  EXPECT_EQ(GraphSeries().size(), 2);
  // A refused text says so once and runs nothing.
  {
    ScriptedPrompts prompts;
    // The refused text brings one message, and Return runs nothing.
    ExpectMessage(prompts, "Parameter K: 0 is outside");
    k->setText("0");
    k->setFocus();
    QTest::keyClick(k, Qt::Key_Return);
  }
  EXPECT_EQ(GraphSeries().size(), 2);
  k->setText("557");
  // Alt+C is Calculate; the main buttons have letters of their own.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QSignalSpy clicked(Child<QPushButton>(form.get(), "btnCalculate"), &QPushButton::clicked);
  // The mnemonic clicks after a delay, hence the spy's wait. The second run makes four series.
  QTest::keyClick(form.get(), Qt::Key_C, Qt::AltModifier);
  ASSERT_TRUE(clicked.count() == 1 || clicked.wait(5000));  // a mnemonic clicks a moment later
  EXPECT_EQ(GraphSeries().size(), 4);
  QString letters;
  // Each caption's "&" letter, lowercased, must differ from those of all the captions before it.
  for (const char* name :
       {"btnCalculate", "btnForecast", "btnSaveCsv", "btnShowData", "btnTwoWeights",
        "btnChangeModel", "btnWeatherActualize", "btnTestSun", "btnOutlook"}) {
    const QString caption = Child<QPushButton>(form.get(), name)->text();
    const qsizetype at = caption.indexOf('&');
    ASSERT_TRUE(at >= 0 && at + 1 < caption.size()) << name;
    EXPECT_FALSE(letters.contains(caption[at + 1].toLower())) << name;
    letters += caption[at + 1].toLower();
  }
  form->close();
  // Closing writes Weather.sql with the same bytes as before.
  EXPECT_EQ(ReadFile(gModelDir + "Weather.sql").toUtf8(), query);
}

// After Calculate the graph comes to the front, also when it was open
// behind the main window; the main window fits the screen.
TEST_F(FormXYLOR, GraphComesToTheFrontAndWindowsFitTheScreen) {
  // As the program starts: shown, then activated.
  auto form = std::make_unique<TFormXYLOR>();
  // Shown before FormActivate, the order in which the program starts.
  form->show();
  form->FormActivate();
  WaitForWeather(*form);
  const QRect screen = form->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(form->frameGeometry()))
      << form->frameGeometry().width() << "x" << form->frameGeometry().height();
  // Run 0 creates the graph window. Run 1 finds it open behind the main window, which was
  // activated first.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Child<QPushButton>(form.get(), "btnCalculate")->click();
    ASSERT_NE(FormGraph, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(FormGraph));
    EXPECT_EQ(QApplication::activeWindow(), FormGraph);
    EXPECT_TRUE(screen.contains(FormGraph->frameGeometry()));
  }
}

// Copy gives the selected results as tab-separated lines under their
// header (Ctrl+A, Ctrl+C: all of them); the grid's menu has Copy and Save CSV.
TEST_F(FormXYLOR, ResultsCopiedAsTabSeparatedText) {
  // The grid's copy and save, from keys and from its context menu.
  auto form = Started();
  form->show();
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  auto* grid = Child<QTableWidget>(form.get(), "GridRes");
  QStringList menu;
  for (QAction* a : grid->actions()) {
    menu << a->text();
  }
  EXPECT_EQ(menu, (QStringList{"Copy", "Save CSV..."}));
  const QStringList cells = GridTexts(*form);
  // The expected text: a header line, then each row as stage, tab, date.
  QString all = "Stage\tDate\n";
  for (int i = 0; i < cells.size(); i += 2) {
    all += cells[i] + '\t' + cells[i + 1] + '\n';
  }
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), all);
  EXPECT_TRUE(all.startsWith("Stage\tDate\nInfestation\t28 Apr 2024\nG = 1\t"))
      << all.toStdString();
  // One cell: its column's header and the cell.
  grid->clearSelection();
  // Cell (1,1) is the date of row 1; in the flattened list that is index 1 × 2 + 1 = 3.
  grid->item(1, 1)->setSelected(true);
  form->findChild<QAction*>("GridCopy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "Date\n" + cells[3] + "\n");
  // Save CSV from the menu is the button's.
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([](const QString& caption, const QStringList&) {
    EXPECT_EQ(caption, "Save results as");
    return std::nullopt;
  });
  // The menu action opens the same save prompt; it is cancelled.
  form->findChild<QAction*>("GridSaveCsv")->trigger();
}

// Runs are named by what differs between them, alike runs are numbered,
// each series carries the run's full parameters, and a legend too long for
// the chart gives way to a list that scrolls.
TEST_F(FormXYLOR, RunsNamedByWhatDiffers) {
  auto form = Started();
  const auto calculate = [&] { Child<QPushButton>(form.get(), "btnCalculate")->click(); };
  // A run alone keeps the short name.
  calculate();
  ASSERT_EQ(GraphSeries().size(), 2);
  EXPECT_EQ(GraphSeries()[0]->name(), "Demo 2024, 250 m: Infestation");
  SetEdit(*form, "EditK", "600");
  // The later runs differ in K and start day. Every name, the first run's too, gains both, and the
  // fourth run, equal to the first, gets "#2".
  calculate();
  SetEdit(*form, "EditK", "557");
  SetEdit(*form, "EditStartDay", "100");
  calculate();
  SetEdit(*form, "EditStartDay", "92");
  calculate();
  QStringList names;
  for (QLineSeries* s : GraphSeries()) {
    names << s->name();
  }
  EXPECT_EQ(names, (QStringList{"Demo 2024, 250 m, start day 92, K 557: Infestation",
                                "Demo 2024, 250 m, start day 92, K 557: Generation",
                                "Demo 2024, 250 m, start day 92, K 600: Infestation",
                                "Demo 2024, 250 m, start day 92, K 600: Generation",
                                "Demo 2024, 250 m, start day 100, K 557: Infestation",
                                "Demo 2024, 250 m, start day 100, K 557: Generation",
                                "Demo 2024, 250 m, start day 92, K 557 #2: Infestation",
                                "Demo 2024, 250 m, start day 92, K 557 #2: Generation"}));
  // series[3] is the K 600 run's Generation; its tool tip lists that run's parameters line by
  // line.
  const QString tip = SeriesToolTip(GraphSeries()[3]);
  for (const char* line : {"Model: Demo", "Year: 2024", "K: 600", "Start day: 92",
                           "Source: global radiation", "Lambda: 16.6", "Phi: 49.2"}) {
    EXPECT_TRUE(tip.split('\n').contains(line)) << line << " not in " << tip.toStdString();
  }
  // The CSV of the grid names the last run as the chart does.
  EXPECT_EQ(GraphSeries()[7]->name(), "Demo 2024, 250 m, start day 92, K 557 #2: Generation");

  // 14 entries do not fit a small chart's legend: the list takes over and
  // lists them all, with their parameters as tool tips.
  FormGraph->resize(640, 320);
  // Three more runs, each adding two series: 8 + 6 = 14.
  for (const char* k : {"610", "620", "630"}) {
    SetEdit(*form, "EditK", k);
    calculate();
  }
  ASSERT_EQ(GraphSeries().size(), 14);
  QListWidget* list = FormGraph->SeriesList();
  EXPECT_FALSE(list->isHidden());
  EXPECT_FALSE(FormGraph->Chart()->legend()->isVisible());
  ASSERT_EQ(list->count(), 14);
  EXPECT_EQ(list->item(13)->text(), GraphSeries()[13]->name());
  EXPECT_TRUE(list->item(13)->toolTip().contains("K: 630"));
  // Unchecking a list entry hides its series.
  list->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(GraphSeries()[0]->isVisible());
  // Room enough again: the legend is back.
  FormGraph->resize(640, 1400);
  EXPECT_TRUE(list->isHidden());
  EXPECT_TRUE(FormGraph->Chart()->legend()->isVisible());
}

// The start searches the weather for its latest year in the background: a
// busy indicator shows and what depends on the year waits; the other fields
// are filled at once, the year when the search ends.
TEST_F(FormXYLOR, StartSearchesTheWeatherInTheBackground) {
  // The gate has no permits, so the hook blocks until the test releases one. asked is atomic
  // because the hook runs on another thread.
  QSemaphore gate;
  std::atomic<bool> asked{false};
  Hooks().LatestWeatherYear = [&](const WeatherYearProbe& probe) {
    asked = true;
    gate.acquire();  // as slow as the test wants
    return FindLatestWeatherYear(probe);
  };
  TFormXYLOR form;
  form.FormActivate();
  auto* busy = Child<QProgressBar>(&form, "BusyIndicator");
  ASSERT_TRUE(form.WeatherLoading());
  EXPECT_FALSE(busy->isHidden());
  // K is already filled from the file, while the year still shows the calendar year until the
  // search ends.
  EXPECT_EQ(Child<QLineEdit>(&form, "EditK")->text(), "557");
  EXPECT_EQ(Child<QLineEdit>(&form, "EditYear")->text(),
            QString::number(QDate::currentDate().year()));
  for (const char* name : {"EditYear", "btnCalculate", "btnShowData"}) {
    EXPECT_FALSE(Child<QWidget>(&form, name)->isEnabled()) << name;
  }
  // The spy is made before the release, so the signal cannot be sent before it listens.
  QSignalSpy loaded(&form, &TFormXYLOR::WeatherLoaded);
  gate.release();
  ASSERT_TRUE(loaded.wait(60000));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(form.WeatherLoading());
  EXPECT_TRUE(busy->isHidden());
  EXPECT_EQ(Child<QLineEdit>(&form, "EditYear")->text(), "2024");
  for (const char* name : {"EditYear", "btnCalculate", "btnShowData"}) {
    EXPECT_TRUE(Child<QWidget>(&form, name)->isEnabled()) << name;
  }

  // Closed while searching: the search is dropped, nothing waits forever.
  auto second = std::make_unique<TFormXYLOR>();
  second->FormActivate();
  ASSERT_TRUE(second->WeatherLoading());
  // The permit lets the hook's acquire return, so the search of the destroyed window can end.
  gate.release();
  second.reset();
}

// Clear chart leaves Forecast nothing to work on; the forecast of a
// generation stops at the short-day end, where development ends.
TEST_F(FormXYLOR, ForecastFollowsTheChart) {
  // The hook opens the time forecast on the graph.
  Hooks().Forecast = [](TFormXYLOR&) { ShowTimeForecast(FormGraph); };
  auto form = Started();
  auto* forecast = Child<QPushButton>(form.get(), "btnForecast");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  ASSERT_TRUE(forecast->isEnabled());
  QLineSeries* generation = GraphSeries()[1];
  // The short-day end of the generation series lies between 21 June and 1 September. The series
  // never goes past it.
  const std::optional<double> end = ForecastEndOf(generation);
  ASSERT_TRUE(end.has_value());
  EXPECT_GT(*end, EncodeDate(2024, 6, 21));
  EXPECT_LT(*end, EncodeDate(2024, 9, 1));
  EXPECT_LE(generation->points().last().x(), DateValueToChartX(*end));

  forecast->click();
  TFormTimeForecast* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    window = window != nullptr ? window : qobject_cast<TFormTimeForecast*>(w);
  }
  ASSERT_NE(window, nullptr);
  auto* series = Child<QComboBox>(window, "cbSeriesName");
  // Index 1 is chosen, and SeriesChosen is called by hand as the combo box's change would.
  series->setCurrentIndex(1);
  window->SeriesChosen(1);
  window->BtnForecastClick();
  ASSERT_EQ(GraphSeries().size(), 3);
  // The forecast series also ends at or before the short-day end.
  EXPECT_LE(GraphSeries()[2]->points().last().x(), DateValueToChartX(*end));
  window->close();

  // Clearing the chart takes Forecast away.
  Child<QPushButton>(FormGraph, "BtnClear")->click();
  EXPECT_FALSE(forecast->isEnabled());
  Child<QPushButton>(form.get(), "btnCalculate")->click();
  ASSERT_TRUE(forecast->isEnabled());
  // Closing the graph also turns Forecast off, once its deferred deletion has run.
  FormGraph->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(forecast->isEnabled());
}

// In a Czech locale the graph's axes write numbers with a decimal comma.
TEST_F(FormXYLOR, GraphAxesUseTheLocalesNumbers) {
  // The locale is changed only around the graph window's creation; the chart keeps the locale it
  // was made with.
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  ShowGraphWindow();
  QLocale::setDefault(QLocale::c());
  EXPECT_TRUE(FormGraph->Chart()->localizeNumbers());
  EXPECT_EQ(FormGraph->Chart()->locale().decimalPoint(), ",");
}

// A missing SQL settings file is reported, no database is left, and Calculate refuses to run.
TEST_F(FormXYLOR, MissingMSSqlSettingsFile) {
  auto form = Started();
  ScriptedPrompts prompts;
  prompts.OnOpenFileName([](const QString& caption, const QStringList&) {
    EXPECT_EQ(caption, "MS SQL database setting");
    return gModelDir + "none.ini";
  });
  ExpectMessage(prompts, "File " + gModelDir + "none.ini does not exist!");
  Child<QPushButton>(form.get(), "btnMSSQL")->click();
  // The kind is switched to 1 even though the file is missing.
  EXPECT_EQ(form->DatabaseKind(), 1);
  EXPECT_FALSE(form->Database().isValid());
  ExpectMessage(prompts, "No database is connected.");
  Child<QPushButton>(form.get(), "btnCalculate")->click();
}

}  // namespace
}  // namespace xylor::desktop

// Builds the test home and the model list, then runs the tests. 2 signals a failed preparation,
// apart from the test runner's own result.
int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!xylor::testing::PrepareTestHome(home)) {
    return 2;
  }
  QApplication application(argc, argv);
  // Needs the QApplication made above.
  if (!xylor::testing::BlockSettingsScopes(home)) {
    return 2;
  }
  // The C locale with "." as decimal point, which the tests' texts expect.
  QLocale::setDefault(QLocale::c());
  xylor::UseDecimalSeparator();
  xylor::CommonOMKPath = QStringLiteral(XYLOR_BINARY_DIR "/share/omk/");
  const QString appData = home.path() + "/data/XYLOR/";
  xylor::desktop::gModelDir = appData + "models/Demo/";
  // Only the application data folder is created here; each test's SetUp creates the model folder.
  QDir().mkpath(appData);
  QFile list(appData + "modellist.ini");
  if (!list.open(QIODevice::WriteOnly)) {
    return 2;
  }
  // The list names one model, Demo, so FirstModelOfList opens gModelDir.
  list.write(("Demo=" + xylor::desktop::gModelDir + "\n").toUtf8());
  list.close();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// XYLOR as a new user meets it: a fresh home in which only
// scripts/install_demo_model has run, and settings that can be written (no
// user name stored yet). The first test must run first in its process: it is
// the program's first start.
#include "desktop/main_window/form_xylor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include "common/omk_common.h"
#include "common/settings/app_directories.h"
#include "common/ui/form_info.h"
#include "common/ui/tests/gui_test_support.h"

namespace xylor::desktop {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

QString gAppData;  // the application data directory the demo went into

// The latest weather year is searched in the background: until it is shown.
void WaitForWeather(TFormXYLOR& form) {
  if (form.WeatherLoading()) {
    QSignalSpy loaded(&form, &TFormXYLOR::WeatherLoaded);
    ASSERT_TRUE(loaded.wait(60000)) << "the weather search never ended";
  }
}

// Nothing is asked: no user name, no model selection, no message. The demo
// opens at the latest year its weather has (the calendar year has none), and
// the information window comes after the model, never above a question.
TEST(FirstStart, OpensTheDemoModelUnasked) {
  ScriptedPrompts prompts;  // any question fails the test
  TFormXYLOR form;
  form.FormActivate();
  WaitForWeather(form);
  EXPECT_EQ(form.windowTitle(), "XYLOR [Demo]");
  EXPECT_EQ(form.ModelDirectory(), gAppData + "models/Demo/");
  EXPECT_TRUE(form.Database().isOpen());
  EXPECT_EQ(Child<QLineEdit>(&form, "EditYear")->text(), "2024");
  EXPECT_EQ(form.Year(), 2024);
  ASSERT_NE(FormInfo, nullptr);
  EXPECT_TRUE(FormInfo->isVisible());
  EXPECT_FALSE(FormInfo->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(FormInfo->Reg().IsOpen());
  FormInfo->close();
  form.close();
}

// What the user set comes back at the next start: the last model, target
// altitude, radiation %, the check boxes and the window's place.
TEST(FirstStart, NextStartRemembersTheState) {
  const QString second = gAppData + "models/Second/";
  ASSERT_TRUE(QDir().mkpath(second));
  for (const char* file : {"IniVals.ini", "Weather.sql", "weather.dbf", "dem.asc"}) {
    ASSERT_TRUE(QFile::copy(gAppData + "models/Demo/" + file, second + file));
  }
  {
    QFile list(gAppData + "modellist.ini");
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write(("Second=" + second + "\n").toUtf8());
  }
  {
    TFormXYLOR form;
    form.FormActivate();
    ASSERT_EQ(form.windowTitle(), "XYLOR [Demo]");
    Hooks().SelectModel = [&](QWidget*, const QString&) {
      return std::optional<ModelChoice>(ModelChoice{"Second", second});
    };
    Child<QPushButton>(&form, "btnChangeModel")->click();
    ASSERT_EQ(form.windowTitle(), "XYLOR [Second]");
    Child<QLineEdit>(&form, "EditTargetAltit")->setText("650");
    Child<QLineEdit>(&form, "EditRadPrc")->setText("80");
    Child<QCheckBox>(&form, "cbDayLength")->setChecked(true);
    Child<QCheckBox>(&form, "cbInfestationIndex")->setChecked(false);
    form.resize(700, 500);
    form.move(40, 30);
    form.close();
  }
  Hooks() = ProgramHooks();
  ScriptedPrompts prompts;
  TFormXYLOR form;
  form.FormActivate();
  WaitForWeather(form);
  EXPECT_EQ(form.windowTitle(), "XYLOR [Second]");
  EXPECT_EQ(form.ModelDirectory(), second);
  EXPECT_EQ(Child<QLineEdit>(&form, "EditYear")->text(), "2024");
  EXPECT_EQ(Child<QLineEdit>(&form, "EditTargetAltit")->text(), "650");
  EXPECT_EQ(form.TargetAltitude(), 650);
  EXPECT_EQ(Child<QLineEdit>(&form, "EditRadPrc")->text(), "80");
  EXPECT_DOUBLE_EQ(form.RadiationFactor(), 0.8);
  EXPECT_TRUE(Child<QCheckBox>(&form, "cbDayLength")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(&form, "cbInfestationIndex")->isChecked());
  EXPECT_EQ(form.size(), QSize(700, 500));
  EXPECT_EQ(form.pos(), QPoint(40, 30));
  form.close();
}

}  // namespace
}  // namespace xylor::desktop

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!xylor::testing::PrepareTestHome(home)) {
    return 2;
  }
  // The README's step before the first start.
  if (QProcess::execute(QStringLiteral("bash"),
                        {QStringLiteral(XYLOR_SOURCE_DIR "/scripts/install_demo_model")}) != 0) {
    return 2;
  }
  QApplication application(argc, argv);
  // A user who may not write the machine-wide settings: the user scope.
  QFile blocker(home.path() + "/blocker");
  if (!blocker.open(QIODevice::WriteOnly)) {
    return 2;
  }
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, blocker.fileName() + "/m");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + "/user");
  QLocale::setDefault(QLocale::c());
  xylor::UseDecimalSeparator();
  xylor::CommonOMKPath = QStringLiteral(XYLOR_BINARY_DIR "/share/omk/");
  xylor::desktop::gAppData = home.path() + "/data/XYLOR/";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Renders the main window after a run on the demo model, and the graph window
// with its three series: main_window_screenshots <output directory>.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "charttools/form_graph.h"
#include "common/ui/screenshot_tool.h"
#include "desktop/main_window/form_xylor.h"

#ifndef XYLOR_SOURCE_DIR
#error "XYLOR_SOURCE_DIR names the source tree (the demo model)"
#endif

namespace {

// A home with the demo model installed as the only model of the list; false
// when it cannot be made.
bool InstallDemo(const QTemporaryDir& home) {
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  const QString appData = home.path() + QStringLiteral("/data/XYLOR/");
  const QString model = appData + QStringLiteral("models/Demo/");
  const QString demo = QStringLiteral(XYLOR_SOURCE_DIR "/demo/model/");
  if (!QDir().mkpath(model)) {
    return false;
  }
  for (const char* file : {"Weather.sql", "weather.dbf", "dem.asc"}) {
    if (!QFile::copy(demo + QLatin1String(file), model + QLatin1String(file))) {
      return false;
    }
  }
  QFile ini(model + QStringLiteral("IniVals.ini"));
  QFile list(appData + QStringLiteral("modellist.ini"));
  if (!ini.open(QIODevice::WriteOnly) || !list.open(QIODevice::WriteOnly)) {
    return false;
  }
  // The weather tables by a path relative to the application data directory
  // (the working directory of the tool), so the picture shows no temporary
  // directory's name.
  if (!QDir::setCurrent(appData)) {
    return false;
  }
  ini.write(("DatabasePath=models/Demo/"
             "\nStartDay=92\nparameter_K=557\nStandardAltitude=250\nSunCalc=0\nDEM=" +
             model + "dem.asc\nGeoLambda=16.6\nGeoPhi=49.2\n")
                .toUtf8());
  list.write(("Demo=" + model + "\n").toUtf8());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid() || !InstallDemo(home)) {
    return 1;
  }
  return xylor::RunScreenshotTool(argc, argv, [&home](xylor::ScreenshotShelf& shelf) {
    const xylor::UnattendedStartup unattended(home.path());

    xylor::desktop::Hooks().SelectModel = xylor::desktop::FirstModelOfList;
    xylor::desktop::TFormXYLOR form;
    form.FormActivate();
    const auto set = [&](const char* name, const QString& text) {
      auto* edit = form.findChild<QLineEdit*>(QLatin1String(name));
      edit->setText(text);
      Q_EMIT edit->editingFinished();
    };
    set("EditYear", QStringLiteral("2024"));
    set("EditTargetAltit", QStringLiteral("400"));
    form.findChild<QCheckBox*>(QStringLiteral("cbDayLength"))->setChecked(true);
    form.btnCalculateClick();
    if (xylor::FormGraph == nullptr) {
      shelf.Fail(QStringLiteral("the run drew nothing"));
      return;
    }
    shelf.Save(&form, QStringLiteral("xylor_main"));
    xylor::FormGraph->resize(900, 560);
    shelf.Save(xylor::FormGraph, QStringLiteral("xylor_graph"));
    form.close();
  });
}

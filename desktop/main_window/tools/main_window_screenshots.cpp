// Renders the main window after runs of two models at two altitudes, the
// graph window with their eight series, the main window's Tab walk (each
// control numbered in the order Tab reaches it), a run stopped at missing
// days with its message, and the window in Czech: main_window_screenshots
// <output directory>.
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <QtCharts/QChart>

#include <algorithm>
#include <optional>

#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/settings_list.h"
#include "common/ui/screenshot_tool.h"
#include "desktop/main_window/form_xylor.h"

#ifndef XYLOR_SOURCE_DIR
#error "XYLOR_SOURCE_DIR names the source tree (the demo model)"
#endif

namespace {

// A home with the demo model installed as the only model of the list; false
// when it cannot be made.
// A copy of the demo model named name with its own parameter K.
bool InstallModel(const QString& appData, const QString& name, const char* k) {
  const QString model = appData + QStringLiteral("models/") + name + QLatin1Char('/');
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
  if (!ini.open(QIODevice::WriteOnly) || !list.open(QIODevice::Append)) {
    return false;
  }
  // The weather tables by a path relative to the application data directory
  // (the working directory of the tool), so the picture shows no temporary
  // directory's name.
  ini.write(("DatabasePath=models/" + name + "/\nStartDay=92\nparameter_K=" + k +
             "\nStandardAltitude=250\nSunCalc=0\nDEM=" + model +
             "dem.asc\nGeoLambda=16.6\nGeoPhi=49.2\n")
                .toUtf8());
  list.write((name + "=" + model + "\n").toUtf8());
  return true;
}

// A home with the demo model and a copy with a higher K as the models of the
// list; false when it cannot be made.
bool InstallDemo(const QTemporaryDir& home) {
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  const QString appData = home.path() + QStringLiteral("/data/XYLOR/");
  return QDir().mkpath(appData) && QDir::setCurrent(appData) &&
         InstallModel(appData, QStringLiteral("Demo"), "557") &&
         InstallModel(appData, QStringLiteral("Demo K620"), "620");
}

// Until the background search for the latest weather year has ended.
void WaitForWeather(xylor::desktop::TFormXYLOR& form) {
  if (form.WeatherLoading()) {
    QEventLoop loop;
    QObject::connect(&form, &xylor::desktop::TFormXYLOR::WeatherLoaded, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

// The window with every control Tab stops at framed and numbered in order.
QPixmap TabWalk(QWidget& window, QWidget* first) {
  QPixmap shot = window.grab();
  QPainter painter(&shot);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  const QColor mark(200, 40, 40);
  int number = 0;
  QWidget* w = first;
  do {
    const auto* radio = qobject_cast<QRadioButton*>(w);
    const bool stop = w->isVisibleTo(&window) && w->isEnabled() &&
                      (w->focusPolicy() & Qt::TabFocus) && (radio == nullptr || radio->isChecked());
    if (stop) {
      const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
      painter.setPen(QPen(mark, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(r.adjusted(1, 1, -1, -1));
      const QRect badge(r.topLeft() + QPoint(-6, -6), QSize(20, 16));
      painter.setBrush(mark);
      painter.drawRoundedRect(badge, 4, 4);
      painter.setPen(Qt::white);
      painter.drawText(badge, Qt::AlignCenter, QString::number(++number));
    }
    w = w->nextInFocusChain();
  } while (w != first && number < 100);
  painter.end();
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid() || !InstallDemo(home)) {
    return 1;
  }
  return xylor::RunScreenshotTool(argc, argv, [&home](xylor::ScreenshotShelf& shelf) {
    const xylor::UnattendedStartup unattended(home.path());

    // The model chosen is the one of the list at `model`.
    int model = 0;
    xylor::desktop::Hooks().SelectModel = [&model](QWidget* parent, const QString& list) {
      std::optional<xylor::desktop::ModelChoice> choice;
      xylor::KeyValueList models;
      if (models.LoadFromFile(list) && model < models.Count()) {
        choice = xylor::desktop::ModelChoice{models.Name(model), models.ValueFromIndex(model)};
      }
      return choice ? choice : xylor::desktop::FirstModelOfList(parent, list);
    };
    xylor::desktop::TFormXYLOR form;
    form.FormActivate();
    WaitForWeather(form);
    const auto set = [&](const char* name, const QString& text) {
      auto* edit = form.findChild<QLineEdit*>(QLatin1String(name));
      edit->setText(text);
      Q_EMIT edit->editingFinished();
    };
    // Two models at two altitudes: four runs the legend tells apart.
    for (model = 0; model < 2; ++model) {
      if (model > 0) {
        form.btnChangeModelClick();
        WaitForWeather(form);
      }
      set("EditYear", QStringLiteral("2024"));
      for (const char* altitude : {"400", "900"}) {
        set("EditTargetAltit", QLatin1String(altitude));
        form.btnCalculateClick();
      }
    }
    if (xylor::FormGraph == nullptr || xylor::FormGraph->Chart()->series().size() != 8) {
      shelf.Fail(QStringLiteral("the runs did not draw their eight series"));
      return;
    }
    shelf.Save(&form, QStringLiteral("xylor_main"));
    xylor::FormGraph->resize(1000, 600);
    shelf.Save(xylor::FormGraph, QStringLiteral("xylor_graph"));
    // Both windows as a user sees them after the runs, side by side.
    const QPixmap main = form.grab();
    const QPixmap graph = xylor::FormGraph->grab();
    QPixmap both(main.width() + graph.width() + 12, std::max(main.height(), graph.height()));
    both.fill(QColor(90, 90, 90));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + 12, 0, graph);
    painter.end();
    QLabel picture;
    picture.setPixmap(both);
    picture.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture.setFixedSize(both.size());
    shelf.Save(&picture, QStringLiteral("xylor_runs"));

    // A run that stopped at a missing day: the grid ends where it stopped,
    // and the message says which days are missing.
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("MemoSelect"));
    const QString query = memo->toPlainText();
    memo->setPlainText(
        QStringLiteral("SELECT dy, dat, maxT, avgT, E_Wh_m2 FROM weather "
                       "WHERE yr = :y AND dy >= :dy AND dy NOT BETWEEN 150 AND 152 ORDER BY dat"));
    form.btnCalculateClick();
    const QString warning = form.findChild<QTableWidget*>(QStringLiteral("GridRes"))->toolTip();
    if (warning.isEmpty()) {
      shelf.Fail(QStringLiteral("the run with missing days did not stop"));
      return;
    }
    shelf.Save(&form, QStringLiteral("xylor_stopped_run"));
    QMessageBox message(QMessageBox::Critical, QStringLiteral("XYLOR"), warning);
    shelf.Save(&message, QStringLiteral("xylor_stopped_run_message"));
    memo->setPlainText(query);
    // The Tab walk of the main window, from its first button.
    const QPixmap walk = TabWalk(form, form.findChild<QWidget*>(QStringLiteral("btnInfo")));
    QLabel walkPicture;
    walkPicture.setPixmap(walk);
    walkPicture.setFixedSize(walk.size());
    shelf.Save(&walkPicture, QStringLiteral("xylor_tab_walk"));
    form.close();

    // The window as a Czech user sees it: decimal commas in the edits and
    // the dates, the model file as in every other locale.
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    xylor::UseDecimalSeparator();
    model = 0;
    xylor::desktop::TFormXYLOR czech;
    czech.FormActivate();
    WaitForWeather(czech);
    auto* year = czech.findChild<QLineEdit*>(QStringLiteral("EditYear"));
    year->setText(QStringLiteral("2024"));
    Q_EMIT year->editingFinished();
    czech.btnCalculateClick();
    shelf.Save(&czech, QStringLiteral("xylor_czech"));
    czech.close();
    QLocale::setDefault(QLocale::c());
    xylor::UseDecimalSeparator();
  });
}

// Renders the XYLORsvr window to PNG, offscreen, as a user meets it: the demo
// model listed and chosen and a date of its weather, before a table is
// opened.
//   table_server_screenshots <output directory>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

#include "common/date_time.h"
#include "common/ui/prompts.h"
#include "common/ui/screenshot_tool.h"
#include "table_server/form_xylorsvr.h"

namespace {

// Start-up may ask for a user name; nobody answers here.
class NoAnswers : public xylor::Prompts {
 public:
  int Exec(QDialog&) override { return QDialog::Rejected; }
};

bool PrepareHome(const QTemporaryDir& home) {
  const QString appData = home.path() + "/data/XYLOR/";
  if (!home.isValid() || !QDir().mkpath(appData)) {
    return false;
  }
  QSaveFile list(appData + "modellist.ini");
  return list.open(QIODevice::WriteOnly) &&
         list.write("Demo=" XYLOR_SOURCE_DIR "/demo/model/\n") > 0 && list.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!PrepareHome(home)) {
    return 1;
  }
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  return xylor::RunScreenshotTool(argc, argv, [&home](xylor::ScreenshotShelf& shelf) {
    // Settings below a plain file: start-up asks nobody for a user name.
    QFile blocker(home.path() + "/blocker");
    blocker.open(QIODevice::WriteOnly);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, blocker.fileName() + "/m");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker.fileName() + "/u");
    NoAnswers prompts;
    xylor::Prompts* previous = xylor::SetUserPrompts(&prompts);
    {
      xylor::TFormXYLORsvr form;
      form.FormActivate();
      auto* models = form.findChild<QComboBox*>("cbModel");
      if (models == nullptr || models->count() == 0) {
        shelf.Fail("XYLORsvr: no model listed");
      } else {
        models->setCurrentIndex(0);
        // A date of the demo weather, not the day the picture is made.
        form.findChild<QLineEdit*>("EditDate")
            ->setText(xylor::table_server::FormatShortDate(xylor::EncodeDate(2024, 7, 15)));
        shelf.Save(&form, "xylorsvr");
      }
    }
    xylor::SetUserPrompts(previous);
  });
}

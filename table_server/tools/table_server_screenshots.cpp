// Renders the XYLORsvr window to PNG, offscreen, as a user meets it: the demo
// model listed and chosen and a date of its weather, before a table is
// opened.
//   table_server_screenshots <output directory>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSaveFile>
#include <QTemporaryDir>

#include "common/date_time.h"
#include "common/ui/screenshot_tool.h"
#include "table_server/form_xylorsvr.h"

namespace {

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
    const xylor::UnattendedStartup unattended(home.path());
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
  });
}

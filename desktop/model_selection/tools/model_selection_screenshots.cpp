// Renders the "Select model" window and the "Weather data actualize" dialog
// to PNG files, offscreen: model_selection_screenshots <output directory>.
#include "common/ui/screenshot_tool.h"
#include "desktop/model_selection/form_select_model.h"
#include "desktop/model_selection/weather_actualize.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    {
      // Paths as an installation would hold them, not this machine's.
      QTemporaryDir dir;
      const QString list = dir.filePath(QStringLiteral("modellist.ini"));
      QFile file(list);
      if (!file.open(QIODevice::WriteOnly) ||
          file.write("Demo=/opt/xylor/demo/model/\n"
                     "Sumava_spruce=/srv/xylor/models/sumava/\n"
                     "Jeseniky_1200m=/srv/xylor/models/jeseniky/\n") < 0) {
        shelf.Fail(QStringLiteral("cannot write the model list"));
        return;
      }
      file.close();
      xylor::desktop::TFormSelectModel form(list);
      if (!form.LoadList()) {
        shelf.Fail(QStringLiteral("the model list does not load"));
      }
      shelf.Save(&form, QStringLiteral("select_model"));
    }
    {
      xylor::desktop::TFormWeatherActualize form(
          QStringLiteral("/opt/xylor/bin/weather-import"),
          QStringLiteral("--station 11723 --target \"/srv/xylor/weather data\""));
      shelf.Save(&form, QStringLiteral("weather_update"));
    }
  });
}

// Renders the "Outlook" window on the demo model to PNG, offscreen:
// outlook_screenshots <output directory>.
#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>

#include "common/ui/screenshot_tool.h"
#include "desktop/outlook/form_outlook.h"

// Installs the demo model, and fixes the English (UK) locale so the chart's "dd MMM" month names
// render the same on every machine. ShowOutlook already calculates, so the window is saved filled;
// a failed install or an empty outlook is reported through shelf.Fail instead.
int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Lives until the lambda returns, after Save has captured the window.
    QTemporaryDir appdata;
    const QString install = QStringLiteral(XYLOR_SOURCE_DIR "/scripts/install_demo_model ") +
                            appdata.path() + QStringLiteral(" >/dev/null");
    if (!appdata.isValid() || std::system(install.toLocal8Bit().constData()) != 0) {
      shelf.Fail(QStringLiteral("the demo model could not be installed"));
      return;
    }
    xylor::TFormOutlook* window =
        xylor::ShowOutlook(QStringLiteral("Demo"), appdata.path() + QStringLiteral("/models/Demo/"),
                           16.6, 49.2, std::nullopt, QDate(2024, 7, 15));
    if (window->Outlook() == nullptr) {
      shelf.Fail(QStringLiteral("the demo model gave no outlook"));
      return;
    }
    shelf.Save(window, QStringLiteral("outlook"));
  });
}

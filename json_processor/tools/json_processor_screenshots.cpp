// Renders the Xylor_JSON window to PNG, offscreen, as a user meets it: the
// directories remembered and the demo request found in the source directory.
//   json_processor_screenshots <output directory>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "common/ui/screenshot_tool.h"
#include "json_processor/form_xylor_json.h"

namespace {

// The demo model listed, the settings file naming three directories relative
// to the working directory (so the picture shows no temporary directory's
// name), and the demo request in the source directory.
bool PrepareHome(const QTemporaryDir& home) {
  const QString appData = home.path() + "/data/XYLOR/";
  const QString work = home.path() + "/work/";
  if (!home.isValid() || !QDir().mkpath(appData)) {
    return false;
  }
  for (const char* dir : {"requests", "results", "archive"}) {
    if (!QDir().mkpath(work + dir)) {
      return false;
    }
  }
  if (!QFile::copy(XYLOR_SOURCE_DIR "/demo/requests/brno_2024-07-15.json",
                   work + "requests/brno_2024-07-15.json")) {
    return false;
  }
  const auto write = [](const QString& path, const QByteArray& text) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
  };
  return write(appData + "modellist.ini", "Demo=" XYLOR_SOURCE_DIR "/demo/model/\n") &&
         write(appData + "Xylor_JSON.ini",
               "Source=requests\nDestination=results\nArchiv=archive\nDeleteSource=0\n") &&
         QDir::setCurrent(work);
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
      xylor::TFormXylor_JSON form;
      form.FormActivate();
      shelf.Save(&form, "xylor_json");
    }
  });
}

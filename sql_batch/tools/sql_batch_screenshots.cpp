// Renders the XYLORsql window to a PNG file, offscreen, as a user meets it:
// the demo model listed and chosen, the default statements, no connection.
//   sql_batch_screenshots <output directory>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include "common/ui/prompts.h"
#include "common/ui/screenshot_tool.h"
#include "sql_batch/ui/form_xylorsql.h"

namespace {

// Start-up may ask for a user name; nobody answers here.
class NoAnswers : public xylor::Prompts {
 public:
  int Exec(QDialog&) override { return QDialog::Rejected; }
};

// An application data directory whose model list names the shipped demo model.
bool PrepareAppData(const QTemporaryDir& data) {
  if (!data.isValid() || !QDir(data.path()).mkpath("XYLOR")) {
    return false;
  }
  QSaveFile list(data.path() + "/XYLOR/modellist.ini");
  if (!list.open(QIODevice::WriteOnly)) {
    return false;
  }
  list.write("Demo=" XYLOR_SOURCE_DIR "/demo/model/\n");
  return list.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir data;
  if (!PrepareAppData(data)) {
    return 1;
  }
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    NoAnswers prompts;
    xylor::Prompts* previous = xylor::SetUserPrompts(&prompts);
    {
      xylor::sqlbatch::TFormXYLORsql window;
      window.FormActivate();
      auto* models = window.findChild<QComboBox*>("cbModel");
      if (models == nullptr || models->count() == 0) {
        shelf.Fail("XYLORsql: no model listed");
      } else {
        models->setCurrentIndex(0);
        shelf.Save(&window, "xylorsql");
      }
    }
    xylor::SetUserPrompts(previous);
  });
}

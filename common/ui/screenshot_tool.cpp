/*
 * Offscreen rendering of windows to PNG files. RunScreenshotTool creates the application, checks
 * for the single output-directory argument, points settings at a temporary directory and passes a
 * ScreenshotShelf to the render callback. The shelf saves each window and remembers whether every
 * save succeeded, which becomes the exit status. UnattendedStartup independently places settings
 * below a plain file and installs prompts whose Exec rejects every dialog. It puts the earlier
 * prompts back when destroyed.
 */
#include "common/ui/screenshot_tool.h"

#include "common/settings/app_directories.h"
#include "common/ui/prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace xylor {

bool ScreenshotShelf::Save(QWidget* window, const QString& name) {
  window->show();
  // Pending layout and paint events run first, so the grab shows the window as laid out.
  QApplication::processEvents();
  const QString path = directory_ + QLatin1Char('/') + name + QStringLiteral(".png");
  const bool ok = window->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  // The flag only ever goes from true to false, so a single failed picture makes the tool exit
  // with 1.
  allSaved_ = allSaved_ && ok;
  return ok;
}

void ScreenshotShelf::Fail(const QString& why) {
  std::fprintf(stderr, "FAILED %s\n", qPrintable(why));
  allSaved_ = false;
}

class UnattendedStartup::NoAnswers : public Prompts {
 public:
  int Exec(QDialog&) override { return QDialog::Rejected; }
};

UnattendedStartup::UnattendedStartup(const QString& scratchDirectory)
    : prompts_(std::make_unique<NoAnswers>()) {
  // A file sits where the settings paths expect a directory, so the "/m" and "/u" locations below
  // it can never be created.
  QFile blocker(scratchDirectory + QStringLiteral("/settings-blocker"));
  blocker.open(QIODevice::WriteOnly);
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, blocker.fileName() + "/m");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker.fileName() + "/u");
  previous_ = SetUserPrompts(prompts_.get());
}

UnattendedStartup::~UnattendedStartup() {
  SetUserPrompts(previous_);
}

int RunScreenshotTool(int argc, char** argv, const std::function<void(ScreenshotShelf&)>& render) {
  // Set before QApplication is constructed, because the platform plugin is chosen during its
  // construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Checked after QApplication has taken its own options out of argc and argv, so only the
  // remaining arguments count.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // Keep the real settings out of it.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // The build tree's common directory, where the language files lie.
  CommonOMKPath = ProposeCommonDirectory(QCoreApplication::applicationDirPath());
  ScreenshotShelf shelf(out);
  render(shelf);
  return shelf.AllSaved() ? 0 : 1;
}

}  // namespace xylor

// The table server's window tests run offscreen with a QApplication, in a
// home of their own: the demo model installed into a temporary application
// data directory (plus a listed model that cannot load), and settings scopes
// that cannot be written, so start-up asks nobody for a user name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "common/ui/tests/gui_test_support.h"
#include "table_server/tests/test_home.h"

namespace xylor::testing {

QString TestHome::appData;

}  // namespace xylor::testing

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!xylor::testing::PrepareTestHome(home)) {
    return 2;
  }
  QApplication application(argc, argv);
  if (!xylor::testing::BlockSettingsScopes(home)) {
    return 2;
  }

  const QString appData = home.path() + "/data/XYLOR";
  QProcess install;
  install.start(QStringLiteral(XYLOR_SOURCE_DIR "/scripts/install_demo_model"), {appData});
  if (!install.waitForFinished(60000) || install.exitCode() != 0) {
    fprintf(stderr, "the demo model could not be installed: %s\n",
            install.readAllStandardError().constData());
    return 2;
  }
  QDir().mkpath(appData + "/models/Broken");
  QFile list(appData + "/modellist.ini");
  if (!list.open(QIODevice::Append)) {
    return 2;
  }
  list.write(("Broken=" + appData + "/models/Broken/\n").toUtf8());
  list.close();
  xylor::testing::TestHome::appData = appData + "/";

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

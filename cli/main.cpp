// xylor: the phenology model from the command line.
#include <QCoreApplication>
#include <QGuiApplication>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/xylor_cli.h"

int main(int argc, char** argv) {
  // Qt Sql finds its drivers only with an application object. The map's
  // quick-look draws text, which needs a GUI application: on the offscreen
  // platform, so no display is needed.
  std::unique_ptr<QCoreApplication> application;
  if (argc > 1 && std::string_view(argv[1]) == "map") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  return xylor::RunXylor(args, std::cout, std::cerr);
}

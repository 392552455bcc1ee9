// xylor: the phenology model from the command line.
#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "cli/xylor_cli.h"

int main(int argc, char** argv) {
  // Qt Sql finds its drivers only with an application object.
  QCoreApplication application(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return xylor::RunXylor(args, std::cout, std::cerr);
}

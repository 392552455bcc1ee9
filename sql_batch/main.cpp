// XYLORsql: the station-year batch on a database server.
#include <QCoreApplication>

#include <iostream>

#include "sql_batch/unattended.h"

int main(int argc, char** argv) {
  // Qt Sql finds its drivers only with an application object.
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (!xylor::sqlbatch::WantsUnattended(args)) {
    std::cerr << "XYLORsql: the window is not available in this build; run it unattended.\n"
              << xylor::sqlbatch::UnattendedUsage << std::endl;
    return 2;
  }
  return xylor::sqlbatch::RunUnattended(args, std::cerr);
}

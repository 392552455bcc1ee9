// XYLORsql: the station-year batch on a database server, in its window or,
// with --run, without a display.
#include <QApplication>
#include <QCoreApplication>

#include <iostream>

#include "common/program_help/program_help.h"
#include "sql_batch/ui/form_xylorsql.h"
#include "sql_batch/unattended.h"

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display.
  if (const auto status =
          xylor::help::AnswerInfoOption(xylor::help::XylorSqlHelp(), argc, argv, std::cout)) {
    return *status;
  }
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--run") {
      // Qt Sql finds its drivers only with an application object.
      QCoreApplication application(argc, argv);
      return xylor::sqlbatch::RunUnattended(QCoreApplication::arguments().mid(1), std::cerr);
    }
  }
  QApplication application(argc, argv);
  xylor::sqlbatch::TFormXYLORsql window;
  window.show();
  return QApplication::exec();
}

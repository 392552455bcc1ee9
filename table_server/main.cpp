// XYLORsvr: fills the rows of a data table with the model library's answers.
#include "common/program_help/program_help.h"
#include "common/ui/message_box_sink.h"
#include "common/ui/startup.h"
#include "table_server/form_xylorsvr.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display.
  if (const auto status =
          xylor::help::AnswerInfoOption(xylor::help::XylorSvrHelp(), argc, argv, std::cout)) {
    return *status;
  }
  QApplication application(argc, argv);
  xylor::InstallMessageBoxSink();
  // The common directory is settled when the main window is created.
  xylor::InitCommonDirectory(xylor::WindowPrompts());
  xylor::TFormXYLORsvr form;
  form.show();
  return application.exec();
}

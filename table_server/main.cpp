// XYLORsvr: fills the rows of a data table with the model library's answers.
#include "common/ui/message_box_sink.h"
#include "common/ui/startup.h"
#include "table_server/form_xylorsvr.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  xylor::InstallMessageBoxSink();
  // The common directory is settled when the main window is created.
  xylor::InitCommonDirectory(xylor::WindowPrompts());
  xylor::TFormXYLORsvr form;
  form.show();
  return application.exec();
}

// XYLOR: the desktop program of the model.
#include <QApplication>

#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "common/ui/message_box_sink.h"
#include "desktop/main_window/form_xylor.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Library messages ("Cannot load SunPath.DLL. ...") as message boxes.
  xylor::InstallMessageBoxSink();
  xylor::InstallChartStatisticsTools(xylor::ChartToolsProgram::Desktop);
  xylor::desktop::TFormXYLOR window;
  window.show();
  return QApplication::exec();
}

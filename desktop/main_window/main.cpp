// XYLOR: the desktop program of the model.
#include <QApplication>
#include <QSessionManager>

#include <iostream>

#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "common/program_help/program_help.h"
#include "common/ui/message_box_sink.h"
#include "desktop/main_window/form_xylor.h"
#include "desktop/main_window/termination.h"

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display.
  if (const auto status =
          xylor::help::AnswerInfoOption(xylor::help::XylorDesktopHelp(), argc, argv, std::cout)) {
    return *status;
  }
  QApplication application(argc, argv);
  // Library messages ("Cannot load SunPath.DLL. ...") as message boxes.
  xylor::InstallMessageBoxSink();
  xylor::InstallChartStatisticsTools(xylor::ChartToolsProgram::Desktop);
  xylor::desktop::TFormXYLOR window;
  // A logout or shutdown saves the model's edits as a close does: SIGTERM
  // closes the window, and the session manager's request saves them.
  xylor::desktop::CloseOnTerminationSignals(&window);
  QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.CommitData(); });
  window.show();
  return QApplication::exec();
}

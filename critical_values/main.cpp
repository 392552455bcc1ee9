// OMKCriticalValues: the critical values window of the statistics library.
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "common/program_help/program_help.h"
#include "common/ui/message_box_sink.h"
#include "critical_values/form_critical_values.h"

#include <QApplication>

#include <iostream>

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display.
  if (const auto status =
          xylor::help::AnswerInfoOption(xylor::help::CriticalValuesHelp(), argc, argv, std::cout)) {
    return *status;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("OMK Statistical distribution library"));
  xylor::InstallMessageBoxSink();
  xylor::InstallChartStatisticsTools(xylor::ChartToolsProgram::CriticalValues);
  xylor::TFormOMKCriticalValues form;
  form.show();
  return application.exec();
}

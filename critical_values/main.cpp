// OMKCriticalValues: the critical values window of the statistics library.
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "common/ui/message_box_sink.h"
#include "critical_values/form_critical_values.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("OMK Statistical distribution library"));
  xylor::InstallMessageBoxSink();
  xylor::InstallChartStatisticsTools(xylor::ChartToolsProgram::CriticalValues);
  xylor::TFormOMKCriticalValues form;
  form.show();
  return application.exec();
}

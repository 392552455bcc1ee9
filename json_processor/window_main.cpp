// The window of Xylor_JSON, in a library of its own that the program opens
// only to show it: a scheduled run ("/run") starts without Qt Widgets and the
// forty libraries behind them.
#include "common/ui/message_box_sink.h"
#include "common/xylor_export.h"
#include "json_processor/form_xylor_json.h"

#include <QApplication>

XYLOR_EXTERN_C XYLOR_API int XylorJsonWindowMain(int argc, char** argv) {
  QApplication application(argc, argv);
  xylor::InstallMessageBoxSink();
  xylor::TFormXylor_JSON form;
  form.show();
  const int status = application.exec();
  return status != 0 ? status : form.ExitCode();
}

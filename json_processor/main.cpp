// Xylor_JSON: answers JSON request files through the model library, in its
// window or, with "/run" (any letter case), unattended without a display.
#include "common/ui/message_box_sink.h"
#include "json_processor/form_xylor_json.h"

#include <QApplication>

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  const bool unattended = xylor::HasRunArgument(arguments);
  // A scheduled run has no display and nobody to answer a dialog.
  if (unattended && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  if (unattended) {
    // Messages go to standard error (the default sink); the outcome is the
    // exit status.
    xylor::TFormXylor_JSON form(true);
    form.FormActivate();
    form.FormCloseQuery();
    return form.ExitCode();
  }
  xylor::InstallMessageBoxSink();
  xylor::TFormXylor_JSON form;
  form.show();
  const int status = application.exec();
  return status != 0 ? status : form.ExitCode();
}

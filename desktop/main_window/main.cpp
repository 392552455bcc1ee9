// XYLOR: the desktop program of the model.
#include <QApplication>

#include "common/ui/message_box_sink.h"
#include "desktop/main_window/form_xylor.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Library messages ("Cannot load SunPath.DLL. ...") as message boxes.
  xylor::InstallMessageBoxSink();
  xylor::desktop::TFormXYLOR window;
  window.show();
  return QApplication::exec();
}

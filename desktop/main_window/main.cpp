// XYLOR: the desktop program of the model.
#include <QApplication>

#include "desktop/main_window/form_xylor.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  xylor::desktop::TFormXYLOR window;
  window.show();
  return QApplication::exec();
}

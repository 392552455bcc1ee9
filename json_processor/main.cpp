// Xylor_JSON: answers JSON request files through the model library, in its
// window or, with "/run" (any letter case), unattended without a display.
#include "common/program_help/program_help.h"
#include "common/ui/message_box_sink.h"
#include "json_processor/form_xylor_json.h"

#include <QApplication>
#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display.
  if (const auto status =
          xylor::help::AnswerInfoOption(xylor::help::XylorJsonHelp(), argc, argv, std::cout)) {
    return *status;
  }
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  if (xylor::HasRunArgument(arguments)) {
    // A scheduled run: no widgets, so no display is needed; messages go to
    // standard error (the default sink) and the outcome is the exit status.
    QCoreApplication application(argc, argv);
    xylor::TXylorJson xylor(xylor::XylorLibrary());
    return xylor::RunUnattended(xylor, QCoreApplication::applicationFilePath());
  }
  QApplication application(argc, argv);
  xylor::InstallMessageBoxSink();
  xylor::TFormXylor_JSON form;
  form.show();
  const int status = application.exec();
  return status != 0 ? status : form.ExitCode();
}

// Xylor_JSON: answers JSON request files through the model library, in its
// window or, with "/run" (any letter case), unattended without a display.
#include "common/program_help/program_help.h"
#include "common/runtime_library.h"
#include "json_processor/json_batch.h"
#include "json_processor/json_request.h"
#include "json_processor/library_binding.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

namespace {

// The window lives in libXylorJsonWindow.so (json_processor/window_main.cpp),
// beside the program or in the library directory next to it.
int RunWindow(int argc, char** argv) {
  const xylor::RuntimeLibrary window = xylor::RuntimeLibrary::Open("libXylorJsonWindow.so");
  using Main = int (*)(int, char**);
  const Main main = window.Bind<Main>("XylorJsonWindowMain");
  if (main == nullptr) {
    std::fprintf(stderr,
                 "Xylor_JSON: the window library libXylorJsonWindow.so cannot be loaded; "
                 "\"Xylor_JSON /run\" answers the requests without it.\n");
    return 1;
  }
  return main(argc, argv);
}

}  // namespace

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
  if (!xylor::HasRunArgument(arguments)) {
    return RunWindow(argc, argv);
  }
  // A scheduled run: no widgets, so no display is needed; messages go to
  // standard error (the default sink) and the outcome is the exit status.
  QCoreApplication application(argc, argv);
  xylor::JsonRequestProcessor xylor(xylor::XylorLibrary());
  return xylor::RunUnattended(xylor, QCoreApplication::applicationFilePath());
}

/*
 * Installs a sink that hands each ShowMessage text to ShowMessageBox.
 */
#include "common/ui/message_box_sink.h"

#include "common/message_sink.h"

#include "common/ui/prompts.h"

#include <QString>

namespace xylor {

void InstallMessageBoxSink() {
  SetMessageSink([](MessageKind kind, const std::string& text) {
    ShowMessageBox(kind, QString::fromStdString(text));
  });
}

}  // namespace xylor

// One process-wide place where library code sends the texts a user must see
// ("Cannot load SunPath.DLL. ..."). Windowed programs install a sink that shows
// a message box; everything else writes the text to standard error. The sink
// lives in its own shared library (libXylorMessages) that every program and
// every shared library of the suite links, so a sink a program installs also
// receives the messages of the libraries it loads.
#pragma once

#include <functional>
#include <string>

#include "common/xylor_export.h"

namespace xylor {

enum class MessageKind { Information, Warning, Error };

using MessageSink = std::function<void(MessageKind kind, const std::string& text)>;

// Installs a sink and returns the one it replaces. An empty sink restores the
// default (standard error).
XYLOR_MESSAGES_API MessageSink SetMessageSink(MessageSink sink);

XYLOR_MESSAGES_API void ShowMessage(MessageKind kind, const std::string& text);

}  // namespace xylor

// One process-wide place where library code sends the texts a user must see
// ("Cannot load SunPath.DLL. ..."). Windowed programs install a sink that shows
// a message box; everything else writes the text to standard error.
#pragma once

#include <functional>
#include <string>

namespace xylor {

enum class MessageKind { Information, Warning, Error };

using MessageSink = std::function<void(MessageKind kind, const std::string& text)>;

// Installs a sink and returns the one it replaces. An empty sink restores the
// default (standard error).
MessageSink SetMessageSink(MessageSink sink);

void ShowMessage(MessageKind kind, const std::string& text);

}  // namespace xylor

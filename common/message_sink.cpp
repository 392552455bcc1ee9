/*
 * Routes user messages through one replaceable sink, held in a function-local static that starts
 * as the standard-error writer.
 */
#include "common/message_sink.h"

#include <cstdio>
#include <utility>

namespace xylor {
namespace {

void WriteToStandardError(MessageKind kind, const std::string& text) {
  const char* prefix = kind == MessageKind::Error     ? "Error: "
                       : kind == MessageKind::Warning ? "Warning: "
                                                      : "";
  std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
}

MessageSink& CurrentSink() {
  static MessageSink sink = WriteToStandardError;
  return sink;
}

}  // namespace

MessageSink SetMessageSink(MessageSink sink) {
  if (!sink) {
    sink = WriteToStandardError;
  }
  // An empty sink was replaced by the default above, so the stored sink is never empty and
  // ShowMessage can call it unchecked.
  return std::exchange(CurrentSink(), std::move(sink));
}

void ShowMessage(MessageKind kind, const std::string& text) {
  CurrentSink()(kind, text);
}

}  // namespace xylor

/*
 * Checks that SetMessageSink sends ShowMessage texts to an installed callback and returns the
 * earlier sink. Reinstalling the earlier sink stops delivery, so only the message sent in between
 * is recorded.
 */
#include "common/message_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace xylor {
namespace {

TEST(MessageSink, InstalledSinkReceivesTextsAndCanBeRestored) {
  std::vector<std::pair<MessageKind, std::string>> seen;
  auto previous = SetMessageSink(
      [&](MessageKind kind, const std::string& text) { seen.emplace_back(kind, text); });
  ShowMessage(MessageKind::Error, "Cannot load SunPath.DLL. This functionality is disabled!");
  SetMessageSink(previous);
  ShowMessage(MessageKind::Information, "to standard error");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, MessageKind::Error);
  EXPECT_EQ(seen[0].second, "Cannot load SunPath.DLL. This functionality is disabled!");
}

}  // namespace
}  // namespace xylor

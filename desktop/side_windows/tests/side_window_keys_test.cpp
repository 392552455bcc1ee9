// The side windows from the keyboard: Escape closes each of them, Return
// presses its button.
#include "desktop/side_windows/form_station_weights.h"
#include "desktop/side_windows/form_test_sun_radiation.h"
#include "desktop/side_windows/form_time_forecast.h"

#include "common/message_sink.h"
#include "common/settings_list.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::Child;

TEST(SideWindowKeys, EscapeClosesAndReturnPresses) {
  std::vector<std::string> messages;
  const MessageSink previous =
      SetMessageSink([&](MessageKind, const std::string& text) { messages.push_back(text); });
  KeyValueList settings;
  struct Case {
    const char* name;
    std::function<QWidget*()> open;
    const char* edit;    // where Return is pressed
    const char* answer;  // what Return wrote there
  } cases[] = {
      {"station weights", [&] { return ShowStationWeights(settings, 500); }, "EditW1", "EditGoal"},
      {"forecast", [] { return ShowTimeForecast(nullptr); }, nullptr, "EditLimit"},
      {"sun test", [] { return ShowSunTest(16.6, 49.2, EncodeDate(2024, 5, 1), 14, 1); },
       "EditTheorRad", "EditSun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* window = c.open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    messages.clear();
    if (c.edit != nullptr) {
      // Station weights: 0;1 at 500 m extrapolate; the sun test needs the
      // sun library, without it Return still says why.
      Child<QLineEdit>(window, c.answer)->setFocus();
      QTest::keyClick(Child<QLineEdit>(window, c.answer), Qt::Key_Return);
      EXPECT_TRUE(!Child<QLineEdit>(window, c.edit)->text().isEmpty() || !messages.empty());
    } else {
      // The forecast without a chart: Return presses Forecast, which says so.
      Child<QLineEdit>(window, c.answer)->setFocus();
      QTest::keyClick(Child<QLineEdit>(window, c.answer), Qt::Key_Return);
      EXPECT_EQ(messages.size(), 1u);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
  }
  SetMessageSink(previous);
}

}  // namespace
}  // namespace xylor

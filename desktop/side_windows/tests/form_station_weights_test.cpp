// The station weights window offscreen: the weights, the clipboard, the three
// altitudes kept in the settings list, and the inputs that give no weights.
#include "desktop/side_windows/form_station_weights.h"

#include "common/message_sink.h"
#include "common/settings_list.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::Child;

// Sets the United Kingdom locale so decimals use a point, routes messages into messages_ and
// restores the previous sink afterwards. It seeds the clipboard with "before" so that a
// calculation which copies nothing can be detected.
class FormStationWeightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    previousSink_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
    QApplication::clipboard()->setText("before");
  }
  void TearDown() override {
    SetMessageSink(previousSink_);
    QLocale::setDefault(QLocale::c());
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(&form_, name); }
  void Calculate(const QString& st1, const QString& st2, const QString& goal) {
    Edit("EditSt1")->setText(st1);
    Edit("EditSt2")->setText(st2);
    Edit("EditGoal")->setText(goal);
    Child<QPushButton>(&form_, "btnCalculate")->click();
  }

  // The settings start with a lowercase altitude line, which the tests check keeps its spelling
  // and position.
  KeyValueList settings_{QStringList{"Model=Ips", "station1altitude=100"}};
  // Declared after settings_, so form_, which Open gives a pointer to the settings, is destroyed
  // first.
  TFormStationWeights form_;
  std::vector<std::string> messages_;
  MessageSink previousSink_;
};

TEST_F(FormStationWeightsTest, WeightsGoToTheFieldsTheClipboardAndTheSettings) {
  form_.Open(&settings_, 0);
  struct Case {
    const char* name;
    const char *st1, *st2, *goal;
    const char *w1, *w2;
    bool extrapolated;  // and the window says so
  };
  // Weight 2 is (goal - st1) / (st2 - st1) and weight 1 is the rest. Example: 400, 800, 500 gives
  // 100 / 400 = 0.25 and 0.75, and a goal of 1000 gives 1.5 and -0.5.
  const Case cases[] = {
      {"between the stations", "400", "800", "500", "0.75", "0.25", false},
      {"above the upper one: no clamping", "400", "800", "1000", "-0.5", "1.5", true},
      {"below the lower one", "400", "800", "300", "1.25", "-0.25", true},
      {"stations in the other order", "800", "400", "500", "0.25", "0.75", false},
      {"at station 1", "400.5", "800", "400.5", "1", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calculate(c.st1, c.st2, c.goal);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Edit("EditW1")->text(), c.w1);
    EXPECT_EQ(Edit("EditW2")->text(), c.w2);
    EXPECT_EQ(Child<QLabel>(&form_, "LabelRange")->text().startsWith("Extrapolation"),
              c.extrapolated);
    EXPECT_EQ(QApplication::clipboard()->text(), QString(c.w1) + ";" + c.w2);
    // The line already there keeps its place and spelling; the others are added.
    EXPECT_EQ(settings_.Lines(), (QStringList{"Model=Ips", QString("station1altitude=") + c.st1,
                                              QString("Station2Altitude=") + c.st2,
                                              QString("GradientGoalAltitude=") + c.goal}));
  }
}

TEST_F(FormStationWeightsTest, NoWeightsNothingWrittenOrStored) {
  form_.Open(&settings_, 0);
  // A valid calculation first, so each failing case can be checked to leave its weights, clipboard
  // and settings unchanged.
  Calculate("400", "800", "500");
  const QStringList stored = settings_.Lines();
  // Reset because the valid calculation copied its weights.
  QApplication::clipboard()->setText("before");
  struct Case {
    const char* name;
    const char *st1, *st2, *goal;
    const char* message;
  };
  // "7OO" is spelled with the letter O. In the last case the station difference of 2e308 is beyond
  // the largest double.
  const Case cases[] = {
      {"equal station altitudes", "600", "600", "500",
       "The two stations have the same altitude: the weights are not defined."},
      {"not a number", "600", "7OO", "500", "'7OO' is not a valid floating point value"},
      {"empty goal", "600", "700", "", "'' is not a valid floating point value"},
      {"weights beyond the number range", "-1e308", "1e308", "1e308",
       "The altitudes are too far apart to give finite weights."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    Calculate(c.st1, c.st2, c.goal);
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(Edit("EditW1")->text(), "0.75");
    EXPECT_EQ(Edit("EditW2")->text(), "0.25");
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(settings_.Lines(), stored);
  }
}

TEST_F(FormStationWeightsTest, OpeningTakesTheStoredAltitudesAndTheTargetAltitude) {
  // Before Open, the fields hold the constructor's defaults.
  EXPECT_EQ(Edit("EditSt1")->text(), "0");
  EXPECT_EQ(Edit("EditSt2")->text(), "1");
  settings_.SetValue("GradientGoalAltitude", "650");
  form_.Open(&settings_, 0);  // 0: the stored goal stays
  EXPECT_EQ(Edit("EditSt1")->text(), "100");
  EXPECT_EQ(Edit("EditSt2")->text(), "1");  // no stored value
  EXPECT_EQ(Edit("EditGoal")->text(), "650");
  // A nonzero target replaces the goal field but not the stored value.
  form_.Open(&settings_, 712.5);
  EXPECT_EQ(Edit("EditGoal")->text(), "712.5");
  EXPECT_EQ(settings_.Value("GradientGoalAltitude"), "650");  // stored only by "Calculate"
}

TEST_F(FormStationWeightsTest, DoubleClickCopiesAWeight) {
  form_.Open(&settings_, 0);
  Calculate("400", "800", "500");
  form_.show();
  QTest::mouseDClick(Edit("EditW2"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "0.25");
  // W2 is copied first, so each check sees the clipboard change.
  QTest::mouseDClick(Edit("EditW1"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), "0.75");
}

TEST(ShowStationWeights, OneWindowForTheProgram) {
  KeyValueList settings;
  TFormStationWeights* window = ShowStationWeights(settings, 480);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "2 station weights");
  EXPECT_EQ(Child<QLineEdit>(window, "EditGoal")->text(), "480");
  window->close();
  // After close, a second call returns the same window rather than a new one.
  EXPECT_EQ(ShowStationWeights(settings, 0), window);
  window->close();
}

}  // namespace
}  // namespace xylor

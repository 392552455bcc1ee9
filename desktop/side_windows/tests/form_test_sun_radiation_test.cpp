// The sun radiation test window offscreen with the sun-position library at
// Brno: day of year, the two radiations, the day length and the coefficient
// set in force.
#include "desktop/side_windows/form_test_sun_radiation.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/ui/tests/gui_test_support.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::Child;

// What the window shows: hours to the hundredth (the minute), radiation in
// whole Wh/m2, never the arithmetic's last digits.
QString Hours(double value) {
  return FloatToStr(std::round(value * 100) / 100);
}
QString Whole(double value) {
  return FloatToStr(std::round(value));
}

class FormTestSunRadiationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ASSERT_TRUE(LoadSunLibrary());
    // The library's own position is the reference the window's place is
    // checked against.
    SetSunPosition(16.6, 49.2);
    form_.SetPlace(16.6, 49.2);
    form_.SetCoefficientSet(1, [this](int index) { chosen_.push_back(index); });  // "Valmor"
    previousSink_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    SetMessageSink(previousSink_);
    QLocale::setDefault(QLocale::c());
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(&form_, name); }
  void Calculate() { Child<QPushButton>(&form_, "btnCalculate")->click(); }

  TFormTestSunRadiation form_;
  std::vector<std::string> messages_;
  std::vector<int> chosen_;  // what the program heard of the set
  MessageSink previousSink_;
};

TEST_F(FormTestSunRadiationTest, DayOfYearAndTheTwoRadiations) {
  struct Case {
    const char* name;
    const char* date;
    int dayOfYear;
    int year;
    const char* sunshine;
  };
  const Case cases[] = {
      {"1 January is day 1", "01/01/2023", 1, 2023, "3.5"},
      {"31 December of a leap year is day 366", "31/12/2024", 366, 2024, "2"},
      {"no sunshine still gives radiation", "21/06/2024", 173, 2024, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edit("EditDat")->setText(c.date);
    Edit("EditSun")->setText(c.sunshine);
    Calculate();
    EXPECT_TRUE(messages_.empty());
    const double potential = PotentialRadiation(c.dayOfYear, c.year);
    EXPECT_EQ(Edit("EditTheorRad")->text(), Whole(potential));
    const double radiation =
        RadiationFromSunshine(potential, StrToFloat(c.sunshine), RadiationModelSets[1]);
    EXPECT_GT(radiation, 0);
    EXPECT_EQ(Edit("EditRad")->text(), Whole(radiation));
    EXPECT_FALSE(Edit("EditRad")->text().contains('.'));
  }
  // The neighbouring day gives another potential radiation, so the day of
  // year above is the one meant.
  EXPECT_NE(Whole(PotentialRadiation(365, 2024)), Whole(PotentialRadiation(366, 2024)));
}

TEST_F(FormTestSunRadiationTest, ChoosingTheSetChangesOnlyTheRadiation) {
  auto* model = Child<QComboBox>(&form_, "cbModel");
  EXPECT_EQ(model->currentIndex(), -1);  // no item until the user picks one
  ASSERT_EQ(model->count(), 2);
  EXPECT_EQ(model->itemText(0), "Rudolfov");
  form_.Open(EncodeDate(2024, 5, 10), 8);
  Calculate();
  const QStringList before = {Edit("EditDat")->text(), Edit("EditSun")->text(),
                              Edit("EditTheorRad")->text(), Edit("EditRad")->text()};
  model->setCurrentIndex(0);
  emit model->activated(0);
  EXPECT_EQ(form_.CoefficientSet(), 0);     // "Rudolfov"
  EXPECT_EQ(chosen_, std::vector<int>{0});  // for the whole program
  Calculate();
  EXPECT_EQ(Edit("EditDat")->text(), before[0]);
  EXPECT_EQ(Edit("EditSun")->text(), before[1]);
  EXPECT_EQ(Edit("EditTheorRad")->text(), before[2]);
  EXPECT_NE(Edit("EditRad")->text(), before[3]);
}

TEST_F(FormTestSunRadiationTest, OpeningAndDoubleClickShowTheDayLength) {
  const TDateTime day = EncodeDate(2024, 6, 21);
  TFormTestSunRadiation* window = ShowSunTest(16.6, 49.2, day, DayLength(day), 1);
  EXPECT_EQ(window->windowTitle(), "Test Sun radiation");
  EXPECT_EQ(Child<QLineEdit>(window, "EditDat")->text(), "21/06/2024");
  EXPECT_EQ(Child<QLineEdit>(window, "EditSun")->text(), Hours(DayLength(day)));
  EXPECT_LE(Child<QLineEdit>(window, "EditSun")->text().section('.', 1).size(), 2);
  Child<QPushButton>(window, "btnCalculate")->click();
  EXPECT_EQ(ShowSunTest(16.6, 49.2, day, 5, 1), window);  // one window; the results are cleared
  EXPECT_TRUE(Child<QLineEdit>(window, "EditRad")->text().isEmpty());
  window->close();

  form_.show();
  Edit("EditDat")->setText("21/12/2024");
  QTest::mouseDClick(Edit("EditSun"), Qt::LeftButton);
  EXPECT_EQ(Edit("EditSun")->text(), Hours(DayLength(EncodeDate(2024, 12, 21))));
  EXPECT_NEAR(StrToFloat(Edit("EditSun")->text()), 8.19, 0.02);
}

TEST_F(FormTestSunRadiationTest, InputsThatStopTheCalculation) {
  struct Case {
    const char* name;
    const char* date;
    const char* sunshine;
    std::string message;
    bool potentialWritten;
  };
  const Case cases[] = {
      {"not a date", "30/02/2024", "5",
       "'30/02/2024' is not a valid date. Dates are accepted as 31/07/2024; 31/7/2024; 31 July "
       "2024; 2024-07-31.",
       false},
      {"not a number", "01/05/2024", "five", "'five' is not a valid floating point value", true},
      {"negative sunshine", "01/05/2024", "-1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_.Open(EncodeDate(2024, 1, 1), 8);
    Edit("EditDat")->setText(c.date);
    Edit("EditSun")->setText(c.sunshine);
    messages_.clear();
    Calculate();
    ASSERT_EQ(messages_.size(), 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(messages_[0], c.message);
    }
    EXPECT_EQ(Edit("EditTheorRad")->text().isEmpty(), !c.potentialWritten);
    EXPECT_TRUE(Edit("EditRad")->text().isEmpty());
  }
}

// The Czech forms of a date: short, with one-digit day and month, with
// blanks after the dots, and ISO; a refused one names those taken.
TEST_F(FormTestSunRadiationTest, CzechDateForms) {
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  for (const char* date : {"31.07.2024", "31.7.2024", "31. 7. 2024", "2024-07-31"}) {
    SCOPED_TRACE(date);
    form_.Open(EncodeDate(2024, 1, 1), 8);
    Edit("EditDat")->setText(QString::fromLatin1(date));
    Edit("EditSun")->setText("5");
    messages_.clear();
    Calculate();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_FALSE(Edit("EditRad")->text().isEmpty());
  }
  form_.Open(EncodeDate(2024, 1, 1), 8);
  Edit("EditDat")->setText("31/7/2024");
  Edit("EditSun")->setText("5");
  messages_.clear();
  Calculate();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("'31/7/2024' is not a valid date. Dates are accepted as 31.07.2024; "
                               "31.7.2024; ",
                               0),
            0u)
      << messages_[0];
}

}  // namespace
}  // namespace xylor

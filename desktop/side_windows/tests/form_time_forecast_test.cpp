// The forecast window offscreen on a graph window of its own: the series list,
// the values taken from a chosen series, the forecast line with its limit day,
// and the presses that cannot draw.
#include "desktop/side_windows/form_time_forecast.h"

#include "charttools/form_graph.h"
#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/qdate_values.h"
#include "common/ui/tests/gui_test_support.h"
#include "desktop/side_windows/up_down.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::Child;

// 45,000 = 15 March 2023: day numbers of the size the program meets.
constexpr double kDay0 = 45000;

class FormTimeForecastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));  // dd/MM/yyyy
    previousSink_ =
        SetMessageSink([this](MessageKind, const std::string& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    SetMessageSink(previousSink_);
    QLocale::setDefault(QLocale::c());
  }

  // A series on the graph's date axis with (day, value) points.
  QLineSeries* AddSeries(const QString& title, const std::vector<std::pair<double, double>>& days) {
    QLineSeries* series = graph_.AddLine(2, Qt::red, title, Qt::SolidLine, true);
    QList<QPointF> points;
    for (const auto& [day, value] : days) {
      points.append({DateValueToChartX(day), value});
    }
    AppendGraphPoints(series, points);
    return series;
  }
  // y = day - kDay0 on kDay0 ... kDay0 + 4, with a point the day before and
  // one the day after that a fit over those five days must leave out.
  QLineSeries* AddLineSeries(const QString& title) {
    return AddSeries(title, {{kDay0 - 1, 50},
                             {kDay0, 0},
                             {kDay0 + 1, 1},
                             {kDay0 + 2, 2},
                             {kDay0 + 3, 3},
                             {kDay0 + 4, 4},
                             {kDay0 + 5, -50}});
  }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(&form_, name); }
  QComboBox* Series() { return Child<QComboBox>(&form_, "cbSeriesName"); }
  void Choose(int index) { Series()->setCurrentIndex(index); }
  void Press() { Child<QPushButton>(&form_, "btnForecast")->click(); }
  qsizetype SeriesCount() { return graph_.Chart()->series().size(); }
  QLineSeries* LastSeries() {
    return qobject_cast<QLineSeries*>(graph_.Chart()->series().constLast());
  }

  TFormGraph graph_;
  TFormTimeForecast form_;
  std::vector<std::string> messages_;
  MessageSink previousSink_;
};

// Two runs may carry one title: the entry chosen binds its own series.
TEST_F(FormTimeForecastTest, OpeningListsTheSeriesAndChoosingBindsTheOneChosen) {
  QLineSeries* first = AddSeries("Generation 2024", {{kDay0, 0.2}, {kDay0 + 9, 1.37}});
  AddSeries("Infestation 2024", {{kDay0, 5}});
  QLineSeries* third = AddSeries("Generation 2024", {{kDay0, 0.1}, {kDay0 + 20, 2.8}});
  Edit("EditLimit")->setText("7");
  Edit("EditLimitDay")->setText("old");
  form_.Open(&graph_);
  ASSERT_EQ(Series()->count(), 3);
  EXPECT_EQ(Series()->itemText(2), "Generation 2024");
  EXPECT_EQ(Series()->currentIndex(), -1);
  EXPECT_EQ(form_.BoundSeries(), nullptr);
  EXPECT_TRUE(Edit("EditLimit")->text().isEmpty());
  EXPECT_TRUE(Edit("EditLimitDay")->text().isEmpty());

  Choose(2);
  EXPECT_EQ(form_.BoundSeries(), third);
  EXPECT_EQ(Edit("EditEndDate")->text(), "04/04/2023");  // kDay0 + 20
  EXPECT_EQ(Edit("EditLimit")->text(), "3");             // trunc(2.8) + 1
  Choose(0);
  EXPECT_EQ(form_.BoundSeries(), first);
  EXPECT_EQ(Edit("EditEndDate")->text(), "24/03/2023");  // kDay0 + 9
  EXPECT_EQ(Edit("EditLimit")->text(), "2");             // trunc(1.37) + 1
  EXPECT_EQ(Edit("EditPeriodLen")->text(), "30");
  EXPECT_EQ(Edit("EditDegree")->text(), "1");
}

TEST_F(FormTimeForecastTest, ArrowsKeepToTheirBoundsTypedValuesDoNot) {
  auto* period = Child<TUpDown>(&form_, "UpDownPeriodLen");
  auto* degree = Child<TUpDown>(&form_, "UpDownDegree");
  struct Case {
    TUpDown* upDown;
    const char* edit;
    const char* typed;
    int step;
    const char* shown;
  };
  const Case cases[] = {
      {period, "EditPeriodLen", "365", 1, "365"}, {period, "EditPeriodLen", "400", -1, "365"},
      {period, "EditPeriodLen", "5", -1, "5"},    {period, "EditPeriodLen", "30", 1, "31"},
      {degree, "EditDegree", "3", 1, "3"},        {degree, "EditDegree", "x", 1, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.typed);
    Edit(c.edit)->setText(c.typed);
    c.upDown->Step(c.step);
    EXPECT_EQ(Edit(c.edit)->text(), c.shown);
  }
}

// The fitted line is exactly y = day - kDay0 (the five days are centred on a
// binary fraction), so "equal to the limit" is exact.
TEST_F(FormTimeForecastTest, ForecastLineAndLimitDay) {
  AddLineSeries("Generation 2023");
  form_.Open(&graph_);
  Choose(0);
  EXPECT_EQ(Edit("EditLimit")->text(), "-49");  // trunc(-50) + 1
  struct Case {
    const char* name;
    const char* limit;
    const char* limitDay;
    const char* crossing;
  };
  // The crossing is when the line reaches the limit; its day is what the
  // model library's prognosis reports, one day before the limit day.
  const Case cases[] = {
      {"equal on a day does not count", "2", "18/03/2023", "17/03/2023 00:00"},  // kDay0 + 3
      {"above on the first fitted day", "-0.5", "15/03/2023", "before 15/03/2023"},
      {"between two days", "6.5", "22/03/2023", "21/03/2023 12:00"},  // kDay0 + 7
      {"never above within the drawn range", "8", "xxxx", "xxxx"},    // the curve ends at 8
      {"no number: no search, the line is drawn", "abc", "xxxx", "xxxx"},
      {"empty", "", "xxxx", "xxxx"},
  };
  Edit("EditEndDate")->setText("19/03/2023");  // kDay0 + 4
  Edit("EditPeriodLen")->setText("4");         // below the arrows' bound: used as typed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Edit("EditLimit")->setText(c.limit);
    const qsizetype before = SeriesCount();
    Press();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    ASSERT_EQ(SeriesCount(), before + 1);
    EXPECT_EQ(Edit("EditLimitDay")->text(), c.limitDay);
    EXPECT_EQ(Edit("EditCrossing")->text(), c.crossing);
    QLineSeries* line = LastSeries();
    EXPECT_EQ(line->name(), "Forecast (1)");
    EXPECT_EQ(line->pen().color(), QColor(128, 128, 128));
    EXPECT_EQ(line->pen().style(), Qt::DashLine);
    EXPECT_EQ(line->pen().width(), 1);
    // From the first fitted day to the last one plus the period, day by day.
    ASSERT_EQ(line->count(), 9);
    EXPECT_DOUBLE_EQ(line->at(0).x(), DateValueToChartX(kDay0));
    EXPECT_DOUBLE_EQ(line->at(8).x(), DateValueToChartX(kDay0 + 8));
    EXPECT_NEAR(line->at(8).y(), 8, 1e-9);
  }
}

// While the chart shows days of the year, the forecast still works on the
// dates, and its line joins the view. kDay0 = 15 March 2023, day 74.
TEST_F(FormTimeForecastTest, DayOfYearViewForecastsOnTheDates) {
  AddLineSeries("Generation 2023");
  graph_.SetDayOfYear(true);
  form_.Open(&graph_);
  Choose(0);
  EXPECT_EQ(Edit("EditEndDate")->text(), "20/03/2023");  // kDay0 + 5
  Edit("EditEndDate")->setText("19/03/2023");
  Edit("EditPeriodLen")->setText("4");
  Edit("EditLimit")->setText("2");
  Press();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(Edit("EditLimitDay")->text(), "18/03/2023");
  ASSERT_EQ(SeriesCount(), 2);
  EXPECT_DOUBLE_EQ(LastSeries()->at(0).x(), 74);
  EXPECT_EQ(graph_.DatePoints(LastSeries()).first().x(), DateValueToChartX(kDay0));
}

TEST_F(FormTimeForecastTest, TheWindowStatesItsLimitDayRule) {
  const auto* rule = Child<QLabel>(&form_, "LblLimitDayRule");
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule->text().contains("strictly above the limit"));
  EXPECT_TRUE(rule->text().contains("prognosis"));
}

TEST_F(FormTimeForecastTest, TwoPressesAddTwoEqualLines) {
  AddLineSeries("Generation 2023");
  form_.Open(&graph_);
  Choose(0);
  Edit("EditDegree")->setText("2");
  Press();
  Press();
  ASSERT_EQ(SeriesCount(), 3);
  auto* a = qobject_cast<QLineSeries*>(graph_.Chart()->series()[1]);
  auto* b = qobject_cast<QLineSeries*>(graph_.Chart()->series()[2]);
  EXPECT_EQ(a->name(), "Forecast (2)");
  EXPECT_EQ(b->name(), "Forecast (2)");
  EXPECT_EQ(a->points(), b->points());
  // The next opening lists them.
  form_.Open(&graph_);
  EXPECT_EQ(Series()->count(), 3);
}

TEST_F(FormTimeForecastTest, PressesThatDrawNothing) {
  AddLineSeries("Generation 2023");
  AddSeries("Empty", {});
  struct Case {
    const char* name;
    int choose;  // -1: none
    const char* endDate;
    const char* degree;
    std::string message;
    const char* limitDay;
  };
  const Case cases[] = {
      {"no series chosen", -1, "19/03/2023", "1",
       "Choose a data series of the graph first (the graph window may have been closed since: "
       "open the forecast again from the main window).",
       ""},
      {"a series without points", 1, "19/03/2023", "1", "The data series \"Empty\" has no points.",
       ""},
      {"no point in the period", 0, "01/01/2020", "1", "Regression was not calculated", "xxxx"},
      {"not a date", 0, "31/02/2023", "1",
       "'31/02/2023' is not a valid date. Dates are accepted as 31/07/2024; 31/7/2024; 31 July "
       "2024; 2024-07-31.",
       ""},
      {"not a whole number", 0, "19/03/2023", "1.5", "'1.5' is not a valid integer value", ""},
      {"a degree beyond a byte", 0, "19/03/2023", "256",
       "The degree must be a whole number from 0 to 255.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_.Open(&graph_);
    if (c.choose >= 0) {
      Choose(c.choose);
    }
    Edit("EditEndDate")->setText(c.endDate);
    Edit("EditDegree")->setText(c.degree);
    Edit("EditLimitDay")->setText("old");
    messages_.clear();
    Press();
    EXPECT_EQ(messages_, std::vector<std::string>{c.message});
    EXPECT_EQ(SeriesCount(), 2);
    EXPECT_EQ(Edit("EditLimitDay")->text(), c.limitDay);
  }
}

TEST(ShowTimeForecast, OneWindowForTheProgramThatOutlivesItsGraph) {
  auto graph = std::make_unique<TFormGraph>();
  graph->AddLine(1, Qt::red, "Generation 2023", Qt::SolidLine, true);
  TFormTimeForecast* window = ShowTimeForecast(graph.get());
  EXPECT_TRUE(window->isVisible());
  window->close();
  EXPECT_EQ(ShowTimeForecast(graph.get()), window);
  auto* list = Child<QComboBox>(window, "cbSeriesName");
  list->setCurrentIndex(0);
  ASSERT_NE(window->BoundSeries(), nullptr);
  graph.reset();  // the user closed the graph window
  EXPECT_EQ(window->BoundSeries(), nullptr);
  std::vector<std::string> messages;
  const MessageSink previous =
      SetMessageSink([&](MessageKind, const std::string& text) { messages.push_back(text); });
  window->BtnForecastClick();
  SetMessageSink(previous);
  EXPECT_EQ(messages.size(), 1u);
  window->close();
}

}  // namespace
}  // namespace xylor

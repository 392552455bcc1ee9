// Axes of the charts: round tick values, date ticks on the starts of months
// and years, and what deleting series leaves of the axes.
#include "charttools/axis_ticks.h"
#include "charttools/chart_look.h"
#include "charttools/editor/form_chart_prop.h"
#include "charttools/editor/series_tools.h"
#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <limits>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Each row gives a span, a tick limit and the expected step; every expected step has a mantissa of
// 1, 2, 2.5 or 5 and is at least span/maxTicks. For example, 45000 over 5 is 9000, which rises to
// 10000, and 7 over 10 is 0.7, which rises to 1. Zero, negative, infinite and NaN spans all expect
// a step of 0.
TEST(RoundTicks, StepsOfOneTwoTwoAndAHalfOrFive) {
  const struct {
    double span;
    int maxTicks;
    double step;
  } cases[] = {{10, 5, 2},
               {1, 4, 0.25},
               {7, 10, 1},
               {0.003, 6, 0.0005},
               {45000, 5, 10000},
               {2e6, 8, 250000},
               {3, 6, 0.5},
               {1e-7, 4, 2.5e-8},
               {0, 5, 0},
               {-1, 5, 0},
               {std::numeric_limits<double>::infinity(), 5, 0},
               {std::nan(""), 5, 0}};
  for (const auto& c : cases) {
    // The trace shows the span and the limit, so a failing row can be told from the others.
    SCOPED_TRACE(::testing::PrintToString(c.span) + " in " + std::to_string(c.maxTicks));
    const double step = RoundTickStep(c.span, c.maxTicks);
    // The tolerance scales with the expected step, so the four rows that expect 0 demand exactly
    // 0.
    EXPECT_NEAR(step, c.step, c.step * 1e-12);
  }
}

// Builds the millisecond time of a whole UTC hour as a double, the type DateTicks takes; UTC keeps
// the expectations free of the local time zone and daylight-saving shifts.
double Ms(int y, int m, int d, int h = 0) {
  return double(QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC).toMSecsSinceEpoch());
}

// Turns each tick back into a UTC date and hour, so a mismatch reads as dates rather than large
// millisecond numbers.
QStringList Shown(const QList<double>& ticks) {
  QStringList texts;
  for (const double t : ticks) {
    texts << QDateTime::fromMSecsSinceEpoch(qint64(t), Qt::UTC).toString("yyyy-MM-dd hh");
  }
  return texts;
}

// Ticks fall on unit starts inside the range, ends included. With a count of 2, months are counted
// from January, so April to September gives May, July and September but not April. The week case
// starts on a Saturday at noon and gets Mondays only. The year case starts after 1 January 2020,
// so 2020 gets no tick. Dates before 1970 have negative times.
TEST(RoundTicks, DateTicksOnTheStartsOfUnits) {
  const struct {
    const char* id;
    double lo, hi;
    int maxTicks;
    DateTickUnit unit;
    int count;
    QStringList ticks;
  } cases[] = {
      {"months of a season",
       Ms(2023, 4, 1),
       Ms(2023, 9, 27),
       8,
       DateTickUnit::Month,
       1,
       {"2023-04-01 00", "2023-05-01 00", "2023-06-01 00", "2023-07-01 00", "2023-08-01 00",
        "2023-09-01 00"}},
      {"every other month, from January",
       Ms(2023, 4, 1),
       Ms(2023, 9, 27),
       4,
       DateTickUnit::Month,
       2,
       {"2023-05-01 00", "2023-07-01 00", "2023-09-01 00"}},
      {"Mondays",
       Ms(2023, 4, 1, 12),
       Ms(2023, 4, 29),
       6,
       DateTickUnit::Week,
       1,
       {"2023-04-03 00", "2023-04-10 00", "2023-04-17 00", "2023-04-24 00"}},
      {"years",
       Ms(2020, 3, 15),
       Ms(2024, 2, 1),
       6,
       DateTickUnit::Year,
       1,
       {"2021-01-01 00", "2022-01-01 00", "2023-01-01 00", "2024-01-01 00"}},
      {"hours of a day",
       Ms(2024, 5, 2),
       Ms(2024, 5, 3),
       5,
       DateTickUnit::Hour,
       6,
       {"2024-05-02 00", "2024-05-02 06", "2024-05-02 12", "2024-05-02 18", "2024-05-03 00"}},
      {"before 1970",
       Ms(1960, 1, 10),
       Ms(1960, 3, 20),
       4,
       DateTickUnit::Month,
       1,
       {"1960-02-01 00", "1960-03-01 00"}},
      {"two centuries",
       Ms(1900, 1, 1),
       Ms(2100, 1, 1),
       5,
       DateTickUnit::Year,
       50,
       {"1900-01-01 00", "1950-01-01 00", "2000-01-01 00", "2050-01-01 00", "2100-01-01 00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    DateTickStep step;
    // The out-parameter reports which unit and count DateTicks chose for the range.
    EXPECT_EQ(Shown(DateTicks(c.lo, c.hi, c.maxTicks, &step)), c.ticks);
    EXPECT_EQ(step.unit, c.unit);
    EXPECT_EQ(step.count, c.count);
  }
  // A range whose end lies before its start gives no ticks; this call also passes no step pointer.
  EXPECT_TRUE(DateTicks(Ms(2024, 1, 2), Ms(2024, 1, 1), 5).isEmpty());
}

// The handler clicks OK on a message box shown while the prompts object lives, so a confirmation
// does not wait for a user.
void AnswerOk(ScriptedPrompts& prompts) {
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
}

// The texts the chart draws now (axis labels and titles among them).
QStringList DrawnTexts(QChart* chart) {
  // A fixed size, the posted layout request and an event pass make the scene hold the items of the
  // current layout, not of an earlier one.
  chart->resize(640, 420);
  QCoreApplication::sendPostedEvents(chart, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  QStringList texts;
  // Hidden text items are left out, so a label the chart keeps but hides does not count as drawn.
  for (QGraphicsItem* item : chart->scene()->items()) {
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text != nullptr && text->isVisible()) {
      texts << text->toPlainText();
    }
  }
  return texts;
}

// After each test the editor is hidden and the graph window closed if they exist, and deferred
// deletes are delivered, so the next test does not reuse them.
class GraphAxesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (FormChartProp != nullptr) {
      FormChartProp->hide();
    }
    if (FormGraph != nullptr) {
      FormGraph->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
};

// An automatic value axis ticks on round numbers; an increment the user set
// stays, through later changes of the range.
TEST_F(GraphAxesTest, ValueTicksAreRoundUnlessTheUserSetAnIncrement) {
  // Neither axis end lies on a round number (x 0.13 to 9.61, y -0.7 to 3.3), so the automatic axes
  // have to choose their own steps.
  QLineSeries* s = AddGraphLine(1, Qt::red, "a", Qt::SolidLine);
  AppendGraphPoints(s, {{0.13, -0.7}, {9.61, 3.3}});
  QCoreApplication::processEvents();
  auto* y = qobject_cast<QValueAxis*>(ChartAxis(FormGraph->Chart(), Qt::AlignLeft));
  auto* x = qobject_cast<QValueAxis*>(ChartAxis(FormGraph->Chart(), Qt::AlignBottom));
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  for (QValueAxis* axis : {x, y}) {
    EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
    const double step = axis->tickInterval();
    // Dividing the step by ten to the power of its magnitude leaves the mantissa, e.g. 0.25 /
    // 10^-1 = 2.5.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                std::abs(mantissa - 2.5) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
        << step;
    // The anchor must be a whole multiple of the step, so the ticks sit on multiples of it, e.g.
    // anchor -1 with step 0.5 gives k = -2.
    const double k = axis->tickAnchor() / step;
    EXPECT_NEAR(k, std::round(k), 1e-9);
    EXPECT_EQ(AxisIncrement(axis), 0);  // not the user's
  }
  // 0.3 is not a 1, 2, 2.5 or 5 step, so it can only come from the user setting, and it must
  // survive the new range of 0 to 20.
  SetAxisIncrement(x, 0.3);
  x->setRange(0, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(AxisIncrement(x), 0.3);
  EXPECT_EQ(x->tickInterval(), 0.3);
}

// The days of the year are labelled as whole numbers: their ticks are too.
TEST_F(GraphAxesTest, DaysOfTheYearTickOnWholeDays) {
  QLineSeries* s = AddGraphLine(1, Qt::red, "d", Qt::SolidLine, true);
  // The two date values are three apart, so a dynamic step below one day could put ticks between
  // day labels.
  AppendGraphPoints(s, {{DateValueToChartX(45017), 1}, {DateValueToChartX(45020), 2}});
  FormGraph->SetDayOfYear(true);
  QCoreApplication::processEvents();
  QValueAxis* days = nullptr;
  // Keeps the horizontal axis attached to the series as a value axis; it stays null if that axis
  // is of another type.
  for (QAbstractAxis* axis : s->attachedAxes()) {
    days = axis->orientation() == Qt::Horizontal ? qobject_cast<QValueAxis*>(axis) : days;
  }
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(days->tickType(), QValueAxis::TicksDynamic);
  // A whole step of at least one keeps each tick on a labelled day.
  EXPECT_GE(days->tickInterval(), 1);
  EXPECT_EQ(days->tickInterval(), std::round(days->tickInterval()));
}

// A date axis keeps its values format while the layer draws its labels.
TEST_F(GraphAxesTest, DateAxisKeepsItsFormat) {
  QLineSeries* s = AddGraphLine(1, Qt::red, "d", Qt::SolidLine, true);
  AppendGraphPoints(s, {{DateValueToChartX(45017), 1}, {DateValueToChartX(45200), 2}});
  QCoreApplication::processEvents();
  QAbstractAxis* bottom = ChartAxis(FormGraph->Chart(), Qt::AlignBottom);
  // The bottom axis has to be a date-time axis; the format is read through AxisValuesFormat after
  // an event pass.
  ASSERT_NE(qobject_cast<QDateTimeAxis*>(bottom), nullptr);
  EXPECT_EQ(AxisValuesFormat(bottom), "dd.MM.yyyy");
}

// Deleting series in the editor: the automatic axes fit what is left, and
// axes no series uses go, but for one on the left and one at the bottom.
TEST_F(GraphAxesTest, DeletingSeriesRefitsAndRemovesUnusedAxes) {
  QLineSeries* small = AddGraphLine(1, Qt::red, "small", Qt::SolidLine);
  AppendGraphPoints(small, {{0, 0}, {10, 2}});
  QLineSeries* big = AddGraphLine(1, Qt::blue, "big", Qt::SolidLine);
  AppendGraphPoints(big, {{0, -1e6}, {10, 1e6}});
  QLineSeries* dates = AddGraphLine(1, Qt::black, "dates", Qt::SolidLine, true);
  AppendGraphPoints(dates, {{DateValueToChartX(45017), 1}, {DateValueToChartX(45047), 1.5}});
  QChart* chart = FormGraph->Chart();
  auto* left = qobject_cast<QValueAxis*>(ChartAxis(chart, Qt::AlignLeft));
  ASSERT_NE(left, nullptr);
  // The big series must first have stretched the left axis to its million-sized range, or the
  // later refit would prove nothing.
  ASSERT_GE(left->max(), 1e6);

  TFormChartProp* editor = ShowChartProp(chart);
  auto* list = Child<QListWidget>(editor, "ListSeries");
  // The checks below expect the left axis to fall back to the small series' 0 to 2, so row 1 has
  // to be the big series.
  list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  QMenu* menu = editor->PrepareSeriesMenu();
  ASSERT_NE(menu, nullptr);
  {
    // The prompts object lives only inside the braces, so its OK handler covers the delete and
    // nothing after it.
    ScriptedPrompts prompts;
    AnswerOk(prompts);
    menu->findChild<QAction*>("ActDelete")->trigger();
  }
  ASSERT_EQ(chart->series().size(), 2);
  // The axis stays automatic and refits to the remaining values: small's 0 to 2 and the dates' 1
  // to 1.5.
  EXPECT_TRUE(AxisAutomatic(left));
  EXPECT_GE(left->min(), -1);
  EXPECT_LE(left->max(), 3);
  EXPECT_GE(left->max(), 2);
  // The editor shows the axis as it is now, not the ends from before.
  EXPECT_EQ(Child<QLineEdit>(editor, "EditLeftMax")->text().toDouble(), left->max());
  EXPECT_EQ(Child<QLineEdit>(editor, "EditLeftMin")->text().toDouble(), left->min());

  {
    ScriptedPrompts prompts;
    AnswerOk(prompts);
    // Delete all should remove every series and leave exactly one horizontal and one vertical
    // axis.
    Child<QPushButton>(editor, "BtnDeleteAll")->click();
  }
  EXPECT_TRUE(chart->series().isEmpty());
  EXPECT_EQ(chart->axes(Qt::Horizontal).size(), 1);
  EXPECT_EQ(chart->axes(Qt::Vertical).size(), 1);

  // The window takes new runs on fitted axes.
  QLineSeries* again = AddGraphLine(1, Qt::red, "again", Qt::SolidLine, true);
  // The new run's values of 5 to 6 must set the left axis; an upper end of at most 10 shows the
  // old million-sized range did not return.
  AppendGraphPoints(again, {{DateValueToChartX(45100), 5}, {DateValueToChartX(45110), 6}});
  auto* y = qobject_cast<QValueAxis*>(ChartAxis(chart, Qt::AlignLeft));
  ASSERT_NE(y, nullptr);
  EXPECT_LE(y->min(), 5);
  EXPECT_GE(y->max(), 6);
  EXPECT_LE(y->max(), 10);
}

// In the day-of-year view the date axis holds no series; deleting a series
// removes it, and the dates come back on a new one when the view is left.
TEST_F(GraphAxesTest, DeletingInTheDayOfYearViewKeepsTheDates) {
  QLineSeries* a = AddGraphLine(1, Qt::red, "2023", Qt::SolidLine, true);
  AppendGraphPoints(a, {{DateValueToChartX(45017), 1}, {DateValueToChartX(45047), 2}});
  QLineSeries* b = AddGraphLine(1, Qt::blue, "2024", Qt::SolidLine, true);
  AppendGraphPoints(b, {{DateValueToChartX(45383), 3}});
  // The series is deleted while the day-of-year view is on, and then the view is left, which is
  // the order under test.
  FormGraph->SetDayOfYear(true);
  chartedit::DeleteSeries(FormGraph->Chart(), {b});
  FormGraph->SetDayOfYear(false);
  // The remaining series must get back its original date x values, not the values shown in the
  // view.
  EXPECT_EQ(a->points(),
            (QList<QPointF>{{DateValueToChartX(45017), 1}, {DateValueToChartX(45047), 2}}));
  QAbstractAxis* x = nullptr;
  // Takes the horizontal axis attached to the remaining series; it must be a visible date-time
  // axis again.
  for (QAbstractAxis* axis : a->attachedAxes()) {
    x = axis->orientation() == Qt::Horizontal ? axis : x;
  }
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->type(), QAbstractAxis::AxisTypeDateTime);
  EXPECT_TRUE(x->isVisible());
}

// Clearing the chart, in the window or in the editor, leaves no axis state
// of the old series: a date axis from 1900 to 2100 (fixed by the user) does
// not stay above the numbers of the next run.
TEST_F(GraphAxesTest, ClearingLeavesNoOldAxisBehind) {
  // The same sequence runs twice, first through the window's clear button and then through the
  // editor's Delete all.
  for (const bool inEditor : {false, true}) {
    SCOPED_TRACE(inEditor ? "Delete all" : "Clear chart");
    QLineSeries* dates = AddGraphLine(1, Qt::red, "dates", Qt::SolidLine, true);
    AppendGraphPoints(dates, {{DateValueToChartX(1), 1}, {DateValueToChartX(73051), 2}});
    QChart* chart = FormGraph->Chart();
    // A title is set so the test can check that it outlives the clearing.
    ChartAxis(chart, Qt::AlignBottom)->setTitleText("Date");
    for (const Qt::Alignment side : {Qt::AlignBottom, Qt::AlignLeft}) {
      // Turning off the automatic setting on both axes creates the user-fixed state that must not
      // reach the next run.
      SetAxisAutomatic(ChartAxis(chart, side), false);
    }
    if (inEditor) {
      ScriptedPrompts prompts;
      AnswerOk(prompts);
      Child<QPushButton>(ShowChartProp(chart), "BtnDeleteAll")->click();
    } else {
      Child<QPushButton>(FormGraph, "BtnClear")->click();
    }
    AppendGraphPoints(AddGraphLine(1, Qt::blue, "numbers", Qt::SolidLine), {{0.5, 3}, {4.0, 5}});
    QList<QAbstractAxis*> bottom;
    // Only visible horizontal axes count; exactly one must remain, and it must be a value axis.
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
      if (axis->isVisible()) {
        bottom << axis;
      }
    }
    ASSERT_EQ(bottom.size(), 1);
    auto* x = qobject_cast<QValueAxis*>(bottom[0]);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->titleText(), "Date");  // the title stays with the chart
    EXPECT_TRUE(AxisAutomatic(x));
    EXPECT_LE(x->min(), 0.5);
    EXPECT_GE(x->max(), 4.0);
    // A width below 10 shows the axis fits the 0.5 to 4 of the new run, not the old date span.
    EXPECT_LT(x->max() - x->min(), 10);
    auto* y = qobject_cast<QValueAxis*>(ChartAxis(chart, Qt::AlignLeft));
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(AxisAutomatic(y));
    EXPECT_LE(y->min(), 3);
    EXPECT_GE(y->max(), 5);
    EXPECT_LT(y->max(), 10);
    // Each pass closes the window and flushes deletes, so the second pass does not work on the
    // first pass's chart.
    FormGraph->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Labels say which tick they stand at: a values format with too few
// decimals for the ticks gets enough (and the editor says so); the text
// around the number stays text; the user's decimal separator is used.
TEST_F(GraphAxesTest, LabelsTellTheirTicksApart) {
  // With format "0" and step 0.5, labels would repeat whole numbers, so decimals are added, 4
  // shows as 4.0 and one warning is issued. With "100%", tick 1 must read 1%, neither 100% nor
  // 101%. The Czech rows expect a decimal comma, with a format and without one.
  const struct {
    const char* id;
    const char* locale;
    const char* format;
    double increment;
    QStringList shown, notShown;
    bool warned;
  } cases[] = {
      {"too few decimals", "C", "0", 0.5, {"0.5", "3.5"}, {"4"}, true},
      {"enough decimals", "C", "0.0", 0.5, {"0.5", "3.5"}, {}, false},
      {"whole ticks, whole labels", "C", "0", 1, {"1", "3"}, {"1.0"}, false},
      {"percent after the number", "C", "100%", 1, {"0%", "1%", "4%"}, {"100%", "101%"}, false},
      {"decimal comma", "cs_CZ", "0.0", 0.5, {"0,5", "3,5"}, {"0.5"}, false},
      {"decimal comma, default labels", "cs_CZ", "", 0.5, {"0,5", "3,5"}, {"0.5"}, false},
  };
  // The default locale is saved here and restored after the loop, because each case replaces it.
  const QLocale previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    QLineSeries* s = AddGraphLine(1, Qt::red, "a", Qt::SolidLine);
    AppendGraphPoints(s, {{10, 0}, {20, 4}});  // x labels of their own
    QChart* chart = FormGraph->Chart();
    QAbstractAxis* left = ChartAxis(chart, Qt::AlignLeft);
    // A fixed 0 to 4 axis with the case's increment puts the ticks at known values, e.g. 0, 0.5, …
    // 4 for a step of 0.5.
    SetAxisAutomatic(left, false);
    SetAxisMinimum(left, 0);
    SetAxisMaximum(left, 4);
    SetAxisIncrement(left, c.increment);
    TFormChartProp* editor = ShowChartProp(chart);
    editor->FormActivate();
    QStringList messages;
    // Messages from the format edit are collected here, and the earlier sink is put back right
    // after it.
    const MessageSink sink = SetMessageSink(
        [&](MessageKind, const std::string& text) { messages << QString::fromStdString(text); });
    auto* format = Child<QLineEdit>(editor, "EditLeftFormat");
    format->setText(QString::fromLatin1(c.format));
    // The field is marked modified before editingFinished is emitted, as a typed edit would leave
    // it.
    format->setModified(true);
    emit format->editingFinished();
    SetMessageSink(sink);
    // Exactly one warning is expected when the format had too few decimals, and none otherwise.
    EXPECT_EQ(messages.size(), c.warned ? 1 : 0) << messages.join(" | ").toStdString();
    const QStringList texts = DrawnTexts(chart);
    for (const QString& label : c.shown) {
      EXPECT_TRUE(texts.contains(label))
          << label.toStdString() << " not in " << texts.join(" | ").toStdString();
    }
    for (const QString& label : c.notShown) {
      EXPECT_FALSE(texts.contains(label)) << label.toStdString();
    }
    // Each case closes its own editor and window, so the next locale and format start from a fresh
    // chart.
    FormChartProp->hide();
    FormGraph->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QLocale::setDefault(previous);
}

}  // namespace
}  // namespace xylor

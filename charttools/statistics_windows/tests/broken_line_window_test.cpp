// The broken-line window offscreen: its fields, the scan with its graph and
// extremes, choosing and drawing a breakpoint, the statistics graph.
#include <gtest/gtest.h>

#include <cmath>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include "charttools/form_graph.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_broken_line.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "charttools/statistics_windows/tests/window_test_support.h"
#include "common/ui/select_case.h"

namespace xylor {
namespace {

using testing::ChartWithSeries;
using testing::Child;
using testing::ExpectMessage;
using testing::ScriptedPrompts;

// A bend at x = 7 (the data of the reference tables).
std::vector<QPointF> Bent() {
  // Seven appears twice in x, so the sixteen points cover fifteen distinct x values; y runs close
  // to y = x up to x = 7 and then climbs about three per step, near the y = -14 + 3 x checked for
  // set 2 below.
  const double x[] = {1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const double y[] = {1.1, 1.8,  3.3,  3.9,  5,  6.2,  6.7,  7.1,
                      9.9, 13.2, 15.8, 19.1, 22, 24.9, 28.3, 30.8};
  std::vector<QPointF> points;
  // The bound 16 must match the length of both arrays above.
  for (int i = 0; i < 16; ++i) {
    points.push_back({x[i], y[i]});
  }
  return points;
}

// Tests read this tab caption to see which record's statistics were shown last; the caption
// carries the record's index.
QString ActivePage() {
  auto* pages = Child<QTabWidget>(StatResults(), "PageControl");
  return pages->tabText(pages->currentIndex());
}

// Names come back in the chart's series order, so comparing whole lists checks the order as well.
QStringList SeriesNames(QChart* chart) {
  QStringList names;
  for (QAbstractSeries* s : chart->series()) {
    names << s->name();
  }
  return names;
}

class BrokenLineWindowTest : public ::testing::Test {
 protected:
  // Each test starts without a graph window left over from an earlier one. TearDown removes any
  // graph window the test itself opened; ScanChooseDrawAndGraph relies on this when it expects
  // FormGraph to be null.
  void SetUp() override {
    if (FormGraph != nullptr) {
      delete FormGraph;
    }
  }
  void TearDown() override { delete FormGraph; }
};

// Nine points are one short of the ten a scan needs.
TEST_F(BrokenLineWindowTest, TooFewPointsWarnsAndLeavesTheFieldsEmpty) {
  std::vector<QPointF> nine;
  for (int i = 0; i < 9; ++i) {
    nine.push_back({double(i), double(i)});
  }
  ChartWithSeries c(nine);
  ScriptedPrompts prompts;
  // The warning is raised while the window is being built, so its answer must be scripted before
  // the constructor runs.
  ExpectMessage(prompts, "Too low count of data point (9)");
  TFormBrokenLine window(c.series);
  EXPECT_TRUE(Child<QLineEdit>(&window, "EditXFrom")->text().isEmpty());
}

// Points that are not numbers count for nothing: not towards the ten a scan
// needs, not in the x range; the window says how many it left out.
TEST_F(BrokenLineWindowTest, NonFinitePointsAreLeftOutAndCounted) {
  // Nine finite points plus two non-finite ones: the window should count only the nine and report
  // two left out.
  std::vector<QPointF> points;
  for (int i = 0; i < 9; ++i) {
    points.push_back({double(i), double(i)});
  }
  points.push_back({HUGE_VAL, 3});
  points.push_back({20, std::nan("")});
  // append() drops such points; a chart file's series is filled whole.
  ChartWithSeries nine({});
  // Replacing the points whole keeps the NaN and the infinite values in the series.
  nine.series->replace(QList<QPointF>(points.begin(), points.end()));
  {
    // The inner block destroys this first window before the ten-point window is built.
    ScriptedPrompts prompts;
    ExpectMessage(prompts, "Too low count of data point (9)");
    TFormBrokenLine window(nine.series);
    EXPECT_EQ(Child<QLabel>(&window, "LabelLeftOut")->text(),
              "2 points that are not numbers (NaN, inf) are left out");
    EXPECT_FALSE(Child<QLabel>(&window, "LabelLeftOut")->isHidden());
  }
  // A tenth finite point is enough for a scan. The x range is then 0 to 9: the point at x = 20 has
  // a NaN y and is left out, as is the infinite x.
  points.push_back({9, 9});
  ChartWithSeries ten({});
  ten.series->replace(QList<QPointF>(points.begin(), points.end()));
  TFormBrokenLine window(ten.series);
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXFrom")->text(), "0");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXTo")->text(), "9");
}

TEST_F(BrokenLineWindowTest, ScanChooseDrawAndGraph) {
  ChartWithSeries c(Bent(), "Bend");
  // The returned window is shown. The QPointer becomes null if the window is deleted, so a later
  // deletion cannot leave a dangling pointer.
  auto* window = ShowBrokenLineRegression(c.series);
  QPointer<TFormBrokenLine> guard(window);
  EXPECT_EQ(window->windowTitle(), "Broken Line Regression [Bend]");
  EXPECT_EQ(Child<QLineEdit>(window, "EditXFrom")->text(), "1");
  EXPECT_EQ(Child<QLineEdit>(window, "EditXTo")->text(), "15");
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpFrom")->text(), "4");
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpTo")->text(), "11");
  // The step is shown with fifteen significant digits.
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpStep")->text(), "0.933333333333333");

  ScriptedPrompts prompts;
  QStringList offered;
  // This handler runs when the scan offers its choice. It records the offered items, checks that
  // item 0 is preselected, and picks Item1, the sum-of-squares criterion.
  prompts.OnDialog<TFormSelectCase>([&offered](TFormSelectCase& d) {
    EXPECT_EQ(d.windowTitle(), "Broken line");
    offered = d.Items();
    EXPECT_EQ(d.SelectedIndex(), 0);
    Child<QRadioButton>(&d, "Item1")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(window, "BtnCalculate")->click();
  // Eight records come from the breakpoint range 4 to 11 set above.
  ASSERT_EQ(window->Records().size(), 8u);
  ASSERT_EQ(offered.size(), 2);
  EXPECT_TRUE(offered[0].startsWith("Correlation difference: U=")) << offered[0].toStdString();
  // The smallest F: the split after x = 6, breakpoint 6.5.
  EXPECT_TRUE(offered[1].startsWith("Sum of squares: F=0.0")) << offered[1].toStdString();
  EXPECT_TRUE(offered[1].endsWith(") BP=6.5")) << offered[1].toStdString();
  // Chosen() is the index in Records() of the record picked by the sum-of-squares criterion; the
  // page caption below carries the same index.
  EXPECT_EQ(window->Chosen(), 3);
  EXPECT_EQ(Child<QLineEdit>(window, "EditEstimation")->text(), "6.5");
  // The progress label goes back to "-" once the scan has finished.
  EXPECT_EQ(Child<QLabel>(window, "LabelProgress")->text(), "-");
  EXPECT_EQ(ActivePage(), "Broken line 3");

  // The window's own graph shows the course of U and F over the breakpoints.
  EXPECT_EQ(FormGraph, nullptr);
  // StatisticsGraph() returns that separate window, created by the scan.
  TFormGraph* graph = window->StatisticsGraph();
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->isVisible());
  EXPECT_EQ(graph->Chart()->title(), "Broken line");
  EXPECT_EQ(SeriesNames(graph->Chart()), (QStringList{"Correlation difference", "F test"}));
  // Series 0 is U and series 1 is F, in the order of the names checked above.
  auto* u = qobject_cast<QXYSeries*>(graph->Chart()->series()[0]);
  EXPECT_EQ(u->count(), 8);
  // U's first point lies at 4.5, halfway between the data x values 4 and 5.
  EXPECT_EQ(u->at(0).x(), 4.5);
  // U on the left, F on an axis of its own on the right, each fitted to its
  // series, so the few units of U are not flattened by F.
  const auto axisOf = [](QAbstractSeries* series) {
    QValueAxis* found = nullptr;
    for (QAbstractAxis* axis : series->attachedAxes()) {
      found = axis->orientation() == Qt::Vertical ? qobject_cast<QValueAxis*>(axis) : found;
    }
    return found;
  };
  auto* f = qobject_cast<QXYSeries*>(graph->Chart()->series()[1]);
  QValueAxis* uAxis = axisOf(u);
  QValueAxis* fAxis = axisOf(f);
  ASSERT_NE(uAxis, nullptr);
  ASSERT_NE(fAxis, nullptr);
  EXPECT_EQ(uAxis->alignment(), Qt::AlignLeft);
  EXPECT_EQ(fAxis->alignment(), Qt::AlignRight);
  EXPECT_EQ(fAxis->titleText(), "F test");
  // For each series the axis must cover all of its y values. Its span must also stay under three
  // times the data's range plus one, which would fail if U were drawn on F's larger axis.
  for (const auto& [series, axis] : {std::pair{u, uAxis}, std::pair{f, fAxis}}) {
    double lo = series->at(0).y(), hi = lo;
    for (const QPointF& p : series->points()) {
      lo = std::min(lo, p.y());
      hi = std::max(hi, p.y());
    }
    EXPECT_LE(axis->min(), lo);
    EXPECT_GE(axis->max(), hi);
    EXPECT_LT(axis->max() - axis->min(), 3 * (hi - lo) + 1);
  }

  // Typing an x inside the split after x = 7 chooses record 4.
  auto* estimation = Child<QLineEdit>(window, "EditEstimation");
  // Focus is set so the typed keys reach this field.
  estimation->setFocus();
  estimation->clear();
  QTest::keyClicks(estimation, "7.2");
  // Emitting the signal directly runs the same handler that leaving the field would run.
  estimation->editingFinished();
  // The value 7.2 falls in record 4's split. The field then snaps to that record's breakpoint,
  // 7.5.
  EXPECT_EQ(window->Chosen(), 4);
  EXPECT_EQ(estimation->text(), "7.5");
  // Past every split: the field clears.
  estimation->setText("");
  // The value 40 lies beyond the last breakpoint, so nothing is chosen.
  QTest::keyClicks(estimation, "40");
  estimation->editingFinished();
  EXPECT_EQ(window->Chosen(), -1);
  EXPECT_TRUE(estimation->text().isEmpty());
  // The message is scripted before the Draw click, because Draw with nothing chosen only warns.
  ExpectMessage(prompts, "No breakpoint is chosen");
  Child<QPushButton>(window, "BtnDraw")->click();

  // The field is empty after the clear above. The action chooses the record for the typed value
  // and also shows its statistics page.
  QTest::keyClicks(estimation, "7.2");
  Child<QAction>(estimation, "ActShowStatistics")->trigger();
  EXPECT_EQ(ActivePage(), "Broken line 4");
  // Draw adds one regression line for each side of the breakpoint to the data chart, after the
  // data series.
  Child<QPushButton>(window, "BtnDraw")->click();
  EXPECT_EQ(SeriesNames(c.chart.get()),
            (QStringList{"Bend", "Set 1 regression", "Set 2 regression"}));
  auto* set2 = qobject_cast<QXYSeries*>(c.chart->series()[2]);
  // Set 2 is a two-point segment from the first x after the breakpoint, 8, to the last, 15. Its y
  // at 8 is -14 + 3 × 8 = 10.
  ASSERT_EQ(set2->count(), 2);
  EXPECT_EQ(set2->at(0).x(), 8);
  EXPECT_NEAR(set2->at(0).y(), -14 + 3 * 8, 1e-12);
  EXPECT_EQ(set2->at(1).x(), 15);

  // The Graph button offers eight choices with "Cancel" last. Item6 adds an RMSD series to the
  // statistics graph.
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
    EXPECT_EQ(d.Items().size(), 8);
    EXPECT_EQ(d.Items().last(), "Cancel");
    Child<QRadioButton>(&d, "Item6")->click();  // RMSD
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(window, "BtnGraph")->click();
  EXPECT_EQ(SeriesNames(graph->Chart()).last(), "RMSD");
  // Choosing Cancel adds nothing, so the graph keeps its three series.
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
    Child<QRadioButton>(&d, "Item7")->click();  // Cancel
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(window, "BtnGraph")->click();
  EXPECT_EQ(graph->Chart()->series().size(), 3);
  window->close();
}

// A result cell of the active statistics page.
QString ResultCell(const QString& row, int column) {
  // The row is looked up by its caption. An empty string means the cell does not exist.
  TFormStatResults* results = StatResults();
  auto* pages = Child<QTabWidget>(results, "PageControl");
  QTableWidget* grid = results->PageGrid(pages->currentIndex());
  QTableWidgetItem* item = grid->item(TFormStatResults::Row(grid, row), column);
  return item != nullptr ? item->text() : QString();
}

TEST_F(BrokenLineWindowTest, DatesOnTheGraphWindowStayAsTheyWere) {
  // The British default locale makes dates appear as dd/MM/yyyy in the fields.
  const testing::DefaultLocale british(QStringLiteral("en_GB"));
  // 40 days from 2 May 2024 on the graph window, bending after 24 May.
  ShowGraphWindow();
  QLineSeries* data = AddGraphLine(1, Qt::blue, "Trap", Qt::SolidLine, true);
  QList<QPointF> points;
  for (int i = 0; i < 40; ++i) {
    // Up to i = 22, y rises 0.1 per day from 1; after that it rises 0.5 per day from 3.5, with a
    // small sine ripple added. Day 45414 + 22 is 24 May.
    const double y = (i <= 22 ? 1 + 0.1 * i : 3.5 + 0.5 * (i - 22)) + 0.02 * std::sin(i * 2.3);
    // Day numbers are turned into chart x so that the series sits on the date axis.
    points.append({DateValueToChartX(45414 + i), y});
  }
  AppendGraphPoints(data, points);
  SetGraphTitle("Trap counts");
  QStringList axisTitles;
  // The axis titles are set here and saved, so the test can later show that the scan left the data
  // chart unchanged.
  for (QAbstractAxis* axis : FormGraph->Chart()->axes()) {
    axis->setTitleText(axis->orientation() == Qt::Horizontal ? "Date" : "Beetles");
    axisTitles << axis->titleText();
  }

  auto* window = ShowBrokenLineRegression(data);
  QPointer<TFormBrokenLine> guard(window);
  EXPECT_EQ(Child<QLineEdit>(window, "EditXFrom")->text(), "02/05/2024");
  EXPECT_EQ(Child<QLineEdit>(window, "EditXTo")->text(), "10/06/2024");
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpFrom")->text(), "05/05/2024");
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpTo")->text(), "06/06/2024");
  // On dates the step is counted in days.
  EXPECT_EQ(Child<QLineEdit>(window, "EditBpStep")->text(), "1");

  ScriptedPrompts prompts;
  QStringList offered;
  prompts.OnDialog<TFormSelectCase>([&offered](TFormSelectCase& d) {
    offered = d.Items();
    Child<QRadioButton>(&d, "Item1")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(window, "BtnCalculate")->click();
  // With a one-day step, 33 breakpoints are scanned.
  ASSERT_EQ(window->Records().size(), 33u);
  ASSERT_EQ(offered.size(), 2);
  // The chosen breakpoint is noon between 24 and 25 May, the days on either side of the bend.
  EXPECT_TRUE(offered[1].endsWith(") BP=24/05/2024 12:00")) << offered[1].toStdString();
  auto* estimation = Child<QLineEdit>(window, "EditEstimation");
  EXPECT_EQ(estimation->text(), "24/05/2024 12:00");
  EXPECT_EQ(ResultCell("Break point", 3), "24/05/2024 12:00");
  // The record's coefficients are in day numbers, so the intercept shown "at 02/05/2024" is a1 +
  // b1 × 45414. It is near 1, where the first segment starts.
  const TBrokenLineRec& chosen = window->Records()[window->Chosen()];
  const QString intercept = ResultCell("Regression intercept", 1);
  EXPECT_TRUE(intercept.endsWith(" at 02/05/2024")) << intercept.toStdString();
  EXPECT_NEAR(intercept.section(' ', 0, 0).toDouble(),
              static_cast<double>(chosen.a1 + chosen.b1 * 45414), 1e-12);
  EXPECT_NEAR(intercept.section(' ', 0, 0).toDouble(), 1, 0.05);

  // The data chart keeps its title, axes and series.
  EXPECT_EQ(FormGraph->Chart()->title(), "Trap counts");
  QStringList after;
  for (QAbstractAxis* axis : FormGraph->Chart()->axes()) {
    after << axis->titleText();
  }
  EXPECT_EQ(after, axisTitles);
  EXPECT_EQ(SeriesNames(FormGraph->Chart()), QStringList{"Trap"});

  // The statistics have a chart of their own, with dates along it.
  TFormGraph* graph = window->StatisticsGraph();
  ASSERT_NE(graph, nullptr);
  ASSERT_NE(graph, FormGraph);
  EXPECT_EQ(graph->Chart()->title(), "Broken line");
  const QList<QAbstractAxis*> bottom = graph->Chart()->axes(Qt::Horizontal);
  ASSERT_EQ(bottom.size(), 1);
  // The statistics graph's x axis is a date axis because the data's x values are dates.
  EXPECT_NE(qobject_cast<QDateTimeAxis*>(bottom[0]), nullptr);
  EXPECT_EQ(bottom[0]->titleText(), "Break point");
  EXPECT_EQ(graph->Chart()->axes(Qt::Vertical)[0]->titleText(), "Statistics");
  auto* u = qobject_cast<QXYSeries*>(graph->Chart()->series()[0]);
  // The first breakpoint, 45417.5, is noon on 5 May.
  EXPECT_EQ(u->at(0).x(), DateValueToChartX(45417.5));

  // A typed date and time finds its split.
  estimation->clear();
  // An ISO date and time is accepted as input. As 7.2 gave 7.5 above, the field shows the
  // breakpoint of the split that contains the typed time.
  QTest::keyClicks(estimation, "2024-05-20 08:00");
  estimation->editingFinished();
  EXPECT_EQ(estimation->text(), "20/05/2024 12:00");
  window->close();
}

TEST_F(BrokenLineWindowTest, TheCriticalValuesToolOffersTheLargestSumOfSquaresRatio) {
  ChartWithSeries c(Bent(), "Bend");
  // The program mode is set only while the window is built and is reset straight away, so later
  // tests run as Desktop. The window keeps the mode it was created in.
  SetChartToolsProgram(ChartToolsProgram::CriticalValues);
  QPointer<TFormBrokenLine> window = ShowBrokenLineRegression(c.series);
  SetChartToolsProgram(ChartToolsProgram::Desktop);
  ScriptedPrompts prompts;
  QStringList offered;
  prompts.OnDialog<TFormSelectCase>([&offered](TFormSelectCase& d) {
    offered = d.Items();
    Child<QRadioButton>(&d, "Item1")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  Child<QPushButton>(window, "BtnCalculate")->click();
  ASSERT_EQ(offered.size(), 2);
  // S0 / (S1 + S2) is largest where the ratio form is smallest.
  EXPECT_TRUE(offered[1].startsWith("Sum of squares: F=")) << offered[1].toStdString();
  EXPECT_TRUE(offered[1].endsWith(") BP=6.5")) << offered[1].toStdString();
  // Record 3's F is above 100 here, while Desktop mode offered F=0.0 for the same split. In this
  // mode F holds the ratio S0 / (S1 + S2).
  EXPECT_GT(window->Records()[3].F, 100);
  window->close();
}

TEST_F(BrokenLineWindowTest, BadFieldsStopTheScan) {
  ChartWithSeries c(Bent());
  TFormBrokenLine window(c.series);
  ScriptedPrompts prompts;
  // A zero step is refused before any scan starts.
  Child<QLineEdit>(&window, "EditBpStep")->setText("0");
  ExpectMessage(prompts, "The step must be greater than 0");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  // A step that is not a number is refused too, with a message that quotes the typed text.
  Child<QLineEdit>(&window, "EditBpStep")->setText("x1");
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(box.text().contains("x1")) << box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(&window, "BtnCalculate")->click();
  // Neither refusal produced records or a statistics graph.
  EXPECT_TRUE(window.Records().empty());
  EXPECT_EQ(window.StatisticsGraph(), nullptr);
}

TEST_F(BrokenLineWindowTest, CancelStopsALongScan) {
  std::vector<QPointF> points;
  for (int i = 0; i < 4000; ++i) {
    // The y values rise until i = 2500 and fall after it, with a ripple added.
    points.push_back({double(i), (i < 2500 ? i : 5000 - i) + std::sin(i * 0.7)});
  }
  ChartWithSeries c(points);
  TFormBrokenLine window(c.series);
  // A step this small would mean 40 million candidate breakpoints, and the window refuses to scan.
  Child<QLineEdit>(&window, "EditBpStep")->setText("0.0001");  // 40 million candidates: refused
  ScriptedPrompts prompts;
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(box.text().startsWith("Too many breakpoints")) << box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  Child<QPushButton>(&window, "BtnCalculate")->click();
  Child<QLineEdit>(&window, "EditBpStep")->setText("0.001");  // 4 million candidates
  // The cancel arrives as an event while the scan runs.
  QTimer::singleShot(0, &window, [&window] {
    EXPECT_TRUE(window.Scanning());
    EXPECT_TRUE(Child<QPushButton>(&window, "BtnCancel")->isEnabled());
    Child<QPushButton>(&window, "BtnCancel")->click();
  });
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_FALSE(window.Scanning());
  // Cancelling keeps the records scanned so far, fewer than a full scan would give. The progress
  // label and the Calculate button are reset afterwards.
  EXPECT_GT(window.Records().size(), 0u);
  EXPECT_LT(window.Records().size(), 3'000'000u);
  EXPECT_EQ(Child<QLabel>(&window, "LabelProgress")->text(), "-");
  EXPECT_TRUE(Child<QPushButton>(&window, "BtnCalculate")->isEnabled());
}

TEST_F(BrokenLineWindowTest, ClosingDuringAScanStopsItAndFreesTheWindowAfter) {
  std::vector<QPointF> points;
  for (int i = 0; i < 4000; ++i) {
    points.push_back({double(i), (i < 2500 ? i : 5000 - i) + std::sin(i * 0.7)});
  }
  ChartWithSeries c(points);
  QPointer<TFormBrokenLine> window = ShowBrokenLineRegression(c.series);
  Child<QLineEdit>(window, "EditBpStep")->setText("0.001");
  // The window is closed from within its own running scan.
  QTimer::singleShot(0, window, [window] { window->close(); });
  Child<QPushButton>(window, "BtnCalculate")->click();
  // The window is still alive when the click returns; closing hides it and stops the scan.
  ASSERT_FALSE(window.isNull());  // still there while the click returns
  EXPECT_FALSE(window->Scanning());
  EXPECT_FALSE(window->isVisible());
  // The window is freed only when the deferred delete is processed, after which the guard reads
  // null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace xylor

// "Add regression" and "Series transformation" offscreen.
#include <gtest/gtest.h>

#include <cmath>

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QScatterSeries>

#include "charttools/form_graph.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_add_regression.h"
#include "charttools/statistics_windows/form_series_transform.h"
#include "charttools/statistics_windows/tests/window_test_support.h"

namespace xylor {
namespace {

using testing::ChartWithSeries;
using testing::Child;
using testing::ExpectMessage;
using testing::ScriptedPrompts;

// The names come back in the chart's series order.
QStringList SeriesNames(QChart* chart) {
  QStringList names;
  for (QAbstractSeries* s : chart->series()) {
    names << s->name();
  }
  return names;
}

TEST(AddRegressionWindow, NarrowerRangeStaysAndTheLineIsDrawn) {
  // The sixth point, (6, 30), lies far from the line through the first five.
  ChartWithSeries c({{1, 3}, {2, 5}, {3, 7.5}, {4, 9}, {5, 11}, {6, 30}}, "Obs");
  TFormAddRegression window(c.series);
  EXPECT_EQ(window.windowTitle(), "Add regression [Obs]");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMin")->text(), "1");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMax")->text(), "6");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "6");

  ScriptedPrompts prompts;
  // Adding a line before any calculation gives only a warning.
  ExpectMessage(prompts, "Regression was not calculated");
  Child<QPushButton>(&window, "BtnAddLine")->click();

  auto* xMax = Child<QLineEdit>(&window, "EditXMax");
  // Editing the range clears the count, so stale results are not shown.
  xMax->selectAll();
  QTest::keyClicks(xMax, "5");
  EXPECT_TRUE(Child<QLineEdit>(&window, "EditCount")->text().isEmpty());
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "5");
  // y = 1.1 + 2 x through the five points left.
  EXPECT_EQ(Child<QPlainTextEdit>(&window, "MemoCoefficients")->toPlainText(), "1.1\n2");
  // A wider range again: the sixth point stays out.
  xMax->setText("6");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "5");

  // Degree 5 needs more points than the five that are in range.
  Child<QSpinBox>(&window, "SpinDegree")->setValue(5);
  ExpectMessage(prompts, "Too few data points!");
  Child<QPushButton>(&window, "BtnCalculate")->click();

  Child<QSpinBox>(&window, "SpinDegree")->setValue(1);
  Child<QPushButton>(&window, "BtnCalculate")->click();
  Child<QSpinBox>(&window, "SpinWidth")->setValue(3);
  // Pattern index 1 gives a dashed pen, as checked below.
  Child<QComboBox>(&window, "ComboPattern")->setCurrentIndex(1);
  Child<QLineEdit>(&window, "EditExtent")->setText("25");
  // The colour dialog is scripted to accept dark green.
  prompts.OnDialog<QColorDialog>([](QColorDialog& d) {
    d.setCurrentColor(Qt::darkGreen);
    d.accept();
  });
  Child<QPushButton>(&window, "PanelColour")->click();
  Child<QPushButton>(&window, "BtnAddLine")->click();
  ASSERT_EQ(SeriesNames(c.chart.get()), (QStringList{"Obs", "Regression (1)"}));
  auto* line = qobject_cast<QLineSeries*>(c.chart->series()[1]);
  ASSERT_EQ(line->count(), 2);
  EXPECT_DOUBLE_EQ(line->at(0).x(), 0);  // 1 - 1 would fall below 0
  // An extent of 25 % of the range 1 to 5, which is 4, adds 1 at each end. That gives x = 0 and x
  // = 6, where y = 1.1 + 12.
  EXPECT_DOUBLE_EQ(line->at(1).x(), 6);  // 5 + 25 % of 4
  EXPECT_NEAR(line->at(1).y(), 1.1 + 2 * 6, 1e-12);
  EXPECT_EQ(line->pen().width(), 3);
  EXPECT_EQ(line->pen().style(), Qt::DashLine);
  EXPECT_EQ(line->pen().color(), QColor(Qt::darkGreen));
  // The line shares the source series' axes.
  EXPECT_EQ(line->attachedAxes(), c.series->attachedAxes());
  // The axes grow to show the line's start at 0.
  EXPECT_LE(qobject_cast<QValueAxis*>(c.chart->axes(Qt::Horizontal).at(0))->min(), 0);
}

class TransformWindowTest : public ::testing::Test {
 protected:
  // Selects a transformation, types the parameters and presses "Process".
  static void Process(TFormSeriesTransform& w, const char* radio, const QString& params = {}) {
    Child<QRadioButton>(&w, radio)->click();
    if (!params.isNull()) {
      Child<QPlainTextEdit>(&w, "MemoParams")->setPlainText(params);
    }
    Child<QPushButton>(&w, "BtnProcess")->click();
  }
};

TEST_F(TransformWindowTest, PowerLeavesOutAndAsksThenReplacesOnYes) {
  ChartWithSeries c({{1, 2}, {2, 0}, {3, -3}, {4, 0.5}}, "V");
  auto* window = ShowSeriesTransformation(c.series, SeriesCoordinate::Y);
  EXPECT_EQ(window->windowTitle(), "Series transformation [V: Y]");
  auto* memo = Child<QPlainTextEdit>(window, "MemoParams");
  // The parameter memo is enabled only for transformations that take parameters.
  EXPECT_FALSE(memo->isEnabled());
  Child<QRadioButton>(window, "RbPower")->click();
  EXPECT_TRUE(memo->isEnabled());
  // Double-clicking fills in the default power, 2.
  window->MemoParamsDblClick();
  EXPECT_EQ(memo->toPlainText(), "2");
  Child<QRadioButton>(window, "RbLog")->click();
  EXPECT_FALSE(memo->isEnabled());

  ScriptedPrompts prompts;
  // The power fails at two of the four points; answering No adds nothing.
  ExpectMessage(prompts, "Accept with transformation error by 2 points!", QMessageBox::No);
  Process(*window, "RbPower", "2");
  EXPECT_EQ(c.chart->series().size(), 1);

  ExpectMessage(prompts, "Accept with transformation error by 2 points!", QMessageBox::Yes);
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::No);
  // No params are passed, so the "2" typed before is used again.
  Process(*window, "RbPower");
  ASSERT_EQ(SeriesNames(c.chart.get()), (QStringList{"V", "Trans(V)"}));
  auto* fresh = qobject_cast<QXYSeries*>(c.chart->series()[1]);
  // Only the points that transformed are kept: 2² = 4 and 0.5² = 0.25.
  EXPECT_EQ(fresh->points(), (QList<QPointF>{{1, 4}, {4, 0.25}}));

  // The source is now "Trans(V)". Answering Yes deletes the original "V", and the new series
  // becomes the window's source.
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::Yes);
  Process(*window, "RbCentralization");
  EXPECT_EQ(SeriesNames(c.chart.get()), (QStringList{"Trans(V)", "Trans(V)"}));
  EXPECT_EQ(window->windowTitle(), "Series transformation [Trans(V)]");
  EXPECT_EQ(window->Source(), c.chart->series()[1]);
  window->close();
}

// A NaN or an infinity is no number to divide: it takes no part in the
// maximum, is left out with a message saying so, and is not asked about as a
// failure.
TEST_F(TransformWindowTest, NonFinitePointsAreLeftOutOfDivideByMaximum) {
  // append() drops such points; a chart file's series is filled whole.
  ChartWithSeries c({}, "D");
  // Replacing the points whole keeps the NaN and the infinite value.
  c.series->replace({{1, 2}, {2, std::nan("")}, {3, 4}, {4, HUGE_VAL}, {5, 1}});
  TFormSeriesTransform window(c.series, SeriesCoordinate::Y);
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "2 points of \"D\" that are not numbers (NaN, inf) are left out");
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::No);
  // The maximum of the finite values is 4, so 2, 4 and 1 become 0.5, 1 and 0.25.
  Process(window, "RbDivideByMaximum");
  ASSERT_EQ(SeriesNames(c.chart.get()), (QStringList{"D", "Trans(D)"}));
  EXPECT_EQ(qobject_cast<QXYSeries*>(c.chart->series()[1])->points(),
            (QList<QPointF>{{1, 0.5}, {3, 1}, {5, 0.25}}));
}

// Power 3 of y near 3e150 is finite in long double but not as the chart's
// double: every point fails, and the source is never replaced by nothing.
TEST_F(TransformWindowTest, AResultWithoutPointsChangesNothing) {
  std::vector<QPointF> big;
  for (int i = 0; i < 41; ++i) {
    // Cubing values near 3e150 exceeds the range of double at all 41 points.
    big.emplace_back(i, 3e150 + i * 1e148);
  }
  ChartWithSeries c(big, "Big");
  TFormSeriesTransform window(c.series, SeriesCoordinate::Y);
  ScriptedPrompts prompts;
  ExpectMessage(prompts,
                "The transformation fails at all 41 points of \"Big\": nothing was changed");
  Process(window, "RbPower", "3");
  ASSERT_EQ(SeriesNames(c.chart.get()), QStringList{"Big"});
  EXPECT_EQ(window.Source(), c.series);
  EXPECT_EQ(c.series->points().size(), 41);
  EXPECT_EQ(c.series->at(40).y(), 3e150 + 40 * 1e148);

  // An empty series gets its own message and stays unchanged.
  ChartWithSeries empty({}, "None");
  TFormSeriesTransform nothing(empty.series, SeriesCoordinate::X);
  ExpectMessage(prompts, "The series \"None\" has no points to transform");
  Process(nothing, "RbCentralization");
  EXPECT_EQ(SeriesNames(empty.chart.get()), QStringList{"None"});
}

// Good and failing points: one question names how many failed; the points
// kept are the good ones, with values worked out by hand.
TEST_F(TransformWindowTest, FailedPointsAreCountedAfterNarrowing) {
  ChartWithSeries c({{1, 3e150}, {2, 2}, {3, 1e103}, {4, 1e102}, {5, -1}}, "Mix");
  TFormSeriesTransform window(c.series, SeriesCoordinate::Y);
  ScriptedPrompts prompts;
  // 3e150^3 and 1e103^3 pass the double range, -1 has no logarithm.
  ExpectMessage(prompts, "Accept with transformation error by 3 points!", QMessageBox::Yes);
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::Yes);
  Process(window, "RbPower", "3");
  ASSERT_EQ(SeriesNames(c.chart.get()), QStringList{"Trans(Mix)"});
  const QList<QPointF> kept = window.Source()->points();
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].x(), 2);
  EXPECT_NEAR(kept[0].y(), 8, 8e-15);
  EXPECT_EQ(kept[1].x(), 4);
  EXPECT_NEAR(kept[1].y(), 1e306, 1e306 * 1e-14);

  // x of dates: a day number whose milliseconds no date-time axis holds
  // fails too (45000^3 days), a small one stays.
  QChart chart;
  auto* dates = new QLineSeries;
  dates->setName("D");
  // The x values are day numbers 2 and 45000, on a date-time axis.
  dates->append({{DateValueToChartX(2), 1}, {DateValueToChartX(45000), 2}});
  chart.addSeries(dates);
  auto* axisX = new QDateTimeAxis;
  chart.addAxis(axisX, Qt::AlignBottom);
  dates->attachAxis(axisX);
  TFormSeriesTransform onX(dates, SeriesCoordinate::X);
  ExpectMessage(prompts, "Accept with transformation error by 1 points!", QMessageBox::Yes);
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::No);
  // The coefficients run from the constant term up, so this is x³. Day 2 gives 8, and 45000³
  // fails.
  Process(onX, "RbPolynomial", "0\n0\n0\n1");
  ASSERT_EQ(chart.series().size(), 2);
  auto* cubed = qobject_cast<QXYSeries*>(chart.series()[1]);
  EXPECT_EQ(cubed->points(), (QList<QPointF>{{DateValueToChartX(8), 1}}));
}

TEST_F(TransformWindowTest, TheCriticalValuesToolNamesNoCoordinate) {
  ChartWithSeries c({{1, 2}}, "V");
  SetChartToolsProgram(ChartToolsProgram::CriticalValues);
  // As with the broken-line window, the mode is set only while the window is built.
  auto* window = ShowSeriesTransformation(c.series, SeriesCoordinate::X);
  SetChartToolsProgram(ChartToolsProgram::Desktop);
  EXPECT_EQ(window->windowTitle(), "Series transformation [V]");
  window->close();
}

TEST_F(TransformWindowTest, ChecksWarnAndAddNothing) {
  // A constant y gives STD = 0 for normalization.
  ChartWithSeries c({{1, 4}, {2, 4}, {3, 4}}, "K");
  TFormSeriesTransform window(c.series, SeriesCoordinate::Y);
  ScriptedPrompts prompts;
  struct Case {
    const char* radio;
    QString params;
    QString message;
  };
  // Each case scripts the message it expects, and none may add a series.
  const Case cases[] = {
      {"RbNormalization", {}, "Warning: STD = 0"},
      {"RbPolynomial", "", "Error of parameters!"},
      {"RbPolynomial", "a\nb", "Error of parameters!"},  // lines that do not convert are skipped
      {"RbPower", "2\n3", "One parameter must be specified!"},
      {"RbPower", "2,0", "One parameter must be specified!"},  // "." is the separator here
      {"RbDifference", "1", "Error of parameters!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.radio);
    ExpectMessage(prompts, k.message);
    Process(window, k.radio, k.params);
  }
  // All the y values are at most 0, so the maximum is 0.
  ChartWithSeries n({{1, -2}, {2, 0}, {3, -8}});
  TFormSeriesTransform negative(n.series, SeriesCoordinate::Y);
  ExpectMessage(prompts, "Warning: MAX = 0");
  Process(negative, "RbDivideByMaximum");
  EXPECT_EQ(c.chart->series().size(), 1);
  EXPECT_EQ(n.chart->series().size(), 1);
  // Nothing selected: "Process" does nothing.
  TFormSeriesTransform idle(c.series, SeriesCoordinate::X);
  Child<QPushButton>(&idle, "BtnProcess")->click();
  EXPECT_EQ(c.chart->series().size(), 1);
}

TEST_F(TransformWindowTest, YOfADateSeriesKeepsTheDatesAndScatterLook) {
  QChart chart;
  auto* dates = new QScatterSeries;
  dates->setName("D");
  dates->setMarkerSize(7);
  dates->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  // Consecutive points are 86400000 ms, one day, apart.
  const double day = DateValueToChartX(45000);
  dates->append({{day, 1}, {day + 86400000.0, 2}, {day + 2 * 86400000.0, 6}});
  chart.addSeries(dates);
  auto* axisX = new QDateTimeAxis;
  chart.addAxis(axisX, Qt::AlignBottom);
  dates->attachAxis(axisX);
  auto* axisY = new QValueAxis;
  chart.addAxis(axisY, Qt::AlignLeft);
  dates->attachAxis(axisY);

  TFormSeriesTransform window(dates, SeriesCoordinate::Y);
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::No);
  // The difference uses the x values as day numbers: y - (1 + 0.5 × day number).
  Process(window, "RbDifference", "1\n0.5");  // y - (1 + 0.5 * day number)
  ASSERT_EQ(chart.series().size(), 2);
  // The new series is again a scatter series, with the source's marker and the same axes.
  auto* fresh = qobject_cast<QScatterSeries*>(chart.series()[1]);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->markerSize(), 7);
  EXPECT_EQ(fresh->markerShape(), QScatterSeries::MarkerShapeRectangle);
  EXPECT_EQ(fresh->attachedAxes(), dates->attachedAxes());
  EXPECT_EQ(fresh->at(1).x(), day + 86400000.0);
  EXPECT_NEAR(fresh->at(1).y(), 2 - (1 + 0.5 * 45001), 1e-9);

  // X of the dates: transformed as day numbers and put back on the axis.
  TFormSeriesTransform onX(dates, SeriesCoordinate::X);
  ExpectMessage(prompts, "Delete original source series?", QMessageBox::No);
  // The coefficients 1 and 1 give x + 1, moving each date one day later. The result goes back on
  // the axis as chart x.
  Process(onX, "RbPolynomial", "1\n1");  // one day later
  auto* later = qobject_cast<QXYSeries*>(chart.series()[2]);
  EXPECT_NEAR(later->at(0).x(), day + 86400000.0, 1e-3);
  EXPECT_EQ(later->at(0).y(), 1);
}

}  // namespace
}  // namespace xylor

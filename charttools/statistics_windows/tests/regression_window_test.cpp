// "Add regression" offscreen on a date axis: the range as dates, a curve of
// high degree that stays with its data, coefficients counted from the first
// date, and the two-sided p-value of r.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <numbers>

#include "charttools/editor/series_tools.h"
#include "charttools/form_graph.h"
#include "charttools/statistics_windows/form_add_regression.h"
#include "charttools/statistics_windows/tests/window_test_support.h"

namespace xylor {
namespace {

using testing::ChartWithSeries;
using testing::Child;
using testing::ExpectMessage;
using testing::ScriptedPrompts;

// A series of date values on a date-time axis.
struct DateChart {
  explicit DateChart(const std::vector<QPointF>& dateValuePoints) {
    series = new QLineSeries;
    series->setName("Trap");
    for (const QPointF& p : dateValuePoints) {
      series->append(DateValueToChartX(p.x()), p.y());
    }
    chart.addSeries(series);
    auto* x = new QDateTimeAxis;
    chart.addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    chart.addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
  }
  QChart chart;
  QLineSeries* series;
};

class AddRegressionOnDates : public ::testing::Test {
 protected:
  testing::DefaultLocale british_{QStringLiteral("en_GB")};
};

TEST_F(AddRegressionOnDates, DegreeEightStaysWithItsData) {
  // 106 days from 2 May 2024 (date value 45414), values between 0 and 2.
  std::vector<QPointF> points;
  for (int i = 0; i < 106; ++i) {
    points.push_back({45414.0 + i, 1 + 0.8 * std::sin(i / 9.0) + 0.15 * std::cos(i * 1.7)});
  }
  DateChart c(points);
  TFormAddRegression window(c.series);
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMin")->text(), "02/05/2024");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMax")->text(), "15/08/2024");
  Child<QSpinBox>(&window, "SpinDegree")->setValue(8);
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "106");
  const double r2 = Child<QLineEdit>(&window, "EditDetermination")->text().toDouble();
  EXPECT_GT(r2, 0.5);
  EXPECT_LE(r2, 1);
  const QStringList lines =
      Child<QPlainTextEdit>(&window, "MemoCoefficients")->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(lines[0], "x' = days since 02/05/2024");
  EXPECT_TRUE(lines[1].endsWith(" at 02/05/2024")) << lines[1].toStdString();

  Child<QPushButton>(&window, "BtnAddLine")->click();
  ASSERT_EQ(c.chart.series().size(), 2);
  auto* curve = qobject_cast<QXYSeries*>(c.chart.series()[1]);
  ASSERT_EQ(curve->count(), 101);
  EXPECT_EQ(curve->at(0).x(), DateValueToChartX(45414));
  EXPECT_EQ(curve->at(100).x(), DateValueToChartX(45519));
  for (const QPointF& p : curve->points()) {
    EXPECT_GT(p.y(), -1);
    EXPECT_LT(p.y(), 3);
  }

  // The range as typed dates: an ISO date, then one that is none.
  auto* xMax = Child<QLineEdit>(&window, "EditXMax");
  xMax->setText("2024-06-30");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "60");
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "'31/02/2024' is not a valid date");
  xMax->setText("31/02/2024");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "60");
}

TEST_F(AddRegressionOnDates, ALineCountsFromTheFirstDateAndTime) {
  // y = 0.5 + 0.1 per day from noon on 2 May 2024.
  std::vector<QPointF> points;
  for (int i = 0; i <= 10; ++i) {
    points.push_back({45414.5 + i, 0.5 + 0.1 * i});
  }
  DateChart c(points);
  TFormAddRegression window(c.series);
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMin")->text(), "02/05/2024 12:00");
  EXPECT_EQ(Child<QLineEdit>(&window, "EditXMax")->text(), "12/05/2024 12:00");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "11");
  const QStringList lines =
      Child<QPlainTextEdit>(&window, "MemoCoefficients")->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "x' = days since 02/05/2024 12:00");
  EXPECT_TRUE(lines[1].startsWith("0.5") && lines[1].endsWith(" at 02/05/2024 12:00"))
      << lines[1].toStdString();
  EXPECT_NEAR(lines[1].section(' ', 0, 0).toDouble(), 0.5, 1e-12);
  EXPECT_NEAR(lines[2].toDouble(), 0.1, 1e-12);

  // A typed time keeps the last point; the midnight before it does not.
  Child<QLineEdit>(&window, "EditXMax")->setText("12/05/2024 12:00");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "11");
  Child<QLineEdit>(&window, "EditXMax")->setText("12/05/2024");
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), "10");
}

TEST(AddRegressionWindow, HighDegreeOnLargeXStatesItsVariable) {
  // Plain numbers far from 0: raw coefficients of degree 8 would mean
  // nothing, so they are given in the centred, scaled x'.
  std::vector<QPointF> points;
  for (int i = 0; i < 106; ++i) {
    points.push_back({45000.0 + i, 1 + 0.8 * std::sin(i / 9.0)});
  }
  ChartWithSeries c(points);
  TFormAddRegression window(c.series);
  Child<QSpinBox>(&window, "SpinDegree")->setValue(8);
  Child<QPushButton>(&window, "BtnCalculate")->click();
  const QStringList lines =
      Child<QPlainTextEdit>(&window, "MemoCoefficients")->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 10);
  EXPECT_EQ(lines[0], "x' = (x - 45052.5) / 52.5");
  // b0 is the fit at the centre.
  EXPECT_NEAR(lines[1].toDouble(), static_cast<double>(window.Statistics().Estimate(45052.5)),
              1e-12);
}

TEST(AddRegressionWindow, TwoSidedPValueOfR) {
  // r = 0.5 of three points: t = r sqrt(1 / (1 - r^2)) with one degree of
  // freedom, where Student's t is Cauchy: p = 1 - 2 atan(t) / pi = 2 / 3.
  ChartWithSeries c({{1, 1}, {2, 3}, {3, 2}});
  TFormAddRegression window(c.series);
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditCorrelation")->text(), "0.5");
  const double t = 0.5 * std::sqrt(1 / 0.75);
  EXPECT_NEAR(Child<QLineEdit>(&window, "EditTwoSidedP")->text().toDouble(),
              1 - 2 * std::atan(t) / std::numbers::pi, 1e-12);
  EXPECT_FALSE(Child<QLineEdit>(&window, "EditP")->text().isEmpty());
}

// Values from make_offset_references.py (mpmath on the same doubles).
TEST(AddRegressionWindow, LeavesOutNonFinitePointsAndKeepsDigitsAtAnyOffset) {
  std::vector<QPointF> withNan, offset;
  for (int k = 0; k < 20; ++k) {
    const double x = k + 1;
    withNan.push_back({x, 0.5 * x + 0.3 * ((k * 7) % 5 - 2)});
    offset.push_back({x, 1e8 + 1e-3 * ((k * 37) % 17 - 8) + 1e-4 * x});
  }
  withNan[4].setY(std::nan(""));
  withNan[11].setY(HUGE_VAL);
  const struct {
    const char* name;
    std::vector<QPointF> points;
    const char* count;
    bool leftOut;
    double r, p;
  } cases[] = {
      {"NaN and inf", withNan, "18", true, 0.989865173785520701881896, 5.421842294003414209e-15},
      {"1e8 +- 1e-3", offset, "20", false, 0.1694965303335729274492857, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // append() drops points that are not finite; a chart file's series is
    // filled whole.
    ChartWithSeries chart({});
    chart.series->replace(QList<QPointF>(c.points.begin(), c.points.end()));
    TFormAddRegression window(chart.series);
    Child<QPushButton>(&window, "BtnCalculate")->click();
    EXPECT_EQ(Child<QLineEdit>(&window, "EditCount")->text(), c.count);
    auto* leftOut = Child<QLabel>(&window, "LabelLeftOut");
    EXPECT_EQ(!leftOut->isHidden(), c.leftOut);
    if (c.leftOut) {
      EXPECT_EQ(leftOut->text(), "2 points that are not numbers (NaN, inf) are left out");
    }
    EXPECT_NEAR(Child<QLineEdit>(&window, "EditCorrelation")->text().toDouble(), c.r, 1e-9 * c.r);
    if (c.p > 0) {
      EXPECT_NEAR(Child<QLineEdit>(&window, "EditTwoSidedP")->text().toDouble() / c.p, 1, 1e-6);
    }
  }
  // A p below the double range is a bound, never "0".
  std::vector<QPointF> line;
  for (int i = 0; i < 200; ++i) {
    line.push_back({double(i), i + 1e-9 * ((i * 7) % 5 - 2)});
  }
  ChartWithSeries chart(line);
  TFormAddRegression window(chart.series);
  Child<QPushButton>(&window, "BtnCalculate")->click();
  EXPECT_EQ(Child<QLineEdit>(&window, "EditTwoSidedP")->text(), "< 1e-300");
}

// A regression made in the graph window's day-of-year view is computed on
// the dates and put among them: back in the date view it lies over its data,
// and the window's CSV writes it as dates.
TEST_F(AddRegressionOnDates, MadeInTheDayOfYearViewItKeepsItsDates) {
  // 30 Apr to 13 Aug 2023: days 120 to 225 of the year.
  QList<QPointF> points;
  for (int i = 0; i < 106; ++i) {
    points.append({DateValueToChartX(45046.0 + i), 1 + 0.01 * i});
  }
  QLineSeries* source = AddGraphLine(1, Qt::red, "Trap", Qt::SolidLine, true);
  AppendGraphPoints(source, points);
  FormGraph->SetDayOfYear(true);
  {
    TFormAddRegression window(source);
    EXPECT_EQ(Child<QLineEdit>(&window, "EditXMin")->text(), "30/04/2023");
    Child<QPushButton>(&window, "BtnCalculate")->click();
    Child<QPushButton>(&window, "BtnAddLine")->click();
  }
  QChart* chart = FormGraph->Chart();
  ASSERT_EQ(chart->series().size(), 2);
  auto* line = qobject_cast<QXYSeries*>(chart->series()[1]);
  // Drawn over the days of the year like its data.
  EXPECT_NEAR(line->points().first().x(), 120, 1e-6);
  FormGraph->SetDayOfYear(false);
  EXPECT_TRUE(FormGraph->HasDateX(line));
  ASSERT_GE(line->count(), 2);
  EXPECT_NEAR(ChartXToDateValue(line->points().first().x()), 45046, 1e-6);
  EXPECT_NEAR(ChartXToDateValue(line->points().last().x()), 45151, 1e-6);
  const QString csv = chartedit::ChartCsvText(chart);
  EXPECT_TRUE(csv.contains("\"Regression (1)\";2023-04-30;")) << csv.left(400).toStdString();
  EXPECT_FALSE(csv.contains("\"Regression (1)\";120")) << csv.toStdString();
  FormGraph->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace xylor

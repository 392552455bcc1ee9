// The statistics results window: pages made by the series commands, the
// table operations, copy, save and close.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QDateTimeAxis>

#include <cmath>

#include "charttools/editor/chart_prop_hooks.h"
#include "charttools/form_graph.h"
#include "charttools/statistics/broken_line.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "charttools/statistics_windows/tests/window_test_support.h"
#include "common/omk_common.h"

namespace xylor {
namespace {

using testing::ChartWithSeries;
using testing::ExpectMessage;
using testing::ScriptedPrompts;

// Rows of the active page as "name=cell1|cell2...".
QStringList Rows(QTableWidget* grid) {
  QStringList rows;
  for (int r = 1; r < grid->rowCount(); ++r) {
    QStringList cells;
    for (int c = 1; c < grid->columnCount(); ++c) {
      cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    }
    const QString name = grid->item(r, 0) ? grid->item(r, 0)->text() : QString();
    if (!name.isEmpty()) {
      rows << name + "=" + cells.join('|');
    }
  }
  return rows;
}

class StatResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetQuantileProbability(-1);
    window_ = StatResults();
    while (window_->PageCount() > 0) {
      window_->ActClosePageClick();
    }
  }
  TFormStatResults* window_ = nullptr;
};

TEST_F(StatResultsTest, BasicStatisticsAsksTheQuantileOnceAndMakesAPageEachTime) {
  ChartWithSeries c({{1, 10}, {2, 40}, {3, 20}, {4, 30}}, "Tmax");
  ScriptedPrompts prompts;
  prompts.OnDialog<QInputDialog>([](QInputDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Quantile calculation");
    EXPECT_EQ(d.labelText(), "Probability 0.01 .. 49.99 %");
    EXPECT_EQ(d.textValue(), "5");
    d.accept();
  });
  ShowSeriesStatistics(c.series);
  ShowSeriesStatistics(c.series);  // not asked again
  ASSERT_EQ(window_->PageCount(), 2);
  EXPECT_EQ(window_->PageTitle(0), "Statistics: Tmax");
  EXPECT_EQ(window_->PageTitle(1), "Statistics: Tmax");
  QTableWidget* grid = window_->PageGrid(1);
  EXPECT_EQ(grid->item(0, 1)->text(), "X");
  EXPECT_EQ(grid->item(0, 2)->text(), "Y");
  EXPECT_EQ(Rows(grid),
            (QStringList{"Count=4|4", "Sum=10|100", "Average=2.5|25",
                         "Standard deviation=1.11803398874989|11.1803398874989", "Minimum=1|10",
                         "Q 5=1.15|11.5", "Median=2.5|25", "Q 95=3.85|38.5", "Maximum=4|40"}));
  EXPECT_TRUE(window_->isVisible());
}

// The chart property editor's series menu reaches the statistics once a
// program installed them.
TEST_F(StatResultsTest, InstalledForTheChartPropertyEditor) {
  ChartPropertyHooks() = ChartPropHooks{};
  InstallChartStatisticsTools(ChartToolsProgram::Desktop);
  const ChartPropHooks& hooks = ChartPropertyHooks();
  for (const auto* slot :
       {&hooks.addRegression, &hooks.basicStatistics, &hooks.histogram, &hooks.correlation,
        &hooks.brokenLineRegression, &hooks.xTransformation, &hooks.yTransformation}) {
    EXPECT_TRUE(bool(*slot));
  }
  ChartWithSeries c({{1, 10}, {2, 40}, {3, 20}}, "Tmax");
  ScriptedPrompts prompts;
  prompts.OnDialog<QInputDialog>([](QInputDialog& d) { d.accept(); });
  hooks.basicStatistics(nullptr, c.chart.get(), c.series);
  ASSERT_EQ(window_->PageCount(), 1);
  EXPECT_EQ(window_->PageTitle(0), "Statistics: Tmax");
  ChartPropertyHooks() = ChartPropHooks{};
}

TEST_F(StatResultsTest, AQuantileThatDoesNotConvertLeavesTheRowsOutAndIsAskedAgain) {
  ChartWithSeries c({{1, 1}, {2, 3}});
  ScriptedPrompts prompts;
  prompts.OnDialog<QInputDialog>([](QInputDialog& d) {
    d.setTextValue("five");
    d.accept();
  });
  ShowSeriesHistogram(c.series);
  EXPECT_EQ(Rows(window_->PageGrid(0)),
            (QStringList{"Count of classes=2", "Weight total=4", "Average=1.75",
                         "Std=0.433012701892219", "Minimum=1", "Maximum=2"}));
  prompts.OnDialog<QInputDialog>([](QInputDialog& d) {
    d.setTextValue("25");
    d.accept();
  });
  ShowSeriesHistogram(c.series);
  const QStringList rows = Rows(window_->PageGrid(1));
  EXPECT_TRUE(rows.contains("Q 25=1")) << rows.join(", ").toStdString();
  EXPECT_TRUE(rows.contains("Q 75=2"));
}

TEST_F(StatResultsTest, HistogramWithoutWeightShowsAnErrorAndNoPage) {
  ChartWithSeries c({{1, 2}, {2, -2}}, "W");
  SetQuantileProbability(0.05);
  ScriptedPrompts prompts;
  ExpectMessage(prompts, "The weight total of \"W\" is 0: no weighted statistics");
  ShowSeriesHistogram(c.series);
  EXPECT_EQ(window_->PageCount(), 0);
}

TEST_F(StatResultsTest, CorrelationPage) {
  ChartWithSeries c({{1, 2}, {2, 4}, {3, 5}, {4, 9}}, "C");
  ShowSeriesCorrelation(c.series);
  ASSERT_EQ(window_->PageCount(), 1);
  EXPECT_EQ(window_->PageTitle(0), "Correlation: C");
  const QStringList rows = Rows(window_->PageGrid(0));
  ASSERT_EQ(rows.size(), 4);
  EXPECT_TRUE(rows[0].startsWith("Correlation (r)=0.96476382123773"))
      << rows[0].toStdString();  // 11 / sqrt(130)
  EXPECT_TRUE(rows[1].startsWith("Probability (P %)=9"));
  EXPECT_EQ(rows[2], "Count=4");
  // With two degrees of freedom t = r sqrt(2 / (1 - r^2)) and the two-sided
  // p is 1 - t / sqrt(2 + t^2), which here is 1 - r.
  ASSERT_TRUE(rows[3].startsWith("p two-sided (%)=")) << rows[3].toStdString();
  const long double p = 100 * (1 - 11 / std::sqrt(130.0L));
  EXPECT_NEAR(rows[3].section('=', 1).toDouble(), p, 1e-12 * p);

  // Two pairs leave no degree of freedom: the marker, not a percentage.
  ChartWithSeries two({{1, 2}, {2, 3}}, "T");
  ShowSeriesCorrelation(two.series);
  EXPECT_TRUE(Rows(window_->PageGrid(1)).contains("p two-sided (%)=-9999.9999"));
}

// NaN and infinities are no numbers: each page says how many it left out,
// and the rest is the statistics of the numbers.
TEST_F(StatResultsTest, NonFinitePointsAreLeftOutAndCounted) {
  const double nan = std::nan("");
  // append() drops such points; a chart file's series is filled whole.
  ChartWithSeries c({}, "N");
  c.series->replace({{1, 2}, {2, nan}, {HUGE_VAL, 5}, {4, 9}, {5, 11}});
  SetQuantileProbability(0.6);  // no quantile rows
  ShowSeriesStatistics(c.series);
  const QStringList basic = Rows(window_->PageGrid(0));
  EXPECT_TRUE(basic.contains("Count=4|4")) << basic.join(' ').toStdString();
  EXPECT_TRUE(basic.contains("Left out (NaN, inf)=1|1"));
  EXPECT_TRUE(basic.contains("Sum=12|27"));
  EXPECT_TRUE(basic.contains("Maximum=5|11"));

  ShowSeriesCorrelation(c.series);
  const QStringList correlation = Rows(window_->PageGrid(1));
  EXPECT_TRUE(correlation.contains("Count=3"));
  EXPECT_TRUE(correlation.contains("Left out (NaN, inf)=2"));
  ShowSeriesHistogram(c.series);
  const QStringList histogram = Rows(window_->PageGrid(2));
  EXPECT_TRUE(histogram.contains("Count of classes=3"));
  EXPECT_TRUE(histogram.contains("Left out (NaN, inf)=2"));

  // A p below the double range is shown as a bound, never as 0.
  std::vector<QPointF> line;
  for (int i = 0; i < 200; ++i) {
    line.push_back({double(i), i + 1e-9 * ((i * 7) % 5 - 2)});
  }
  ChartWithSeries l(line, "L");
  ShowSeriesCorrelation(l.series);
  EXPECT_TRUE(Rows(window_->PageGrid(3)).contains("p two-sided (%)=< 1e-298"));
}

// A series whose x are dates: positions of x as dates (with the time of day
// when they have one), spreads in days; y stay numbers.
class DateStatisticsTest : public StatResultsTest {
 protected:
  void SetUp() override {
    StatResultsTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    UseDecimalSeparator();  // numbers in the results keep "."
  }
  void TearDown() override {
    QLocale::setDefault(locale_);
    UseDecimalSeparator();
    if (FormGraph != nullptr) {
      FormGraph->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // A chart with one series on a date-time axis; x are date values.
  struct DateChart {
    DateChart(const QList<QPointF>& dates, const QString& name) : series(new QLineSeries) {
      series->setName(name);
      for (const QPointF& p : dates) {
        series->append(DateValueToChartX(p.x()), p.y());
      }
      chart.addSeries(series);
      auto* axisX = new QDateTimeAxis;
      chart.addAxis(axisX, Qt::AlignBottom);
      series->attachAxis(axisX);
    }
    QChart chart;
    QLineSeries* series;
  };
  QLocale locale_;
};

// 45424 = 12 May 2024. Mean 45426.5, Q 5 = 45424.15 (03:36),
// Q 95 = 45429.55 (13:12), sd sqrt(21 / 4) days.
TEST_F(DateStatisticsTest, BasicStatistics) {
  DateChart c({{45424, 1}, {45427, 3}, {45425, 2}, {45430, 4}}, "Dates");
  SetQuantileProbability(0.05);
  ShowSeriesStatistics(c.series);
  EXPECT_EQ(
      Rows(window_->PageGrid(0)),
      (QStringList{"Count=4|4", "Sum=181706|10", "Average=14.05.2024 12:00|2.5",
                   "Standard deviation=2.29128784747792 days|1.11803398874989",
                   "Minimum=12.05.2024|1", "Q 5=12.05.2024 03:36|1.15", "Median=14.05.2024|2.5",
                   "Q 95=17.05.2024 13:12|3.85", "Maximum=18.05.2024|4"}));

  // One date: the quantile rows hold the marker as a number.
  DateChart one({{45424.75, 5}}, "One");
  ShowSeriesStatistics(one.series);
  const QStringList rows = Rows(window_->PageGrid(1));
  EXPECT_TRUE(rows.contains("Average=12.05.2024 18:00|5")) << rows.join(", ").toStdString();
  EXPECT_TRUE(rows.contains("Standard deviation=0 days|0"));
  EXPECT_TRUE(rows.contains("Minimum=-9999.9999|-9999.9999"));
}

// Rounding to the minute may reach the next day; days before 30 Dec 1899
// count on through midnight; what is no four-digit year stays a number.
TEST_F(DateStatisticsTest, DatesAtTheEdges) {
  QTableWidget* grid = window_->NewPage("Edges", 2, 2);
  const struct {
    long double date;
    const char* text;
  } cases[] = {
      {45430.9999999L, "19.05.2024"},
      {45430.5L + 1.0L / 1440, "18.05.2024 12:01"},
      {-1.25L, "28.12.1899 18:00"},
      {0, "30.12.1899"},
      {2958465.5L, "31.12.9999 12:00"},
      {2958466, "2958466"},
      {-693594, "-693594"},
      {StatisticsMissingValue, "-9999.9999"},
  };
  for (const auto& c : cases) {
    TFormStatResults::SetDate(grid, "D", c.date);
    EXPECT_EQ(grid->item(1, 1)->text().toStdString(), c.text) << static_cast<double>(c.date);
  }
}

// The graph window's day-of-year view draws dates over days of the year;
// the statistics still read the dates.
TEST_F(DateStatisticsTest, DayOfYearViewStillGivesDates) {
  ShowGraphWindow();
  QLineSeries* line = AddGraphLine(1, Qt::black, "Season", Qt::SolidLine, true);
  AppendGraphPoints(line, {{DateValueToChartX(45424), 1}, {DateValueToChartX(45430.25), 2}});
  FormGraph->SetDayOfYear(true);
  ASSERT_EQ(line->at(0).x(), 133);  // drawn at its day of the year
  SetQuantileProbability(0.6);      // no quantile rows
  ShowSeriesStatistics(line);
  const QStringList rows = Rows(window_->PageGrid(0));
  EXPECT_TRUE(rows.contains("Minimum=12.05.2024|1")) << rows.join(", ").toStdString();
  EXPECT_TRUE(rows.contains("Maximum=18.05.2024 06:00|2"));
}

// Weighted classes at dates: W = 8, mean 363419 / 8 = 45427.375 (09:00),
// variance 55.875 / 8, running totals 1, 4, 8 against 2 and 6 for Q 25/Q 75.
TEST_F(DateStatisticsTest, Histogram) {
  DateChart c({{45424, 1}, {45425, 3}, {45430, 4}}, "Catch");
  SetQuantileProbability(0.25);
  ShowSeriesHistogram(c.series);
  const long double sd = std::sqrt(55.875L / 8);
  const QStringList rows = Rows(window_->PageGrid(0));
  ASSERT_EQ(rows.size(), 8) << rows.join(", ").toStdString();
  EXPECT_EQ(rows.mid(0, 3),
            (QStringList{"Count of classes=3", "Weight total=8", "Average=15.05.2024 09:00"}));
  ASSERT_TRUE(rows[3].startsWith("Std=") && rows[3].endsWith(" days")) << rows[3].toStdString();
  EXPECT_NEAR(rows[3].mid(4).chopped(5).toDouble(), sd, 1e-13 * sd);
  EXPECT_EQ(rows.mid(4), (QStringList{"Minimum=12.05.2024", "Q 25=13.05.2024", "Q 75=18.05.2024",
                                      "Maximum=18.05.2024"}));
}

TEST_F(StatResultsTest, CopySaveAndClose) {
  QTableWidget* grid = window_->NewPage("Two", 3, 2);
  TFormStatResults::SetValue(grid, "A", 1);
  TFormStatResults::SetValue(grid, "B", 2);
  window_->ActCopyClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "[Two]\r\n\t\r\nA\t1\r\nB\t2");

  grid = window_->NewPage("Wide", 2, 3);
  TFormStatResults::SetText(grid, "Row", "x", 2);
  TFormStatResults::SetValue(grid, "Row", 0.5, 4);  // the grid grows
  EXPECT_EQ(grid->columnCount(), 5);

  QTemporaryDir dir;
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([&dir](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save results as");
    EXPECT_EQ(filters, (QStringList{"Delimited text (*.csv)", "Any file (*)"}));
    return Prompts::SaveChoice{dir.filePath("results"), 0};
  });
  window_->ActSaveClick();
  QFile file(dir.filePath("results.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "\r\n[Two]\r\n;\r\nA;1\r\nB;2\r\n[Wide]\r\n;;;;\r\nRow;;x;;0.5\r\n");

  // An unwritable place: an error, and no file.
  prompts.OnSaveFileName([&dir](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("missing/results.csv"), 0};
  });
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(box.text().startsWith("Cannot write "));
    box.button(QMessageBox::Ok)->click();
  });
  window_->ActSaveClick();

  window_->findChild<QTabWidget*>("PageControl")->setCurrentIndex(0);
  window_->findChild<QAction*>("ActClosePage")->trigger();
  ASSERT_EQ(window_->PageCount(), 1);
  EXPECT_EQ(window_->PageTitle(0), "Wide");
}

TEST_F(StatResultsTest, BrokenLinePageIsFilledAgainInPlace) {
  TBrokenLineRec r;
  r.filled = true;
  r.breakpoint = 7.5;
  r.N1 = 8;
  r.N2 = 4;
  r.S1 = 2;
  r.S2 = 16;
  r.a1 = 1;
  r.b1 = 0.5;
  r.C = StatisticsMissingValue;
  r.F = 3;
  ShowBrokenLineRecord(4, r);
  QTableWidget* grid = window_->PageGrid(0);
  EXPECT_EQ(window_->PageTitle(0), "Broken line 4");
  QStringList rows = Rows(grid);
  EXPECT_EQ(rows[0], "Subset=1|2|");
  EXPECT_EQ(rows[1], "Count=8|4|");
  EXPECT_EQ(rows[3], "RMSD=0.5|2|1.22474487139159");  // the overall RMSD in column 3
  EXPECT_TRUE(rows.contains("Break point=||7.5"));
  EXPECT_FALSE(rows.join(',').contains("Common point"));

  r.C = 6;
  r.F = StatisticsMissingValue;
  ShowBrokenLineRecord(4, r);
  ASSERT_EQ(window_->PageCount(), 1);
  rows = Rows(window_->PageGrid(0));
  EXPECT_TRUE(rows.contains("Common point=||6"));
  EXPECT_TRUE(rows.contains("F test=||")) << rows.join(", ").toStdString();
}

}  // namespace
}  // namespace xylor

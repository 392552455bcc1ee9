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

#include "charttools/editor/chart_prop_hooks.h"
#include "charttools/statistics/broken_line.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "charttools/statistics_windows/tests/window_test_support.h"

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
  ASSERT_EQ(rows.size(), 3);
  EXPECT_TRUE(rows[0].startsWith("Correlation (r)=0.96476382123773"))
      << rows[0].toStdString();  // 11 / sqrt(130)
  EXPECT_TRUE(rows[1].startsWith("Probability (P %)=9"));
  EXPECT_EQ(rows[2], "Count=4");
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

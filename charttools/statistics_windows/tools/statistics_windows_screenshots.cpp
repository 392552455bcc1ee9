// Renders the chart statistics windows to PNG files, offscreen:
// statistics_windows_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_add_regression.h"
#include "charttools/statistics_windows/form_broken_line.h"
#include "charttools/statistics_windows/form_series_transform.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "common/date_time.h"
#include "common/ui/prompts.h"
#include "common/ui/screenshot_tool.h"

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace {

// Every question takes its default answer at once.
class DefaultAnswers : public xylor::Prompts {
 public:
  // Accepts each dialog without showing it, so every prompt takes its default answer and the run
  // never waits for a user.
  int Exec(QDialog& dialog) override {
    dialog.accept();
    return QDialog::Accepted;
  }
};

}  // namespace

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    DefaultAnswers answers;
    // The prompts in use before are kept and put back at the end, before answers goes out of scope
    // with the lambda.
    xylor::Prompts* previous = xylor::SetUserPrompts(&answers);

    // A warming spring: slow, then fast growth of a degree-day sum, on a
    // chart of its own; the scan's statistics go to the broken-line window's
    // own graph.
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Degree days"));
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("DD"));
    series->setPen(QPen(QColor(0, 90, 170), 2));
    // For d below 35 the trend is 1.5 d. At d = 35 both pieces give 52.5, so the line bends
    // without a jump and then rises by 5 a day. The sine adds wobble of up to 4, and x runs from
    // 90 to 149.
    for (int d = 0; d < 60; ++d) {
      const double trend = d < 35 ? 1.5 * d : 52.5 + 5.0 * (d - 35);
      series->append(double(d + 90), trend + 4 * std::sin(d * 1.3));
    }
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->legend()->setAlignment(Qt::AlignRight);
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(640, 420);

    // Both calls add pages to the shared results window, which is saved only after the broken-line
    // statistics below.
    xylor::ShowSeriesStatistics(series);
    xylor::ShowSeriesCorrelation(series);

    auto* regression = xylor::AddRegression(series);
    // The field is set before Calculate is clicked, and Add line comes after it, so the line drawn
    // is the one just calculated.
    regression->findChild<QLineEdit*>(QStringLiteral("EditXMin"))->setText(QStringLiteral("120"));
    regression->findChild<QPushButton*>(QStringLiteral("BtnCalculate"))->click();
    regression->findChild<QPushButton*>(QStringLiteral("BtnAddLine"))->click();
    shelf.Save(regression, QStringLiteral("add_regression"));
    regression->close();

    // Calculate runs first. Then the breakpoint estimate is entered and FindAndSet, ShowStatistics
    // and Draw use it, in this order, before the window, the results and its own graph are saved.
    auto* broken = xylor::ShowBrokenLineRegression(series);
    broken->findChild<QPushButton*>(QStringLiteral("BtnCalculate"))->click();
    // The breakpoint of the smallest F.
    auto* estimation = broken->findChild<QLineEdit*>(QStringLiteral("EditEstimation"));
    estimation->setText(QStringLiteral("124.2"));
    broken->FindAndSet();
    broken->ShowStatistics();
    broken->findChild<QPushButton*>(QStringLiteral("BtnDraw"))->click();
    shelf.Save(broken, QStringLiteral("broken_line"));
    shelf.Save(xylor::StatResults(), QStringLiteral("statistics_results"));
    shelf.Save(broken->StatisticsGraph(), QStringLiteral("broken_line_graph"));
    broken->close();

    auto* transform = xylor::ShowSeriesTransformation(series, xylor::SeriesCoordinate::Y);
    transform->findChild<QRadioButton*>(QStringLiteral("RbPolynomial"))->click();
    // Polynomial is chosen before the double-click so the parameter memo shown belongs to that
    // transformation.
    transform->MemoParamsDblClick();
    shelf.Save(transform, QStringLiteral("series_transformation"));
    transform->close();

    // Trap catches at dates (x on a date-time axis): the statistics show the
    // dates as dates and their spread in days.
    QChart trapChart;
    auto* trap = new QLineSeries;
    trap->setName(QStringLiteral("Trap 1"));
    for (int d = 0; d < 50; ++d) {
      // (d % 3) / 4 adds 0, 0.25 or 0.5 of a day, giving times 00:00, 06:00 and 12:00. The count
      // peaks at 200 on d = 22; at d = 0 it is round(200 exp(-4.84)) = 2.
      const double day = xylor::EncodeDate(2024, 4, 20) + d + (d % 3) / 4.0;
      trap->append(xylor::DateValueToChartX(day),
                   std::round(200 * std::exp(-0.01 * (d - 22) * (d - 22))));
    }
    trapChart.addSeries(trap);
    auto* dates = new QDateTimeAxis;
    trapChart.addAxis(dates, Qt::AlignBottom);
    trap->attachAxis(dates);
    // Each save follows its own call, so the saved window holds the page just added.
    xylor::ShowSeriesStatistics(trap);
    shelf.Save(xylor::StatResults(), QStringLiteral("statistics_dates"));
    xylor::ShowSeriesHistogram(trap);
    shelf.Save(xylor::StatResults(), QStringLiteral("statistics_histogram_dates"));

    // The first chart's view is saved only now, after the add-line click in the regression window.
    shelf.Save(&view, QStringLiteral("regression_lines"));

    // A regression of degree 8 on a date axis: 106 days of values between 0
    // and 2, the range as dates and the coefficients counted from the first.
    auto* dateChart = new QChart;
    dateChart->setTitle(QStringLiteral("Trap catches"));
    auto* catches = new QLineSeries;
    catches->setName(QStringLiteral("Catch"));
    catches->setPen(QPen(QColor(0, 90, 170), 2));
    for (int i = 0; i < 106; ++i) {
      // The 106 x values are consecutive days. 1 + 0.8 sin + 0.15 cos stays between 0.05 and 1.95.
      catches->append(xylor::DateValueToChartX(45414 + i),
                      1 + 0.8 * std::sin(i / 9.0) + 0.15 * std::cos(i * 1.7));
    }
    dateChart->addSeries(catches);
    auto* dateAxis = new QDateTimeAxis;
    dateAxis->setFormat(QStringLiteral("dd.MM.yyyy"));
    dateChart->addAxis(dateAxis, Qt::AlignBottom);
    catches->attachAxis(dateAxis);
    auto* valueAxis = new QValueAxis;
    dateChart->addAxis(valueAxis, Qt::AlignLeft);
    catches->attachAxis(valueAxis);
    dateChart->legend()->setAlignment(Qt::AlignRight);
    QChartView dateView(dateChart);
    dateView.setRenderHint(QPainter::Antialiasing);
    dateView.resize(640, 420);
    auto* onDates = xylor::AddRegression(catches);
    // Degree 8 is set before Calculate, since the click computes with the degree then in the spin
    // box.
    onDates->findChild<QSpinBox*>(QStringLiteral("SpinDegree"))->setValue(8);
    onDates->findChild<QPushButton*>(QStringLiteral("BtnCalculate"))->click();
    onDates->findChild<QPushButton*>(QStringLiteral("BtnAddLine"))->click();
    shelf.Save(onDates, QStringLiteral("add_regression_dates"));
    onDates->close();
    shelf.Save(&dateView, QStringLiteral("regression_on_dates"));
    // The earlier prompts are back in place before answers is destroyed.
    xylor::SetUserPrompts(previous);
  });
}

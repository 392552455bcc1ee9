// A chart with one series for the statistics window tests.
#pragma once

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <memory>
#include <vector>

#include "common/ui/tests/gui_test_support.h"

namespace xylor::testing {

struct ChartWithSeries {
  explicit ChartWithSeries(const std::vector<QPointF>& points, const QString& name = "S") {
    chart = std::make_unique<QChart>();
    series = new QLineSeries;
    series->setName(name);
    for (const QPointF& p : points) {
      series->append(p);
    }
    chart->addSeries(series);
    chart->createDefaultAxes();
  }
  std::unique_ptr<QChart> chart;
  QLineSeries* series;
};

// The default locale for a test, and the one before it again afterwards.
class DefaultLocale {
 public:
  explicit DefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
  ~DefaultLocale() { QLocale::setDefault(previous_); }
  DefaultLocale(const DefaultLocale&) = delete;
  DefaultLocale& operator=(const DefaultLocale&) = delete;

 private:
  QLocale previous_;
};

// Expects a message box with text and presses its button.
inline void ExpectMessage(ScriptedPrompts& prompts, const QString& text,
                          QMessageBox::StandardButton button = QMessageBox::Ok) {
  prompts.OnDialog<QMessageBox>([text, button](QMessageBox& box) {
    EXPECT_EQ(box.text(), text);
    box.button(button)->click();
  });
}

}  // namespace xylor::testing

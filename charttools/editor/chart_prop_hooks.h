// Where the chart property editor reaches tools that live in other parts of
// the suite: the statistics and regression windows and the series
// transformations. Those parts fill the slots when their program starts; a
// command whose slot is empty tells the user it is not available.
#pragma once

#include <functional>

class QAbstractSeries;
class QChart;
class QWidget;

namespace xylor {

struct ChartPropHooks {
  // Tools that open their own windows on one series.
  using SeriesTool = std::function<void(QWidget* parent, QChart* chart, QAbstractSeries* series)>;
  SeriesTool addRegression;
  SeriesTool basicStatistics;
  SeriesTool histogram;  // y is the weight of x
  SeriesTool correlation;
  SeriesTool brokenLineRegression;
  SeriesTool xTransformation;
  SeriesTool yTransformation;
};

// The process-wide slots.
ChartPropHooks& ChartPropertyHooks();

}  // namespace xylor

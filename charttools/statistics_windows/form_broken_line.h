// "Broken Line Regression": for every candidate breakpoint, one line left
// and one right of it; the course of the correlation difference and the F
// test in a graph window of this window's own (closed with it), so the chart
// of the data keeps its titles, axes and series; the extreme breakpoints
// offered, the lines of a chosen breakpoint drawn on the series' chart. On a
// date axis the x fields and breakpoints are dates.
//
// The scan runs on the window thread and lets pending events run between
// candidates, so the window repaints and "Cancel" (or closing the window)
// stops it.
#pragma once

#include "charttools/form_graph.h"
#include "charttools/statistics/broken_line.h"

#include <QPointer>
#include <QWidget>
#include <QtCharts/QXYSeries>

#include <vector>

class QLabel;
class QLineSeries;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace xylor {

class TFormBrokenLine : public QWidget {
  Q_OBJECT

 public:
  explicit TFormBrokenLine(QXYSeries* series, BrokenLineF variant = BrokenLineF::Ratio,
                           QWidget* parent = nullptr);
  ~TFormBrokenLine() override;

  const std::vector<TBrokenLineRec>& Records() const { return records_; }
  int Chosen() const { return chosen_; }
  bool Scanning() const { return scanning_; }
  // The chart of the statistics; null until a scan or "BP graph" made it, or
  // after the user closed it.
  TFormGraph* StatisticsGraph() const { return graph_; }

 public slots:
  void BtnCalculateClick();
  void BtnCancelClick();
  void BtnDrawClick();
  void BtnGraphClick();
  // Offers the extreme records; the chosen one fills the estimation field
  // and its page of the statistics window.
  void ExtremesOfStatistics();
  // The record whose split holds the typed x; clears the field without one.
  void FindAndSet();
  void ShowStatistics();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Choose(int index);
  // Creates the statistics graph when needed, shows it and adds a line of
  // width 2 with the axis titles of the graph.
  QLineSeries* AddStatisticsLine(const QColor& colour, const QString& title);
  // The record's results page, with its x as dates on a date axis.
  void ShowRecord(int index);

  QPointer<QXYSeries> series_;
  QPointer<TFormGraph> graph_;
  BrokenLineF variant_;
  bool dateX_ = false;
  std::vector<long double> x_, y_;
  std::vector<TBrokenLineRec> records_;
  int chosen_ = -1;
  BrokenLineExtremes extremes_;
  bool edited_ = false;
  bool scanning_ = false;
  bool cancelled_ = false;
  bool deleteAfterScan_ = false;  // closed during a scan

  QLineEdit* EditXFrom;
  QLineEdit* EditXTo;
  QLineEdit* EditBpFrom;
  QLineEdit* EditBpTo;
  QLineEdit* EditBpStep;
  QLineEdit* EditEstimation;
  QSpinBox* SpinLineWidth;
  QPushButton* PanelColour;
  QPushButton* BtnCalculate;
  QPushButton* BtnCancel;
  QPushButton* BtnDraw;
  QPushButton* BtnGraph;
  QLabel* LabelProgress;
  QLabel* LabelLeftOut;  // how many points were not numbers; hidden for none
};

}  // namespace xylor

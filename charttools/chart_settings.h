// Chart settings files (".gsf": the look of a chart) and complete chart files
// (".chr": look, titles, series with their points, size) on Qt Charts. The
// byte layout is the chart document model's (chart_files/); this side maps a
// QChart to and from it. Load failures show the files' warnings through the
// message sink; files that cannot be read or written show an error. Every
// function answers whether it succeeded.
#pragma once

#include "charttools/chart_files/chart_document.h"

#include <QCheckBox>
#include <QDialog>
#include <QString>

#include <array>
#include <string>
#include <vector>

class QAbstractSeries;
class QChart;
class QPushButton;

namespace xylor {

// Every field of the record from the chart.
void GetChartPropRec(const QChart* chart, chart::ChartPropRec& record);
// The parts of the record whose flags are set. A fixed axis scale is set in
// the order that never leaves the axis with its minimum above its maximum.
// Values a chart cannot use (chart_files/settings_check.h) are left out and
// answered, one line each, for the caller to show.
std::vector<std::string> SetChartPropRec(QChart* chart, const chart::ChartPropRec& record,
                                         const chart::ChartTypeUse& use);

bool SaveChartSetting(const QChart* chart, const QString& fileName, const chart::ChartTypeUse& use);
// A file shorter than the record is refused with "Error of chart
// properties" and changes nothing. Values left out show in one warning.
bool LoadChartSetting(QChart* chart, const QString& fileName);

bool SaveChartFile(const QChart* chart, const QString& fileName);
// Adds the file's series to those on the chart. On a damaged file the parts
// read before the damage stay applied and the part's warning is shown.
bool LoadChartFile(QChart* chart, const QString& fileName);

// Gives the chart the stored size; the window around it grows or shrinks by
// the same amount. Sizes outside 1..16384 pixels are ignored.
void SetChartSize(QChart* chart, int width, int height);

// The series as the files hold it (kind, colour, title, date and right-axis
// flags, kind block, points; date x or y as date values).
chart::ChartSeries SeriesToDocument(const QAbstractSeries* series);
// A new series of the document's kind, not yet on a chart (see
// AddSeriesToChart). Kind 0 and codes outside the table become point series
// that save again as kind 0.
QAbstractSeries* SeriesFromDocument(const chart::ChartSeries& series);

// "Chart Type Use": fourteen check boxes, all checked when it opens.
class TChartTypeUseDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TChartTypeUseDialog(QWidget* parent = nullptr);
  chart::ChartTypeUse Flags() const;
  QCheckBox* Box(int flag) const { return boxes_[flag]; }

 public slots:
  void BtnSetAllOnClick();
  void BtnSetAllOffClick();

 private:
  std::array<QCheckBox*, chart::kChartTypeUseCount> boxes_{};
};

// Runs the dialog through the prompts. OK gives the boxes' states; Cancel
// gives all fourteen set.
chart::ChartTypeUse DefineChartTypeUse(QWidget* parent = nullptr);

}  // namespace xylor

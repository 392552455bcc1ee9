// "Series transformation": one coordinate of a chart series turned into new
// values by one of seven transformations; the result joins the same chart as
// a new series and, on request, replaces the source.
#pragma once

#include "charttools/statistics/series_transform.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"

#include <QPointer>
#include <QWidget>
#include <QtCharts/QXYSeries>

#include <optional>

class QButtonGroup;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace xylor {

class TFormSeriesTransform : public QWidget {
  Q_OBJECT

 public:
  // withCoordinate: the caption names the coordinate (the desktop program's
  // form; the critical values tool leaves it out).
  TFormSeriesTransform(QXYSeries* series, SeriesCoordinate coordinate, bool withCoordinate = true,
                       QWidget* parent = nullptr);

  QXYSeries* Source() const { return source_; }
  std::optional<SeriesTransformation> Selected() const;

 public slots:
  void BtnProcessClick();
  // The default parameters of the selected transformation.
  void MemoParamsDblClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The parameters typed: one per line that converts; others are skipped.
  std::vector<long double> Parameters() const;
  // The series of the source's kind with its look, not yet on a chart.
  QXYSeries* NewSeriesLike() const;

  QPointer<QXYSeries> source_;
  SeriesCoordinate coordinate_;
  QButtonGroup* group_;
  QRadioButton* radios_[kSeriesTransformationCount];
  QPlainTextEdit* MemoParams;
  QPushButton* BtnProcess;
};

}  // namespace xylor

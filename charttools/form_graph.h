// The graph window "Graph": the one chart window of a program, with
// "Properties", "Copy" (chart image to the clipboard), "Save" (PNG at a chosen
// size and resolution, SVG, PDF) and "Save CSV" (every series). A drag over
// the plot zooms into its rectangle, the wheel zooms around the cursor, a
// drag with the middle or right button (or with Shift) pans, and "Reset
// zoom" goes back; the point nearest the cursor is marked and read out below
// the chart. Other windows draw into it with AddGraphLine and SetGraphTitle
// or work on its chart directly. One window per process, created on request
// and freed when the user closes it.
#pragma once

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <limits>

#include "charttools/chart_look.h"  // DateValueToChartX for callers adding dates

class QChart;
class QAbstractAxis;
class QCheckBox;
class QChartView;
class QDateTimeAxis;
class QGraphicsEllipseItem;
class QGraphicsLineItem;
class QLabel;
class QLineSeries;
class QListWidget;
class QAbstractSeries;
class QPushButton;
class QRubberBand;
class QSpinBox;
class QToolButton;
class QValueAxis;
class QXYSeries;

namespace xylor {

class TFormGraph;

// The process-wide graph window; null while none is open.
extern TFormGraph* FormGraph;

// Creates the window when there is none, shows it (non-modal), returns it.
TFormGraph* ShowGraphWindow();

// A line series on the graph window's chart (the window is created when
// needed). The caller adds the points: for a date-time x (dateTimeX), x is a
// date value (days since 30 Dec 1899) turned by DateValueToChartX.
QLineSeries* AddGraphLine(int penWidth, const QColor& color, const QString& title,
                          Qt::PenStyle penStyle, bool dateTimeX = false);

// Appends points to a series in one step: the chart lays the series out and
// the graph window fits its axes once, where appending point by point does
// both per point. The points and axis ranges come out the same either way.
void AppendGraphPoints(QXYSeries* series, const QList<QPointF>& points);
void SetGraphTitle(const QString& text);

// A text that tells more of a series than its name (the parameters of a
// run): shown over its legend entry, its row in the series list and the
// read-out of its points. Empty when none was set.
void SetSeriesToolTip(QAbstractSeries* series, const QString& text);
QString SeriesToolTip(const QAbstractSeries* series);

enum class GraphFileFormat { Png = 1, Svg = 2, Pdf = 3 };

// The size of a saved graph: pixels and dots per inch. The chart is laid out
// at pixels x 96 / dpi and drawn dpi / 96 times as large, so its fonts keep
// their size in points when the picture is printed at dpi; a vector file
// gets the size in inches that the pixels make at dpi.
struct GraphImageSize {
  QSize pixels;
  int dpi = 96;
};

// "Image size": width and height in pixels and the resolution, asked before
// a graph is saved.
class TFormImageSize : public QDialog {
  Q_OBJECT

 public:
  TFormImageSize(const GraphImageSize& start, QWidget* parent = nullptr);
  GraphImageSize Size() const;

 private:
  QSpinBox* EditWidth;
  QSpinBox* EditHeight;
  QSpinBox* EditDpi;
};

class TFormGraph : public QWidget {
  Q_OBJECT

 public:
  explicit TFormGraph(QWidget* parent = nullptr);
  ~TFormGraph() override;

  QChart* Chart() const { return chart_; }
  QChartView* ChartView() const { return chartView_; }

  QLineSeries* AddLine(int penWidth, const QColor& color, const QString& title,
                       Qt::PenStyle penStyle, bool dateTimeX);
  void SetTitle(const QString& text);

  // Writes the chart to fileName in format, at size (the chart's own size at
  // 96 DPI when none is given). An extension that names a format (".png",
  // ".svg", ".pdf", in any case) decides the format; any other name gets the
  // extension of format added. Returns false with *error on failure (the
  // old file, if any, is kept).
  bool SaveGraph(QString fileName, GraphFileFormat format, QString* error = nullptr) const;
  bool SaveGraph(QString fileName, GraphFileFormat format, const GraphImageSize& size,
                 QString* error) const;

  // Fits the automatic axes to the points again (after the user switched an
  // axis back to automatic, or deleted series); ends a zoom.
  void Refit();

  // Zoom and pan. The rectangle and the point are in the chart's
  // coordinates (as its plotArea()); factor is the part of the range shown
  // afterwards (> 1 zooms out); Pan moves the contents by that many pixels.
  // Every visible value and date axis follows; the ranges from before the
  // first step are kept for ZoomReset.
  void ZoomTo(const QRectF& area);
  void ZoomAround(QPointF at, double factor);
  void Pan(QPointF by);
  // Back to the automatic ranges (fitted to the points as they are now) and
  // to the fixed ranges the axes had before the zoom.
  void ZoomReset();
  bool Zoomed() const { return zoomed_; }

  // The day-of-year view ("Day of year"): every series of dates is drawn
  // over the days of its year (1 to 366), so runs of several years overlay;
  // off, they are drawn at their dates again. Series of dates added while it
  // is on join it. The check box shows once the chart has dates.
  void SetDayOfYear(bool on);
  bool DayOfYear() const { return dayOfYear_; }
  // Whether the x of series are dates, in either view, and its points with
  // x as the chart's date x (DateValueToChartX) even in the day-of-year view:
  // what callers computing with the dates read.
  bool HasDateX(QXYSeries* series) const;
  QList<QPointF> DatePoints(QXYSeries* series) const;
  // Puts series (new, not on a chart) beside a series of dates with points
  // of dates (x as DateValueToChartX): on the date axis and the vertical
  // axis of beside, drawn as days of the year while that view is on. A
  // series made in the day-of-year view thus keeps its dates in the other.
  void AddDateSeries(QXYSeries* series, QXYSeries* beside, const QList<QPointF>& points);
  // Draws series against a value axis on the right, titled title, fitted to
  // the series there: numbers of another size beside those on the left.
  void UseRightAxis(QXYSeries* series, const QString& title);

  // Takes every series off the chart and frees it ("Clear chart"); the axes
  // keep their titles.
  void ClearChart();

  // The series list beside the chart, shown instead of the legend while
  // the legend cannot hold every entry (it scrolls; a check shows or hides a
  // series). Called as series come, go or are renamed.
  void UpdateSeriesList();
  QListWidget* SeriesList() const { return ListSeries; }

  // What "Properties" runs on the chart instead of the chart property editor
  // (a program with an editor of its own); an empty handler restores it.
  static void SetPropertiesHandler(std::function<void(QChart*)> handler);

 signals:
  // Every series was taken off the chart ("Clear chart").
  void ChartCleared();

 public slots:
  void BtnPropertiesClick();
  void BtnCopyClick();
  void BtnSaveClick();
  void BtnClearClick();
  // Every series as one CSV file (series title, x, y per line).
  void BtnSaveCsvClick();
  void BtnZoomResetClick() { ZoomReset(); }

 private slots:
  // A click on a legend entry hides its series or shows it again; the entry
  // stays, dimmed while its series is hidden.
  void LegendMarkerClicked();
  // Over a legend entry its series' tool tip shows.
  void LegendMarkerHovered(bool over);

 private:
  // The data extent of the points on each axis; min > max while there is none.
  struct Extent {
    double min = std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::lowest();
    void Add(double v);
  };

  void ApplyLook();
  void resizeEvent(QResizeEvent* event) override;
  // Connects the legend entries not yet connected (series may come from
  // anywhere: the callers, a chart file, the editor).
  void ConnectLegendMarkers();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void AttachToAxes(QLineSeries* series, bool dateTimeX);
  // Removes the bottom axes no series is on but keep (left by a cleared
  // chart: a date axis under new numbers), keep taking over a title.
  void DropIdleBottomAxes(QAbstractAxis* keep);
  // Fits the axes to the points of every series.
  void Rescale();
  // Grows the axes for the point just appended at index of series; rescales
  // instead when the chart changed in another way since the extents were made.
  void ExtendBy(QXYSeries* series, int index);
  void ApplyExtents();
  bool OnDateAxis(QXYSeries* series) const;
  Extent& ExtentFor(QXYSeries* series);
  // The day-of-year view of one series and back.
  void ToDayOfYear(QXYSeries* series);
  void ToDates(QXYSeries* series);
  // Points of dates appended to a series in the day-of-year view.
  void AppendDates(QXYSeries* series, const QList<QPointF>& points);
  friend void AppendGraphPoints(QXYSeries* series, const QList<QPointF>& points);
  qsizetype CountPoints() const;
  // The date and day-of-year axes, made when there is none (others may
  // have removed them).
  void EnsureDateAxis();
  void EnsureDayOfYearAxis();

  // Zoom: the ranges before it began, per axis, in the axis's numbers.
  void BeginZoom();
  QList<QAbstractAxis*> ZoomAxes() const;
  // The read-out of the point nearest to a place on the chart (chart
  // coordinates); hidden outside the plot.
  void UpdateReadout(QPointF at);
  void ClearReadout();
  // The marker follows its point after a zoom or a new layout.
  void PlaceMarker();
  QString ReadoutText(QXYSeries* series, int index) const;
  // The folder files of this window were last saved in.
  static QString& LastFolder();

  QChart* chart_;
  QChartView* chartView_;
  // Axes may be removed by others (the editor's "Delete all").
  QPointer<QValueAxis> axisX_;
  QPointer<QDateTimeAxis> axisDate_;
  QPointer<QValueAxis> axisY_;
  QPointer<QValueAxis> axisDayOfYear_;
  QPointer<QValueAxis> axisRight_;
  struct Range {
    double min, max;
  };
  QHash<QAbstractAxis*, Range> zoomStart_;
  bool zoomed_ = false;
  enum class Drag { None, Zoom, Pan } drag_ = Drag::None;
  QPoint dragFrom_;
  QRubberBand* rubberBand_;
  QPointer<QXYSeries> readSeries_;
  int readIndex_ = -1;
  QPointF lastMouse_;
  QGraphicsEllipseItem* marker_;
  QGraphicsLineItem* crossX_;
  QGraphicsLineItem* crossY_;
  Extent x_, date_, dayOfYear_x_, y_, yRight_;
  Extent& YExtentFor(QXYSeries* series);
  bool dayOfYear_ = false;
  // A series in the day-of-year view: its points of dates and the points
  // shown for them.
  struct Converted {
    QList<QPointF> dates;
    QList<QPointF> shown;
  };
  QHash<QXYSeries*, Converted> converted_;
  qsizetype counted_ = 0;  // points the extents were made from
  bool stale_ = false;     // a point was replaced since
  QPushButton* BtnProperties;
  QPushButton* BtnCopy;
  QPushButton* BtnSave;
  QPushButton* BtnSaveCsv;
  QPushButton* BtnClear;
  QCheckBox* cbDayOfYear;
  QToolButton* btnZoomReset;
  QLabel* LabelReadout;
  QListWidget* ListSeries;
  // The legend was hidden for the series list (not by the user).
  bool legendHiddenForList_ = false;
};

}  // namespace xylor

// The graph window "Graph": the one chart window of a program, with
// "Properties", "Copy" (chart image to the clipboard) and "Save" (PNG, SVG,
// PDF). Other windows draw into it with AddGraphLine and SetGraphTitle or work
// on its chart directly. One window per process, created on request and freed
// when the user closes it.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <limits>

class QChart;
class QCheckBox;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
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

// Milliseconds since the Unix epoch (UTC) of a date value, as a date-time
// axis expects.
double DateValueToChartX(double dateValue);
// The date value of a date-time axis x.
double ChartXToDateValue(double chartX);

enum class GraphFileFormat { Png = 1, Svg = 2, Pdf = 3 };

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

  // Writes the chart to fileName in format. A name without an extension gets
  // the format's. Returns false with *error on failure (the old file, if any,
  // is kept).
  bool SaveGraph(QString fileName, GraphFileFormat format, QString* error = nullptr) const;

  // Fits the automatic axes to the points again (after the user switched an
  // axis back to automatic).
  void Refit() { Rescale(); }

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

  // Takes every series off the chart and frees it ("Clear chart"); the axes
  // keep their titles.
  void ClearChart();

  // What "Properties" runs on the chart instead of the chart property editor
  // (a program with an editor of its own); an empty handler restores it.
  static void SetPropertiesHandler(std::function<void(QChart*)> handler);

 public slots:
  void BtnPropertiesClick();
  void BtnCopyClick();
  void BtnSaveClick();
  void BtnClearClick();
  // Every series as one CSV file (series title, x, y per line).
  void BtnSaveCsvClick();

 private slots:
  // A click on a legend entry hides its series or shows it again; the entry
  // stays, dimmed while its series is hidden.
  void LegendMarkerClicked();

 private:
  // The data extent of the points on each axis; min > max while there is none.
  struct Extent {
    double min = std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::lowest();
    void Add(double v);
  };

  void ApplyLook();
  // Connects the legend entries not yet connected (series may come from
  // anywhere: the callers, a chart file, the editor).
  void ConnectLegendMarkers();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void AttachToAxes(QLineSeries* series, bool dateTimeX);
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

  QChart* chart_;
  QChartView* chartView_;
  QValueAxis* axisX_ = nullptr;
  QDateTimeAxis* axisDate_ = nullptr;
  QValueAxis* axisY_ = nullptr;
  QValueAxis* axisDayOfYear_ = nullptr;
  Extent x_, date_, dayOfYear_x_, y_;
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
};

}  // namespace xylor

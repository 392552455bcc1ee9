// The graph window "Graph": the one chart window of a program, with
// "Properties", "Copy" (chart image to the clipboard) and "Save" (PNG, SVG,
// PDF). Other windows draw into it with AddGraphLine and SetGraphTitle or work
// on its chart directly. One window per process, created on request and freed
// when the user closes it.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QValueAxis;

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
void SetGraphTitle(const QString& text);

// Milliseconds since the Unix epoch (UTC) of a date value, as a date-time
// axis expects.
double DateValueToChartX(double dateValue);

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

  // What "Properties" runs on the chart; the chart property editor installs
  // itself here. Without one the button does nothing.
  static void SetPropertiesHandler(std::function<void(QChart*)> handler);

 public slots:
  void BtnPropertiesClick();
  void BtnCopyClick();
  void BtnSaveClick();

 private:
  void ApplyLook();
  void AttachToAxes(QLineSeries* series, bool dateTimeX);

  QChart* chart_;
  QChartView* chartView_;
  QValueAxis* axisX_ = nullptr;
  QDateTimeAxis* axisDate_ = nullptr;
  QValueAxis* axisY_ = nullptr;
  QPushButton* BtnProperties;
  QPushButton* BtnCopy;
  QPushButton* BtnSave;
};

}  // namespace xylor

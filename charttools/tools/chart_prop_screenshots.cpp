// Renders the chart properties window on a demo chart to PNG, offscreen:
// chart_prop_screenshots <output directory>.
#include "charttools/editor/chart_look.h"
#include "charttools/editor/form_chart_prop.h"
#include "charttools/form_graph.h"
#include "common/date_time.h"
#include "common/ui/screenshot_tool.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

#include <cmath>

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    xylor::SetGraphTitle(QStringLiteral("Development index\nstation demo"));
    // Each AddGraphLine returns a handle to the global graph window's series, and
    // AppendGraphPoints fills it below.
    auto* g = xylor::AddGraphLine(2, Qt::red, QStringLiteral("G"), Qt::SolidLine, true);
    auto* t = xylor::AddGraphLine(1, Qt::blue, QStringLiteral("T max / 20"), Qt::DashLine, true);
    auto* s = xylor::AddGraphLine(1, Qt::darkGreen, QStringLiteral("Swarming"), Qt::DotLine, true);
    // Every x is this start date plus d days, converted by DateValueToChartX, covering 180 days.
    const double start = xylor::EncodeDate(2023, 4, 1);
    QList<QPointF> gPoints, tPoints, sPoints;
    for (int d = 0; d < 180; ++d) {
      const double x = xylor::DateValueToChartX(start + d);
      // G rises along a logistic curve from near 0 to 2.5, centred on day 90. At d = 90 it is
      // 2.5/2 = 1.25.
      gPoints.append({x, 2.5 / (1 + std::exp(-(d - 90) / 20.0))});
      tPoints.append({x, 1 + 0.5 * std::sin(d / 9.0)});
      // Swarming is 0.8 only on days 41 to 69 and 0 on all other days.
      sPoints.append({x, d > 40 && d < 70 ? 0.8 : 0.0});
    }
    xylor::AppendGraphPoints(g, gPoints);
    xylor::AppendGraphPoints(t, tPoints);
    xylor::AppendGraphPoints(s, sPoints);
    QChart* chart = xylor::FormGraph->Chart();
    // Horizontal axes get the title "Date"; every other axis gets "Index".
    for (QAbstractAxis* axis : chart->axes()) {
      axis->setTitleText(axis->orientation() == Qt::Horizontal ? QStringLiteral("Date")
                                                               : QStringLiteral("Index"));
    }
    // The legend's title above its entries.
    xylor::chartedit::SetLegendTitle(chart, QStringLiteral("Series"));
    // Three rounds of event processing let pending layout and paint events run before the window
    // is grabbed.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
    }
    shelf.Save(xylor::FormGraph, QStringLiteral("graph_legend_title"));
    // The graph saved as SVG at 300 DPI, drawn back from the file: its texts
    // keep their size against the chart.
    const QString svgFile = shelf.Directory() + QStringLiteral("/graph_300dpi.svg");
    QString error;
    // Saves at 2400×1600 and 300 DPI. If saving fails, the callback ends before the remaining
    // screenshots.
    if (!xylor::FormGraph->SaveGraph(svgFile, xylor::GraphFileFormat::Svg,
                                     xylor::GraphImageSize{QSize(2400, 1600), 300}, &error)) {
      shelf.Fail(error);
      return;
    }
    QSvgRenderer svg(svgFile);
    // The SVG is drawn into a white 768×512 image, which is 1/3.125 of the saved size on each
    // side.
    QImage picture(QSize(768, 512), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    {
      // The painter must be finished before the image becomes a pixmap, so it lives only in this
      // inner block.
      QPainter painter(&picture);
      svg.render(&painter);
    }
    QLabel shown;
    shown.setPixmap(QPixmap::fromImage(picture));
    shown.setFixedSize(picture.size());
    shelf.Save(&shown, QStringLiteral("graph_svg_300dpi"));
    // Clicking BtnProperties is expected to set FormChartProp, and the null check that follows
    // reports when it does not.
    xylor::FormGraph->findChild<QPushButton*>(QStringLiteral("BtnProperties"))->click();
    xylor::TFormChartProp* editor = xylor::FormChartProp;
    if (editor == nullptr) {
      shelf.Fail(QStringLiteral("Properties did not open the chart properties window"));
      return;
    }
    // Selects the first series so that the saved editor shows a selected row.
    editor->findChild<QListWidget*>(QStringLiteral("ListSeries"))
        ->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    shelf.Save(editor, QStringLiteral("chart_properties"));
  });
}

// Renders the "Chart Type Use" dialog and a graph window holding a chart file
// with the drawn series kinds (arrow, Gantt, bubble, chart shape) beside line
// and point series: chart_files_screenshots <output directory>.
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_series_kinds.h"
#include "charttools/chart_settings.h"
#include "charttools/form_graph.h"
#include "common/replace_file.h"
#include "common/ui/screenshot_tool.h"

#include <QTemporaryDir>
#include <QtCharts/QChart>

#include <cmath>

namespace {

// Builds a document with one series of each of six kinds; WriteChartFile turns it into the bytes
// that the graph window loads below.
xylor::chart::ChartDocument KindsDocument() {
  using namespace xylor::chart;
  ChartDocument d;
  d.record.title = "Series kinds";
  d.record.titleVisible = true;
  d.record.titleFont = {"DejaVu Sans", 11, true, false, false, false, 0};
  d.record.legendVisible = true;
  d.record.color = 0x00FFFFFF;
  // The titles list has four entries, and the first one is split over two lines by "\r\n".
  d.titles = {"Series kinds\r\nfrom a chart file", "Day", "Value", ""};
  ChartSeries line;
  line.kind = kKindLine;
  line.color = 0x000000C0;  // red
  line.title = "Line";
  line.line = {0, 2};
  for (int i = 0; i <= 20; ++i) {
    // Makes 21 line points for x = 0..20. For example, i = 3 gives 5 + 3·sin(1) ≈ 7.52.
    line.points.push_back({static_cast<long double>(i), 5 + 3 * std::sin(i / 3.0)});
  }
  ChartSeries point;
  point.kind = kKindPoint;
  point.color = 0x00008000;
  point.title = "Point";
  point.point = {1, 4, 4};
  // Takes every second x, which gives 11 points from (0, 2) to (20, 5), since 2 + 0.15·20 = 5.
  for (int i = 0; i <= 20; i += 2) {
    point.points.push_back({static_cast<long double>(i), 2 + 0.15 * i});
  }
  ChartSeries arrow;
  arrow.kind = kKindArrow;
  arrow.color = 0x00C00000;
  arrow.title = "Arrow";
  arrow.arrow = {2, 8, 8};
  // These are only the arrow start points; their ends are set after the file has been loaded.
  arrow.points = {{2, 8.5L}, {5, 9}, {8, 8.5L}};
  ChartSeries gantt;
  gantt.kind = kKindGantt;
  gantt.color = 0x0000A0E0;
  gantt.title = "Gantt";
  // These are the Gantt bar starts at x 12 and 15. After loading, the ends become x + 3, so 15 and
  // 18.
  gantt.points = {{12, 1}, {15, 1.5L}};
  ChartSeries bubble;
  bubble.kind = kKindBubble;
  bubble.color = 0x00A000A0;
  bubble.title = "Bubble";
  bubble.points = {{17, 7}, {19, 3}};
  ChartSeries shape;
  shape.kind = kKindShape;
  shape.color = 0x00C0FFFF;
  shape.title = "Shape";
  shape.shape = {false, 0, 0, 9, "Chart shape\r\ntwo lines"};
  shape.points = {{11, 9.5L}, {16, 8}};
  d.series = {line, point, arrow, gantt, bubble, shape};
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    {
      // The dialog is saved with the use-bevel box cleared, and the block ends its life before the
      // graph part runs.
      xylor::TChartTypeUseDialog dialog;
      dialog.Box(xylor::chart::kUseBevel)->setChecked(false);
      shelf.Save(&dialog, QStringLiteral("chart_type_use"));
    }
    {
      // QTemporaryDir deletes the directory and kinds.chr when this block ends, which is after the
      // screenshot has been saved.
      QTemporaryDir dir;
      const QString file = dir.filePath(QStringLiteral("kinds.chr"));
      const auto bytes = xylor::chart::WriteChartFile(KindsDocument());
      std::string error;
      // If the write fails, the error is reported and the callback returns without opening a graph
      // window.
      if (!xylor::ReplaceFileBytes(
              file.toStdString(),
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              &error)) {
        shelf.Fail(QString::fromStdString(error));
        return;
      }
      xylor::TFormGraph* graph = xylor::ShowGraphWindow();
      // A load failure is reported, but the run goes on through the end-point loop and the
      // screenshot.
      if (!xylor::LoadChartFile(graph->Chart(), file)) {
        shelf.Fail(QStringLiteral("the chart file does not load"));
      }
      // The files keep where arrows and Gantt bars start; their ends are set
      // here, as a program would after loading.
      for (QAbstractSeries* series : graph->Chart()->series()) {
        if (auto* arrow = qobject_cast<xylor::ArrowSeries*>(series)) {
          for (int i = 0; i < arrow->count(); ++i) {
            // Each arrow ends 1.5 to the right of and 1.5 below its start, so (2, 8.5) ends at
            // (3.5, 7).
            arrow->SetEnd(i, arrow->at(i) + QPointF(1.5, -1.5));
          }
        } else if (auto* gantt = qobject_cast<xylor::GanttSeries*>(series)) {
          for (int i = 0; i < gantt->count(); ++i) {
            // Each Gantt bar ends 3 units along x from its start.
            gantt->SetEnd(i, gantt->at(i).x() + 3);
          }
        }
      }
      shelf.Save(graph, QStringLiteral("chart_file_kinds"));
      graph->close();
    }
  });
}

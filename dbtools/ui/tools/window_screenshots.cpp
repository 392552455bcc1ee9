// Renders each shared window to a PNG file, offscreen, so a person can look at
// them: xylor_window_screenshots <output directory>.
#include "charttools/form_graph.h"
#include "common/date_time.h"
#include "common/settings/app_directories.h"
#include "common/ui/form_info.h"
#include "common/ui/screenshot_tool.h"
#include "common/ui/select_case.h"
#include "common/ui/select_directory.h"
#include "common/ui/version_info.h"
#include "dbtools/ui/form_mssql.h"
#include "dbtools/ui/form_table.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>

#include <cmath>
#include <cstdio>

namespace {

// The mouse over point `index` of series, as the read-out sees it.
void ReadOut(xylor::TFormGraph* graph, QXYSeries* series, int index) {
  // Pending events run first, so the chart's layout and plot area are current before any point is
  // mapped.
  QCoreApplication::processEvents();
  // The point goes from data coordinates to chart position, then to scene coordinates, then to the
  // view's viewport, which is the widget that receives the mouse.
  const QPointF at = graph->Chart()->mapToPosition(series->at(index), series);
  QWidget* viewport = graph->ChartView()->viewport();
  const QPointF local = graph->ChartView()->mapFromScene(graph->Chart()->mapToScene(at));
  // The pointer sits 3 pixels right of and 4 pixels above the point, while the global position is
  // the point's own.
  QMouseEvent move(QEvent::MouseMove, local + QPointF(3, -4), viewport->mapToGlobal(local),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
}

}  // namespace

// Each block builds one window, saves one or more pictures of it, and destroys it before the next
// block; the two graph blocks share the global FormGraph.
int main(int argc, char** argv) {
  return xylor::RunScreenshotTool(argc, argv, [](xylor::ScreenshotShelf& shelf) {
    {
      xylor::TFormInfo info;
      info.SetTitle(QString(), QStringLiteral("XYLOR JSON"), QStringLiteral("2024"), QString());
      info.AddFeature(QStringLiteral("AppDataDirectory"),
                      QDir::homePath() + "/.local/share/XYLOR/");
      info.AddFeature(QStringLiteral("IP"), QStringLiteral("192.0.2.10"));
      shelf.Save(&info, QStringLiteral("program_info"));
      // findChild is asked for a plain QWidget, so the button's click slot is reached by name
      // through invokeMethod.
      info.findChild<QWidget*>(QStringLiteral("BtnMore"))
          ->metaObject()
          ->invokeMethod(info.findChild<QWidget*>(QStringLiteral("BtnMore")), "click");
      // The same window, saved again after the click.
      shelf.Save(&info, QStringLiteral("program_info_more"));
    }
    {
      xylor::TFormSelectCase select;
      // Four choices; the last one is a directory path.
      select.Prepare(
          nullptr, QStringLiteral("Application data directory"), QDir::homePath() + "/missing/",
          {QStringLiteral("Create"), QStringLiteral("Select"),
           QStringLiteral("Application terminate"), QDir::homePath() + "/.local/share/XYLOR/"},
          0, true);
      shelf.Save(&select, QStringLiteral("select_case"));
    }
    {
      xylor::TFormSelectDirectory dir(QDir::homePath() + "/a/b",
                                      QStringLiteral("Common OMK directory"));
      shelf.Save(&dir, QStringLiteral("select_directory"));
      xylor::TFormUserParams user(QStringLiteral("Jana Nováková"), QString());
      shelf.Save(&user, QStringLiteral("user_params"));
    }
    {
      // The line break in the title gives the graph a two-line title.
      xylor::SetGraphTitle(QStringLiteral("Development index\nstation demo"));
      auto* g = xylor::AddGraphLine(2, Qt::red, QStringLiteral("G"), Qt::SolidLine, true);
      auto* t = xylor::AddGraphLine(1, Qt::blue, QStringLiteral("T max / 20"), Qt::DashLine, true);
      // Each step of d adds one day to the date value, and DateValueToChartX turns each date into
      // the chart's x.
      const double start = xylor::EncodeDate(2023, 4, 1);
      QList<QPointF> gPoints, tPoints;
      for (int d = 0; d < 180; ++d) {
        const double x = xylor::DateValueToChartX(start + d);
        // G rises from near 0 toward 2.5 and is halfway, 1.25, at d = 90, since 2.5 / (1 + e^0) =
        // 1.25. The second series swings between 0.5 and 1.5.
        gPoints.append({x, 2.5 / (1 + std::exp(-(d - 90) / 20.0))});
        tPoints.append({x, 1 + 0.5 * std::sin(d / 9.0)});
      }
      xylor::AppendGraphPoints(g, gPoints);
      xylor::AppendGraphPoints(t, tPoints);
      // The axes settle their ticks and labels over a few rounds of events,
      // as a window does while it is shown.
      xylor::FormGraph->show();
      // Five rounds of events, as the comment above says; fewer rounds may leave the axes
      // unsettled.
      for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
      }
      shelf.Save(xylor::FormGraph, QStringLiteral("graph"));

      // Zoomed into the middle of the season, the point under the mouse
      // read out.
      xylor::TFormGraph* graph = xylor::FormGraph;
      const QRectF plot = graph->Chart()->plotArea();
      // The zoom keeps the middle 30 % of the plot area's width, from 35 % to 65 %, and 60 % of
      // its height, from 20 % to 80 %.
      graph->ZoomTo(QRectF(plot.left() + plot.width() * 0.35, plot.top() + plot.height() * 0.2,
                           plot.width() * 0.3, plot.height() * 0.6));
      // Point 95 of the first series gets the simulated mouse move.
      ReadOut(graph, g, 95);
      shelf.Save(graph, QStringLiteral("graph_zoomed"));
      graph->close();
      // Delivers any deferred deletes queued by the close before the next graph is built.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    {
      // Counts over a season with their least-squares line: ticks on month
      // starts and round numbers.
      xylor::SetGraphTitle(QStringLiteral("Beetles per trap\nwith a regression line"));
      auto* counts =
          xylor::AddGraphLine(1, QColor(0, 90, 160), QStringLiteral("Trap 4"), Qt::NoPen, true);
      auto* line = xylor::AddGraphLine(2, Qt::red, QStringLiteral("Regression, degree 1"),
                                       Qt::SolidLine, true);
      const double start = xylor::EncodeDate(2024, 4, 12);
      QList<QPointF> points;
      // One point every third day over 150 days gives 50 points. The trend is 2.2 a day, with a
      // sine of amplitude 40 on top.
      for (int d = 0; d < 150; d += 3) {
        points.append({start + d, 120 + 2.2 * d + 40 * std::sin(d * 0.7)});
      }
      // The line through the points by least squares, x as date values.
      double sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (const QPointF& p : points) {
        sx += p.x();
        sy += p.y();
        sxx += p.x() * p.x();
        sxy += p.x() * p.y();
      }
      const double n = points.size();
      const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
      const double intercept = (sy - slope * sx) / n;
      QList<QPointF> shown, fitted;
      for (const QPointF& p : points) {
        shown.append({xylor::DateValueToChartX(p.x()), p.y()});
      }
      // A straight line needs only its two ends, at the first and the last x, each evaluated at
      // the raw date and only then converted.
      for (const double x : {points.first().x(), points.last().x()}) {
        fitted.append({xylor::DateValueToChartX(x), intercept + slope * x});
      }
      // The counts series has no pen, so visible markers are the only thing drawn for it.
      counts->setPointsVisible(true);
      counts->setMarkerSize(6);
      xylor::AppendGraphPoints(counts, shown);
      xylor::AppendGraphPoints(line, fitted);
      xylor::FormGraph->show();
      for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
      }
      shelf.Save(xylor::FormGraph, QStringLiteral("graph_regression_dates"));
    }
    {
      auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shots"));
      // An in-memory SQLite database on its own connection, shots, so nothing is written to disk.
      db.setDatabaseName(QStringLiteral(":memory:"));
      db.open();
      QSqlQuery q(db);
      q.exec(QStringLiteral("CREATE TABLE station(ID INTEGER PRIMARY KEY, NAME TEXT, ALT REAL)"));
      const char* names[] = {"Praha", "Brno", "Ostrava", "Plzeň", "Liberec"};
      for (int i = 0; i < 5; ++i) {
        q.exec(QStringLiteral("INSERT INTO station VALUES(%1, '%2', %3)")
                   .arg(i + 1)
                   .arg(QString::fromUtf8(names[i]))
                   .arg(200 + 60 * i));
      }
      {
        // The model lives in an inner block so it is destroyed before db.close.
        QSqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("station"));
        model.select();
        auto* window = new xylor::TFormTable;
        xylor::TableDataSource source(&model);
        window->ShowDataSource(3, &source);
        window->SetLanguage(409);
        shelf.Save(window, QStringLiteral("table_window"));
        window->close();
      }
      db.close();
    }
    // Called outside the block, after db and the model, the last holders of the connection, are
    // destroyed.
    QSqlDatabase::removeDatabase(QStringLiteral("shots"));

    {
      // The shipped FreeTDS example, with a login added.
      xylor::dbtools::TFormMSSql form(nullptr);
      // A failed load is reported, but the form is still filled and saved.
      if (!form.LoadSetting(xylor::CommonOMKPath + QStringLiteral("MSSqlODBC.ini")))
        shelf.Fail(QStringLiteral("the shipped MSSqlODBC.ini does not load"));
      // Adds a login to the loaded settings before the picture.
      form.AddUser();
      shelf.Save(&form, QStringLiteral("mssql_settings"));
    }
  });
}

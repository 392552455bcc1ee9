// The graph window: one per process, its look, and the image it saves.
#include "charttools/form_graph.h"
#include "charttools/chart_look.h"
#include "common/message_sink.h"
#include "common/qdate_values.h"
#include "common/tests/full_disk.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsEllipseItem>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

void CloseGraph() {
  if (FormGraph != nullptr) {
    FormGraph->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class FormGraphTest : public ::testing::Test {
 protected:
  void TearDown() override { CloseGraph(); }
};

TEST_F(FormGraphTest, OneWindowAndANewOneAfterClosing) {
  EXPECT_EQ(FormGraph, nullptr);
  QLineSeries* first = AddGraphLine(2, Qt::red, "G", Qt::DashLine);
  ASSERT_NE(FormGraph, nullptr);
  TFormGraph* window = FormGraph;
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Graph");
  EXPECT_EQ(window->Chart()->title(), "TChart");
  AddGraphLine(1, Qt::blue, "T", Qt::SolidLine);
  EXPECT_EQ(FormGraph, window);
  EXPECT_EQ(window->Chart()->series().size(), 2);
  EXPECT_EQ(first->name(), "G");
  EXPECT_EQ(first->pen().color(), QColor(Qt::red));
  EXPECT_EQ(first->pen().width(), 2);
  EXPECT_EQ(first->pen().style(), Qt::DashLine);

  CloseGraph();
  EXPECT_EQ(FormGraph, nullptr);
  AddGraphLine(1, Qt::green, "again", Qt::SolidLine);
  ASSERT_NE(FormGraph, nullptr);
  EXPECT_EQ(FormGraph->Chart()->series().size(), 1);
  EXPECT_EQ(FormGraph->Chart()->title(), "TChart");
}

TEST_F(FormGraphTest, TitleLinesAndLook) {
  SetGraphTitle("Station 1\nyear <2023>");
  QChart* chart = FormGraph->Chart();
  EXPECT_EQ(chart->title(), "Station 1<br>year &lt;2023&gt;");
  EXPECT_TRUE(chart->titleFont().bold());
  EXPECT_TRUE(chart->titleFont().family() == "Verdana" ||
              chart->titleFont().family() == "DejaVu Sans");
  const QGradient* back = chart->backgroundBrush().gradient();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->stops().first().second, QColor(234, 234, 234));
  EXPECT_EQ(back->stops().last().second, QColor(Qt::white));
  ASSERT_NE(chart->plotAreaBackgroundBrush().gradient(), nullptr);
  AddGraphLine(1, Qt::black, "x", Qt::SolidLine);
  for (QAbstractAxis* axis : chart->axes()) {
    EXPECT_EQ(axis->linePenColor(), QColor(64, 64, 64));
    EXPECT_EQ(axis->gridLineColor(), QColor(169, 169, 169));
  }
}

TEST_F(FormGraphTest, DateValuesOnADateTimeAxis) {
  QLineSeries* s = AddGraphLine(1, Qt::red, "G", Qt::SolidLine, true);
  // 1 Jan 2023 is day 44927 of the date values (days since 30 Dec 1899).
  s->append(DateValueToChartX(44927), 0.5);
  s->append(DateValueToChartX(44927 + 30), 1.5);
  auto axes = s->attachedAxes();
  QDateTimeAxis* x = nullptr;
  for (QAbstractAxis* a : axes) {
    if (auto* d = qobject_cast<QDateTimeAxis*>(a)) {
      x = d;
    }
  }
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->min().toUTC().date(), QDate(2023, 1, 1));
  EXPECT_EQ(x->max().toUTC().date(), QDate(2023, 1, 31));
}

// Bulk appending must leave the chart as appending point by point does, and
// point by point must fit the axes as a full scan of the points does.
struct Step {
  enum Kind { Append, ReplaceFirst, Clear } kind;
  int series;
  QList<QPointF> points;  // Append: the points; ReplaceFirst: the new point
};

struct AppendCase {
  const char* id;
  std::vector<bool> dateTimeX;  // one series each
  std::vector<Step> steps;
};

QList<QPointF> Wave(int n, double x0, double dx, double scale) {
  QList<QPointF> points;
  for (int i = 0; i < n; ++i) {
    points.append({x0 + i * dx, scale * std::sin(i / 7.0) + i % 5});
  }
  return points;
}

// Every axis range of the chart, in the order the axes were added.
std::vector<std::pair<double, double>> AxisRanges(const QChart* chart) {
  std::vector<std::pair<double, double>> ranges;
  for (const QAbstractAxis* axis : chart->axes()) {
    if (auto* v = qobject_cast<const QValueAxis*>(axis)) {
      ranges.emplace_back(v->min(), v->max());
    } else if (auto* d = qobject_cast<const QDateTimeAxis*>(axis)) {
      ranges.emplace_back(d->min().toMSecsSinceEpoch(), d->max().toMSecsSinceEpoch());
    }
  }
  return ranges;
}

TEST(GraphAppend, BulkGivesThePointsAndAxesOfPointByPoint) {
  const double day0 = DateValueToChartX(44927);
  const double day = DateValueToChartX(44928) - day0;
  const AppendCase cases[] = {
      {"value x", {false}, {{Step::Append, 0, Wave(300, -5, 0.5, 3)}}},
      {"date x", {true}, {{Step::Append, 0, Wave(200, day0, day, 1)}}},
      {"one point gets an axis of some height", {false}, {{Step::Append, 0, {{2, 7}}}}},
      {"in two parts",
       {false},
       {{Step::Append, 0, Wave(10, 0, 1, 2)}, {Step::Append, 0, Wave(50, 10, 1, 9)}}},
      {"two series on a value and a date axis",
       {false, true},
       {{Step::Append, 0, Wave(40, 0, 1, 2)}, {Step::Append, 1, Wave(60, day0, day, -4)}}},
      {"after the widest point was replaced",
       {false},
       {{Step::Append, 0, {{0, 100}, {1, 1}}},
        {Step::ReplaceFirst, 0, {{0, 2}}},
        {Step::Append, 0, Wave(20, 2, 1, 1)}}},
      {"after the series was cleared",
       {false, false},
       {{Step::Append, 0, Wave(30, -50, 1, 40)},
        {Step::Append, 1, Wave(30, 0, 1, 1)},
        {Step::Clear, 0, {}},
        {Step::Append, 1, Wave(5, 30, 1, 1)}}},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.id);
    TFormGraph single, bulk;
    std::vector<QLineSeries*> a, b;
    for (bool date : c.dateTimeX) {
      a.push_back(single.AddLine(1, Qt::red, "a", Qt::SolidLine, date));
      b.push_back(bulk.AddLine(1, Qt::red, "b", Qt::SolidLine, date));
    }
    for (const Step& step : c.steps) {
      QLineSeries* sa = a[step.series];
      QLineSeries* sb = b[step.series];
      switch (step.kind) {
        case Step::Append:
          for (const QPointF& p : step.points) {
            sa->append(p);
          }
          AppendGraphPoints(sb, step.points);
          break;
        case Step::ReplaceFirst:
          sa->replace(0, step.points[0]);
          sb->replace(0, step.points[0]);
          break;
        case Step::Clear:
          sa->clear();
          sb->clear();
          break;
      }
    }
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->points(), b[i]->points());
    }
    const auto ranges = AxisRanges(single.Chart());
    const auto kinds = std::set<bool>(c.dateTimeX.begin(), c.dateTimeX.end()).size();
    ASSERT_EQ(ranges.size(), kinds + 1);  // one x axis of each kind and y
    EXPECT_EQ(ranges, AxisRanges(bulk.Chart()));
    // A full scan (what any replacement runs) agrees with point by point.
    a[0]->replace(a[0]->points());
    EXPECT_EQ(AxisRanges(single.Chart()), ranges);
  }
}

struct SaveCase {
  const char* id;
  const char* typed;
  GraphFileFormat format;
  const char* written;
  QByteArray magic;
};

TEST_F(FormGraphTest, SaveWritesTheChosenFormat) {
  QLineSeries* s = AddGraphLine(1, Qt::red, "G", Qt::SolidLine);
  s->append(0, 0);
  s->append(1, 2);
  QTemporaryDir dir;
  const SaveCase cases[] = {
      {"no extension gets png", "a", GraphFileFormat::Png, "a.png", "\x89PNG"},
      {"trailing dot", "b.", GraphFileFormat::Svg, "b.svg", "<?xml"},
      // The extension typed wins over the filter when it names a format.
      {"typed png over the pdf filter", "c.png", GraphFileFormat::Pdf, "c.png", "\x89PNG"},
      {"typed svg in capitals over the png filter", "x.SVG", GraphFileFormat::Png, "x.SVG",
       "<?xml"},
      {"unknown extension gets the filter's", "run.2024", GraphFileFormat::Pdf, "run.2024.pdf",
       "%PDF"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.id);
    QString error;
    ASSERT_TRUE(FormGraph->SaveGraph(dir.filePath(c.typed), c.format, &error))
        << error.toStdString();
    QFile f(dir.filePath(c.written));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(c.magic.size()) == c.magic);
  }
  QString error;
  EXPECT_FALSE(FormGraph->SaveGraph(dir.filePath("none/x.png"), GraphFileFormat::Png, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(FormGraphTest, SaveButtonAndCopy) {
  ShowGraphWindow();
  QTemporaryDir dir;
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([&](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save graph as");
    EXPECT_EQ(filters.size(), 3);
    return Prompts::SaveChoice{dir.filePath("chart"), 2};
  });
  prompts.OnDialog<TFormImageSize>([](TFormImageSize& d) { d.accept(); });
  Child<QPushButton>(FormGraph, "BtnSave")->click();
  QFile f(dir.filePath("chart.pdf"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.read(4), "%PDF");

  // No filter: a warning and no file; cancelled: nothing.
  QStringList warnings;
  MessageSink previous = SetMessageSink(
      [&](MessageKind, const std::string& text) { warnings << QString::fromStdString(text); });
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("nofilter"), -1};
  });
  Child<QPushButton>(FormGraph, "BtnSave")->click();
  prompts.OnSaveFileName(
      [](const QString&, const QStringList&) { return std::optional<Prompts::SaveChoice>(); });
  Child<QPushButton>(FormGraph, "BtnSave")->click();
  SetMessageSink(previous);
  EXPECT_EQ(warnings, QStringList{"You need select a graphic file format"});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chart.pdf"});

  QGuiApplication::clipboard()->clear();
  Child<QPushButton>(FormGraph, "BtnCopy")->click();
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());

  QChart* seen = nullptr;
  TFormGraph::SetPropertiesHandler([&](QChart* c) { seen = c; });
  Child<QPushButton>(FormGraph, "BtnProperties")->click();
  EXPECT_EQ(seen, FormGraph->Chart());
  TFormGraph::SetPropertiesHandler({});
}

// Many runs on one chart: a click on a legend entry hides its series (the
// entry stays, dimmed) and a second click shows it again; also for a series
// put on the chart by others than AddGraphLine.
TEST_F(FormGraphTest, LegendEntriesHideAndShowTheirSeries) {
  QLineSeries* mine = AddGraphLine(1, Qt::red, "Demo 2024, 450 m: Generation", Qt::SolidLine);
  auto* other = new QLineSeries;
  other->setName("added directly");
  FormGraph->Chart()->addSeries(other);
  QTest::mousePress(FormGraph->ChartView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  FormGraph->ChartView()->grab();  // lays the legend out
  for (QLineSeries* series : {mine, other}) {
    SCOPED_TRACE(series->name().toStdString());
    const QList<QLegendMarker*> markers = FormGraph->Chart()->legend()->markers(series);
    ASSERT_EQ(markers.size(), 1);
    QLegendMarker* marker = markers.first();
    const bool entryShown = marker->isVisible();
    Q_EMIT marker->clicked();
    EXPECT_FALSE(series->isVisible());
    EXPECT_EQ(marker->isVisible(), entryShown);
    EXPECT_LT(marker->labelBrush().color().alphaF(), 1.0);
    Q_EMIT marker->clicked();
    EXPECT_TRUE(series->isVisible());
    EXPECT_EQ(marker->labelBrush().color().alphaF(), 1.0);
  }
}

TEST_F(FormGraphTest, ClearChartTakesEverySeriesOff) {
  QLineSeries* s = AddGraphLine(1, Qt::red, "a", Qt::SolidLine, true);
  AppendGraphPoints(s, {{DateValueToChartX(45000), 1}});
  AddGraphLine(1, Qt::blue, "b", Qt::SolidLine);
  const QPointer<QLineSeries> gone(s);
  auto* clear = Child<QPushButton>(FormGraph, "BtnClear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->text(), "Clear chart");
  clear->click();
  EXPECT_TRUE(FormGraph->Chart()->series().isEmpty());
  EXPECT_TRUE(gone.isNull());
  // The chart takes new runs as before.
  QLineSeries* again = AddGraphLine(1, Qt::red, "c", Qt::SolidLine, true);
  AppendGraphPoints(again, {{DateValueToChartX(45010), 2}, {DateValueToChartX(45020), 3}});
  EXPECT_EQ(FormGraph->Chart()->series().size(), 1);
}

// Years overlay in the day-of-year view; switching back gives the dates as
// they were. 45383 = 1 Apr 2024 (day 92 of a leap year), 45017 = 1 Apr 2023
// (day 91).
TEST_F(FormGraphTest, DayOfYearViewOverlaysYears) {
  ShowGraphWindow();
  auto* option = Child<QCheckBox>(FormGraph, "cbDayOfYear");
  ASSERT_NE(option, nullptr);
  AddGraphLine(1, Qt::blue, "values", Qt::SolidLine)->append(3, 4);
  EXPECT_FALSE(option->isVisibleTo(FormGraph));  // nothing of dates yet
  QLineSeries* y2024 = AddGraphLine(2, Qt::black, "2024", Qt::SolidLine, true);
  AppendGraphPoints(y2024, {{DateValueToChartX(45383), 0.5}, {DateValueToChartX(45393.5), 1}});
  QLineSeries* y2023 = AddGraphLine(2, Qt::black, "2023", Qt::SolidLine, true);
  AppendGraphPoints(y2023, {{DateValueToChartX(45017), 0.25}});
  const QList<QPointF> dates2024 = y2024->points();
  EXPECT_TRUE(option->isVisibleTo(FormGraph));

  option->setChecked(true);
  EXPECT_TRUE(FormGraph->DayOfYear());
  EXPECT_EQ(y2024->points(), (QList<QPointF>{{92, 0.5}, {102.5, 1}}));
  EXPECT_EQ(y2023->points(), (QList<QPointF>{{91, 0.25}}));
  EXPECT_TRUE(FormGraph->HasDateX(y2024));
  EXPECT_EQ(FormGraph->DatePoints(y2024), dates2024);
  QValueAxis* days = nullptr;
  for (QAbstractAxis* axis : y2024->attachedAxes()) {
    EXPECT_NE(axis->type(), QAbstractAxis::AxisTypeDateTime);
    if (axis->orientation() == Qt::Horizontal) {
      days = qobject_cast<QValueAxis*>(axis);
    }
  }
  ASSERT_NE(days, nullptr);
  EXPECT_EQ(days->titleText(), "Day of year");
  EXPECT_TRUE(days->isVisible());
  EXPECT_LE(days->min(), 91);
  EXPECT_GE(days->max(), 102.5);

  // Series of dates added now join the view: in one step at once, point by
  // point once the caller is done.
  QLineSeries* bulk = AddGraphLine(1, Qt::gray, "forecast", Qt::DashLine, true);
  AppendGraphPoints(bulk, {{DateValueToChartX(45383), 1}});
  EXPECT_EQ(bulk->points(), (QList<QPointF>{{92, 1}}));
  QLineSeries* single = AddGraphLine(1, Qt::gray, "single", Qt::DashLine, true);
  single->append(DateValueToChartX(45017), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(single->points(), (QList<QPointF>{{91, 2}}));
  // The values series stays as it was.
  EXPECT_EQ(qobject_cast<QLineSeries*>(FormGraph->Chart()->series().first())->points(),
            (QList<QPointF>{{3, 4}}));

  option->setChecked(false);
  EXPECT_EQ(y2024->points(), dates2024);
  EXPECT_EQ(y2023->points(), (QList<QPointF>{{DateValueToChartX(45017), 0.25}}));
  EXPECT_EQ(bulk->points(), (QList<QPointF>{{DateValueToChartX(45383), 1}}));
  for (QAbstractAxis* axis : y2024->attachedAxes()) {
    if (axis->orientation() == Qt::Horizontal) {
      EXPECT_EQ(axis->type(), QAbstractAxis::AxisTypeDateTime);
      EXPECT_TRUE(axis->isVisible());
    }
  }
}

// Every series in one file, dates in ISO form and numbers with "." whatever
// the locale.
TEST_F(FormGraphTest, SeriesSavedAsCsv) {
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  QLineSeries* g = AddGraphLine(2, Qt::black, "Demo 2024, 450 m: Generation", Qt::SolidLine, true);
  // 45383 = 1 Apr 2024; half a day later for a time of day.
  AppendGraphPoints(g, {{DateValueToChartX(45383), 0.25}, {DateValueToChartX(45384.5), 1.5}});
  QLineSeries* v = AddGraphLine(1, Qt::red, "values \"q\"", Qt::SolidLine);
  AppendGraphPoints(v, {{0.1, -2}});
  FormGraph->Chart()->axes(Qt::Vertical).first()->setTitleText("Generation");
  QTemporaryDir dir;
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([&](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save all series as");  // the editor's "Save data as" saves one
    EXPECT_EQ(filters, QStringList{"Semicolon delimited (*.csv)"});
    return Prompts::SaveChoice{dir.filePath("runs"), 0};
  });
  FormGraph->SetDayOfYear(true);  // the file holds the dates in either view
  Child<QPushButton>(FormGraph, "BtnSaveCsv")->click();
  EXPECT_TRUE(FormGraph->DayOfYear());
  QLocale::setDefault(QLocale::c());
  QFile f(dir.filePath("runs.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(),
            "\"Series\";\"x\";\"Generation\"\r\n"
            "\"Demo 2024, 450 m: Generation\";2024-04-01;0.25\r\n"
            "\"Demo 2024, 450 m: Generation\";2024-04-02T12:00:00;1.5\r\n"
            "\"values \"\"q\"\"\";0.1;-2\r\n");
}

}  // namespace
}  // namespace xylor

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// The graph window with one series on a value axis, laid out at a known size.
class GraphZoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    series_ = AddGraphLine(1, Qt::red, "Line", Qt::SolidLine);
    QList<QPointF> points;
    for (int x = 0; x <= 100; ++x) {
      points.append({double(x), double(x)});
    }
    AppendGraphPoints(series_, points);
    FormGraph->resize(640, 460);
    Settle();
    viewport_ = FormGraph->ChartView()->viewport();
    x_ = qobject_cast<QValueAxis*>(FormGraph->Chart()->axes(Qt::Horizontal).value(0));
    y_ = qobject_cast<QValueAxis*>(FormGraph->Chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(x_, nullptr);
    ASSERT_NE(y_, nullptr);
  }
  void TearDown() override { CloseGraph(); }

  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
    }
  }
  // A place in the plot, as fractions of its width (from the left) and
  // height (from the bottom), in viewport coordinates.
  QPoint At(double fx, double fy) const {
    const QRectF plot = FormGraph->Chart()->plotArea();
    return ViewPoint({plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height()});
  }
  QPoint ViewPoint(QPointF chartPoint) const {
    return FormGraph->ChartView()->mapFromScene(FormGraph->Chart()->mapToScene(chartPoint));
  }
  void Wheel(QPoint at, int delta) {
    QWheelEvent wheel(at, viewport_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport_, &wheel);
  }
  QString Readout() const { return Child<QLabel>(FormGraph, "LabelReadout")->text(); }

  QLineSeries* series_ = nullptr;
  QWidget* viewport_ = nullptr;
  QValueAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
};

TEST_F(GraphZoomTest, RubberBandWheelPanAndReset) {
  auto* reset = Child<QToolButton>(FormGraph, "btnZoomReset");
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->text(), "Reset zoom");
  EXPECT_FALSE(reset->isEnabled());
  ASSERT_DOUBLE_EQ(x_->min(), 0);
  ASSERT_DOUBLE_EQ(x_->max(), 100);
  const double yLow = y_->min(), ySpan = y_->max() - y_->min();

  // A drag from a quarter to three quarters of the plot shows that part.
  QTest::mousePress(viewport_, Qt::LeftButton, {}, At(0.25, 0.75));
  QTest::mouseMove(viewport_, At(0.5, 0.5));
  QTest::mouseMove(viewport_, At(0.75, 0.25));
  QTest::mouseRelease(viewport_, Qt::LeftButton, {}, At(0.75, 0.25));
  const double pixelX = 100 / FormGraph->Chart()->plotArea().width();
  EXPECT_NEAR(x_->min(), 25, 2 * pixelX);
  EXPECT_NEAR(x_->max(), 75, 2 * pixelX);
  EXPECT_NEAR(y_->min(), yLow + 0.25 * ySpan, 0.02 * ySpan);
  EXPECT_NEAR(y_->max(), yLow + 0.75 * ySpan, 0.02 * ySpan);
  EXPECT_TRUE(reset->isEnabled());
  EXPECT_TRUE(FormGraph->Zoomed());

  // New points do not undo the zoom.
  const double zoomedMin = x_->min(), zoomedMax = x_->max();
  AppendGraphPoints(series_, {{200, 150}});
  EXPECT_EQ(x_->min(), zoomedMin);
  EXPECT_EQ(x_->max(), zoomedMax);

  // A notch of the wheel at the middle: a fifth of the range less, around
  // the cursor; back the other way restores it.
  const QPoint middle = At(0.5, 0.5);
  const double mid = (zoomedMin + zoomedMax) / 2;
  Wheel(middle, 120);
  EXPECT_NEAR(x_->max() - x_->min(), (zoomedMax - zoomedMin) * 0.8, 1e-9);
  EXPECT_NEAR((x_->min() + x_->max()) / 2, mid, 2 * pixelX);
  Wheel(middle, -120);
  EXPECT_NEAR(x_->min(), zoomedMin, 1e-6);
  EXPECT_NEAR(x_->max(), zoomedMax, 1e-6);

  // A right drag 10 % of the plot to the right moves the view left by 10 %
  // of its span; with Shift the left button pans too.
  const double span = x_->max() - x_->min();
  QTest::mousePress(viewport_, Qt::RightButton, {}, At(0.4, 0.5));
  QTest::mouseMove(viewport_, At(0.5, 0.5));
  QTest::mouseRelease(viewport_, Qt::RightButton, {}, At(0.5, 0.5));
  EXPECT_NEAR(x_->min(), zoomedMin - 0.1 * span, 2 * pixelX);
  EXPECT_NEAR(x_->max() - x_->min(), span, 1e-9);
  QTest::mousePress(viewport_, Qt::LeftButton, Qt::ShiftModifier, At(0.5, 0.5));
  QTest::mouseMove(viewport_, At(0.4, 0.5));
  QTest::mouseRelease(viewport_, Qt::LeftButton, Qt::ShiftModifier, At(0.4, 0.5));
  EXPECT_NEAR(x_->min(), zoomedMin, 2 * pixelX);

  // A click is no zoom.
  const double before = x_->min();
  QTest::mouseClick(viewport_, Qt::LeftButton, {}, At(0.5, 0.5));
  EXPECT_EQ(x_->min(), before);

  // One click back to the automatic ranges, with the point added meanwhile.
  reset->click();
  EXPECT_FALSE(FormGraph->Zoomed());
  EXPECT_FALSE(reset->isEnabled());
  EXPECT_DOUBLE_EQ(x_->min(), 0);
  EXPECT_DOUBLE_EQ(x_->max(), 200);
  EXPECT_GE(y_->max(), 150);
}

// A fixed range is restored as it was before the zoom, not fitted.
TEST_F(GraphZoomTest, ResetRestoresAFixedRange) {
  SetAxisAutomatic(y_, false);
  y_->setRange(-10, 10);
  FormGraph->ZoomAround(FormGraph->Chart()->plotArea().center(), 0.5);
  EXPECT_NEAR(y_->max() - y_->min(), 10, 1e-9);
  Child<QToolButton>(FormGraph, "btnZoomReset")->click();
  EXPECT_EQ(y_->min(), -10);
  EXPECT_EQ(y_->max(), 10);
  EXPECT_DOUBLE_EQ(x_->max(), 100);
}

TEST_F(GraphZoomTest, ReadoutOfTheNearestPoint) {
  QLineSeries* dates = AddGraphLine(1, Qt::blue, "Dates", Qt::SolidLine, true);
  // 1 Apr 2024 and noon on 2 Apr 2024 (45383 = 1 Apr 2024).
  AppendGraphPoints(dates, {{DateValueToChartX(45383), 20}, {DateValueToChartX(45384.5), 70.25}});
  Settle();
  const QPoint near =
      ViewPoint(FormGraph->Chart()->mapToPosition({40, 40}, series_)) + QPoint(2, 1);
  QTest::mouseMove(viewport_, near);
  EXPECT_EQ(Readout(), "Line:   x = 40   y = 40");
  QGraphicsEllipseItem* marker = nullptr;
  for (QGraphicsItem* item : FormGraph->Chart()->childItems()) {
    marker = marker != nullptr ? marker : qgraphicsitem_cast<QGraphicsEllipseItem*>(item);
  }
  ASSERT_NE(marker, nullptr);
  EXPECT_TRUE(marker->isVisible());
  EXPECT_EQ(marker->pos(), FormGraph->Chart()->mapToPosition({40, 40}, series_));

  // x as a date in the user's short format, with the time of day when it
  // has one; also in the day-of-year view.
  const QPoint noon =
      ViewPoint(FormGraph->Chart()->mapToPosition(dates->at(1), dates)) + QPoint(-1, 2);
  QTest::mouseMove(viewport_, noon);
  const QString expected = "Dates:   x = " + FormatShortDate(45384.5) + " " +
                           QLocale().toString(QTime(12, 0), QLocale::ShortFormat) + "   y = 70.25";
  EXPECT_EQ(Readout(), expected);
  FormGraph->SetDayOfYear(true);
  Settle();
  QTest::mouseMove(
      viewport_, ViewPoint(FormGraph->Chart()->mapToPosition(dates->at(1), dates)) + QPoint(-2, 1));
  EXPECT_EQ(Readout(), expected);

  // Outside the plot nothing is read out.
  QTest::mouseMove(viewport_, QPoint(2, 2));
  EXPECT_EQ(Readout(), "");
  EXPECT_FALSE(marker->isVisible());
}

}  // namespace
}  // namespace xylor

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture at the size and resolution asked: the bitmap's pixels and dots
// per inch read back, the vector files' sizes in their units; the window's
// chart keeps its own size.
TEST_F(FormGraphTest, SavedImagesHaveTheSizeAsked) {
  SetGraphTitle("Sizes");
  AppendGraphPoints(AddGraphLine(1, Qt::red, "G", Qt::SolidLine), {{0, 0}, {1, 2}});
  FormGraph->resize(640, 460);
  QCoreApplication::processEvents();
  const QSizeF chartSize = FormGraph->Chart()->size();
  QTemporaryDir dir;
  QString error;
  const GraphImageSize size{QSize(1200, 900), 192};
  ASSERT_TRUE(FormGraph->SaveGraph(dir.filePath("a.png"), GraphFileFormat::Png, size, &error))
      << error.toStdString();
  QImage image(dir.filePath("a.png"));
  EXPECT_EQ(image.size(), QSize(1200, 900));
  EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 192, 0.5);
  EXPECT_NEAR(image.dotsPerMeterY() * 0.0254, 192, 0.5);
  // Drawn, not blank: the chart's gradient and its line.
  EXPECT_NE(image.pixel(5, 5), image.pixel(600, 450));
  EXPECT_EQ(FormGraph->Chart()->size(), chartSize);

  ASSERT_TRUE(FormGraph->SaveGraph(dir.filePath("a.svg"), GraphFileFormat::Svg, size, &error))
      << error.toStdString();
  QSvgRenderer svg(dir.filePath("a.svg"));
  EXPECT_TRUE(svg.isValid());
  // Laid out at 600 x 450 (1200 pixels at 192 DPI are 600 at 96).
  EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 600, 450));
  QFile svgFile(dir.filePath("a.svg"));
  ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&svgFile);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name(), QStringLiteral("svg"));
  // 1200 pixels at 192 DPI: 6.25 inches.
  EXPECT_EQ(xml.attributes().value("width"), QStringLiteral("158.75mm"));
  // Texts keep their size against the view box at any resolution: 8 and 11
  // points are 10.7 and 14.7 units of the 96 DPI layout, not dpi/96 times that.
  int texts = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement &&
        xml.attributes().hasAttribute("font-size")) {
      const double fontSize = xml.attributes().value("font-size").toDouble();
      EXPECT_GT(fontSize, 8);
      EXPECT_LT(fontSize, 16) << "text " << texts;
      ++texts;
    }
  }
  EXPECT_GT(texts, 0);

  ASSERT_TRUE(FormGraph->SaveGraph(dir.filePath("a.pdf"), GraphFileFormat::Pdf, size, &error))
      << error.toStdString();
  const QByteArray pdf = ReadAll(dir.filePath("a.pdf"));
  EXPECT_TRUE(pdf.startsWith("%PDF-"));
  // 6.25 x 4.6875 inches: 450 x 337.5 points (Qt rounds to whole points).
  const QRegularExpressionMatch box = QRegularExpression(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])")
                                          .match(QString::fromLatin1(pdf));
  ASSERT_TRUE(box.hasMatch());
  EXPECT_NEAR(box.captured(1).toDouble(), 450, 0.51);
  EXPECT_NEAR(box.captured(2).toDouble(), 337.5, 0.51);
  EXPECT_EQ(FormGraph->Chart()->size(), chartSize);

  // Sizes a chart cannot be drawn at are refused, and nothing is written.
  const struct {
    const char* id;
    GraphImageSize size;
  } refused[] = {{"too small for the resolution", {QSize(200, 150), 300}},
                 {"resolution below the least", {QSize(640, 480), 10}},
                 {"more pixels than allowed", {QSize(16384, 16384), 96}}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.id);
    error.clear();
    EXPECT_FALSE(
        FormGraph->SaveGraph(dir.filePath("no.png"), GraphFileFormat::Png, c.size, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("no.png")));
  }
}

// "Save" asks the name, then the size; the next save starts in the folder
// of the last one. A full disk is reported and leaves nothing behind.
TEST_F(FormGraphTest, SaveAsksTheSizeAndReportsAFullDisk) {
  AppendGraphPoints(AddGraphLine(1, Qt::red, "G", Qt::SolidLine), {{0, 0}, {1, 2}});
  QTemporaryDir dir;
  QStringList messages;
  MessageSink previous = SetMessageSink(
      [&](MessageKind, const std::string& text) { messages << QString::fromStdString(text); });
  {
    ScriptedPrompts prompts;
    prompts.OnSaveFileName([&](const QString&, const QStringList&) {
      return Prompts::SaveChoice{dir.filePath("sized"), 0};
    });
    prompts.OnDialog<TFormImageSize>([](TFormImageSize& d) {
      EXPECT_EQ(d.windowTitle(), "Image size");
      Child<QSpinBox>(&d, "EditWidth")->setValue(800);
      Child<QSpinBox>(&d, "EditHeight")->setValue(500);
      Child<QSpinBox>(&d, "EditDpi")->setValue(150);
      d.accept();
    });
    Child<QPushButton>(FormGraph, "BtnSave")->click();
    const QImage image(dir.filePath("sized.png"));
    EXPECT_EQ(image.size(), QSize(800, 500));
    EXPECT_NEAR(image.dotsPerMeterX() * 0.0254, 150, 0.5);

    // Cancelled at the size: no file.
    prompts.OnSaveFileName([&](const QString&, const QStringList&) {
      return Prompts::SaveChoice{dir.filePath("cancelled"), 0};
    });
    prompts.OnDialog<TFormImageSize>([](TFormImageSize& d) {
      // The size asked last time is offered again.
      EXPECT_EQ(d.Size().pixels, QSize(800, 500));
      EXPECT_EQ(d.Size().dpi, 150);
      d.reject();
    });
    Child<QPushButton>(FormGraph, "BtnSave")->click();
    EXPECT_EQ(prompts.LastStart(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_FALSE(QFile::exists(dir.filePath("cancelled.png")));
  }
  EXPECT_EQ(messages, QStringList{});

  testing::SmallDisk disk;
  if (!disk.Mounted()) {
    SetMessageSink(previous);
    GTEST_SKIP() << "no small disk (not root)";
  }
  disk.Fill();
  for (const char* button : {"BtnSave", "BtnSaveCsv"}) {
    SCOPED_TRACE(button);
    messages.clear();
    ScriptedPrompts prompts;
    prompts.OnSaveFileName([&](const QString&, const QStringList&) {
      return Prompts::SaveChoice{disk.Path("full"), 0};
    });
    if (QByteArray(button) == "BtnSave") {
      prompts.OnDialog<TFormImageSize>([](TFormImageSize& d) { d.accept(); });
    }
    Child<QPushButton>(FormGraph, button)->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("full")) << messages[0].toStdString();
    EXPECT_EQ(disk.Entries(), QStringList{});
  }
  SetMessageSink(previous);
}

}  // namespace
}  // namespace xylor

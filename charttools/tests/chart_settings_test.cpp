// Chart settings and chart files on Qt Charts: what a chart gives to and takes
// from the record, the flags, the series kinds and the load warnings.
#include "charttools/chart_settings.h"
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_look.h"
#include "charttools/chart_series_kinds.h"
#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/replace_file.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalPercentBarSeries>
#include <QtCharts/QHorizontalStackedBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPercentBarSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Collects what would be shown to the user.
class MessageLog {
 public:
  // Installs a sink that appends each kind and text in arrival order, and stores whatever
  // SetMessageSink returns so the destructor can put it back; a log therefore only collects
  // messages raised while it is in scope.
  MessageLog()
      : previous_(SetMessageSink([this](MessageKind kind, const std::string& text) {
          messages.push_back({kind, text});
        })) {}
  // Reinstalls the sink that was in place before, so later tests see no messages routed into a
  // dead object.
  ~MessageLog() { SetMessageSink(previous_); }
  // Every message in the order it was raised, kind first; tests compare both the count and the
  // exact text.
  std::vector<std::pair<MessageKind, std::string>> messages;

 private:
  MessageSink previous_;
};

// A chart in a view in a window, with a left and a bottom value axis.
struct ChartWindow {
  // The window owns the layout and the view; the axes are parented to the chart. Both axes start
  // at 0..5, so a test knows the range before the code under test touches it.
  ChartWindow() {
    window.resize(500, 400);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    chart = new QChart;
    view = new QChartView(chart, &window);
    layout->addWidget(view);
    left = new QValueAxis(chart);
    bottom = new QValueAxis(chart);
    chart->addAxis(left, Qt::AlignLeft);
    chart->addAxis(bottom, Qt::AlignBottom);
    left->setRange(0, 5);
    bottom->setRange(0, 5);
  }
  // The three false arguments are the same slots that receive xDates, yDates and rightAxis
  // elsewhere in this file, so the line goes onto value axes on the left side.
  QLineSeries* AddLine(const QString& title, QList<QPointF> points) {
    auto* line = new QLineSeries(chart);
    line->setName(title);
    line->replace(points);
    AddSeriesToChart(chart, line, false, false, false);
    return line;
  }
  QWidget window;
  QChart* chart;
  QChartView* view;
  QValueAxis* left;
  QValueAxis* bottom;
};

// The texts the chart draws (axis labels among them).
QStringList LabelTexts(const QChart* chart) {
  QStringList texts;
  for (QGraphicsItem* item : chart->scene()->items()) {
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
      texts.append(text->toPlainText());
    }
  }
  return texts;
}

// Italic is always the opposite of bold, so each font carries exactly one of the two styles and a
// swapped pair of flags in reading or writing changes the record.
chart::FontRec Font(const char* name, int size, bool bold, std::int32_t color) {
  chart::FontRec f;
  f.name = name;
  f.size = size;
  f.bold = bold;
  f.italic = !bold;
  f.color = color;
  return f;
}

// A record every field of which differs from a fresh chart's.
chart::ChartPropRec SampleRecord() {
  // The title holds a CR LF break and non-ASCII letters; the chart turns the break into "<br>" and
  // must give CR LF back in the record.
  chart::ChartPropRec r;
  r.title = "Průběh\r\nŠumava";
  r.titleVisible = false;
  r.titleFont = Font("Serif", 14, true, 0x000000FF);
  r.leftAxis = {false,  10,
                20,     2.5,
                "0.00", Font("Sans", 9, false, 0x00102030),
                "°C",   Font("Serif", 11, true, 0x00405060),
                false};
  r.bottomAxis = {false, -3,
                  7,     1,
                  "0.0", Font("Monospace", 7, true, 0x00708090),
                  "Den", Font("Sans", 10, false, 0x00A0B0C0),
                  false};
  r.borderVisible = true;
  r.legendVisible = false;
  r.legendColorWidth = 40;
  r.legendFont = Font("Sans", 12, true, 0x00FFEE00);
  r.bevelWidth = 3;
  r.color = 0x00E0FFFF;
  return r;
}

// Applies the whole record, reads it back field by field, then checks how the hidden title and the
// values format look once on the chart.
TEST(ChartRecordQtTest, EveryPartAppliedReadsBack) {
  ChartWindow w;
  const chart::ChartPropRec record = SampleRecord();
  SetChartPropRec(w.chart, record, chart::kAllParts);
  chart::ChartPropRec back;
  GetChartPropRec(w.chart, back);
  EXPECT_EQ(back, record);
  // Hidden, the title keeps its lines; shown again it has them.
  SetChartTitleVisible(w.chart, true);
  EXPECT_EQ(w.chart->title(), "Průběh<br>Šumava");
  // A record format written with zeros becomes a printf-style format: two digits after the point
  // give "%.2f".
  EXPECT_EQ(w.left->labelFormat(), "%.2f");
}

// Starts from a fresh chart's record and applies the sample with three flags set; everything else
// must stay as the fresh chart had it.
TEST(ChartRecordQtTest, OnlyFlaggedPartsApply) {
  ChartWindow w;
  chart::ChartPropRec before;
  GetChartPropRec(w.chart, before);
  chart::ChartTypeUse use{};
  // The title flag carries both the title text and its visibility, the grid flag only the left
  // axis grid, and the bevel flag only the width.
  use[chart::kUseTitle] = use[chart::kUseLeftAxisGrid] = use[chart::kUseBevel] = true;
  SetChartPropRec(w.chart, SampleRecord(), use);
  chart::ChartPropRec after;
  GetChartPropRec(w.chart, after);
  chart::ChartPropRec expected = before;
  expected.title = SampleRecord().title;
  expected.titleVisible = false;
  expected.leftAxis.gridVisible = false;
  expected.bevelWidth = 3;
  EXPECT_EQ(after, expected);
}

// The axis's range at every step while the scale is set.
std::vector<std::pair<double, double>> ScaleSteps(double currentMin, double currentMax) {
  ChartWindow w;
  w.left->setRange(currentMin, currentMax);
  std::vector<std::pair<double, double>> steps;
  QObject::connect(w.left, &QValueAxis::rangeChanged, [&steps](qreal min, qreal max) {
    steps.push_back({min, max});
  });
  chart::ChartPropRec record;
  GetChartPropRec(w.chart, record);
  record.leftAxis.automatic = false;
  record.leftAxis.minimum = 10;
  record.leftAxis.maximum = 20;
  chart::ChartTypeUse use{};
  use[chart::kUseLeftAxisScale] = true;
  SetChartPropRec(w.chart, record, use);
  // Fixing the scale also turns the axis's automatic mode off.
  EXPECT_FALSE(AxisAutomatic(w.left));
  return steps;
}

TEST(ChartRecordQtTest, FixedScaleNeverHoldsMinimumAboveMaximum) {
  struct Case {
    const char* id;
    double min, max;
    std::pair<double, double> firstStep;
  } cases[] = {
      // Above the current maximum: the maximum moves first.
      {"stored minimum above the axis", 0, 5, {0, 20}},
      // Below it: the minimum moves first.
      {"stored minimum inside the axis", 0, 100, {10, 100}},
  };
  // From 0..5, setting the minimum first would pass through 10..5, so the maximum must move first
  // (0..20, then 10..20); from 0..100 the minimum can move first (10..100, then 10..20).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto steps = ScaleSteps(c.min, c.max);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), c.firstStep);
    EXPECT_EQ(steps.back(), (std::pair<double, double>(10, 20)));
    // No intermediate range may have its minimum above its maximum.
    for (const auto& [min, max] : steps) {
      EXPECT_LE(min, max);
    }
  }
}

// The graph window's own chart, fixed at 10..20, then given a line reaching y = 100; the fixed
// range must not widen to take it in.
TEST(ChartRecordQtTest, GraphWindowKeepsAFixedScaleWhenLinesAreAdded) {
  TFormGraph* graph = ShowGraphWindow();
  chart::ChartPropRec record;
  GetChartPropRec(graph->Chart(), record);
  record.leftAxis.automatic = false;
  record.leftAxis.minimum = 10;
  record.leftAxis.maximum = 20;
  chart::ChartTypeUse use{};
  use[chart::kUseLeftAxisScale] = true;
  SetChartPropRec(graph->Chart(), record, use);
  AppendGraphPoints(AddGraphLine(1, Qt::red, "G", Qt::SolidLine), {{0, 0}, {1, 100}});
  auto* left = qobject_cast<QValueAxis*>(ChartAxis(graph->Chart(), Qt::AlignLeft));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->min(), 10);
  EXPECT_EQ(left->max(), 20);
  // Closing and then delivering deferred deletions clears away anything the close scheduled,
  // before the next test opens a window again.
  graph->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A fresh temporary directory per test; Bytes records a read failure as a test failure yet still
// returns what it has.
class ChartFilesQtTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Reads the whole file into memory so a test can cut or patch it and write it back under another
  // name.
  std::vector<std::uint8_t> Bytes(const QString& name) const {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ReadFileBytes(Path(name).toStdString(), &bytes, &error)) << error;
    return bytes;
  }
  // Writes through ReplaceFileBytes, the helper the program itself uses to write files.
  void WriteBytes(const QString& name, const std::vector<std::uint8_t>& bytes) const {
    std::string error;
    ASSERT_TRUE(ReplaceFileBytes(
        Path(name).toStdString(),
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error));
  }
  QTemporaryDir dir_;
};

// One saved settings file, read in three lengths: with its flags, cut to the bare record, and cut
// one byte shorter.
TEST_F(ChartFilesQtTest, SettingsFileWithAndWithoutFlags) {
  ChartWindow source;
  SetChartPropRec(source.chart, SampleRecord(), chart::kAllParts);
  chart::ChartTypeUse use{};
  use[chart::kUseLegend] = true;
  ASSERT_TRUE(SaveChartSetting(source.chart, Path("a.gsf"), use));
  std::vector<std::uint8_t> bytes = Bytes("a.gsf");
  // With flags the file is 3006 bytes; the next steps cut it to 2992 and then to 2991.
  ASSERT_EQ(bytes.size(), 3006u);

  // 3006 bytes: only the legend.
  ChartWindow flagged;
  // Only the legend part applies: the legend hides as in the record, while bevel and title keep a
  // fresh chart's values.
  ASSERT_TRUE(LoadChartSetting(flagged.chart, Path("a.gsf")));
  EXPECT_FALSE(flagged.chart->legend()->isVisible());
  EXPECT_EQ(ChartBevelWidth(flagged.chart), 0);
  EXPECT_TRUE(ChartTitleVisible(flagged.chart));

  // 2992 bytes: everything.
  bytes.resize(2992);
  WriteBytes("b.gsf", bytes);
  ChartWindow all;
  ASSERT_TRUE(LoadChartSetting(all.chart, Path("b.gsf")));
  chart::ChartPropRec back;
  GetChartPropRec(all.chart, back);
  EXPECT_EQ(back, SampleRecord());

  // Shorter than the record: refused, nothing changes.
  bytes.resize(2991);
  WriteBytes("c.gsf", bytes);
  ChartWindow untouched;
  MessageLog log;
  EXPECT_FALSE(LoadChartSetting(untouched.chart, Path("c.gsf")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].first, MessageKind::Warning);
  EXPECT_EQ(log.messages[0].second, "Error of chart properties");
  EXPECT_TRUE(untouched.chart->legend()->isVisible());
}

// The target already has two series, so the file's series follow them; the file also carries the
// chart's size.
TEST_F(ChartFilesQtTest, ChartFileAddsItsSeriesAndKeepsTheLongTitle) {
  ChartWindow source;
  // A title of over 300 characters with a line break must come back whole.
  const QString title = QString(300, QLatin1Char('t')) + "\r\nkonec";
  SetChartTitleText(source.chart, title);
  source.AddLine("A", {{1, 2}, {3, 4}});
  source.AddLine("B", {{5, 6}});
  source.window.resize(620, 410);
  // Source: a 600x380 view in a 620x410 window, a frame of 20x30.
  source.view->resize(600, 380);
  ASSERT_TRUE(SaveChartFile(source.chart, Path("a.chr")));

  ChartWindow target;
  target.AddLine("C", {{0, 0}});
  target.AddLine("D", {{0, 1}});
  target.window.resize(500, 400);
  // Target: a 480x370 view in a 500x400 window, the same 20x30 frame.
  target.view->resize(480, 370);
  ASSERT_TRUE(LoadChartFile(target.chart, Path("a.chr")));
  ASSERT_EQ(target.chart->series().size(), 4);
  EXPECT_EQ(target.chart->series()[2]->name(), "A");
  EXPECT_EQ(static_cast<QLineSeries*>(target.chart->series()[3])->points(),
            QList<QPointF>({{5, 6}}));
  EXPECT_EQ(ChartTitleText(target.chart), title);
  // The window grew by what the chart grew.
  EXPECT_EQ(target.view->size(), QSize(600, 380));
  EXPECT_EQ(target.window.size(), QSize(620, 410));

  // Without the trailing size the chart keeps its own.
  std::vector<std::uint8_t> bytes = Bytes("a.chr");
  // Removes the 8 trailing bytes, which the comment above calls the trailing size.
  bytes.resize(bytes.size() - 8);
  WriteBytes("b.chr", bytes);
  ChartWindow sized;
  sized.view->resize(300, 200);
  ASSERT_TRUE(LoadChartFile(sized.chart, Path("b.chr")));
  // A fresh window with no series, so the file's two series are all there is.
  EXPECT_EQ(sized.chart->series().size(), 2);
  EXPECT_EQ(sized.view->size(), QSize(300, 200));
}

// A chart file cut inside the last series: loading fails, but what was read before the cut stays
// on the chart.
TEST_F(ChartFilesQtTest, DamagedChartFileWarnsAndKeepsWhatCameBefore) {
  ChartWindow source;
  SetChartTitleText(source.chart, "Kept");
  source.AddLine("A", {{1, 2}});
  source.AddLine("B", {{3, 4}, {5, 6}});
  ASSERT_TRUE(SaveChartFile(source.chart, Path("a.chr")));
  std::vector<std::uint8_t> bytes = Bytes("a.chr");
  bytes.resize(bytes.size() - 8 - 1 - 10);  // into the last point of B
  WriteBytes("cut.chr", bytes);

  ChartWindow target;
  MessageLog log;
  // B, the series the cut falls into, sits at index 1, the number the warning shows.
  EXPECT_FALSE(LoadChartFile(target.chart, Path("cut.chr")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0],
            (std::pair(MessageKind::Warning, std::string("Error of series read (1)"))));
  EXPECT_EQ(ChartTitleText(target.chart), "Kept");
  ASSERT_EQ(target.chart->series().size(), 1);
  EXPECT_EQ(target.chart->series()[0]->name(), "A");

  // A missing file is reported as an Error, not a Warning; saving into a directory that does not
  // exist fails.
  log.messages.clear();
  EXPECT_FALSE(LoadChartFile(target.chart, Path("none.chr")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].first, MessageKind::Error);
  EXPECT_FALSE(SaveChartFile(target.chart, Path("no/such/dir.chr")));
}

// Stacked and percent bars are bars: a chart file keeps them as bar kinds.
TEST(SeriesKindsQtTest, StackedBarsKeepTheirBarKind) {
  QStackedBarSeries stacked;
  QPercentBarSeries percent;
  QHorizontalStackedBarSeries horizontalStacked;
  QHorizontalPercentBarSeries horizontalPercent;
  EXPECT_EQ(SeriesKindCode(&stacked), 5);
  EXPECT_EQ(SeriesKindCode(&percent), 5);
  EXPECT_EQ(SeriesKindCode(&horizontalStacked), 6);
  EXPECT_EQ(SeriesKindCode(&horizontalPercent), 6);
}

// Each kind code through a Qt series and back: the drawn series has the
// kind, and the kind block and points survive.
TEST(SeriesKindsQtTest, EveryKindMapsToADrawnSeriesAndBack) {
  // Codes 0 and 1 both draw as scatter series and 2 and 3 as lines, yet each must come back as its
  // own code.
  struct Case {
    std::int32_t kind;
    const char* qtClass;
  } cases[] = {
      {0, "QScatterSeries"},       {1, "QScatterSeries"},       {2, "QLineSeries"},
      {3, "QLineSeries"},          {4, "QAreaSeries"},          {5, "QBarSeries"},
      {6, "QHorizontalBarSeries"}, {7, "QPieSeries"},           {8, "xylor::ArrowSeries"},
      {9, "xylor::GanttSeries"},   {10, "xylor::BubbleSeries"}, {11, "xylor::ChartShapeSeries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Every block of the document is filled whatever the kind, so only the block a kind keeps is
    // compared afterwards.
    chart::ChartSeries s;
    s.kind = c.kind;
    s.color = 0x00336699;
    s.title = "Řada";
    s.point = {7, 5, 6};
    s.line = {2, 3};
    s.bar = {4, true, 12};
    s.arrow = {2, 9, 7};
    s.shape = {false, 5, 1, 13, "a\r\nb"};
    s.points = {{1, 2}, {3, 4.5L}};
    ChartWindow w;
    QAbstractSeries* series = SeriesFromDocument(s);
    // Parented to the chart so the series goes when the ChartWindow does.
    series->setParent(w.chart);
    AddSeriesToChart(w.chart, series, false, false, false);
    EXPECT_STREQ(series->metaObject()->className(), c.qtClass);
    EXPECT_EQ(SeriesKindCode(series), c.kind);
    const chart::ChartSeries back = SeriesToDocument(series);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.title, s.title);
    EXPECT_EQ(back.points, s.points);
    if (c.kind != 7) {  // pie slices take the theme's colours
      EXPECT_EQ(back.color, s.color);
    }
    // Kinds without a case here are checked only on kind, title, points and colour.
    switch (c.kind) {
      case 1:
        EXPECT_EQ(back.point, s.point);
        break;
      case 2:
      case 3:
        EXPECT_EQ(back.line, s.line);
        break;
      case 5:
        EXPECT_EQ(back.bar, s.bar);
        break;
      case 8:
        EXPECT_EQ(back.arrow, s.arrow);
        break;
      case 11:
        EXPECT_EQ(back.shape, s.shape);
        break;
    }
    // Drawing does not fail on any kind.
    EXPECT_FALSE(w.view->grab().isNull());
  }
}

// A date x and the right axis given to AddSeriesToChart must show on the drawn series and come
// back in its document.
TEST(SeriesKindsQtTest, DateAndRightAxisFlagsTravel) {
  chart::ChartSeries s;
  s.kind = chart::kKindLine;
  s.xDates = true;
  s.rightAxis = true;
  // Date values with half a day, so a conversion that drops the time of day would change the
  // points.
  s.points = {{45123.5L, 1}, {45124.5L, 2}};
  ChartWindow w;
  QAbstractSeries* series = SeriesFromDocument(s);
  series->setParent(w.chart);
  AddSeriesToChart(w.chart, series, s.xDates, s.yDates, s.rightAxis);
  ASSERT_NE(ChartAxis(w.chart, Qt::AlignRight), nullptr);
  const chart::ChartSeries back = SeriesToDocument(series);
  EXPECT_TRUE(back.xDates);
  EXPECT_FALSE(back.yDates);
  EXPECT_TRUE(back.rightAxis);
  EXPECT_EQ(back.points, s.points);
}

// What a hostile file can hold reaches the chart without breaking drawing.
TEST_F(ChartFilesQtTest, OutlandishValuesLoadAndDraw) {
  const double inf = std::numeric_limits<double>::infinity();
  chart::ChartDocument d;
  d.record = SampleRecord();
  d.record.leftAxis.minimum = std::nan("");
  d.record.leftAxis.maximum = inf;
  d.record.leftAxis.increment = 1e-300;
  d.record.bottomAxis.minimum = -1e308;
  d.record.bottomAxis.maximum = 1e308;
  d.record.titleFont.size = 100000;
  d.record.legendFont.size = -5;
  d.record.bevelWidth = 1 << 30;
  // Kinds 0 to 12, one past the highest code in the previous test, so an unknown kind is loaded
  // too.
  for (std::int32_t kind = 0; kind <= 12; ++kind) {
    chart::ChartSeries s;
    s.kind = kind;
    // Date x and right axis vary with the kind, so the odd values meet several axis combinations.
    s.xDates = kind % 2 == 0;
    s.rightAxis = kind % 3 == 0;
    s.line.penWidth = 1 << 30;
    s.point = {200, 1 << 30, -7};
    s.arrow = {1 << 30, -1, 1 << 30};
    s.shape = {false, 99, 99, 1 << 30, std::string(5000, 'x')};
    // A NaN x, values overflowing double (1e4000L), values near the double limit, and one ordinary
    // point.
    s.points = {{std::numeric_limits<long double>::quiet_NaN(), 1},
                {1e4000L, -1e4000L},
                {1e300L, -1e300L},
                {0, 0}};
    d.series.push_back(s);
  }
  // A date axis, which the second load gives the record's range.
  chart::ChartSeries dates;
  dates.xDates = true;
  dates.points = {{45123.5L, 1}, {45124.5L, 2}};
  d.series.push_back(dates);
  // A negative width and a huge height: a size no window can take.
  d.size = chart::ChartSize{-1, 1 << 30};
  const chart::Bytes bytes = chart::WriteChartFile(d);
  WriteBytes("odd.chr", bytes);
  ChartWindow w;
  const QSize before = w.view->size();
  MessageLog log;
  EXPECT_TRUE(LoadChartFile(w.chart, Path("odd.chr")));
  // Loaded twice: 13 odd series plus the date series make 14 per load, 28 in all.
  EXPECT_TRUE(LoadChartFile(w.chart, Path("odd.chr")));
  // Each load names what it left out, in one warning.
  const std::string left =
      "These settings of the file cannot be used and were not applied:\n"
      "title font size: 100000\n"
      "left axis scale: minimum nan, maximum inf\n"
      "bottom axis scale: minimum -1e+308, maximum 1e+308\n"
      "legend font size: -5\n"
      "bevel width: 1073741824";
  // One warning per load, both with the same text.
  ASSERT_EQ(log.messages.size(), 2u);
  for (const auto& message : log.messages) {
    EXPECT_EQ(message, std::pair(MessageKind::Warning, left));
  }
  // The bevel width 1 << 30 is listed as not applied, so the fresh chart's 0 stays.
  EXPECT_EQ(ChartBevelWidth(w.chart), 0);
  EXPECT_EQ(w.chart->series().size(), 28);
  const auto bottom = w.chart->axes(Qt::Horizontal);
  EXPECT_TRUE(std::any_of(bottom.begin(), bottom.end(), [](QAbstractAxis* axis) {
    return qobject_cast<QDateTimeAxis*>(axis) != nullptr;
  }));
  EXPECT_EQ(w.view->size(), before);  // an impossible size is ignored
  // A small window after the loads, so the extreme ranges are laid out and drawn at a real size.
  w.window.resize(400, 300);
  EXPECT_FALSE(w.view->grab().isNull());
  // No axis or other label may show an infinity or NaN as text.
  for (const QString& label : LabelTexts(w.chart)) {
    EXPECT_FALSE(label.contains("inf") || label.contains("nan")) << label.toStdString();
  }
}

// Formats from a file reach the axis only as the description read from them:
// "%.99999f" would ask for gigabytes, "%x%x%x%p" print stack values.
TEST_F(ChartFilesQtTest, SettingsFileFormatsAreReadNotPassedOn) {
  chart::ChartPropRec record = SampleRecord();
  record.leftAxis.valuesFormat = "%.99999f";
  record.bottomAxis.valuesFormat = "%x%x%x%p";
  record.bottomAxis.minimum = 20;  // above its maximum: left out
  record.bottomAxis.maximum = 10;
  WriteBytes("hostile.gsf", chart::WriteSettingsFile(record, chart::kAllParts));
  ChartWindow w;
  // A range before loading, so the checks below can see that the refused bottom scale left it
  // alone.
  w.bottom->setRange(1, 4);
  MessageLog log;
  ASSERT_TRUE(LoadChartSetting(w.chart, Path("hostile.gsf")));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].second,
            "These settings of the file cannot be used and were not applied:\n"
            "left axis values format \"%.99999f\": a precision above 15\n"
            "bottom axis scale: minimum 20, maximum 10\n"
            "bottom axis values format \"%x%x%x%p\": %x shows no number of an axis");
  // Both unusable formats give the axes their default labels, not the text from the file.
  EXPECT_EQ(w.left->labelFormat(), "");
  EXPECT_EQ(w.bottom->labelFormat(), "");
  // The bottom scale was left out, so the axis stays automatic with its earlier 1..4.
  EXPECT_TRUE(AxisAutomatic(w.bottom));
  EXPECT_EQ(w.bottom->min(), 1);
  EXPECT_EQ(w.bottom->max(), 4);
  // The text stays as written: saved again, the formats come back unchanged.
  ASSERT_TRUE(SaveChartSetting(w.chart, Path("again.gsf"), chart::kAllParts));
  const auto again = chart::ReadSettingsFile(Bytes("again.gsf"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->record.leftAxis.valuesFormat, "%.99999f");
  EXPECT_EQ(again->record.bottomAxis.valuesFormat, "%x%x%x%p");
  EXPECT_FALSE(w.view->grab().isNull());

  // Text around the number is drawn as written, "%" and "°" included.
  record = SampleRecord();
  record.leftAxis.valuesFormat = "0.0 °C";
  record.bottomAxis.valuesFormat = "%.1f%%";
  WriteBytes("units.gsf", chart::WriteSettingsFile(record, chart::kAllParts));
  log.messages.clear();
  ASSERT_TRUE(LoadChartSetting(w.chart, Path("units.gsf")));
  EXPECT_TRUE(log.messages.empty());
  QCoreApplication::processEvents();  // the layout the new formats asked for
  EXPECT_FALSE(w.view->grab().isNull());
  const QStringList labels = LabelTexts(w.chart);
  // "0.0 °C" on the left minimum 10 draws "10.0 °C"; "%.1f%%" on the bottom minimum -3 draws
  // "-3.0%".
  EXPECT_TRUE(labels.contains("10.0 °C")) << labels.join('|').toStdString();
  EXPECT_TRUE(labels.contains("-3.0%")) << labels.join('|').toStdString();
}

// OK returns the boxes as ticked; Cancel returns every part whatever the boxes show.
TEST(ChartTypeUseDialogTest, OkGivesTheBoxesCancelGivesAll) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TChartTypeUseDialog>([](TChartTypeUseDialog& d) {
    EXPECT_EQ(d.windowTitle(), "Chart Type Use");
    EXPECT_EQ(d.Box(12)->text(), "Bevel");
    Child<QPushButton>(&d, "btnSetAllOff")->click();
    // Box 2 and box 14 are the title font and colour entries, as the expected value below shows.
    Child<QCheckBox>(&d, "cbUse2")->setChecked(true);
    Child<QCheckBox>(&d, "cbUse14")->setChecked(true);
    Child<QPushButton>(&d, "btnOK")->click();
  });
  prompts.OnDialog<TChartTypeUseDialog>([](TChartTypeUseDialog& d) {
    // All boxes cleared and then cancelled: the cleared boxes have no effect.
    Child<QPushButton>(&d, "btnSetAllOff")->click();
    Child<QPushButton>(&d, "btnCancel")->click();
  });
  chart::ChartTypeUse expected{};
  expected[chart::kUseTitleFont] = expected[chart::kUseColor] = true;
  EXPECT_EQ(DefineChartTypeUse(), expected);
  EXPECT_EQ(DefineChartTypeUse(), chart::kAllParts);
}

}  // namespace
}  // namespace xylor

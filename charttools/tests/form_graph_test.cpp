// The graph window: one per process, its look, and the image it saves.
#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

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
      {"own extension kept, format from the filter", "c.png", GraphFileFormat::Pdf, "c.png",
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

}  // namespace
}  // namespace xylor

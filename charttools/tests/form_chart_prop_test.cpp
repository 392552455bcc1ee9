// The chart property editor offscreen, on the graph window's chart: what it
// shows when activated, the series list and its buttons, the series menu
// acting on the chart, the data export and the hooks to other tools.
#include "charttools/editor/form_chart_prop.h"
#include "charttools/chart_files/chart_document.h"
#include "charttools/chart_look.h"
#include "charttools/chart_series_kinds.h"
#include "charttools/chart_settings.h"
#include "charttools/editor/chart_look.h"
#include "charttools/editor/chart_prop_hooks.h"
#include "charttools/editor/series_tools.h"
#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/qdate_values.h"
#include "common/ui/message_box_sink.h"
#include "common/ui/tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGraphicsItemGroup>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPercentBarSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <functional>

namespace xylor {
namespace {

using namespace chartedit;
using testing::Child;
using testing::ScriptedPrompts;

// 1 Apr 2023 as a date value (days since 30 Dec 1899).
constexpr double kApril1 = 45017;

// Each test gets a graph window with two date lines, G (width 2, three points) and T (dashed, two
// points), opened in the editor through the window's properties button; every message shown to the
// user is collected as text.
class FormChartPropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink keeps only the text; the kind is dropped.
    previousSink_ = SetMessageSink([this](MessageKind, const std::string& text) {
      messages_.append(QString::fromStdString(text));
    });
    // A title with a line break and angle brackets, which the editor must show as plain text.
    SetGraphTitle("Development\n<station> 7");
    g_ = AddGraphLine(2, Qt::red, "G", Qt::SolidLine, true);
    // G has points on 1, 2 and 3 April, T on 1 and 2 April, so the bottom axis spans 1 to 3 April.
    AppendGraphPoints(g_, {{DateValueToChartX(kApril1), 0.25},
                           {DateValueToChartX(kApril1 + 1), 1.5},
                           {DateValueToChartX(kApril1 + 2), 2.0}});
    t_ = AddGraphLine(1, Qt::blue, "T", Qt::DashLine, true);
    AppendGraphPoints(t_, {{DateValueToChartX(kApril1), 10}, {DateValueToChartX(kApril1 + 1), 12}});
    chart_ = FormGraph->Chart();
    ChartAxis(chart_, Qt::AlignBottom)->setTitleText("Date");
    ChartAxis(chart_, Qt::AlignLeft)->setTitleText("Index");
    // The button opens the editor, and the global FormChartProp is the editor bound to this chart.
    Child<QPushButton>(FormGraph, "BtnProperties")->click();
    editor_ = FormChartProp;
    ASSERT_NE(editor_, nullptr);
    list_ = Child<QListWidget>(editor_, "ListSeries");
  }
  void TearDown() override {
    // Hooks and features go back to their defaults so one test's settings do not reach the next.
    ChartPropertyHooks() = ChartPropHooks{};
    SetChartPropFeatures({});
    if (FormChartProp != nullptr) {
      // The editor is only hidden; the next SetUp opens the same editor again.
      FormChartProp->hide();
    }
    if (FormGraph != nullptr) {
      FormGraph->close();
      // Runs the deferred deletions the close scheduled, so the next graph window starts from
      // nothing.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SetMessageSink(previousSink_);
  }

  // A new graph window with the two series, and the editor on it.
  void Fresh() {
    // Used inside case loops so each case starts from the same G and T at rows 0 and 1.
    TearDown();
    SetUp();
  }

  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < list_->count(); ++i) {
      entries.append(list_->item(i)->text());
    }
    return entries;
  }
  // ClearAndSelect drops any earlier selection, so the row becomes the only selected and focused
  // one.
  void Select(int row) { list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }
  // Runs a series menu entry on the focused series, as the user would: only
  // an entry the menu shows can be chosen.
  void Run(const char* action) {
    // The menu is built for the focused series; without a focused row it is null.
    QMenu* menu = editor_->PrepareSeriesMenu();
    ASSERT_NE(menu, nullptr) << "no series menu";
    auto* found = menu->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(found, nullptr) << action;
    ASSERT_TRUE(Shown(menu, found)) << action << " is not shown";
    found->trigger();
  }
  // An action counts as shown only if it and every submenu between it and the top menu are
  // visible.
  static bool Shown(QMenu* top, QAction* action) {
    if (!action->isVisible()) {
      return false;
    }
    // Walks up the action's parents to the top menu, checking each submenu's own menu action.
    for (QObject* p = action->parent(); p != nullptr && p != top; p = p->parent()) {
      if (auto* menu = qobject_cast<QMenu*>(p); menu && !menu->menuAction()->isVisible()) {
        return false;
      }
    }
    return true;
  }
  // The question before series are deleted, answered OK or Cancel.
  static void Confirm(ScriptedPrompts& prompts, const QString& start, bool ok = true) {
    // The question is checked by its start only, so the rest of the text can name series freely.
    prompts.OnDialog<QMessageBox>([start, ok](QMessageBox& box) {
      EXPECT_TRUE(box.text().startsWith(start)) << box.text().toStdString();
      box.button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    });
  }
  void DeleteAll() {
    ScriptedPrompts prompts;
    Confirm(prompts, "Delete all");
    Child<QPushButton>(editor_, "BtnDeleteAll")->click();
  }
  // Typing into an edit and leaving it.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    // Marked as modified, as typing does, before editingFinished is sent.
    edit->setModified(true);
    emit edit->editingFinished();
  }
  // An input box answer that also checks what the box asked.
  static std::function<void(QInputDialog&)> Answer(QString caption, QString label, QString start,
                                                   QString typed) {
    // Checks the caption, label and start text before typing the answer and pressing OK.
    return [=](QInputDialog& box) {
      EXPECT_EQ(box.windowTitle(), caption);
      EXPECT_EQ(box.labelText(), label);
      EXPECT_EQ(box.textValue(), start);
      box.setTextValue(typed);
      box.accept();
    };
  }

  MessageSink previousSink_;
  QStringList messages_;
  QLineSeries* g_ = nullptr;
  QLineSeries* t_ = nullptr;
  QChart* chart_ = nullptr;
  TFormChartProp* editor_ = nullptr;
  QListWidget* list_ = nullptr;
};

TEST_F(FormChartPropTest, ActivationShowsTheChart) {
  EXPECT_EQ(editor_->Chart(), chart_);
  // Kept on top of other windows and at least 325 pixels wide.
  EXPECT_GE(editor_->minimumWidth(), 325);
  EXPECT_TRUE(editor_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Child<QPlainTextEdit>(editor_, "MemoTitle")->toPlainText(), "Development\n<station> 7");
  EXPECT_TRUE(Child<QCheckBox>(editor_, "CheckTitleVisible")->isChecked());
  EXPECT_EQ(Child<QComboBox>(editor_, "ComboTitleAlign")->currentText(), "center");
  EXPECT_TRUE(Child<QCheckBox>(editor_, "CheckLeftAuto")->isChecked());
  EXPECT_FALSE(Child<QLineEdit>(editor_, "EditLeftMin")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(editor_, "EditLeftTitle")->text(), "Index");
  EXPECT_EQ(Child<QLineEdit>(editor_, "EditBottomTitle")->text(), "Date");
  // A date axis shows its range as dates.
  EXPECT_EQ(Child<QLineEdit>(editor_, "EditBottomMin")->text(), FormatShortDate(kApril1));
  EXPECT_EQ(Child<QLineEdit>(editor_, "EditBottomMax")->text(), FormatShortDate(kApril1 + 2));
  EXPECT_TRUE(Child<QCheckBox>(editor_, "CheckLegendVisible")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(editor_, "CheckBevel")->isChecked());
  // Each entry reads "index Kind: title".
  EXPECT_EQ(Entries(), (QStringList{"0 Line: G", "1 Line: T"}));
  // Nothing is focused yet, so both move buttons are off and there is no series menu or context
  // menu.
  EXPECT_FALSE(Child<QToolButton>(editor_, "BtnUp")->isEnabled());
  EXPECT_FALSE(Child<QToolButton>(editor_, "BtnDown")->isEnabled());
  EXPECT_EQ(editor_->PrepareSeriesMenu(), nullptr);
  EXPECT_EQ(list_->contextMenuPolicy(), Qt::NoContextMenu);

  // A change made elsewhere shows at the next activation.
  chart_->legend()->setVisible(false);
  SetChartTitleAlignment(chart_, Qt::AlignRight);
  // FormActivate reads the chart again, so changes made outside the editor show up.
  editor_->FormActivate();
  EXPECT_FALSE(Child<QCheckBox>(editor_, "CheckLegendVisible")->isChecked());
  EXPECT_EQ(Child<QComboBox>(editor_, "ComboTitleAlign")->currentText(), "right");
  // Activation alone raises no message.
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
}

// With the graph window closed and its chart gone, activation warns once and hides the editor.
TEST_F(FormChartPropTest, WithoutAChartItWarnsAndCloses) {
  FormGraph->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  editor_->FormActivate();
  EXPECT_EQ(messages_, QStringList{"No initialization of the form"});
  EXPECT_FALSE(editor_->isVisible());
}

TEST_F(FormChartPropTest, ChartControlsChangeTheChart) {
  auto* memo = Child<QPlainTextEdit>(editor_, "MemoTitle");
  memo->setPlainText("One\nTwo & three");
  memo->document()->setModified(true);  // as typing does
  QFocusEvent leave(QEvent::FocusOut);
  // Leaving the memo commits its text to the chart.
  QCoreApplication::sendEvent(memo, &leave);
  EXPECT_EQ(ChartTitleLines(chart_), (QStringList{"One", "Two & three"}));

  Child<QCheckBox>(editor_, "CheckTitleVisible")->click();
  // A hidden title clears the chart's title text while the lines are kept for later.
  EXPECT_TRUE(chart_->title().isEmpty());
  EXPECT_EQ(ChartTitleLines(chart_), (QStringList{"One", "Two & three"}));
  Child<QCheckBox>(editor_, "CheckTitleVisible")->click();
  // Shown again, the lines are joined with "<br>" and "&" is escaped as "&amp;".
  EXPECT_EQ(chart_->title(), "One<br>Two &amp; three");

  // Qt centres the title at every layout; a left title stays at the plot
  // area's left edge, also after the window was resized, the title changed or
  // the frame grew.
  auto* align = Child<QComboBox>(editor_, "ComboTitleAlign");
  align->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, so the signal is sent as a user's choice would send
  // it; index 1 is left alignment.
  emit align->activated(1);
  FormGraph->resize(FormGraph->width() + 80, FormGraph->height());
  QCoreApplication::processEvents();
  SetGraphTitle("One more");
  Child<QCheckBox>(editor_, "CheckBevel")->click();
  QCoreApplication::processEvents();
  QGraphicsTextItem* title = nullptr;
  for (QGraphicsItem* item : chart_->childItems()) {
    auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
    if (text != nullptr && text->toPlainText().startsWith("One")) {
      title = text;
    }
  }
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(ChartTitleAlignment(chart_), Qt::AlignLeft);
  // The title's x lies within half a pixel of the plot area's left edge.
  EXPECT_NEAR(title->pos().x(), chart_->plotArea().left(), 0.5);

  Child<QCheckBox>(editor_, "CheckLeftGrid")->click();
  EXPECT_FALSE(ChartAxis(chart_, Qt::AlignLeft)->isGridLineVisible());
  Child<QCheckBox>(editor_, "CheckBorder")->click();
  EXPECT_TRUE(ChartBorderVisible(chart_));
  // Only setText, without editingFinished, and the width changes: this edit acts on each change of
  // its text.
  Child<QLineEdit>(editor_, "EditLegendWidth")->setText("60");
  EXPECT_EQ(LegendColorWidth(chart_), 60);

  ScriptedPrompts prompts;
  prompts.OnDialog<QColorDialog>([](QColorDialog& d) {
    d.setCurrentColor(QColor(255, 255, 224));
    d.accept();
  });
  // The scripted colour dialog answers the colour button.
  Child<QPushButton>(editor_, "BtnChartColor")->click();
  EXPECT_EQ(ChartColor(chart_), QColor(255, 255, 224));
}

TEST_F(FormChartPropTest, FixedAxisRangeAndBadNumbers) {
  auto* automatic = Child<QCheckBox>(editor_, "CheckLeftAuto");
  auto* min = Child<QLineEdit>(editor_, "EditLeftMin");
  auto* max = Child<QLineEdit>(editor_, "EditLeftMax");
  automatic->click();
  ASSERT_TRUE(min->isEnabled());
  auto type = [](QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
  };
  // The maximum is typed first: 40, then -5 below it.
  type(max, "40");
  type(min, "-5");
  auto* axis = qobject_cast<QValueAxis*>(ChartAxis(chart_, Qt::AlignLeft));
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->min(), -5);
  EXPECT_EQ(axis->max(), 40);
  // New points do not move a fixed axis.
  t_->append(DateValueToChartX(kApril1 + 3), 100);
  EXPECT_EQ(axis->max(), 40);

  // A bad number is reported with the typed text; both the axis and the edit keep 40.
  type(max, "forty");
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_.value(0).contains("forty")) << messages_.value(0).toStdString();
  EXPECT_EQ(axis->max(), 40);
  EXPECT_EQ(max->text(), "40");
  // An end whose span would be infinite is refused.
  type(min, "-1e308");
  EXPECT_EQ(messages_.value(1), "'-1e308' is beyond what an axis can show");
  EXPECT_EQ(axis->min(), -5);

  // Back to automatic: the axis holds every point again.
  automatic->click();
  EXPECT_GE(axis->max(), 100);
  EXPECT_FALSE(min->isEnabled());
}

// Each time the box is ticked the width steps up by 1 from 1 to 5 and then starts again; unticking
// always gives 0.
TEST_F(FormChartPropTest, BevelStepsItsWidth) {
  auto* bevel = Child<QCheckBox>(editor_, "CheckBevel");
  std::vector<int> widths;
  for (int i = 0; i < 6; ++i) {
    bevel->click();  // on
    widths.push_back(ChartBevelWidth(chart_));
    bevel->click();  // off
    EXPECT_EQ(ChartBevelWidth(chart_), 0);
  }
  // Six ticks give 1, 2, 3, 4, 5 and then 1 again.
  EXPECT_EQ(widths, (std::vector<int>{1, 2, 3, 4, 5, 1}));
}

TEST_F(FormChartPropTest, UpDownAndDeleteAll) {
  auto* up = Child<QToolButton>(editor_, "BtnUp");
  auto* down = Child<QToolButton>(editor_, "BtnDown");
  Select(0);
  EXPECT_FALSE(up->isEnabled());
  EXPECT_TRUE(down->isEnabled());
  // G moves below T in the chart's series list and in the editor's list, and the focus follows it
  // to row 1.
  down->click();
  EXPECT_EQ(chart_->series(), (QList<QAbstractSeries*>{t_, g_}));
  EXPECT_EQ(Entries(), (QStringList{"0 Line: T", "1 Line: G"}));
  EXPECT_EQ(list_->currentRow(), 1);
  EXPECT_TRUE(up->isEnabled());
  EXPECT_FALSE(down->isEnabled());
  // Still drawn on its axes and listed in the legend.
  EXPECT_EQ(g_->attachedAxes().size(), 2);
  EXPECT_EQ(chart_->legend()->markers(g_).size(), 1);
  // Up puts G back at the head, undoing the move.
  up->click();
  EXPECT_EQ(chart_->series(), (QList<QAbstractSeries*>{g_, t_}));

  DeleteAll();
  EXPECT_TRUE(chart_->series().isEmpty());
  EXPECT_EQ(list_->count(), 0);
}

// "Editor" stands in for a chart package's own editor: the focused series'
// points in a table, applied on OK only when every cell is a number.
TEST_F(FormChartPropTest, EditorEditsThePointsOfTheFocusedSeries) {
  const QList<QPointF> before = t_->points();
  Select(1);
  ScriptedPrompts prompts;
  // Row 1, column 1 is T's second y, 12; the dialog replaces it and presses OK.
  auto edit = [](const QString& y) {
    return [y](QDialog& dialog) {
      auto* grid = Child<QTableWidget>(&dialog, "GridPoints");
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(grid->rowCount(), 2);
      EXPECT_EQ(grid->item(1, 1)->text(), "12");
      grid->item(1, 1)->setText(y);
      dialog.accept();
    };
  };
  // "12,x" is not a number: nothing applies and one message is shown.
  prompts.OnDialog<QDialog>(edit("12,x"));
  Child<QPushButton>(editor_, "BtnEditor")->click();
  EXPECT_EQ(t_->points(), before);
  EXPECT_EQ(messages_.size(), 1);
  prompts.OnDialog<QDialog>(edit("14"));
  Child<QPushButton>(editor_, "BtnEditor")->click();
  // Only the edited cell changes; the first point is as before.
  EXPECT_EQ(t_->points().value(1).y(), 14);
  EXPECT_EQ(t_->points().value(0), before.value(0));
}

// One menu entry: the prompts it raises, the check on G and the chart, the list's first entry
// afterwards, and the expected message.
struct MenuCase {
  const char* id;
  const char* action;
  std::function<void(ScriptedPrompts&)> answer;  // the questions the entry asks
  std::function<void(QLineSeries* g, QChart* chart)> check;
  QString entry;    // the list entry afterwards
  QString message;  // shown to the user, if any
};

TEST_F(FormChartPropTest, SeriesMenuActsOnTheFocusedSeries) {
  const MenuCase cases[] = {
      {"colour", "ActColor",
       [](ScriptedPrompts& p) {
         p.OnDialog<QColorDialog>([](QColorDialog& d) {
           d.setCurrentColor(Qt::darkGreen);
           d.accept();
         });
       },
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->color(), QColor(Qt::darkGreen)); }, "0 Line: G",
       ""},
      {"width", "ActLineWidth",
       [](ScriptedPrompts& p) {
         p.OnDialog<QInputDialog>(Answer("Line series [0] G", "Pen width", "2", "5"));
       },
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->pen().width(), 5); }, "0 Line: G", ""},
      {"width_not_a_number", "ActLineWidth",
       [](ScriptedPrompts& p) {
         // "five" is not an integer: the width stays 2 and the message names the text.
         p.OnDialog<QInputDialog>(Answer("Line series [0] G", "Pen width", "2", "five"));
       },
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->pen().width(), 2); }, "0 Line: G",
       "'five' is not a valid integer value"},
      {"style_dot", "ActLineStyle2", nullptr,
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->pen().style(), Qt::DotLine); }, "0 Line: G", ""},
      {"rename", "ActRename",
       [](ScriptedPrompts& p) {
         p.OnDialog<QInputDialog>(Answer("Rename", "Series title [0]", "G", "Growth"));
       },
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->name(), "Growth"); }, "0 Line: Growth", ""},
      {"rename_cancelled", "ActRename",
       [](ScriptedPrompts& p) { p.OnDialog<QInputDialog>([](QInputDialog& d) { d.reject(); }); },
       [](QLineSeries* g, QChart*) { EXPECT_EQ(g->name(), "G"); }, "0 Line: G", ""},
      {"inactive", "ActActiveNo", nullptr,
       [](QLineSeries* g, QChart*) { EXPECT_FALSE(g->isVisible()); }, "0 Line: G", ""},
      {"not_in_legend", "ActLegendNo", nullptr,
       [](QLineSeries* g, QChart* chart) {
         // The legend marker hides, and SeriesInLegend agrees.
         EXPECT_FALSE(chart->legend()->markers(g).value(0)->isVisible());
         EXPECT_FALSE(SeriesInLegend(chart, g));
       },
       "0 Line: G", ""},
      {"delete", "ActDelete", [](ScriptedPrompts& p) { Confirm(p, "Delete the series \"G\"?"); },
       [](QLineSeries*, QChart* chart) { EXPECT_EQ(chart->series().size(), 1); }, "0 Line: T", ""},
  };
  // Each case starts from a fresh graph with G focused at row 0.
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.id);
    Fresh();
    messages_.clear();
    Select(0);
    {
      ScriptedPrompts prompts;
      if (c.answer) {
        c.answer(prompts);
      }
      Run(c.action);
    }
    c.check(g_, chart_);
    EXPECT_EQ(list_->item(0)->text(), c.entry);
    EXPECT_EQ(messages_, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
  }
}

TEST_F(FormChartPropTest, MenuShowsTheEntriesOfTheKind) {
  Select(1);  // T: a line of two points
  QMenu* menu = editor_->PrepareSeriesMenu();
  ASSERT_NE(menu, nullptr);
  auto shown = [&](const char* name) {
    return Shown(menu, menu->findChild<QAction*>(QString::fromLatin1(name)));
  };
  EXPECT_TRUE(shown("ActLineStyle1"));
  EXPECT_TRUE(menu->findChild<QAction*>("ActLineStyle1")->isChecked());  // dashed
  EXPECT_FALSE(shown("ActPointToArrow"));
  EXPECT_FALSE(shown("ActBarWidth"));
  EXPECT_FALSE(shown("ActArrowWidth"));
  EXPECT_FALSE(shown("ActBasicStatistics"));  // needs more than two points
  EXPECT_FALSE(shown("ActMerge"));
  // With a focused series the list offers its own context menu.
  EXPECT_EQ(list_->contextMenuPolicy(), Qt::CustomContextMenu);
  // A second selected row makes merging possible.
  list_->item(0)->setSelected(true);
  menu = editor_->PrepareSeriesMenu();
  EXPECT_TRUE(shown("ActMerge"));
}

TEST_F(FormChartPropTest, BarLook) {
  // Clears G and T so the bar series is at row 0.
  DeleteAll();
  auto* bars = new QBarSeries;
  auto* set = new QBarSet("B");
  set->append({1, 2, 3});
  bars->append(set);
  bars->setName("Bars");
  chart_->addSeries(bars);
  // An unnamed line lists with an empty title after the colon.
  chart_->addSeries(new QLineSeries);
  editor_->FormActivate();
  EXPECT_EQ(Entries(), (QStringList{"0 Bar: Bars", "1 Line: "}));
  Select(0);
  ScriptedPrompts prompts;
  // The box starts at 0, the width the bars have so far.
  prompts.OnDialog<QInputDialog>(Answer("Bar width", "Size in pixels", "0", "0"));
  Run("ActBarWidth");
  EXPECT_EQ(BarWidthPixels(bars), 0);  // 0 leaves the width alone
  prompts.OnDialog<QInputDialog>(Answer("Bar width", "Size in pixels", "0", "12"));
  Run("ActBarWidth");
  EXPECT_EQ(BarWidthPixels(bars), 12);
  // Marked bars show their value labels.
  Run("ActBarMarked");
  EXPECT_TRUE(bars->isLabelsVisible());
  Run("ActBarBrush6");
  EXPECT_EQ(set->brush().style(), Qt::CrossPattern);

  // Stacking draws with another series class in the same place.
  Run("ActStacking2");
  // The stacked series holds the same bar set and keeps the name, labels and width; the list and
  // its focus stay the same.
  auto* stacked = qobject_cast<QStackedBarSeries*>(chart_->series().value(0));
  ASSERT_NE(stacked, nullptr);
  EXPECT_EQ(stacked->barSets(), QList<QBarSet*>{set});
  EXPECT_EQ(stacked->name(), "Bars");
  EXPECT_TRUE(stacked->isLabelsVisible());
  EXPECT_EQ(BarWidthPixels(stacked), 12);
  EXPECT_EQ(Entries(), (QStringList{"0 Bar: Bars", "1 Line: "}));
  EXPECT_EQ(list_->currentRow(), 0);
  // Rebuilding the menu shows the current stacking mode ticked.
  editor_->PrepareSeriesMenu();
  EXPECT_TRUE(editor_->findChild<QAction*>("ActStacking2")->isChecked());
  Run("ActStacking5");  // self stack: still stacked, the mode is kept
  EXPECT_EQ(chart_->series().value(0), stacked);
  EXPECT_EQ(BarStacking(stacked), 5);
  // Mode 3 is drawn as a percent bar series.
  Run("ActStacking3");
  EXPECT_NE(qobject_cast<QPercentBarSeries*>(chart_->series().value(0)), nullptr);
  Run("ActStacking1");
  // Mode 1 draws a plain bar series again, with stacking 1.
  EXPECT_EQ(chart_->series().value(0)->type(), QAbstractSeries::SeriesTypeBar);
  EXPECT_EQ(BarStacking(qobject_cast<QAbstractBarSeries*>(chart_->series().value(0))), 1);
}

TEST_F(FormChartPropTest, WithoutChartFilesAndStacking) {
  // Chart files and bar stacking are turned off; settings files stay.
  SetChartPropFeatures({.chartFiles = false, .barStacking = false});
  auto* bars = new QBarSeries;
  bars->append(new QBarSet("B"));
  chart_->addSeries(bars);
  editor_->FormActivate();
  EXPECT_FALSE(Child<QPushButton>(editor_, "BtnLoadChart")->isVisibleTo(editor_));
  EXPECT_TRUE(Child<QPushButton>(editor_, "BtnLoadSetting")->isVisibleTo(editor_));
  // G and T sit at rows 0 and 1, so the bars are row 2.
  Select(2);
  QMenu* menu = editor_->PrepareSeriesMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Shown(menu, menu->findChild<QAction*>("ActBarWidth")));
  // The bar width entry stays, the stacking entries go.
  EXPECT_FALSE(Shown(menu, menu->findChild<QAction*>("ActStacking2")));
  // With the features restored, activation shows the chart file button again.
  SetChartPropFeatures({});
  editor_->FormActivate();
  EXPECT_TRUE(Child<QPushButton>(editor_, "BtnLoadChart")->isVisibleTo(editor_));
}

TEST_F(FormChartPropTest, SaveDataWritesDatesAndPointDecimals) {
  const QLocale previous;
  // German is the default locale, so dates are written as German short dates while numbers keep
  // "." as their decimal point.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Select(0);
  ScriptedPrompts prompts;
  QString filter;
  prompts.OnSaveFileName([&](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save series data as");
    filter = filters.value(0);
    // A name without extension gets ".csv" from the first filter.
    return Prompts::SaveChoice{dir.filePath("g"), 0};
  });
  Run("ActSaveData");
  EXPECT_EQ(filter, "Semicolon delimited (*.csv)");
  QFile file(dir.filePath("g.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Header quoted from the axis title and series name, semicolons between fields, CR LF after
  // every line.
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            "\"Date\";\"G\"\r\n01.04.2023;0.25\r\n02.04.2023;1.5\r\n03.04.2023;2\r\n");
  file.close();

  {
    // Values read back to the same doubles, however many digits that takes.
    const double exact[] = {0.1 + 0.2, 1.0 / 3, 1e-300, 2460000.5 + 1.0 / 24, -123456.789e200};
    g_->clear();
    for (int i = 0; i < 5; ++i) {
      g_->append(DateValueToChartX(kApril1 + i), exact[i]);
    }
    prompts.OnSaveFileName([&](const QString&, const QStringList&) {
      return Prompts::SaveChoice{dir.filePath("h.csv"), 0};
    });
    Run("ActSaveData");
    QFile again(dir.filePath("h.csv"));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // The header and five lines of points.
    const QStringList lines = QString::fromUtf8(again.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 5; ++i) {
      // strtod reads in the C locale, so the "." decimal point is checked as well.
      EXPECT_EQ(std::strtod(lines[i + 1].section(';', 1).toLatin1().constData(), nullptr), exact[i])
          << lines[i + 1].toStdString();
    }
    again.close();
    QFile::remove(dir.filePath("h.csv"));
  }
  // Values read back to the same doubles, as the graph's CSV does.
  const QList<QPointF> exact = {{1.0 / 3, 0.1 + 0.2}, {1e-20, 123456789.12345678}};
  // R is added without the trailing argument given to G and T, and its x comes back as a plain
  // number.
  AppendGraphPoints(AddGraphLine(1, Qt::green, "R", Qt::SolidLine), exact);
  editor_->FormActivate();
  // R is the third series, at row 2.
  Select(2);
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("r.csv"), 0};
  });
  Run("ActSaveData");
  QFile numbers(dir.filePath("r.csv"));
  ASSERT_TRUE(numbers.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(numbers.readAll()).split("\r\n");
  ASSERT_EQ(lines.size(), 4);  // header, two points, the end of the last line
  for (int i = 0; i < 2; ++i) {
    const QStringList xy = lines[i + 1].split(';');
    ASSERT_EQ(xy.size(), 2);
    EXPECT_EQ(QLocale::c().toDouble(xy[0]), exact[i].x()) << xy[0].toStdString();
    EXPECT_EQ(QLocale::c().toDouble(xy[1]), exact[i].y()) << xy[1].toStdString();
  }
  numbers.close();
  QFile::remove(dir.filePath("r.csv"));

  // A file that cannot be written is reported and nothing is left behind.
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("missing/g.csv"), 0};
  });
  Run("ActSaveData");
  // The locale is restored before the asserts, so a failure below does not leave German as the
  // default.
  QLocale::setDefault(previous);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("Cannot write")) << messages_[0].toStdString();
  // h.csv and r.csv were removed above and the failed write left nothing, so only g.csv remains.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"g.csv"});
}

TEST_F(FormChartPropTest, MergeAppendsInListOrder) {
  auto* c = AddGraphLine(1, Qt::green, "C", Qt::SolidLine, true);
  AppendGraphPoints(c, {{DateValueToChartX(kApril1 + 5), 7}});
  editor_->FormActivate();
  // The expected points: G's, then T's, then C's, in list order.
  const QList<QPointF> expected = g_->points() + t_->points() + c->points();
  // Selected from the last up: list order still decides.
  list_->setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
  list_->item(0)->setSelected(true);
  list_->item(1)->setSelected(true);
  {
    ScriptedPrompts prompts;
    Confirm(prompts, "Merge 3 series into \"G\"?");
    Run("ActMerge");
  }
  // Only G is left, holding every point.
  EXPECT_EQ(chart_->series(), QList<QAbstractSeries*>{g_});
  EXPECT_EQ(g_->points(), expected);
  EXPECT_EQ(Entries(), QStringList{"0 Line: G"});
}

TEST_F(FormChartPropTest, PointToArrowAndArrowCommands) {
  DeleteAll();
  auto* points = new QScatterSeries;
  points->setName("P");
  // Two points, (1,3) and (2,-1), become arrows below.
  points->append({{1, 3}, {2, -1}});
  chart_->addSeries(points);
  editor_->FormActivate();
  EXPECT_EQ(Entries(), QStringList{"0 Point: P"});
  Select(0);
  Run("ActPointStyle6");
  EXPECT_EQ(points->markerShape(), QScatterSeries::MarkerShapeStar);
  ScriptedPrompts prompts;
  // The box starts at the current size; only the horizontal size changes.
  const QString start = QString::number(PointerHorizSize(points));
  prompts.OnDialog<QInputDialog>(
      Answer("Point series [0] P", "Horizontal size of marks", start, "9"));
  Run("ActPointHSize");
  EXPECT_EQ(PointerHorizSize(points), 9);
  EXPECT_EQ(PointerVertSize(points), start.toInt());
  editor_->PrepareSeriesMenu();
  EXPECT_TRUE(editor_->findChild<QAction*>("ActPointStyle6")->isChecked());

  const QString caption = "Arrow common parameters";
  // "1" followed by the locale's decimal point and "0", as the multiplier box shows it.
  const QString one = "1" + QString(QLocale().decimalPoint()) + "0";
  // Four boxes in this order: origin x, origin y, multiplier, line width.
  prompts.OnDialog<QInputDialog>(Answer(caption, "Origin - X", "0", "0"));
  prompts.OnDialog<QInputDialog>(Answer(caption, "Origin - Y", "0", "0"));
  prompts.OnDialog<QInputDialog>(Answer(caption, "Multiplier", one, "2"));
  prompts.OnDialog<QInputDialog>(Answer(caption, "Line width", "1", "2"));
  Run("ActPointToArrow");
  ASSERT_EQ(chart_->series().size(), 1);
  auto* arrow = qobject_cast<ArrowSeries*>(chart_->series().first());
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(Entries(), QStringList{"0 Arrow: P"});
  // Each arrow starts at the origin 0,0 and ends at its point times 2: (1,3) gives (2,6), (2,-1)
  // gives (4,-2).
  EXPECT_EQ(arrow->points(), (QList<QPointF>{{0, 0}, {0, 0}}));
  EXPECT_EQ(arrow->EndOf(0), QPointF(2, 6));
  EXPECT_EQ(arrow->EndOf(1), QPointF(4, -2));
  EXPECT_EQ(arrow->PenWidth(), 2);
  EXPECT_EQ(arrow->HeadWidth(), 8);
  // Arrows are left out of the legend.
  EXPECT_FALSE(SeriesInLegend(chart_, arrow));

  Select(0);
  // Line width 3 gives a head height of 12.
  prompts.OnDialog<QInputDialog>(Answer(caption, "Line width", "2", "3"));
  Run("ActArrowWidth");
  EXPECT_EQ(arrow->HeadHeight(), 12);
  // The new multiplier 0.5 scales the current ends: (2,6) becomes (1,3) and (4,-2) becomes (2,-1).
  prompts.OnDialog<QInputDialog>(Answer(caption, "Multiplier", one, "0.5"));
  Run("ActArrowMultiplier");
  EXPECT_EQ(arrow->EndOf(0), QPointF(1, 3));
  EXPECT_EQ(arrow->EndOf(1), QPointF(2, -1));
}

TEST_F(FormChartPropTest, ChartShapeCommands) {
  auto* shape = new ChartShapeSeries;
  shape->setName("S");
  shape->append({{45017 * 864e5, 1}, {45018 * 864e5, 2}});
  shape->SetText("a");
  // An image brush, so the shape has a bitmap to clear.
  shape->SetShapeBrush(QBrush(QImage(4, 4, QImage::Format_RGB32)));
  chart_->addSeries(shape);
  editor_->FormActivate();
  EXPECT_EQ(list_->item(2)->text(), "2 Shape: S");
  Select(2);
  QMenu* menu = editor_->PrepareSeriesMenu();
  EXPECT_TRUE(Shown(menu, menu->findChild<QAction*>("ActShapeClearBitmap")));
  Run("ActShapeClearBitmap");
  Run("ActTransparentYes");
  Run("ActShapeBrush7");
  Run("ActOutlineOff");
  ScriptedPrompts prompts;
  // The text dialog shows the current text, and the two typed lines come back joined with CR LF.
  prompts.OnDialog<QDialog>([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Edit chart shape text");
    auto* memo = Child<QPlainTextEdit>(&dialog, "MemoLines");
    EXPECT_EQ(memo->toPlainText(), "a");
    memo->setPlainText("first\nsecond");
    dialog.accept();
  });
  Run("ActShapeText");
  EXPECT_TRUE(shape->Transparent());
  EXPECT_EQ(shape->ShapeBrush().style(), Qt::DiagCrossPattern);
  EXPECT_EQ(shape->ShapePen().style(), Qt::NoPen);
  EXPECT_EQ(shape->Text(), "first\r\nsecond");
  // Without a bitmap there is nothing to clear.
  menu = editor_->PrepareSeriesMenu();
  // The bitmap was cleared, so the entry is no longer shown.
  EXPECT_FALSE(Shown(menu, menu->findChild<QAction*>("ActShapeClearBitmap")));
  EXPECT_TRUE(menu->findChild<QAction*>("ActTransparentYes")->isChecked());
}

TEST_F(FormChartPropTest, ToolsOfOtherWindowsGoThroughHooks) {
  Select(0);
  // With no hook installed each tool only says it is not available.
  Run("ActBasicStatistics");
  Run("ActYTransformation");
  EXPECT_EQ(messages_, (QStringList{"Basic statistics is not available",
                                    "Y value transformation is not available"}));
  QAbstractSeries* seen = nullptr;
  // The hook receives the focused series; TearDown clears it again.
  ChartPropertyHooks().basicStatistics = [&](QWidget*, QChart*, QAbstractSeries* s) { seen = s; };
  Run("ActBasicStatistics");
  EXPECT_EQ(seen, g_);
}

// The settings and chart file buttons: the editor asks the name (and for
// settings the parts to keep) and shows what loading set.
TEST_F(FormChartPropTest, SettingsAndChartFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ScriptedPrompts prompts;
  prompts.OnSaveFileName([&](const QString& caption, const QStringList& filters) {
    EXPECT_EQ(caption, "Save setting to file");
    EXPECT_EQ(filters, QStringList{"Setting file (*.gsf)"});
    // "look" gets the ".gsf" extension.
    return Prompts::SaveChoice{dir.filePath("look"), 0};
  });
  // The parts dialog is accepted as it opens, and the file has the same 3006 bytes as a file saved
  // with flags.
  prompts.OnDialog<TChartTypeUseDialog>([](TChartTypeUseDialog& d) { d.accept(); });
  Child<QPushButton>(editor_, "BtnSaveSetting")->click();
  EXPECT_EQ(QFileInfo(dir.filePath("look.gsf")).size(), 3006);

  // The legend is hidden after saving, so loading must show it again in both the chart and the
  // checkbox.
  chart_->legend()->setVisible(false);
  prompts.OnOpenFileName([&](const QString& caption, const QStringList&) {
    EXPECT_EQ(caption, "Load setting from file");
    return dir.filePath("look.gsf");
  });
  Child<QPushButton>(editor_, "BtnLoadSetting")->click();
  EXPECT_TRUE(chart_->legend()->isVisible());
  EXPECT_TRUE(Child<QCheckBox>(editor_, "CheckLegendVisible")->isChecked());

  prompts.OnSaveFileName([&](const QString&, const QStringList& filters) {
    EXPECT_EQ(filters, QStringList{"Complete chart with data (*.chr)"});
    return Prompts::SaveChoice{dir.filePath("whole"), 0};
  });
  Child<QPushButton>(editor_, "BtnSaveChart")->click();
  prompts.OnOpenFileName(
      [&](const QString&, const QStringList&) { return dir.filePath("whole.chr"); });
  // Save then load of the whole chart on the same chart.
  Child<QPushButton>(editor_, "BtnLoadChart")->click();
  // Loading adds the file's series to those on the chart.
  EXPECT_EQ(Entries(), (QStringList{"0 Line: G", "1 Line: T", "2 Line: G", "3 Line: T"}));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

  // A read-only chart file stays as it is, and the user hears why; a link
  // to a chart file stays a link, and the file it names gets the chart.
  const qint64 size = QFileInfo(dir.filePath("whole.chr")).size();
  // Read-only for everyone: the save must fail without touching the file.
  ASSERT_TRUE(QFile::setPermissions(dir.filePath("whole.chr"), QFileDevice::ReadOwner |
                                                                   QFileDevice::ReadGroup |
                                                                   QFileDevice::ReadOther));
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("whole.chr"), 0};
  });
  Child<QPushButton>(editor_, "BtnSaveChart")->click();
  ASSERT_EQ(messages_.size(), 1);
  // The message gives the file's permissions.
  EXPECT_TRUE(messages_[0].contains("read-only (permissions 0444)")) << messages_[0].toStdString();
  EXPECT_EQ(QFileInfo(dir.filePath("whole.chr")).size(), size);

  ASSERT_TRUE(QFile(dir.filePath("named.chr")).open(QIODevice::WriteOnly));
  // link.chr is a symbolic link to the empty named.chr.
  ASSERT_TRUE(QFile::link("named.chr", dir.filePath("link.chr")));
  prompts.OnSaveFileName([&](const QString&, const QStringList&) {
    return Prompts::SaveChoice{dir.filePath("link.chr"), 0};
  });
  Child<QPushButton>(editor_, "BtnSaveChart")->click();
  // The save through the link raises no new message.
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_TRUE(QFileInfo(dir.filePath("link.chr")).isSymLink());
  // The chart went into the file the link names, which is now larger than the earlier chart file.
  EXPECT_GT(QFileInfo(dir.filePath("named.chr")).size(), size);
}

// The ends of a date axis are typed and shown as dates (the user's short
// format or ISO, with a time when there is one); the chart keeps date values.
TEST_F(FormChartPropTest, DateAxisEndsAreDates) {
  auto* min = Child<QLineEdit>(editor_, "EditBottomMin");
  auto* max = Child<QLineEdit>(editor_, "EditBottomMax");
  Child<QCheckBox>(editor_, "CheckBottomAuto")->click();
  ASSERT_TRUE(min->isEnabled());
  QAbstractAxis* axis = ChartAxis(chart_, Qt::AlignBottom);
  // ISO form: 10 April is kApril1 + 9.
  Type(max, "2023-04-10");
  EXPECT_EQ(AxisMaximum(axis), kApril1 + 9);
  Type(min, FormatShortDate(kApril1 - 2) + " 12:00");
  // Two days before 1 April at noon: kApril1 - 2 + 0.5 = kApril1 - 1.5.
  EXPECT_EQ(AxisMinimum(axis), kApril1 - 1.5);
  // The minimum has a time of day and is shown with it; the maximum has none.
  EXPECT_EQ(min->text(), FormatShortDate(kApril1 - 2) + " 12:00");
  EXPECT_EQ(max->text(), FormatShortDate(kApril1 + 9));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

  // A plain number is not a date on a date axis: refused, and the edit shows the last date again.
  Type(max, "45030");
  EXPECT_EQ(messages_, QStringList{"'45030' is not a valid date"});
  EXPECT_EQ(AxisMaximum(axis), kApril1 + 9);
  EXPECT_EQ(max->text(), FormatShortDate(kApril1 + 9));
  // The record holds the typed ends as date values.
  chart::ChartPropRec record;
  GetChartPropRec(chart_, record);
  EXPECT_EQ(record.bottomAxis.minimum, kApril1 - 1.5);
  EXPECT_EQ(record.bottomAxis.maximum, kApril1 + 9);
}

// A typed format reaches the axis as the description read from it; one that
// cannot be used gives the default labels and says why.
TEST_F(FormChartPropTest, TypedValuesFormat) {
  auto* format = Child<QLineEdit>(editor_, "EditLeftFormat");
  auto* axis = qobject_cast<QValueAxis*>(ChartAxis(chart_, Qt::AlignLeft));
  ASSERT_NE(axis, nullptr);
  Type(format, "0.0 °C");
  // The graph writes its numbers in the user's locale: Qt takes the text
  // around the number as it stands.
  EXPECT_EQ(axis->labelFormat(), QString::fromUtf8("%.1f °C"));
  EXPECT_TRUE(messages_.isEmpty());
  // Each unusable format gives the default labels, while the stored text stays as typed.
  for (const char* bad : {"%.99999f", "%x%x%x%p", "%n"}) {
    Type(format, bad);
    EXPECT_EQ(axis->labelFormat(), "") << bad;
    EXPECT_EQ(AxisValuesFormat(axis), bad);
  }
  EXPECT_EQ(messages_,
            (QStringList{"The values format \"%.99999f\" cannot be used (a precision above 15); "
                         "the axis shows its default labels.",
                         "The values format \"%x%x%x%p\" cannot be used (%x shows no number of "
                         "an axis); the axis shows its default labels.",
                         "The values format \"%n\" cannot be used (%n shows no number of an "
                         "axis); the axis shows its default labels."}));
  // The chart still draws after each refused format.
  EXPECT_FALSE(FormGraph->grab().isNull());
  messages_.clear();
  Type(format, "%.2f");
  EXPECT_EQ(axis->labelFormat(), "%.2f");
  Type(format, "");
  EXPECT_EQ(AxisValuesFormat(axis), "");
  EXPECT_FALSE(axis->labelFormat().contains("2f"));  // the default labels again
  EXPECT_TRUE(messages_.isEmpty());
  // A date axis takes date formats.
  Type(Child<QLineEdit>(editor_, "EditBottomFormat"), "0.00");
  EXPECT_EQ(messages_, QStringList{"The values format \"0.00\" cannot be used (no date in it); "
                                   "the axis shows its default labels."});
}

// The axis groups act on the axes the series are drawn on, not on an unused
// first axis of the side.
TEST_F(FormChartPropTest, AxisGroupsActOnTheSeriesAxes) {
  // A chart of its own with two bottom axes; the series is drawn on the second.
  QChart chart;
  auto* unused = new QValueAxis;
  unused->setRange(0, 1);
  chart.addAxis(unused, Qt::AlignBottom);
  auto* used = new QValueAxis;
  used->setRange(100, 200);
  chart.addAxis(used, Qt::AlignBottom);
  auto* y = new QValueAxis;
  chart.addAxis(y, Qt::AlignLeft);
  auto* series = new QLineSeries;
  series->append(150, 1);
  chart.addSeries(series);
  series->attachAxis(used);
  series->attachAxis(y);
  // ShowChartProp binds the editor to this chart and returns it.
  ASSERT_EQ(ShowChartProp(&chart), editor_);
  auto* min = Child<QLineEdit>(editor_, "EditBottomMin");
  // The editor shows the used axis's 100, not the unused axis's 0.
  EXPECT_EQ(min->text(), "100");
  Child<QCheckBox>(editor_, "CheckBottomAuto")->click();
  EXPECT_FALSE(AxisAutomatic(used));
  EXPECT_TRUE(AxisAutomatic(unused));
  // Typing changes only the axis the series is drawn on.
  Type(min, "120");
  EXPECT_EQ(used->min(), 120);
  EXPECT_EQ(unused->min(), 0);
  Type(Child<QLineEdit>(editor_, "EditBottomFormat"), "0.0");
  EXPECT_EQ(used->labelFormat(), "%.1f");
  EXPECT_EQ(unused->labelFormat(), "");
  // Without series the side's first axis is meant.
  chart.removeSeries(series);
  delete series;
  editor_->FormActivate();
  // Without series the first bottom axis's 0 is shown.
  EXPECT_EQ(min->text(), "0");
  // Bound back to the graph's chart, since this local chart goes at the end of the test.
  editor_->Bind(chart_);
}

// A warning raised by the editor opens over the editor (which stays on top),
// even when another window was active a moment before.
TEST_F(FormChartPropTest, FileWarningsBelongToTheEditor) {
  QTemporaryDir dir;
  QFile file(dir.filePath("short.gsf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 100 zero bytes, fewer than a settings record needs, so loading warns.
  file.write(QByteArray(100, '\0'));
  file.close();
  // Messages now open as message boxes, so the dialog below catches the warning.
  InstallMessageBoxSink();
  // The graph window is active when the load starts.
  QApplication::setActiveWindow(FormGraph);
  ScriptedPrompts prompts;
  prompts.OnOpenFileName([&](const QString&, const QStringList&) { return file.fileName(); });
  prompts.OnDialog<QMessageBox>([this](QMessageBox& box) {
    // The box's parent is the editor, not the active graph window.
    EXPECT_EQ(box.parentWidget(), editor_);
    EXPECT_EQ(box.text(), "Error of chart properties");
    box.accept();
  });
  Child<QPushButton>(editor_, "BtnLoadSetting")->click();
}

// The legend title is drawn above the legend's entries, one point larger than
// their font, and comes back into the editor.
TEST_F(FormChartPropTest, LegendTitleIsDrawnAboveTheEntries) {
  Type(Child<QLineEdit>(editor_, "EditLegendTitle"), "Stations");
  EXPECT_EQ(LegendTitle(chart_), "Stations");
  // The legend widens for the title, is laid out again, the title placed.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(FormGraph->grab().isNull());
    QCoreApplication::processEvents();
  }
  QLegend* legend = chart_->legend();
  QGraphicsSimpleTextItem* title = nullptr;
  QGraphicsItem* entries = nullptr;
  // The title is the legend's simple text item; the entries are its item group.
  for (QGraphicsItem* item : legend->childItems()) {
    if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item)) {
      title = text;
    } else if (qgraphicsitem_cast<QGraphicsItemGroup*>(item) != nullptr) {
      entries = item;
    }
  }
  ASSERT_NE(title, nullptr);
  ASSERT_NE(entries, nullptr);
  EXPECT_EQ(title->text(), "Stations");
  EXPECT_TRUE(title->isVisible());
  // One point larger than the legend's own font.
  EXPECT_EQ(title->font().pointSizeF(), legend->font().pointSizeF() + 1);
  const QRectF titleRect = title->sceneBoundingRect();
  const QRectF entriesRect = entries->mapRectToScene(entries->childrenBoundingRect());
  // The title's bottom lies at most half a pixel below the top of the entries.
  EXPECT_LE(titleRect.bottom(), entriesRect.top() + 0.5);
  EXPECT_TRUE(legend->sceneBoundingRect().contains(titleRect)) << "title outside the legend";

  // Activation reads the legend title back into the edit.
  editor_->FormActivate();
  EXPECT_EQ(Child<QLineEdit>(editor_, "EditLegendTitle")->text(), "Stations");
  Type(Child<QLineEdit>(editor_, "EditLegendTitle"), "");
  // An empty title hides the title item.
  EXPECT_FALSE(title->isVisible());
}

// What the user sees of the chart: series with their points, the border
// and the left axis scale.
QString ChartState(QChart* chart) {
  // Compared as text, so any change to the border, left scale or points shows as a difference.
  QString state = ChartBorderVisible(chart) ? "border" : "no border";
  QAbstractAxis* left = ChartAxis(chart, Qt::AlignLeft);
  state += QStringLiteral(" left %1 %2..%3")
               .arg(AxisAutomatic(left) ? "auto" : "fixed")
               .arg(AxisMinimum(left))
               .arg(AxisMaximum(left));
  for (QAbstractSeries* series : chart->series()) {
    state += " | " + series->name();
    if (auto* xy = qobject_cast<QXYSeries*>(series)) {
      for (const QPointF& p : xy->points()) {
        // Seventeen significant digits keep every double distinct, so an undo that is off by a
        // rounding fails.
        state += QStringLiteral(" (%1;%2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
      }
    }
  }
  return state;
}

// Each change of the editor is undone and redone; deleting and merging ask
// first, and a "Cancel" changes nothing and leaves nothing to undo.
TEST_F(FormChartPropTest, UndoAndRedoEveryChange) {
  const struct {
    const char* id;
    std::function<void()> change;
    // How many undo steps the change takes: fixing the axis and typing its maximum are two.
    int steps;
  } cases[] = {
      {"delete",
       [this] {
         Select(0);
         ScriptedPrompts prompts;
         Confirm(prompts, "Delete the series \"G\"?");
         Run("ActDelete");
       },
       1},
      {"delete all", [this] { DeleteAll(); }, 1},
      {"merge",
       [this] {
         Select(0);
         list_->item(1)->setSelected(true);
         ScriptedPrompts prompts;
         Confirm(prompts, "Merge 2 series");
         Run("ActMerge");
       },
       1},
      {"rename",
       [this] {
         Select(1);
         ScriptedPrompts prompts;
         prompts.OnDialog<QInputDialog>(Answer("Rename", "Series title [1]", "T", "Temp"));
         Run("ActRename");
       },
       1},
      {"left axis fixed, then its maximum",
       [this] {
         Child<QCheckBox>(editor_, "CheckLeftAuto")->click();
         Type(Child<QLineEdit>(editor_, "EditLeftMax"), "40");
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Fresh();
    auto* undo = Child<QPushButton>(editor_, "BtnUndo");
    auto* redo = Child<QPushButton>(editor_, "BtnRedo");
    EXPECT_FALSE(undo->isEnabled());
    const QString before = ChartState(chart_);
    c.change();
    const QString after = ChartState(chart_);
    ASSERT_NE(after, before);
    // Undoing every step returns to the state before, with nothing more to undo; redoing returns
    // to the state after, with nothing more to redo.
    for (int i = 0; i < c.steps; ++i) {
      ASSERT_TRUE(undo->isEnabled());
      undo->click();
    }
    EXPECT_EQ(ChartState(chart_), before);
    EXPECT_FALSE(undo->isEnabled());
    for (int i = 0; i < c.steps; ++i) {
      ASSERT_TRUE(redo->isEnabled());
      redo->click();
    }
    EXPECT_EQ(ChartState(chart_), after);
    EXPECT_FALSE(redo->isEnabled());
  }

  Fresh();
  const QString before = ChartState(chart_);
  // Each question is answered Cancel: the chart stays as it was and nothing is left to undo.
  for (const char* question : {"Delete all", "Delete the series", "Merge"}) {
    ScriptedPrompts prompts;
    Confirm(prompts, question, false);
    Select(0);
    if (QString(question) == "Delete all") {
      Child<QPushButton>(editor_, "BtnDeleteAll")->click();
    } else {
      // The second row is selected only for merging, so the delete acts on G alone.
      list_->item(1)->setSelected(QString(question) == "Merge");
      Run(QString(question) == "Merge" ? "ActMerge" : "ActDelete");
    }
  }
  EXPECT_EQ(ChartState(chart_), before);
  EXPECT_FALSE(editor_->CanUndo());
}

// The last 20 changes and more can be undone, in the reverse order.
TEST_F(FormChartPropTest, UndoGoesBackManySteps) {
  auto* border = Child<QCheckBox>(editor_, "CheckBorder");
  QStringList states{ChartState(chart_)};
  // 25 border toggles, each state recorded.
  for (int i = 0; i < 25; ++i) {
    border->click();
    states << ChartState(chart_);
  }
  // The first undo returns to states[24], the last to states[0].
  for (int i = 24; i >= 0; --i) {
    ASSERT_TRUE(editor_->CanUndo()) << i;
    editor_->Undo();
    EXPECT_EQ(ChartState(chart_), states[i]);
  }
  EXPECT_FALSE(editor_->CanUndo());
  // Redo after undoing all the way gives back the first toggle, states[1].
  editor_->Redo();
  EXPECT_EQ(ChartState(chart_), states[1]);
}

}  // namespace
}  // namespace xylor

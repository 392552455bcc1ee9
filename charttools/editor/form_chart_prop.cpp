/*
 * Builds and runs the one chart property window: title, legend, axis and chart controls beside a
 * series list with a context menu of series commands. ShowChartProp creates the window once, binds
 * it to a chart and refills every control from that chart through FormActivate, which blocks the
 * controls' signals while it writes them. Each control's handler changes the chart at once. A
 * later Commit runs after every click, finished edit, title-alignment choice or menu command; it
 * snapshots the whole chart as a chart document and, when that differs, pushes the previous
 * snapshot onto a bounded undo stack. Undo and Redo rebuild the chart from a stored snapshot.
 * Series commands act on the focused series, the list's current row while it is selected, found
 * through listed_, which holds the chart's series in list order.
 */
#include "charttools/editor/form_chart_prop.h"

#include "charttools/chart_files/axis_format.h"
#include "charttools/chart_files/settings_check.h"
#include "charttools/chart_look.h"
#include "charttools/chart_series_kinds.h"
#include "charttools/chart_settings.h"
#include "charttools/editor/chart_look.h"
#include "charttools/editor/chart_prop_hooks.h"
#include "charttools/editor/series_tools.h"
#include "charttools/form_graph.h"
#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>
#include <vector>

namespace xylor {

using namespace chartedit;

// The window ShowChartProp reuses; the destructor sets it back to null when that window goes.
TFormChartProp* FormChartProp = nullptr;

namespace {

constexpr int kMinimumWidth = 325;
constexpr QSize kStartSize(760, 560);

// An entry's position is the style index handed to SetLinePenStyleIndex, so reordering changes
// which style each entry sets; the "&" makes the digit the entry's keyboard accelerator.
const char* const kLineStyles[] = {"&1 Solid",        "&2 Dash",  "&3 Dot",         "&4 Dash dot",
                                   "&5 Dash dot dot", "&6 Clear", "&7 Inside frame"};
// An entry's position is the index given to SetPointerStyle and read back through PointerStyle to
// mark the entry.
const char* const kPointStyles[] = {"&1 Rectangle",     "&2 Circle",  "&3 Triangle",
                                    "&4 Down triangle", "&5 Cross",   "&6 Diagonal cross",
                                    "&7 Star",          "&8 Diamond", "&9 Small dot"};
// Shared by the chart shape and bar brush submenus; an entry's position goes to BrushClick as the
// brush code.
const char* const kBrushes[] = {"&1 Solid",
                                "&2 Clear",
                                "&3 Horizontal",
                                "&4 Vertical",
                                "&5 Forward diagonal",
                                "&6 Backward diagonal",
                                "&7 Cross",
                                "&8 Diag cross"};
// An entry's position is the stacking mode passed to SetBarStacking and compared with BarStacking
// when the submenu is marked.
const char* const kStackings[] = {"No stack",     "Side",     "Stacked",
                                  "Stacked 100%", "Side all", "Self stack"};

// Joins two Latin-1 parts into an object name; for example, Name("Edit", "Left") followed by "Min"
// gives "EditLeftMin".
QString Name(const char* prefix, const char* rest) {
  return QString::fromLatin1(prefix) + QString::fromLatin1(rest);
}

// A general real in the user's format, as the edits show numbers.
QString RealText(double value) {
  return FloatToStr(value);
}

// Gives "1.0" written with the locale's decimal separator, for example "1,0" where the separator
// is a comma, so the multiplier prompt starts at one in the form the user types numbers.
QString DefaultMultiplier() {
  return QStringLiteral("1") + QLocale().decimalPoint() + QStringLiteral("0");
}

// Tells the user, as an information message, that a tool whose hook slot is empty cannot run.
void NotAvailable(const QString& command) {
  ShowMessage(MessageKind::Information,
              (command + QStringLiteral(" is not available")).toStdString());
}

// A "Font" button no wider than its text, so the edits beside it keep the room.
QPushButton* FontButton(QWidget* parent, const QString& name) {
  auto* button = new QPushButton(QStringLiteral("Font"), parent);
  button->setObjectName(name);
  // The width is fixed at the text's advance plus 24 pixels for the button's frame and padding, so
  // the layout never stretches it.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
  return button;
}

// Checks the action at index in a group of exclusive style actions.
void CheckOnly(const QList<QAction*>& actions, int index) {
  // Unchecks every other action; an index outside 0..size-1, such as -1, leaves all of them
  // unchecked.
  for (int i = 0; i < actions.size(); ++i) {
    actions[i]->setChecked(i == index);
  }
}

// Default-constructed until SetChartPropFeatures replaces it; read anew at each FormActivate
// (chart-file group) and each PrepareSeriesMenu (stacking submenu).
ChartPropFeatures& Features() {
  static ChartPropFeatures features;
  return features;
}

}  // namespace

// Replaces the whole set at once; an open window shows the change at its next activation or menu
// opening.
void SetChartPropFeatures(const ChartPropFeatures& features) {
  Features() = features;
}

// Binds before showing so the refresh sees the new chart. FormActivate is called directly because
// a window that is already active gets no new WindowActivate, and event() refreshes only on that.
TFormChartProp* ShowChartProp(QChart* chart) {
  if (FormChartProp == nullptr) {
    FormChartProp = new TFormChartProp;
    DeleteWithApplication(FormChartProp);
  }
  FormChartProp->Bind(chart);
  FormChartProp->show();
  FormChartProp->raise();
  FormChartProp->FormActivate();
  return FormChartProp;
}

// Qt::Window makes the form a top-level window even with a parent; the stay-on-top hint keeps it
// above other windows.
TFormChartProp::TFormChartProp(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormChartProp"));
  setWindowTitle(QStringLiteral("Chart properties"));
  setMinimumWidth(kMinimumWidth);
  resize(kStartSize);

  // The sides are set before the axis groups are built, because AxisOf finds each group's axis by
  // this side.
  left_.side = Qt::AlignLeft;
  bottom_.side = Qt::AlignBottom;
  // Title and legend fill column 0, the left and bottom axis groups take columns 1 and 2 over two
  // rows, the series group spans rows 2 to 4 of those columns, and the stretched row 4 takes the
  // spare height.
  auto* grid = new QGridLayout(this);
  grid->addWidget(BuildTitleGroup(), 0, 0);
  grid->addWidget(BuildLegendGroup(), 1, 0);
  grid->addWidget(BuildAxisGroup(left_, QStringLiteral("Left axis"), "Left"), 0, 1, 2, 1);
  grid->addWidget(BuildAxisGroup(bottom_, QStringLiteral("Bottom axis"), "Bottom"), 0, 2, 2, 1);
  grid->addWidget(BuildChartGroup(), 2, 0);
  grid->addWidget(BuildSeriesGroup(), 2, 1, 3, 2);
  groupChartFile_ = BuildChartFileGroup();
  grid->addWidget(groupChartFile_, 3, 0);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  // The menu must exist before the commit wiring below, which connects its actions; the selection
  // state then sets the arrows and the context menu for the empty list.
  BuildSeriesMenu();
  UpdateSelectionState();

  // Every change the user makes here ends in a click, a finished edit or a
  // menu command: each is one step to undo. These run after the controls'
  // own handlers, so the change is already on the chart.
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    // Undo and Redo manage the stacks themselves and start with their own Commit. Check boxes and
    // tool buttons are buttons too; Qt emits clicked only on a click, never from setChecked, so
    // refilling the controls commits nothing.
    if (button != BtnUndo && button != BtnRedo) {
      connect(button, &QAbstractButton::clicked, this, &TFormChartProp::Commit);
    }
  }
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    // This also covers the legend width: it is applied at each keystroke, but becomes one undo
    // step when its editing finishes.
    connect(edit, &QLineEdit::editingFinished, this, &TFormChartProp::Commit);
  }
  // The combo box and the title memo are neither buttons nor line edits; the memo commits in
  // TitleLeave instead.
  connect(ComboTitleAlign, &QComboBox::activated, this, &TFormChartProp::Commit);
  // The search reaches the submenus' actions as well, since each submenu is created as a child of
  // the menu above it.
  for (QAction* action : menu_->findChildren<QAction*>()) {
    connect(action, &QAction::triggered, this, &TFormChartProp::Commit);
  }
  connect(BtnUndo, &QPushButton::clicked, this, &TFormChartProp::Undo);
  connect(BtnRedo, &QPushButton::clicked, this, &TFormChartProp::Redo);
  // The standard undo and redo keys act while this window is active.
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, &TFormChartProp::Undo);
  auto* redo = new QShortcut(QKeySequence::Redo, this);
  connect(redo, &QShortcut::activated, this, &TFormChartProp::Redo);
  // Both stacks are empty here, so both buttons start disabled.
  UpdateUndoButtons();
}

// Clears the shared pointer only when it points to this window, so deleting another instance
// leaves the reused one reachable.
TFormChartProp::~TFormChartProp() {
  if (FormChartProp == this) {
    FormChartProp = nullptr;
  }
}

QGroupBox* TFormChartProp::BuildTitleGroup() {
  auto* group = new QGroupBox(QStringLiteral("Title"), this);
  MemoTitle = new QPlainTextEdit(group);
  MemoTitle->setObjectName(QStringLiteral("MemoTitle"));
  // The height is three text lines plus 12 pixels of frame; for example, a line spacing of 16
  // gives 60 pixels.
  MemoTitle->setFixedHeight(MemoTitle->fontMetrics().lineSpacing() * 3 + 12);
  // A plain text edit has no editingFinished; the filter catches its focus loss so TitleLeave can
  // apply and commit the lines.
  MemoTitle->installEventFilter(this);
  CheckTitleVisible = new QCheckBox(QStringLiteral("visible"), group);
  CheckTitleVisible->setObjectName(QStringLiteral("CheckTitleVisible"));
  ComboTitleAlign = new QComboBox(group);
  ComboTitleAlign->setObjectName(QStringLiteral("ComboTitleAlign"));
  // The entry order is the index order used by kAlign below and by FormActivate when it picks the
  // entry.
  ComboTitleAlign->addItems(
      {QStringLiteral("center"), QStringLiteral("left"), QStringLiteral("right")});
  BtnTitleFont = FontButton(group, QStringLiteral("BtnTitleFont"));

  auto* layout = new QGridLayout(group);
  layout->addWidget(MemoTitle, 0, 0, 1, 3);
  layout->addWidget(CheckTitleVisible, 1, 0);
  layout->addWidget(ComboTitleAlign, 1, 1);
  layout->addWidget(BtnTitleFont, 1, 2);
  layout->setColumnStretch(1, 1);

  // Each handler does nothing while no chart is bound.
  connect(CheckTitleVisible, &QCheckBox::toggled, this, [this](bool on) {
    if (chart_) {
      SetChartTitleVisible(chart_, on);
    }
  });
  connect(ComboTitleAlign, &QComboBox::activated, this, [this](int index) {
    static const Qt::Alignment kAlign[] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight};
    if (chart_) {
      // clamp keeps the table index inside 0..2 whatever index the signal brings.
      SetChartTitleAlignment(chart_, kAlign[std::clamp(index, 0, 2)]);
    }
  });
  connect(BtnTitleFont, &QPushButton::clicked, this, [this]() {
    if (!chart_) {
      return;
    }
    QFont font = chart_->titleFont();
    // EditFont answers false on cancel, and the chart then keeps its font.
    if (EditFont(font, QStringLiteral("Title font"))) {
      chart_->setTitleFont(font);
    }
  });
  return group;
}

QGroupBox* TFormChartProp::BuildAxisGroup(AxisControls& axis, const QString& caption,
                                          const char* prefix) {
  // The prefix names every control; for the left axis that gives "GroupLeftAxis", "CheckLeftAuto"
  // and "EditLeftMin". The widgets are kept in the AxisControls the caller passes.
  axis.group = new QGroupBox(caption, this);
  axis.group->setObjectName(Name("Group", prefix) + QStringLiteral("Axis"));
  // Captures by reference, which holds only while this function runs; the lambda is not stored.
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(axis.group);
    e->setObjectName(Name("Edit", prefix) + QString::fromLatin1(name));
    return e;
  };
  axis.automatic = new QCheckBox(QStringLiteral("automatic"), axis.group);
  axis.automatic->setObjectName(Name("Check", prefix) + QStringLiteral("Auto"));
  axis.minimum = edit("Min");
  axis.maximum = edit("Max");
  axis.increment = edit("Inc");
  axis.format = edit("Format");
  axis.format->setPlaceholderText(QStringLiteral("automatic"));
  axis.format->setMaxLength(int(chart::kMaxFormatLength));  // what a file holds
  axis.format->setToolTip(
      QStringLiteral("Numbers: 0.00, #,##0.0, 0.0E+00, %.2f, %g, with text around "
                     "(0.0 °C); dates: dd.mm.yyyy hh:nn"));
  axis.title = edit("Title");
  axis.labelsFont = FontButton(axis.group, Name("Btn", prefix) + QStringLiteral("LabelsFont"));
  axis.titleFont = FontButton(axis.group, Name("Btn", prefix) + QStringLiteral("TitleFont"));
  axis.grid = new QCheckBox(QStringLiteral("visible"), axis.group);
  axis.grid->setObjectName(Name("Check", prefix) + QStringLiteral("Grid"));

  auto* form = new QFormLayout(axis.group);
  form->addRow(axis.automatic);
  form->addRow(QStringLiteral("Minimum"), axis.minimum);
  form->addRow(QStringLiteral("Maximum"), axis.maximum);
  form->addRow(QStringLiteral("Increment"), axis.increment);
  auto* format = new QHBoxLayout;
  format->addWidget(axis.format, 1);
  format->addWidget(axis.labelsFont);
  form->addRow(QStringLiteral("Format"), format);
  auto* title = new QHBoxLayout;
  title->addWidget(axis.title, 1);
  title->addWidget(axis.titleFont);
  form->addRow(QStringLiteral("Title"), title);
  form->addRow(QStringLiteral("Grid"), axis.grid);
  // Wires the controls to the axis only after all of them exist.
  ConnectAxis(axis);
  return axis.group;
}

void TFormChartProp::ConnectAxis(AxisControls& axis) {
  // The lambdas keep a pointer to the form's own AxisControls member, which lives as long as the
  // form and its connections.
  AxisControls* a = &axis;
  connect(a->automatic, &QCheckBox::toggled, this, [this, a](bool on) { ApplyAutomatic(*a, on); });
  // Minimum, maximum and increment share one path; only the setter handed in differs.
  connect(a->minimum, &QLineEdit::editingFinished, this,
          [this, a]() { SetAxisNumber(*a, a->minimum, &SetAxisMinimum); });
  connect(a->maximum, &QLineEdit::editingFinished, this,
          [this, a]() { SetAxisNumber(*a, a->maximum, &SetAxisMaximum); });
  connect(a->increment, &QLineEdit::editingFinished, this,
          [this, a]() { SetAxisNumber(*a, a->increment, &SetAxisIncrement); });
  connect(a->format, &QLineEdit::editingFinished, this, [this, a]() { FormatLeave(*a); });
  // The title is applied as soon as its editing finishes, even when it is unchanged.
  connect(a->title, &QLineEdit::editingFinished, this, [this, a]() {
    if (QAbstractAxis* axis = AxisOf(*a)) {
      axis->setTitleText(a->title->text());
    }
  });
  connect(a->labelsFont, &QPushButton::clicked, this, [this, a]() {
    QAbstractAxis* axis = AxisOf(*a);
    if (axis == nullptr) {
      return;
    }
    QFont font = axis->labelsFont();
    if (EditFont(font, QStringLiteral("Axis labels font"))) {
      axis->setLabelsFont(font);
    }
  });
  connect(a->titleFont, &QPushButton::clicked, this, [this, a]() {
    QAbstractAxis* axis = AxisOf(*a);
    if (axis == nullptr) {
      return;
    }
    QFont font = axis->titleFont();
    if (EditFont(font, QStringLiteral("Axis title font"))) {
      axis->setTitleFont(font);
    }
  });
  // toggled also fires on setChecked, but FormActivate blocks the box's signals while it refills
  // it.
  connect(a->grid, &QCheckBox::toggled, this, [this, a](bool on) {
    if (QAbstractAxis* axis = AxisOf(*a)) {
      axis->setGridLineVisible(on);
    }
  });
}

QGroupBox* TFormChartProp::BuildLegendGroup() {
  auto* group = new QGroupBox(QStringLiteral("Legend"), this);
  CheckLegendVisible = new QCheckBox(QStringLiteral("visible"), group);
  CheckLegendVisible->setObjectName(QStringLiteral("CheckLegendVisible"));
  EditLegendWidth = new QLineEdit(group);
  EditLegendWidth->setObjectName(QStringLiteral("EditLegendWidth"));
  EditLegendWidth->setMaximumWidth(60);
  EditLegendTitle = new QLineEdit(group);
  EditLegendTitle->setObjectName(QStringLiteral("EditLegendTitle"));
  BtnLegendFont = FontButton(group, QStringLiteral("BtnLegendFont"));

  auto* layout = new QGridLayout(group);
  layout->addWidget(CheckLegendVisible, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("width"), group), 0, 1, Qt::AlignRight);
  layout->addWidget(EditLegendWidth, 0, 2);
  layout->addWidget(new QLabel(QStringLiteral("title"), group), 1, 0);
  layout->addWidget(EditLegendTitle, 1, 1, 1, 2);
  layout->addWidget(BtnLegendFont, 2, 2);

  connect(CheckLegendVisible, &QCheckBox::toggled, this, [this](bool on) {
    if (chart_) {
      chart_->legend()->setVisible(on);
    }
  });
  // Applied on every keystroke. An empty field is skipped so it can be cleared before a new number
  // is typed. Text StrToInt cannot read shows its error in front of this window and changes
  // nothing.
  connect(EditLegendWidth, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!chart_ || text.isEmpty()) {
      return;
    }
    try {
      SetLegendColorWidth(chart_, StrToInt(text));
    } catch (const EConvertError& e) {
      const MessageBoxOwner owner(this);
      ShowMessage(MessageKind::Error, e.what());
    }
  });
  // The legend title is applied once editing finishes; SetLegendTitle keeps it with the chart.
  connect(EditLegendTitle, &QLineEdit::editingFinished, this, [this]() {
    if (chart_) {
      SetLegendTitle(chart_, EditLegendTitle->text());
    }
  });
  connect(BtnLegendFont, &QPushButton::clicked, this, &TFormChartProp::LegendFontClick);
  return group;
}

QGroupBox* TFormChartProp::BuildChartGroup() {
  auto* group = new QGroupBox(QStringLiteral("Chart"), this);
  BtnChartColor = new QPushButton(QStringLiteral("Color"), group);
  BtnChartColor->setObjectName(QStringLiteral("BtnChartColor"));
  CheckBorder = new QCheckBox(QStringLiteral("Chart border visible"), group);
  CheckBorder->setObjectName(QStringLiteral("CheckBorder"));
  CheckBevel = new QCheckBox(QStringLiteral("Bevel"), group);
  CheckBevel->setObjectName(QStringLiteral("CheckBevel"));
  BtnLoadSetting = new QPushButton(QStringLiteral("Load"), group);
  BtnLoadSetting->setObjectName(QStringLiteral("BtnLoadSetting"));
  BtnLoadSetting->setToolTip(QStringLiteral("Load setting from file"));
  BtnSaveSetting = new QPushButton(QStringLiteral("Save"), group);
  BtnSaveSetting->setObjectName(QStringLiteral("BtnSaveSetting"));
  BtnSaveSetting->setToolTip(QStringLiteral("Save setting to file"));
  auto* layout = new QGridLayout(group);
  layout->addWidget(BtnChartColor, 0, 0);
  layout->addWidget(CheckBevel, 0, 1);
  layout->addWidget(CheckBorder, 1, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Setting file"), group), 2, 0, 1, 2);
  layout->addWidget(BtnLoadSetting, 3, 0);
  layout->addWidget(BtnSaveSetting, 3, 1);

  connect(BtnChartColor, &QPushButton::clicked, this, &TFormChartProp::ChartColorClick);
  connect(CheckBorder, &QCheckBox::toggled, this, [this](bool on) {
    if (chart_) {
      SetChartBorderVisible(chart_, on);
    }
  });
  // Each switch on steps the bevel width, as SwitchBevel decides.
  connect(CheckBevel, &QCheckBox::toggled, this, &TFormChartProp::BevelClick);
  // false, false loads a setting file; the chart-file group passes true for complete chart files.
  connect(BtnLoadSetting, &QPushButton::clicked, this, [this]() { FileClick(false, false); });
  connect(BtnSaveSetting, &QPushButton::clicked, this, [this]() { FileClick(false, true); });
  return group;
}

QGroupBox* TFormChartProp::BuildChartFileGroup() {
  // Shown or hidden by the chartFiles feature at every activation.
  auto* group = new QGroupBox(QStringLiteral("Properties: Chart"), this);
  BtnLoadChart = new QPushButton(QStringLiteral("Load"), group);
  BtnLoadChart->setObjectName(QStringLiteral("BtnLoadChart"));
  BtnLoadChart->setToolTip(QStringLiteral("Load chart"));
  BtnSaveChart = new QPushButton(QStringLiteral("Save"), group);
  BtnSaveChart->setObjectName(QStringLiteral("BtnSaveChart"));
  BtnSaveChart->setToolTip(QStringLiteral("Save chart"));
  auto* layout = new QGridLayout(group);
  layout->addWidget(new QLabel(QStringLiteral("Chart with its data"), group), 0, 0, 1, 2);
  layout->addWidget(BtnLoadChart, 1, 0);
  layout->addWidget(BtnSaveChart, 1, 1);
  connect(BtnLoadChart, &QPushButton::clicked, this, [this]() { FileClick(true, false); });
  connect(BtnSaveChart, &QPushButton::clicked, this, [this]() { FileClick(true, true); });
  return group;
}

QGroupBox* TFormChartProp::BuildSeriesGroup() {
  auto* group = new QGroupBox(QStringLiteral("Series"), this);
  ListSeries = new QListWidget(group);
  ListSeries->setObjectName(QStringLiteral("ListSeries"));
  // Several entries may be selected, which Merge needs; the other commands use the focused entry
  // only.
  ListSeries->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListSeries->setToolTip(QStringLiteral("Right click for the series menu"));
  BtnUp = new QToolButton(group);
  BtnUp->setObjectName(QStringLiteral("BtnUp"));
  BtnUp->setArrowType(Qt::UpArrow);
  BtnUp->setToolTip(QStringLiteral("Move the series up"));
  BtnDown = new QToolButton(group);
  BtnDown->setObjectName(QStringLiteral("BtnDown"));
  BtnDown->setArrowType(Qt::DownArrow);
  BtnDown->setToolTip(QStringLiteral("Move the series down"));
  BtnDeleteAll = new QPushButton(QStringLiteral("Delete all"), group);
  BtnDeleteAll->setObjectName(QStringLiteral("BtnDeleteAll"));
  BtnDeleteAll->setToolTip(QStringLiteral("Delete all chart series"));
  BtnUndo = new QPushButton(QStringLiteral("Undo"), group);
  BtnUndo->setObjectName(QStringLiteral("BtnUndo"));
  BtnRedo = new QPushButton(QStringLiteral("Redo"), group);
  BtnRedo->setObjectName(QStringLiteral("BtnRedo"));
  BtnEditor = new QPushButton(QStringLiteral("Editor"), group);
  BtnEditor->setObjectName(QStringLiteral("BtnEditor"));
  BtnEditor->setToolTip(QStringLiteral("Edit the points of the series"));
  BtnClose = new QPushButton(QStringLiteral("Close"), group);
  BtnClose->setObjectName(QStringLiteral("BtnClose"));

  auto* arrows = new QVBoxLayout;
  arrows->addWidget(BtnUp);
  arrows->addWidget(BtnDown);
  arrows->addStretch();
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(BtnDeleteAll);
  buttons->addWidget(BtnEditor);
  buttons->addWidget(BtnUndo);
  buttons->addWidget(BtnRedo);
  buttons->addStretch();
  buttons->addWidget(BtnClose);
  auto* layout = new QHBoxLayout(group);
  layout->addWidget(ListSeries, 1);
  layout->addLayout(arrows);
  layout->addLayout(buttons);

  // Both signals can change whether the current row is also selected, and that decides the focused
  // series.
  connect(ListSeries, &QListWidget::itemSelectionChanged, this,
          &TFormChartProp::UpdateSelectionState);
  connect(ListSeries, &QListWidget::currentRowChanged, this, &TFormChartProp::UpdateSelectionState);
  // The context menu is requested only while UpdateSelectionState allows it. The position comes in
  // viewport coordinates, hence the viewport's mapping to the screen.
  connect(ListSeries, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QMenu* menu = PrepareSeriesMenu()) {
      menu->popup(ListSeries->viewport()->mapToGlobal(at));
    }
  });
  // -1 moves the focused series one place up, 1 one place down.
  connect(BtnUp, &QToolButton::clicked, this, [this]() { UpDownClick(-1); });
  connect(BtnDown, &QToolButton::clicked, this, [this]() { UpDownClick(1); });
  connect(BtnDeleteAll, &QPushButton::clicked, this, &TFormChartProp::DeleteAllClick);
  connect(BtnEditor, &QPushButton::clicked, this, &TFormChartProp::EditorClick);
  // The window is closed, not deleted here; ShowChartProp shows the same object again later.
  connect(BtnClose, &QPushButton::clicked, this, &QWidget::close);
  return group;
}

void TFormChartProp::BuildSeriesMenu() {
  // Every command looks up the focused series when it runs, not when the menu is built, so one
  // menu serves every series.
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("SeriesMenu"));
  // Connects with the menu as the context object, so a connection goes when its menu goes; each
  // action gets an object name for lookup.
  auto add = [](QMenu* menu, const QString& text, const char* name, auto slot) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    QObject::connect(action, &QAction::triggered, menu, slot);
    return action;
  };
  auto submenu = [](QMenu* parent, const QString& text, const char* name) {
    QMenu* menu = parent->addMenu(text);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
  };
  // Makes one checkable action per text, named with the prefix and index (for example
  // "ActLineStyle3"), and keeps them in order so PrepareSeriesMenu can mark the series' current
  // style. The actions are not grouped, so only CheckOnly makes them exclusive.
  auto styles = [&](QMenu* menu, const char* const* texts, int count, const char* prefix,
                    QList<QAction*>& actions, std::function<void(int)> apply) {
    for (int i = 0; i < count; ++i) {
      QAction* action =
          add(menu, QString::fromLatin1(texts[i]),
              (QByteArray(prefix) + QByteArray::number(i)).constData(), [apply, i]() { apply(i); });
      action->setCheckable(true);
      actions.append(action);
    }
  };

  add(menu_, QStringLiteral("&Rename"), "ActRename", [this]() { RenameClick(); });
  QMenu* active = submenu(menu_, QStringLiteral("&Active"), "MenuActive");
  actActiveYes_ = add(active, QStringLiteral("&Yes"), "ActActiveYes", [this]() {
    if (auto* s = FocusedSeries()) {
      s->setVisible(true);
    }
  });
  actActiveNo_ = add(active, QStringLiteral("&No"), "ActActiveNo", [this]() {
    if (auto* s = FocusedSeries()) {
      s->setVisible(false);
    }
  });
  QMenu* legend = submenu(menu_, QStringLiteral("&Show in legend"), "MenuLegend");
  actLegendYes_ = add(legend, QStringLiteral("&Yes"), "ActLegendYes", [this]() {
    if (auto* s = FocusedSeries()) {
      SetSeriesInLegend(chart_, s, true);
    }
  });
  actLegendNo_ = add(legend, QStringLiteral("&No"), "ActLegendNo", [this]() {
    if (auto* s = FocusedSeries()) {
      SetSeriesInLegend(chart_, s, false);
    }
  });
  // Checkable so PrepareSeriesMenu can mark the series' current state with Yes or No.
  for (QAction* a : {actActiveYes_, actActiveNo_, actLegendYes_, actLegendNo_}) {
    a->setCheckable(true);
  }
  add(menu_, QStringLiteral("&Color"), "ActColor", [this]() { ColorClick(); });

  menuLine_ = submenu(menu_, QStringLiteral("&Line series"), "MenuLine");
  styles(submenu(menuLine_, QStringLiteral("&Style"), "MenuLineStyle"), kLineStyles,
         int(std::size(kLineStyles)), "ActLineStyle", lineStyles_, [this](int i) {
           if (auto* s = FocusedXY()) {
             SetLinePenStyleIndex(s, i);
           }
         });
  add(menuLine_, QStringLiteral("&Width"), "ActLineWidth", [this]() { LineWidthClick(); });

  menuPoint_ = submenu(menu_, QStringLiteral("&Point series"), "MenuPoint");
  styles(submenu(menuPoint_, QStringLiteral("&Style"), "MenuPointStyle"), kPointStyles,
         int(std::size(kPointStyles)), "ActPointStyle", pointStyles_, [this](int i) {
           // Point styles apply only to scatter series; other series ignore the choice.
           if (auto* s = qobject_cast<QScatterSeries*>(FocusedSeries())) {
             SetPointerStyle(s, i);
           }
         });
  add(menuPoint_, QStringLiteral("&Horizontal size"), "ActPointHSize",
      [this]() { PointSizeClick(true); });
  add(menuPoint_, QStringLiteral("&Vertical size"), "ActPointVSize",
      [this]() { PointSizeClick(false); });
  add(menuPoint_, QStringLiteral("Point to &arrow"), "ActPointToArrow",
      [this]() { PointToArrowClick(); });

  menuArrow_ = submenu(menu_, QStringLiteral("Arro&w series"), "MenuArrow");
  add(menuArrow_, QStringLiteral("&Width"), "ActArrowWidth", [this]() { ArrowWidthClick(); });
  add(menuArrow_, QStringLiteral("&Arrow size"), "ActArrowSize", [this]() { ArrowSizeClick(); });
  add(menuArrow_, QStringLiteral("&Length multiplier"), "ActArrowMultiplier",
      [this]() { ArrowMultiplierClick(); });

  menuShape_ = submenu(menu_, QStringLiteral("Chart s&hape"), "MenuShape");
  QMenu* transparent = submenu(menuShape_, QStringLiteral("&Transparant"), "MenuTransparent");
  // Finds the focused chart shape series afresh at each trigger. It is null for any other kind,
  // and each shape command then does nothing.
  auto shape = [this]() { return qobject_cast<ChartShapeSeries*>(FocusedSeries()); };
  actTransparentYes_ = add(transparent, QStringLiteral("&Yes"), "ActTransparentYes", [=]() {
    if (auto* s = shape()) {
      s->SetTransparent(true);
    }
  });
  actTransparentNo_ = add(transparent, QStringLiteral("&No"), "ActTransparentNo", [=]() {
    if (auto* s = shape()) {
      s->SetTransparent(false);
    }
  });
  actTransparentYes_->setCheckable(true);
  actTransparentNo_->setCheckable(true);
  styles(submenu(menuShape_, QStringLiteral("&Brush"), "MenuShapeBrush"), kBrushes,
         int(std::size(kBrushes)), "ActShapeBrush", shapeBrushes_,
         [this](int i) { BrushClick(i); });
  add(menuShape_, QStringLiteral("&Font"), "ActShapeFont", [this]() { ShapeFontClick(); });
  add(menuShape_, QStringLiteral("Te&xt"), "ActShapeText", [this]() { ShapeTextClick(); });
  add(menuShape_, QStringLiteral("Bit&map"), "ActShapeBitmap", [this]() { ShapeBitmapClick(); });
  // Drops a bitmap by replacing the brush with a solid one of the brush's colour.
  actClearBitmap_ = add(menuShape_, QStringLiteral("&Clear bitmap"), "ActShapeClearBitmap", [=]() {
    if (auto* s = shape()) {
      s->SetShapeBrush(QBrush(s->ShapeBrush().color(), Qt::SolidPattern));
    }
  });
  QMenu* outline = submenu(menuShape_, QStringLiteral("Outline"), "MenuOutline");
  // Keeps the pen's colour and width; only its style changes between solid and none.
  auto setOutline = [=](bool on) {
    if (auto* s = shape()) {
      QPen pen = s->ShapePen();
      pen.setStyle(on ? Qt::SolidLine : Qt::NoPen);
      s->SetShapePen(pen);
    }
  };
  add(outline, QStringLiteral("On"), "ActOutlineOn", [=]() { setOutline(true); });
  add(outline, QStringLiteral("Off"), "ActOutlineOff", [=]() { setOutline(false); });

  menuBar_ = submenu(menu_, QStringLiteral("Bar series"), "MenuBar");
  // Toggles from the series' own state, not from the action's check mark.
  actBarMarked_ = add(menuBar_, QStringLiteral("Marked"), "ActBarMarked", [this]() {
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(FocusedSeries())) {
      SetBarMarksVisible(bars, !BarMarksVisible(bars));
    }
  });
  actBarMarked_->setCheckable(true);
  add(menuBar_, QStringLiteral("Width"), "ActBarWidth", [this]() { BarWidthClick(); });
  styles(submenu(menuBar_, QStringLiteral("Brush"), "MenuBarBrush"), kBrushes,
         int(std::size(kBrushes)), "ActBarBrush", barBrushes_, [this](int i) { BrushClick(i); });
  menuStacking_ = submenu(menuBar_, QStringLiteral("Stacking"), "MenuStacking");
  styles(menuStacking_, kStackings, int(std::size(kStackings)), "ActStacking", stackings_,
         [this](int i) { StackingClick(i); });
  // Marks the stacking anew whenever the submenu opens, since a click on an ungrouped checkable
  // entry checks it without unchecking the others.
  connect(menuStacking_, &QMenu::aboutToShow, this, [this]() {
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(FocusedSeries())) {
      CheckOnly(stackings_, BarStacking(bars));
    }
  });

  menu_->addSeparator();
  // The slots are read when a command runs, not here, so tools whose slots are filled after this
  // menu is built still run. The reference is to the process-wide set, which outlives the menu.
  const ChartPropHooks& hooks = ChartPropertyHooks();
  add(menu_, QStringLiteral("Add regression"), "ActAddRegression",
      [&hooks, this]() { RunSeriesTool(QStringLiteral("Add regression"), hooks.addRegression); });
  menuStatistics_ = submenu(menu_, QStringLiteral("Statistics"), "MenuStatistics");
  add(menuStatistics_, QStringLiteral("&Basic statistics"), "ActBasicStatistics", [&hooks, this]() {
    RunSeriesTool(QStringLiteral("Basic statistics"), hooks.basicStatistics);
  });
  add(menuStatistics_, QStringLiteral("Y is weight (&Histogram)"), "ActHistogram",
      [&hooks, this]() { RunSeriesTool(QStringLiteral("Histogram"), hooks.histogram); });
  add(menuStatistics_, QStringLiteral("&Correlation"), "ActCorrelation",
      [&hooks, this]() { RunSeriesTool(QStringLiteral("Correlation"), hooks.correlation); });
  add(menuStatistics_, QStringLiteral("Broken line regression"), "ActBrokenLine", [&hooks, this]() {
    RunSeriesTool(QStringLiteral("Broken line regression"), hooks.brokenLineRegression);
  });
  add(menu_, QStringLiteral("X value transformation"), "ActXTransformation", [&hooks, this]() {
    RunSeriesTool(QStringLiteral("X value transformation"), hooks.xTransformation);
  });
  add(menu_, QStringLiteral("Y value transformation"), "ActYTransformation", [&hooks, this]() {
    RunSeriesTool(QStringLiteral("Y value transformation"), hooks.yTransformation);
  });
  menu_->addSeparator();
  add(menu_, QStringLiteral("Save data"), "ActSaveData", [this]() { SaveDataClick(); });
  add(menu_, QStringLiteral("&Delete"), "ActDelete", [this]() { DeleteClick(); });
  // Kept so PrepareSeriesMenu can show it only while several entries are selected.
  actMerge_ = add(menu_, QStringLiteral("&Merge"), "ActMerge", [this]() { MergeClick(); });
}

bool TFormChartProp::event(QEvent* event) {
  // Commits before refreshing, so changes made to the chart from other windows while this one was
  // inactive become a single undo step; the controls then show them.
  if (event->type() == QEvent::WindowActivate) {
    Commit();
    FormActivate();
  }
  return QWidget::event(event);
}

bool TFormChartProp::eventFilter(QObject* watched, QEvent* event) {
  // Only the title memo's focus loss is handled; the event still goes on to the widget.
  if (watched == MemoTitle && event->type() == QEvent::FocusOut) {
    TitleLeave();
  }
  return QWidget::eventFilter(watched, event);
}

void TFormChartProp::Bind(QChart* chart) {
  // History belongs to one chart: binding another chart, or none, clears both stacks, while
  // binding the same chart again keeps them. The fresh snapshot is the baseline the next Commit
  // compares against.
  if (chart != chart_ || chart == nullptr) {
    undo_.clear();
    redo_.clear();
  }
  chart_ = chart;
  current_ = chart_ ? Snapshot() : chart::ChartDocument{};
  UpdateUndoButtons();
}

chart::ChartDocument TFormChartProp::Snapshot() const {
  // Reads everything undo needs: the property record, the chart and axis titles, and each series
  // in its document form.
  chart::ChartDocument d;
  GetChartPropRec(chart_, d.record);
  d.titles.chart = ChartTitleText(chart_).toStdString();
  const auto title = [this](Qt::Alignment side) {
    const QAbstractAxis* axis = ChartAxis(chart_, side);
    return axis == nullptr ? std::string() : axis->titleText().toStdString();
  };
  d.titles.bottomAxis = title(Qt::AlignBottom);
  d.titles.leftAxis = title(Qt::AlignLeft);
  d.titles.rightAxis = title(Qt::AlignRight);
  // The graph window counts only when it shows this very chart.
  TFormGraph* graph = FormGraph != nullptr && FormGraph->Chart() == chart_ ? FormGraph : nullptr;
  for (QAbstractSeries* series : chart_->series()) {
    chart::ChartSeries s = SeriesToDocument(series);
    auto* xy = qobject_cast<QXYSeries*>(series);
    // A series the graph holds with date x, though the series itself is not marked so, is stored
    // with the graph's dates so Restore rebuilds it as dates.
    if (graph != nullptr && xy != nullptr && !s.xDates && graph->HasDateX(xy)) {
      const QList<QPointF> dates = graph->DatePoints(xy);
      // Only a point-for-point match is used; otherwise the x values stay as the series holds
      // them.
      if (dates.size() == qsizetype(s.points.size())) {
        s.xDates = true;
        for (qsizetype i = 0; i < dates.size(); ++i) {
          s.points[std::size_t(i)].x = ChartXToDateValue(dates[i].x());
        }
      }
    }
    d.series.push_back(std::move(s));
  }
  return d;
}

void TFormChartProp::Restore(const chart::ChartDocument& d) {
  // Rebuilds the chart from a document: series first, then the record and titles, so the axes
  // these need already exist.
  TFormGraph* graph = FormGraph != nullptr && FormGraph->Chart() == chart_ ? FormGraph : nullptr;
  // The series come back as dates; the day-of-year view takes them again.
  const bool dayOfYear = graph != nullptr && graph->DayOfYear();
  // The day-of-year view is switched off while series are rebuilt, then switched back on before
  // the refit.
  if (dayOfYear) {
    graph->SetDayOfYear(false);
  }
  // All current series go first; the document's series then replace them, in order.
  DeleteSeries(chart_, chart_->series());
  for (const chart::ChartSeries& s : d.series) {
    QAbstractSeries* series = SeriesFromDocument(s);
    // The new series gets an owner before it goes on the chart.
    series->setParent(chart_);
    AddSeriesToChart(chart_, series, s.xDates, s.yDates, s.rightAxis);
  }
  // An axis kept for the empty chart that the series came back beside.
  RemoveUnusedAxes(chart_);
  // Applied after the series so the axes it sets already exist.
  SetChartPropRec(chart_, d.record, chart::kAllParts);
  SetChartTitleText(chart_, QString::fromStdString(d.titles.chart));
  for (QAbstractAxis* axis : chart_->axes()) {
    // Axis titles go by side; any axis that is neither bottom nor left takes the right-axis title.
    const std::string& title = axis->alignment() == Qt::AlignBottom ? d.titles.bottomAxis
                               : axis->alignment() == Qt::AlignLeft ? d.titles.leftAxis
                                                                    : d.titles.rightAxis;
    axis->setTitleText(QString::fromStdString(title));
  }
  // Automatic axes are fitted to the restored points.
  FitAutomaticAxes(chart_);
  if (graph != nullptr) {
    if (dayOfYear) {
      graph->SetDayOfYear(true);
    }
    graph->Refit();
  }
}

void TFormChartProp::Commit() {
  if (!chart_) {
    return;
  }
  chart::ChartDocument now = Snapshot();
  // A snapshot equal to the current one, as after a click that changed nothing or an input that
  // was refused, adds no step.
  if (now == current_) {
    return;
  }
  // The replaced state becomes the newest undo step; beyond kUndoDepth the oldest steps drop off.
  undo_.push_back(std::move(current_));
  while (undo_.size() > std::size_t(kUndoDepth)) {
    undo_.pop_front();
  }
  // A new change ends the redo path.
  redo_.clear();
  current_ = std::move(now);
  UpdateUndoButtons();
}

void TFormChartProp::Undo() {
  // Commits first, so changes not yet recorded become the step undone rather than being lost. For
  // example, undo A,B with current C gives undo A, current B, redo C.
  Commit();
  if (!chart_ || undo_.empty()) {
    return;
  }
  redo_.push_back(std::move(current_));
  current_ = std::move(undo_.back());
  undo_.pop_back();
  Restore(current_);
  // Read back from the chart, since the rebuilt chart may not hold exactly what was stored, for
  // example axes refitted by Restore; the next Commit then compares against what is really there.
  current_ = Snapshot();
  // The controls show the restored chart.
  FormActivate();
  UpdateUndoButtons();
}

void TFormChartProp::Redo() {
  // Mirrors Undo: the current state goes onto the undo stack and the newest redo step is restored.
  Commit();
  if (!chart_ || redo_.empty()) {
    return;
  }
  undo_.push_back(std::move(current_));
  current_ = std::move(redo_.back());
  redo_.pop_back();
  Restore(current_);
  current_ = Snapshot();
  FormActivate();
  UpdateUndoButtons();
}

void TFormChartProp::UpdateUndoButtons() {
  BtnUndo->setEnabled(!undo_.empty());
  BtnRedo->setEnabled(!redo_.empty());
  // The tooltips count the steps, for example "(3 to undo)".
  BtnUndo->setToolTip(QStringLiteral("Undo the last change (%1 to undo)").arg(undo_.size()));
  BtnRedo->setToolTip(QStringLiteral("Redo the change undone (%1 to redo)").arg(redo_.size()));
}

bool TFormChartProp::ConfirmDelete(const QString& text) {
  // True only when the user confirms with OK.
  return ConfirmOkCancel(this, QStringLiteral("Chart properties"), text);
}

void TFormChartProp::FormActivate() {
  // Without a chart nothing can be shown, so the window warns and closes.
  if (!chart_) {
    ShowMessage(MessageKind::Warning, "No initialization of the form");
    close();
    return;
  }
  groupChartFile_->setVisible(Features().chartFiles);
  // The controls show the chart; their own signals would write it back.
  const QList<QWidget*> controls = findChildren<QWidget*>();
  // The blockers live in the vector until clear() ends them, just before the series list is
  // filled; that list blocks its own signals.
  std::vector<QSignalBlocker> blockers;
  blockers.reserve(controls.size());
  for (QWidget* control : controls) {
    blockers.emplace_back(control);
  }
  // The chart keeps the lines joined with CR LF; the memo shows them one per line with plain line
  // feeds.
  MemoTitle->setPlainText(ChartTitleLines(chart_).join(QLatin1Char('\n')));
  CheckTitleVisible->setChecked(ChartTitleVisible(chart_));
  const Qt::Alignment alignment = ChartTitleAlignment(chart_);
  // Left gives entry 1, right gives 2, and centre or any other value gives 0, matching the entry
  // order.
  ComboTitleAlign->setCurrentIndex(alignment == Qt::AlignLeft    ? 1
                                   : alignment == Qt::AlignRight ? 2
                                                                 : 0);
  FillAxis(left_);
  FillAxis(bottom_);
  CheckBorder->setChecked(ChartBorderVisible(chart_));
  const bool legend = chart_->legend()->isVisible();
  CheckLegendVisible->setChecked(legend);
  // The title field is filled only while the legend is visible; a hidden legend shows an empty
  // field.
  EditLegendTitle->setText(legend ? LegendTitle(chart_) : QString());
  CheckBevel->setChecked(ChartBevelWidth(chart_) > 0);
  // Signals are still blocked here, so showing the width does not apply it back through
  // textChanged.
  EditLegendWidth->setText(QString::number(LegendColorWidth(chart_)));
  blockers.clear();
  FillSeriesList();
}

QAbstractAxis* TFormChartProp::AxisOf(const AxisControls& axis) const {
  // Null when no chart is bound or the chart has no axis on the group's side.
  return chart_ ? ChartAxis(chart_, axis.side) : nullptr;
}

void TFormChartProp::FillAxis(const AxisControls& axis) {
  QAbstractAxis* a = AxisOf(axis);
  // A missing axis disables its whole group and leaves the old texts in place.
  axis.group->setEnabled(a != nullptr);
  if (a == nullptr) {
    return;
  }
  // Blocked so showing the state does not run ApplyAutomatic.
  const QSignalBlocker block(axis.automatic);
  const bool automatic = AxisAutomatic(a);
  axis.automatic->setChecked(automatic);
  // Fixed ends and increment can be typed only while the axis is not automatic.
  for (QLineEdit* edit : {axis.minimum, axis.maximum, axis.increment}) {
    edit->setEnabled(!automatic);
  }
  // setText also clears the edit's modified flag, so SetAxisNumber and FormatLeave react only to
  // the user's typing.
  axis.format->setText(AxisValuesFormat(a));
  // A date axis shows its ends as dates (the file keeps the date values).
  const bool dates = AxisIsDate(a);
  axis.minimum->setText(dates ? FormatShortDateTime(AxisMinimum(a)) : RealText(AxisMinimum(a)));
  axis.maximum->setText(dates ? FormatShortDateTime(AxisMaximum(a)) : RealText(AxisMaximum(a)));
  for (QLineEdit* edit : {axis.minimum, axis.maximum}) {
    edit->setToolTip(dates ? QStringLiteral("A date: %1 or 2024-05-03, with a time if needed")
                                 .arg(ShortDateFormat().toLower())
                           : QString());
  }
  // The increment shows as a number even on a date axis.
  axis.increment->setText(RealText(AxisIncrement(a)));
  axis.title->setText(a->titleText());
  axis.grid->setChecked(a->isGridLineVisible());
}

void TFormChartProp::ApplyAutomatic(AxisControls& axis, bool automatic) {
  // Switching on lets the graph window refit the axis when it shows this chart. FillAxis then
  // shows the new ends and enables or disables the edits.
  QAbstractAxis* a = AxisOf(axis);
  if (a == nullptr) {
    return;
  }
  SetAxisAutomatic(a, automatic);
  if (automatic && FormGraph != nullptr && FormGraph->Chart() == chart_) {
    FormGraph->Refit();
  }
  FillAxis(axis);
}

void TFormChartProp::SetAxisNumber(AxisControls& axis, QLineEdit* edit,
                                   void (*set)(QAbstractAxis*, double)) {
  QAbstractAxis* a = AxisOf(axis);
  // editingFinished also fires when focus merely leaves; the modified flag keeps an unchanged edit
  // from being applied.
  if (a == nullptr || !edit->isModified()) {
    return;
  }
  // Cleared first, so a second editingFinished for the same text does nothing.
  edit->setModified(false);
  const MessageBoxOwner owner(this);
  // On a date axis the ends are read as dates; the increment stays a plain number.
  if (AxisIsDate(a) && edit != axis.increment) {
    if (const std::optional<double> date = ParseShortDateTime(edit->text())) {
      set(a, *date);
    } else {
      ShowMessage(MessageKind::Error,
                  QStringLiteral("'%1' is not a valid date").arg(edit->text()).toStdString());
    }
  } else {
    try {
      // StrToFloat throws EConvertError for text it cannot read, and the catch shows it. The range
      // test below is a negated comparison, so a NaN, for which every comparison is false, is
      // refused as well.
      const double value = StrToFloat(edit->text());
      // Ends beyond this leave a span no axis can divide into ticks.
      if (edit != axis.increment && !(std::fabs(value) <= chart::kLargestAxisValue)) {
        ShowMessage(
            MessageKind::Error,
            QStringLiteral("'%1' is beyond what an axis can show").arg(edit->text()).toStdString());
      } else {
        set(a, value);
      }
    } catch (const EConvertError& e) {
      ShowMessage(MessageKind::Error, e.what());
    }
  }
  // Refilled whether or not the value was taken, so a refused text is replaced by what the axis
  // holds.
  FillAxis(axis);
}

void TFormChartProp::FormatLeave(AxisControls& axis) {
  // Only a changed format is applied. A format SetAxisValuesFormat refuses is reported with its
  // reason; one it takes can still draw a warning from AxisFormatTooNarrow, shown only when that
  // text is not empty.
  QAbstractAxis* a = AxisOf(axis);
  if (a == nullptr || !axis.format->isModified()) {
    return;
  }
  axis.format->setModified(false);
  const QString format = axis.format->text();
  QString why;
  if (!SetAxisValuesFormat(a, format, &why)) {
    const MessageBoxOwner owner(this);
    ShowMessage(MessageKind::Warning,
                QStringLiteral("The values format \"%1\" cannot be used (%2); the axis shows "
                               "its default labels.")
                    .arg(format, why)
                    .toStdString());
  } else if (const QString narrow = AxisFormatTooNarrow(a); !narrow.isEmpty()) {
    const MessageBoxOwner owner(this);
    ShowMessage(MessageKind::Warning, narrow.toStdString());
  }
}

void TFormChartProp::FillSeriesList() {
  // The editor is activated again after every dialog its commands open; the
  // entries chosen stay chosen while their series are still there.
  QList<QAbstractSeries*> selected;
  // The selection is remembered by series, not by row, so it survives series being added, removed
  // or reordered.
  QAbstractSeries* focused = FocusedSeries();
  for (const QListWidgetItem* item : ListSeries->selectedItems()) {
    selected.append(listed_.value(ListSeries->row(item)));
  }
  // Blocked while rebuilding; the selection state is updated once at the end.
  const QSignalBlocker block(ListSeries);
  ListSeries->clear();
  listed_.clear();
  if (chart_) {
    const QList<QAbstractSeries*> series = chart_->series();
    for (int i = 0; i < series.size(); ++i) {
      // listed_ runs parallel to the rows: row i shows series i.
      ListSeries->addItem(SeriesListEntry(i, series[i]));
      listed_.append(series[i]);
    }
    // ClearAndSelect drops any other selection, so the focused row is set before the remembered
    // selections are added back.
    if (const int row = int(series.indexOf(focused)); focused != nullptr && row >= 0) {
      ListSeries->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    for (int i = 0; i < series.size(); ++i) {
      if (selected.contains(series[i]) && series[i] != nullptr) {
        ListSeries->item(i)->setSelected(true);
      }
    }
  }
  UpdateSelectionState();
}

void TFormChartProp::UpdateSelectionState() {
  // Up is off at the first row and down at the last; both are off when no series is focused.
  const int row = FocusedIndex();
  const bool selected = row >= 0;
  BtnUp->setEnabled(selected && row > 0);
  BtnDown->setEnabled(selected && row < ListSeries->count() - 1);
  // The menu belongs to the list only while an entry is selected, so its
  // commands always have a series.
  ListSeries->setContextMenuPolicy(selected ? Qt::CustomContextMenu : Qt::NoContextMenu);
}

int TFormChartProp::FocusedIndex() const {
  // In extended selection the current row can be unselected, for example after a Ctrl-click; it
  // then counts as no focus, -1.
  const int row = ListSeries->currentRow();
  if (row < 0 || !ListSeries->item(row)->isSelected()) {
    return -1;
  }
  return row;
}

QAbstractSeries* TFormChartProp::FocusedSeries() const {
  const int row = FocusedIndex();
  // value() answers a default, empty entry for a row beyond listed_, so the result is then null.
  return chart_ && row >= 0 ? listed_.value(row).data() : nullptr;
}

QXYSeries* TFormChartProp::FocusedXY() const {
  return qobject_cast<QXYSeries*>(FocusedSeries());
}

QString TFormChartProp::FocusedTitle() const {
  const QAbstractSeries* s = FocusedSeries();
  return s ? s->name() : QString();
}

QMenu* TFormChartProp::PrepareSeriesMenu() {
  // Shapes the menu for the focused series just before it pops up: only the submenu of its kind
  // shows, and the check marks are set from the series' present state.
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr) {
    return nullptr;
  }
  const int kind = SeriesKindOf(series);
  menuLine_->menuAction()->setVisible(kind == kKindLine || kind == kKindFastLine);
  menuPoint_->menuAction()->setVisible(kind == kKindPoint);
  menuArrow_->menuAction()->setVisible(kind == kKindArrow);
  menuShape_->menuAction()->setVisible(kind == kKindShape);
  menuBar_->menuAction()->setVisible(kind == kKindBar);
  // The stacking submenu inside the bar submenu is shown or hidden by the barStacking feature.
  menuStacking_->menuAction()->setVisible(Features().barStacking);
  actActiveYes_->setChecked(series->isVisible());
  actActiveNo_->setChecked(!series->isVisible());
  actLegendYes_->setChecked(SeriesInLegend(chart_, series));
  actLegendNo_->setChecked(!SeriesInLegend(chart_, series));
  auto* xy = qobject_cast<QXYSeries*>(series);
  // Statistics need a series of x and y values with at least three points.
  menuStatistics_->menuAction()->setVisible(xy != nullptr && xy->count() > 2);
  // Line styles are marked only for kKindLine series.
  if (xy != nullptr && kind == kKindLine) {
    CheckOnly(lineStyles_, LinePenStyleIndex(xy));
  }
  if (auto* points = qobject_cast<QScatterSeries*>(series); points && kind == kKindPoint) {
    CheckOnly(pointStyles_, PointerStyle(points));
  }
  if (auto* shape = qobject_cast<ChartShapeSeries*>(series)) {
    actTransparentYes_->setChecked(shape->Transparent());
    actTransparentNo_->setChecked(!shape->Transparent());
    CheckOnly(shapeBrushes_, BrushStyleCode(shape->ShapeBrush().style()));
    // Clear bitmap appears only while the brush holds an image.
    actClearBitmap_->setVisible(shape->ShapeBrush().style() == Qt::TexturePattern);
  }
  if (auto* bars = qobject_cast<QAbstractBarSeries*>(series); bars && kind == kKindBar) {
    actBarMarked_->setChecked(BarMarksVisible(bars));
    CheckOnly(barBrushes_, BarBrushStyle(bars));
    CheckOnly(stackings_, BarStacking(bars));
  }
  // Merge appears only when more than one entry is selected.
  actMerge_->setVisible(ListSeries->selectedItems().size() > 1);
  return menu_;
}

std::optional<int> TFormChartProp::AskInt(const QString& caption, const QString& label,
                                          const QString& value) {
  // Answers nothing on cancel, and also when the text is not an integer, after showing the error;
  // callers treat both as no change.
  const std::optional<QString> text = AskText(this, caption, label, value);
  if (!text) {
    return std::nullopt;
  }
  try {
    return StrToInt(*text);
  } catch (const EConvertError& e) {
    const MessageBoxOwner owner(this);
    ShowMessage(MessageKind::Error, e.what());
    return std::nullopt;
  }
}

std::optional<double> TFormChartProp::AskReal(const QString& caption, const QString& label,
                                              const QString& value) {
  // Same as AskInt, but reads a real with StrToFloat.
  const std::optional<QString> text = AskText(this, caption, label, value);
  if (!text) {
    return std::nullopt;
  }
  try {
    return StrToFloat(*text);
  } catch (const EConvertError& e) {
    const MessageBoxOwner owner(this);
    ShowMessage(MessageKind::Error, e.what());
    return std::nullopt;
  }
}

bool TFormChartProp::EditFont(QFont& font, const QString& caption) {
  // Runs a non-native font dialog through UserPrompts(); the font changes only when the user
  // accepts.
  QFontDialog dialog(font, this);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(caption);
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return false;
  }
  font = dialog.selectedFont();
  return true;
}

void TFormChartProp::RunSeriesTool(
    const QString& name, const std::function<void(QWidget*, QChart*, QAbstractSeries*)>& tool) {
  // Nothing happens without a focused series, and an empty slot tells the user the tool is not
  // available. The list is rebuilt afterwards so series the tool added or renamed show.
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr) {
    return;
  }
  if (!tool) {
    NotAvailable(name);
    return;
  }
  tool(this, chart_, series);
  FillSeriesList();
}

void TFormChartProp::TitleLeave() {
  // Applies only when the user changed the text; the flag is reset first so a second focus loss
  // does nothing. Commit runs here because the memo is not among the commit-wired controls.
  if (chart_ && MemoTitle->document()->isModified()) {
    MemoTitle->document()->setModified(false);
    SetChartTitleLines(chart_, MemoTitle->toPlainText().split(QLatin1Char('\n')));
    Commit();
  }
}

void TFormChartProp::LegendFontClick() {
  if (!chart_) {
    return;
  }
  QFont font = chart_->legend()->font();
  if (!EditFont(font, QStringLiteral("Legend font"))) {
    return;
  }
  chart_->legend()->setFont(font);
}

void TFormChartProp::ChartColorClick() {
  if (!chart_) {
    return;
  }
  // A non-native colour dialog; the chart colour changes only on accept.
  QColorDialog dialog(ChartColor(chart_), this);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (UserPrompts().Exec(dialog) == QDialog::Accepted) {
    SetChartColor(chart_, dialog.selectedColor());
  }
}

void TFormChartProp::BevelClick(bool checked) {
  if (!chart_) {
    return;
  }
  // SwitchBevel remembers the width while the bevel is off and steps it on each switch on.
  SwitchBevel(chart_, checked);
}

void TFormChartProp::FileClick(bool chartFile, bool save) {
  if (!chart_) {
    return;
  }
  // chartFile picks a complete chart (.chr) or a setting file (.gsf), and save picks the
  // direction. Because this runs from a button click, a load is followed by the form's Commit and
  // so becomes one undo step.
  const QString what = chartFile
                           ? (save ? QStringLiteral("Save chart") : QStringLiteral("Load chart"))
                           : (save ? QStringLiteral("Save setting to file")
                                   : QStringLiteral("Load setting from file"));
  const QStringList filters = {chartFile ? QStringLiteral("Complete chart with data (*.chr)")
                                         : QStringLiteral("Setting file (*.gsf)")};
  const QString extension = chartFile ? QStringLiteral(".chr") : QStringLiteral(".gsf");
  QString fileName;
  if (save) {
    const auto choice = UserPrompts().SaveFileName(this, what, filters);
    if (!choice || choice->fileName.isEmpty()) {
      return;
    }
    fileName = choice->fileName;
    // A name without a suffix gets the extension, so "plot" becomes "plot.chr"; any other suffix
    // is kept.
    if (QFileInfo(fileName).suffix().isEmpty()) {
      fileName += extension;
    }
  } else {
    fileName = UserPrompts().OpenFileName(this, what, filters);
    if (fileName.isEmpty()) {
      return;
    }
  }
  // The chart files report their own failures, in front of this window.
  const MessageBoxOwner owner(this);
  if (save && chartFile) {
    SaveChartFile(chart_, fileName);
  } else if (save) {
    // Saving settings first asks which parts to keep; cancelling that dialog keeps all fourteen.
    SaveChartSetting(chart_, fileName, DefineChartTypeUse(this));
  } else if (chartFile) {
    LoadChartFile(chart_, fileName);
  } else {
    LoadChartSetting(chart_, fileName);
  }
  if (!save) {
    // Whatever was applied before a failure shows.
    FormActivate();
  }
}

void TFormChartProp::UpDownClick(int step) {
  const int row = FocusedIndex();
  // Nothing happens when MoveSeries refuses the move, for example up from the first row. Otherwise
  // the moved series stays focused: row 2 with step -1 becomes row 1.
  if (!chart_ || row < 0 || !MoveSeries(chart_, row, step)) {
    return;
  }
  FillSeriesList();
  ListSeries->setCurrentRow(row + step);
}

void TFormChartProp::DeleteAllClick() {
  // An empty chart gets no prompt; the prompt gives the number of series.
  if (!chart_ || chart_->series().isEmpty() ||
      !ConfirmDelete(
          QStringLiteral("Delete all %1 series of the chart?").arg(chart_->series().size()))) {
    return;
  }
  DeleteAllSeries(chart_);
  // The axes were fitted again: their ends show anew.
  FormActivate();
}

// Stands in for the chart package's own editor: the points of the focused
// series in a table, applied on OK.
void TFormChartProp::EditorClick() {
  // Works on x and y series only.
  QXYSeries* series = FocusedXY();
  if (series == nullptr) {
    ShowMessage(MessageKind::Information, "Select a series with points first");
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("SeriesPointsDialog"));
  dialog.setWindowTitle(QStringLiteral("Series points: ") + series->name());
  auto* table = new QTableWidget(int(series->count()), 2, &dialog);
  table->setObjectName(QStringLiteral("GridPoints"));
  table->setHorizontalHeaderLabels({QStringLiteral("X"), QStringLiteral("Y")});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const QList<QPointF> points = series->points();
  // Values show as RealText writes them and are read back with StrToFloat.
  for (int i = 0; i < points.size(); ++i) {
    table->setItem(i, 0, new QTableWidgetItem(RealText(points[i].x())));
    table->setItem(i, 1, new QTableWidgetItem(RealText(points[i].y())));
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(table);
  layout->addWidget(buttons);
  dialog.resize(320, 400);
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return;
  }
  QList<QPointF> edited;
  // Every cell is read before anything changes, so one unreadable cell shows its error and leaves
  // the series as it was.
  try {
    for (int i = 0; i < table->rowCount(); ++i) {
      edited.append(
          QPointF(StrToFloat(table->item(i, 0)->text()), StrToFloat(table->item(i, 1)->text())));
    }
  } catch (const EConvertError& e) {
    const MessageBoxOwner owner(this);
    ShowMessage(MessageKind::Error, e.what());
    return;
  }
  // All points are replaced in one call.
  series->replace(edited);
}

void TFormChartProp::RenameClick() {
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr) {
    return;
  }
  // The prompt shows the row index beside the title; only that row's entry is rewritten.
  const int row = FocusedIndex();
  const auto title = AskText(this, QStringLiteral("Rename"),
                             QStringLiteral("Series title [%1]").arg(row), series->name());
  if (!title) {
    return;
  }
  series->setName(*title);
  ListSeries->item(row)->setText(SeriesListEntry(row, series));
}

void TFormChartProp::ColorClick() {
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr) {
    return;
  }
  // The colour changes only when the dialog is accepted.
  QColorDialog dialog(SeriesColor(series), this);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (UserPrompts().Exec(dialog) == QDialog::Accepted) {
    SetSeriesColor(series, dialog.selectedColor());
  }
}

void TFormChartProp::LineWidthClick() {
  QXYSeries* series = FocusedXY();
  if (series == nullptr) {
    return;
  }
  const auto width =
      AskInt(QStringLiteral("Line series [%1] ").arg(FocusedIndex()) + series->name(),
             QStringLiteral("Pen width"), QString::number(series->pen().width()));
  if (!width) {
    return;
  }
  QPen pen = series->pen();
  // A negative width becomes 0 (for example, -3 gives 0), which Qt draws as a one-pixel cosmetic
  // line.
  pen.setWidth(std::max(0, *width));
  series->setPen(pen);
}

void TFormChartProp::PointSizeClick(bool horizontal) {
  auto* series = qobject_cast<QScatterSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  // Only the asked dimension changes; the other is passed back as it was.
  const int h = PointerHorizSize(series);
  const int v = PointerVertSize(series);
  const auto size =
      AskInt(QStringLiteral("Point series [%1] ").arg(FocusedIndex()) + series->name(),
             horizontal ? QStringLiteral("Horizontal size of marks")
                        : QStringLiteral("Vertical size of marks"),
             QString::number(horizontal ? h : v));
  if (!size) {
    return;
  }
  SetPointerSize(series, horizontal ? *size : h, horizontal ? v : *size);
}

void TFormChartProp::PointToArrowClick() {
  QXYSeries* series = FocusedXY();
  if (series == nullptr) {
    return;
  }
  const QString caption = QStringLiteral("Arrow common parameters");
  // Each of the four prompts can end the command; cancel or unreadable input leaves the chart
  // unchanged.
  const auto x0 = AskReal(caption, QStringLiteral("Origin - X"), QStringLiteral("0"));
  if (!x0) {
    return;
  }
  const auto y0 = AskReal(caption, QStringLiteral("Origin - Y"), QStringLiteral("0"));
  if (!y0) {
    return;
  }
  const auto multiplier = AskReal(caption, QStringLiteral("Multiplier"), DefaultMultiplier());
  if (!multiplier) {
    return;
  }
  const auto width = AskInt(caption, QStringLiteral("Line width"), QStringLiteral("1"));
  if (!width) {
    return;
  }
  bool xDates = false;
  bool yDates = false;
  bool right = false;
  // The arrows go on the axes the points used: date x, date y and the right side are taken from
  // the attached axes.
  for (QAbstractAxis* axis : series->attachedAxes()) {
    (axis->orientation() == Qt::Horizontal ? xDates : yDates) |= AxisIsDate(axis);
    right |= axis->alignment() == Qt::AlignRight;
  }
  auto* arrow = new ArrowSeries;
  arrow->setName(series->name());
  arrow->setColor(series->color());
  arrow->SetPenWidth(*width);
  // The head size follows the width; for example, width 2 gives an 8 by 8 head.
  arrow->SetHeadSize(4 * *width, 4 * *width);
  for (const QLineF& a : ArrowsFromPoints(series->points(), QPointF(*x0, *y0), *multiplier)) {
    arrow->AddArrow(a.p1(), a.p2());
  }
  AddSeriesToChart(chart_, arrow, xDates, yDates, right);
  // The arrow series stays out of the legend.
  SetSeriesInLegend(chart_, arrow, false);
  // removeSeries hands the series back to the caller, which deletes it; the arrow series replaces
  // it.
  chart_->removeSeries(series);
  delete series;
  FillSeriesList();
}

void TFormChartProp::ArrowWidthClick() {
  auto* series = qobject_cast<ArrowSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  const auto width = AskInt(QStringLiteral("Arrow common parameters"), QStringLiteral("Line width"),
                            QString::number(series->PenWidth()));
  if (!width) {
    return;
  }
  series->SetPenWidth(*width);
  // Setting the width also resets the head to four times the width, replacing a size set through
  // Arrow size.
  series->SetHeadSize(4 * *width, 4 * *width);
}

void TFormChartProp::ArrowSizeClick() {
  auto* series = qobject_cast<ArrowSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  const auto size = AskInt(QStringLiteral("Arrow common parameters"), QStringLiteral("Arrow size"),
                           QString::number(series->HeadWidth()));
  if (size) {
    // The head is made square, with width and height both the given size.
    series->SetHeadSize(*size, *size);
  }
}

void TFormChartProp::ArrowMultiplierClick() {
  auto* series = qobject_cast<ArrowSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  const auto multiplier = AskReal(QStringLiteral("Arrow common parameters"),
                                  QStringLiteral("Multiplier"), DefaultMultiplier());
  // A multiplier of exactly 1 would change nothing and is skipped.
  if (!multiplier || *multiplier == 1) {
    return;
  }
  QList<QLineF> arrows;
  // Each arrow is taken as a line from its point to its end; only the ends move, and the starting
  // points stay.
  for (int i = 0; i < series->count(); ++i) {
    arrows.append(QLineF(series->at(i), series->EndOf(i)));
  }
  // Scales the arrows as they are now, so the prompt always starts from 1.0 rather than any
  // earlier multiplier.
  arrows = ScaledArrows(arrows, *multiplier);
  for (int i = 0; i < arrows.size(); ++i) {
    series->SetEnd(i, arrows[i].p2());
  }
}

void TFormChartProp::ShapeFontClick() {
  auto* series = qobject_cast<ChartShapeSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  QFont font = series->ShapeFont();
  if (EditFont(font, QStringLiteral("Chart shape font"))) {
    series->SetShapeFont(font);
  }
}

void TFormChartProp::ShapeTextClick() {
  auto* series = qobject_cast<ChartShapeSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("EditTextLines"));
  dialog.setWindowTitle(QStringLiteral("Edit chart shape text"));
  auto* memo = new QPlainTextEdit(&dialog);
  memo->setObjectName(QStringLiteral("MemoLines"));
  // The series keeps its lines joined with CR LF; the editor shows plain line feeds, and the text
  // is joined with CR LF again on OK.
  memo->setPlainText(series->Text().split(QStringLiteral("\r\n")).join(QLatin1Char('\n')));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(memo);
  layout->addWidget(buttons);
  if (UserPrompts().Exec(dialog) == QDialog::Accepted) {
    series->SetText(memo->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")));
  }
}

void TFormChartProp::ShapeBitmapClick() {
  auto* series = qobject_cast<ChartShapeSeries*>(FocusedSeries());
  if (series == nullptr) {
    return;
  }
  // Only .bmp files are offered.
  const QString fileName = UserPrompts().OpenFileName(this, QStringLiteral("Bitmap"),
                                                      {QStringLiteral("Bitmaps (*.bmp)")});
  if (fileName.isEmpty()) {
    return;
  }
  const QImage image(fileName);
  // An unreadable file gives an error and keeps the brush.
  if (image.isNull()) {
    ShowMessage(MessageKind::Error, ("Cannot read the bitmap " + fileName).toStdString());
    return;
  }
  // The brush takes the image; an earlier one goes with the old brush.
  series->SetShapeBrush(QBrush(image));
}

void TFormChartProp::BarWidthClick() {
  auto* bars = qobject_cast<QAbstractBarSeries*>(FocusedSeries());
  if (bars == nullptr) {
    return;
  }
  const auto width = AskInt(QStringLiteral("Bar width"), QStringLiteral("Size in pixels"),
                            QString::number(BarWidthPixels(bars)));
  // Only positive widths are applied; cancel, unreadable text, zero or below leave the bars alone.
  if (width && *width > 0) {
    ApplyBarWidthPixels(bars, *width);
  }
}

void TFormChartProp::BrushClick(int index) {
  // Shared by the bar and shape brush submenus. Bars take the index as their brush code; a shape
  // keeps its brush and changes only the style, through BrushStyleFromCode.
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr) {
    return;
  }
  if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
    SetBarBrushStyle(bars, index);
  } else if (auto* shape = qobject_cast<ChartShapeSeries*>(series)) {
    QBrush brush = shape->ShapeBrush();
    brush.setStyle(BrushStyleFromCode(index));
    shape->SetShapeBrush(brush);
  }
}

void TFormChartProp::StackingClick(int mode) {
  auto* bars = qobject_cast<QAbstractBarSeries*>(FocusedSeries());
  if (bars == nullptr) {
    return;
  }
  const int row = FocusedIndex();
  // SetBarStacking takes the chart and can change other entries' text, so the list is rebuilt and
  // the row is focused again.
  SetBarStacking(chart_, bars, mode);
  FillSeriesList();
  ListSeries->setCurrentRow(row);
}

void TFormChartProp::SaveDataClick() {
  // Only x and y series have data to save.
  QXYSeries* series = FocusedXY();
  if (series == nullptr) {
    ShowMessage(MessageKind::Information, "This series has no x and y values to save");
    return;
  }
  const std::optional<QString> fileName =
      AskCsvFileName(this, QStringLiteral("Save series data as"));
  if (!fileName) {
    return;
  }
  QString error;
  // WriteTextFile fills in the error text on failure.
  if (!WriteTextFile(*fileName, SeriesDataText(chart_, series), &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
  }
}

void TFormChartProp::DeleteClick() {
  QAbstractSeries* series = FocusedSeries();
  if (series == nullptr ||
      !ConfirmDelete(QStringLiteral("Delete the series \"%1\"?").arg(series->name()))) {
    return;
  }
  DeleteSeries(chart_, {series});
  // FormActivate refills every control and the list after the deletion.
  FormActivate();
}

void TFormChartProp::MergeClick() {
  if (!chart_) {
    return;
  }
  QList<int> rows;
  for (const QListWidgetItem* item : ListSeries->selectedItems()) {
    rows.append(ListSeries->row(item));
  }
  // Rows are sorted so the topmost selected series is the one the others merge into, in list
  // order.
  std::sort(rows.begin(), rows.end());
  QList<QXYSeries*> series;
  for (int row : rows) {
    auto* xy = qobject_cast<QXYSeries*>(listed_.value(row).data());
    // One series without x and y values stops the whole merge before any prompt.
    if (xy == nullptr) {
      ShowMessage(MessageKind::Warning, "Only series of x and y values can be merged");
      return;
    }
    series.append(xy);
  }
  // Fewer than two series, or a cancelled prompt, leaves the chart unchanged.
  if (series.size() < 2 ||
      !ConfirmDelete(QStringLiteral("Merge %1 series into \"%2\"? The other series are deleted.")
                         .arg(series.size())
                         .arg(series.first()->name()))) {
    return;
  }
  // MergeSeries gets the first series as the target and the rest after it; the controls are then
  // refilled.
  MergeSeries(chart_, series.first(), series.mid(1));
  FormActivate();
}

}  // namespace xylor

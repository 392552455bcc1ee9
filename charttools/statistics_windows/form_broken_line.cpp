/*
 * A window that scans candidate breakpoints of a chart series. For each candidate x it records a
 * split of the finite points into two fitted lines, graphs the correlation difference U and the F
 * statistic while it goes, and at the end offers the extreme records. The constructor reads the
 * series once and proposes the range and cycle fields. Calculate checks those fields and runs the
 * scan in a loop on the window thread, letting events run every kRefreshMs, and fills records_;
 * the later actions (extremes, a typed breakpoint, Draw, BP graph) all index records_, mostly
 * through chosen_. The flags scanning_, cancelled_ and deleteAfterScan_ tie the loop to Cancel and
 * to closing, and guarded pointers notice a series, graph or window freed while events ran.
 */
#include "charttools/statistics_windows/form_broken_line.h"

#include "charttools/form_graph.h"
#include "charttools/statistics/series_statistics.h"
#include "charttools/statistics_windows/chart_statistics_tools.h"
#include "charttools/statistics_windows/form_stat_results.h"
#include "charttools/statistics_windows/series_access.h"
#include "charttools/statistics_windows/x_fields.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QXYSeries>

namespace xylor {

namespace {

// A scan with more candidates is refused: its records would not fit in
// memory long before it ended.
constexpr int64_t kMaxCandidates = 5'000'000;
// Pending events run and the graph grows at this interval during a scan.
constexpr int kRefreshMs = 40;

// Narrowed to double before formatting, so the text has no more digits than a double holds.
QString Number(long double v) {
  return FloatToStr(static_cast<double>(v));
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

}  // namespace

// series must not be null: its name and data are read here.
TFormBrokenLine::TFormBrokenLine(QXYSeries* series, BrokenLineF variant, QWidget* parent)
    : QWidget(parent, Qt::Window), series_(series), variant_(variant) {
  setObjectName(QStringLiteral("FormBrokenLine"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Broken Line Regression [") + series->name() + QLatin1Char(']'));

  EditXFrom = Edit(this, "EditXFrom");
  EditXTo = Edit(this, "EditXTo");
  EditBpFrom = Edit(this, "EditBpFrom");
  EditBpTo = Edit(this, "EditBpTo");
  EditBpStep = Edit(this, "EditBpStep");
  EditEstimation = Edit(this, "EditEstimation");
  SpinLineWidth = new QSpinBox(this);
  SpinLineWidth->setObjectName(QStringLiteral("SpinLineWidth"));
  SpinLineWidth->setRange(1, 99);
  PanelColour = new QPushButton(this);
  PanelColour->setObjectName(QStringLiteral("PanelColour"));
  PaintColourButton(PanelColour, Qt::black);
  BtnCalculate = new QPushButton(QStringLiteral("Calculate"), this);
  BtnCalculate->setObjectName(QStringLiteral("BtnCalculate"));
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  // Cancel is enabled only while a scan runs; Calculate switches both buttons at the scan's start
  // and end.
  BtnCancel->setEnabled(false);
  BtnDraw = new QPushButton(QStringLiteral("Draw"), this);
  BtnDraw->setObjectName(QStringLiteral("BtnDraw"));
  BtnDraw->setToolTip(QStringLiteral("Draw regression"));
  BtnGraph = new QPushButton(QStringLiteral("BP graph"), this);
  BtnGraph->setObjectName(QStringLiteral("BtnGraph"));
  BtnGraph->setToolTip(QStringLiteral("Draw graph of statistics"));
  LabelProgress = new QLabel(QStringLiteral("-"), this);
  LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
  LabelProgress->setStyleSheet(QStringLiteral("color: blue"));
  LabelProgress->setMinimumWidth(90);

  // Both actions live in the estimation field's context menu, so a right click there reaches them.
  auto* actExtremes = new QAction(QStringLiteral("Extremes of statistics"), EditEstimation);
  actExtremes->setObjectName(QStringLiteral("ActExtremes"));
  auto* actShow = new QAction(QStringLiteral("Show statistics"), EditEstimation);
  actShow->setObjectName(QStringLiteral("ActShowStatistics"));
  EditEstimation->setContextMenuPolicy(Qt::ActionsContextMenu);
  EditEstimation->addActions({actExtremes, actShow});
  connect(actExtremes, &QAction::triggered, this, &TFormBrokenLine::ExtremesOfStatistics);
  connect(actShow, &QAction::triggered, this, &TFormBrokenLine::ShowStatistics);

  auto* range = new QGroupBox(QStringLiteral("X range"), this);
  auto* rangeGrid = new QGridLayout(range);
  rangeGrid->addWidget(new QLabel(QStringLiteral("from"), this), 0, 0);
  rangeGrid->addWidget(EditXFrom, 0, 1);
  rangeGrid->addWidget(new QLabel(QStringLiteral("to"), this), 0, 2);
  rangeGrid->addWidget(EditXTo, 0, 3);

  auto* cycle = new QGroupBox(QStringLiteral("X breakpoint estimation cycle:"), this);
  auto* cycleGrid = new QGridLayout(cycle);
  cycleGrid->addWidget(new QLabel(QStringLiteral("from"), this), 0, 0);
  cycleGrid->addWidget(EditBpFrom, 0, 1);
  cycleGrid->addWidget(new QLabel(QStringLiteral("to"), this), 0, 2);
  cycleGrid->addWidget(EditBpTo, 0, 3);
  cycleGrid->addWidget(new QLabel(QStringLiteral("step"), this), 1, 0);
  cycleGrid->addWidget(EditBpStep, 1, 1);

  auto* result = new QGroupBox(QStringLiteral("Breakpoint"), this);
  auto* resultGrid = new QGridLayout(result);
  resultGrid->addWidget(new QLabel(QStringLiteral("Estimation"), this), 0, 0);
  resultGrid->addWidget(EditEstimation, 0, 1, 1, 3);
  resultGrid->addWidget(new QLabel(QStringLiteral("Line width"), this), 1, 0);
  resultGrid->addWidget(SpinLineWidth, 1, 1);
  resultGrid->addWidget(new QLabel(QStringLiteral("Colour"), this), 1, 2);
  resultGrid->addWidget(PanelColour, 1, 3);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnCalculate);
  buttons->addWidget(BtnCancel);
  buttons->addWidget(BtnDraw);
  buttons->addWidget(BtnGraph);
  buttons->addStretch();
  buttons->addWidget(LabelProgress);

  LabelLeftOut = new QLabel(this);
  LabelLeftOut->setObjectName(QStringLiteral("LabelLeftOut"));
  LabelLeftOut->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelLeftOut);
  layout->addWidget(range);
  layout->addWidget(cycle);
  layout->addWidget(result);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(BtnCalculate, &QPushButton::clicked, this, &TFormBrokenLine::BtnCalculateClick);
  connect(BtnCancel, &QPushButton::clicked, this, &TFormBrokenLine::BtnCancelClick);
  connect(BtnDraw, &QPushButton::clicked, this, &TFormBrokenLine::BtnDrawClick);
  connect(BtnGraph, &QPushButton::clicked, this, &TFormBrokenLine::BtnGraphClick);
  connect(PanelColour, &QPushButton::clicked, this, [this] {
    if (auto c = ChooseColour(this, PanelColour->property("colour").value<QColor>())) {
      PaintColourButton(PanelColour, *c);
    }
  });
  // setText does not emit textEdited, so only typing by the user marks the field as edited.
  connect(EditEstimation, &QLineEdit::textEdited, this, [this] { edited_ = true; });
  // editingFinished also fires on Return and on losing focus; the flag keeps a field that was only
  // set by code from starting a search.
  connect(EditEstimation, &QLineEdit::editingFinished, this, [this] {
    if (edited_) {
      FindAndSet();
    }
  });

  const SeriesValues values = ReadSeriesValues(series);
  dateX_ = values.dateX;
  // Only numbers take part: a NaN or an infinity would spoil every sum.
  FinitePairs finite = FinitePairsOf(values.x, values.y);
  // The finite pairs are moved into the window, which keeps them for every later scan.
  x_ = std::move(finite.x);
  y_ = std::move(finite.y);
  if (finite.leftOut > 0) {
    LabelLeftOut->setText(QStringLiteral("%1 points that are not numbers (NaN, inf) are left out")
                              .arg(finite.leftOut));
    LabelLeftOut->show();
  }
  // With too few points the fields stay empty but the window still opens, after the warning.
  const std::optional<BrokenLineFields> fields = InitialBrokenLineFields(x_);
  if (!fields) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Too low count of data point (%1)").arg(x_.size()));
    return;
  }
  ShowX(EditXFrom, fields->xFrom, dateX_);
  ShowX(EditXTo, fields->xTo, dateX_);
  ShowX(EditBpFrom, fields->bpFrom, dateX_);
  ShowX(EditBpTo, fields->bpTo, dateX_);
  // The step is read back as a plain number, not through ReadX, so it is shown without date
  // formatting.
  EditBpStep->setText(Number(fields->bpStep));  // days on a date axis
}

TFormBrokenLine::~TFormBrokenLine() = default;

// Any close cancels a running scan, because the loop checks cancelled_ after letting events run.
void TFormBrokenLine::closeEvent(QCloseEvent* event) {
  cancelled_ = true;
  if (scanning_) {
    // The scan's loop still runs on this window: it stops at its next
    // candidate and frees the window then.
    deleteAfterScan_ = true;
    // Deleting now would free the object whose scan method is still on the stack; the loop calls
    // deleteLater once it has unwound.
    setAttribute(Qt::WA_DeleteOnClose, false);
  }
  QWidget::closeEvent(event);
}

// Every call adds a new line to the graph, so the lines of earlier scans and graphs stay beside
// the new ones.
QLineSeries* TFormBrokenLine::AddStatisticsLine(const QColor& colour, const QString& title) {
  if (graph_.isNull()) {
    // A child window: it goes with this one.
    graph_ = new TFormGraph(this);
    graph_->setObjectName(QStringLiteral("FormBrokenLineGraph"));
    graph_->setWindowTitle(QStringLiteral("Broken line [") +
                           (series_.isNull() ? QString() : series_->name()) + QLatin1Char(']'));
    graph_->SetTitle(QStringLiteral("Broken line"));
  }
  graph_->show();
  QLineSeries* line = graph_->AddLine(2, colour, title, Qt::SolidLine, dateX_);
  // The axis titles are set again for each line, covering whatever axes this line was attached to.
  for (QAbstractAxis* axis : line->attachedAxes()) {
    axis->setTitleText(axis->orientation() == Qt::Horizontal ? QStringLiteral("Break point")
                                                             : QStringLiteral("Statistics"));
  }
  return line;
}

// Events run during a scan, so a second click could reach here; the guard keeps one scan at a
// time.
void TFormBrokenLine::BtnCalculateClick() {
  if (scanning_) {
    return;
  }
  // Fields 0 and 1 are the x range, 2 and 3 the breakpoint range, and 4 the step; the first four
  // read as dates on a date axis, while the step is a plain number.
  double field[5];
  QLineEdit* edits[5] = {EditXFrom, EditXTo, EditBpFrom, EditBpTo, EditBpStep};
  for (int i = 0; i < 5; ++i) {
    const std::optional<double> v =
        i < 4 ? ReadX(edits[i], dateX_) : ReadNumberField(edits[i]->text());
    if (!v) {
      return;
    }
    field[i] = *v;
  }
  const double from = field[2], to = field[3], step = field[4];
  // Written as a negation so that a NaN step is refused as well as zero or a negative one.
  if (!(step > 0)) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("The step must be greater than 0"));
    return;
  }
  const BrokenLineCandidates candidates(from, to, step);
  const int64_t count = candidates.Count();
  // Checked before any record or graph line is made, so a refused scan leaves the previous results
  // in place.
  if (count > kMaxCandidates) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("Too many breakpoints (%1): choose a larger step").arg(count));
    return;
  }
  const BrokenLineScan scan(x_, y_, field[0], field[1], variant_);

  QPointer<QLineSeries> uSeries =
      AddStatisticsLine(Qt::red, QStringLiteral("Correlation difference"));
  QPointer<QLineSeries> fSeries = AddStatisticsLine(Qt::black, QStringLiteral("F test"));
  // F runs to numbers far above U's few units: its own axis keeps both
  // readable.
  graph_->UseRightAxis(fSeries, QStringLiteral("F test"));

  // State is reset before the loop: chosen_ of -1 makes Draw refuse until a record is chosen
  // again.
  records_.clear();
  extremes_ = {};
  chosen_ = -1;
  scanning_ = true;
  cancelled_ = false;
  BtnCalculate->setEnabled(false);
  BtnCancel->setEnabled(true);
  // The window may be freed while events run, and only this guarded pointer can tell.
  QPointer<TFormBrokenLine> self(this);
  QList<QPointF> uPoints, fPoints;
  // Points are buffered and handed to the graph in batches; each series is checked because the
  // user may close the graph during the scan.
  const auto flush = [&] {
    if (!uSeries.isNull()) {
      AppendGraphPoints(uSeries, uPoints);
    }
    if (!fSeries.isNull()) {
      AppendGraphPoints(fSeries, fPoints);
    }
    uPoints.clear();
    fPoints.clear();
  };
  QElapsedTimer sinceRefresh;
  sinceRefresh.start();
  // The refresh comes before the cancel check, so a Cancel delivered while events ran stops the
  // loop before the next record.
  for (int64_t k = 0; k < count; ++k) {
    const long double c = candidates.At(k);
    if (sinceRefresh.elapsed() >= kRefreshMs) {
      flush();
      LabelProgress->setText(XText(c, dateX_));
      QApplication::processEvents();
      if (self.isNull()) {
        // Returns at once, without restoring buttons or flags, because every member went with the
        // window.
        return;  // the window was freed; nothing of it may be touched
      }
      sinceRefresh.restart();
    }
    if (cancelled_) {
      break;
    }
    // A record is stored for every candidate, filled or not, so records_[k] belongs to candidate k
    // up to where the loop stopped.
    records_.push_back(scan.Record(c, false, candidates.tolerance));
    const TBrokenLineRec& r = records_.back();
    // Only filled records reach the graph; a missing F drops that point from the F line alone.
    if (r.filled) {
      const double bp = ChartX(r.breakpoint, dateX_);
      uPoints.append({bp, static_cast<double>(r.U)});
      if (r.F != StatisticsMissingValue) {
        fPoints.append({bp, static_cast<double>(r.F)});
      }
    }
  }
  // The last buffered points would be lost without this final flush.
  flush();
  scanning_ = false;
  BtnCalculate->setEnabled(true);
  BtnCancel->setEnabled(false);
  LabelProgress->setText(QStringLiteral("-"));
  // A window closed during the scan is freed here, after the buttons and flags are restored, and
  // finds no extremes.
  if (deleteAfterScan_) {
    deleteLater();
    return;
  }
  // A cancelled scan keeps its partial records, but extremes_ stays as it was reset before the
  // loop.
  if (cancelled_) {
    return;
  }
  extremes_ = FindBrokenLineExtremes(records_, variant_);
  ExtremesOfStatistics();
}

void TFormBrokenLine::BtnCancelClick() {
  cancelled_ = true;
}

void TFormBrokenLine::ExtremesOfStatistics() {
  if (scanning_) {
    return;  // the extremes come when the scan ends
  }
  // An index of -1 means no record qualified for that extreme.
  if (extremes_.maxU < 0 && extremes_.extremeF < 0) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("No breakpoint with more than 3 points on both sides"));
    return;
  }
  QStringList items;
  std::vector<int> indexes;
  // Probabilities are filled only for the offered records, not for the whole scan.
  for (int index : {extremes_.maxU, extremes_.extremeF}) {
    if (index >= 0) {
      FillBrokenLineProbabilities(records_[index], variant_);
    }
  }
  if (extremes_.maxU >= 0) {
    const TBrokenLineRec& r = records_[extremes_.maxU];
    items << QStringLiteral("Correlation difference: U=") + Number(r.U) + QStringLiteral(" (p=") +
                 Number(r.pU) + QStringLiteral(") BP=") + XText(r.breakpoint, dateX_);
    indexes.push_back(extremes_.maxU);
  }
  if (extremes_.extremeF >= 0) {
    const TBrokenLineRec& r = records_[extremes_.extremeF];
    items << QStringLiteral("Sum of squares: F=") + Number(r.F) + QStringLiteral(" (p=") +
                 Number(r.pF) + QStringLiteral(") BP=") + XText(r.breakpoint, dateX_);
    indexes.push_back(extremes_.extremeF);
  }
  const int choice = SelectCase(this, QStringLiteral("Broken line"), QStringLiteral("Select type"),
                                JoinCaseItems(items), 0);
  // A choice outside the list falls back to the first item; indexes is never empty here, because
  // at least one extreme passed the check above.
  Choose(indexes[choice >= 0 && choice < static_cast<int>(indexes.size()) ? choice : 0]);
}

void TFormBrokenLine::Choose(int index) {
  chosen_ = index;
  // setText below is not an edit, so the flag is cleared and the next editingFinished does not
  // search again.
  edited_ = false;
  if (index < 0) {
    EditEstimation->clear();
    return;
  }
  EditEstimation->setText(XText(records_[index].breakpoint, dateX_));
  ShowRecord(index);
}

void TFormBrokenLine::ShowRecord(int index) {
  TBrokenLineRec& r = records_[index];
  FillBrokenLineProbabilities(r, variant_);
  // The results page is filled in numbers first; on a date axis its x cells are then overwritten,
  // in column 3 for the shared cells and in columns 1 and 2 for the two lines.
  QTableWidget* grid = ShowBrokenLineRecord(index, r);
  if (!dateX_) {
    return;
  }
  using R = TFormStatResults;
  R::SetText(grid, QStringLiteral("Break point"), XText(r.breakpoint, true), 3);
  // The common point shows as a date only when it is present and falls on a valid date.
  if (r.C != StatisticsMissingValue && QDateOf(static_cast<double>(r.C)).isValid()) {
    R::SetText(grid, QStringLiteral("Common point"), XText(r.C, true), 3);
  }
  // An intercept at day 0 (30 Dec 1899) says nothing: both lines are stated
  // at the first date of the points scanned.
  const long double first = r.minx1;
  const struct {
    int column;
    long double a, b;
  } lines[] = {{1, r.a1, r.b1}, {2, r.a2, r.b2}};
  for (const auto& l : lines) {
    // The value of each line at the first x: a = 10, b = 0.5 and first = 45000 give 10 + 0.5 ×
    // 45000 = 22510.
    R::SetText(grid, QStringLiteral("Regression intercept"),
               OMKFloatToStr(static_cast<double>(l.a + l.b * first)) + QStringLiteral(" at ") +
                   XText(first, true),
               l.column);
  }
}

// Text that does not parse leaves the field unchanged and clears the choice; a parsed x with no
// record clears the field; a record found replaces the text with that record's exact breakpoint.
void TFormBrokenLine::FindAndSet() {
  edited_ = false;
  const std::optional<double> x = ParseX(EditEstimation->text(), dateX_);
  if (!x) {
    chosen_ = -1;
    return;
  }
  chosen_ = FindBrokenLineRecord(records_, *x);
  if (chosen_ < 0) {
    EditEstimation->clear();
  } else {
    EditEstimation->setText(XText(records_[chosen_].breakpoint, dateX_));
  }
}

// Text typed but not yet confirmed is looked up first, so the page shown matches the field.
void TFormBrokenLine::ShowStatistics() {
  if (edited_) {
    FindAndSet();
  }
  if (chosen_ >= 0) {
    ShowRecord(chosen_);
  }
}

void TFormBrokenLine::BtnDrawClick() {
  // The upper bound check guards against an index that no longer fits records_.
  if (chosen_ < 0 || chosen_ >= static_cast<int>(records_.size())) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("No breakpoint is chosen"));
    return;
  }
  if (series_.isNull() || series_->chart() == nullptr) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("The series is no longer on a chart"));
    return;
  }
  const TBrokenLineRec& r = records_[chosen_];
  const QColor colour = PanelColour->property("colour").value<QColor>();
  const struct {
    long double a, b, from, to;
  } lines[] = {{r.a1, r.b1, r.minx1, r.maxx1}, {r.a2, r.b2, r.minx2, r.maxx2}};
  for (int i = 0; i < 2; ++i) {
    const auto& l = lines[i];
    const QList<QPointF> points = {
        {ChartX(l.from, dateX_), static_cast<double>(l.a + l.b * l.from)},
        {ChartX(l.to, dateX_), static_cast<double>(l.a + l.b * l.to)}};
    AddLineBeside(series_, QStringLiteral("Set %1 regression").arg(i + 1), colour,
                  SpinLineWidth->value(), Qt::SolidLine, points);
  }
}

void TFormBrokenLine::BtnGraphClick() {
  // Before any scan there is nothing to draw, and no dialog opens.
  if (records_.empty()) {
    return;
  }
  QStringList names;
  for (int i = 0; i < kBrokenLineStatisticCount; ++i) {
    names << QString::fromLatin1(BrokenLineStatisticName(i));
  }
  names << QStringLiteral("Cancel");
  // Closing the dialog draws nothing, as "Cancel" does.
  const std::optional<int> choice =
      SelectCaseChoice(this, QStringLiteral("Broken line"), QStringLiteral("Statistics to draw"),
                       JoinCaseItems(names), 0);
  // "Cancel" is the item at index kBrokenLineStatisticCount, so it fails the bound check just as a
  // missing choice does.
  if (!choice || *choice < 0 || *choice >= kBrokenLineStatisticCount) {
    return;
  }
  QLineSeries* line = AddStatisticsLine(Qt::gray, names[*choice]);
  QList<QPointF> points;
  // Statistics 3 and 5 need each record's probabilities filled before they can be read.
  const bool probability = *choice == 3 || *choice == 5;
  for (TBrokenLineRec& r : records_) {
    if (probability) {
      FillBrokenLineProbabilities(r, variant_);
    }
    const long double v = BrokenLineStatistic(r, *choice);
    // Unfilled records and missing values are skipped, so the line has gaps bridged rather than
    // zero points.
    if (r.filled && v != StatisticsMissingValue) {
      points.append({ChartX(r.breakpoint, dateX_), static_cast<double>(v)});
    }
  }
  AppendGraphPoints(line, points);
}

}  // namespace xylor

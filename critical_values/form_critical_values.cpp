/*
 * Turns a value into its probability, or a probability into its critical value, for the normal,
 * chi 2, Student t and F distributions through the statistics library, and plots their curves in
 * the graph window. rows_ holds one row of widgets per distribution, and each row's index picks
 * its kRowLibrary entry. Compute and Plot both start from DegreesFor. The mode edits set each
 * library's mode through ModeEditChanged, and ShowModeInEffect writes back the mode the library
 * holds. SaveSetting writes those modes into the folder that FormActivate sets up on first
 * activation.
 */
#include "critical_values/form_critical_values.h"

#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/save_file.h"
#include "common/settings/app_directories.h"
#include "common/ui/prompts.h"
#include "common/ui/startup.h"
#include "statistics/distributions.h"
#include "statistics/omk_statistics.h"
#include "statistics/reference_values.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>

#include <cmath>
#include <iterator>

namespace xylor {

namespace {

// Plot probabilities run from kPMin to kPMax in 100 steps of (0.9999 - 0.0001) / 100 = 0.009998,
// which gives 101 probabilities with both ends included.
constexpr double kPMin = 0.0001;
constexpr double kPMax = 0.9999;
// A plot never runs longer than this, whatever its step.
constexpr int kMaxPlotPoints = 2000;
// Series of the graph window by their index, so curves drawn one after the
// other can be told apart; the list repeats after its end.
const QColor kSeriesColors[] = {QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                                QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7),
                                QColor(0xE6, 0x9F, 0x00), QColor(0x56, 0xB4, 0xE9),
                                QColor(0x00, 0x00, 0x00), QColor(0x99, 0x99, 0x99)};

// Rows in window order: the library's mode reader and setter, and the same
// distribution in the chart tools' statistics, which follow the tool's modes.
struct RowLibrary {
  uint8_t (*readMode)();
  void (*setMode)(uint8_t);
  Distribution chartTools;
};
// The order must be Normal, Chi2, T, F, the order of CriticalRow. Compute, Plot and
// ModeEditChanged index this array with the row number, and the constructor indexes it with its
// loop counter.
const RowLibrary kRowLibrary[] = {
    {::ReadModeLibraryN, ::SetModeLibraryNormal, Distribution::Normal},
    {::ReadModeLibraryC, ::SetModeLibraryChi2, Distribution::Chi2},
    {::ReadModeLibraryT, ::SetModeLibraryT, Distribution::T},
    {::ReadModeLibraryF, ::SetModeLibraryF, Distribution::F}};

// The objectName is the handle by which the row's controls, and the tests' Child helper, find the
// edit.
QLineEdit* Edit(QWidget* parent, const char* name, int width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setFixedWidth(width);
  return edit;
}

QToolButton* Button(QWidget* parent, const QString& name, QStyle::StandardPixmap icon,
                    const QString& hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(hint);
  button->setAutoRaise(false);
  return button;
}

// Text that StrToFloat cannot convert gives nullopt and no message. Compute then falls through to
// the probability edit, and EditDblClick does nothing.
std::optional<double> Number(const QLineEdit* edit) {
  try {
    return StrToFloat(edit->text());
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// Long double results are narrowed to double before FloatToStr formats them.
QString Text(long double v) {
  return FloatToStr(static_cast<double>(v));
}

QString ModeRangeWarning() {
  return QStringLiteral("Error ID: value must be between 0 and %1").arg(::LibraryCount());
}

}  // namespace

// Builds the window as a top-level widget. The df edits sit in grid row 0 and the headers, Save
// and inv in row 1. The four distribution rows fill grid rows 2 to 5, and the VF check box sits in
// row 6.
TFormOMKCriticalValues::TFormOMKCriticalValues(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormOMKCriticalValues"));
  setWindowTitle(QStringLiteral("OMK Critical Values"));
  EditN1 = Edit(this, "EditN1", 70);
  EditN2 = Edit(this, "EditN2", 70);
  btnSaveSetting = new QPushButton(QStringLiteral("Save"), this);
  btnSaveSetting->setObjectName(QStringLiteral("btnSaveSetting"));
  btnSaveSetting->setToolTip(QStringLiteral("Save the library modes"));
  cbInversion = new QCheckBox(QStringLiteral("inv"), this);
  cbInversion->setObjectName(QStringLiteral("cbInversion"));
  cbVF = new QCheckBox(QStringLiteral("VF dll (ID=2)"), this);
  cbVF->setObjectName(QStringLiteral("cbVF"));

  // Object names per row, in the same Normal, chi 2, t, F order as kRowLibrary.
  struct Names {
    const char *label, *value, *probability, *mode, *compute, *graph, *reference;
  };
  const Names names[] = {
      {"Normal", "EditNorm", "EditNormPrc", "EditDllN", "btnNorm", "btnGraphNorm", "LblRefNorm"},
      {"chi 2", "EditChi", "EditChiPrc", "EditDllC", "btnChi", "btnGraphChi", "LblRefChi"},
      {"Student t", "EditT", "EditTPrc", "EditDllT", "btnT", "btnGraphT", "LblRefT"},
      {"F", "EditF", "EditFPrc", "EditDllF", "btnF", "btnGraphF", "LblRefF"}};

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel(QStringLiteral("df1, df2:"), this), 0, 0);
  grid->addWidget(EditN1, 0, 1);
  grid->addWidget(EditN2, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Value"), this), 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Probability (%)"), this), 1, 2);
  grid->addWidget(btnSaveSetting, 1, 3);
  grid->addWidget(cbInversion, 1, 5);
  for (int i = 0; i < 4; ++i) {
    Row& r = rows_[i];
    r.value = Edit(this, names[i].value, 130);
    r.probability = Edit(this, names[i].probability, 130);
    r.mode = Edit(this, names[i].mode, 28);
    // One character only, so typing can give only modes 0 to 9.
    r.mode->setMaxLength(1);
    r.mode->setAlignment(Qt::AlignCenter);
    r.mode->setToolTip(QStringLiteral("Library mode ID"));
    r.compute = Button(this, QLatin1String(names[i].compute), QStyle::SP_ArrowRight,
                       QStringLiteral("Compute"));
    r.graph = Button(this, QLatin1String(names[i].graph), QStyle::SP_FileDialogContentsView,
                     QStringLiteral("Graph"));
    r.reference = new QLabel(this);
    r.reference->setObjectName(QLatin1String(names[i].reference));
    r.reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    r.reference->hide();
    grid->addWidget(new QLabel(QLatin1String(names[i].label), this), i + 2, 0);
    grid->addWidget(r.value, i + 2, 1);
    grid->addWidget(r.probability, i + 2, 2);
    grid->addWidget(r.mode, i + 2, 3, Qt::AlignCenter);
    grid->addWidget(r.compute, i + 2, 4);
    grid->addWidget(r.graph, i + 2, 5);
    grid->addWidget(r.reference, i + 2, 6);
    // The loop index becomes the CriticalRow that the lambdas capture, so each button acts on its
    // own row.
    const auto row = static_cast<CriticalRow>(i);
    connect(r.compute, &QToolButton::clicked, this, [this, row] { Compute(row); });
    connect(r.graph, &QToolButton::clicked, this, [this, row] { Plot(row); });
    // A double-click on a probability edit is taken by eventFilter, which replaces p with 100 - p.
    r.probability->installEventFilter(this);
    // A reference belongs to the numbers it was computed from.
    for (QLineEdit* edit : {r.value, r.probability}) {
      connect(edit, &QLineEdit::textChanged, r.reference, &QLabel::hide);
    }
    // The normal row has no degrees of freedom, chi 2 and t only df1.
    if (row != CriticalRow::Normal) {
      connect(EditN1, &QLineEdit::textChanged, r.reference, &QLabel::hide);
    }
    if (row == CriticalRow::F) {
      connect(EditN2, &QLineEdit::textChanged, r.reference, &QLabel::hide);
    }
    // The edits start with the modes in force; setting them sets each mode
    // to the value it has. A mode that is none of the libraries (from the
    // settings file) is reported and leaves its edit empty, so it cannot be
    // saved back.
    const uint8_t mode = kRowLibrary[i].readMode();
    if (mode < ::LibraryCount()) {
      r.mode->setText(QString::number(mode));
      // Called by hand because the textChanged connection below is made only after this setText.
      // The call also passes the mode to SetLibraryMode for the chart tools' distribution.
      ModeEditChanged(r.mode);
    } else {
      ShowMessageBox(MessageKind::Warning, ModeRangeWarning());
    }
    connect(r.mode, &QLineEdit::textChanged, this,
            [this, edit = r.mode] { ModeEditChanged(edit); });
  }
  // Keeps room in column 6 for the reference labels, which start hidden.
  grid->setColumnMinimumWidth(6, 120);
  // The F value edit also gets the filter: a double-click there takes the reciprocal and swaps df1
  // and df2.
  rows_[3].value->installEventFilter(this);
  grid->addWidget(cbVF, 6, 1, 1, 3);
  // Stretching column 7 and row 7, past the last ones in use, leaves the controls packed at the
  // top left.
  grid->setColumnStretch(7, 1);
  grid->setRowStretch(7, 1);

  // Tab order runs df1, df2, then each row's value and probability, then the four mode edits, then
  // inv and VF.
  setTabOrder(EditN1, EditN2);
  QWidget* previous = EditN2;
  for (const Row& r : rows_) {
    setTabOrder(previous, r.value);
    setTabOrder(r.value, r.probability);
    previous = r.probability;
  }
  for (int i : {0, 1, 2, 3}) {
    setTabOrder(previous, rows_[i].mode);
    previous = rows_[i].mode;
  }
  setTabOrder(previous, cbInversion);
  setTabOrder(cbInversion, cbVF);

  connect(btnSaveSetting, &QPushButton::clicked, this, &TFormOMKCriticalValues::SaveSetting);
  // QCheckBox::clicked fires only on user action, not on setChecked, so unchecking after a failed
  // EnableVF does not re-enter this lambda.
  connect(cbVF, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked && ::EnableVF() == 0) {
      ShowMessageBox(MessageKind::Warning, QStringLiteral("Cannot load the VF library"));
      cbVF->setChecked(false);
    } else if (checked) {
      EnsureQuantar();  // the window's own statistics, for the references
    }
  });
}

// Window activation is passed to FormActivate, and the event then goes on to QWidget as usual.
bool TFormOMKCriticalValues::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(event);
}

void TFormOMKCriticalValues::FormActivate() {
  // activated_ makes start-up run once, on the first activation, rather than each time the window
  // comes back to the front.
  if (activated_) {
    return;
  }
  activated_ = true;
  // If start-up fails, the window closes and settingsFolder_ is left as it was.
  if (!RunStartup(StartupSteps::For(ProgramKind::CriticalValues), WindowPrompts())) {
    close();
    return;
  }
  if (settingsFolder_.isEmpty()) {
    settingsFolder_ = CommonOMKPath;
  }
}

// Installed on the four probability edits and the F value edit. A double-click on a line edit is
// consumed and handed to EditDblClick, and all other events pass on.
bool TFormOMKCriticalValues::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      EditDblClick(edit);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The normal row needs no degrees of freedom and gets (0, 0). A blank edit counts as 0, and text
// that StrToInt rejects shows its error and gives nullopt. df1 must be positive, and df2 too for
// F, otherwise the result is nullopt with no message. With EditN1 "5" and EditN2 empty, chi 2 gets
// (5, 0) but F gets nullopt.
std::optional<std::pair<int, int>> TFormOMKCriticalValues::DegreesFor(CriticalRow row) {
  if (row == CriticalRow::Normal) {
    return std::pair{0, 0};
  }
  int df[2] = {0, 0};
  QLineEdit* edits[2] = {EditN1, EditN2};
  for (int i = 0; i < 2; ++i) {
    if (edits[i]->text().trimmed().isEmpty()) {
      continue;
    }
    try {
      df[i] = StrToInt(edits[i]->text());
    } catch (const EConvertError& e) {
      ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
      return std::nullopt;
    }
  }
  if (df[0] <= 0 || (row == CriticalRow::F && df[1] <= 0)) {
    return std::nullopt;
  }
  return std::pair{df[0], df[1]};
}

// p is a fraction, not a percent. Only the normal call narrows it to double. A row matching no
// case gets StatisticsMissingValue.
long double TFormOMKCriticalValues::Krit(CriticalRow row, long double p, int df1, int df2) const {
  // Through the statistics library, as the tool's users expect its answers.
  switch (row) {
    case CriticalRow::Normal:
      return ::Krit_Normal(static_cast<double>(p));
    case CriticalRow::Chi2:
      return ::Krit_chi2(p, df1);
    case CriticalRow::T:
      return ::Krit_t(p, df1);
    case CriticalRow::F:
      return ::Krit_F(p, df1, df2);
  }
  return StatisticsMissingValue;
}

// The mirror of Krit: the probability of value x, with the same narrowing for the normal row and
// the same fallback.
long double TFormOMKCriticalValues::Alpha(CriticalRow row, long double x, int df1, int df2) const {
  switch (row) {
    case CriticalRow::Normal:
      return ::Alpha_n(static_cast<double>(x));
    case CriticalRow::Chi2:
      return ::Alpha_chi2(x, df1);
    case CriticalRow::T:
      return ::Alpha_t(x, df1);
    case CriticalRow::F:
      return ::Alpha_F(x, df1, df2);
  }
  return StatisticsMissingValue;
}

// The value edit wins. If it holds a number, its probability is computed and shown in percent.
// Only otherwise does a number in the probability edit give the critical value: "5" gives p =
// 0.05. If neither edit holds a number, nothing changes.
void TFormOMKCriticalValues::Compute(CriticalRow row) {
  const std::optional<std::pair<int, int>> df = DegreesFor(row);
  if (!df) {
    return;
  }
  const int index = static_cast<int>(row);
  const Row& r = rows_[index];
  const Distribution distribution = kRowLibrary[index].chartTools;
  const auto [df1, df2] = *df;
  if (const std::optional<double> v = Number(r.value)) {
    const long double alpha = Alpha(row, *v, df1, df2);
    r.probability->setText(Text(alpha * 100));
    // The reference is compared as a fraction. The final true makes ShowReference display it times
    // 100 with a percent sign.
    ShowReference(index, alpha, ReferenceAlpha(distribution, *v, df1, df2), true);
  } else if (const std::optional<double> q = Number(r.probability)) {
    const long double p = *q / 100.0L;
    const long double krit = Krit(row, p, df1, df2);
    r.value->setText(Text(krit));
    ShowReference(index, krit, ReferenceKrit(distribution, p, df1, df2), false);
  }
}

// The label is shown only when a reference exists and DiffersFromReference finds it apart from the
// computed value, and is hidden otherwise. percent marks the numbers as probabilities, shown times
// 100 with " %".
void TFormOMKCriticalValues::ShowReference(int row, long double computed,
                                           std::optional<long double> reference, bool percent) {
  QLabel* label = rows_[row].reference;
  if (!reference || !DiffersFromReference(computed, *reference)) {
    label->hide();
    return;
  }
  const double shown = static_cast<double>(percent ? *reference * 100 : *reference);
  // Uses the default QLocale and 6 significant digits, so the decimal separator follows the
  // locale.
  label->setText(QStringLiteral("reference ") + QLocale().toString(shown, 'g', 6) +
                 (percent ? QStringLiteral(" %") : QString()));
  // The tooltip names the mode in force when the reference is shown.
  const uint8_t mode = kRowLibrary[row].readMode();
  label->setToolTip(
      QStringLiteral("The accurate %1. The answer of library mode %2 (%3) differs from it by "
                     "more than 0.1 %.")
          .arg(percent ? QStringLiteral("probability") : QStringLiteral("critical value"))
          .arg(mode)
          .arg(QString::fromUtf8(::LibraryName(mode))));
  label->show();
}

// With inv checked, x is the probability and y the critical value, over the 101 probabilities.
// Otherwise x is the value and y its probability from Alpha, starting at the first real critical
// value. That branch ends after kMaxPlotPoints points or right after the first probability above
// kPMax.
void TFormOMKCriticalValues::Plot(CriticalRow row) {
  const std::optional<std::pair<int, int>> df = DegreesFor(row);
  if (!df) {
    return;
  }
  const auto [df1, df2] = *df;
  QString title;
  switch (row) {
    case CriticalRow::Normal:
      title = QStringLiteral("Normal");
      break;
    case CriticalRow::Chi2:
      title = QStringLiteral("Chi2(%1)").arg(df1);
      break;
    case CriticalRow::T:
      title = QStringLiteral("T");
      break;
    case CriticalRow::F:
      title = QStringLiteral("F(%1;%2)").arg(df1).arg(df2);
      break;
  }
  // The library answers a value it cannot compute with a marker
  // (-9999.9999, -10000): such points are left out, never drawn, and the
  // user is told how many.
  const auto real = [](long double v) {
    return std::isfinite(static_cast<double>(v)) && v != StatisticsMissingValue && v != -10000.0L;
  };
  QList<QPointF> points;
  int skipped = 0;
  // Keeps the last skipped answer, which both messages quote.
  long double marker = 0;
  const auto skip = [&](long double v) {
    ++skipped;
    marker = v;
  };
  const double pStep = (kPMax - kPMin) / 100;
  if (cbInversion->isChecked()) {
    for (int i = 0; i <= 100; ++i) {
      const double p = kPMin + i * pStep;
      const long double krit = Krit(row, p, df1, df2);
      if (real(krit)) {
        points.append({p, static_cast<double>(krit)});
      } else {
        skip(krit);
      }
    }
  } else {
    // The x range runs between the critical values of the smallest and the
    // largest probability that have one.
    std::optional<long double> start, end;
    for (int i = 0; i <= 100; ++i) {
      const long double krit = Krit(row, kPMin + i * pStep, df1, df2);
      if (!real(krit)) {
        skip(krit);
        continue;
      }
      if (!start) {
        start = krit;
      }
      end = krit;
    }
    // For normal and t the step is |start| / 50, so a start of -4 gives 0.08 and 100 steps reach
    // +4. For chi 2 and F it is the critical-value span divided by 100. With no real critical
    // value the step is 0.
    const long double step = !start ? 0
                             : row == CriticalRow::Normal || row == CriticalRow::T
                                 ? std::fabs(*start) / 50
                                 : (*end - *start) / 100;
    // A step that is zero, negative or infinite draws nothing, for example a normal or t start of
    // exactly 0.
    if (start && step > 0 && std::isfinite(static_cast<double>(step))) {
      for (int i = 0; i < kMaxPlotPoints; ++i) {
        const long double x = *start + i * step;
        const long double p = Alpha(row, x, df1, df2);
        if (!real(p)) {
          skip(p);
          continue;
        }
        points.append({static_cast<double>(x), static_cast<double>(p)});
        // The first point above kPMax is kept and then ends the loop; skipped points never end it.
        if (p > kPMax) {
          break;
        }
      }
    }
  }
  const QString name = row == CriticalRow::T ? QStringLiteral("T") : title;
  // With no point at all, the error quotes the last marker and no series is added to the graph.
  if (points.isEmpty()) {
    ShowMessageBox(MessageKind::Error,
                   QStringLiteral("%1: Error: no point can be computed (the library answers %2); "
                                  "nothing is plotted")
                       .arg(name, Text(marker)));
    return;
  }
  // The colour follows the number of series the chart already holds and wraps after eight, so the
  // ninth curve reuses the first colour.
  const qsizetype index = ShowGraphWindow()->Chart()->series().size();
  QLineSeries* series =
      AddGraphLine(1, kSeriesColors[index % std::size(kSeriesColors)], title, Qt::SolidLine);
  AppendGraphPoints(series, points);
  // Some points missing: the curve is still drawn, and the warning counts the skipped and the
  // plotted points.
  if (skipped > 0) {
    ShowMessageBox(MessageKind::Warning,
                   QStringLiteral("%1: %2 point(s) could not be computed (the library answers %3) "
                                  "and are left out; %4 are plotted")
                       .arg(name)
                       .arg(skipped)
                       .arg(Text(marker))
                       .arg(points.size()));
  }
}

// Blank or unparsable text does nothing. In the F value edit, x becomes 1/x and df1 and df2 swap,
// so 4 with df 3 and 10 becomes 0.25 with df 10 and 3; zero is left as it is. In the probability
// edits p becomes 100 - p, so 5 becomes 95.
void TFormOMKCriticalValues::EditDblClick(QLineEdit* edit) {
  if (edit->text().trimmed().isEmpty()) {
    return;
  }
  const std::optional<double> x = Number(edit);
  if (!x) {
    return;
  }
  if (edit == rows_[3].value) {
    if (*x == 0) {
      return;  // no reciprocal
    }
    edit->setText(Text(1.0L / *x));
    const QString n1 = EditN1->text();
    EditN1->setText(EditN2->text());
    EditN2->setText(n1);
    return;
  }
  edit->setText(Text(100.0L - *x));
}

void TFormOMKCriticalValues::ModeEditChanged(QLineEdit* edit) {
  int row = 0;
  // The search stops at 3, so the fourth edit, and any edit not matched earlier, maps to row 3
  // (F).
  while (row < 3 && rows_[row].mode != edit) {
    ++row;
  }
  // An empty edit leaves the library's mode unchanged. It is the one way a mode edit stays empty,
  // and SaveSetting then leaves its key out.
  if (edit->text().isEmpty()) {
    return;
  }
  // A text that is not a mode is reported and replaced by the mode in
  // effect: what the edit shows is what saving writes.
  int mode = 0;
  try {
    mode = StrToInt(edit->text());
  } catch (const EConvertError& e) {
    ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
    ShowModeInEffect(row);
    return;
  }
  if (mode < 0 || mode >= ::LibraryCount()) {
    ShowMessageBox(MessageKind::Warning, ModeRangeWarning());
    ShowModeInEffect(row);
    return;
  }
  // Sets the mode both in the library and in the chart tools for the same distribution. The row's
  // reference is hidden because it was computed under the old mode.
  kRowLibrary[row].setMode(static_cast<uint8_t>(mode));
  SetLibraryMode(kRowLibrary[row].chartTools, static_cast<uint8_t>(mode));
  rows_[row].reference->hide();
  if (kRowLibrary[row].readMode() != mode) {
    // Mode 2 without libQuantar: the library fell back to 1.
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Cannot load the VF library"));
  }
  ShowModeInEffect(row);
}

// Rewrites the edit from the library's mode, or clears it when the mode is none of the libraries.
// QSignalBlocker keeps textChanged from calling ModeEditChanged again.
void TFormOMKCriticalValues::ShowModeInEffect(int row) {
  QLineEdit* edit = rows_[row].mode;
  const uint8_t mode = kRowLibrary[row].readMode();
  const QSignalBlocker blocker(edit);
  if (mode < ::LibraryCount()) {
    edit->setText(QString::number(mode));
    edit->setToolTip(QStringLiteral("Library mode ID: ") + QString::fromUtf8(::LibraryName(mode)));
  } else {
    edit->clear();
    edit->setToolTip(QStringLiteral("Library mode ID"));
  }
}

// Writes one key=mode line per non-empty mode edit in the order N, T, C, F, then EnsureVFdll=1 or
// 0, for example "LibraryMode-N=1\nEnsureVFdll=0\n". The bytes go to OMKStatistics.ini in the
// expanded settings folder.
void TFormOMKCriticalValues::SaveSetting() {
  QString text;
  const struct {
    const char* key;
    int row;
  } keys[] = {
      {"LibraryMode-N", 0}, {"LibraryMode-T", 2}, {"LibraryMode-C", 1}, {"LibraryMode-F", 3}};
  // The modes in effect, which the edits show; an empty edit leaves its key
  // out, and so does a mode that is none of the libraries.
  for (const auto& k : keys) {
    const uint8_t mode = kRowLibrary[k.row].readMode();
    if (!rows_[k.row].mode->text().isEmpty() && mode < ::LibraryCount()) {
      text += QLatin1String(k.key) + QLatin1Char('=') + QString::number(mode) + QLatin1Char('\n');
    }
  }
  text += QStringLiteral("EnsureVFdll=") +
          (cbVF->isChecked() ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
  const QString fileName = ExpandDirName(settingsFolder_) + QStringLiteral("OMKStatistics.ini");
  QString error;
  // On failure only SaveFileBytes' error text is shown, and no success message follows.
  if (!SaveFileBytes(fileName, text.toUtf8(), &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return;
  }
  ShowMessageBox(MessageKind::Information, QStringLiteral("Setting was saved into ") + fileName);
}

}  // namespace xylor

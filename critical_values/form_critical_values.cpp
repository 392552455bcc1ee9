#include "critical_values/form_critical_values.h"

#include "charttools/form_graph.h"
#include "common/omk_common.h"
#include "common/save_file.h"
#include "common/settings/app_directories.h"
#include "common/ui/prompts.h"
#include "common/ui/startup.h"
#include "statistics/distributions.h"
#include "statistics/omk_statistics.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QtCharts/QLineSeries>

#include <cmath>

namespace xylor {

namespace {

constexpr double kPMin = 0.0001;
constexpr double kPMax = 0.9999;
// A plot never runs longer than this, whatever its step.
constexpr int kMaxPlotPoints = 2000;

// Rows in window order: the library's mode reader and setter, and the same
// distribution in the chart tools' statistics, which follow the tool's modes.
struct RowLibrary {
  uint8_t (*readMode)();
  void (*setMode)(uint8_t);
  Distribution chartTools;
};
const RowLibrary kRowLibrary[] = {
    {::ReadModeLibraryN, ::SetModeLibraryNormal, Distribution::Normal},
    {::ReadModeLibraryC, ::SetModeLibraryChi2, Distribution::Chi2},
    {::ReadModeLibraryT, ::SetModeLibraryT, Distribution::T},
    {::ReadModeLibraryF, ::SetModeLibraryF, Distribution::F}};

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

std::optional<double> Number(const QLineEdit* edit) {
  try {
    return StrToFloat(edit->text());
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

QString Text(long double v) {
  return FloatToStr(static_cast<double>(v));
}

}  // namespace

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

  struct Names {
    const char *label, *value, *probability, *mode, *compute, *graph;
  };
  const Names names[] = {
      {"Normal", "EditNorm", "EditNormPrc", "EditDllN", "btnNorm", "btnGraphNorm"},
      {"chi 2", "EditChi", "EditChiPrc", "EditDllC", "btnChi", "btnGraphChi"},
      {"Student t", "EditT", "EditTPrc", "EditDllT", "btnT", "btnGraphT"},
      {"F", "EditF", "EditFPrc", "EditDllF", "btnF", "btnGraphF"}};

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
    r.mode->setMaxLength(1);
    r.mode->setAlignment(Qt::AlignCenter);
    r.mode->setToolTip(QStringLiteral("Library mode ID"));
    r.compute = Button(this, QLatin1String(names[i].compute), QStyle::SP_ArrowRight,
                       QStringLiteral("Compute"));
    r.graph = Button(this, QLatin1String(names[i].graph), QStyle::SP_FileDialogContentsView,
                     QStringLiteral("Graph"));
    grid->addWidget(new QLabel(QLatin1String(names[i].label), this), i + 2, 0);
    grid->addWidget(r.value, i + 2, 1);
    grid->addWidget(r.probability, i + 2, 2);
    grid->addWidget(r.mode, i + 2, 3, Qt::AlignCenter);
    grid->addWidget(r.compute, i + 2, 4);
    grid->addWidget(r.graph, i + 2, 5);
    const auto row = static_cast<CriticalRow>(i);
    connect(r.compute, &QToolButton::clicked, this, [this, row] { Compute(row); });
    connect(r.graph, &QToolButton::clicked, this, [this, row] { Plot(row); });
    r.probability->installEventFilter(this);
    // The edits start with the modes in force; setting them sets each mode
    // to the value it has.
    r.mode->setText(QString::number(kRowLibrary[i].readMode()));
    ModeEditChanged(r.mode);
    connect(r.mode, &QLineEdit::textChanged, this,
            [this, edit = r.mode] { ModeEditChanged(edit); });
  }
  rows_[3].value->installEventFilter(this);
  grid->addWidget(cbVF, 6, 1, 1, 3);
  grid->setColumnStretch(6, 1);
  grid->setRowStretch(7, 1);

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
  connect(cbVF, &QCheckBox::clicked, this, [this](bool checked) {
    if (checked && ::EnableVF() == 0) {
      ShowMessageBox(MessageKind::Warning, QStringLiteral("Cannot load the VF library"));
      cbVF->setChecked(false);
    }
  });
}

bool TFormOMKCriticalValues::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(event);
}

void TFormOMKCriticalValues::FormActivate() {
  if (activated_) {
    return;
  }
  activated_ = true;
  if (!RunStartup(StartupSteps::For(ProgramKind::CriticalValues), WindowPrompts())) {
    close();
    return;
  }
  if (settingsFolder_.isEmpty()) {
    settingsFolder_ = CommonOMKPath;
  }
}

bool TFormOMKCriticalValues::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      EditDblClick(edit);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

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

void TFormOMKCriticalValues::Compute(CriticalRow row) {
  const std::optional<std::pair<int, int>> df = DegreesFor(row);
  if (!df) {
    return;
  }
  const Row& r = rows_[static_cast<int>(row)];
  if (const std::optional<double> v = Number(r.value)) {
    r.probability->setText(Text(Alpha(row, *v, df->first, df->second) * 100));
  } else if (const std::optional<double> q = Number(r.probability)) {
    r.value->setText(Text(Krit(row, *q / 100.0L, df->first, df->second)));
  }
}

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
  ShowGraphWindow();
  QLineSeries* series = AddGraphLine(1, Qt::black, title, Qt::SolidLine);
  QList<QPointF> points;
  if (cbInversion->isChecked()) {
    const double step = (kPMax - kPMin) / 100;
    for (int i = 0; i <= 100; ++i) {
      const double p = kPMin + i * step;
      points.append({p, static_cast<double>(Krit(row, p, df1, df2))});
    }
  } else {
    const long double start = Krit(row, kPMin, df1, df2);
    const long double step = row == CriticalRow::Normal || row == CriticalRow::T
                                 ? std::fabs(start) / 50
                                 : (Krit(row, kPMax, df1, df2) - start) / 100;
    int failed = 0;
    long double firstFailure = 0;
    if (start != StatisticsMissingValue && step > 0 && std::isfinite(static_cast<double>(step))) {
      for (int i = 0; i < kMaxPlotPoints; ++i) {
        const long double x = start + i * step;
        const long double p = Alpha(row, x, df1, df2);
        if (p == StatisticsMissingValue || !std::isfinite(static_cast<double>(p))) {
          if (failed++ == 0) {
            firstFailure = x;
          }
          continue;
        }
        points.append({static_cast<double>(x), static_cast<double>(p)});
        if (p > kPMax) {
          break;
        }
      }
    } else {
      failed = 1;
      firstFailure = start;
    }
    if (failed > 0) {
      const QString name = row == CriticalRow::T ? QStringLiteral("T") : title;
      ShowMessageBox(
          MessageKind::Error,
          QStringLiteral("%1: Error: %2").arg(name, Text(firstFailure)) +
              (failed > 1 ? QStringLiteral(" (%1 points left out)").arg(failed) : QString()));
    }
  }
  AppendGraphPoints(series, points);
}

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
  if (edit->text().isEmpty()) {
    return;
  }
  int mode = 0;
  try {
    mode = StrToInt(edit->text());
  } catch (const EConvertError& e) {
    ShowMessageBox(MessageKind::Error, QString::fromStdString(e.what()));
    return;
  }
  if (mode < 0 || mode >= ::LibraryCount()) {
    ShowMessageBox(
        MessageKind::Warning,
        QStringLiteral("Error ID: value must be between 0 and %1").arg(::LibraryCount()));
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (rows_[i].mode == edit) {
      kRowLibrary[i].setMode(static_cast<uint8_t>(mode));
      SetLibraryMode(kRowLibrary[i].chartTools, static_cast<uint8_t>(mode));
    }
  }
  edit->setToolTip(QStringLiteral("Library mode ID: ") + QString::fromUtf8(::LibraryName(mode)));
}

void TFormOMKCriticalValues::SaveSetting() {
  QString text;
  const struct {
    const char* key;
    int row;
  } keys[] = {
      {"LibraryMode-N", 0}, {"LibraryMode-T", 2}, {"LibraryMode-C", 1}, {"LibraryMode-F", 3}};
  for (const auto& k : keys) {
    const QString value = rows_[k.row].mode->text();
    if (!value.isEmpty()) {
      text += QLatin1String(k.key) + QLatin1Char('=') + value + QLatin1Char('\n');
    }
  }
  text += QStringLiteral("EnsureVFdll=") +
          (cbVF->isChecked() ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
  const QString fileName = ExpandDirName(settingsFolder_) + QStringLiteral("OMKStatistics.ini");
  QString error;
  if (!SaveFileBytes(fileName, text.toUtf8(), &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return;
  }
  ShowMessageBox(MessageKind::Information, QStringLiteral("Setting was saved into ") + fileName);
}

}  // namespace xylor

/*
 * A window that reads a chart series once, keeps its finite points in a statistics object, and
 * fits a polynomial of y on x over an x range the user types. The constructor builds the fields
 * and fills the range and count from the data. Calculate restricts the object to the typed range,
 * fits the chosen degree and shows correlation, determination, P, the two-sided p of r and the
 * coefficients. Add line reads the object's results, so it only draws after a Calculate, and then
 * puts the curve beside the series on that series' chart. The series is held by a guarded pointer,
 * so a series removed meanwhile is noticed and not touched.
 */
#include "charttools/statistics_windows/form_add_regression.h"

#include "charttools/statistics/regression_line.h"
#include "charttools/statistics/series_statistics.h"
#include "charttools/statistics_windows/series_access.h"
#include "charttools/statistics_windows/x_fields.h"
#include "common/omk_common.h"
#include "common/ui/prompts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtCharts/QLineSeries>
#include <QtCharts/QXYSeries>

#include <algorithm>

namespace xylor {

namespace {

// The value is narrowed to double before formatting, so the text carries no more digits than a
// double holds.
QString Number(long double v) {
  return FloatToStr(static_cast<double>(v));
}

// A read-only field whose base takes the window colour, so computed results look unlike the fields
// that are typed in.
QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(true);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
  return edit;
}

}  // namespace

TFormAddRegression::TFormAddRegression(QXYSeries* series, QWidget* parent)
    : QWidget(parent, Qt::Window), series_(series) {
  setObjectName(QStringLiteral("FormAddRegression"));
  // The window frees itself on close; series_ is a guarded pointer, so the series may be freed
  // first without leaving a dangling pointer here.
  setAttribute(Qt::WA_DeleteOnClose);
  // series must not be null: its name is read here and its data further down.
  setWindowTitle(QStringLiteral("Add regression [") + series->name() + QLatin1Char(']'));

  EditXMin = new QLineEdit(this);
  EditXMin->setObjectName(QStringLiteral("EditXMin"));
  EditXMax = new QLineEdit(this);
  EditXMax->setObjectName(QStringLiteral("EditXMax"));
  EditCount = ReadOnlyEdit(this, "EditCount");
  SpinDegree = new QSpinBox(this);
  SpinDegree->setObjectName(QStringLiteral("SpinDegree"));
  // Calculate refuses a range whose point count is not above this degree.
  SpinDegree->setRange(1, 10);
  SpinDegree->setValue(1);
  EditCorrelation = ReadOnlyEdit(this, "EditCorrelation");
  EditDetermination = ReadOnlyEdit(this, "EditDetermination");
  EditP = ReadOnlyEdit(this, "EditP");
  EditTwoSidedP = ReadOnlyEdit(this, "EditTwoSidedP");
  MemoCoefficients = new QPlainTextEdit(this);
  MemoCoefficients->setObjectName(QStringLiteral("MemoCoefficients"));
  MemoCoefficients->setReadOnly(true);
  MemoCoefficients->setFixedHeight(120);
  // A coefficient or the line stating x' stays on one line.
  MemoCoefficients->setLineWrapMode(QPlainTextEdit::NoWrap);
  PanelColour = new QPushButton(this);
  PanelColour->setObjectName(QStringLiteral("PanelColour"));
  // Add line and the colour dialog read the colour back from the button's "colour" property.
  PaintColourButton(PanelColour, Qt::gray);
  SpinWidth = new QSpinBox(this);
  SpinWidth->setObjectName(QStringLiteral("SpinWidth"));
  SpinWidth->setRange(1, 8);
  ComboPattern = new QComboBox(this);
  ComboPattern->setObjectName(QStringLiteral("ComboPattern"));
  // The item order matches kStyles in BtnAddLineClick, where the current index picks the pen
  // style.
  ComboPattern->addItems({QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"),
                          QStringLiteral("DashDot"), QStringLiteral("DashDotDot")});
  // An extent of 0 percent is the starting value handed to the curve points when Add line is
  // pressed.
  EditExtent = new QLineEdit(QStringLiteral("0"), this);
  EditExtent->setObjectName(QStringLiteral("EditExtent"));
  EditExtent->setMaximumWidth(60);
  BtnCalculate = new QPushButton(QStringLiteral("Calculate"), this);
  BtnCalculate->setObjectName(QStringLiteral("BtnCalculate"));
  BtnAddLine = new QPushButton(QStringLiteral("Add line"), this);
  BtnAddLine->setObjectName(QStringLiteral("BtnAddLine"));

  auto* data = new QGroupBox(QStringLiteral("Data"), this);
  auto* dataForm = new QFormLayout(data);
  dataForm->addRow(QStringLiteral("X minimum"), EditXMin);
  dataForm->addRow(QStringLiteral("X maximum"), EditXMax);
  dataForm->addRow(QStringLiteral("Point count"), EditCount);
  dataForm->addRow(QStringLiteral("Degree"), SpinDegree);
  LabelLeftOut = new QLabel(this);
  LabelLeftOut->setObjectName(QStringLiteral("LabelLeftOut"));
  LabelLeftOut->setWordWrap(true);
  dataForm->addRow(LabelLeftOut);

  auto* results = new QGroupBox(QStringLiteral("Regression"), this);
  results->setMinimumWidth(440);  // numbers of 15 digits show whole
  auto* resultForm = new QFormLayout(results);
  resultForm->addRow(QStringLiteral("Correlation"), EditCorrelation);
  resultForm->addRow(QStringLiteral("Determination"), EditDetermination);
  resultForm->addRow(QStringLiteral("P"), EditP);
  resultForm->addRow(QStringLiteral("Two-sided p-value of r"), EditTwoSidedP);
  resultForm->addRow(QStringLiteral("Coefficients"), MemoCoefficients);

  auto* line = new QGroupBox(QStringLiteral("New line:"), this);
  auto* lineForm = new QFormLayout(line);
  lineForm->addRow(QStringLiteral("Colour"), PanelColour);
  lineForm->addRow(QStringLiteral("Width"), SpinWidth);
  lineForm->addRow(QStringLiteral("Pattern"), ComboPattern);
  auto* extent = new QHBoxLayout;
  extent->addWidget(EditExtent);
  extent->addWidget(new QLabel(QStringLiteral("% of interval"), this));
  extent->addStretch();
  lineForm->addRow(QStringLiteral("Extent +/-"), extent);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnCalculate);
  buttons->addWidget(BtnAddLine);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(data);
  left->addWidget(line);
  left->addStretch();
  columns->addLayout(left);
  columns->addWidget(results, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);

  connect(BtnCalculate, &QPushButton::clicked, this, &TFormAddRegression::BtnCalculateClick);
  connect(BtnAddLine, &QPushButton::clicked, this, &TFormAddRegression::BtnAddLineClick);
  connect(PanelColour, &QPushButton::clicked, this, &TFormAddRegression::PanelColourClick);
  // Typing in either bound empties the point count, so the count only ever shows the range last
  // calculated.
  connect(EditXMin, &QLineEdit::textEdited, EditCount, &QLineEdit::clear);
  connect(EditXMax, &QLineEdit::textEdited, EditCount, &QLineEdit::clear);

  // The series is read only here; later changes to the series do not reach this window.
  const SeriesValues values = ReadSeriesValues(series);
  dateX_ = values.dateX;
  // A NaN or an infinity would make every sum of the fit a NaN.
  const FinitePairs finite = FinitePairsOf(values.x, values.y);
  for (size_t i = 0; i < finite.x.size(); ++i) {
    statistics_.AddData(finite.x[i], finite.y[i]);
  }
  LabelLeftOut->setText(
      QStringLiteral("%1 points that are not numbers (NaN, inf) are left out").arg(finite.leftOut));
  LabelLeftOut->setVisible(finite.leftOut > 0);
  FillRange();
}

// Scans the kept x values for their least and greatest, shows them in the range fields as numbers
// or dates, and shows the point count.
void TFormAddRegression::FillRange() {
  long double lo = 999999.9L, hi = -999999.9L;
  for (const StatPair& p : statistics_.Pairs) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
  }
  // Without points a date axis has no dates to show.
  if (dateX_ && statistics_.Pairs.empty()) {
    EditXMin->clear();
    EditXMax->clear();
  } else {
    ShowX(EditXMin, lo, dateX_);
    ShowX(EditXMax, hi, dateX_);
  }
  EditCount->setText(QString::number(statistics_.Count()));
}

// A bound that does not read stops the click before the statistics object is restricted or
// refitted.
void TFormAddRegression::BtnCalculateClick() {
  const std::optional<double> lo = ReadX(EditXMin, dateX_);
  if (!lo) {
    return;
  }
  const std::optional<double> hi = ReadX(EditXMax, dateX_);
  if (!hi) {
    return;
  }
  // RestrictX returns how many points lie in the range; that number replaces the count the bound
  // edits cleared.
  const int32_t left = statistics_.RestrictX(*lo, *hi);
  EditCount->setText(QString::number(left));
  const int degree = SpinDegree->value();
  // The count must exceed the degree: with degree 2, two points in range warn and three go on to
  // the fit.
  if (left <= degree) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Too few data points!"));
    return;
  }
  // Execute must run before ComputeFitStatistics and before ShowCoefficients, which read the
  // results it leaves in the object.
  statistics_.Execute(static_cast<uint8_t>(degree));
  // From deviations about the means: the object's one-pass sums lose every
  // digit of a spread small beside the mean.
  const FitStatistics fit = ComputeFitStatistics(statistics_);
  EditCorrelation->setText(Number(fit.r));
  EditDetermination->setText(Number(fit.r2));
  EditP->setText(Number(fit.probability));
  // The p-value of r uses the point count of the fit just run, not the count of all kept points.
  const long double p = TwoSidedCorrelationP(fit.r, statistics_.Results.Count);
  // A missing value leaves the field empty; a p below kSmallestShownP shows as "< 1e-300" instead
  // of a number.
  EditTwoSidedP->setText(p == StatisticsMissingValue ? QString()
                         : p < kSmallestShownP       ? QStringLiteral("< 1e-300")
                                                     : Number(p));
  ShowCoefficients();
}

// Writes one coefficient per line, b0 first, into the memo, preceded by a line saying what x'
// stands for whenever it is not plain x.
void TFormAddRegression::ShowCoefficients() {
  const TStatRes& r = statistics_.Results;
  // On a date axis the polynomial counts days from the first date, so b0 is
  // the value there rather than on 30 Dec 1899.
  const ShownPolynomial shown = PolynomialToShow(statistics_, dateX_ ? r.MinX : 0);
  QStringList lines;
  // A scaled polynomial is in x' = (x - origin) / scale; on a date axis the origin shows as a date
  // and the scale is in days.
  if (shown.scaled) {
    const QString centre = dateX_ ? XText(shown.origin, true) : Number(shown.origin);
    lines << QStringLiteral("x' = (x - %1) / %2%3")
                 .arg(centre, Number(shown.scale), dateX_ ? QStringLiteral(" days") : QString());
  } else if (dateX_ && !shown.b.empty()) {
    lines << QStringLiteral("x' = days since ") + XText(shown.origin, true);
  }
  for (size_t k = 0; k < shown.b.size(); ++k) {
    QString line = Number(shown.b[k]);
    if (k == 0 && dateX_ && !shown.scaled) {
      line += QStringLiteral(" at ") + XText(shown.origin, true);
    }
    lines << line;
  }
  MemoCoefficients->setPlainText(lines.join(QLatin1Char('\n')));
}

// The checks run in this order: first the series must still be on a chart, then a fit must exist,
// then the extent must read.
void TFormAddRegression::BtnAddLineClick() {
  if (series_.isNull() || series_->chart() == nullptr) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("The series is no longer on a chart"));
    return;
  }
  if (!statistics_.Results.Calculated) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("Regression was not calculated"));
    return;
  }
  const std::optional<double> extent = ReadNumberField(EditExtent->text());
  if (!extent) {
    return;
  }
  QList<QPointF> points;
  for (const CurvePoint& p : RegressionLinePoints(statistics_, *extent)) {
    // ChartX turns each x into the value the chart's axis expects, which differs on a date axis.
    points.append({ChartX(p.x, dateX_), static_cast<double>(p.y)});
  }
  static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                         Qt::DashDotDotLine};
  const QColor colour = PanelColour->property("colour").value<QColor>();
  // Clamping keeps a current index of -1, when nothing is selected, on a valid pen style; the
  // line's name carries the degree of the fit.
  AddLineBeside(series_, QStringLiteral("Regression (%1)").arg(statistics_.Results.Degree), colour,
                SpinWidth->value(), kStyles[std::clamp(ComboPattern->currentIndex(), 0, 4)],
                points);
}

// A cancelled colour dialog returns no colour and leaves the button as it was.
void TFormAddRegression::PanelColourClick() {
  if (auto colour = ChooseColour(this, PanelColour->property("colour").value<QColor>())) {
    PaintColourButton(PanelColour, *colour);
  }
}

}  // namespace xylor

/*
 * A window that applies one chosen transformation to the X or Y values of a chart series and adds
 * the result to the same chart as a new series. The constructor builds one radio button per
 * kChoices entry, with button ids equal to SeriesTransformation values, and enables the parameter
 * box only for transformations that take parameters. Double-clicking the box fills it with
 * defaults computed from the series. Process reads the series, runs TransformValues on the chosen
 * coordinate with the other as its companion, reports failures, and adds a copy-styled series. It
 * can then delete the source, after which the window works on the new series.
 */
#include "charttools/statistics_windows/form_series_transform.h"

#include "charttools/statistics_windows/series_access.h"
#include "common/omk_common.h"
#include "common/ui/prompts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

#include <cmath>

namespace xylor {

namespace {

// Milliseconds a date-time axis can take (QDateTime counts them in qint64),
// with room to spare: about 290 million years either side of 1970.
constexpr double kLargestChartDate = 9.0e18;

// Object name, visible caption and tooltip formula of one radio button.
struct Choice {
  const char* name;
  const char* caption;
  const char* hint;
};
// In the order of SeriesTransformation.
const Choice kChoices[kSeriesTransformationCount] = {
    {"RbPolynomial", "Polynomial transformation", "y'=P(y)"},
    {"RbNormalization", "Normalization", "y'=(y-AVG)/STD"},
    {"RbCentralization", "Centralization", "y'=y-AVG"},
    {"RbDivideByMaximum", "Divide by maximum", "y'=y/MAX"},
    {"RbPower", "Power transformation", "y'=y^parameter"},
    {"RbLog", "log transformation", "y'=ln(y)"},
    {"RbDifference", "Difference from estimation", "y'=y-P(x)"},
};

// With series "Temp" and Y this gives "Series transformation [Temp: Y]", or "Series transformation
// [Temp]" when withCoordinate is false.
QString Caption(const QXYSeries* series, SeriesCoordinate coordinate, bool withCoordinate) {
  QString caption = QStringLiteral("Series transformation [") + series->name();
  if (withCoordinate) {
    caption += coordinate == SeriesCoordinate::X ? QStringLiteral(": X") : QStringLiteral(": Y");
  }
  return caption + QLatin1Char(']');
}

}  // namespace

TFormSeriesTransform::TFormSeriesTransform(QXYSeries* series, SeriesCoordinate coordinate,
                                           bool withCoordinate, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(series), coordinate_(coordinate) {
  setObjectName(QStringLiteral("FormSeriesTransform"));
  // The window deletes itself when closed, so nothing else has to own or free it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Caption(series, coordinate, withCoordinate));

  auto* box = new QGroupBox(QStringLiteral("Transformation"), this);
  auto* radios = new QVBoxLayout(box);
  // Each button id is its index in kChoices, which Selected casts straight back to
  // SeriesTransformation, so the table order must follow the enum.
  group_ = new QButtonGroup(this);
  for (int i = 0; i < kSeriesTransformationCount; ++i) {
    radios_[i] = new QRadioButton(QLatin1String(kChoices[i].caption), box);
    radios_[i]->setObjectName(QLatin1String(kChoices[i].name));
    radios_[i]->setToolTip(QLatin1String(kChoices[i].hint));
    group_->addButton(radios_[i], i);
    radios->addWidget(radios_[i]);
  }
  MemoParams = new QPlainTextEdit(this);
  MemoParams->setObjectName(QStringLiteral("MemoParams"));
  // Stays disabled until a transformation that takes parameters is clicked.
  MemoParams->setEnabled(false);
  MemoParams->setToolTip(QStringLiteral("One number a line; double click for the defaults"));
  // A QPlainTextEdit receives its mouse events on the viewport, so the filter goes there and
  // eventFilter turns a double click into MemoParamsDblClick.
  MemoParams->viewport()->installEventFilter(this);
  BtnProcess = new QPushButton(QStringLiteral("Process"), this);
  BtnProcess->setObjectName(QStringLiteral("BtnProcess"));

  auto* params = new QVBoxLayout;
  params->addWidget(new QLabel(QStringLiteral("Parameters"), this));
  params->addWidget(MemoParams, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(box);
  top->addLayout(params, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BtnProcess);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);

  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    MemoParams->setEnabled(TakesParameters(static_cast<SeriesTransformation>(id)));
  });
  connect(BtnProcess, &QPushButton::clicked, this, &TFormSeriesTransform::BtnProcessClick);
  resize(440, 260);
}

std::optional<SeriesTransformation> TFormSeriesTransform::Selected() const {
  const int id = group_->checkedId();
  // checkedId is -1 while no radio button has been chosen yet.
  if (id < 0) {
    return std::nullopt;
  }
  return static_cast<SeriesTransformation>(id);
}

bool TFormSeriesTransform::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MemoParams->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    MemoParamsDblClick();
    // Returning true consumes the double click, so the editor does not also select a word.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormSeriesTransform::MemoParamsDblClick() {
  const std::optional<SeriesTransformation> selected = Selected();
  // source_ is a QPointer and reads as null once the series has been deleted elsewhere.
  if (!selected || source_.isNull()) {
    return;
  }
  const SeriesValues v = ReadSeriesValues(source_);
  const bool onX = coordinate_ == SeriesCoordinate::X;
  QStringList lines;
  // The transformed coordinate goes first and the other second, so for X the x values are
  // transformed with the y values alongside.
  for (long double p : DefaultTransformParameters(*selected, onX ? v.x : v.y, onX ? v.y : v.x)) {
    lines << FloatToStr(static_cast<double>(p));
  }
  // An empty default list leaves whatever the user has typed.
  if (!lines.isEmpty()) {
    MemoParams->setPlainText(lines.join(QLatin1Char('\n')));
  }
}

std::vector<long double> TFormSeriesTransform::Parameters() const {
  std::vector<long double> values;
  for (const QString& line : MemoParams->toPlainText().split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) {
      continue;
    }
    // Lines that do not convert are dropped silently, so "2", "abc", "", "3" gives {2, 3}.
    try {
      values.push_back(StrToFloat(line));
    } catch (const EConvertError&) {
    }
  }
  return values;
}

QXYSeries* TFormSeriesTransform::NewSeriesLike() const {
  QXYSeries* fresh = nullptr;
  // A scatter copy keeps the marker look; line and spline copies take the pen. Every kind gets the
  // colour and a name such as "Trans(Temp)".
  if (auto* points = qobject_cast<QScatterSeries*>(source_)) {
    auto* scatter = new QScatterSeries;
    scatter->setMarkerShape(points->markerShape());
    scatter->setMarkerSize(points->markerSize());
    scatter->setBorderColor(points->borderColor());
    fresh = scatter;
  } else {
    fresh = qobject_cast<QSplineSeries*>(source_) != nullptr
                ? static_cast<QXYSeries*>(new QSplineSeries)
                : static_cast<QXYSeries*>(new QLineSeries);
    fresh->setPen(source_->pen());
  }
  fresh->setColor(source_->color());
  fresh->setName(QStringLiteral("Trans(") + source_->name() + QLatin1Char(')'));
  return fresh;
}

void TFormSeriesTransform::BtnProcessClick() {
  const std::optional<SeriesTransformation> selected = Selected();
  if (!selected) {
    return;
  }
  // chart() is null once the series has been taken off its chart.
  if (source_.isNull() || source_->chart() == nullptr) {
    ShowMessageBox(MessageKind::Warning, QStringLiteral("The series is no longer on a chart"));
    return;
  }
  const SeriesValues v = ReadSeriesValues(source_);
  const bool onX = coordinate_ == SeriesCoordinate::X;
  const TransformResult result =
      TransformValues(*selected, onX ? v.x : v.y, onX ? v.y : v.x, Parameters());
  // Any status other than Done shows its message and leaves the chart untouched.
  switch (result.status) {
    case TransformStatus::Done:
      break;
    case TransformStatus::ParameterError:
      ShowMessageBox(MessageKind::Warning, QStringLiteral("Error of parameters!"));
      return;
    case TransformStatus::OneParameterRequired:
      ShowMessageBox(MessageKind::Warning, QStringLiteral("One parameter must be specified!"));
      return;
    case TransformStatus::SdNotPositive:
      ShowMessageBox(MessageKind::Warning, QStringLiteral("Warning: STD = ") +
                                               FloatToStr(static_cast<double>(result.figure)));
      return;
    case TransformStatus::MaximumZero:
      ShowMessageBox(MessageKind::Warning, QStringLiteral("Warning: MAX = ") +
                                               FloatToStr(static_cast<double>(result.figure)));
      return;
  }
  // Points the chart cannot hold are left out with the ones the
  // transformation failed at: a non-finite value, or a date beyond what a
  // date-time axis counts in milliseconds.
  QList<QPointF> points;
  // The source points supply the untouched coordinate in chart units, which are milliseconds for
  // dates.
  const QList<QPointF> sourcePoints = SeriesChartPoints(source_);
  for (size_t i = 0; i < result.values.size(); ++i) {
    const QPointF& p = sourcePoints[static_cast<qsizetype>(i)];
    const double value = result.values[i];
    if (!result.valid[i]) {
      continue;
    }
    // A transformed date value goes back to axis milliseconds, and a result outside what the axis
    // can hold is dropped.
    if (onX && v.dateX) {
      const double x = ChartX(value, true);
      if (std::fabs(x) < kLargestChartDate) {
        points.append(QPointF(x, p.y()));
      }
      continue;
    }
    points.append(onX ? QPointF(value, p.y()) : QPointF(p.x(), value));
  }
  // Points that were no numbers to begin with are said apart from failures.
  const auto failed = static_cast<qsizetype>(result.values.size()) - points.size() - result.leftOut;
  // This notice appears only when a series will actually be added.
  if (result.leftOut > 0 && !points.isEmpty()) {
    ShowMessageBox(
        MessageKind::Information,
        QStringLiteral("%1 points of \"%2\" that are not numbers (NaN, inf) are left out")
            .arg(result.leftOut)
            .arg(source_->name()));
  }
  if (points.isEmpty()) {
    // Never a replacement without a single point: the source stays.
    ShowMessageBox(
        MessageKind::Warning,
        sourcePoints.isEmpty()
            ? QStringLiteral("The series \"%1\" has no points to transform").arg(source_->name())
            : QStringLiteral("The transformation fails at all %1 points of \"%2\": "
                             "nothing was changed")
                  .arg(failed + result.leftOut)
                  .arg(source_->name()));
    return;
  }
  // Answering No here leaves the chart unchanged.
  if (failed > 0 &&
      !AskYesNo(this, QStringLiteral("Accept with transformation error by %1 points!").arg(failed),
                true)) {
    return;
  }
  QXYSeries* fresh = NewSeriesLike();
  // The chart takes the new series from here on.
  AddSeriesBeside(source_, fresh, points);
  if (AskYesNo(this, QStringLiteral("Delete original source series?"), false)) {
    QXYSeries* old = source_;
    // The series is taken off the chart before it is deleted. source_ is then repointed, so a
    // further Process transforms the new series, and the title drops the coordinate.
    old->chart()->removeSeries(old);
    delete old;
    source_ = fresh;
    setWindowTitle(QStringLiteral("Series transformation [") + fresh->name() + QLatin1Char(']'));
  }
}

}  // namespace xylor

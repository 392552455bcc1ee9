/*
 * Implements the shared chart-look accessors over Qt Charts. Where Qt has a matching setting,
 * getters read it; the rest comes from dynamic properties named by the constants below, and most
 * setters store that property before applying anything to Qt. Colours convert between platform
 * colour integers (0x00BBGGRR, clNone or a system colour constant) and QColor, and pen and brush
 * styles convert to file codes. Date axes work in date values, turned into epoch milliseconds
 * through DateValueToChartX. Value-axis labels come from the stored values format via
 * ParseNumberFormat, FormatForTicks and QtLabelFormat, and FitAutomaticAxes ends by calling
 * UseRoundTicks for the whole chart.
 */
#include "charttools/chart_look.h"

#include "charttools/axis_ticks.h"
#include "charttools/chart_files/axis_format.h"
#include "charttools/chart_files/settings_check.h"
#include "charttools/chart_series_kinds.h"

#include <QApplication>
#include <QDateTime>
#include <QPalette>
#include <QRegularExpression>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace xylor {
namespace {

// Dynamic property names.
constexpr char kTitleText[] = "xylorTitleText";
// When true, QChart's own title is empty and the text lives only in kTitleText.
constexpr char kTitleHidden[] = "xylorTitleHidden";
constexpr char kBevelWidth[] = "xylorBevelWidth";
constexpr char kLegendColorWidth[] = "xylorLegendColorWidth";
constexpr char kChartColor[] = "xylorChartColor";
// Stores the opposite of "automatic", so an axis that never had the property counts as automatic.
constexpr char kManual[] = "xylorManualScale";
constexpr char kValuesFormat[] = "xylorValuesFormat";
constexpr char kLocalized[] = "xylorLocalizedLabels";
// Marks a label format that FitValueLabels set itself for a localized axis with no usable values
// format, so it can take that format back later.
constexpr char kOwnLabels[] = "xylorOwnLabelFormat";
constexpr char kPointerStyle[] = "xylorPointerStyle";
constexpr char kHorizSize[] = "xylorHorizSize";
constexpr char kVertSize[] = "xylorVertSize";
constexpr char kBarWidth[] = "xylorBarWidth";
constexpr char kBarBrush[] = "xylorBarBrush";
constexpr char kKindCode[] = "xylorKind";

// Epoch milliseconds to a date value. DateValueToChartX(0) / kMsPerDay is -25569, so 25569 days
// are added: 0 ms gives 25569, and 86,400,000 ms gives 25570.
double DateValueOf(const QDateTime& time) {
  return time.toMSecsSinceEpoch() / kMsPerDay - DateValueToChartX(0) / kMsPerDay;
}

// Date values from 1 Jan 100 to 31 Dec 9999, the platform's date range; a
// date axis given a range beyond it loops between its own and its domain's.
constexpr double kFirstDate = -657434, kLastDate = 2958466;

// The negated test also rejects NaN. Out-of-range values give an invalid QDateTime, which the
// callers check before applying it. The result is rounded to whole milliseconds in UTC.
QDateTime DateTimeOf(double dateValue) {
  if (!(dateValue >= kFirstDate && dateValue < kLastDate)) {
    return QDateTime();
  }
  const double ms = DateValueToChartX(dateValue);
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(ms)), Qt::UTC);
}

// CR LF, a lone CR and a lone LF each become "<br>". Each line is HTML-escaped, so a title such as
// "a<b" is shown as written and not read as markup.
QString TitleHtml(const QString& text) {
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  for (QString& line : lines) {
    line = line.toHtmlEscaped();
  }
  return lines.join(QStringLiteral("<br>"));
}

QString TitleFromHtml(QString html) {
  html.replace(QStringLiteral("<br>"), QStringLiteral("\r\n"));
  html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  // "&amp;" is replaced last so that "&amp;lt;" comes back as the text "&lt;" and not as "<". Line
  // breaks always come back as CR LF.
  html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return html;
}

// Qt Charts reads a label format in one of two ways. A chart that writes
// its numbers in its locale cuts the format at its one conversion and keeps
// the text around it as it stands: the text as written, a "%" there once.
// Otherwise the format goes to printf as Latin-1 bytes read back as UTF-8:
// each byte of the UTF-8 format goes in as one Latin-1 character, so text
// such as "°C" around the number comes out as written, and "%" is doubled.
QString QtLabelFormat(const chart::NumberFormat& format, bool localized = false) {
  // The UTF-8 printf-style format built from the parsed number format.
  std::string bytes = chart::LabelFormat(format);
  if (!localized) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  // Localized form: each "%%" is collapsed to one "%" before decoding as UTF-8, so "%.1f %%"
  // becomes "%.1f %".
  std::string single;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    single += bytes[i];
    if (bytes[i] == '%' && i + 1 < bytes.size() && bytes[i + 1] == '%') {
      ++i;
    }
  }
  return QString::fromUtf8(single.data(), static_cast<qsizetype>(single.size()));
}

// The ticks a value axis draws now: the first, the step and their count.
bool AxisTicks(const QValueAxis* axis, double* first, double* step, int* count) {
  // An empty, inverted or NaN range has no ticks to report.
  const double lo = axis->min(), hi = axis->max();
  if (!(hi > lo)) {
    return false;
  }
  // Dynamic ticks start at the first multiple of the step from the anchor at or above lo. With
  // anchor 0, step 0.25 and range 0.1..1, ceil(0.4) = 1 gives first 0.25 and floor(3) + 1 = 4
  // ticks, capped at 1000. Fixed ticks are spread evenly from lo to hi, with at least 2 so the
  // divisor is never zero.
  if (axis->tickType() == QValueAxis::TicksDynamic && axis->tickInterval() > 0) {
    *step = axis->tickInterval();
    *first = axis->tickAnchor() + std::ceil((lo - axis->tickAnchor()) / *step) * *step;
    const double n = std::floor((hi - *first) / *step) + 1;
    *count = n > 1000 ? 1000 : static_cast<int>(n);
  } else {
    *count = std::max(2, axis->tickCount());
    *step = (hi - lo) / (*count - 1);
    *first = lo;
  }
  // Rejects results made infinite or NaN by extreme ranges or anchors.
  return std::isfinite(*first) && std::isfinite(*step) && *step > 0;
}

// The values format of a value axis and the one its ticks need.
struct TickFormats {
  // asked is the format as written; drawn is the one widened so the ticks read apart. The two are
  // equal when no widening was needed.
  chart::NumberFormat asked, drawn;
};
// No result when no format is stored or it does not parse. When the ticks cannot be worked out,
// drawn stays equal to asked.
std::optional<TickFormats> FormatsOf(const QValueAxis* axis) {
  const QString text = axis->property(kValuesFormat).toString();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  const chart::ParsedNumberFormat parsed = chart::ParseNumberFormat(text.toStdString());
  if (!parsed.format) {
    return std::nullopt;
  }
  TickFormats formats{*parsed.format, *parsed.format};
  double first = 0, step = 0;
  int count = 0;
  if (AxisTicks(axis, &first, &step, &count)) {
    formats.drawn = chart::FormatForTicks(*parsed.format, first, step, count);
  }
  return formats;
}

// A date file format ("dd.mm.yyyy hh:nn", month m, minute n) in Qt's letters.
QString DateLabelFormat(const QString& format) {
  // Maps one letter at a time: "dd.mm.yyyy hh:nn" becomes "dd.MM.yyyy hh:mm". All other characters
  // pass through unchanged.
  QString out;
  for (const QChar c : format) {
    out += c == QLatin1Char('m') ? QLatin1Char('M') : c == QLatin1Char('n') ? QLatin1Char('m') : c;
  }
  return out;
}

}  // namespace

// The date value of 1 January 1970, where a date-time axis counts from.
constexpr double kUnixEpochDateValue = 25569;

// Example: 25570 gives 86,400,000 ms, one day after the epoch. ChartXToDateValue is the exact
// inverse.
double DateValueToChartX(double dateValue) {
  return (dateValue - kUnixEpochDateValue) * kMsPerDay;
}

double ChartXToDateValue(double chartX) {
  return chartX / kMsPerDay + kUnixEpochDateValue;
}

// Outside the clNone value and the 0x80 system range, the low three bytes are red, green and blue,
// and the top byte is ignored. For example, 0x0000FF is pure red.
QColor ColorFromTColor(std::int32_t color) {
  const auto u = static_cast<std::uint32_t>(color);
  if (u == 0x1FFFFFFFu) {  // clNone
    return Qt::transparent;
  }
  if ((u & 0xFF000000u) == 0x80000000u) {
    // System colours: the nearest role of the palette.
    static const struct {
      std::uint32_t index;
      QPalette::ColorRole role;
    } kSystem[] = {
        {1, QPalette::Window},       {4, QPalette::Window},           {5, QPalette::Base},
        {6, QPalette::WindowText},   {7, QPalette::WindowText},       {8, QPalette::Text},
        {13, QPalette::Highlight},   {14, QPalette::HighlightedText}, {15, QPalette::Button},
        {16, QPalette::Dark},        {18, QPalette::ButtonText},      {20, QPalette::Light},
        {23, QPalette::ToolTipText}, {24, QPalette::ToolTipBase}};
    // The low byte picks a palette role; an index not in the table falls back to the window
    // colour.
    const std::uint32_t index = u & 0xFFu;
    for (const auto& s : kSystem) {
      if (s.index == index) {
        return QGuiApplication::palette().color(s.role);
      }
    }
    return QGuiApplication::palette().color(QPalette::Window);
  }
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF),
                static_cast<int>((u >> 16) & 0xFF));
}

// Invalid or fully transparent colours become clNone, and any other alpha is dropped. No system
// colour is produced, so a system colour read in comes back as its current RGB value.
std::int32_t TColorFromColor(const QColor& color) {
  if (!color.isValid() || color.alpha() == 0) {
    return 0x1FFFFFFF;
  }
  const QColor rgb = color.toRgb();
  return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}

// Code 6 also draws solid, and PenStyleCode never returns 6, so it reads back as 0. Codes out of
// range give solid.
Qt::PenStyle PenStyleFromCode(int code) {
  static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine,   Qt::DashLine,       Qt::DotLine,
                                             Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen,
                                             Qt::SolidLine};
  return code >= 0 && code < 7 ? kStyles[code] : Qt::SolidLine;
}

// Custom dash and other unlisted styles report 0 (solid).
int PenStyleCode(Qt::PenStyle style) {
  switch (style) {
    case Qt::DashLine:
      return 1;
    case Qt::DotLine:
      return 2;
    case Qt::DashDotLine:
      return 3;
    case Qt::DashDotDotLine:
      return 4;
    case Qt::NoPen:
      return 5;
    default:
      return 0;
  }
}

Qt::BrushStyle BrushStyleFromCode(int code) {
  static constexpr Qt::BrushStyle kStyles[] = {
      Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
      Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  // Codes outside 0..7 fall back to solid.
  return code >= 0 && code < 8 ? kStyles[code] : Qt::SolidPattern;
}

// Gradient, texture and dense patterns are not in the code set and report 0.
int BrushStyleCode(Qt::BrushStyle style) {
  switch (style) {
    case Qt::NoBrush:
      return 1;
    case Qt::HorPattern:
      return 2;
    case Qt::VerPattern:
      return 3;
    case Qt::FDiagPattern:
      return 4;
    case Qt::BDiagPattern:
      return 5;
    case Qt::CrossPattern:
      return 6;
    case Qt::DiagCrossPattern:
      return 7;
    default:
      return 0;
  }
}

// While the title is hidden, QChart's title is empty, so the text comes from the property;
// otherwise the drawn HTML title is the source.
QString ChartTitleText(const QChart* chart) {
  return chart->property(kTitleHidden).toBool() ? chart->property(kTitleText).toString()
                                                : TitleFromHtml(chart->title());
}

// The text is stored even while the title is hidden, so showing it later restores it.
void SetChartTitleText(QChart* chart, const QString& text) {
  chart->setProperty(kTitleText, text);
  if (!chart->property(kTitleHidden).toBool()) {
    chart->setTitle(TitleHtml(text));
  }
}

bool ChartTitleVisible(const QChart* chart) {
  return !chart->property(kTitleHidden).toBool();
}

// When hiding, ChartTitleText is read before kTitleHidden is set, while it still reads the drawn
// title; setting the flag first would return the older stored text.
void SetChartTitleVisible(QChart* chart, bool visible) {
  if (visible == ChartTitleVisible(chart)) {
    return;
  }
  if (visible) {
    chart->setProperty(kTitleHidden, false);
    chart->setTitle(TitleHtml(chart->property(kTitleText).toString()));
  } else {
    chart->setProperty(kTitleText, ChartTitleText(chart));
    chart->setProperty(kTitleHidden, true);
    chart->setTitle(QString());
  }
}

bool ChartBorderVisible(const QChart* chart) {
  // Any pen other than NoPen counts as a visible border.
  return chart->backgroundPen().style() != Qt::NoPen;
}

void SetChartBorderVisible(QChart* chart, bool visible) {
  // A shown border is always a 1-pixel dark grey pen; an earlier custom pen is not kept.
  chart->setBackgroundPen(visible ? QPen(QColor(64, 64, 64), 1) : QPen(Qt::NoPen));
}

int ChartBevelWidth(const QChart* chart) {
  return chart->property(kBevelWidth).toInt();
}

void SetChartBevelWidth(QChart* chart, int width) {
  // Widths are limited to 0..100 before storing, so the getter never reports more.
  width = std::clamp(width, 0, 100);
  chart->setProperty(kBevelWidth, width);
  // A raised bevel shows as a drop shadow of the chart background.
  chart->setDropShadowEnabled(width > 0);
}

int LegendColorWidth(const QChart* chart) {
  const QVariant v = chart->property(kLegendColorWidth);
  // Reports 25 until a width has been set.
  return v.isValid() ? v.toInt() : 25;
}

void SetLegendColorWidth(QChart* chart, int percent) {
  chart->setProperty(kLegendColorWidth, percent);
}

QColor ChartColor(const QChart* chart) {
  const QBrush brush = chart->backgroundBrush();
  // Only a solid brush gives its colour directly. For a gradient or other brush, the colour last
  // given to SetChartColor is used, else white.
  if (brush.style() == Qt::SolidPattern) {
    return brush.color();
  }
  const QVariant stored = chart->property(kChartColor);
  return stored.isValid() ? stored.value<QColor>() : QColor(Qt::white);
}

void SetChartColor(QChart* chart, const QColor& color) {
  chart->setProperty(kChartColor, color);
  chart->setBackgroundBrush(color);
}

QAbstractAxis* ChartAxis(const QChart* chart, Qt::Alignment side) {
  // Series-attached axes are searched first, in series order. The alignment must equal side
  // exactly.
  for (QAbstractSeries* series : chart->series()) {
    for (QAbstractAxis* axis : series->attachedAxes()) {
      if (axis->alignment() == side) {
        return axis;
      }
    }
  }
  const QList<QAbstractAxis*> axes = chart->axes();
  const auto first = std::find_if(
      axes.begin(), axes.end(), [side](QAbstractAxis* axis) { return axis->alignment() == side; });
  return first == axes.end() ? nullptr : *first;
}

bool AxisAutomatic(const QAbstractAxis* axis) {
  return !axis->property(kManual).toBool();
}

void SetAxisAutomatic(QAbstractAxis* axis, bool automatic) {
  axis->setProperty(kManual, !automatic);
}

// Date axes report date values. Axes that are neither value nor date axes report 0, and so does
// AxisMaximum.
double AxisMinimum(const QAbstractAxis* axis) {
  if (auto* v = qobject_cast<const QValueAxis*>(axis)) {
    return v->min();
  }
  if (auto* d = qobject_cast<const QDateTimeAxis*>(axis)) {
    return DateValueOf(d->min());
  }
  return 0;
}

double AxisMaximum(const QAbstractAxis* axis) {
  if (auto* v = qobject_cast<const QValueAxis*>(axis)) {
    return v->max();
  }
  if (auto* d = qobject_cast<const QDateTimeAxis*>(axis)) {
    return DateValueOf(d->max());
  }
  return 0;
}

void SetAxisMinimum(QAbstractAxis* axis, double value) {
  // Infinite and NaN values are ignored, as are dates outside the 100..9999 range. Nothing here
  // keeps the minimum below the maximum, and SetAxisMaximum behaves the same way.
  if (!std::isfinite(value)) {
    return;
  }
  if (auto* v = qobject_cast<QValueAxis*>(axis)) {
    v->setMin(value);
  } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
    if (const QDateTime t = DateTimeOf(value); t.isValid()) {
      d->setMin(t);
    }
  }
}

void SetAxisMaximum(QAbstractAxis* axis, double value) {
  if (!std::isfinite(value)) {
    return;
  }
  if (auto* v = qobject_cast<QValueAxis*>(axis)) {
    v->setMax(value);
  } else if (auto* d = qobject_cast<QDateTimeAxis*>(axis)) {
    if (const QDateTime t = DateTimeOf(value); t.isValid()) {
      d->setMax(t);
    }
  }
}

double AxisIncrement(const QAbstractAxis* axis) {
  auto* v = qobject_cast<const QValueAxis*>(axis);
  // Non-zero only for a value axis with dynamic ticks that AxisTicksAutomatic does not report as
  // automatic.
  return v != nullptr && v->tickType() == QValueAxis::TicksDynamic && !AxisTicksAutomatic(v)
             ? v->tickInterval()
             : 0;
}

void SetAxisIncrement(QAbstractAxis* axis, double increment) {
  auto* v = qobject_cast<QValueAxis*>(axis);
  if (v == nullptr) {
    return;
  }
  // A step that would draw more ticks than pixels is left to the axis.
  const double span = v->max() - v->min();
  // With span 10, a step of 0.01 (1000 ticks) is accepted, but 0.001 (10000) switches to fixed
  // ticks, as do zero, negative and NaN steps. Anchoring at the minimum makes the first tick fall
  // on it.
  if (std::isfinite(increment) && increment > 0 && span / increment <= 1000) {
    v->setTickAnchor(v->min());
    v->setTickInterval(increment);
    v->setTickType(QValueAxis::TicksDynamic);
  } else {
    v->setTickType(QValueAxis::TicksFixed);
  }
}

QString AxisValuesFormat(const QAbstractAxis* axis) {
  // A stored format wins even when it is empty. An unset date axis reports its current Qt format
  // through DateAxisLabelFormat.
  const QVariant stored = axis->property(kValuesFormat);
  if (stored.isValid()) {
    return stored.toString();
  }
  if (auto* d = qobject_cast<const QDateTimeAxis*>(axis)) {
    return DateAxisLabelFormat(d);
  }
  return QString();
}

bool SetAxisValuesFormat(QAbstractAxis* axis, const QString& format, QString* why) {
  // The format is stored before it is checked, so a rejected format is still what AxisValuesFormat
  // returns.
  axis->setProperty(kValuesFormat, format);
  if (auto* v = qobject_cast<QValueAxis*>(axis)) {
    // Clearing the flag marks the label format as coming from the values format, not from
    // FitValueLabels.
    v->setProperty(kOwnLabels, false);
    if (format.isEmpty()) {
      v->setLabelFormat(QString());
      FitValueLabels(v, v->property(kLocalized).toBool());
      return true;
    }
    const chart::ParsedNumberFormat parsed = chart::ParseNumberFormat(format.toStdString());
    // A format that cannot be used leaves the axis its own labels.
    v->setLabelFormat(parsed.format ? QtLabelFormat(*parsed.format) : QString());
    if (!parsed.format && why != nullptr) {
      *why = QString::fromStdString(parsed.error);
    }
    if (parsed.format) {
      FitValueLabels(v, v->property(kLocalized).toBool());
    }
    return parsed.format.has_value();
  }
  // An empty format leaves a date axis's Qt format as it was and answers true. Axes of other types
  // only store the format.
  if (auto* d = qobject_cast<QDateTimeAxis*>(axis); d != nullptr && !format.isEmpty()) {
    if (!chart::IsDateFormat(format.toStdString())) {
      if (why != nullptr) {
        *why = QStringLiteral("no date in it");
      }
      return false;
    }
    d->setFormat(DateLabelFormat(format));
  }
  return true;
}

// The localized flag is stored first, because SetAxisValuesFormat later reads it back to call this
// again.
void FitValueLabels(QValueAxis* axis, bool localized) {
  axis->setProperty(kLocalized, localized);
  std::optional<TickFormats> formats = FormatsOf(axis);
  const bool own = axis->property(kOwnLabels).toBool();
  // Entered when no usable format is stored and the label format is empty (as SetAxisValuesFormat
  // leaves it for a bad format) or was set here earlier. A label format set by other code is left
  // alone.
  if (!formats && (axis->labelFormat().isEmpty() || own)) {
    // Qt sizes a localized axis for its default labels with fewer decimals
    // than it draws them with, and cuts them ("0,..."): the default labels
    // are given the decimals of the ticks here.
    if (!localized) {
      if (own) {
        axis->setProperty(kOwnLabels, false);
        axis->setLabelFormat(QString());
      }
      return;
    }
    // A fixed format with no decimals, widened for the ticks: ticks 0, 0.5 and 1 get one decimal.
    chart::NumberFormat plain;
    plain.kind = chart::NumberFormat::Kind::kFixed;
    plain.precision = 0;
    formats = TickFormats{plain, plain};
    double first = 0, step = 0;
    int count = 0;
    if (AxisTicks(axis, &first, &step, &count)) {
      formats->drawn = chart::FormatForTicks(plain, first, step, count);
    }
    axis->setProperty(kOwnLabels, true);
  }
  if (!formats) {
    return;
  }
  const QString label = QtLabelFormat(formats->drawn, localized);
  // Set only when it differs, since this runs each time the ticks change.
  if (axis->labelFormat() != label) {
    axis->setLabelFormat(label);
  }
}

// Empty for non-value axes, for a missing or unusable format, and when the ticks needed no
// widening.
QString AxisFormatTooNarrow(const QAbstractAxis* axis) {
  auto* v = qobject_cast<const QValueAxis*>(axis);
  if (v == nullptr) {
    return QString();
  }
  const std::optional<TickFormats> formats = FormatsOf(v);
  if (!formats || formats->drawn == formats->asked) {
    return QString();
  }
  double tickFirst = 0, step = 0;
  int count = 0;
  // The return value can be ignored: drawn differs from asked only when AxisTicks succeeded in
  // FormatsOf. The two tick values are shown in the default NumberFormat.
  AxisTicks(v, &tickFirst, &step, &count);
  return QStringLiteral(
             "The values format \"%1\" shows the ticks %2 and %3 alike; the labels "
             "show %4 instead.")
      .arg(AxisValuesFormat(axis),
           QString::fromStdString(chart::FormatNumber(chart::NumberFormat{}, tickFirst)),
           QString::fromStdString(chart::FormatNumber(chart::NumberFormat{}, tickFirst + step)),
           QString::fromStdString(chart::FormatNumber(formats->drawn, tickFirst)));
}

// Axes marked manual are skipped. low and high start at the extreme doubles, so an axis with no
// finite attached points keeps low > high and is left unchanged.
void FitAutomaticAxes(QChart* chart) {
  for (QAbstractAxis* axis : chart->axes()) {
    if (!AxisAutomatic(axis)) {
      continue;
    }
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const bool date = qobject_cast<QDateTimeAxis*>(axis) != nullptr;
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (QAbstractSeries* series : chart->series()) {
      auto* xy = qobject_cast<QXYSeries*>(series);
      if (auto* area = qobject_cast<QAreaSeries*>(series)) {
        // An area series is fitted by its upper line only.
        xy = area->upperSeries();
      }
      if (xy == nullptr || !series->attachedAxes().contains(axis)) {
        continue;
      }
      for (const QPointF& p : xy->points()) {
        const double v = horizontal ? p.x() : p.y();
        if (std::isfinite(v)) {
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
    if (low > high) {
      continue;
    }
    if (date) {
      // Date axes take milliseconds of the points' x.
      auto* d = static_cast<QDateTimeAxis*>(axis);
      // Converts point milliseconds to date values (the same sum as DateValueOf) before
      // DateTimeOf. A range outside 100..9999 leaves the axis as it was.
      const QDateTime first = DateTimeOf(low / kMsPerDay - DateValueToChartX(0) / kMsPerDay);
      const QDateTime last = DateTimeOf(high / kMsPerDay - DateValueToChartX(0) / kMsPerDay);
      if (first.isValid() && last.isValid()) {
        d->setRange(first, last);
      }
    } else if (auto* v = qobject_cast<QValueAxis*>(axis)) {
      // A single value v widens to v..v+1 so the range is never empty. Horizontal value axes keep
      // the exact data range.
      v->setRange(low, high > low ? high : low + 1);
      // Values read better on round numbers, as the graph window shows them.
      if (!horizontal) {
        v->setTickCount(5);
        v->applyNiceNumbers();
      }
    }
  }
  UseRoundTicks(chart);
}

int SeriesKindCode(const QAbstractSeries* series) {
  const QVariant stored = series->property(kKindCode);
  // The kind-specific series types are tested before the stored property, so a stored kind cannot
  // override them. Spline is tested before line because QSplineSeries derives from QLineSeries.
  if (qobject_cast<const ArrowSeries*>(series)) {
    return 8;
  }
  if (qobject_cast<const GanttSeries*>(series)) {
    return 9;
  }
  if (qobject_cast<const BubbleSeries*>(series)) {
    return 10;
  }
  if (qobject_cast<const ChartShapeSeries*>(series)) {
    return 11;
  }
  if (stored.isValid()) {  // fast line, or a series of no kind of its own
    return stored.toInt();
  }
  if (qobject_cast<const QScatterSeries*>(series)) {
    return 1;
  }
  if (qobject_cast<const QSplineSeries*>(series)) {
    return 0;
  }
  if (qobject_cast<const QLineSeries*>(series)) {
    return 2;
  }
  if (qobject_cast<const QAreaSeries*>(series)) {
    return 4;
  }
  // Stacked and percent bars share code 5, and their horizontal forms share code 6. Anything
  // unrecognised reports 0, the same as spline.
  switch (series->type()) {
    // Stacking is a look of a bar series, not a kind of its own.
    case QAbstractSeries::SeriesTypeBar:
    case QAbstractSeries::SeriesTypeStackedBar:
    case QAbstractSeries::SeriesTypePercentBar:
      return 5;
    case QAbstractSeries::SeriesTypeHorizontalBar:
    case QAbstractSeries::SeriesTypeHorizontalStackedBar:
    case QAbstractSeries::SeriesTypeHorizontalPercentBar:
      return 6;
    default:
      break;
  }
  if (qobject_cast<const QPieSeries*>(series)) {
    return 7;
  }
  return 0;
}

int PointerStyle(const QScatterSeries* series) {
  // The stored code wins because several codes share one shape (3 with 2; 4, 5 and 6 as stars; 8
  // with 1). Without it, code 4 would read back as 6.
  const QVariant stored = series->property(kPointerStyle);
  if (stored.isValid()) {
    return stored.toInt();
  }
  switch (series->markerShape()) {
    case QScatterSeries::MarkerShapeCircle:
      return 1;
    case QScatterSeries::MarkerShapeTriangle:
      return 2;
    case QScatterSeries::MarkerShapeStar:
      return 6;
    case QScatterSeries::MarkerShapeRotatedRectangle:
      return 7;
    default:
      return 0;
  }
}

void SetPointerStyle(QScatterSeries* series, int code) {
  static constexpr QScatterSeries::MarkerShape kShapes[] = {
      QScatterSeries::MarkerShapeRectangle, QScatterSeries::MarkerShapeCircle,
      QScatterSeries::MarkerShapeTriangle,  QScatterSeries::MarkerShapeTriangle,
      QScatterSeries::MarkerShapeStar,      QScatterSeries::MarkerShapeStar,
      QScatterSeries::MarkerShapeStar,      QScatterSeries::MarkerShapeRotatedRectangle,
      QScatterSeries::MarkerShapeCircle};
  // Codes are clamped to 0..8. Only code 8 changes the marker size; other codes keep the current
  // size.
  code = std::clamp(code, 0, 8);
  series->setProperty(kPointerStyle, code);
  series->setMarkerShape(kShapes[code]);
  if (code == 8) {  // small dot
    series->setMarkerSize(3);
  }
}

int PointerHorizSize(const QScatterSeries* series) {
  const QVariant stored = series->property(kHorizSize);
  // Without stored sizes, the size is half the marker diameter, rounded down: marker 15 gives 7.
  return stored.isValid() ? stored.toInt() : static_cast<int>(series->markerSize() / 2);
}

int PointerVertSize(const QScatterSeries* series) {
  const QVariant stored = series->property(kVertSize);
  return stored.isValid() ? stored.toInt() : static_cast<int>(series->markerSize() / 2);
}

void SetPointerSize(QScatterSeries* series, int horizSize, int vertSize) {
  series->setProperty(kHorizSize, horizSize);
  series->setProperty(kVertSize, vertSize);
  // One size for both directions: the larger, within what a marker can be.
  if (PointerStyle(series) != 8) {
    // For example, sizes 4 and 6 give a 12-pixel marker. A small dot keeps its size of 3, though
    // both sizes are still stored.
    series->setMarkerSize(std::clamp(2 * std::max(horizSize, vertSize), 1, 100));
  }
}

int BarBrushStyle(const QAbstractBarSeries* series) {
  const QVariant stored = series->property(kBarBrush);
  if (stored.isValid()) {
    return stored.toInt();
  }
  // With no stored code, the first bar set's brush is used; a series with no sets reports 0.
  return series->barSets().isEmpty() ? 0 : BrushStyleCode(series->barSets()[0]->brush().style());
}

void SetBarBrushStyle(QAbstractBarSeries* series, int code) {
  series->setProperty(kBarBrush, code);
  // Only the sets present now get the style, and each keeps its colour.
  for (QBarSet* set : series->barSets()) {
    QBrush brush = set->brush();
    brush.setStyle(BrushStyleFromCode(code));
    set->setBrush(brush);
  }
}

int BarWidthPixels(const QAbstractBarSeries* series) {
  // 0 when never set.
  return series->property(kBarWidth).toInt();
}

void SetBarWidthPixels(QAbstractBarSeries* series, int pixels) {
  // Negative widths are stored as 0. Only the property is written, and nothing is applied to Qt
  // here.
  series->setProperty(kBarWidth, std::max(pixels, 0));
}

}  // namespace xylor

/*
 * Converts between a live QChart and the chart-file records (chart properties, axis settings and
 * series), and loads and saves them as settings files or chart files. GetChartPropRec and
 * SeriesToDocument read the chart into records, and SetChartPropRec and SeriesFromDocument apply
 * records back. Per-part use flags choose what is applied, and checks from settings_check leave
 * out unusable values, which are gathered into one warning. Values that the Qt series cannot hold
 * (bar x positions, a pie colour, kinds that share a class) travel as dynamic properties on the
 * series objects. Date values are kept as day counts in files and become axis milliseconds when
 * applied. TChartTypeUseDialog lets the user pick the use flags.
 */
#include "charttools/chart_settings.h"

#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/settings_check.h"
#include "charttools/chart_look.h"
#include "charttools/chart_series_kinds.h"
#include "common/message_sink.h"
#include "common/replace_file.h"
#include "common/ui/prompts.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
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
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace xylor {
namespace {

using chart::ChartSeries;

// Dynamic property names set on series objects: the kind code for series whose class alone does
// not tell the kind, the x values of bars and pie slices, and a colour for pie series.
constexpr char kKindCode[] = "xylorKind";
constexpr char kBarX[] = "xylorX";
constexpr char kSeriesColor[] = "xylorColor";

std::string Utf8(const QString& text) {
  return text.toStdString();
}
QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

chart::FontRec ToFontRec(const QFont& font, const QColor& color) {
  chart::FontRec f;
  f.name = Utf8(font.family());
  // Pixel sizes become points at 0.75 points per pixel, so 16 px gives 12. A font with neither
  // size set gives 8.
  f.size = font.pointSize() > 0   ? font.pointSize()
           : font.pixelSize() > 0 ? static_cast<int>(std::lround(font.pixelSize() * 0.75))
                                  : 8;
  f.bold = font.bold();
  f.italic = font.italic();
  f.underline = font.underline();
  f.strikeOut = font.strikeOut();
  f.color = TColorFromColor(color);
  return f;
}

// An empty name or a size out of reason keeps the font's own.
void ApplyFontRec(const chart::FontRec& f, QFont& font, QColor& color) {
  if (!f.name.empty()) {
    font.setFamily(FromUtf8(f.name));
  }
  if (chart::FontSizeUsable(f.size)) {
    font.setPointSize(f.size);
  }
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  // The colour is always taken from the record, even when the name or size are kept.
  color = ColorFromTColor(f.color);
}

chart::AxisRec AxisToRec(const QAbstractAxis* axis) {
  chart::AxisRec a;
  if (axis == nullptr) {
    return a;
  }
  // A null axis gives a default-constructed record.
  a.automatic = AxisAutomatic(axis);
  a.minimum = AxisMinimum(axis);
  a.maximum = AxisMaximum(axis);
  a.increment = AxisIncrement(axis);
  a.valuesFormat = Utf8(AxisValuesFormat(axis));
  a.labelsFont = ToFontRec(axis->labelsFont(), axis->labelsColor());
  a.title = Utf8(axis->titleText());
  a.titleFont = ToFontRec(axis->titleFont(), axis->titleBrush().color());
  a.gridVisible = axis->isGridLineVisible();
  return a;
}

// Every axis on a side, made when there is none.
QList<QAbstractAxis*> AxesOn(QChart* chart, Qt::Alignment side) {
  QList<QAbstractAxis*> axes;
  for (QAbstractAxis* axis : chart->axes()) {
    if (axis->alignment() == side) {
      axes.append(axis);
    }
  }
  // A side without axes gets a fresh value axis, so settings for that side always have a target.
  if (axes.isEmpty()) {
    auto* axis = new QValueAxis(chart);
    chart->addAxis(axis, side);
    axes.append(axis);
  }
  return axes;
}

chart::AxisKind KindOf(const QAbstractAxis* axis) {
  return qobject_cast<const QDateTimeAxis*>(axis) != nullptr ? chart::AxisKind::kDate
                                                             : chart::AxisKind::kValue;
}

// The kind of the axis a side's part of the record goes to: a date axis only
// when every axis on that side is one.
chart::AxisKind SideKind(const QChart* chart, Qt::Alignment side) {
  // A side with no axes reports kValue, which matches the value axis AxesOn would make there; a
  // side that mixes kinds also reports kValue.
  bool date = false;
  for (const QAbstractAxis* axis : chart->axes()) {
    if (axis->alignment() == side) {
      if (KindOf(axis) == chart::AxisKind::kValue) {
        return chart::AxisKind::kValue;
      }
      date = true;
    }
  }
  return date ? chart::AxisKind::kDate : chart::AxisKind::kValue;
}

// A date format belongs to a date axis, any other to a value axis.
bool FormatSuits(const QAbstractAxis* axis, const std::string& format) {
  // A date format is applied only to a date axis and any other format only to a value axis; on a
  // mismatch the axis keeps its current format.
  return (KindOf(axis) == chart::AxisKind::kDate) == chart::IsDateFormat(format);
}

// Values that cannot be used are left out (see chart_files/settings_check.h);
// the caller reports them.
void ApplyAxis(QChart* chart, Qt::Alignment side, const chart::AxisRec& a, bool scale, bool format,
               bool grid) {
  for (QAbstractAxis* axis : AxesOn(chart, side)) {
    // CheckAxisScale decides, for this axis kind, whether none of the scale, the range only, or
    // the range with its increment can be used. Any result other than kAll resets the increment to
    // 0.
    const chart::ScaleUse use =
        scale ? chart::CheckAxisScale(a, KindOf(axis)) : chart::ScaleUse::kNone;
    if (use != chart::ScaleUse::kNone) {
      SetAxisAutomatic(axis, a.automatic);
      if (!a.automatic) {
        // The axis never holds a minimum above its maximum: move the end
        // that makes room first.
        if (a.minimum >= AxisMaximum(axis)) {
          // Example: an axis at 0..10 given 20..30 takes maximum 30 first and then minimum 20; the
          // same axis given -5..5 takes the minimum first.
          SetAxisMaximum(axis, a.maximum);
          SetAxisMinimum(axis, a.minimum);
        } else {
          SetAxisMinimum(axis, a.minimum);
          SetAxisMaximum(axis, a.maximum);
        }
        SetAxisIncrement(axis, use == chart::ScaleUse::kAll ? a.increment : 0);
      }
    }
    if (format) {
      if (FormatSuits(axis, a.valuesFormat)) {
        SetAxisValuesFormat(axis, FromUtf8(a.valuesFormat));
      }
      QFont font = axis->labelsFont();
      // ApplyFontRec fills color for the labels, and the same variable is then reused for the
      // title.
      QColor color;
      ApplyFontRec(a.labelsFont, font, color);
      axis->setLabelsFont(font);
      axis->setLabelsColor(color);
      axis->setTitleText(FromUtf8(a.title));
      font = axis->titleFont();
      ApplyFontRec(a.titleFont, font, color);
      axis->setTitleFont(font);
      axis->setTitleBrush(color);
    }
    if (grid) {
      axis->setGridLineVisible(a.gridVisible);
    }
  }
}

QGraphicsView* ViewOf(const QChart* chart) {
  // Uses the first view of the chart's scene. A chart outside a scene, or in a scene without
  // views, has no view.
  if (chart->scene() == nullptr || chart->scene()->views().isEmpty()) {
    return nullptr;
  }
  return chart->scene()->views().first();
}

QSize ChartSizeOf(const QChart* chart) {
  if (QGraphicsView* view = ViewOf(chart)) {
    return view->size();
  }
  // Without a view, the chart's own geometry size is used.
  return chart->size().toSize();
}

bool ReadFile(const QString& fileName, std::vector<std::uint8_t>* bytes, std::uint64_t maxBytes) {
  std::string error;
  // The file name is converted with QFile::encodeName for the byte-based API, and maxBytes is
  // passed on as the size limit. A failure shows its error to the user and returns false.
  if (!ReadFileBytes(QFile::encodeName(fileName).toStdString(), bytes, &error, maxBytes)) {
    ShowMessage(MessageKind::Error, error);
    return false;
  }
  return true;
}

bool WriteFile(const QString& fileName, const chart::Bytes& bytes) {
  std::string error;
  // A failure to replace the file shows its error and returns false.
  if (!ReplaceFileBytes(QFile::encodeName(fileName).toStdString(),
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        &error)) {
    ShowMessage(MessageKind::Error, error);
    return false;
  }
  return true;
}

// Date values of the files and the milliseconds of a date axis.
double ToFile(double value, bool date) {
  // Date axes hold milliseconds, while files hold days counted from the chart x of date value 0.
  // ToFile gives (value − DateValueToChartX(0)) / kMsPerDay, and ToChart goes back through
  // DateValueToChartX. Non-date values pass through unchanged.
  return date ? value / kMsPerDay - DateValueToChartX(0) / kMsPerDay : value;
}
double ToChart(long double value, bool date) {
  const double v = static_cast<double>(value);
  return date ? DateValueToChartX(v) : v;
}

// Date values from 1 Jan 100 to 31 Dec 9999, the platform's date range.
bool AllDates(const ChartSeries& s, bool x) {
  constexpr long double kFirst = -657434, kLast = 2958466;
  return std::all_of(s.points.begin(), s.points.end(), [x](const chart::ChartPoint& p) {
    // An empty series counts as all dates, and the upper bound is exclusive.
    const long double v = x ? p.x : p.y;
    return v >= kFirst && v < kLast;
  });
}

QList<QPointF> ChartPoints(const ChartSeries& s) {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(s.points.size()));
  for (const chart::ChartPoint& p : s.points) {
    points.append(QPointF(ToChart(p.x, s.xDates), ToChart(p.y, s.yDates)));
  }
  return points;
}

QColor SeriesColor(const QAbstractSeries* series) {
  // A stored colour property comes first, because pie series, which have no series colour, keep
  // theirs there. Bar series report the colour of their first set, and any other series gives an
  // invalid QColor.
  const QVariant stored = series->property(kSeriesColor);
  if (stored.isValid()) {
    return stored.value<QColor>();
  }
  if (auto* xy = qobject_cast<const QXYSeries*>(series)) {
    return xy->color();
  }
  if (auto* area = qobject_cast<const QAreaSeries*>(series)) {
    return area->color();
  }
  if (auto* bars = qobject_cast<const QAbstractBarSeries*>(series)) {
    return bars->barSets().isEmpty() ? QColor() : bars->barSets()[0]->color();
  }
  return QColor();
}

}  // namespace

// Only the left and bottom axes are read; a missing axis gives a default AxisRec.
void GetChartPropRec(const QChart* chart, chart::ChartPropRec& r) {
  r.title = Utf8(ChartTitleText(chart));
  r.titleVisible = ChartTitleVisible(chart);
  r.titleFont = ToFontRec(chart->titleFont(), chart->titleBrush().color());
  r.leftAxis = AxisToRec(ChartAxis(chart, Qt::AlignLeft));
  r.bottomAxis = AxisToRec(ChartAxis(chart, Qt::AlignBottom));
  r.borderVisible = ChartBorderVisible(chart);
  r.legendVisible = chart->legend()->isVisible();
  r.legendColorWidth = LegendColorWidth(chart);
  r.legendFont = ToFontRec(chart->legend()->font(), chart->legend()->labelColor());
  r.bevelWidth = ChartBevelWidth(chart);
  r.color = TColorFromColor(ChartColor(chart));
}

std::vector<std::string> SetChartPropRec(QChart* chart, const chart::ChartPropRec& r,
                                         const chart::ChartTypeUse& use) {
  using namespace chart;
  // Checked before anything changes: a side without an axis gets a value axis.
  std::vector<std::string> unusable =
      UnusableSettings(r, use, SideKind(chart, Qt::AlignLeft), SideKind(chart, Qt::AlignBottom));
  // Each part is applied only when its use flag is set; parts left out keep the chart's current
  // values.
  if (use[kUseTitle]) {
    SetChartTitleText(chart, FromUtf8(r.title));
    SetChartTitleVisible(chart, r.titleVisible);
  }
  if (use[kUseTitleFont]) {
    QFont font = chart->titleFont();
    QColor color;
    ApplyFontRec(r.titleFont, font, color);
    chart->setTitleFont(font);
    chart->setTitleBrush(color);
  }
  if (use[kUseLeftAxisScale] || use[kUseLeftAxisFormat] || use[kUseLeftAxisGrid]) {
    ApplyAxis(chart, Qt::AlignLeft, r.leftAxis, use[kUseLeftAxisScale], use[kUseLeftAxisFormat],
              use[kUseLeftAxisGrid]);
  }
  if (use[kUseBottomAxisScale] || use[kUseBottomAxisFormat] || use[kUseBottomAxisGrid]) {
    ApplyAxis(chart, Qt::AlignBottom, r.bottomAxis, use[kUseBottomAxisScale],
              use[kUseBottomAxisFormat], use[kUseBottomAxisGrid]);
  }
  if (use[kUseBorder]) {
    SetChartBorderVisible(chart, r.borderVisible);
  }
  if (use[kUseLegend]) {
    chart->legend()->setVisible(r.legendVisible);
  }
  // Legend width and bevel width are skipped when their value fails the usable check.
  if (use[kUseLegendWidth] && LegendColorWidthUsable(r.legendColorWidth)) {
    SetLegendColorWidth(chart, r.legendColorWidth);
  }
  if (use[kUseLegendFont]) {
    QFont font = chart->legend()->font();
    QColor color;
    ApplyFontRec(r.legendFont, font, color);
    chart->legend()->setFont(font);
    chart->legend()->setLabelColor(color);
  }
  if (use[kUseBevel] && BevelWidthUsable(r.bevelWidth)) {
    SetChartBevelWidth(chart, r.bevelWidth);
  }
  if (use[kUseColor]) {
    SetChartColor(chart, ColorFromTColor(r.color));
  }
  // An axis made automatic again follows its points at once.
  if ((use[kUseLeftAxisScale] && r.leftAxis.automatic) ||
      (use[kUseBottomAxisScale] && r.bottomAxis.automatic)) {
    FitAutomaticAxes(chart);
  }
  return unusable;
}

bool SaveChartSetting(const QChart* chart, const QString& fileName,
                      const chart::ChartTypeUse& use) {
  chart::ChartPropRec record;
  GetChartPropRec(chart, record);
  // The use flags are written with the full record, so a later LoadChartSetting applies only the
  // chosen parts.
  return WriteFile(fileName, chart::WriteSettingsFile(record, use));
}

bool LoadChartSetting(QChart* chart, const QString& fileName) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(fileName, &bytes, chart::kMaxSettingsFileBytes)) {
    return false;
  }
  // A file that cannot be parsed is reported once and leaves the chart untouched. A parsed file is
  // applied, and any left-out values are reported afterwards.
  const auto file = chart::ReadSettingsFile(bytes);
  if (!file) {
    ShowMessage(MessageKind::Warning, "Error of chart properties");
    return false;
  }
  if (const auto unusable = SetChartPropRec(chart, file->record, file->use); !unusable.empty()) {
    ShowMessage(MessageKind::Warning, chart::UnusableSettingsMessage(unusable));
  }
  return true;
}

chart::ChartSeries SeriesToDocument(const QAbstractSeries* series) {
  ChartSeries s;
  s.kind = SeriesKindCode(series);
  s.title = Utf8(series->name());
  s.color = TColorFromColor(SeriesColor(series));
  // attachedAxes() is not const in Qt, though it changes nothing.
  for (const QAbstractAxis* axis : const_cast<QAbstractSeries*>(series)->attachedAxes()) {
    // Horizontal attached axes set xDates, and vertical ones set yDates and rightAxis. When
    // several axes share an orientation, the last one wins.
    const bool date = qobject_cast<const QDateTimeAxis*>(axis) != nullptr;
    if (axis->orientation() == Qt::Horizontal) {
      s.xDates = date;
    } else {
      s.yDates = date;
      s.rightAxis = axis->alignment() == Qt::AlignRight;
    }
  }
  const auto add = [&s](double x, double y) {
    s.points.push_back({ToFile(x, s.xDates), ToFile(y, s.yDates)});
  };
  // The point style is saved only when the kind is kKindPoint, because arrow, Gantt, bubble and
  // shape series are scatter series too.
  if (auto* scatter = qobject_cast<const QScatterSeries*>(series);
      scatter != nullptr && s.kind == chart::kKindPoint) {
    s.point = {static_cast<std::uint8_t>(PointerStyle(scatter)), PointerHorizSize(scatter),
               PointerVertSize(scatter)};
  }
  if (auto* line = qobject_cast<const QLineSeries*>(series)) {
    s.line = {static_cast<std::uint8_t>(PenStyleCode(line->pen().style())), line->pen().width()};
  }
  if (auto* arrow = qobject_cast<const ArrowSeries*>(series)) {
    s.arrow = {arrow->PenWidth(), arrow->HeadHeight(), arrow->HeadWidth()};
  }
  if (auto* shape = qobject_cast<const ChartShapeSeries*>(series)) {
    s.shape = {shape->Transparent(),
               static_cast<std::uint8_t>(BrushStyleCode(shape->ShapeBrush().style())),
               static_cast<std::uint8_t>(PenStyleCode(shape->ShapePen().style())),
               shape->ShapeFont().pointSize() > 0 ? shape->ShapeFont().pointSize() : 8,
               Utf8(shape->Text())};
  }
  // Points come from one of four sources: the XY series itself, an area's upper line, a bar
  // series' first set, or the pie slices. For bars and slices, x comes from the stored kBarX list
  // and falls back to the index. Each point goes through ToFile.
  if (auto* xy = qobject_cast<const QXYSeries*>(series)) {
    for (const QPointF& p : xy->points()) {
      add(p.x(), p.y());
    }
  } else if (auto* area = qobject_cast<const QAreaSeries*>(series)) {
    for (const QPointF& p : area->upperSeries()->points()) {
      add(p.x(), p.y());
    }
  } else if (auto* bars = qobject_cast<const QAbstractBarSeries*>(series)) {
    s.bar = {static_cast<std::uint8_t>(BarBrushStyle(bars)), bars->isLabelsVisible(),
             BarWidthPixels(bars)};
    if (!bars->barSets().isEmpty()) {
      const QBarSet* set = bars->barSets()[0];
      const QVariantList xs = series->property(kBarX).toList();
      for (int i = 0; i < set->count(); ++i) {
        add(i < xs.size() ? xs[i].toDouble() : i, set->at(i));
      }
    }
  } else if (auto* pie = qobject_cast<const QPieSeries*>(series)) {
    const QVariantList xs = series->property(kBarX).toList();
    for (int i = 0; i < pie->count(); ++i) {
      add(i < xs.size() ? xs[i].toDouble() : i, pie->slices()[i]->value());
    }
  }
  return s;
}

// Builds an unparented series of the record's kind, and the caller takes ownership; LoadChartFile
// parents it to the chart and passes it to AddSeriesToChart. Points are converted to chart values
// before any series is made.
QAbstractSeries* SeriesFromDocument(const chart::ChartSeries& s) {
  using namespace chart;
  const QColor color = ColorFromTColor(s.color);
  const QList<QPointF> points = ChartPoints(s);
  QAbstractSeries* made = nullptr;
  switch (s.kind) {
    case kKindLine:
    case kKindFastLine: {
      auto* line = new QLineSeries;
      line->setColor(color);
      QPen pen = line->pen();
      pen.setColor(color);
      pen.setStyle(PenStyleFromCode(s.line.penStyle));
      pen.setWidth(std::clamp(s.line.penWidth, 0, 100));
      line->setPen(pen);
      line->replace(points);
      if (s.kind == kKindFastLine) {
        // A fast line is built as an ordinary line series; the kind property keeps the
        // distinction, since the class alone cannot.
        line->setProperty(kKindCode, kKindFastLine);
      }
      made = line;
      break;
    }
    case kKindArea: {
      auto* upper = new QLineSeries;
      upper->replace(points);
      auto* area = new QAreaSeries(upper);
      // The upper line is reparented to the area so that it is deleted together with it.
      upper->setParent(area);
      area->setColor(color);
      made = area;
      break;
    }
    case kKindBar:
    case kKindHorizBar: {
      QAbstractBarSeries* bars = s.kind == kKindBar
                                     ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                     : new QHorizontalBarSeries;
      // The y values become the set's values, and the x values, which a bar set cannot hold, go
      // into the kBarX property so they can be saved. Brush style, marks and width are applied
      // only to vertical bars.
      auto* set = new QBarSet(FromUtf8(s.title));
      QVariantList xs;
      for (const QPointF& p : points) {
        set->append(p.y());
        xs.append(p.x());
      }
      set->setColor(color);
      bars->append(set);
      bars->setProperty(kBarX, xs);
      if (s.kind == kKindBar) {
        SetBarBrushStyle(bars, s.bar.brushStyle);
        bars->setLabelsVisible(s.bar.marksVisible);
        SetBarWidthPixels(bars, s.bar.barWidth);
      }
      made = bars;
      break;
    }
    case kKindPie: {
      auto* pie = new QPieSeries;
      QVariantList xs;
      for (const QPointF& p : points) {
        // Slices take the magnitude of y, or 0 when y is not finite. The colour is kept in
        // kSeriesColor because a pie has no series colour.
        pie->append(QString(), std::isfinite(p.y()) ? std::fabs(p.y()) : 0);
        xs.append(p.x());
      }
      pie->setProperty(kBarX, xs);
      pie->setProperty(kSeriesColor, color);
      made = pie;
      break;
    }
    case kKindArrow: {
      auto* arrow = new ArrowSeries;
      // Sizes are clamped: the pen width to 0..100, and the head width and height to 0..200.
      arrow->SetPenWidth(std::clamp(s.arrow.penWidth, 0, 100));
      arrow->SetHeadSize(std::clamp(s.arrow.headWidth, 0, 200),
                         std::clamp(s.arrow.headHeight, 0, 200));
      arrow->replace(points);
      made = arrow;
      break;
    }
    case kKindGantt: {
      auto* gantt = new GanttSeries;
      // replace sets only the points, so every bar ends at its start until SetEnd moves it, and
      // every bubble is drawn at the 6-pixel default.
      gantt->replace(points);
      made = gantt;
      break;
    }
    case kKindBubble: {
      auto* bubble = new BubbleSeries;
      bubble->replace(points);
      made = bubble;
      break;
    }
    case kKindShape: {
      auto* shape = new ChartShapeSeries;
      shape->SetTransparent(s.shape.transparent);
      // The shape pen is always black, at width 1, with the record's style. Font sizes outside
      // 1..500 keep the default font size.
      shape->SetShapeBrush(QBrush(color, BrushStyleFromCode(s.shape.brushStyle)));
      shape->SetShapePen(QPen(Qt::black, 1, PenStyleFromCode(s.shape.penStyle)));
      QFont font = shape->ShapeFont();
      if (s.shape.fontSize > 0 && s.shape.fontSize <= 500) {
        font.setPointSize(s.shape.fontSize);
      }
      shape->SetShapeFont(font);
      shape->SetText(FromUtf8(s.shape.text));
      shape->replace(points);
      made = shape;
      break;
    }
    default: {
      auto* scatter = new QScatterSeries;
      // Unknown kinds become plain scatter series tagged kKindOther.
      if (s.kind == kKindPoint) {
        SetPointerStyle(scatter, s.point.style);
        SetPointerSize(scatter, s.point.horizSize, s.point.vertSize);
      } else {
        scatter->setProperty(kKindCode, kKindOther);
      }
      scatter->replace(points);
      made = scatter;
      break;
    }
  }
  // The colour is set after the switch so every XY kind, including those built above without a
  // colour, takes the record's colour.
  if (auto* xy = qobject_cast<QXYSeries*>(made)) {
    xy->setColor(color);
  }
  made->setName(FromUtf8(s.title));
  return made;
}

bool SaveChartFile(const QChart* chart, const QString& fileName) {
  // Besides the record, the chart and axis titles are written in their own section, together with
  // every series and the view size.
  chart::ChartDocument d;
  GetChartPropRec(chart, d.record);
  d.titles.chart = Utf8(ChartTitleText(chart));
  const auto title = [chart](Qt::Alignment side) {
    const QAbstractAxis* axis = ChartAxis(chart, side);
    return axis == nullptr ? std::string() : Utf8(axis->titleText());
  };
  d.titles.bottomAxis = title(Qt::AlignBottom);
  d.titles.leftAxis = title(Qt::AlignLeft);
  d.titles.rightAxis = title(Qt::AlignRight);
  for (const QAbstractSeries* series : chart->series()) {
    d.series.push_back(SeriesToDocument(series));
  }
  const QSize size = ChartSizeOf(chart);
  d.size = chart::ChartSize{size.width(), size.height()};
  return WriteFile(fileName, chart::WriteChartFile(d));
}

bool LoadChartFile(QChart* chart, const QString& fileName) {
  std::vector<std::uint8_t> bytes;
  if (!ReadFile(fileName, &bytes, chart::kMaxChartFileBytes)) {
    return false;
  }
  const chart::ChartFileContent content = chart::ReadChartFile(bytes);
  const chart::ChartDocument& d = content.document;
  std::vector<std::string> unusable;
  // The record and the titles are applied only if the reader got them.
  if (content.recordRead) {
    unusable = SetChartPropRec(chart, d.record, d.use);
  }
  if (content.titlesRead) {
    SetChartTitleText(chart, FromUtf8(d.titles.chart));
    const auto setTitle = [chart](Qt::Alignment side, const std::string& text) {
      // Titles reach only the axes that exist now; a right axis made later for a series gets its
      // title in the loop below.
      for (QAbstractAxis* axis : chart->axes()) {
        if (axis->alignment() == side) {
          axis->setTitleText(FromUtf8(text));
        }
      }
    };
    setTitle(Qt::AlignBottom, d.titles.bottomAxis);
    setTitle(Qt::AlignLeft, d.titles.leftAxis);
    setTitle(Qt::AlignRight, d.titles.rightAxis);
  }
  // s is a copy, so the date flags can be narrowed without changing the document.
  for (chart::ChartSeries s : d.series) {
    // Values that are no dates cannot go on a date axis (Qt's date axis
    // loops on ranges it cannot hold): such a series keeps its values on a
    // value axis.
    s.xDates = s.xDates && AllDates(s, true);
    s.yDates = s.yDates && AllDates(s, false);
    QAbstractSeries* series = SeriesFromDocument(s);
    // The chart becomes the parent, so the series is deleted with it.
    series->setParent(chart);
    AddSeriesToChart(chart, series, s.xDates, s.yDates, s.rightAxis);
    if (s.rightAxis) {
      // A right axis made by AddSeriesToChart copies its title only from another right axis. A new
      // one therefore starts empty and takes the saved title here.
      if (QAbstractAxis* right = ChartAxis(chart, Qt::AlignRight);
          right != nullptr && right->titleText().isEmpty()) {
        right->setTitleText(FromUtf8(d.titles.rightAxis));
      }
    }
  }
  // Only a chart that got series has its automatic axes fitted again.
  if (!d.series.empty()) {
    FitAutomaticAxes(chart);
  }
  // One message: the part that failed, then the values left out.
  if (content.fault != chart::ChartFileFault::kNone) {
    // A faulty file returns false after applying what was read, and its stored size is not
    // applied.
    std::string message = content.Message();
    if (!unusable.empty()) {
      message += "\n\n" + chart::UnusableSettingsMessage(unusable);
    }
    ShowMessage(MessageKind::Warning, message);
    return false;
  }
  if (!unusable.empty()) {
    ShowMessage(MessageKind::Warning, chart::UnusableSettingsMessage(unusable));
  }
  if (d.size) {
    SetChartSize(chart, d.size->width, d.size->height);
  }
  return true;
}

void SetChartSize(QChart* chart, int width, int height) {
  constexpr int kLargest = 16384;
  // Sizes outside 1..16384 on either side are ignored.
  if (width < 1 || height < 1 || width > kLargest || height > kLargest) {
    return;
  }
  QGraphicsView* view = ViewOf(chart);
  if (view == nullptr) {
    chart->resize(width, height);
    return;
  }
  // The chart fills its window: grow the window by the difference, then
  // the chart itself.
  QWidget* window = view->window();
  if (window != view) {
    // Example: a view of 800 x 600 in a window of 820 x 660, asked for 1000 x 700, makes the
    // window 1020 x 760 and then the view 1000 x 700.
    window->resize(window->width() + (width - view->width()),
                   window->height() + (height - view->height()));
  }
  view->resize(width, height);
}

TChartTypeUseDialog::TChartTypeUseDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormChartTypeUse"));
  setWindowTitle(QStringLiteral("Chart Type Use"));
  auto* label = new QLabel(QStringLiteral("Set attributes which should be used:"), this);
  label->setObjectName(QStringLiteral("LblTitle"));
  auto* grid = new QGridLayout;
  // Boxes fill two columns, column by column. With 5 flags, kRows is 3, box 3 lands at row 0 of
  // column 1 and box 4 at row 1 of column 1.
  constexpr int kRows = (chart::kChartTypeUseCount + 1) / 2;
  for (int i = 0; i < chart::kChartTypeUseCount; ++i) {
    const std::string_view name = chart::ChartTypeUseName(i);
    auto* box = new QCheckBox(QString::fromLatin1(name.data(), name.size()), this);
    // Object names number the boxes from 1.
    box->setObjectName(QStringLiteral("cbUse%1").arg(i + 1));
    // Every box starts checked.
    box->setChecked(true);
    grid->addWidget(box, i % kRows, i / kRows);
    boxes_[i] = box;
  }
  auto* allOn = new QPushButton(QStringLiteral("Set all on"), this);
  allOn->setObjectName(QStringLiteral("btnSetAllOn"));
  auto* allOff = new QPushButton(QStringLiteral("Set all off"), this);
  allOff->setObjectName(QStringLiteral("btnSetAllOff"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  auto* row = new QHBoxLayout;
  row->addWidget(allOn);
  row->addWidget(allOff);
  row->addStretch();
  row->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addLayout(row);
  connect(allOn, &QPushButton::clicked, this, &TChartTypeUseDialog::BtnSetAllOnClick);
  connect(allOff, &QPushButton::clicked, this, &TChartTypeUseDialog::BtnSetAllOffClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

chart::ChartTypeUse TChartTypeUseDialog::Flags() const {
  chart::ChartTypeUse use{};
  for (int i = 0; i < chart::kChartTypeUseCount; ++i) {
    // Box i gives flag i, in the same order as ChartTypeUseName.
    use[i] = boxes_[i]->isChecked();
  }
  return use;
}

void TChartTypeUseDialog::BtnSetAllOnClick() {
  for (QCheckBox* box : boxes_) {
    box->setChecked(true);
  }
}

void TChartTypeUseDialog::BtnSetAllOffClick() {
  for (QCheckBox* box : boxes_) {
    box->setChecked(false);
  }
}

chart::ChartTypeUse DefineChartTypeUse(QWidget* parent) {
  TChartTypeUseDialog dialog(parent);
  // A cancelled dialog yields kAllParts rather than the state of the boxes.
  return UserPrompts().Exec(dialog) == QDialog::Accepted ? dialog.Flags() : chart::kAllParts;
}

}  // namespace xylor

// The chart document: what a chart settings file (".gsf") and a complete chart
// file (".chr") hold, independent of any chart library. Text is UTF-8 here and
// Windows-1250 in the files (ansi_text.h); colours are the files' platform
// colour values, 0x00BBGGRR. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xylor::chart {

// Series kind codes as the files store them.
enum SeriesKindCode : std::int32_t {
  kKindOther = 0,  // any kind without a code of its own
  kKindPoint = 1,
  kKindLine = 2,
  kKindFastLine = 3,
  kKindArea = 4,
  kKindBar = 5,
  kKindHorizBar = 6,
  kKindPie = 7,
  kKindArrow = 8,
  kKindGantt = 9,
  kKindBubble = 10,
  kKindShape = 11,
};

// "Arrow", "Point", ... as the series list shows them; "?" for 0 and for
// codes outside the table.
std::string_view SeriesKindShortName(std::int32_t kind);

struct FontRec {
  std::string name;       // at most 255 bytes once in Windows-1250
  std::int32_t size = 8;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::int32_t color = 0;

  bool operator==(const FontRec&) const = default;
};

struct AxisRec {
  bool automatic = true;
  double minimum = 0;
  double maximum = 0;
  double increment = 0;
  std::string valuesFormat;
  FontRec labelsFont;
  std::string title;
  FontRec titleFont;
  bool gridVisible = true;

  bool operator==(const AxisRec&) const = default;
};

struct ChartPropRec {
  std::string title;  // lines joined by CR LF; the file keeps 255 bytes
  bool titleVisible = true;
  FontRec titleFont;
  AxisRec leftAxis;
  AxisRec bottomAxis;
  bool borderVisible = false;
  bool legendVisible = true;
  std::int32_t legendColorWidth = 0;  // percent of the legend symbol
  FontRec legendFont;
  std::int32_t bevelWidth = 0;  // 0: neither inner nor outer bevel
  std::int32_t color = 0;

  bool operator==(const ChartPropRec&) const = default;
};

// Which parts of the record loading applies, in file order.
enum ChartTypeUseFlag {
  kUseTitle,
  kUseTitleFont,
  kUseLeftAxisScale,
  kUseLeftAxisFormat,
  kUseLeftAxisGrid,
  kUseBottomAxisScale,
  kUseBottomAxisFormat,
  kUseBottomAxisGrid,
  kUseBorder,
  kUseLegend,
  kUseLegendWidth,
  kUseLegendFont,
  kUseBevel,
  kUseColor,
  kChartTypeUseCount
};
using ChartTypeUse = std::array<bool, kChartTypeUseCount>;
constexpr ChartTypeUse kAllParts = {true, true, true, true, true, true, true,
                                    true, true, true, true, true, true, true};
// "Title", "Title Font", ... "Color": the dialog's captions and the names of
// the flags.
std::string_view ChartTypeUseName(int flag);

// Kind blocks; a series uses the one of its kind.
struct PointBlock {
  std::uint8_t style = 0;  // 0 rectangle ... 8 small dot
  std::int32_t horizSize = 4;
  std::int32_t vertSize = 4;
  bool operator==(const PointBlock&) const = default;
};
struct LineBlock {            // line and fast line
  std::uint8_t penStyle = 0;  // 0 solid ... 6 inside frame
  std::int32_t penWidth = 1;
  bool operator==(const LineBlock&) const = default;
};
struct BarBlock {
  std::uint8_t brushStyle = 0;  // 0 solid ... 7 diagonal cross
  bool marksVisible = false;
  std::int32_t barWidth = 0;  // pixels; 0 for the automatic width
  bool operator==(const BarBlock&) const = default;
};
struct ArrowBlock {
  std::int32_t penWidth = 1;
  std::int32_t headHeight = 4;
  std::int32_t headWidth = 4;
  bool operator==(const ArrowBlock&) const = default;
};
struct ShapeBlock {
  bool transparent = false;
  std::uint8_t brushStyle = 0;
  std::uint8_t penStyle = 0;
  std::int32_t fontSize = 8;
  std::string text;  // lines joined by CR LF
  bool operator==(const ShapeBlock&) const = default;
};

// A point as the file holds it: two extended reals (dates as date values).
struct ChartPoint {
  long double x = 0;
  long double y = 0;
  bool operator==(const ChartPoint&) const = default;
};

struct ChartSeries {
  std::int32_t kind = kKindLine;
  std::int32_t color = 0;
  std::string title;
  bool xDates = false;
  bool yDates = false;
  bool rightAxis = false;
  PointBlock point;
  LineBlock line;
  BarBlock bar;
  ArrowBlock arrow;
  ShapeBlock shape;
  std::vector<ChartPoint> points;

  bool operator==(const ChartSeries&) const = default;
};

struct ChartSize {
  std::int32_t width = 0;  // pixels
  std::int32_t height = 0;
  bool operator==(const ChartSize&) const = default;
};

struct ChartTitles {
  std::string chart;  // lines joined by CR LF, whole
  std::string bottomAxis;
  std::string leftAxis;
  std::string rightAxis;
  bool operator==(const ChartTitles&) const = default;
};

// A whole ".chr" file (a ".gsf" file is record and flags only).
struct ChartDocument {
  ChartPropRec record;
  ChartTypeUse use = kAllParts;
  ChartTitles titles;
  std::vector<ChartSeries> series;
  std::optional<ChartSize> size;  // absent when the file ends after the series

  bool operator==(const ChartDocument&) const = default;
};

}  // namespace xylor::chart

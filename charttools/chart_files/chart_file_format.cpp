/*
 * Converts chart documents to and from the byte layouts of the settings and chart files. The
 * fixed-size chart property record is built by Put/Get helpers at fixed offsets, with integers and
 * doubles stored little-endian whatever the host order. A settings file is that record followed by
 * one byte per use flag. A chart file adds a mark, four titles, a mark, a series count, then each
 * series with its kind block, points and a closing mark, and finally an optional size. Reader
 * refuses every read past the end, and ReadChartFile reports through the fault fields how far
 * reading got.
 */
#include "charttools/chart_files/chart_file_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "charttools/chart_files/ansi_text.h"
#include "charttools/chart_files/extended.h"

namespace xylor::chart {
namespace {

// Offsets of the font record.
constexpr std::size_t kFontName = 0, kFontSize = 256, kFontBold = 260, kFontItalic = 261,
                      kFontUnderline = 262, kFontStrikeOut = 263, kFontColor = 264;

// Offsets of an axis inside the chart record, from the axis's "automatic".
constexpr std::size_t kAxisAutomatic = 0, kAxisMinimum = 8, kAxisMaximum = 16, kAxisIncrement = 24,
                      kAxisFormat = 32, kAxisLabelsFont = 288, kAxisTitle = 556,
                      kAxisTitleFont = 812, kAxisGrid = 1080;
// Each font record spans 268 bytes, so the title font at 260 ends at 528, where the left axis
// begins. Each axis spans 1088 bytes: left 528 + 1088 = 1616 gives the bottom axis, and 1616 +
// 1088 = 2704 gives kBorderVisible.
constexpr std::size_t kLeftAxis = 528, kBottomAxis = 1616;

// Offsets of the chart record.
constexpr std::size_t kTitle = 0, kTitleVisible = 256, kTitleFont = 260, kBorderVisible = 2704,
                      kLegendVisible = 2705, kLegendColorWidth = 2708, kLegendFont = 2712,
                      kBevelWidth = 2980, kColor = 2984;

// Each coordinate is a 10-byte extended real, so a point's y starts at offset 10.
constexpr std::size_t kPointSize = 20;  // two extended reals

// Writes the value little-endian through its unsigned bit pattern: 0x01020304 becomes 04 03 02 01,
// and -1 becomes FF FF FF FF.
void PutInt32(std::uint8_t* at, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
}

// Rebuilds the value from byte 3 down to byte 0, so it reverses PutInt32 exactly, sign included.
std::int32_t GetInt32(const std::uint8_t* at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) {
    u = (u << 8) | at[i];
  }
  return static_cast<std::int32_t>(u);
}

// Copies the double's bits into an integer and writes them low byte first, so the stored bytes are
// the same on any host byte order.
void PutDouble(std::uint8_t* at, double value) {
  std::uint64_t u = 0;
  std::memcpy(&u, &value, sizeof u);
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
}

// The reverse of PutDouble: it assembles the 64 bits from the high byte down, then copies them
// back into a double.
double GetDouble(const std::uint8_t* at) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) {
    u = (u << 8) | at[i];
  }
  double value = 0;
  std::memcpy(&value, &u, sizeof value);
  return value;
}

// Field layout: one length byte, then up to 255 Windows-1250 bytes. A longer text is cut to its
// first 255 bytes. Bytes after the text are left as they are, which is zero in the buffers the
// Encode functions fill.
void PutShortString(std::uint8_t* at, std::string_view utf8) {
  const std::string ansi = Utf8ToAnsi(utf8);
  const std::size_t length = std::min<std::size_t>(ansi.size(), 255);
  at[0] = static_cast<std::uint8_t>(length);
  std::memcpy(at + 1, ansi.data(), length);
}

// The length byte is at most 255, so the read stays inside the 256-byte field whatever the file
// holds.
std::string GetShortString(const std::uint8_t* at) {
  return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(at + 1), at[0]));
}

// Flags are stored as single bytes of 0 or 1.
void PutFont(std::uint8_t* at, const FontRec& font) {
  PutShortString(at + kFontName, font.name);
  PutInt32(at + kFontSize, font.size);
  at[kFontBold] = font.bold;
  at[kFontItalic] = font.italic;
  at[kFontUnderline] = font.underline;
  at[kFontStrikeOut] = font.strikeOut;
  PutInt32(at + kFontColor, font.color);
}

// Any nonzero flag byte reads as true, so an unusual file value does not turn into a random bool.
FontRec GetFont(const std::uint8_t* at) {
  FontRec font;
  font.name = GetShortString(at + kFontName);
  font.size = GetInt32(at + kFontSize);
  font.bold = at[kFontBold] != 0;
  font.italic = at[kFontItalic] != 0;
  font.underline = at[kFontUnderline] != 0;
  font.strikeOut = at[kFontStrikeOut] != 0;
  font.color = GetInt32(at + kFontColor);
  return font;
}

// The gaps between fields, such as bytes 1 to 7 after "automatic", are not written and keep
// whatever the caller's buffer holds.
void PutAxis(std::uint8_t* at, const AxisRec& axis) {
  at[kAxisAutomatic] = axis.automatic;
  PutDouble(at + kAxisMinimum, axis.minimum);
  PutDouble(at + kAxisMaximum, axis.maximum);
  PutDouble(at + kAxisIncrement, axis.increment);
  PutShortString(at + kAxisFormat, axis.valuesFormat);
  PutFont(at + kAxisLabelsFont, axis.labelsFont);
  PutShortString(at + kAxisTitle, axis.title);
  PutFont(at + kAxisTitleFont, axis.titleFont);
  at[kAxisGrid] = axis.gridVisible;
}

AxisRec GetAxis(const std::uint8_t* at) {
  AxisRec axis;
  axis.automatic = at[kAxisAutomatic] != 0;
  axis.minimum = GetDouble(at + kAxisMinimum);
  axis.maximum = GetDouble(at + kAxisMaximum);
  axis.increment = GetDouble(at + kAxisIncrement);
  axis.valuesFormat = GetShortString(at + kAxisFormat);
  axis.labelsFont = GetFont(at + kAxisLabelsFont);
  axis.title = GetShortString(at + kAxisTitle);
  axis.titleFont = GetFont(at + kAxisTitleFont);
  axis.gridVisible = at[kAxisGrid] != 0;
  return axis;
}

// Appends the binary pieces of a chart file.
class Writer {
 public:
  void Byte(std::uint8_t b) { bytes_.push_back(b); }
  void Bool(bool b) { Byte(b ? 1 : 0); }
  void Int32(std::int32_t value) {
    std::uint8_t at[4];
    PutInt32(at, value);
    bytes_.insert(bytes_.end(), at, at + 4);
  }
  void Raw(const Bytes& raw) { bytes_.insert(bytes_.end(), raw.begin(), raw.end()); }
  // Layout: an int32 byte count, then the Windows-1250 bytes, with no terminator.
  void FileString(std::string_view utf8) {
    const std::string ansi = Utf8ToAnsi(utf8);
    // Longer texts than an int32 counts are not made by any chart.
    Int32(static_cast<std::int32_t>(
        std::min<std::size_t>(ansi.size(), std::numeric_limits<std::int32_t>::max())));
    bytes_.insert(bytes_.end(), ansi.begin(), ansi.end());
  }
  void Extended(long double value) {
    const ExtendedBytes e = EncodeExtended(value);
    bytes_.insert(bytes_.end(), e.begin(), e.end());
  }
  // Hands the built buffer over by move, so Take is meant as the last call on a Writer.
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Takes the pieces of a chart file; every Take fails (nullopt) at the end of
// the bytes instead of reading past them.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Left() const { return bytes_.size() - pos_; }
  // On failure it returns null and does not move the position. After a failed request of n bytes,
  // every later request of n or more bytes also fails.
  const std::uint8_t* Take(std::size_t n) {
    if (n > Left()) {
      return nullptr;
    }
    const std::uint8_t* at = bytes_.data() + pos_;
    pos_ += n;
    return at;
  }
  std::optional<std::uint8_t> Byte() {
    const std::uint8_t* at = Take(1);
    return at ? std::optional(*at) : std::nullopt;
  }
  std::optional<bool> Bool() {
    const auto b = Byte();
    return b ? std::optional(*b != 0) : std::nullopt;
  }
  std::optional<std::int32_t> Int32() {
    const std::uint8_t* at = Take(4);
    return at ? std::optional(GetInt32(at)) : std::nullopt;
  }
  // A negative count fails here. A count larger than the remaining bytes fails in Take, after the
  // four count bytes have already been consumed.
  std::optional<std::string> FileString() {
    const auto count = Int32();
    if (!count || *count < 0) {
      return std::nullopt;
    }
    const std::uint8_t* at = Take(static_cast<std::size_t>(*count));
    if (at == nullptr) {
      return std::nullopt;
    }
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(at), *count));
  }
  // Consumes one byte. The result is true only when that byte equals kFileMark, and false at the
  // end of the bytes.
  bool Mark() {
    const auto b = Byte();
    return b && *b == kFileMark;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Only point, line and fast line, bar, arrow and shape series carry a block. Every other code,
// including horizontal bar, writes nothing, and ReadKindBlock reads nothing for those same codes.
void WriteKindBlock(Writer& w, const ChartSeries& s) {
  switch (s.kind) {
    case kKindPoint:
      w.Byte(s.point.style);
      w.Int32(s.point.horizSize);
      w.Int32(s.point.vertSize);
      break;
    case kKindLine:
    case kKindFastLine:
      w.Byte(s.line.penStyle);
      w.Int32(s.line.penWidth);
      break;
    case kKindBar:
      w.Byte(s.bar.brushStyle);
      w.Bool(s.bar.marksVisible);
      w.Int32(s.bar.barWidth);
      break;
    case kKindArrow:
      w.Int32(s.arrow.penWidth);
      w.Int32(s.arrow.headHeight);
      w.Int32(s.arrow.headWidth);
      break;
    case kKindShape:
      w.Bool(s.shape.transparent);
      w.Byte(s.shape.brushStyle);
      w.Byte(s.shape.penStyle);
      w.Int32(s.shape.fontSize);
      w.FileString(s.shape.text);
      break;
    default:
      break;
  }
}

// False when the block is cut off.
bool ReadKindBlock(Reader& r, ChartSeries& s) {
  // Checking only the last read is enough: each block's reads never ask for fewer bytes than the
  // read before them, so if an earlier one failed, the last one failed too. The dereferences that
  // follow are therefore all valid.
  switch (s.kind) {
    case kKindPoint: {
      const auto style = r.Byte();
      const auto h = r.Int32();
      const auto v = r.Int32();
      if (!v) {
        return false;
      }
      s.point = {*style, *h, *v};
      return true;
    }
    case kKindLine:
    case kKindFastLine: {
      const auto style = r.Byte();
      const auto width = r.Int32();
      if (!width) {
        return false;
      }
      s.line = {*style, *width};
      return true;
    }
    case kKindBar: {
      const auto brush = r.Byte();
      const auto marks = r.Bool();
      const auto width = r.Int32();
      if (!width) {
        return false;
      }
      s.bar = {*brush, *marks, *width};
      return true;
    }
    case kKindArrow: {
      const auto pen = r.Int32();
      const auto height = r.Int32();
      const auto width = r.Int32();
      if (!width) {
        return false;
      }
      s.arrow = {*pen, *height, *width};
      return true;
    }
    case kKindShape: {
      const auto transparent = r.Bool();
      const auto brush = r.Byte();
      const auto pen = r.Byte();
      const auto fontSize = r.Int32();
      if (!fontSize) {
        return false;
      }
      auto text = r.FileString();
      if (!text) {
        return false;
      }
      s.shape = {*transparent, *brush, *pen, *fontSize, std::move(*text)};
      return true;
    }
    default:
      return true;
  }
}

// One series block without its mark; nullopt when it is cut off or its
// point count is impossible.
std::optional<ChartSeries> ReadSeries(Reader& r) {
  ChartSeries s;
  const auto kind = r.Int32();
  const auto color = r.Int32();
  // By the same rule as in ReadKindBlock, a valid color means the kind was read. Likewise, further
  // down, a valid rightAxis implies both date flags were read.
  if (!color) {
    return std::nullopt;
  }
  s.kind = *kind;
  s.color = *color;
  auto title = r.FileString();
  if (!title) {
    return std::nullopt;
  }
  s.title = std::move(*title);
  const auto xDates = r.Bool();
  const auto yDates = r.Bool();
  const auto rightAxis = r.Bool();
  if (!rightAxis) {
    return std::nullopt;
  }
  s.xDates = *xDates;
  s.yDates = *yDates;
  s.rightAxis = *rightAxis;
  if (!ReadKindBlock(r, s)) {
    return std::nullopt;
  }
  const auto count = r.Int32();
  // Limiting the count to Left() / 20 keeps reserve from allocating for points the bytes cannot
  // hold, and makes every Take in the loop succeed. For example, with 105 bytes left, a count of 5
  // passes and a count of 6 fails.
  if (!count || *count < 0 || static_cast<std::size_t>(*count) > r.Left() / kPointSize) {
    return std::nullopt;
  }
  s.points.reserve(static_cast<std::size_t>(*count));
  for (std::int32_t i = 0; i < *count; ++i) {
    const std::uint8_t* at = r.Take(kPointSize);
    s.points.push_back({DecodeExtended(at), DecodeExtended(at + 10)});
  }
  return s;
}

}  // namespace

Bytes EncodeFontRec(const FontRec& font) {
  // The record starts zero-filled, so padding and unused name bytes come out as zero.
  Bytes bytes(kFontRecSize, 0);
  PutFont(bytes.data(), font);
  return bytes;
}

FontRec DecodeFontRec(std::span<const std::uint8_t, kFontRecSize> bytes) {
  return GetFont(bytes.data());
}

Bytes EncodeChartPropRec(const ChartPropRec& record) {
  // Zero-filling here gives the same guarantee for the whole record, including gaps such as bytes
  // 257 to 259 after titleVisible.
  Bytes bytes(kChartPropRecSize, 0);
  std::uint8_t* at = bytes.data();
  PutShortString(at + kTitle, record.title);
  at[kTitleVisible] = record.titleVisible;
  PutFont(at + kTitleFont, record.titleFont);
  PutAxis(at + kLeftAxis, record.leftAxis);
  PutAxis(at + kBottomAxis, record.bottomAxis);
  at[kBorderVisible] = record.borderVisible;
  at[kLegendVisible] = record.legendVisible;
  PutInt32(at + kLegendColorWidth, record.legendColorWidth);
  PutFont(at + kLegendFont, record.legendFont);
  PutInt32(at + kBevelWidth, record.bevelWidth);
  PutInt32(at + kColor, record.color);
  return bytes;
}

ChartPropRec DecodeChartPropRec(std::span<const std::uint8_t, kChartPropRecSize> bytes) {
  const std::uint8_t* at = bytes.data();
  ChartPropRec record;
  record.title = GetShortString(at + kTitle);
  record.titleVisible = at[kTitleVisible] != 0;
  record.titleFont = GetFont(at + kTitleFont);
  record.leftAxis = GetAxis(at + kLeftAxis);
  record.bottomAxis = GetAxis(at + kBottomAxis);
  record.borderVisible = at[kBorderVisible] != 0;
  record.legendVisible = at[kLegendVisible] != 0;
  record.legendColorWidth = GetInt32(at + kLegendColorWidth);
  record.legendFont = GetFont(at + kLegendFont);
  record.bevelWidth = GetInt32(at + kBevelWidth);
  record.color = GetInt32(at + kColor);
  return record;
}

Bytes WriteSettingsFile(const ChartPropRec& record, const ChartTypeUse& use) {
  Bytes bytes = EncodeChartPropRec(record);
  // One byte per flag, in ChartTypeUseFlag order, right after the record.
  for (const bool flag : use) {
    bytes.push_back(flag ? 1 : 0);
  }
  return bytes;
}

std::optional<SettingsFile> ReadSettingsFile(std::span<const std::uint8_t> bytes) {
  // Only the record is required. The flags are taken only when all of them are present; otherwise
  // use keeps the value that SettingsFile starts with.
  if (bytes.size() < kChartPropRecSize) {
    return std::nullopt;
  }
  SettingsFile file;
  file.record = DecodeChartPropRec(bytes.first<kChartPropRecSize>());
  if (bytes.size() >= kSettingsFileSize) {
    for (int i = 0; i < kChartTypeUseCount; ++i) {
      file.use[i] = bytes[kChartPropRecSize + i] != 0;
    }
  }
  return file;
}

Bytes WriteChartFile(const ChartDocument& document) {
  Writer w;
  w.Raw(EncodeChartPropRec(document.record));
  // The flag part is always written as all true, so document.use is not stored, and a file read
  // back gets every part.
  for (int i = 0; i < kChartTypeUseCount; ++i) {
    w.Bool(true);
  }
  w.Byte(kFileMark);
  w.FileString(document.titles.chart);
  w.FileString(document.titles.bottomAxis);
  w.FileString(document.titles.leftAxis);
  w.FileString(document.titles.rightAxis);
  w.Byte(kFileMark);
  // The count written here matches the number of series blocks that follow, which ReadChartFile
  // depends on.
  w.Int32(static_cast<std::int32_t>(document.series.size()));
  for (const ChartSeries& s : document.series) {
    w.Int32(s.kind);
    w.Int32(s.color);
    w.FileString(s.title);
    w.Bool(s.xDates);
    w.Bool(s.yDates);
    w.Bool(s.rightAxis);
    WriteKindBlock(w, s);
    w.Int32(static_cast<std::int32_t>(s.points.size()));
    for (const ChartPoint& p : s.points) {
      w.Extended(p.x);
      w.Extended(p.y);
    }
    w.Byte(kFileMark);
  }
  // When the size is absent, the file simply ends after the last series mark. The reader reads a
  // size only when eight bytes remain.
  if (document.size) {
    w.Int32(document.size->width);
    w.Int32(document.size->height);
  }
  return w.Take();
}

std::string ChartFileContent::Message() const {
  switch (fault) {
    case ChartFileFault::kNone:
      return {};
    case ChartFileFault::kProperties:
      return "Error of chart properties";
    case ChartFileFault::kTitles:
      return "Error of read titles";
    case ChartFileFault::kSeries:
      // faultSeries is the zero-based index of the series that failed.
      return "Error of series read (" + std::to_string(faultSeries) + ")";
  }
  return {};
}

ChartFileContent ReadChartFile(std::span<const std::uint8_t> bytes) {
  ChartFileContent content;
  ChartDocument& doc = content.document;
  Reader r(bytes);
  // Returns a copy of content carrying the fault. Whatever was read before the failure stays in
  // the document.
  const auto fail = [&content](ChartFileFault fault, int series = 0) {
    content.fault = fault;
    content.faultSeries = series;
    return content;
  };

  const std::uint8_t* record = r.Take(kChartPropRecSize);
  if (record == nullptr) {
    return fail(ChartFileFault::kProperties);
  }
  doc.record = DecodeChartPropRec(
      std::span<const std::uint8_t, kChartPropRecSize>(record, kChartPropRecSize));
  if (const std::uint8_t* flags = r.Take(kChartTypeUseCount)) {
    for (int i = 0; i < kChartTypeUseCount; ++i) {
      doc.use[i] = flags[i] != 0;
    }
  } else {
    // Consumes the short remainder, so the mark check below fails. The caller then gets the
    // record, use at its starting value, recordRead true and the fault kProperties.
    r.Take(r.Left());  // a flag part cut short sets all parts, like a ".gsf"
  }
  // Set before the mark check, so a missing mark still reports that the record itself was read.
  content.recordRead = true;
  if (!r.Mark()) {
    return fail(ChartFileFault::kProperties);
  }

  // The titles are read into a temporary, so doc.titles is replaced only when all four have been
  // read.
  ChartTitles read;
  std::string* into[] = {&read.chart, &read.bottomAxis, &read.leftAxis, &read.rightAxis};
  for (std::string* title : into) {
    auto text = r.FileString();
    if (!text) {
      return fail(ChartFileFault::kTitles);
    }
    *title = std::move(*text);
  }
  doc.titles = std::move(read);
  content.titlesRead = true;
  if (!r.Mark()) {
    return fail(ChartFileFault::kTitles);
  }

  const auto count = r.Int32();
  if (!count || *count < 0) {
    return fail(ChartFileFault::kSeries);
  }
  for (std::int32_t i = 0; i < *count; ++i) {
    auto series = ReadSeries(r);
    if (!series) {
      return fail(ChartFileFault::kSeries, i);
    }
    // The series is stored before its mark is checked. A bad mark after series i therefore leaves
    // i + 1 series, with the fault index set to i.
    doc.series.push_back(std::move(*series));
    if (!r.Mark()) {
      return fail(ChartFileFault::kSeries, i);
    }
  }
  // With eight or more bytes left, both reads succeed. Fewer leftover bytes, or any bytes beyond
  // the size, are ignored.
  if (r.Left() >= 8) {
    const auto width = r.Int32();
    const auto height = r.Int32();
    doc.size = ChartSize{*width, *height};
  }
  return content;
}

}  // namespace xylor::chart

// The ".gsf" and ".chr" layouts against files packed here by hand from the
// offset tables, byte for byte, and the readers against damaged files.
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/chart_json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace xylor::chart {
namespace {

// Packs bytes at the offsets of the tables, independently of the writer.
class Packer {
 public:
  // Starts with size zero bytes, and every fixed-offset write goes through at(). An offset past
  // the size throws std::out_of_range rather than growing the buffer. A Packer built with no size
  // is only filled by the Put methods, which append.
  explicit Packer(std::size_t size = 0) : bytes(size, 0) {}
  void Byte(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
  // Little-endian: byte i holds bits 8i to 8i+7, so 0x80000005 packs as 05 00 00 80.
  void Int32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
  // memcpy takes the double's bit pattern without conversion, and the 64 bits are then laid out
  // little-endian like Int32.
  void Double(std::size_t at, double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) {
      bytes.at(at + i) = static_cast<std::uint8_t>(u >> (8 * i));
    }
  }
  // A short string of Windows-1250 bytes: length, then the bytes.
  void Short(std::size_t at, std::string_view ansi) {
    // One length byte, then the bytes themselves; anything past the length keeps whatever was
    // there before (zeros in a fresh Packer).
    bytes.at(at) = static_cast<std::uint8_t>(ansi.size());
    std::memcpy(&bytes.at(at + 1), ansi.data(), ansi.size());
  }
  // TFontRec: name 0, size 256, bold 260, italic 261, underline 262,
  // strike-out 263, colour 264.
  void Font(std::size_t at, std::string_view name, int size, int styles, std::uint32_t color) {
    // Styles use bit 0 for bold, 1 italic, 2 underline and 3 strike-out, one byte each at
    // 260..263. For example, 15 sets all four and 3 sets bold and italic.
    Short(at, name);
    Int32(at + 256, size);
    for (int i = 0; i < 4; ++i) {
      Byte(at + 260 + i, (styles >> i) & 1);
    }
    Int32(at + 264, color);
  }
  // Appending, for the chart file.
  void Put(std::initializer_list<std::uint8_t> raw) { bytes.insert(bytes.end(), raw); }
  void Put(const std::vector<std::uint8_t>& raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  }
  // Grows by four zero bytes, then overwrites them at the new end with Int32.
  void PutInt32(std::uint32_t v) {
    bytes.resize(bytes.size() + 4);
    Int32(bytes.size() - 4, v);
  }
  // Unlike Short, the text takes a 4-byte length, so it is not limited to 255 bytes.
  void PutText(std::string_view ansi) {
    PutInt32(static_cast<std::uint32_t>(ansi.size()));
    bytes.insert(bytes.end(), ansi.begin(), ansi.end());
  }
  std::vector<std::uint8_t> bytes;
};

// Reads the style bits the same way Packer::Font does, so both sides of a comparison describe the
// same font.
FontRec Font(const char* name, int size, int styles, std::int32_t color) {
  return {name, size, (styles & 1) != 0, (styles & 2) != 0, (styles & 4) != 0, (styles & 8) != 0,
          color};
}

// Every field differs from its neighbours and from zero, so a field at a
// wrong offset shows.
ChartPropRec SampleRecord() {
  ChartPropRec r;
  // CR LF and Czech letters test both the line break and the Windows-1250 conversion.
  r.title = "Průběh teploty\r\nŠumava";
  r.titleVisible = true;
  r.titleFont = Font("Verdana", 12, 1, 0x000000FF);
  r.leftAxis = {true,  -5.5,
                30.25, 2.5,
                "0.0", Font("Arial", 8, 2, 0x00102030),
                "°C",  Font("Tahoma", 9, 4, 0x00405060),
                true};
  r.bottomAxis = {true,     45123.5,
                  45230.0,  7.0,
                  "dd.mm.", Font("Courier New", 10, 8, 0x00708090),
                  "Datum",  Font("Times New Roman", 11, 15, 0x00A0B0C0),
                  true};
  r.borderVisible = true;
  r.legendVisible = true;
  r.legendColorWidth = 25;
  r.legendFont = Font("Segoe UI", 7, 3, 0x00FFEEDD);
  r.bevelWidth = 3;
  // The constant does not fit a signed 32-bit value, so the cast keeps its bits; SampleRecordBytes
  // packs the same bits at 2984 with Int32.
  r.color = static_cast<std::int32_t>(0x80000005);  // a system colour constant
  return r;
}

// SampleRecord packed by the TChartPropRec offset table.
std::vector<std::uint8_t> SampleRecordBytes() {
  // 2992 is the record size. Gaps left at zero between the offsets below are padding; for example,
  // 257..259 sit between the title-visible byte and the title font.
  Packer p(2992);
  // SampleRecord's title as Windows-1250 bytes, since the record stores text in that code page.
  p.Short(0, "Pr\xF9\x62\xECh teploty\r\n\x8Aumava");
  p.Byte(256, 1);
  p.Font(260, "Verdana", 12, 1, 0x000000FF);
  p.Byte(528, 1);
  p.Double(536, -5.5);
  p.Double(544, 30.25);
  p.Double(552, 2.5);
  p.Short(560, "0.0");
  p.Font(816, "Arial", 8, 2, 0x00102030);
  p.Short(1084, "\xB0\x43");
  p.Font(1340, "Tahoma", 9, 4, 0x00405060);
  p.Byte(1608, 1);
  // The bottom axis block begins 1088 bytes after the left one (528 to 1616), and its fields sit
  // at the same inner offsets.
  p.Byte(1616, 1);
  p.Double(1624, 45123.5);
  p.Double(1632, 45230.0);
  p.Double(1640, 7.0);
  p.Short(1648, "dd.mm.");
  p.Font(1904, "Courier New", 10, 8, 0x00708090);
  p.Short(2172, "Datum");
  p.Font(2428, "Times New Roman", 11, 15, 0x00A0B0C0);
  p.Byte(2696, 1);
  p.Byte(2704, 1);
  p.Byte(2705, 1);
  p.Int32(2708, 25);
  p.Font(2712, "Segoe UI", 7, 3, 0x00FFEEDD);
  p.Int32(2980, 3);
  p.Int32(2984, 0x80000005);
  return p.bytes;
}

// The chart file stores points as 10-byte extended reals. These patterns are the ones
// extended_test lists for 1, -2.5 and 45123.5.
const std::vector<std::uint8_t> kOne = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F};
const std::vector<std::uint8_t> kMinus2_5 = {0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0xA0, 0x00, 0xC0};
const std::vector<std::uint8_t> kDate = {0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x80, 0x43, 0xB0, 0x0E, 0x40};

TEST(ChartRecordTest, WriterMatchesTheOffsetTable) {
  const std::vector<std::uint8_t> expected = SampleRecordBytes();
  EXPECT_EQ(EncodeChartPropRec(SampleRecord()), expected);
  // The fixed-extent span means the decoder is handed exactly one record's 2992 bytes.
  EXPECT_EQ(DecodeChartPropRec(std::span<const std::uint8_t, 2992>(expected.data(), 2992)),
            SampleRecord());
  // A font record is 268 bytes: the colour at 264 plus 4.
  Packer font(268);
  font.Font(0, "Arial", 8, 2, 0x00102030);
  EXPECT_EQ(EncodeFontRec(Font("Arial", 8, 2, 0x00102030)), font.bytes);
}

TEST(ChartRecordTest, PaddingIsIgnoredWhenRead) {
  std::vector<std::uint8_t> bytes = SampleRecordBytes();
  // Each pair is an offset and a length of padding, filled with 0xA5. For example, 529 and 7 cover
  // the bytes between the left axis's automatic byte and its minimum at 536, and 2988 and 4 run to
  // the end at 2992.
  for (const auto& [at, size] : std::vector<std::pair<int, int>>{
           {257, 3}, {529, 7}, {1609, 7}, {1617, 7}, {2697, 7}, {2706, 2}, {2988, 4}}) {
    std::memset(&bytes[at], 0xA5, size);
  }
  // So are the bytes of a short string past its length.
  bytes[560 + 10] = 'x';
  EXPECT_EQ(DecodeChartPropRec(std::span<const std::uint8_t, 2992>(bytes.data(), 2992)),
            SampleRecord());
}

TEST(ChartRecordTest, LongTitleKeeps255Bytes) {
  ChartPropRec r;
  // 302 bytes: the record keeps the first 255, so the length byte is 255 and the two bytes of "ž"
  // are lost.
  r.title = std::string(300, 'a') + "ž";
  const auto bytes = EncodeChartPropRec(r);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[255], 'a');
  // Checks that the overlong title does not spill into the byte at 256.
  EXPECT_EQ(bytes[256], 1);  // title visible follows untouched
}

TEST(SettingsFileTest, WriterMatchesTheLayoutAndFlagsSelectParts) {
  ChartTypeUse use{};
  use[kUseTitleFont] = use[kUseLegend] = use[kUseColor] = true;
  std::vector<std::uint8_t> expected = SampleRecordBytes();
  // One flag byte per part after the record, 2992 + 14 = 3006. The set bytes are at the positions
  // of the three parts chosen above.
  const std::vector<std::uint8_t> flags = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  expected.insert(expected.end(), flags.begin(), flags.end());
  const auto bytes = WriteSettingsFile(SampleRecord(), use);
  ASSERT_EQ(bytes.size(), 3006u);
  EXPECT_EQ(bytes, expected);

  struct Case {
    const char* id;
    std::size_t size;
    bool readable;
    ChartTypeUse use;
  } cases[] = {
      {"whole file: its flags", 3006, true, use},
      {"record only: all parts", 2992, true, kAllParts},
      {"ends inside the flags: all parts", 3000, true, kAllParts},
      {"bytes after the flags are ignored", 3006, true, use},
      {"ends inside the record: refused", 2991, false, {}},
      {"empty: refused", 0, false, {}},
  };
  // The extra byte is read only by the case whose id starts with 'b', giving it 3007 bytes.
  expected.push_back(0x55);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto file =
        ReadSettingsFile(std::span(expected.data(), c.size + (c.id[0] == 'b' ? 1 : 0)));
    ASSERT_EQ(file.has_value(), c.readable);
    if (file) {
      EXPECT_EQ(file->record, SampleRecord());
      EXPECT_EQ(file->use, c.use);
    }
  }
}

// A chart document and its file packed by hand; the offsets where each part
// ends, for the damaged-file cases.
struct ChartFileFixture {
  ChartDocument document;
  std::vector<std::uint8_t> bytes;
  // Each start is the offset just after the previous part's mark byte, so start - 1 is that mark.
  std::size_t titlesStart, seriesCountStart, series1Start, sizeStart;
};

ChartFileFixture SampleChartFile() {
  ChartFileFixture f;
  ChartDocument& d = f.document;
  d.record = SampleRecord();
  // 307 bytes, longer than a short string. The file text keeps it whole while the record holds
  // SampleRecord's title.
  d.titles.chart = std::string(300, 't') + "\r\nkonec";
  d.titles.bottomAxis = "Datum";
  d.titles.leftAxis = "°C";
  d.titles.rightAxis = "";
  ChartSeries line;
  line.kind = kKindLine;
  line.color = 0x0000FF00;
  line.title = "Teplota";
  line.xDates = true;
  line.line = {2, 3};
  line.points = {{45123.5L, 1.0L}, {1.0L, -2.5L}};
  ChartSeries arrow;
  arrow.kind = kKindArrow;
  arrow.color = 0x00FF0000;
  arrow.title = "Vítr";
  arrow.rightAxis = true;
  arrow.arrow = {2, 8, 6};
  arrow.points = {{-2.5L, 45123.5L}};
  d.series = {line, arrow};
  d.size = ChartSize{640, 480};

  Packer p;
  p.Put(SampleRecordBytes());
  // The chart file always writes all 14 flags set (see FlagsAreWrittenAllSet).
  p.Put({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  // The mark byte 13 closes each part. Another value there is a fault of the part it closes.
  p.Put({13});
  f.titlesStart = p.bytes.size();
  p.PutText(std::string(300, 't') + "\r\nkonec");
  p.PutText("Datum");
  p.PutText("\xB0\x43");
  p.PutText("");
  p.Put({13});
  f.seriesCountStart = p.bytes.size();
  p.PutInt32(2);
  // Line: kind, colour, title, x dates, y dates, right axis, pen style, pen
  // width, count, points, mark.
  p.PutInt32(2);
  p.PutInt32(0x0000FF00);
  p.PutText("Teplota");
  // x dates, y dates and right axis, one byte each.
  p.Put({1, 0, 0});
  p.Put({2});
  p.PutInt32(3);
  // Point count 2, then x and y pairs: (45123.5, 1) and (1, -2.5).
  p.PutInt32(2);
  p.Put(kDate);
  p.Put(kOne);
  p.Put(kOne);
  p.Put(kMinus2_5);
  p.Put({13});
  f.series1Start = p.bytes.size();
  // Arrow: pen width, head height, head width.
  p.PutInt32(8);
  p.PutInt32(0x00FF0000);
  p.PutText("V\xEDtr");
  p.Put({0, 0, 1});
  p.PutInt32(2);
  p.PutInt32(8);
  p.PutInt32(6);
  p.PutInt32(1);
  p.Put(kMinus2_5);
  p.Put(kDate);
  p.Put({13});
  // The size is an optional tail of two 32-bit values.
  f.sizeStart = p.bytes.size();
  p.PutInt32(640);
  p.PutInt32(480);
  f.bytes = p.bytes;
  return f;
}

TEST(ChartFileTest, WriterMatchesTheLayoutAndReaderGivesTheDocumentBack) {
  const ChartFileFixture f = SampleChartFile();
  EXPECT_EQ(WriteChartFile(f.document), f.bytes);
  const ChartFileContent content = ReadChartFile(f.bytes);
  EXPECT_EQ(content.fault, ChartFileFault::kNone);
  EXPECT_EQ(content.Message(), "");
  EXPECT_TRUE(content.recordRead);
  EXPECT_TRUE(content.titlesRead);
  EXPECT_EQ(content.document, f.document);
  // The record keeps 255 bytes of the title; the file string keeps it whole.
  EXPECT_EQ(content.document.titles.chart.size(), 307u);
}

TEST(ChartFileTest, FlagsAreWrittenAllSet) {
  ChartDocument d;
  d.use = {};
  // The cleared use is ignored by the writer: bytes 2992..3005 still come out as 1.
  const auto bytes = WriteChartFile(d);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2992, bytes.begin() + 3006),
            std::vector<std::uint8_t>(14, 1));
}

// Every kind code with its block set away from the defaults.
ChartSeries SeriesOfKind(std::int32_t kind) {
  ChartSeries s;
  s.kind = kind;
  s.color = 0x00123456;
  s.title = "Řada " + std::to_string(kind);
  s.yDates = true;
  s.point = {7, 5, 9};
  s.line = {4, 6};
  s.bar = {6, true, 17};
  s.arrow = {3, 12, 10};
  s.shape = {true, 5, 2, 14, "první\r\ndruhá"};
  // Third-precision, minus zero and values far outside double's range check that points travel as
  // full 10-byte values.
  s.points = {{0.1L, 1.0L / 3.0L}, {-0.0L, 45123.5L}, {1e-4940L, -1e4900L}};
  return s;
}

class KindBlockTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(KindBlockTest, RoundTrips) {
  ChartDocument d;
  // Reading the second series correctly proves the reader consumed exactly the block of the first
  // series' kind.
  ChartSeries after;  // the next series starts where the block ended
  after.line = {1, 7};
  after.points = {{2.0L, 3.0L}};
  d.series = {SeriesOfKind(GetParam()), after};
  const ChartFileContent content = ReadChartFile(WriteChartFile(d));
  ASSERT_EQ(content.fault, ChartFileFault::kNone) << content.Message();
  const ChartSeries& s = content.document.series.at(0);
  const ChartSeries& expected = d.series[0];
  // Only the block of the kind travels; the others come back as defaults.
  EXPECT_EQ(s.kind, expected.kind);
  EXPECT_EQ(s.title, expected.title);
  EXPECT_EQ(s.points, expected.points);
  const ChartSeries defaults;
  EXPECT_EQ(s.point, GetParam() == kKindPoint ? expected.point : defaults.point);
  EXPECT_EQ(s.line,
            GetParam() == kKindLine || GetParam() == kKindFastLine ? expected.line : defaults.line);
  EXPECT_EQ(s.bar, GetParam() == kKindBar ? expected.bar : defaults.bar);
  EXPECT_EQ(s.arrow, GetParam() == kKindArrow ? expected.arrow : defaults.arrow);
  EXPECT_EQ(s.shape, GetParam() == kKindShape ? expected.shape : defaults.shape);
  EXPECT_EQ(content.document.series.at(1), d.series[1]);
  EXPECT_FALSE(content.document.size.has_value());
}

// Test names allow only letters, digits and underscores. A negative code becomes "Negative", and a
// code SeriesKindShortName shows as "?" becomes "Other" plus the number, e.g. "Other42".
std::string KindCaseName(const ::testing::TestParamInfo<std::int32_t>& info) {
  const std::int32_t k = info.param;
  if (k < 0) {
    return "Negative";
  }
  const std::string_view name = SeriesKindShortName(k);
  return (name == "?" ? std::string("Other") : std::string(name)) + std::to_string(k);
}

// 42 and -1 lie outside the kind codes and must still round-trip with only the common fields.
INSTANTIATE_TEST_SUITE_P(AllKinds, KindBlockTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 42, -1),
                         KindCaseName);

TEST(ChartFileTest, EveryCutOffGivesTheFaultOfItsPart) {
  const ChartFileFixture f = SampleChartFile();
  // Every prefix of the file, from empty to one byte short, is read and must report the fault of
  // the part it cuts.
  for (std::size_t length = 0; length < f.bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const ChartFileContent c = ReadChartFile(std::span(f.bytes.data(), length));
    if (length < f.titlesStart) {
      EXPECT_EQ(c.fault, ChartFileFault::kProperties);
      // recordRead turns true once the 2992 record bytes are present, even if the flags or mark
      // are missing.
      EXPECT_EQ(c.recordRead, length >= 2992);
    } else if (length < f.seriesCountStart) {
      EXPECT_EQ(c.fault, ChartFileFault::kTitles);
      // titlesRead is true only when all four texts are complete and just the mark byte is absent.
      EXPECT_EQ(c.titlesRead, length == f.seriesCountStart - 1);
      EXPECT_EQ(c.document.record, f.document.record);
    } else if (length < f.series1Start) {
      // The number in the message is the index of the series whose read failed. A cut inside the
      // series count counts as series 0.
      EXPECT_EQ(c.Message(), "Error of series read (0)");
      // A whole block whose mark is missing was kept.
      EXPECT_EQ(c.document.series.size(), length == f.series1Start - 1 ? 1u : 0u);
    } else if (length < f.sizeStart) {
      EXPECT_EQ(c.Message(), "Error of series read (1)");
      EXPECT_EQ(c.document.series.at(0), f.document.series[0]);
    } else {
      // No size, or less than a whole one: the series load and the size is
      // left alone.
      EXPECT_EQ(c.fault, ChartFileFault::kNone);
      EXPECT_EQ(c.document.series, f.document.series);
      EXPECT_FALSE(c.document.size.has_value());
    }
  }
}

TEST(ChartFileTest, HostileCountsAreFaultsNotAllocations) {
  const ChartFileFixture f = SampleChartFile();
  // The point count of the first series sits after its title and fixed fields.
  const std::size_t lineCount = f.seriesCountStart + 4 + 4 + 4 + 4 + 7 + 3 + 1 + 4;
  const std::size_t lineTitle = f.seriesCountStart + 4 + 4 + 4;
  struct Case {
    const char* id;
    std::size_t at;
    std::uint32_t value;
    const char* message;
  } cases[] = {
      {"title count negative", f.titlesStart, 0xFFFFFFFF, "Error of read titles"},
      {"title count beyond the file", f.titlesStart, 0x7FFFFFFF, "Error of read titles"},
      {"series count negative", f.seriesCountStart, 0x80000000, "Error of series read (0)"},
      {"series count huge", f.seriesCountStart, 0x7FFFFFFF, "Error of series read (2)"},
      {"series title huge", lineTitle, 0x7FFFFFF0, "Error of series read (0)"},
      {"point count huge", lineCount, 0x7FFFFFFF, "Error of series read (0)"},
      {"point count negative", lineCount, 0xFFFFFFFE, "Error of series read (0)"},
      {"point count one too many", lineCount, 3, "Error of series read (0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Packer p;
    p.bytes = f.bytes;
    p.Int32(c.at, c.value);
    EXPECT_EQ(ReadChartFile(p.bytes).Message(), c.message);
  }
  // A wrong mark byte where a mark belongs.
  for (const auto& [at, message] : std::vector<std::pair<std::size_t, std::string>>{
           {f.titlesStart - 1, "Error of chart properties"},
           {f.seriesCountStart - 1, "Error of read titles"},
           {f.series1Start - 1, "Error of series read (0)"},
           {f.sizeStart - 1, "Error of series read (1)"}}) {
    SCOPED_TRACE(message);
    std::vector<std::uint8_t> bytes = f.bytes;
    // 10 stands in for the expected 13, and the fault names the part whose mark it replaced.
    bytes[at] = 10;
    EXPECT_EQ(ReadChartFile(bytes).Message(), message);
  }
}

// A minimal document (what `xylor chart write` is given by hand) draws as a
// reader expects: a white chart, each series in a colour of its own. A colour
// given, black included, stays.
TEST(ChartJsonTest, ColoursLeftOutAreReadable) {
  // The first two series give no colour and the third gives only colour 0.
  const ChartDocument d = ChartFromJson(
      R"({"series": [{"kind": 2, "points": [[0, 1], [1, 2]]}, {"kind": 2}, {"color": 0}]})");
  // A record colour left out comes back as white, 0x00FFFFFF.
  EXPECT_EQ(d.record.color, 0x00FFFFFF);
  EXPECT_EQ(d.record.titleFont.color, 0);
  ASSERT_EQ(d.series.size(), 3u);
  EXPECT_NE(d.series[0].color, d.series[1].color);
  for (const ChartSeries& s : {d.series[0], d.series[1]}) {
    EXPECT_NE(s.color, d.record.color);
    EXPECT_NE(s.color, 0);
  }
  EXPECT_EQ(d.series[2].color, 0);
  // An explicit record colour of 0 is kept rather than replaced with white.
  EXPECT_EQ(ChartFromJson(R"({"record": {"color": 0}})").record.color, 0);
}

}  // namespace
}  // namespace xylor::chart

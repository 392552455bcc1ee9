// The byte layout of the chart settings file (".gsf") and the complete chart
// file (".chr"), as the earlier program writes them: little-endian integers,
// one-byte booleans, short strings (a length byte and 255 bytes), file
// strings (an int32 count and the bytes), 10-byte extended reals, records
// packed with the padding of their offset tables (written as zeros, ignored
// when read).
//
// Readers take any bytes: a damaged or hostile file gives a fault, never a
// crash, and no reader reserves more than the file can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charttools/chart_files/chart_document.h"

namespace xylor::chart {

constexpr std::size_t kFontRecSize = 268;
constexpr std::size_t kChartPropRecSize = 2992;
constexpr std::size_t kSettingsFileSize = kChartPropRecSize + kChartTypeUseCount;  // 3006
constexpr std::uint8_t kFileMark = 13;
// The largest chart file the programs read: a chart of that many points is
// already more than a chart window can draw, and a larger file (or a sparse
// one) would only exhaust memory. A settings file is 3006 bytes.
constexpr std::uint64_t kMaxChartFileBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kMaxSettingsFileBytes = 64 << 10;

using Bytes = std::vector<std::uint8_t>;

// Records on their own (the tests compare them with the offset tables).
Bytes EncodeFontRec(const FontRec& font);
FontRec DecodeFontRec(std::span<const std::uint8_t, kFontRecSize> bytes);
// Text longer than a short string holds keeps its first 255 bytes.
Bytes EncodeChartPropRec(const ChartPropRec& record);
ChartPropRec DecodeChartPropRec(std::span<const std::uint8_t, kChartPropRecSize> bytes);

// ".gsf": the record and the fourteen flags.
Bytes WriteSettingsFile(const ChartPropRec& record, const ChartTypeUse& use);
struct SettingsFile {
  ChartPropRec record;
  ChartTypeUse use = kAllParts;
};
// A file shorter than the record is refused (nullopt): the fields it lacks
// would be made up. One that ends inside the flags sets all fourteen parts;
// bytes after the flags are ignored.
std::optional<SettingsFile> ReadSettingsFile(std::span<const std::uint8_t> bytes);

// ".chr": the flags are always written all set; the size is written when the
// document has one.
Bytes WriteChartFile(const ChartDocument& document);

// Where reading a chart file stopped, with the warning the user sees.
enum class ChartFileFault {
  kNone,
  kProperties,  // record, flags or the mark after them
  kTitles,      // the four titles or the mark after them
  kSeries,      // series `faultSeries`: count, block, points or its mark
};
struct ChartFileContent {
  ChartDocument document;   // what was read up to the fault
  bool recordRead = false;  // record complete: apply it (with document.use)
  bool titlesRead = false;  // the four titles complete: apply them
  ChartFileFault fault = ChartFileFault::kNone;
  int faultSeries = 0;
  // "Error of chart properties", "Error of read titles",
  // "Error of series read (i)"; empty without a fault.
  std::string Message() const;
};
// Reads as far as the file is sound. A series whose block is cut off is left
// out; a series whose block is whole but whose mark is wrong is kept (the
// earlier program put it on the chart before testing the mark). Kind 0 and
// codes outside the table have an empty kind block, so their points are read
// like those of any other series. After the series, eight or more bytes give
// the size; fewer are ignored.
ChartFileContent ReadChartFile(std::span<const std::uint8_t> bytes);

}  // namespace xylor::chart

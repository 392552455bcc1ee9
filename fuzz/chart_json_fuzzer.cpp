// Any bytes as the JSON of `xylor chart write`: a document or a ChartJsonError,
// never a crash, a hang or a deep recursion; a document read writes back to
// JSON that reads to the same document, and to chart files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/chart_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xylor::chart;
  ChartDocument document;
  try {
    document = ChartFromJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ChartJsonError&) {
    return 0;
  }
  const std::string once = ChartToJson(ChartFileKind::kChart, document);
  ChartDocument again;
  try {
    again = ChartFromJson(once);
  } catch (const ChartJsonError&) {
    __builtin_trap();  // what was written must read back
  }
  if (ChartToJson(ChartFileKind::kChart, again) != once) {
    __builtin_trap();
  }
  const Bytes file = WriteChartFile(again);
  if (ReadChartFile(file).fault != ChartFileFault::kNone) {
    __builtin_trap();
  }
  (void)WriteSettingsFile(again.record, again.use);
  return 0;
}

// Any bytes as a complete chart file: a document or the load message of the
// part that failed, never a crash or a hang; whatever was read writes back to
// a sound file that reads the same again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "charttools/chart_files/chart_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xylor::chart;
  const ChartFileContent content = ReadChartFile(std::span(data, size));
  if ((content.fault == ChartFileFault::kNone) == !content.Message().empty()) {
    __builtin_trap();
  }
  const Bytes once = WriteChartFile(content.document);
  const ChartFileContent again = ReadChartFile(once);
  if (again.fault != ChartFileFault::kNone || WriteChartFile(again.document) != once) {
    __builtin_trap();
  }
  return 0;
}

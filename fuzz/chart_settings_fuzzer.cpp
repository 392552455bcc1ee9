// Any bytes as a chart settings file: a record and flags, or refused, never a
// crash; what was read writes back to bytes that read the same again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "charttools/chart_files/chart_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xylor::chart;
  const auto file = ReadSettingsFile(std::span(data, size));
  if (!file) {
    if (size >= kChartPropRecSize) {
      __builtin_trap();  // only a file shorter than the record is refused
    }
    return 0;
  }
  const Bytes once = WriteSettingsFile(file->record, file->use);
  const auto again = ReadSettingsFile(once);
  if (!again || WriteSettingsFile(again->record, again->use) != once) {
    __builtin_trap();
  }
  return 0;
}

// xylor chart: a chart settings file (".gsf") or complete chart file (".chr")
// as JSON, and back. "show FILE" prints the document; "write FILE.json OUT"
// writes one.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/chart_json.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "common/replace_file.h"

namespace xylor {
namespace {

using namespace chart;
// Takes the text after the last dot and lower-cases it, so "X.GSF" counts as a settings file. A
// path with no dot, or with any other extension, is a usage error.
ChartFileKind KindOfPath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "gsf") {
    return ChartFileKind::kSettings;
  }
  if (ext == "chr") {
    return ChartFileKind::kChart;
  }
  throw UsageError("\"" + path + "\" is neither a .gsf nor a .chr file");
}

// JSON of a chart takes a few times the bytes of the file.
constexpr std::uint64_t kMaxChartJsonBytes = 8 * kMaxChartFileBytes;

// maxBytes is passed to ReadFileBytes as the limit, and any failure becomes a runtime_error that
// carries its message.
std::vector<std::uint8_t> ReadInput(const std::string& path, std::uint64_t maxBytes) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFileBytes(path, &bytes, &error, maxBytes)) {
    throw std::runtime_error(error);
  }
  return bytes;
}

int Show(const std::string& path, std::ostream& out) {
  const ChartFileKind kind = KindOfPath(path);
  const std::vector<std::uint8_t> bytes = ReadInput(
      path, kind == ChartFileKind::kSettings ? kMaxSettingsFileBytes : kMaxChartFileBytes);
  ChartDocument document;
  if (kind == ChartFileKind::kSettings) {
    const auto file = ReadSettingsFile(bytes);
    if (!file) {
      // Shorter than the record: the same warning as a chart file's record.
      throw std::runtime_error("Error of chart properties");
    }
    // A settings file carries only the record and use, so the other parts of the document keep
    // their defaults.
    document.record = file->record;
    document.use = file->use;
  } else {
    ChartFileContent content = ReadChartFile(bytes);
    // Any fault other than kNone stops the command with the file's message, and no JSON is
    // printed.
    if (content.fault != ChartFileFault::kNone) {
      throw std::runtime_error(content.Message());
    }
    document = std::move(content.document);
  }
  out << ChartToJson(kind, document);
  return 0;
}

int Write(const std::string& jsonPath, const std::string& outPath, std::ostream& out) {
  // The kind comes from the output path, so the same JSON can be written as either kind; a .gsf
  // receives only the record and use.
  const ChartFileKind kind = KindOfPath(outPath);
  // JSON input is allowed eight times the chart-file limit.
  const std::vector<std::uint8_t> input = ReadInput(jsonPath, kMaxChartJsonBytes);
  const ChartDocument document =
      ChartFromJson(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
  const Bytes bytes = kind == ChartFileKind::kSettings
                          ? WriteSettingsFile(document.record, document.use)
                          : WriteChartFile(document);
  std::string error;
  // When the replace fails, its error text becomes the exception message and nothing is printed.
  if (!ReplaceFileBytes(outPath,
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        &error)) {
    throw std::runtime_error(error);
  }
  out << "wrote " << outPath << " (" << bytes.size() << " bytes)\n";
  return 0;
}

}  // namespace

int ChartCommand(std::span<const std::string> args, std::ostream& out) {
  // The argument count must match exactly: "show" takes one path and "write" takes two. Anything
  // else gets the usage text.
  if (args.size() == 2 && args[0] == "show") {
    return Show(args[1], out);
  }
  if (args.size() == 3 && args[0] == "write") {
    return Write(args[1], args[2], out);
  }
  throw UsageError(
      "use \"chart show FILE.gsf|FILE.chr\" or \"chart write FILE.json OUT.gsf|OUT.chr\"");
}

}  // namespace xylor

// Feeds arbitrary bytes to a table-file reader (chosen at build time). The
// dBase and Paradox readers work on files, so the bytes go to a private
// temporary file; a reader must answer with a table or an error, never crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dbtools/formats/table_file.h"

namespace {

[[maybe_unused]] std::string TempPath(const char* extension) {
  static std::string path;
  if (path.empty()) {
    char dir[] = "/tmp/xylor-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
      std::abort();
    }
    path = std::string(dir) + "/table" + extension;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xylor::dbtools;
  TableContent content;
  std::string error;
#if defined(XYLOR_FUZZ_TEXT)
  // First line of the input is the schema, the rest the table.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\n');
  const std::string schema = split == std::string::npos ? std::string() : bytes.substr(0, split);
  detail::ParseText(split == std::string::npos ? bytes : bytes.substr(split + 1), schema,
                    "fuzz.txt", &content, &error);
#else
#if defined(XYLOR_FUZZ_DBASE)
  const std::string path = TempPath(".dbf");
#else
  const std::string path = TempPath(".db");
#endif
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    return 0;
  }
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  LoadTableFile(path, &content, &error);
#endif
  return 0;
}

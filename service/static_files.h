// The files of the web page and of the JavaScript libraries it uses, read
// once at start: a request names a file of that list or gets nothing, so no
// client text ever becomes a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xylor {

// A strong validator of the bytes (FNV-1a, 64 bits, quoted): equal bytes,
// equal tag.
std::string EntityTag(std::string_view bytes);

struct StaticFile {
  std::string bytes;
  std::string contentType;
  std::string etag;           // a strong validator of the bytes, quoted
  std::int64_t modified = 0;  // seconds since 1970; 0 when unknown
};

class StaticFiles {
 public:
  // Adds the regular files of `directory` and of its sub-folders (one level),
  // under "<prefix><relative path>"; files whose names start with a dot are
  // left out. A missing directory adds nothing. Throws std::runtime_error
  // when a listed file cannot be read.
  void AddDirectory(const std::filesystem::path& directory, const std::string& prefix);

  // The file "a/b.js" for the segments {"a", "b.js"}; nullptr when unknown.
  const StaticFile* Find(const std::vector<std::string>& segments, std::size_t first) const;
  std::size_t Count() const { return files_.size(); }

  static std::string ContentType(const std::filesystem::path& path);

 private:
  std::map<std::string, StaticFile> files_;
};

}  // namespace xylor

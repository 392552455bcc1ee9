/*
 * Reads the web and library files into memory once and answers lookups by name. AddDirectory walks
 * a folder and its direct sub-folders, skips names starting with a dot, and stores each regular
 * file's bytes, a content type from its extension, an FNV-1a tag and its modification second under
 * the prefix plus its relative name; a later file with the same key replaces the earlier one. Find
 * joins request segments with slashes and looks that key up, so it can only return files that
 * AddDirectory stored.
 */
#include "service/static_files.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "common/replace_file.h"

namespace xylor {
namespace {

// The size limit passed to ReadFileBytes; any read failure it reports makes AddDirectory throw
// std::runtime_error.
constexpr std::uint64_t kMaxStaticFileBytes = 32 * 1024 * 1024;

}  // namespace

std::string EntityTag(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  // Two quotes, 16 hex digits and the terminating NUL need 19 bytes, so 24 is enough.
  char text[24];
  std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

std::string StaticFiles::ContentType(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html")
    return "text/html; charset=utf-8";
  if (extension == ".js" || extension == ".mjs")
    return "text/javascript; charset=utf-8";
  if (extension == ".css")
    return "text/css; charset=utf-8";
  if (extension == ".png")
    return "image/png";
  if (extension == ".svg")
    return "image/svg+xml";
  if (extension == ".json" || extension == ".map")
    return "application/json";
  if (extension == ".ico")
    return "image/x-icon";
  return "application/octet-stream";
}

void StaticFiles::AddDirectory(const std::filesystem::path& directory, const std::string& prefix) {
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    return;
  }
  auto add = [&](const std::filesystem::path& folder, const std::string& namePrefix, int depth,
                 auto& self) -> void {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // An empty or dot name is skipped, so hidden files and folders are never stored.
      if (name.empty() || name.front() == '.') {
        continue;
      }
      // Only depth 0 recurses: "a/b.js" is stored, but "a/b/c.js" and anything deeper are ignored.
      if (entry.is_directory() && depth == 0) {
        self(entry.path(), namePrefix + name + "/", depth + 1, self);
      } else if (entry.is_regular_file()) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!ReadFileBytes(entry.path().string(), &bytes, &error, kMaxStaticFileBytes)) {
          throw std::runtime_error(error);
        }
        StaticFile file{std::string(bytes.begin(), bytes.end()), ContentType(entry.path()), {}, 0};
        file.etag = EntityTag(file.bytes);
        // If stat fails, modified stays 0, meaning unknown.
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0) {
          file.modified = info.st_mtim.tv_sec;
        }
        files_[namePrefix + name] = std::move(file);
      }
    }
  };
  add(directory, prefix, 0, add);
}

const StaticFile* StaticFiles::Find(const std::vector<std::string>& segments,
                                    std::size_t first) const {
  std::string name;
  for (std::size_t i = first; i < segments.size(); ++i) {
    // For example, segments {"lib", "x", "a.js"} with first 1 give "x/a.js". No stored key is
    // empty, so an empty join finds nothing.
    name += (i == first ? "" : "/") + segments[i];
  }
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace xylor

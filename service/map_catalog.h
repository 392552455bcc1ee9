// Placeholder until the map catalogue lands: a catalogue without maps.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace xylor {

class MapCatalog {
 public:
  explicit MapCatalog(std::filesystem::path root) : root_(std::move(root)) {}
  std::string ListJson() const { return "{\"maps\":[]}"; }
  std::optional<std::string> MapJson(std::string_view) const { return std::nullopt; }
  struct File {
    std::string bytes;
    std::string contentType;
  };
  std::optional<File> FileOf(std::string_view, std::string_view) const { return std::nullopt; }

 private:
  std::filesystem::path root_;
};

}  // namespace xylor

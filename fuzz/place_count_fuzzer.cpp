// The place count of a body as it arrives against the parsed document: for
// any document rapidjson reads, the elements of its top-level "Locations"
// arrays; and the same count whatever pieces the bytes come in.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "service/place_count.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max() - 1;
  xylor::PlaceCounter whole;
  whole.Feed(text, kNoLimit);
  xylor::PlaceCounter pieces;
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  pieces.Feed(text.substr(0, cut), kNoLimit);
  pieces.Feed(text.substr(cut), kNoLimit);
  if (pieces.Count() != whole.Count()) {
    std::abort();
  }
  std::string_view json = text;
  if (json.starts_with("\xEF\xBB\xBF")) {
    json.remove_prefix(3);
  }
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(json.data(), json.size());
  if (document.HasParseError() || !document.IsObject()) {
    return 0;
  }
  std::size_t places = 0;
  for (const auto& member : document.GetObject()) {
    if (member.name == "Locations" && member.value.IsArray()) {
      places += member.value.Size();
    }
  }
  if (places != whole.Count()) {
    std::abort();
  }
  // A limit below the count stops one place beyond it.
  if (places > 0) {
    xylor::PlaceCounter limited;
    if (limited.Feed(text, places - 1) || limited.Count() != places) {
      std::abort();
    }
  }
  return 0;
}

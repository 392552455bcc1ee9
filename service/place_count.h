// Counts the places of a request document while its bytes arrive, so a body
// with too many places is refused before the rest of it is read or parsed.
// Counts the elements of every "Locations" array of the top-level object, as
// the request core reads them; a document that is not JSON counts what it
// can (the parser refuses it later).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xylor {

class PlaceCounter {
 public:
  // Reads the next bytes; false once more than `limit` places were seen
  // (further bytes are not looked at).
  bool Feed(std::string_view bytes, std::size_t limit);
  std::size_t Count() const { return count_; }

 private:
  std::size_t count_ = 0;
  int depth_ = 0;
  bool inString_ = false;
  bool escape_ = false;
  bool topObject_ = false;
  bool expectKey_ = false;
  bool inKey_ = false;
  std::string key_;  // the raw bytes of a top-level key, escapes and all
  bool keyIsLocations_ = false;
  bool valueIsLocations_ = false;
  bool inLocations_ = false;
  bool expectElement_ = false;
};

}  // namespace xylor

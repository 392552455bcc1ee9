/*
 * Counts the elements of the "Locations" array that is a direct member of a JSON document's
 * top-level object, reading the bytes in chunks. Each Feed call keeps its position in members
 * between calls: whether it is inside a string or key, the nesting depth, and whether the current
 * array belongs to "Locations". Keys are matched by IsLocations, which decodes JSON escapes first.
 * Feed reports false as soon as the count passes the limit.
 */
#include "service/place_count.h"

#include "json_processor/json_text.h"

namespace xylor {
namespace {

// "Locations" written with escapes ("Loc\u0061tions") is the same key; its
// longest spelling is 9 escapes of 6 bytes.
constexpr std::size_t kLongestKey = 9 * 6;

bool IsLocations(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      text += raw[i];
      continue;
    }
    if (++i >= raw.size()) {
      return false;
    }
    if (raw[i] != 'u') {
      text += raw[i];  // \" \\ \/ and the control escapes, none a letter of the name
      continue;
    }
    if (i + 4 >= raw.size()) {
      return false;
    }
    int code = 0;
    for (int k = 1; k <= 4; ++k) {
      const int digit = json::HexValue(raw[i + static_cast<std::size_t>(k)]);
      if (digit < 0) {
        return false;
      }
      code = code * 16 + digit;
    }
    if (code >= 0x80) {
      return false;
    }
    text += static_cast<char>(code);
    i += 4;
  }
  return text == "Locations";
}

}  // namespace

bool PlaceCounter::Feed(std::string_view bytes, std::size_t limit) {
  for (const char c : bytes) {
    // The limit is checked before each byte, so scanning stops at the first byte after the count
    // goes over it.
    if (count_ > limit) {
      return false;
    }
    if (inString_) {
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        inString_ = false;
        if (inKey_) {
          inKey_ = false;
          // key_ stops growing after kLongestKey bytes, so a longer key is rejected without being
          // decoded.
          keyIsLocations_ = key_.size() <= kLongestKey && IsLocations(key_);
          key_.clear();
          continue;
        }
        continue;
      }
      if (inKey_ && key_.size() <= kLongestKey) {
        key_ += c;
      }
      continue;
    }
    // A value starts: an element of a "Locations" array is one place.
    const bool valueStart = c == '"' || c == '{' || c == '[' || c == '-' || c == 't' || c == 'f' ||
                            c == 'n' || (c >= '0' && c <= '9');
    // Only values directly inside the array count. Nested values sit at depth 3 or deeper, so
    // [1,{"a":2},"x"] counts 3.
    if (valueStart && inLocations_ && depth_ == 2 && expectElement_) {
      ++count_;
      expectElement_ = false;
    }
    switch (c) {
      case '"':
        inString_ = true;
        if (depth_ == 1 && topObject_ && expectKey_) {
          inKey_ = true;
          expectKey_ = false;
        }
        break;
      case '{':
      case '[':
        if (depth_ == 0 && c == '{') {
          topObject_ = true;
          expectKey_ = true;
        } else if (depth_ == 1 && topObject_) {
          inLocations_ = c == '[' && valueIsLocations_;
          expectElement_ = inLocations_;
          valueIsLocations_ = false;
        }
        ++depth_;
        break;
      case '}':
      case ']':
        --depth_;
        if (depth_ == 1) {
          inLocations_ = false;
        } else if (depth_ <= 0) {
          topObject_ = false;  // the document ended: nothing after it counts
          depth_ = -1;
        }
        break;
      case ',':
        if (depth_ == 1) {
          expectKey_ = true;
          valueIsLocations_ = false;
        } else if (depth_ == 2 && inLocations_) {
          expectElement_ = true;
        }
        break;
      case ':':
        if (depth_ == 1) {
          // The colon passes the key's result to its value and then clears it, so each later key
          // must match on its own.
          valueIsLocations_ = keyIsLocations_;
          keyIsLocations_ = false;
        }
        break;
      default:
        // A scalar value after the key clears the flag, so it cannot carry over to a later array.
        if (valueStart && depth_ == 1) {
          valueIsLocations_ = false;
        }
        break;
    }
  }
  return count_ <= limit;
}

}  // namespace xylor

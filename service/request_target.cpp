/*
 * Turns a raw HTTP request target into decoded path segments and ordered query pairs, then lets a
 * route read those pairs as checked numbers, integers, dates or text. ParseRequestTarget runs
 * first and enforces the size, escape, segment and duplicate rules. A route then builds
 * QueryParameters over the parsed pairs with its list of accepted names, which refuses anything
 * else up front. Every failure leaves by throwing ApiError (400 malformed, 414 too long, 422 out
 * of range), so a caller never holds a partial result.
 */
#include "service/request_target.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/number_text.h"
#include "service/api_error.h"

namespace xylor {
namespace {

// Throws rather than returns, so each caller stops at the first problem; a given parameter names
// the offending query parameter in the error reply.
[[noreturn]] void Malformed(const std::string& detail, const std::string& parameter = {}) {
  throw ApiError(400, "bad request", detail, parameter);
}

// -1 marks a byte that is no hex digit; Decode treats any negative result as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Percent-decoding; "+" is a space in the query only.
std::string Decode(std::string_view text, bool query) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text, so "%4" at the end or "%zz" is refused rather than
      // copied; "%2F" gives 2*16+15 = 47, a "/".
      const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        Malformed("the request target holds a bad percent escape");
      }
      out += static_cast<char>(high * 16 + low);
      // Skips the two digits just used; the loop's own increment then passes the "%".
      i += 2;
    } else if (c == '+' && query) {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Checked after decoding, so an escaped "%00" is caught as well as a raw NUL byte.
  if (out.find('\0') != std::string::npos) {
    Malformed("the request target holds a NUL character");
  }
  return out;
}

// Makes client text fit for an error message: at most 40 bytes are kept, control bytes, quotes and
// backslashes each become "?", and a longer text ends in "..." inside the quotes.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text.substr(0, 40)) {
    out += (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') ? '?' : c;
  }
  return out + (text.size() > 40 ? "...\"" : "\"");
}

}  // namespace

RequestTarget ParseRequestTarget(std::string_view target) {
  // Checked before any other work, so an oversized target costs only this comparison.
  if (target.size() > kMaxTargetBytes) {
    throw ApiError(
        414, "target too long",
        "the request target is longer than " + std::to_string(kMaxTargetBytes) + " bytes");
  }
  if (target.empty() || target.front() != '/') {
    Malformed("the request target is not an absolute path");
  }
  RequestTarget result;
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  std::size_t start = 1;
  // Walks the path after its leading "/": "/v1/maps/" gives v1 and maps because only a trailing
  // empty segment is dropped, "/a//b" keeps the empty middle segment, and "/" alone gives no
  // segments.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view raw = path.substr(start, end - start);
    if (!(raw.empty() && end == path.size())) {
      std::string segment = Decode(raw, false);
      // Each segment is decoded after the split, so "%2F" cannot add a path level; it is refused
      // instead.
      if (segment.find('/') != std::string::npos) {
        Malformed("a path segment holds an encoded \"/\"");
      }
      if (segment == "." || segment == "..") {
        Malformed("the path holds a \".\" or \"..\" segment");
      }
      result.segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  if (mark == std::string_view::npos) {
    return result;
  }
  // Only the first "?" splits the target; any later "?" is part of the query text.
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or a trailing "&", are skipped and do not count toward the
    // limit.
    if (pair.empty()) {
      continue;
    }
    const std::size_t equals = pair.find('=');
    std::string name = Decode(pair.substr(0, equals), true);
    // A name without "=" gets an empty value, so "?flag" is found by Has but holds an empty
    // string.
    std::string value =
        equals == std::string_view::npos ? std::string() : Decode(pair.substr(equals + 1), true);
    // Names are compared after decoding, so "lat" and "l%61t" count as one parameter given twice.
    if (std::any_of(result.parameters.begin(), result.parameters.end(),
                    [&](const auto& p) { return p.first == name; })) {
      Malformed("the parameter " + Quoted(name) + " is given twice", name);
    }
    // Checked before adding: with the limit of 32, the 33rd distinct parameter is the first one
    // refused.
    if (result.parameters.size() == kMaxQueryParameters) {
      Malformed("more than " + std::to_string(kMaxQueryParameters) + " query parameters");
    }
    result.parameters.emplace_back(std::move(name), std::move(value));
  }
  return result;
}

// Keeps a reference, not a copy, so the parameter vector must outlive this object. Any name not in
// known is refused at once, which means an empty known list refuses every parameter.
QueryParameters::QueryParameters(const std::vector<std::pair<std::string, std::string>>& parameters,
                                 std::vector<std::string_view> known)
    : parameters_(parameters) {
  for (const auto& [name, value] : parameters_) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      Malformed("unknown parameter " + Quoted(name), name);
    }
  }
}

// A linear scan; ParseRequestTarget already refused duplicates, so the first match is the only
// one.
const std::string* QueryParameters::Find(std::string_view name) const {
  for (const auto& [key, value] : parameters_) {
    if (key == name) {
      return &value;
    }
  }
  return nullptr;
}

bool QueryParameters::Has(std::string_view name) const {
  return Find(name) != nullptr;
}

std::optional<double> QueryParameters::Number(std::string_view name, double min, double max) const {
  const std::string* text = Find(name);
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string key(name);
  double value = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  // A leading "+" is a client's habit, not an error.
  if (first != last && *first == '+') {
    ++first;
  }
  // The fixed format takes no exponent: "1e3" stops after "1", so end differs from last and the
  // text is malformed. A lone "+" leaves an empty range and fails too.
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (text->empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
    Malformed(key + ": " + Quoted(*text) + " is not a decimal number", key);
  }
  // The bounds are inclusive, and the 422 message repeats the raw text, for example "lat: 91 is
  // outside -90 to 90".
  if (value < min || value > max) {
    throw ApiError(
        422, "out of range",
        key + ": " + *text + " is outside " + ShortestText(min) + " to " + ShortestText(max), key);
  }
  return value;
}

std::optional<std::string> QueryParameters::Text(std::string_view name) const {
  const std::string* text = Find(name);
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

double QueryParameters::RequiredNumber(std::string_view name, double min, double max) const {
  if (const auto value = Number(name, min, max)) {
    return *value;
  }
  // Malformed never returns, so no value is needed after it.
  Malformed("the parameter \"" + std::string(name) + "\" is missing", std::string(name));
}

std::optional<int> QueryParameters::Integer(std::string_view name, int min, int max) const {
  const std::string* text = Find(name);
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string key(name);
  int value = 0;
  // Unlike Number, no leading "+" is skipped: "+5" is malformed, while "-5" is read and then
  // checked against the range.
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size()) {
    Malformed(key + ": " + Quoted(*text) + " is not a whole number", key);
  }
  if (value < min || value > max) {
    throw ApiError(
        422, "out of range",
        key + ": " + *text + " is outside " + std::to_string(min) + " to " + std::to_string(max),
        key);
  }
  return value;
}

int QueryParameters::RequiredInteger(std::string_view name, int min, int max) const {
  if (const auto value = Integer(name, min, max)) {
    return *value;
  }
  Malformed("the parameter \"" + std::string(name) + "\" is missing", std::string(name));
}

std::optional<TDateTime> QueryParameters::Date(std::string_view name) const {
  const std::string* text = Find(name);
  if (text == nullptr) {
    return std::nullopt;
  }
  const std::string key(name);
  // Any text that ParseIsoDate does not accept is a 400 naming the parameter.
  const std::optional<TDateTime> date = ParseIsoDate(*text);
  if (!date) {
    Malformed(key + ": " + Quoted(*text) + " is not a date YYYY-MM-DD", key);
  }
  return date;
}

TDateTime QueryParameters::RequiredDate(std::string_view name) const {
  if (const auto value = Date(name)) {
    return *value;
  }
  // Reached only when the parameter is absent; a present but bad date has already thrown in Date.
  Malformed("the parameter \"" + std::string(name) + "\" is missing", std::string(name));
}

}  // namespace xylor

#include "json_processor/json_text.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace xylor::json {
namespace {

// No string read can begin with this byte: Utf8Character refuses 0xFF as a lead byte, and no
// escape decodes to it, so a marked string is always a number.
constexpr char kNumberMark = '\xFF';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One code point as 1 to 4 bytes; String passes only values up to 0x10FFFF that are not lone
// surrogates. Example: U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// An iterative reader (no recursion, however deep the text) that sends the
// values to a RapidJSON document as SAX events.
class Reader {
 public:
  Reader(const char* text, size_t size, int maxDepth)
      : begin_(text), p_(text), end_(text + size), maxDepth_(maxDepth) {}

  // The generator for rapidjson::Document::Populate.
  bool operator()(rapidjson::Document& out) {
    // One open container; count is the number of values (for an object, its members) finished so
    // far, which EndObject and EndArray need.
    struct Level {
      bool object;
      rapidjson::SizeType count;
    };
    std::vector<Level> levels;
    SkipSpace();
    // Each pass reads one value and then handles what follows it. An opening bracket skips that
    // second step and goes straight back to read its first value.
    for (;;) {
      // A value.
      if (p_ == end_) {
        return Fail("a value is missing");
      }
      switch (*p_) {
        case '{':
        case '[': {
          // A container opened while maxDepth are already open fails, even an empty one, so the
          // stack never holds more than maxDepth levels.
          if (static_cast<int>(levels.size()) >= maxDepth_) {
            return Fail("nested deeper than the limit");
          }
          const bool object = *p_++ == '{';
          object ? out.StartObject() : out.StartArray();
          SkipSpace();
          // An empty container is closed at once with count 0 and counts as a finished value; it
          // is never pushed.
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            object ? out.EndObject(0) : out.EndArray(0);
            break;
          }
          levels.push_back({object, 0});
          // In an object the first member name is read here, so the next pass reads its value.
          if (object && !Key(out)) {
            return false;
          }
          continue;
        }
        case '"':
          if (!String()) {
            return false;
          }
          // copy is true because text_ is reused for the next string or key.
          out.String(text_.data(), static_cast<rapidjson::SizeType>(text_.size()), true);
          break;
        case 't':
          if (!Literal("true")) {
            return false;
          }
          out.Bool(true);
          break;
        case 'f':
          if (!Literal("false")) {
            return false;
          }
          out.Bool(false);
          break;
        case 'n':
          if (!Literal("null")) {
            return false;
          }
          out.Null();
          break;
        default:
          if (!Number()) {
            return false;
          }
          // Numbers are stored as marked strings, so reading never puts a RapidJSON number into
          // the document.
          out.String(text_.data(), static_cast<rapidjson::SizeType>(text_.size()), true);
          break;
      }
      // A value is complete: what follows it.
      for (;;) {
        SkipSpace();
        if (levels.empty()) {
          // Only whitespace may follow the top-level value. This returns true at the end of the
          // text and otherwise returns Fail's false.
          return p_ == end_ || Fail("text follows the value");
        }
        Level& top = levels.back();
        ++top.count;
        const char close = top.object ? '}' : ']';
        if (p_ != end_ && *p_ == ',') {
          ++p_;
          SkipSpace();
          if (top.object && !Key(out)) {
            return false;
          }
          // After a comma, break leaves this loop to read the next value. After a closing bracket
          // the loop repeats, because the closed container is itself a finished value of its
          // parent. Example: for "[[1]]", the inner ']' closes an array with count 1, then that
          // array is counted in the outer one, which the second ']' closes. For "[1,]", the value
          // read after the comma hits ']' and fails as "not a JSON value".
          break;
        }
        if (p_ == end_ || *p_ != close) {
          return Fail(top.object ? "',' or '}' is missing" : "',' or ']' is missing");
        }
        ++p_;
        // Copied first, because top refers to the element that pop_back destroys.
        const Level done = top;
        levels.pop_back();
        done.object ? out.EndObject(done.count) : out.EndArray(done.count);
      }
    }
  }

  bool Failed() const { return failed_; }
  QString Error() const {
    return QStringLiteral("%1 (at byte %2)").arg(QString::fromUtf8(error_)).arg(offset_);
  }

 private:
  bool Fail(const char* message) {
    failed_ = true;
    error_ = message;
    // The offset is where p_ stands. Callers that detect an error past it move p_ first so that
    // the offset names the offending byte.
    offset_ = static_cast<size_t>(p_ - begin_);
    return false;
  }

  void SkipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }

  bool Literal(std::string_view word) {
    // The length check keeps the comparison from reading past end_.
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return Fail("not a JSON value");
    }
    p_ += word.size();
    return true;
  }

  // A member name and its ':'; whitespace before it is skipped already.
  bool Key(rapidjson::Document& out) {
    if (p_ == end_ || *p_ != '"') {
      return Fail("a member name is missing");
    }
    if (!String()) {
      return false;
    }
    out.Key(text_.data(), static_cast<rapidjson::SizeType>(text_.size()), true);
    SkipSpace();
    if (p_ == end_ || *p_ != ':') {
      return Fail("':' is missing after a member name");
    }
    ++p_;
    SkipSpace();
    return true;
  }

  // The text of a number, with the mark in front, into text_.
  bool Number() {
    // JSON's number grammar: an optional '-', then either '0' or a run of digits, then an optional
    // fraction and an optional exponent. A leading '+' or '.' is refused.
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') {
      ++p_;
    }
    if (p_ == end_ || !IsDigit(*p_)) {
      p_ = start;
      return Fail("not a JSON value");
    }
    // A leading zero takes no more digits. "012" reads "0", and the caller then fails on the '1'.
    if (*p_++ != '0') {
      while (p_ != end_ && IsDigit(*p_)) {
        ++p_;
      }
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) {
        return Fail("a fraction has no digits");
      }
      while (p_ != end_ && IsDigit(*p_)) {
        ++p_;
      }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
        ++p_;
      }
      if (p_ == end_ || !IsDigit(*p_)) {
        return Fail("an exponent has no digits");
      }
      while (p_ != end_ && IsDigit(*p_)) {
        ++p_;
      }
    }
    // Example: -1.5e3 is held as the mark byte followed by "-1.5e3".
    text_.assign(1, kNumberMark);
    text_.append(start, static_cast<size_t>(p_ - start));
    return true;
  }

  // Four hexadecimal digits after "\u".
  bool Hex4(uint32_t& code) {
    if (end_ - p_ < 4) {
      return Fail("an escape \\u needs four hexadecimal digits");
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(*p_);
      if (digit < 0) {
        return Fail("an escape \\u needs four hexadecimal digits");
      }
      // Example: the digits "00e9" give 0xE9.
      code = code * 16 + static_cast<uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  // The bytes of one UTF-8 character that begins with a byte of 0x80 or
  // above: the lead byte decides the range of the first continuation byte,
  // so overlong forms, surrogates and code points above U+10FFFF are refused.
  bool Utf8Character() {
    // Lead 0xE0 needs A0 to BF next (no overlong form), 0xED needs 80 to 9F (no surrogate), 0xF0
    // needs 90 to BF and 0xF4 needs 80 to 8F (nothing above U+10FFFF). Leads C0, C1, F5 to FF and
    // bare continuation bytes fail. Only the first continuation byte has a narrowed range.
    const auto lead = static_cast<unsigned char>(*p_);
    int continuation = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return Fail("invalid UTF-8");
    }
    // The lead byte and its continuation bytes need continuation + 1 bytes, hence <=.
    if (end_ - p_ <= continuation) {
      return Fail("invalid UTF-8");
    }
    for (int i = 1; i <= continuation; ++i) {
      const auto byte = static_cast<unsigned char>(p_[i]);
      if (byte < low || byte > high) {
        // p_ moves to the bad byte so that the error offset names it.
        p_ += i;
        return Fail("invalid UTF-8");
      }
      low = 0x80;
      high = 0xBF;
    }
    text_.append(p_, static_cast<size_t>(continuation) + 1);
    p_ += continuation + 1;
    return true;
  }

  // A string's content, escapes decoded, into text_; p_ is at its '"'.
  bool String() {
    text_.clear();
    ++p_;
    for (;;) {
      if (p_ == end_) {
        return Fail("a string is not closed");
      }
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw bytes below 0x20, tab and newline among them, must be escaped in JSON.
      if (c < 0x20) {
        return Fail("a control character in a string");
      }
      if (c >= 0x80) {
        if (!Utf8Character()) {
          return false;
        }
        continue;
      }
      if (c != '\\') {
        text_ += static_cast<char>(c);
        ++p_;
        continue;
      }
      if (++p_ == end_) {
        return Fail("a string is not closed");
      }
      const char escape = *p_++;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          text_ += escape;
          break;
        case 'b':
          text_ += '\b';
          break;
        case 'f':
          text_ += '\f';
          break;
        case 'n':
          text_ += '\n';
          break;
        case 'r':
          text_ += '\r';
          break;
        case 't':
          text_ += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          if (!Hex4(code)) {
            return false;
          }
          if (code >= 0xDC00 && code <= 0xDFFF) {
            return Fail("a low surrogate without its high surrogate");
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
              return Fail("a high surrogate without its low surrogate");
            }
            p_ += 2;
            if (!Hex4(low)) {
              return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
              return Fail("a high surrogate without its low surrogate");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(text_, code);
          break;
        }
        default:
          // Steps back so that the offset names the escape letter.
          --p_;
          return Fail("an unknown escape in a string");
      }
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  int maxDepth_;
  std::string text_;
  bool failed_ = false;
  const char* error_ = "";
  size_t offset_ = 0;
};

// RapidJSON's writer with numbers read written back as their text.
class RawNumberWriter {
 public:
  explicit RawNumberWriter(rapidjson::StringBuffer& buffer) : writer_(buffer) {}

  bool Null() { return writer_.Null(); }
  bool Bool(bool b) { return writer_.Bool(b); }
  // Values held as RapidJSON numbers, which the reader never produces, use RapidJSON's own
  // formatting.
  bool Int(int i) { return writer_.Int(i); }
  bool Uint(unsigned u) { return writer_.Uint(u); }
  bool Int64(int64_t i) { return writer_.Int64(i); }
  bool Uint64(uint64_t u) { return writer_.Uint64(u); }
  bool Double(double d) { return writer_.Double(d); }
  bool String(const char* s, rapidjson::SizeType length, bool copy) {
    // A marked string is written as raw number text without its mark byte. Every other string, and
    // every key, is escaped as usual.
    if (length > 0 && s[0] == kNumberMark) {
      return writer_.RawValue(s + 1, length - 1, rapidjson::kNumberType);
    }
    return writer_.String(s, length, copy);
  }
  bool StartObject() { return writer_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType length, bool copy) {
    return writer_.Key(s, length, copy);
  }
  bool EndObject(rapidjson::SizeType count) { return writer_.EndObject(count); }
  bool StartArray() { return writer_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) { return writer_.EndArray(count); }

 private:
  rapidjson::Writer<rapidjson::StringBuffer> writer_;
};

// The power of ten of a number's first significant digit. Used only for a
// number outside double's range, where its sign tells overflow from
// underflow; the exponent is clamped so that no count can overflow.
long long Magnitude(std::string_view text) {
  // Digit positions are counted across the integer and fraction parts. The result is exponent +
  // integerDigits - 1 - first. Example: "0.001e-400" has first = 3 and integerDigits = 1, giving
  // -400 + 1 - 1 - 3 = -403. With no nonzero digit it returns -1.
  size_t i = text[0] == '-' ? 1 : 0;
  long long position = 0;
  long long integerDigits = 0;
  long long first = -1;
  auto digits = [&](bool integer) {
    for (; i < text.size() && IsDigit(text[i]); ++i, ++position) {
      if (first < 0 && text[i] != '0') {
        first = position;
      }
      integerDigits += integer ? 1 : 0;
    }
  };
  digits(true);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits(false);
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      ++i;
    }
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // The clamp at 10^12 keeps exponent * 10 inside long long, whatever the number of exponent
      // digits.
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    exponent = negative ? -exponent : exponent;
  }
  return first < 0 ? -1 : exponent + integerDigits - 1 - first;
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

bool Read(const char* text, size_t size, int maxDepth, rapidjson::Document& document,
          QString* why) {
  Reader reader(text, size, maxDepth);
  rapidjson::Document read;
  // Populate calls the reader with the document as its handler. The caller's document is swapped
  // in only on success, so on failure it keeps its old value.
  read.Populate(reader);
  if (reader.Failed()) {
    if (why) {
      *why = reader.Error();
    }
    return false;
  }
  document.Swap(read);
  return true;
}

QByteArray Write(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  RawNumberWriter writer(buffer);
  value.Accept(writer);
  return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

bool IsNumber(const rapidjson::Value& value) {
  return value.IsString() && value.GetStringLength() > 0 && value.GetString()[0] == kNumberMark;
}

bool IsText(const rapidjson::Value& value) {
  return value.IsString() && !IsNumber(value);
}

std::string_view NumberText(const rapidjson::Value& value) {
  if (!IsNumber(value)) {
    return {};
  }
  return std::string_view(value.GetString() + 1, value.GetStringLength() - 1);
}

std::optional<double> ToDouble(const rapidjson::Value& value) {
  // A value that is already a RapidJSON number is returned directly.
  if (value.IsNumber()) {
    return value.GetDouble();
  }
  const std::string_view text = NumberText(value);
  if (text.empty()) {
    return std::nullopt;
  }
  double result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  // The whole text must be consumed; the reader's grammar already leaves nothing after the digits.
  if (error == std::errc() && end == text.data() + text.size()) {
    return result;
  }
  if (error != std::errc::result_out_of_range) {
    return std::nullopt;
  }
  // On result_out_of_range, from_chars leaves result unset, so Magnitude gives the sign of the
  // exponent instead. "1e400" gives +infinity, "-1e400" gives -infinity and "-1e-400" gives -0.0.
  const double size = Magnitude(text) < 0 ? 0.0 : HUGE_VAL;
  return text[0] == '-' ? -size : size;
}

std::optional<int32_t> ToInt(const rapidjson::Value& value) {
  if (value.IsInt()) {
    return value.GetInt();
  }
  const std::string_view text = NumberText(value);
  // "1.0" and "1e2" are refused even though their values are integers. From_chars refuses
  // "3000000000" as out of range for int32_t.
  if (text.empty() || text.find_first_of(".eE") != std::string_view::npos) {
    return std::nullopt;
  }
  int32_t result = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return result;
}

}  // namespace xylor::json

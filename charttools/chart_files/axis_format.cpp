#include "charttools/chart_files/axis_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace xylor::chart {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The C conversion letters; a "%" followed by flags, width, precision, length
// and one of these (or "*") is a conversion, any other "%" is literal text.
constexpr std::string_view kConversionLetters = "diouxXfFeEgGaAcspnCSm";
constexpr std::string_view kFlags = "-+ #0'";
constexpr std::string_view kLengths = "hlLqjzt";

bool Contains(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

// The end of the conversion starting at text[at] == '%', or npos when the
// "%" starts none.
std::size_t ConversionEnd(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() && Contains(kFlags, text[i])) {
    ++i;
  }
  while (i < text.size() && (IsDigit(text[i]) || text[i] == '*' || text[i] == '.')) {
    ++i;
  }
  while (i < text.size() && Contains(kLengths, text[i])) {
    ++i;
  }
  if (i < text.size() && (Contains(kConversionLetters, text[i]) || text[i] == '*')) {
    return i + 1;
  }
  // "%*" alone, or a star inside what came before the letter.
  if (i > at + 1 && text.substr(at + 1, i - at - 1).find('*') != std::string_view::npos) {
    return i;
  }
  return std::string_view::npos;
}

bool HasConversion(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;  // a doubled "%" is literal
      continue;
    }
    if (ConversionEnd(text, i) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

ParsedNumberFormat Fail(std::string error) {
  return {std::nullopt, std::move(error)};
}

// Reads digits up to a bound without overflowing; more than nine digits are
// over every bound here.
int ReadCount(std::string_view text, std::size_t& i) {
  long long value = 0;
  int digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (++digits <= 9) {
      value = value * 10 + (text[i] - '0');
    }
  }
  return digits > 9 ? 1000000000 : static_cast<int>(value);
}

// One printf conversion into format; an error text when it cannot be used.
std::string ReadConversion(std::string_view conversion, NumberFormat& format) {
  if (conversion.find('*') != std::string_view::npos) {
    return "a width or precision taken from elsewhere (*)";
  }
  std::size_t i = 1;
  for (; i < conversion.size() && Contains(kFlags, conversion[i]); ++i) {
    switch (conversion[i]) {
      case '0':
        format.zeroPadded = true;
        break;
      case '+':
        format.plusSign = true;
        break;
      case '\'':
        format.grouping = true;
        break;
      default:  // "-", " ", "#" change nothing worth keeping on an axis
        break;
    }
  }
  const int width = ReadCount(conversion, i);
  bool precisionGiven = false;
  int precision = 6;
  if (i < conversion.size() && conversion[i] == '.') {
    ++i;
    precisionGiven = true;
    precision = ReadCount(conversion, i);
  }
  while (i < conversion.size() && Contains(kLengths, conversion[i])) {
    ++i;
  }
  const char letter = conversion.back();
  switch (letter) {
    case 'd':
    case 'i':
    case 'u':
      format.kind = NumberFormat::Kind::kWhole;
      precision = 0;
      break;
    case 'f':
    case 'F':
      format.kind = NumberFormat::Kind::kFixed;
      break;
    case 'e':
    case 'E':
      format.kind = NumberFormat::Kind::kExponent;
      format.upperCase = letter == 'E';
      break;
    case 'g':
    case 'G':
      format.kind = NumberFormat::Kind::kGeneral;
      format.upperCase = letter == 'G';
      break;
    default:
      return std::string("%") + letter + " shows no number of an axis";
  }
  if (width > kMaxFormatWidth) {
    return "a width above " + std::to_string(kMaxFormatWidth);
  }
  if (precisionGiven && precision > kMaxFormatPrecision) {
    return "a precision above " + std::to_string(kMaxFormatPrecision);
  }
  format.width = width;
  format.precision = precision;
  if (format.kind != NumberFormat::Kind::kFixed && format.kind != NumberFormat::Kind::kWhole) {
    format.grouping = false;
  }
  return {};
}

ParsedNumberFormat ParsePrintfLike(std::string_view text) {
  NumberFormat format;
  bool seen = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string& literal = seen ? format.suffix : format.prefix;
    if (text[i] != '%') {
      literal += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      literal += '%';
      ++i;
      continue;
    }
    const std::size_t end = ConversionEnd(text, i);
    if (end == std::string_view::npos) {
      literal += '%';
      continue;
    }
    if (seen) {
      return Fail("more than one number");
    }
    if (std::string error = ReadConversion(text.substr(i, end - i), format); !error.empty()) {
      return Fail(std::move(error));
    }
    seen = true;
    i = end - 1;
  }
  if (!seen) {
    return Fail("no number");
  }
  if (format.prefix.find('%') != std::string::npos) {
    return Fail("a % before the number");
  }
  return {std::move(format), {}};
}

bool IsPlaceholder(char c) {
  return c == '0' || c == '#' || c == '.' || c == ',';
}

// A digit 1 to 9 among the placeholders is a sample digit ("100%" is a whole
// number followed by "%"), shown as the number's own digit would be.
bool IsSampleDigit(char c) {
  return c >= '1' && c <= '9';
}

// Whether text[i] continues into more of a number: a digit or "#", or a
// point or comma right before one.
bool NumberFollows(std::string_view text, std::size_t i) {
  if (i >= text.size()) {
    return false;
  }
  const char c = text[i];
  if (IsDigit(c) || c == '#') {
    return true;
  }
  return (c == '.' || c == ',') && i + 1 < text.size() &&
         (IsDigit(text[i + 1]) || text[i + 1] == '#');
}

// The file's style: "0" and "#" are digits, "." the decimal point, "," in the
// whole part asks for thousands separators, "E+00"/"e-00" an exponent, text in
// quotes and any other character is shown as it stands.
ParsedNumberFormat ParseFileStyle(std::string_view text) {
  // Literal text and the number's placeholders, in order; only the first
  // section (up to an unquoted ";") counts.
  std::string prefix, number, suffix;
  bool inNumber = false, afterNumber = false, sampled = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ';') {
      break;
    }
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      const std::string_view quoted =
          text.substr(i + 1, (close == std::string_view::npos ? text.size() : close) - i - 1);
      if (inNumber) {
        afterNumber = true;
        inNumber = false;
      }
      (afterNumber ? suffix : prefix) += quoted;
      i = close == std::string_view::npos ? text.size() : close;
      continue;
    }
    const bool exponent = (c == 'E' || c == 'e') && inNumber && i + 1 < text.size() &&
                          (text[i + 1] == '+' || text[i + 1] == '-');
    // The number starts at a placeholder, at a point or comma right before
    // one, or at a sample digit with more of the number after it ("CO2 0.0"
    // keeps its "2" as text).
    const bool starts = c == '0' || c == '#' ||
                        ((c == '.' || c == ',') && i + 1 < text.size() &&
                         (text[i + 1] == '0' || text[i + 1] == '#')) ||
                        (IsSampleDigit(c) && NumberFollows(text, i + 1));
    if (!afterNumber &&
        ((inNumber && (IsPlaceholder(c) || IsSampleDigit(c))) || starts || exponent)) {
      inNumber = true;
      number += IsSampleDigit(c) ? '#' : c;
      sampled = sampled || IsSampleDigit(c);
      if (exponent) {
        number += text[++i];
      }
      continue;
    }
    if (inNumber) {
      afterNumber = true;
      inNumber = false;
    }
    if (afterNumber && IsPlaceholder(c) && c != '.' && c != ',') {
      return Fail("text inside the number");
    }
    (afterNumber ? suffix : prefix) += c;
  }
  if (number.find_first_of("0#") == std::string::npos) {
    return Fail("no digit (0 or #)");
  }
  NumberFormat format;
  format.kind = NumberFormat::Kind::kFixed;
  const std::size_t e = number.find_first_of("Ee");
  const std::string mantissa = number.substr(0, e);
  if (e != std::string::npos) {
    format.kind = NumberFormat::Kind::kExponent;
    format.upperCase = number[e] == 'E';
  }
  const std::size_t point = mantissa.find('.');
  const std::string whole = mantissa.substr(0, point);
  int decimals = 0;
  if (point != std::string::npos) {
    for (std::size_t i = point + 1; i < mantissa.size(); ++i) {
      decimals += mantissa[i] == '0' || mantissa[i] == '#';
    }
  }
  if (decimals > kMaxFormatPrecision) {
    return Fail("more than " + std::to_string(kMaxFormatPrecision) + " decimals");
  }
  format.precision = decimals;
  if (format.kind == NumberFormat::Kind::kFixed) {
    format.grouping = whole.find(',') != std::string::npos;
    // Leading zeros of the whole part pad the number ("000.0": "004.5").
    int zeros = 0;
    for (const char c : whole) {
      zeros += c == '0';
    }
    // A sample number ("100") shows the number as it is, unpadded.
    if (zeros > 1 && !format.grouping && !sampled) {
      const int width = zeros + (decimals > 0 ? decimals + 1 : 0);
      if (width > kMaxFormatWidth) {
        return Fail("a width above " + std::to_string(kMaxFormatWidth));
      }
      format.zeroPadded = true;
      format.width = width;
    }
  }
  if (prefix.find('%') != std::string::npos) {
    return Fail("a % before the number");
  }
  format.prefix = std::move(prefix);
  format.suffix = std::move(suffix);
  return {std::move(format), {}};
}

void AppendEscaped(std::string& out, const std::string& literal) {
  for (const char c : literal) {
    out += c;
    if (c == '%') {
      out += '%';
    }
  }
}

}  // namespace

ParsedNumberFormat ParseNumberFormat(std::string_view text) {
  if (text.empty()) {
    return Fail("no number");
  }
  if (text.size() > kMaxFormatLength) {
    return Fail("longer than " + std::to_string(kMaxFormatLength) + " characters");
  }
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return Fail("a control character");
    }
  }
  return HasConversion(text) ? ParsePrintfLike(text) : ParseFileStyle(text);
}

std::string LabelFormat(const NumberFormat& format) {
  std::string out;
  AppendEscaped(out, format.prefix);
  out += '%';
  if (format.plusSign) {
    out += '+';
  }
  if (format.grouping) {
    out += '\'';
  }
  if (format.zeroPadded) {
    out += '0';
  }
  if (format.width > 0) {
    out += std::to_string(std::min(format.width, kMaxFormatWidth));
  }
  out += '.';
  const int precision = format.kind == NumberFormat::Kind::kWhole
                            ? 0
                            : std::clamp(format.precision, 0, kMaxFormatPrecision);
  out += std::to_string(precision);
  switch (format.kind) {
    case NumberFormat::Kind::kExponent:
      out += format.upperCase ? 'E' : 'e';
      break;
    case NumberFormat::Kind::kGeneral:
      out += format.upperCase ? 'G' : 'g';
      break;
    default:  // fixed and whole numbers
      out += 'f';
      break;
  }
  AppendEscaped(out, format.suffix);
  return out;
}

std::string FormatNumber(const NumberFormat& format, double value) {
  const std::string pattern = LabelFormat(format);
  const int size = std::snprintf(nullptr, 0, pattern.c_str(), value);
  if (size < 0) {
    return {};
  }
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), pattern.c_str(), value);
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

NumberFormat FormatForTicks(const NumberFormat& format, double first, double step, int count) {
  if (!(step > 0) || !std::isfinite(first) || !std::isfinite(step) || count < 2) {
    return format;
  }
  // Ticks far along the axis read as the first ones do.
  count = std::min(count, 64);
  // Each label must read back as its tick (to a thousandth of a step): then
  // neighbours differ, and 0.25 is not shown as "0.2".
  const auto exact = [&](const NumberFormat& f) {
    NumberFormat bare = f;
    bare.prefix.clear();
    bare.suffix.clear();
    bare.grouping = false;
    for (int i = 0; i < count; ++i) {
      const double tick = first + i * step;
      const double shown = std::strtod(FormatNumber(bare, tick).c_str(), nullptr);
      if (!(std::fabs(shown - tick) <= step * 1e-3)) {
        return false;
      }
    }
    return true;
  };
  NumberFormat wider = format;
  while (!exact(wider)) {
    if (wider.kind == NumberFormat::Kind::kWhole) {
      wider.kind = NumberFormat::Kind::kFixed;
      wider.precision = 0;
    }
    if (wider.precision >= kMaxFormatPrecision) {
      break;
    }
    ++wider.precision;
    // Zero padding counts the decimals in its width.
    if (wider.zeroPadded && wider.width > 0 && wider.kind == NumberFormat::Kind::kFixed) {
      wider.width = std::min(wider.width + 1 + (wider.precision == 1 ? 1 : 0), kMaxFormatWidth);
    }
  }
  return wider;
}

}  // namespace xylor::chart

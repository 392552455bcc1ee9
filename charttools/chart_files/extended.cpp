/*
 * Converts between long double and the 10-byte extended real by arithmetic on the value, and
 * between the value and decimal text. EncodeExtended splits the value into mantissa and exponent,
 * and DecodeExtended rebuilds it from them; Pack lays both out in file order.
 */
#include "charttools/chart_files/extended.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>
#include <stdlib.h>

namespace xylor::chart {
namespace {

constexpr int kBias = 16383;
constexpr std::uint16_t kExponentMask = 0x7FFF;
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

// Places the mantissa in bytes 0 to 7, least significant first, then the sign and exponent word in
// bytes 8 and 9.
ExtendedBytes Pack(std::uint64_t mantissa, std::uint16_t signExponent) {
  ExtendedBytes bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  }
  bytes[8] = static_cast<std::uint8_t>(signExponent);
  bytes[9] = static_cast<std::uint8_t>(signExponent >> 8);
  return bytes;
}

}  // namespace

ExtendedBytes EncodeExtended(long double value) {
  const std::uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  if (std::isnan(value)) {
    // The integer bit plus the top fraction bit is the quiet NaN pattern; the sign of the NaN is
    // kept.
    return Pack(kIntegerBit | (kIntegerBit >> 1), sign | kExponentMask);
  }
  if (std::isinf(value)) {
    return Pack(kIntegerBit, sign | kExponentMask);
  }
  if (value == 0) {
    return Pack(0, sign);
  }
  int exponent = 0;
  // fraction in [0.5, 1): the integer bit of the mantissa is its first bit.
  const long double fraction = std::frexp(std::fabs(value), &exponent);
  // Example: 1.0 gives fraction 0.5 and exponent 1, so scaled is 2^63 and biased is 1 - 1 + 16383
  // = 16383.
  long double scaled = std::ldexp(fraction, 64);
  // Only a long double with more than 64 mantissa bits can leave a fraction here; nearbyint rounds
  // it in the current rounding mode.
  if constexpr (LDBL_MANT_DIG > 64) {
    scaled = std::nearbyint(scaled);
    if (scaled >= std::ldexp(1.0L, 64)) {  // rounding carried into a new bit
      scaled = std::ldexp(scaled, -1);
      ++exponent;
    }
  }
  std::uint64_t mantissa = static_cast<std::uint64_t>(scaled);
  int biased = exponent - 1 + kBias;
  if (biased >= kExponentMask) {  // only reachable with a wider long double
    return Pack(kIntegerBit, sign | kExponentMask);
  }
  if (biased <= 0) {
    // Below the normal range: a denormal with exponent field 0 stands for
    // 2^(1 - bias), so shift the mantissa right by the difference.
    const int shift = 1 - biased;
    // A shift of 64 or more is undefined for a 64-bit integer, so the mantissa becomes zero
    // instead.
    mantissa = shift >= 64 ? 0 : mantissa >> shift;
    biased = 0;
  }
  return Pack(mantissa, static_cast<std::uint16_t>(sign | biased));
}

long double DecodeExtended(const std::uint8_t* bytes) {
  std::uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) {
    mantissa = (mantissa << 8) | bytes[i];
  }
  const std::uint16_t signExponent = static_cast<std::uint16_t>(bytes[8] | (bytes[9] << 8));
  const bool negative = (signExponent & 0x8000) != 0;
  const int biased = signExponent & kExponentMask;
  long double value;
  if (biased == kExponentMask) {
    // Shifting out the integer bit leaves the fraction: zero means infinity whatever the integer
    // bit, anything else means NaN.
    value = (mantissa << 1) == 0 ? std::numeric_limits<long double>::infinity()
                                 : std::numeric_limits<long double>::quiet_NaN();
  } else {
    // The exponent field 0 means 2^(1 - bias), like 1.
    const int exponent = (biased == 0 ? 1 : biased) - kBias - 63;
    // The mantissa is read as an integer, so the exponent takes off 63 more: the bytes of 1.0 have
    // mantissa 2^63 and field 16383, giving 2^63 × 2^-63.
    value = std::ldexp(static_cast<long double>(mantissa), exponent);
  }
  return negative ? -value : value;
}

std::string ExtendedToText(long double value) {
  if (std::isnan(value)) {
    // NaN is written without its sign, so a negative NaN comes back positive.
    return "nan";
  }
  char text[64];
  // Without a format, to_chars gives the shortest text that reads back as the same long double;
  // infinities come out as "inf" or "-inf".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::optional<long double> ExtendedFromText(std::string_view text) {
  // "-nan" is accepted but gives the positive quiet NaN.
  if (text == "nan" || text == "-nan") {
    return std::numeric_limits<long double>::quiet_NaN();
  }
  if (text == "inf" || text == "-inf") {
    return text[0] == '-' ? -std::numeric_limits<long double>::infinity()
                          : std::numeric_limits<long double>::infinity();
  }
  // Plain decimal only: sign, digits, optional fraction and exponent.
  size_t i = 0;
  const auto digits = [&text, &i]() {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
    }
    return i - start;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    ++i;
  }
  // Digits before and after the point count together: ".5" and "5." are accepted, while "." alone
  // is refused.
  size_t mantissaDigits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissaDigits += digits();
  }
  if (mantissaDigits == 0) {
    return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      ++i;
    }
    if (digits() == 0) {
      return std::nullopt;
    }
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  // strtold in the C locale rounds correctly and, unlike from_chars, takes
  // results in the denormal range.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(text);
  errno = 0;
  // The C locale keeps '.' as the decimal point whatever locale the program runs under. Overflow
  // such as "1e99999" sets ERANGE with infinity and gives nullopt; a result that underflows keeps
  // its value.
  const long double value = strtold_l(copy.c_str(), nullptr, cLocale);
  if (errno == ERANGE && std::isinf(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace xylor::chart

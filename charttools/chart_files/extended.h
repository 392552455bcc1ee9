// The 10-byte x87 extended-precision real of the chart files: a 64-bit
// mantissa with an explicit integer bit, then 16 bits of sign and biased
// exponent (bias 16383), little-endian. The bytes are built from the value and
// the value from the bytes with frexp/ldexp, so the code does not depend on how
// (or whether) the compiler lays out long double in 80 bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xylor::chart {

using ExtendedBytes = std::array<std::uint8_t, 10>;

// Where long double is narrower than 64 mantissa bits, the bytes hold the
// value rounded to it; NaN keeps its sign and becomes the quiet NaN pattern.
ExtendedBytes EncodeExtended(long double value);
// Any bit pattern decodes: zero, denormal, pseudo-denormal and unnormal
// patterns by the value their bits describe, an exponent of all ones as
// infinity (integer fraction zero) or NaN.
long double DecodeExtended(const std::uint8_t* bytes);

// The shortest decimal text that reads back as the same value ("45123.5",
// "-2.5", "0.1000000000000000000013553"); "nan", "inf", "-inf".
std::string ExtendedToText(long double value);
// Reads such text (plain decimal or exponent form, no locale); nullopt for
// anything else, trailing characters included.
std::optional<long double> ExtendedFromText(std::string_view text);

}  // namespace xylor::chart

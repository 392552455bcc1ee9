// The values format of a value axis as the chart files and the editor hold it:
// the file's own style ("0.00", "#,##0.0", "0.0E+00", with literal text around
// the number) or a printf-like one ("%.2f", "%g", "%d", "%e"). The text is read
// into a small description; axis labels are made from the description only,
// never from the text, so a file or a typed text cannot reach a printf-style
// function with conversions, widths or precisions of its own. Qt-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xylor::chart {

// Bounds of what a format may ask for. Doubles carry about 15 significant
// digits; more decimals only show noise.
constexpr int kMaxFormatPrecision = 15;
constexpr int kMaxFormatWidth = 30;
// A short string of the files holds 255 bytes.
constexpr std::size_t kMaxFormatLength = 255;

struct NumberFormat {
  enum class Kind : char {
    kFixed = 'f',     // precision: digits after the point
    kExponent = 'e',  // precision: digits after the point of the mantissa
    kGeneral = 'g',   // precision: significant digits
    kWhole = 'd',     // rounded to a whole number
  };
  Kind kind = Kind::kGeneral;
  int precision = 6;  // 0..kMaxFormatPrecision
  int width = 0;      // least characters of the number, 0..kMaxFormatWidth
  bool zeroPadded = false;
  bool plusSign = false;
  bool grouping = false;   // thousands separators (fixed and whole numbers)
  bool upperCase = false;  // "E" in exponents
  std::string prefix;      // literal text before and after the number (UTF-8)
  std::string suffix;

  bool operator==(const NumberFormat&) const = default;
};

struct ParsedNumberFormat {
  std::optional<NumberFormat> format;  // absent when the text cannot be used
  std::string error;                   // why; empty when understood
};

// Reads a non-empty values format. A text with a conversion ("%" then a
// conversion letter) is read as printf-like, any other in the file's style (its
// first section, up to an unquoted ";"). Not understood: more or fewer than one
// number, conversions that show no number of an axis (%s, %n, %p, %x, %c ...),
// widths or precisions taken from arguments (*) or beyond the bounds, a literal
// "%" before the number (the chart takes the first conversion-like text of a
// label format as its number), control characters, texts over 255 bytes.
ParsedNumberFormat ParseNumberFormat(std::string_view text);

// The printf-style format of one double that shows format: exactly one
// conversion (f, e or g; a whole number as "%.0f"), "%" in the literal text
// doubled.
std::string LabelFormat(const NumberFormat& format);

// A value as that label format shows it in the "C" locale (no grouping
// characters there).
std::string FormatNumber(const NumberFormat& format, double value);

// The format with digits enough that each label of the ticks first,
// first + step, ... (count of them) reads as its tick, so neighbours differ
// and 0.25 does not show as "0.2": format itself when it already does. Fixed and whole numbers get
// decimals, the exponent and general forms precision, never beyond kMaxFormatPrecision; the literal
// text stays.
NumberFormat FormatForTicks(const NumberFormat& format, double first, double step, int count);

}  // namespace xylor::chart

// JSON text of request documents, read and written so that every value the
// processor does not replace comes back as it was read.
//
// The reader takes strict JSON (one value, whitespace around it) in UTF-8 and
// keeps each number's text: the document holds a number as a string whose
// first byte is 0xFF, which no valid UTF-8 string holds, followed by the
// number's text as read. The writer puts that text back, so a number is never
// rounded, widened or refused for its size; it is converted only where the
// processor reads it. The reader is our own, so its answer is defined for any
// input: no number conversion happens while parsing.
#pragma once

#include <QByteArray>
#include <QString>

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xylor::json {

// Parses the text into document (replacing its value). False, with the
// reason and its byte offset in *why, when the text is not one JSON value,
// holds invalid UTF-8, or nests arrays and objects deeper than maxDepth.
bool Read(const char* text, size_t size, int maxDepth, rapidjson::Document& document,
          QString* why = nullptr);

// The value as compact JSON text in UTF-8; numbers read keep their text.
QByteArray Write(const rapidjson::Value& value);

// The value of a hexadecimal digit, or -1 for any other character.
int HexValue(char c);

// A number as read by Read.
bool IsNumber(const rapidjson::Value& value);
// A string value (not a number read).
bool IsText(const rapidjson::Value& value);
// The JSON text of a number read; empty for any other value.
std::string_view NumberText(const rapidjson::Value& value);

// The double nearest to a number (plus or minus infinity beyond the range of
// double, a signed zero below it); nullopt for a value that is no number.
std::optional<double> ToDouble(const rapidjson::Value& value);
// A number written as a plain integer literal (no fraction, no exponent)
// within the range of int32_t; nullopt otherwise.
std::optional<int32_t> ToInt(const rapidjson::Value& value);

}  // namespace xylor::json

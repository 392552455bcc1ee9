/*
 * Parses weather CSV text line by line. The first non-blank line is the header: it fixes each
 * known column's position by case-insensitive name, and it sets the field count that every later
 * line must match. Each data line becomes one TWeatherDay in file order. CsvWeatherSource parses
 * once in its constructor, and Rows filters the stored rows by year and start day without sorting
 * them or checking their sequence. Every failure is a CsvError naming the file and, for a line,
 * its number.
 */
#include "weather/weather_csv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>

#include "common/date_time.h"

namespace xylor {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Each comma ends a field, so a trailing comma gives an empty last field and quotes get no special
// meaning; at the last field comma is npos, so comma - from is huge and substr takes the rest of
// the line.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(Trim(line.substr(from, comma - from)));
    if (comma == std::string_view::npos) {
      return fields;
    }
    from = comma + 1;
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Accepts only a field that is wholly a number: "12.5x" stops early and is refused, and from_chars
// also refuses a leading '+'.
std::optional<double> ParseNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

enum Column { Dy, Date, MaxT, AvgT, Radiation, Sunshine, ColumnCount };
constexpr std::array<const char*, ColumnCount> ColumnNames{"dy",   "date",    "maxT",
                                                           "avgT", "E_Wh_m2", "Sun_h"};

}  // namespace

std::vector<TWeatherDay> ReadWeatherCsv(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw CsvError(path + ": cannot open the file");
  }
  return ParseWeatherCsv(file, path);
}

std::vector<TWeatherDay> ParseWeatherCsv(std::istream& file, const std::string& path) {
  auto fail = [&](int line, const std::string& message) -> CsvError {
    return CsvError(path + ":" + std::to_string(line) + ": " + message);
  };

  std::string text;
  int lineNumber = 0;
  // Position of each column in the header, -1 while not found.
  std::array<int, ColumnCount> position;
  position.fill(-1);
  std::size_t fieldCount = 0;
  std::vector<TWeatherDay> rows;
  while (std::getline(file, text)) {
    ++lineNumber;
    std::string_view line = text;
    // The byte order mark is looked for only on the first physical line.
    if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) {
      line.remove_prefix(3);  // UTF-8 byte order mark
    }
    if (Trim(line).empty()) {
      continue;
    }
    const auto fields = SplitFields(line);
    // fieldCount stays 0 until the header has been read, so it marks whether this is the header
    // line; a header always has at least one field.
    if (fieldCount == 0) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        for (int c = 0; c < ColumnCount; ++c) {
          // A name given twice keeps its first position.
          if (position[c] < 0 && EqualsIgnoringCase(fields[i], ColumnNames[c])) {
            position[c] = static_cast<int>(i);
          }
        }
      }
      // E_Wh_m2 and Sun_h may be absent; number then gives NaN for them.
      for (int c : {Dy, Date, MaxT, AvgT}) {
        if (position[c] < 0) {
          throw fail(lineNumber, std::string("missing column \"") + ColumnNames[c] + "\"");
        }
      }
      fieldCount = fields.size();
      continue;
    }
    if (fields.size() != fieldCount) {
      throw fail(lineNumber, "expected " + std::to_string(fieldCount) + " fields, found " +
                                 std::to_string(fields.size()));
    }
    auto number = [&](Column c) {
      if (position[c] < 0) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      const std::string_view field = fields[static_cast<std::size_t>(position[c])];
      // An empty field is NaN only in the two optional columns; in the others it is refused as not
      // a number.
      if (field.empty() && (c == Radiation || c == Sunshine)) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      const auto value = ParseNumber(field);
      if (!value) {
        throw fail(lineNumber, std::string(ColumnNames[c]) + ": \"" + std::string(field) +
                                   "\" is not a number");
      }
      return *value;
    };
    TWeatherDay row;
    const std::string_view dateText = fields[static_cast<std::size_t>(position[Date])];
    const auto date = ParseIsoDate(dateText);
    if (!date) {
      throw fail(lineNumber, "date: \"" + std::string(dateText) + "\" is not a YYYY-MM-DD date");
    }
    row.dat = *date;
    // Whole days only; whether it is the date's day is the one check's concern.
    const double dy = number(Dy);
    // from_chars accepts "nan" and "inf": NaN fails dy != trunc(dy), and infinity fails the range
    // test, as do 100.5, 0 and 367.
    if (dy != std::trunc(dy) || !(dy >= 1 && dy <= 366)) {
      throw fail(lineNumber, "dy " + std::string(fields[static_cast<std::size_t>(position[Dy])]) +
                                 " is not a day of a year");
    }
    row.dy = static_cast<std::int32_t>(dy);
    row.maxT = number(MaxT);
    row.avgT = number(AvgT);
    row.E_Wh_m2 = number(Radiation);
    row.Sun_h = number(Sunshine);
    rows.push_back(row);
  }
  // No header means no non-blank line at all, so an empty or blank file is refused rather than
  // giving no rows.
  if (fieldCount == 0) {
    throw CsvError(path + ": empty file, expected the header dy,date,maxT,avgT,E_Wh_m2,Sun_h");
  }
  return rows;
}

CsvWeatherSource::CsvWeatherSource(const std::string& path) : rows_(ReadWeatherCsv(path)) {}

CsvWeatherSource::CsvWeatherSource(std::istream& input, const std::string& name)
    : rows_(ParseWeatherCsv(input, name)) {}

std::vector<TWeatherDay> CsvWeatherSource::Rows(int year, int startDay) {
  std::vector<TWeatherDay> rows;
  for (const TWeatherDay& row : rows_) {
    // The year comes from the date but the start from dy, so a row whose dy does not match its
    // date is kept or dropped by its dy.
    if (DecodeDate(row.dat).year == year && row.dy >= startDay) {
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace xylor

/*
 * Converts numbers and text in two styles: StrToFloat and FloatToStr use a given locale's decimal
 * separator, and the OMK function pointers are bound to variants that always read and write ".".
 * When the user's separator is already ".", the pointers take the locale functions directly;
 * otherwise nStrToFloat and nFloatToStr swap the first "." with the user's separator around them.
 * Every conversion failure is an EConvertError naming the quoted input text. Helpers for quote
 * marks and directory names sit beside them.
 */
#include "common/omk_common.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace xylor {
namespace {

QString Quote(const QString& text) {
  return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A plain function pointer can't carry the locale argument, so these wrappers supply QLocale() at
// each call.
double PlainStrToFloat(const QString& text) {
  return StrToFloat(text, QLocale());
}
QString PlainFloatToStr(double value) {
  return FloatToStr(value, QLocale());
}

// Binds the converters as the program starts. nStrToFloat and nFloatToStr are
// also right for a "." locale, so they serve as the constant-initialised
// default for any code that runs before this.
const bool kBoundAtStart = (UseDecimalSeparator(), true);

}  // namespace

TStrToFloat OMKStrToFloat = nStrToFloat;
TFloatToStr OMKFloatToStr = nFloatToStr;

// Rewrites the text as ASCII with "." for the locale's separator and rejects any other character,
// then lets from_chars check the order of sign, digits and exponent: with "," as separator, "
// 1,5e3 " becomes "1.5e3" and gives 1500.
double StrToFloat(const QString& text, const QLocale& locale) {
  const QString trimmed = text.trimmed();
  const QString decimal = locale.decimalPoint();
  std::string ascii;
  ascii.reserve(static_cast<size_t>(trimmed.size()));
  for (qsizetype i = 0; i < trimmed.size();) {
    // The separator is a string and may span several characters, so it is matched before the
    // single-character test.
    if (!decimal.isEmpty() && QStringView(trimmed).mid(i).startsWith(decimal)) {
      ascii += '.';
      i += decimal.size();
      continue;
    }
    const QChar c = trimmed[i];
    if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E') {
      ascii += static_cast<char>(c.unicode());
    } else {
      throw EConvertError(Quote(text).toStdString() + " is not a valid floating point value");
    }
    ++i;
  }
  // A second separator, as in "1.2.3", survives the rewrite and makes from_chars stop early, so
  // the ptr test below rejects it.
  const char* first = ascii.data();
  const char* last = first + ascii.size();
  // from_chars takes no leading "+".
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') {
    ++first;
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // ptr != last rejects what from_chars leaves unread, such as the "-2" of "1-2" or a bare
  // trailing "e"; an overflow like "1e400" sets ec.
  if (first == last || ec != std::errc() || ptr != last || !std::isfinite(value)) {
    throw EConvertError(Quote(text).toStdString() + " is not a valid floating point value");
  }
  return value;
}

// Takes 15 significant digits, drops trailing zeros and places the separator by the exponent:
// 1234.5 gives digits "12345", exponent 3, four integer digits, so "1234" separator "5".
QString FloatToStr(double value, const QLocale& locale) {
  if (std::isnan(value)) {
    return QStringLiteral("NAN");
  }
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  }
  if (value == 0) {
    return QStringLiteral("0");
  }
  // 15 significant digits, rounded once; the decimal exponent is taken after
  // rounding so that 9.99999999999999999 becomes 10.
  char buffer[40];
  // "%.14e" writes one digit, a point and 14 more digits, then the exponent, which makes 15
  // significant digits.
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  std::string text(buffer);
  const size_t ePos = text.find('e');
  const int exponent = std::atoi(text.c_str() + ePos + 1);
  // The mantissa without its point: the leading digit and the 14 after it.
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  const QString decimal = locale.decimalPoint();
  QString result = value < 0 ? QStringLiteral("-") : QString();
  // Exponents -5 to 14 use fixed notation: 1e-5 gives "0", the separator, four zeros and "1".
  if (exponent >= -5 && exponent < 15) {
    if (exponent >= 0) {
      const size_t intDigits = static_cast<size_t>(exponent) + 1;
      // No fraction digits are left, so zeros pad up to the integer length: 1.5e3 gives digits
      // "15", padded to "1500".
      if (digits.size() <= intDigits) {
        result += QString::fromLatin1(digits) + QString(int(intDigits - digits.size()), u'0');
      } else {
        result += QString::fromLatin1(digits.substr(0, intDigits)) + decimal +
                  QString::fromLatin1(digits.substr(intDigits));
      }
    } else {
      result += QStringLiteral("0") + decimal + QString(-exponent - 1, u'0') +
                QString::fromLatin1(digits);
    }
  } else {
    // QString::number writes a negative exponent with "-" and a positive one without "+", so
    // 1.5e20 gives "1.5E20".
    result += QString::fromLatin1(digits.substr(0, 1));
    if (digits.size() > 1) {
      result += decimal + QString::fromLatin1(digits.substr(1));
    }
    result += QStringLiteral("E") + QString::number(exponent);
  }
  return result;
}

// Trims, drops one leading "+" that from_chars won't take and requires from_chars to read all the
// rest; an out-of-int value sets ec and throws.
int StrToInt(const QString& text) {
  const std::string ascii = text.trimmed().toStdString();
  const char* first = ascii.data();
  const char* last = first + ascii.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') {
    ++first;
  }
  int value = 0;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last) {
    throw EConvertError(Quote(text).toStdString() + " is not a valid integer value");
  }
  return value;
}

// With a "." locale the plain conversions already read and write ".", so no rewriting is needed.
void UseDecimalSeparator() {
  if (QLocale().decimalPoint() == QLatin1String(".")) {
    OMKStrToFloat = PlainStrToFloat;
    OMKFloatToStr = PlainFloatToStr;
  } else {
    OMKStrToFloat = nStrToFloat;
    OMKFloatToStr = nFloatToStr;
  }
}

// Only the first "." is replaced: with "," as separator "2.5" becomes "2,5", while "1.000.5" keeps
// a "." that StrToFloat then rejects.
double nStrToFloat(const QString& text) {
  const QLocale locale;
  QString replaced = text;
  const qsizetype dot = replaced.indexOf(u'.');
  if (dot >= 0) {
    replaced.replace(dot, 1, locale.decimalPoint());
  }
  try {
    return StrToFloat(replaced, locale);
  } catch (const EConvertError&) {
    // Name the text the caller gave, not the rewritten one.
    throw EConvertError(Quote(text).toStdString() + " is not a valid floating point value");
  }
}

// FloatToStr writes at most one separator, so replacing the first turns "2,5" back into "2.5".
QString nFloatToStr(double value) {
  const QLocale locale;
  QString text = FloatToStr(value, locale);
  const QString decimal = locale.decimalPoint();
  const qsizetype at = text.indexOf(decimal);
  if (at >= 0) {
    text.replace(at, decimal.size(), QStringLiteral("."));
  }
  return text;
}

QString Quote(QuoteMark mark, const QString& text) {
  switch (mark) {
    case QuoteMark::Single:
      return QLatin1Char('\'') + text + QLatin1Char('\'');
    case QuoteMark::Double:
      return QLatin1Char('"') + text + QLatin1Char('"');
    case QuoteMark::Parenthesis:
      return QLatin1Char('(') + text + QLatin1Char(')');
    case QuoteMark::Square:
      return QLatin1Char('[') + text + QLatin1Char(']');
    case QuoteMark::Brace:
      return QLatin1Char('{') + text + QLatin1Char('}');
    case QuoteMark::Angle:
      return QLatin1Char('<') + text + QLatin1Char('>');
    case QuoteMark::None:
      break;
  }
  return text;
}

QString ExpandDirName(const QString& directory) {
  if (directory.isEmpty() || directory.endsWith(u'/')) {
    return directory;
  }
  return directory + u'/';
}

// Each round cuts back to the previous "/" and keeps it, so "/a/b/c" tries "/a/b/", then "/a/",
// then "/". A name with no earlier "/", such as "abc", gives empty.
QString FirstExistingDir(const QString& path) {
  QString current = path;
  while (!current.isEmpty() && !QFileInfo(current).isDir()) {
    // The last separator before the last character, so "/a/b/" becomes "/a/".
    const qsizetype cut = current.size() < 2 ? -1 : current.lastIndexOf(u'/', current.size() - 2);
    if (cut < 0) {
      return QString();
    }
    current.truncate(cut + 1);
  }
  return current;
}

}  // namespace xylor

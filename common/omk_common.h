// Small number and text helpers shared by every program (unit UOMKCommon).
//
// Numbers in files and exports always carry "." as decimal point, whatever the
// user's locale: they go through OMKStrToFloat / OMKFloatToStr. Numbers a person
// types are converted with the user's own format (QLocale(), which is
// QLocale::system() unless a test or program calls QLocale::setDefault).
#pragma once

#include <QLocale>
#include <QString>

#include <stdexcept>
#include <string>

namespace xylor {

// The quote marks Quote wraps a text in; None leaves it as it is.
enum class QuoteMark { Single, Double, Parenthesis, Square, Brace, Angle, None };

// A text that is not a number. The message names the text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TStrToFloat = double (*)(const QString& text);
using TFloatToStr = QString (*)(double value);

// The converters all file and export code uses; "." is the decimal point.
// Bound when the program starts and again by every UseDecimalSeparator().
extern TStrToFloat OMKStrToFloat;
extern TFloatToStr OMKFloatToStr;

// The user's conversions. StrToFloat accepts an optional sign, digits with at
// most one decimal separator of `locale`, and an exponent; blanks around the
// number are ignored, group separators are not. Infinity and NaN are refused.
// Throws EConvertError.
double StrToFloat(const QString& text, const QLocale& locale = QLocale());
// General format with up to 15 significant digits: fixed notation for values
// from 1e-5 up to 15 integer digits, otherwise scientific ("1.5E20", "1E-6").
QString FloatToStr(double value, const QLocale& locale = QLocale());
// Decimal integer with optional sign, blanks around it ignored. Throws
// EConvertError.
int StrToInt(const QString& text);

// Rebinds OMKStrToFloat / OMKFloatToStr for the current QLocale(): the plain
// conversions when its decimal separator is ".", else nStrToFloat/nFloatToStr.
void UseDecimalSeparator();

// Replaces the first "." by the user's decimal separator, then converts with
// the user's settings. Throws EConvertError.
double nStrToFloat(const QString& text);
// Converts with the user's settings, then turns the first user's decimal
// separator into ".".
QString nFloatToStr(double value);

// Wraps the text in the chosen quote marks.
QString Quote(QuoteMark mark, const QString& text);

// Appends the directory separator "/" unless the text is empty or already ends
// in one.
QString ExpandDirName(const QString& directory);

// The deepest existing directory on the path: the path is cut after its last
// "/" (ignoring a trailing one) until it names an existing directory. Empty
// when nothing on the path exists.
QString FirstExistingDir(const QString& path);

}  // namespace xylor

// The x of a series in the fields and texts of the regression windows: a
// number, or on a date axis a date (with its time of day when it has one).
#pragma once

#include <QString>

#include <optional>

class QLineEdit;

namespace xylor {

// x as a general real, or a date value as a date.
QString XText(long double x, bool dateX);
// A typed x: a number in the user's format, or on a date axis a date in the
// short format or ISO form, optionally followed by a time ("14:30" or
// "14:30:15"). Nothing for a text that does not convert.
std::optional<double> ParseX(const QString& text, bool dateX);
// The same with an error message naming the text when it does not convert.
std::optional<double> ReadXField(const QString& text, bool dateX);

// Shows x in edit and keeps it: while the text stays as shown, ReadX gives x
// itself, not the value of its text (a date shown to the second, a number to
// 15 digits, would move a bound off the point it came from).
void ShowX(QLineEdit* edit, long double x, bool dateX);
std::optional<double> ReadX(const QLineEdit* edit, bool dateX);

}  // namespace xylor

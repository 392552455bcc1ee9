// The x of a series in the fields and texts of the regression windows: a
// number, or on a date axis a date (with its time of day when it has one).
#pragma once

#include <QString>

#include <optional>

namespace xylor {

// x as a general real, or a date value as a date.
QString XText(long double x, bool dateX);
// An x typed by the user: a number in the user's format, or on a date axis a
// date in the short format or ISO form, optionally followed by a time
// ("14:30" or "14:30:15"). On a text that does not convert, an error message
// naming it, and nothing.
std::optional<double> ReadXField(const QString& text, bool dateX);

}  // namespace xylor

// Date values (days from 30 December 1899, see date_time.h) and Qt's dates.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>

#include "common/date_time.h"

namespace xylor {

// The date value of a valid QDate (the whole day).
TDateTime DateValueOf(const QDate& date);

// The QDate of the whole-day part of a date value; an invalid QDate for a
// value that is not finite or lies beyond QDate's range.
QDate QDateOf(TDateTime date);

// The locale's short date format, with a two-digit year widened to four so a
// date shown can be read back unchanged in any century.
QString ShortDateFormat(const QLocale& locale = QLocale());
// A date value (days since 30 Dec 1899) in that format.
QString FormatShortDate(TDateTime date, const QLocale& locale = QLocale());
// The date value of a text in that format or in the ISO form 2024-05-03
// (blanks around it ignored), or nullopt when it is no date.
std::optional<TDateTime> ParseShortDate(const QString& text, const QLocale& locale = QLocale());

// A date value with its time of day, as an axis end or a breakpoint may have
// one: the short date, then " HH:mm" (" HH:mm:ss" when it has seconds)
// unless the time is midnight. The time is rounded to the second.
QString FormatShortDateTime(TDateTime value, const QLocale& locale = QLocale());
// A date as ParseShortDate reads it, optionally followed by a blank (or the
// "T" of an ISO date) and a time "H:mm" or "H:mm:ss"; nullopt otherwise.
std::optional<TDateTime> ParseShortDateTime(const QString& text, const QLocale& locale = QLocale());

}  // namespace xylor

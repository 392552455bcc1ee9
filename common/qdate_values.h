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
// The date value of a typed text, or nullopt when it is no date. Taken: the
// locale's short form (also with days and months of one digit), its long form
// (also without the day of the week), each also with blanks after the
// separators ("31. 7. 2024"), and the ISO form 2024-05-03; blanks around the
// text are ignored.
std::optional<TDateTime> ParseShortDate(const QString& text, const QLocale& locale = QLocale());
// The forms ParseShortDate takes (but the long one with the day of the week),
// shown on 31 July 2024: "31.07.2024; 31.7.2024; ...; 2024-07-31".
QString AcceptedDateForms(const QLocale& locale = QLocale());
// "'<text>' is not a valid date. Dates are accepted as <AcceptedDateForms>."
QString NotADateMessage(const QString& text, const QLocale& locale = QLocale());

// A date value with its time of day, as an axis end or a breakpoint may have
// one: the short date, then " HH:mm" (" HH:mm:ss" when it has seconds)
// unless the time is midnight. The time is rounded to the second.
QString FormatShortDateTime(TDateTime value, const QLocale& locale = QLocale());
// A date as ParseShortDate reads it, optionally followed by a blank (or the
// "T" of an ISO date) and a time "H:mm" or "H:mm:ss"; nullopt otherwise.
std::optional<TDateTime> ParseShortDateTime(const QString& text, const QLocale& locale = QLocale());

}  // namespace xylor

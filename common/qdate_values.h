// Date values (days from 30 December 1899, see date_time.h) and Qt's dates.
#pragma once

#include <QDate>

#include <optional>

#include "common/date_time.h"

namespace xylor {

// The date value of a valid QDate (the whole day).
TDateTime DateValueOf(const QDate& date);

// The QDate of the whole-day part of a date value; an invalid QDate for a
// value that is not finite or lies beyond QDate's range.
QDate QDateOf(TDateTime date);

}  // namespace xylor

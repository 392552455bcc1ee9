// The table window's spreadsheet copy: a dataset written as an .xlsx workbook,
// field names in row 1 and one row per record below. Numbers stay numbers,
// dates and timestamps become date cells (text before 1900); the rest is text.
#pragma once

#include <QString>

#include <functional>

class QSqlQueryModel;

namespace xylor::dbtools {

// percent: 0..100, reported as rows are written. Answers false when the user
// cancelled: the workbook is then dropped and path left as it was.
using XlsxProgress = std::function<bool(int percent)>;

// Writes every record of dataSet (all rows fetched) to path. The workbook is
// built in a temporary file beside path and renamed over it at the end, so a
// failure leaves an existing file as it was; false with *error then. Records
// beyond the sheet's row limit are refused, not cut.
// Dates before 1900 have no spreadsheet serial: they are written as ISO text
// (with the time when the value has one), and *note, when given, says how
// many and in which fields; it is empty when every date became a date cell.
// A cancelled export returns false with *error kCancelledByUser (bulk_step.h).
bool ExportToXlsx(QSqlQueryModel* dataSet, const QString& path, const XlsxProgress& progress,
                  QString* error, QString* note = nullptr);

}  // namespace xylor::dbtools

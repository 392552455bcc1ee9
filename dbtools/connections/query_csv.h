// One statement on a database, its result as CSV: the work behind the
// command line's query command, and a handy way to look at the engine.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <ostream>

namespace xylor::dbtools {

// Opens database (a table directory, a .sqlite file or an ODBC connection
// string), runs sql with the named parameters (names without ":"; values as
// text, which the engine compares with numbers as numbers) and writes the
// result to out as CSV: a header line, then one line per row; dates as ISO
// text, numbers in their shortest round-trip form, NULL as an empty field.
// A statement without a result writes nothing. A parameter the statement
// does not have, or a placeholder left without a value, is an error naming
// it; nothing runs. Returns 0, or 1 after writing the message to err. Needs a QCoreApplication.
int RunQueryToCsv(const QString& database, const QString& sql,
                  const QList<QPair<QString, QString>>& params, std::ostream& out,
                  std::ostream& err);

}  // namespace xylor::dbtools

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
// text, numbers in their shortest round-trip form (exact numerics of a
// server as its text, every digit), NULL as an empty field. INSERT, UPDATE
// and DELETE write psql's tag with the count of rows ("INSERT 0 5",
// "UPDATE 3", "DELETE 0"); other statements without a result write nothing. A parameter the
// statement does not have, or a placeholder left without a value, is an error naming it; nothing
// runs. Returns 0, or 1 after writing the message to err. Needs a QCoreApplication.
int RunQueryToCsv(const QString& database, const QString& sql,
                  const QList<QPair<QString, QString>>& params, std::ostream& out,
                  std::ostream& err);

}  // namespace xylor::dbtools

// xylor query: one statement on a table directory, an SQLite file or an ODBC
// connection string, the result as CSV. --codepage names the code page of
// the directory's dBase files that name none.
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>

#include <sstream>
#include <stdexcept>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "dbtools/connections/query_csv.h"
#include "dbtools/formats/table_file.h"

namespace xylor {

int QueryCommand(std::span<const std::string> args, std::ostream& out) {
  std::string database, sql, codePage;
  QList<QPair<QString, QString>> params;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name != "--database" && name != "--sql" && name != "--param" && name != "--codepage") {
      throw UsageError(name.starts_with("--") ? "unknown option " + name
                                              : "unexpected argument \"" + name + "\"");
    }
    if (i + 1 >= args.size()) {
      throw UsageError("option " + name + " needs a value");
    }
    const std::string& value = args[++i];
    if (name == "--database") {
      database = value;
    } else if (name == "--sql") {
      sql = value;
    } else if (name == "--codepage") {
      codePage = value;
    } else {
      const auto equals = value.find('=');
      if (equals == std::string::npos || equals == 0) {
        throw UsageError("--param: \"" + value + "\" is not name=value");
      }
      params.append({QString::fromStdString(value.substr(0, equals)),
                     QString::fromStdString(value.substr(equals + 1))});
    }
  }
  if (database.empty() || sql.empty()) {
    throw UsageError("options --database and --sql are required");
  }
  if (!codePage.empty()) {
    if (!dbtools::KnownCodePage(codePage)) {
      throw UsageError("--codepage: unknown code page \"" + codePage + "\"");
    }
    if (!QFileInfo(QString::fromStdString(database)).isDir()) {
      throw UsageError("--codepage applies to the dBase files of a table directory");
    }
    // For the dBase files of the directory that name no code page; files
    // that name one keep theirs.
    dbtools::SetAssumedCodePage(database, codePage);
  }
  // Only for this run: a command run in-process leaves no setting behind.
  struct ResetCodePage {
    const std::string& database;
    bool set;
    ~ResetCodePage() {
      if (set) {
        dbtools::SetAssumedCodePage(database, "");
      }
    }
  } reset{database, !codePage.empty()};
  // The engine's message goes out through the command's own error path.
  std::ostringstream errors;
  if (dbtools::RunQueryToCsv(QString::fromStdString(database), QString::fromStdString(sql), params,
                             out, errors) != 0) {
    std::string message = errors.str();
    while (!message.empty() && message.back() == '\n') {
      message.pop_back();
    }
    throw std::runtime_error(message.empty() ? "the statement failed" : message);
  }
  return 0;
}

}  // namespace xylor

// Export of a dataset into a table of a file database through ODBC: the
// table window's copy to an "MS Access" file. The data source comes from the
// shared settings file "MSAccessODBC.ini" (name=value lines, found like
// "MSSqlODBC.ini"), is written into unixODBC's DSN file under the name
// "MSAccessToTables" and opened through QODBC. A destination file that does
// not exist is made from the empty template "NewEmptyDB" + its extension in
// the common directory.
//
// Keys of the settings file read here:
//   RegKey       HKEY_CURRENT_USER / HKEY_USERS: the user's DSN file, else the
//                system's (as for MS SQL)
//   Driver       a driver name of odbcinst.ini or an absolute library path
//   AODBC        the driver name listed under "ODBC Data Sources"
//   DBQ          the database file written into the DSN; empty: the export's
//   FileKey      the DSN entry the driver reads the file from (DBQ for the
//                Access drivers, Database for the SQLite ODBC driver)
//   Extensions   the file kinds the driver writes, ";"-separated (".sqlite")
//   DriverId, FIL, SafeTransactions, UID: copied into the DSN when present
//
// The whole copy is one transaction: when anything fails (a statement, a
// value the destination refuses) the destination is left as it was, and a
// file the export created is removed again.
#pragma once

#include <QSqlQueryModel>
#include <QString>
#include <QStringList>

#include "dbtools/connections/bulk_step.h"

#include <functional>
#include <optional>

namespace xylor::dbtools {

inline constexpr char kAccessSettingsFileName[] = "MSAccessODBC.ini";
inline constexpr char kAccessDataSourceName[] = "MSAccessToTables";

// Whether the table window's copy command hands the file to this export:
// Access files (.mdb, .accdb; refused here with the drivers that write them)
// and the SQLite files the shipped settings write (.sqlite, .sqlite3, .db3).
bool IsFileDatabaseName(const QString& fileName);

// The settings file: the per-user copy when one exists, else the common
// directory's file.
QString DefaultAccessSettingsFile();

// The empty database a new destination is copied from: "NewEmptyDB" + the
// destination's extension in the common directory (the program's directory
// when none is set).
QString EmptyDatabaseTemplate(const QString& destination);

// Writes the data source dsn for databaseFile from the settings file into the
// DSN file. False with *error on failure (missing settings file, unknown
// driver, a DSN entry that cannot be written).
bool SetAccessDSN(const QString& dsn, const QString& databaseFile, const QString& settingsFile,
                  QString* error);

enum class ExistingTableAction {
  Rewrite,  // drop it and create it anew
  Append,   // add the records; [ID] goes on from the table's row count
};

struct FileDatabaseExportOptions {
  QString settingsFile;  // empty: DefaultAccessSettingsFile()
  ExistingTableAction existingTable = ExistingTableAction::Rewrite;
  // Called with 0..100 as records are written.
  std::function<void(int percent)> progress;
  // Hears of each record written; false cancels the export, which then
  // leaves the destination as it was (result message kCancelledByUser).
  BulkStep step;
};

struct FileDatabaseExportResult {
  bool ok = false;
  // On success what was written; on failure why nothing was.
  QString message;
  qint64 rowsWritten = 0;
  bool tableCreated = false;
  bool cancelled = false;
};

// How one source field is written: its column definition (without the
// quoted name) and the kind of value bound. A field named "ID" (any case)
// becomes "ID_SRC", since [ID] numbers the records; fields of types the
// destination has no column for are left out.
struct ExportColumn {
  enum class Kind { Text, Integer, Boolean, Float, DateTime };
  int sourceColumn = -1;
  QString name;
  QString definition;  // " text(20)", " INTEGER", " float", ...
  Kind kind = Kind::Text;
  bool keepsSourceId = false;  // the source's own "ID", renamed
  bool operator==(const ExportColumn&) const = default;
};
// The columns of the source's fields; text widths come from the field when it
// has one, else from the longest value (text over 255 characters is MEMO). A
// text field whose values are all ISO dates or date-times is a DATETIME.
// Integers beyond 32 bits get a BIGINT column; a number field whose values
// an integer or float column would not hold exactly (a dBase N(20,0) of 20
// digits) gets a text column, so every digit is written.
QList<ExportColumn> MapExportColumns(QSqlQueryModel& source);

// Copies every record of source into table tableName of the file database
// fileName, the first column [ID] numbering the records (a source field ID
// is kept as ID_SRC, and the message says so). The entry point of
// the table window's export. A value a destination column would not hold
// exactly (appending to an INTEGER column, say) stops the export with the
// record and field named, and nothing is written.
FileDatabaseExportResult ExportToFileDatabase(QSqlQueryModel& source, const QString& fileName,
                                              const QString& tableName,
                                              const FileDatabaseExportOptions& options = {});

// The tables of the file database (for choosing a destination); nullopt with
// *error (may be null) when it cannot be opened or is of a kind the settings'
// driver does not write. An absent file has no tables and is not created.
std::optional<QStringList> FileDatabaseTables(const QString& fileName, const QString& settingsFile,
                                              QString* error);

}  // namespace xylor::dbtools

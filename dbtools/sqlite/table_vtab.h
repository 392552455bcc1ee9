// SQLite virtual tables over the table files of a directory, usable on any
// sqlite3 connection: the Qt connections of this library register them on
// their QSQLITE handle, the model library on a connection it opens itself.
//
// Each file is a table under its file name ("weather.dbf") and under its stem
// ("weather") when the stem names one file only, or one Paradox file among
// several. Reads come from a cache of the whole file, refreshed when the file
// changes; equality and range constraints use a sorted column index built on
// first use. INSERT, UPDATE and DELETE change the cache and are written to the
// file when the transaction commits (whole file, through a temporary file);
// ROLLBACK and failed statements discard them. A transaction over several
// files is atomic per file. A file that cannot be read (damaged, or locked by
// another program beyond the lock wait of table_util.h) keeps its table name;
// every statement that names the table fails with the file's name and the
// cause until the file can be read again.
#pragma once

#include <sqlite3.h>

#include <string>

namespace xylor::dbtools {

// Registers the module on db and creates a virtual table for every table file
// of directory. Returns SQLITE_OK, or an error code with error set.
int RegisterTableDirectory(sqlite3* db, const std::string& directory, std::string* error);

// Adds one table file (for instance a file created after the directory was
// registered) under its names, unless a table of that name exists.
int AttachTableFile(sqlite3* db, const std::string& path, std::string* error);

// The statement to run on a connection with a registered table directory in
// place of sql: a CREATE TABLE (not TEMP) becomes the statement that creates
// the table file in the directory, a dBase file unless the name ends in .db,
// .txt or .csv, and registers it under that name; any other statement comes
// back unchanged. False with error when the table asks for what a table file
// cannot hold (types, constraints, rows of CREATE TABLE ... AS SELECT).
// A CREATE TABLE that does not pass through here is refused by the engine
// ("not authorized"), since its table would vanish with the connection.
bool TableDirectoryStatement(sqlite3* db, const std::string& sql, std::string* statement,
                             std::string* error);

// The engine's message about a statement, with the two or more files named
// when it is "no such table: X" and X is the shared stem of files of the
// registered directory ("stations.csv and stations.dbf"), which therefore
// answer only to their full names.
std::string ExplainMissingTable(sqlite3* db, const std::string& message);

// Name of the module ("xylor_table"); CREATE VIRTUAL TABLE t USING
// xylor_table('/path/file.dbf') attaches one file by hand.
extern const char* const kTableModuleName;

}  // namespace xylor::dbtools

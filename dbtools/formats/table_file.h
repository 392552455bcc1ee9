// Table files of a directory (dBase .dbf, Paradox .db, delimited text .txt/.csv)
// read whole into memory and written whole back. This layer is plain C++ so
// the SQLite virtual tables over it work in any host process, with or without
// a Qt application object.
//
// Values are kept in the form SQLite compares them in: integers, doubles and
// UTF-8 text. Dates are ISO text "YYYY-MM-DD", timestamps "YYYY-MM-DD HH:MM:SS",
// times "HH:MM:SS", logicals the integers 0 and 1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace xylor::dbtools {

enum class FieldType {
  Text,       // width = bytes in the file's code page (0: unlimited, text files)
  Integer,    // dBase N without decimals, Paradox short/long/autoincrement
  Real,       // dBase N/F with decimals, Paradox number/currency/BCD
  Date,       // ISO date text
  Timestamp,  // ISO date and time text
  Time,       // time of day text
  Logical,    // 0 or 1
  Memo,       // text held outside the record; read-only here
  Blob,       // bytes; read-only here
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int width = 0;        // characters/digits in the file, 0 where the format has no width
  int decimals = 0;     // digits after the point (dBase N/F)
  char nativeType = 0;  // the format's own type code ('C', 'N', ... or the Paradox code)
  // Text tables: the type was guessed from the values, no schema names it, so
  // it is guessed again from the values written.
  bool typeFromValues = false;
};

// True for a dBase number field without decimals that is wide enough for
// numbers beyond 64 bits (19 digits and more). Its values are kept as the
// text of their digits, all of them, and it is declared to SQL as text
// ("DIGITS TEXT(20)"), so comparisons with the digits find the record and
// no number is cut to a double on its way through.
bool HoldsDigitsAsText(const FieldDef& field);

// The column declaration of a field in SQL, with the widths a copy needs:
// "TEXT(20)", "NUMERIC(10,6)" for dBase numbers with decimals, "DIGITS
// TEXT(20)" for the fields above, otherwise FieldTypeName's name.
// ParseFieldType reads each back as the same field. Integers are declared
// "INTEGER" without their digits, since Qt's SQLite driver takes only that
// name for an integer column.
std::string SqlColumnType(const FieldDef& field);
// The type that makes the same field in CREATE TABLE of a table directory:
// SqlColumnType's, with the digits of a dBase integer ("INTEGER(15)").
std::string CreateColumnType(const FieldDef& field);

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

inline bool IsNull(const Value& v) {
  return std::holds_alternative<std::monostate>(v);
}

enum class TableFormat { DBase, Paradox, Text };

// The records of a table file as its bytes were when it was read: the text of
// each record of a text table (without its line end) and its header line, the
// bytes of each dBase record. Writers give back these bytes for every field
// whose value is still the one read from them, so values no statement set are
// never reformatted.
struct SourceRecords {
  TableFormat format = TableFormat::Text;
  char separator = '\t';  // text tables
  std::string header;     // text tables: the header line; dBase: the header's bytes
  std::string bytes;      // the records, where records point into
  std::vector<std::pair<std::size_t, std::size_t>> records;  // [begin, end) in bytes
  // dBase: the records marked deleted, one after another, and for each how
  // many live records lay before it. An edit writes them back still
  // deleted; only purging removes them.
  std::string deleted;
  std::vector<std::uint32_t> deletedAfter;
};

// Everything of a table file this layer keeps: its fields, its live records
// (deleted records are dropped) and what is needed to write it back alike.
struct TableContent {
  TableFormat format = TableFormat::Text;
  std::vector<FieldDef> fields;
  std::vector<Row> rows;
  std::string codePage;  // iconv name of the file's 8-bit code page ("UTF-8" for text)
  // The file names no code page: codePage is the one assumed for it (see
  // SetAssumedCodePage), which the user may change while the file is open.
  bool codePageAssumed = false;
  int languageDriver = 0;      // dBase language driver byte / Paradox DOS code page number
  char separator = '\t';       // text tables
  bool crlf = false;           // text tables: lines end with CR LF
  bool hasSchemaFile = false;  // text tables: types come from "<file>.schema"
  bool byteOrderMark = false;  // text tables: the file starts with a UTF-8 byte order mark
  // Row i is record i of the file (no deleted records in between), so single
  // records can be rewritten in place.
  bool packed = true;
  // False when a field type cannot be written back, or the file's
  // permissions forbid writing it; readOnlyReason says which.
  bool writable = true;
  std::string readOnlyReason;
  // Where the rows came from: rows[i] was read from source->records[origin[i]];
  // rows at or past origin.size() (appended since) have no source. Shared by
  // copies, never changed after reading.
  std::shared_ptr<const SourceRecords> source;
  std::vector<std::uint32_t> origin;
};

// Marks rows that have no bytes in the file.
inline constexpr std::uint32_t kNoOrigin = 0xFFFFFFFFu;

// The bytes of the source record that row came from; nullopt for rows without.
std::optional<std::string_view> SourceOf(const TableContent& content, std::size_t row);

// The content without the rows whose flag in drop is set (drop may be shorter
// than the rows), keeping every other row tied to its source record.
TableContent WithoutRows(const TableContent& content, const std::vector<char>& drop);

// The format of a file by its extension (case ignored); false when the file is
// no table file.
bool TableFormatOfPath(const std::string& path, TableFormat* format);

// The code page a dBase file that names none (no language driver byte, no
// ".cpg" file) is read and written in: the one set for the file, else the one
// set for its directory, else Windows-1252 (the most common writer default).
// Process-wide; an empty codePage removes the setting. Paths are taken as
// absolute, links resolved.
void SetAssumedCodePage(const std::string& path, const std::string& codePage);
std::string AssumedCodePage(const std::string& path);
// Changes with every SetAssumedCodePage, so a reader that keeps a file's
// text can tell cheaply when it may have to read the file again.
std::uint64_t AssumedCodePagesVersion();
// Whether iconv knows codePage.
bool KnownCodePage(const std::string& codePage);
// Whether path is a dBase file that names no code page: language driver byte
// 0 and no ".cpg" file beside it.
bool NamesNoCodePage(const std::string& path);

// Reads a whole table file. On failure returns false and sets error to a text
// naming the file.
bool LoadTableFile(const std::string& path, TableContent* content, std::string* error);

// Whether the table file can be changed, and why not (reason may be null):
// it cannot be read, its permissions or its folder's forbid writing, or it
// has fields this layer does not write (memo fields, ...). Reads the file
// unless its permissions already say no.
bool TableFileWritable(const std::string& path, std::string* reason);

// Writes a whole table file: to a temporary file in the same directory, then
// renamed over the target, so a failure leaves the old file as it was. A
// symbolic link is followed (the temporary file lies beside its target), so
// the link stays a link. A file this process may not write (see
// util::MayReplace) is refused, and so are contents that are not writable.
bool SaveTableFile(const std::string& path, const TableContent& content, std::string* error);

// Writes records in place (same fields, same record count, existing records
// only); used for posting single records cheaply. dBase and Paradox records
// are overwritten where they lie; other formats, and Paradox files whose
// layout is in any doubt, are written whole with SaveTableFile. Links and
// permissions as for SaveTableFile, except that a file with more than one
// hard link is written when its records can be written where they lie (every
// name sees the edit); a whole write of it is refused with the reason.
bool UpdateTableRecords(const std::string& path, const TableContent& content,
                        const std::vector<std::size_t>& rowIndexes, std::string* error);

// Creates an empty table file with the given fields; fails when it exists.
bool CreateTableFile(const std::string& path, const TableContent& layout, std::string* error);

// Whether number text ("-12.5", the point a '.') goes into a dBase N or F
// field as it is: not with more decimals than the field's, not wider than
// the field with its sign and point. The grid and the file writer both ask
// this, so what one refuses the other does too.
enum class NumberFit { Fits, TooManyDecimals, TooWide, NotANumber };
NumberFit DBaseNumberFit(const FieldDef& field, std::string_view text);

// Converts a value to what the field stores (an integer for an Integer field,
// ISO text for a date, ...) and checks that it fits the field, so a write
// never cuts a value silently. On failure error names the field.
bool CoerceValue(const TableContent& content, std::size_t field, Value* value, std::string* error);

// The names of the field types: in SQL (the virtual tables' column
// declarations, CREATE TABLE) and in the schema files of text tables. They
// differ on purpose where the readers differ: Qt's SQLite driver gives a
// BOOLEAN column as a bool and a BLOB column as bytes, while schema files say
// LOGICAL and know no bytes.
enum class TypeNaming { Sql, Schema };
const char* FieldTypeName(FieldType type, TypeNaming naming);

// Reads a type name of either naming or a common synonym (VARCHAR, INT,
// DOUBLE, DATETIME, ...), case ignored, with an optional width: "TEXT(20)";
// in SQL also digits and decimals of a number, "NUMERIC(10,2)". Sets type,
// width and decimals (0 where not given); false for anything else.
bool ParseFieldType(std::string_view text, TypeNaming naming, FieldDef* field);

// Default widths used when a field comes from a source without widths.
FieldDef DefaultFieldFor(TableFormat format, const std::string& name, FieldType type);

// Internal helpers shared by the format readers.
namespace detail {
bool LoadDBase(const std::string& path, TableContent* content, std::string* error);
bool SaveDBase(const std::string& path, const TableContent& content, std::string* error);
// Writes the records of rows where they lie, each encoded whole before the
// first is written, then the header's date, then an fsync; the rest of the
// file is not touched. When the content no longer matches the file's records
// one to one (records appended or removed, a header that does not describe
// the fields) or many rows changed, writes the whole file (SaveDBase).
bool UpdateDBaseRecords(const std::string& path, const TableContent& content,
                        const std::vector<std::size_t>& rows, std::string* error);
bool LoadParadox(const std::string& path, TableContent* content, std::string* error);
bool SaveParadox(const std::string& path, const TableContent& content, std::string* error);
// Writes the records in place when the file is still the table the content
// was read from; otherwise (or for tables that are not packed and writable)
// writes the whole file.
bool UpdateParadoxRecords(const std::string& path, const TableContent& content,
                          const std::vector<std::size_t>& rows, std::string* error);
// The text a dBase N or F field stores for a value, without padding: integers
// and decimal text exactly, doubles rounded to the field's decimals. Fails
// with error when the field cannot hold the value (decimal text with more
// decimals than the field's included).
bool DBaseNumberText(const FieldDef& field, const Value& value, std::string* text,
                     std::string* error);
// The value of a dBase number as stored: an integer, a double where a double
// holds the number exactly, otherwise the number's text. False when text is
// no number.
bool DBaseNumberValue(const FieldDef& field, const std::string& text, Value* value);
bool LoadText(const std::string& path, TableContent* content, std::string* error);
bool SaveText(const std::string& path, const TableContent& content, std::string* error);
// Parses text-table bytes (used by the fuzz target and LoadText).
bool ParseText(const std::string& bytes, const std::string& schemaText, const std::string& name,
               TableContent* content, std::string* error);
}  // namespace detail

}  // namespace xylor::dbtools

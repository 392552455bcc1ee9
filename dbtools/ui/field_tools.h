// The data side of the table window's field tools: a table model's records
// edited one by one, the fill operations and the import of matching records
// from a delimited text file. No windows here, so all of it runs in tests.
//
// Records are edited through SQL on the model's own connection (SQLite: a
// table directory's virtual tables or a SQLite file), addressed by rowid in
// the order the model shows them. All posts of one operation run in one
// transaction so a file table is written once; a record the engine refuses
// stops the operation with the engine's message naming the record, and the
// records posted before it are committed and stay.
#pragma once

#include "common/message_sink.h"
#include "dbtools/connections/bulk_step.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QSqlQueryModel;
class QSqlTableModel;

namespace xylor {

enum class FieldKind { String, Integer, AutoIncrement, Float, Boolean, Date, Time, DateTime, Blob };

struct FieldInfo {
  QString name;
  FieldKind kind = FieldKind::String;
  int size = 0;  // characters of a string field; 0 when unknown or unlimited
};

// The fields of a dataset with their kinds (a SQLite table's by its declared
// types).
QList<FieldInfo> DataSetFields(const QSqlQueryModel* dataSet);

// The fields a fill can write: every field but auto-increment and binary ones.
bool IsFillableField(FieldKind kind);

// The table file a dataset shows (a table of a table directory), or empty
// when it shows something else (a query, a table of a SQLite file).
QString DataSetTableFile(const QSqlQueryModel* dataSet);
// The code page (iconv name) the table file stores its text in; "UTF-8" when
// path is empty or the file cannot be read.
QString TableFileCodePage(const QString& path);

// A number or other value as a person typed it, for a field of kind: numbers
// in the user's locale (QLocale(): "3,5" under cs_CZ) become their plain text
// with "." ("3.5"), which the tables store exactly; an empty text is NULL for
// fields that hold no text. nullopt with error (the conversion's message) for
// a text that is no number of the field's kind.
std::optional<QVariant> TypedValue(const QString& text, FieldKind kind, QString* error);
// A whole number as typed (user's locale); nullopt with error otherwise.
std::optional<qint64> TypedInteger(const QString& text, QString* error);

class RecordEditor {
 public:
  RecordEditor() = default;
  ~RecordEditor();  // commits what was posted
  RecordEditor(const RecordEditor&) = delete;
  RecordEditor& operator=(const RecordEditor&) = delete;

  // Reads the model's records (rowid and every field, in the model's order).
  // False with a message when the model's table cannot be edited this way.
  bool Open(QSqlTableModel* model, QString* error);

  int RecordCount() const { return static_cast<int>(rowids_.size()); }
  // The table's file (empty when it is no table file) and the code page its
  // text is stored in ("UTF-8" for anything but an 8-bit table file).
  const QString& TableFile() const { return tableFile_; }
  const QString& CodePage() const;
  // The folder of the table's file; empty when it is no table file.
  QString TableFolder() const;
  const QList<FieldInfo>& Fields() const { return fields_; }
  int FieldIndex(const QString& name) const;  // case ignored; -1 when missing
  const QVariant& Value(int record, int field) const;

  // Writes the values into one record. On failure: false, error names the
  // record (1-based, as the grid counts) and carries the engine's message.
  bool Post(int record, const QList<QPair<int, QVariant>>& values, QString* error);
  // Commits the posted records; false with the engine's message.
  bool Finish(QString* error);
  // Takes back every record posted since the last Finish, in the table and
  // in the values read. False when they could not be taken back (the engine
  // gave no transaction, so each was written at once).
  bool Rollback();

 private:
  void Reset();

  QString connection_;
  // The UPDATE of the last field set posted, prepared once for all records.
  std::unique_ptr<QSqlQuery> update_;
  QList<int> updateFields_;
  QString table_;  // quoted
  QString tableFile_;
  // Read from the file when first asked: only text that is not plain ASCII
  // needs it, and reading a large table file takes a while.
  mutable std::optional<QString> codePage_;
  QList<FieldInfo> fields_;
  std::vector<qint64> rowids_;
  std::vector<QVariant> values_;  // record-major
  // The values replaced in the open transaction, to restore on Rollback.
  std::vector<std::pair<std::size_t, QVariant>> undo_;
  bool inTransaction_ = false;
  bool postedWithoutTransaction_ = false;
};

enum class FillMode { Erase, Constant, Series, FromFile, NumberInText, ReplaceText };

struct FillRequest {
  FillMode mode = FillMode::Erase;
  QString field;
  QString constant;
  qint64 from = 1;
  qint64 step = 1;
  QString fileName;
  // What a value file that is not UTF-8 is read in.
  QString fileCodePage = QStringLiteral("windows-1250");
  int numberLength = 0;  // 0: the field size
  QChar numberFill = QLatin1Char('0');
  QString find;
  QString replace;
  bool onlyZero = false;
  int startRecord = 0;  // 0: the first record
};

// What a bulk operation did, for the summary the user gets at its end.
struct FillOutcome {
  bool ok = true;        // false: error stopped the operation or refused it
  bool started = false;  // false: the request was refused before any record
  // The user cancelled: posted records were taken back unless kept says how
  // many stay (the engine wrote them at once).
  bool cancelled = false;
  int kept = 0;
  int posted = 0;  // records written
  QString error;
  // Records or lines left alone on purpose: why, and how many, in the order
  // the reasons first came up.
  QList<QPair<QString, int>> skipped;
  // Lines or records that could not be written, each with its number and
  // why; nothing was written for them.
  QStringList refused;

  void Skip(const QString& why);
  // Everything asked for was written or skipped on purpose.
  bool Complete() const { return ok && refused.isEmpty(); }
};

// The summary of an operation: title, the records (unit "record") or lines
// (unit "line") written, skipped with why, refused and what stopped it.
QString SummaryText(const QString& title, const QString& unit, const FillOutcome& outcome);
// Information for a complete run, a warning when something was refused, an
// error when the operation stopped.
MessageKind SummaryKind(const FillOutcome& outcome);

// Runs a fill from the start record to the last one. Nothing is written when
// the request itself is faulty (missing field or file, endless replacement,
// a constant that is no number of the field's kind or that the table's code
// page cannot hold). A line of a value file with a character the table's code
// page cannot hold is refused: its record keeps its value.
// step (may be empty) hears of each record; when it answers false every
// record posted is taken back and the outcome is cancelled.
FillOutcome RunFill(RecordEditor& editor, const FillRequest& request,
                    const dbtools::BulkStep& step = {});

// The text of a number in a text field extended at the left with fill up to
// length; nullopt when the trimmed text is no integer (blank counts as "0").
std::optional<QString> PadNumberText(const QString& text, int length, QChar fill);
// Replaces find by replace again and again, each search from the start, until
// find no longer occurs. Callers refuse a replacement that contains find.
QString ReplaceRepeatedly(const QString& text, const QString& find, const QString& replace);
// The value a line of a value file gives: the text between the first and the
// next tab, the rest after the first tab, or the whole line without a tab.
QString FileLineValue(const QString& line);
// The message for a missing value file.
QString MissingFileMessage(const QString& fileName);

// One column of the text file: the field it goes to (".NULL." skips it) and
// its marker: "P" a key column, "P:<value>" a constant key, empty a value.
struct ImportColumn {
  QString field;
  QString marker;
};
inline const QString kSkipColumn = QStringLiteral(".NULL.");

// Splits a line (trimmed) into count values; with the blank separator a run
// of blanks separates once. The last value takes the rest of the line. A
// value in double quotes (RFC 4180: "" inside is one quote) may hold the
// separator and line breaks.
QStringList SplitImportLine(const QString& line, int count, QChar separator);

// Updates the first record whose key fields equal each line's key values (and
// the constant keys) with the line's value columns. Lines without a match are
// skipped; no record is added. A line listed in unreadable (0-based, with
// why), or whose values the table's code page cannot hold, is refused with its
// number (from 1) and writes nothing. A line ending inside a quoted value
// goes on in the next line, joined by lineEnd (the file's line end). step
// (may be empty) hears of each line; when it answers false every record
// posted is taken back and the outcome is cancelled.
FillOutcome ImportTextLines(RecordEditor& editor, const QList<ImportColumn>& columns,
                            QChar separator, const QStringList& lines,
                            const QHash<int, QString>& unreadable = {},
                            const QString& lineEnd = QStringLiteral("\n"),
                            const dbtools::BulkStep& step = {});

}  // namespace xylor

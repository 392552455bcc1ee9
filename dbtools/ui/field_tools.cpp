// Record-by-record editing of a table model's table and the field tools'
// operations over it.
#include "dbtools/ui/field_tools.h"

#include "common/omk_common.h"
#include "dbtools/connections/query_text.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/value_class.h"
#include "dbtools/ui/text_file_lines.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>

namespace xylor {
namespace {

// Substring tests in a fixed order decide the kind. For example, "TIMESTAMP" is a DateTime before
// the DATE and TIME tests can see it, and "DECIMAL(10,2)" falls through to Float. Only the exact
// type INTEGER of a primary key is AutoIncrement; "BIGINT" in a key is an Integer.
FieldKind KindOfDeclaredType(const QString& declared, bool primaryKey) {
  const QString t = declared.toUpper();
  if (t.contains(QLatin1String("INT"))) {
    // An INTEGER PRIMARY KEY of SQLite is its rowid, numbered by the engine.
    return primaryKey && t == QLatin1String("INTEGER") ? FieldKind::AutoIncrement
                                                       : FieldKind::Integer;
  }
  if (t.contains(QLatin1String("BOOL"))) {
    return FieldKind::Boolean;
  }
  if (t.contains(QLatin1String("TIMESTAMP")) || t.contains(QLatin1String("DATETIME"))) {
    return FieldKind::DateTime;
  }
  if (t.contains(QLatin1String("DATE"))) {
    return FieldKind::Date;
  }
  if (t.contains(QLatin1String("TIME"))) {
    return FieldKind::Time;
  }
  if (t.contains(QLatin1String("BLOB")) || t.contains(QLatin1String("BINARY"))) {
    return FieldKind::Blob;
  }
  for (const char* number : {"REAL", "FLOA", "DOUB", "NUM", "DEC", "CURR", "MONEY"}) {
    if (t.contains(QLatin1String(number))) {
      return FieldKind::Float;
    }
  }
  return FieldKind::String;
}

FieldKind KindOfMetaType(int type, bool autoValue) {
  switch (dbtools::ClassOfType(type)) {
    case dbtools::ValueClass::Integer:
      return autoValue ? FieldKind::AutoIncrement : FieldKind::Integer;
    case dbtools::ValueClass::Real:
      return FieldKind::Float;
    case dbtools::ValueClass::Boolean:
      return FieldKind::Boolean;
    case dbtools::ValueClass::Date:
      return FieldKind::Date;
    case dbtools::ValueClass::Time:
      return FieldKind::Time;
    case dbtools::ValueClass::DateTime:
      return FieldKind::DateTime;
    case dbtools::ValueClass::Bytes:
      return FieldKind::Blob;
    case dbtools::ValueClass::Text:
      break;
  }
  return FieldKind::String;
}

QString RecordError(int record, const QString& message) {
  // record is zero-based and messages count from 1, so record 0 reads "Record 1".
  return QStringLiteral("Record %1: %2").arg(record + 1).arg(message);
}

}  // namespace

bool IsFillableField(FieldKind kind) {
  return kind != FieldKind::AutoIncrement && kind != FieldKind::Blob;
}

// Yields one FieldInfo per column of the model's record, in the record's order, so index i here is
// column i of the grid. A null model gives an empty list.
QList<FieldInfo> DataSetFields(const QSqlQueryModel* dataSet) {
  QList<FieldInfo> fields;
  if (dataSet == nullptr) {
    return fields;
  }
  const QSqlRecord record = dataSet->record();
  // SQLite's driver maps declared types coarsely (a date is text to it): a
  // table's declared types tell the fields apart.
  QHash<QString, FieldInfo> declared;
  const auto* table = qobject_cast<const QSqlTableModel*>(dataSet);
  if (table != nullptr && table->database().driverName().startsWith(QLatin1String("QSQLITE"))) {
    QSqlQuery info(table->database());
    const QString name =
        table->database().driver()->escapeIdentifier(table->tableName(), QSqlDriver::TableName);
    static const QRegularExpression width(QStringLiteral("\\(\\s*(\\d+)"));
    if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(name))) {
      while (info.next()) {
        FieldInfo field;
        const QString type = info.value(2).toString();
        field.kind = KindOfDeclaredType(type, info.value(5).toInt() > 0);
        // The width is the first number in parentheses, kept only for String fields: "VARCHAR(40)"
        // gives 40.
        if (const auto m = width.match(type); m.hasMatch() && field.kind == FieldKind::String) {
          field.size = m.captured(1).toInt();
        }
        declared.insert(info.value(1).toString().toUpper(), field);
      }
    }
  }
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField f = record.field(i);
    FieldInfo field;
    // Both sides are upper-cased, so the lookup ignores case.
    if (const auto found = declared.constFind(f.name().toUpper()); found != declared.cend()) {
      field = *found;
    } else {
      field.kind = KindOfMetaType(f.metaType().id(), f.isAutoValue());
      // A size of 0 means no known width; NumberInText then needs an explicit length.
      field.size = field.kind == FieldKind::String && f.length() > 0 ? f.length() : 0;
    }
    field.name = f.name();
    fields.append(field);
  }
  return fields;
}

// Empty for anything but a named SQLite table model, or when TableFilePath finds no file; its
// error text is not used.
QString DataSetTableFile(const QSqlQueryModel* dataSet) {
  const auto* table = qobject_cast<const QSqlTableModel*>(dataSet);
  if (table == nullptr || table->tableName().isEmpty() ||
      !table->database().driverName().startsWith(QLatin1String("QSQLITE"))) {
    return QString();
  }
  QString error;
  const QString path =
      dbtools::TableFilePath(table->database().connectionName(), table->tableName(), &error);
  return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// Falls back to "UTF-8" when there is no path, the file does not load, or it names no code page.
QString TableFileCodePage(const QString& path) {
  dbtools::TableContent content;
  std::string error;
  if (path.isEmpty() ||
      !dbtools::LoadTableFile(QFile::encodeName(path).toStdString(), &content, &error) ||
      content.codePage.empty()) {
    return QStringLiteral("UTF-8");
  }
  return QString::fromStdString(content.codePage);
}

std::optional<qint64> TypedInteger(const QString& text, QString* error) {
  bool ok = false;
  // The text is parsed trimmed, with the default locale. On failure *error is set, so error must
  // not be null.
  const qint64 value = QLocale().toLongLong(text.trimmed(), &ok);
  if (!ok) {
    *error = Quote(QuoteMark::Single, text) + QStringLiteral(" is not a valid integer value");
    return std::nullopt;
  }
  return value;
}

std::optional<QVariant> TypedValue(const QString& text, FieldKind kind, QString* error) {
  // For every kind but String, empty text means a null value; a String field gets the empty text
  // itself.
  if (text.isEmpty() && kind != FieldKind::String) {
    return QVariant();
  }
  switch (kind) {
    case FieldKind::Integer:
    case FieldKind::AutoIncrement:
      if (const auto value = TypedInteger(text, error)) {
        return QVariant(*value);
      }
      return std::nullopt;
    case FieldKind::Float:
      try {
        // StrToFloat serves only as a check; its result is discarded, and its exception text
        // becomes the error.
        StrToFloat(text);
      } catch (const EConvertError& e) {
        *error = QString::fromStdString(e.what());
        return std::nullopt;
      }
      {
        // The digits as typed, with "." for the decimal point: the table
        // stores them exactly, where a double could add binary noise.
        QString plain = text.trimmed().replace(QLocale().decimalPoint(), QStringLiteral("."));
        // For example, " +1,5" with a comma as the decimal point is stored as "1.5".
        if (plain.startsWith(QLatin1Char('+'))) {
          plain.remove(0, 1);
        }
        return QVariant(plain);
      }
    default:
      return QVariant(text);
  }
}

void FillOutcome::Skip(const QString& why) {
  // Reasons keep the order in which they first occur; a repeated reason only raises its count.
  for (auto& [reason, count] : skipped) {
    if (reason == why) {
      ++count;
      return;
    }
  }
  skipped.append({why, 1});
}

namespace {

QString Count(int n, const QString& unit) {
  // The "s" is added for every n but 1, so 0 gives "0 records".
  return QStringLiteral("%1 %2%3").arg(n).arg(unit, n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// The lines are the title, then either the cancel line alone or the written count, one line per
// skip reason, the refused lines and a failure, joined by newlines.
QString SummaryText(const QString& title, const QString& unit, const FillOutcome& outcome) {
  QStringList text{title};
  if (outcome.cancelled) {
    // kept is 0 when Cancel's rollback took back everything that was posted.
    if (outcome.kept == 0) {
      text << QStringLiteral("Cancelled: nothing was written; the table is as it was.");
    } else {
      text << QStringLiteral(
                  "Cancelled: the table took each record at once, so the %1 written before the "
                  "cancel stay.")
                  .arg(Count(outcome.kept, unit));
    }
    return text.join(QLatin1Char('\n'));
  }
  text << QStringLiteral("Written: %1.").arg(Count(outcome.posted, unit));
  for (const auto& [why, count] : outcome.skipped) {
    text << QStringLiteral("Skipped: %1 (%2).").arg(Count(count, unit), why);
  }
  if (!outcome.refused.isEmpty()) {
    text << QStringLiteral("Refused, nothing written for them: %1.")
                .arg(Count(static_cast<int>(outcome.refused.size()), unit));
    // A long list would not fit the message box; the first ones tell what is
    // wrong.
    constexpr qsizetype kShown = 20;
    // With 25 refused lines, 20 are listed, followed by "... and 5 more.".
    for (qsizetype i = 0; i < std::min(kShown, outcome.refused.size()); ++i) {
      text << QStringLiteral("  ") + outcome.refused[i];
    }
    if (outcome.refused.size() > kShown) {
      text << QStringLiteral("  ... and %1 more.").arg(outcome.refused.size() - kShown);
    }
  }
  if (!outcome.ok) {
    text << QStringLiteral("Failed: %1").arg(outcome.error);
    // started is false when the request failed before any record was touched, for example an
    // unknown field or a bad constant.
    if (outcome.started) {
      text << QStringLiteral("The operation stopped there; what was written before it stays.");
    }
  }
  return text.join(QLatin1Char('\n'));
}

MessageKind SummaryKind(const FillOutcome& outcome) {
  // A cancel is a Warning even when nothing was written; any refused line also makes an otherwise
  // successful run a Warning.
  if (outcome.cancelled) {
    return MessageKind::Warning;
  }
  if (!outcome.ok) {
    return MessageKind::Error;
  }
  return outcome.refused.isEmpty() ? MessageKind::Information : MessageKind::Warning;
}

RecordEditor::~RecordEditor() {
  QString ignored;
  // Commits any open transaction; the error of that commit is dropped.
  Finish(&ignored);
}

void RecordEditor::Reset() {
  QString ignored;
  Finish(&ignored);
  // The prepared UPDATE belongs to the previous connection and table, so it is dropped before Open
  // sets new ones.
  update_.reset();
  updateFields_.clear();
}

// Copies the grid's rows into memory: rowids_ holds one rowid per record, and values_ holds
// RecordCount × field count values, row by row. Everything later reads and writes through these
// copies.
bool RecordEditor::Open(QSqlTableModel* model, QString* error) {
  if (model == nullptr || model->tableName().isEmpty() || !model->query().isSelect()) {
    *error = QStringLiteral("The data shown are not a table that can be changed");
    return false;
  }
  if (model->isDirty()) {
    // Reading the table again afterwards would drop them unasked.
    *error = QStringLiteral("The grid holds changes not yet saved: save or discard them first");
    return false;
  }
  QSqlDatabase db = model->database();
  if (!db.driverName().startsWith(QLatin1String("QSQLITE"))) {
    *error = QStringLiteral(
        "Only tables of a table directory or of a SQLite database can be "
        "changed record by record here");
    return false;
  }
  Reset();
  connection_ = db.connectionName();
  table_ = db.driver()->escapeIdentifier(model->tableName(), QSqlDriver::TableName);

  fields_ = DataSetFields(model);
  tableFile_ = DataSetTableFile(model);
  codePage_.reset();

  // The model's own statement with the rowid in front keeps its filter and
  // order, so record i here is row i of the grid.
  const QString select = model->query().lastQuery().trimmed();
  // mid(7) drops exactly "SELECT ", so a statement that starts with "SELECT" followed by a line
  // break is refused. For example, "SELECT a, b FROM t WHERE x" becomes "SELECT rowid, a, b FROM t
  // WHERE x".
  if (!select.startsWith(QLatin1String("SELECT "), Qt::CaseInsensitive)) {
    *error = QStringLiteral("The data shown are not a table that can be changed");
    return false;
  }
  QSqlQuery rows(db);
  rows.setForwardOnly(true);
  if (!rows.exec(QStringLiteral("SELECT rowid, ") + select.mid(7))) {
    *error = rows.lastError().text();
    return false;
  }
  const int n = static_cast<int>(fields_.size());
  rowids_.clear();
  values_.clear();
  while (rows.next()) {
    rowids_.push_back(rows.value(0).toLongLong());
    for (int i = 0; i < n; ++i) {
      // Result column i + 1 is field i, because fields_ follows the model's record in the same
      // order as the model's statement.
      values_.push_back(rows.value(i + 1));
    }
  }
  // An error while reading leaves rowids_ and values_ holding only the rows read so far.
  if (rows.lastError().isValid()) {
    *error = rows.lastError().text();
    return false;
  }
  return true;
}

const QString& RecordEditor::CodePage() const {
  if (!codePage_) {
    // The table file is read on first use only; Open clears the cached value.
    codePage_ = TableFileCodePage(tableFile_);
  }
  return *codePage_;
}

QString RecordEditor::TableFolder() const {
  return tableFile_.isEmpty() ? QString() : QFileInfo(tableFile_).absolutePath();
}

int RecordEditor::FieldIndex(const QString& name) const {
  for (int i = 0; i < fields_.size(); ++i) {
    if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
      return i;
    }
  }
  return -1;
}

const QVariant& RecordEditor::Value(int record, int field) const {
  // Row-major with no bounds check: with 4 fields, record 2, field 1 is values_[9].
  return values_[static_cast<std::size_t>(record) * static_cast<std::size_t>(fields_.size()) +
                 static_cast<std::size_t>(field)];
}

// Writes the given fields of one record by its rowid, then updates the cached copy. The first call
// of an operation opens the transaction that Finish or Rollback ends.
bool RecordEditor::Post(int record, const QList<QPair<int, QVariant>>& values, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  if (!inTransaction_) {
    // One transaction for the whole operation: a table file is written once
    // at the commit instead of once per record, and a cancel takes it back.
    inTransaction_ = db.transaction();
  }
  // Even an empty list opens the transaction first.
  if (values.isEmpty()) {
    return true;
  }
  QList<int> fields;
  for (const auto& [field, value] : values) {
    fields.append(field);
  }
  // A statement is prepared again only when the field list or its order changes. RunFill always
  // posts the same single field, so it prepares once. For example, fields {3, 5} give "UPDATE t
  // SET a = ?, b = ? WHERE rowid = ?" with the names escaped.
  if (!update_ || fields != updateFields_) {
    QString set;
    for (int field : fields) {
      set += (set.isEmpty() ? QString() : QStringLiteral(", ")) +
             db.driver()->escapeIdentifier(fields_[field].name, QSqlDriver::FieldName) +
             QStringLiteral(" = ?");
    }
    update_ = std::make_unique<QSqlQuery>(db);
    updateFields_ = fields;
    if (!update_->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(table_, set))) {
      *error = RecordError(record, update_->lastError().text());
      // Dropping the failed statement makes the next Post prepare again instead of reusing it.
      update_.reset();
      return false;
    }
  }
  QSqlQuery& query = *update_;
  int bound = 0;
  for (const auto& [field, value] : values) {
    query.bindValue(bound++, value);
  }
  // The rowid goes last, to match the final "?" in WHERE rowid = ?.
  query.bindValue(bound, rowids_[static_cast<std::size_t>(record)]);
  if (!query.exec()) {
    *error = RecordError(record, query.lastError().databaseText().isEmpty()
                                     ? query.lastError().text()
                                     : query.lastError().databaseText());
    return false;
  }
  for (const auto& [field, value] : values) {
    const std::size_t at =
        static_cast<std::size_t>(record) * static_cast<std::size_t>(fields_.size()) +
        static_cast<std::size_t>(field);
    // Inside a transaction the old value is kept for Rollback. Without one, the database update
    // cannot be taken back, and the flag tells Rollback so.
    if (inTransaction_) {
      undo_.emplace_back(at, values_[at]);
    } else {
      postedWithoutTransaction_ = true;
    }
    values_[at] = value;
  }
  return true;
}

bool RecordEditor::Finish(QString* error) {
  // The undo list and the flag are cleared before the commit, so a later Rollback has nothing to
  // restore. When the commit fails, the work is rolled back and false is returned.
  postedWithoutTransaction_ = false;
  undo_.clear();
  if (!inTransaction_) {
    return true;
  }
  inTransaction_ = false;
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  if (!db.commit()) {
    *error = db.lastError().text();
    db.rollback();
    return false;
  }
  return true;
}

bool RecordEditor::Rollback() {
  // True only when the database rollback succeeds and nothing was posted outside a transaction.
  bool whole = !postedWithoutTransaction_;
  if (inTransaction_) {
    inTransaction_ = false;
    whole = QSqlDatabase::database(connection_, false).rollback() && whole;
  }
  postedWithoutTransaction_ = false;
  // Restoring in reverse order means that a cell posted twice gets back its oldest value.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    values_[it->first] = it->second;
  }
  undo_.clear();
  return whole;
}

// Empty text counts as "0". For example, "42" with length 5 and fill '0' gives "00042", and "12a"
// gives nullopt. rightJustified does not cut, so text longer than length comes back unchanged.
std::optional<QString> PadNumberText(const QString& text, int length, QChar fill) {
  QString value = text.trimmed();
  if (value.isEmpty()) {
    value = QStringLiteral("0");
  }
  bool isInteger = false;
  value.toLongLong(&isInteger);
  if (!isInteger) {
    return std::nullopt;
  }
  return value.rightJustified(length, fill);
}

QString ReplaceRepeatedly(const QString& text, const QString& find, const QString& replace) {
  // Each search starts again from the start: "aaa" with find "aa" and replace "a" becomes "aa",
  // then "a". An empty find, or a replace that contains find, would never end, so the text comes
  // back unchanged.
  if (find.isEmpty() || replace.contains(find)) {
    return text;
  }
  QString result = text;
  for (qsizetype at = result.indexOf(find); at >= 0; at = result.indexOf(find)) {
    result.replace(at, find.size(), replace);
  }
  return result;
}

QString FileLineValue(const QString& line) {
  // Takes the second tab-separated column: "1\tabc\tx" gives "abc". A line with no tab is taken
  // whole, and one with a single tab gives all that follows it.
  const qsizetype first = line.indexOf(QLatin1Char('\t'));
  if (first < 0) {
    return line;
  }
  const qsizetype second = line.indexOf(QLatin1Char('\t'), first + 1);
  return second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
}

QString MissingFileMessage(const QString& fileName) {
  return QStringLiteral("Soubor \"%1\" neexistuje").arg(fileName);
}

namespace {

bool IsZero(const QVariant& value, FieldKind kind) {
  switch (kind) {
    case FieldKind::Integer:
    case FieldKind::AutoIncrement:
      return value.toLongLong() == 0;
    case FieldKind::Float:
      return value.toDouble() == 0.0;
    default:
      // Kinds other than numbers count as zero, so onlyZero never skips them. A null number
      // converts to 0 and counts as zero too.
      return true;
  }
}

// A text as the field takes it: an empty text clears a field that holds no
// text instead of failing as a number or date.
QVariant TextValue(const QString& text, FieldKind kind) {
  if (text.isEmpty() && kind != FieldKind::String) {
    return QVariant();
  }
  return text;
}

// Why text cannot be stored in the editor's table, or nullopt.
std::optional<QString> UnwritableText(const RecordEditor& editor, const QString& text) {
  // Every code page a table may have holds ASCII; only other text needs the
  // table's own.
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) {
      return UnwritableCharacter(text, editor.CodePage());
    }
  }
  return std::nullopt;
}

// Why a value cannot go into a field of the editor's table, or nullopt.
std::optional<QString> Unwritable(const RecordEditor& editor, const FieldInfo& field,
                                  const QVariant& value) {
  // Only non-null text goes into a String field, so only that needs a code-page check.
  if (field.kind != FieldKind::String || value.isNull()) {
    return std::nullopt;
  }
  return UnwritableText(editor, value.toString());
}

QString LineRefusal(int line, const QString& why) {
  return QStringLiteral("Line %1: %2").arg(line).arg(why);
}

}  // namespace

namespace {

// Ends an operation the user cancelled: what it posted is taken back.
FillOutcome& Cancel(RecordEditor& editor, FillOutcome& outcome) {
  outcome.cancelled = true;
  // When the rollback takes everything back, posted and kept become 0. Otherwise the posts stay
  // and are reported as kept.
  outcome.ok = false;
  outcome.error = QString::fromLatin1(dbtools::kCancelledByUser);
  outcome.kept = editor.Rollback() ? 0 : outcome.posted;
  outcome.posted = outcome.kept;
  return outcome;
}

}  // namespace

// Checks the request and prepares what its mode needs, then walks from startRecord to the last
// record, posting the one field to each record not skipped or refused. It commits once at the end.
FillOutcome RunFill(RecordEditor& editor, const FillRequest& request,
                    const dbtools::BulkStep& step) {
  FillOutcome outcome;
  auto fail = [&](const QString& message) {
    outcome.ok = false;
    outcome.error = message;
    return outcome;
  };
  const int field = editor.FieldIndex(request.field);
  if (field < 0) {
    return fail(QStringLiteral("The table has no field %1").arg(request.field));
  }
  const FieldInfo& info = editor.Fields()[field];
  TextFileLines file;
  QVariant constant;
  int length = request.numberLength;
  switch (request.mode) {
    case FillMode::Erase:
      constant = TextValue(QString(), info.kind);
      break;
    case FillMode::Constant: {
      QString error;
      const std::optional<QVariant> typed = TypedValue(request.constant, info.kind, &error);
      if (!typed) {
        return fail(error);
      }
      if (const auto why = Unwritable(editor, info, *typed)) {
        return fail(QStringLiteral("The constant cannot be written: %1").arg(*why));
      }
      constant = *typed;
      break;
    }
    case FillMode::FromFile:
      if (!QFileInfo(request.fileName).isFile()) {
        return fail(MissingFileMessage(request.fileName));
      }
      if (QString error;
          !ReadTextFileLines(request.fileName, request.fileCodePage, &file, &error)) {
        return fail(error);
      }
      break;
    case FillMode::NumberInText:
      if (info.kind != FieldKind::String) {
        return fail(QStringLiteral("Field %1 holds no text").arg(info.name));
      }
      // With size 10, a length of 0 or 12 becomes 10. With an unknown size (0) and a length of 0,
      // the check below fails.
      if (length <= 0 || (info.size > 0 && length > info.size)) {
        length = info.size;
      }
      if (length <= 0) {
        return fail(QStringLiteral("Give the length of the numbers"));
      }
      if (const auto why = UnwritableText(editor, request.numberFill)) {
        return fail(QStringLiteral("The fill character cannot be written: %1").arg(*why));
      }
      break;
    case FillMode::ReplaceText:
      if (request.find.isEmpty()) {
        // No transaction is opened here, so nothing needs to be committed.
        outcome.started = true;  // nothing to search for changes nothing
        return outcome;
      }
      if (request.replace.contains(request.find)) {
        // Each search starts again from the beginning: this would never end.
        return fail(QStringLiteral("The replacement \"%1\" contains the searched text \"%2\"")
                        .arg(request.replace, request.find));
      }
      if (const auto why = UnwritableText(editor, request.replace)) {
        return fail(QStringLiteral("The replacement cannot be written: %1").arg(*why));
      }
      break;
    default:
      break;
  }
  outcome.started = true;
  // A negative start counts as 0; a start past the last record gives a total of 0 and no loop.
  const int start = std::max(0, request.startRecord);
  const qint64 total = std::max(0, editor.RecordCount() - start);
  for (int record = start; record < editor.RecordCount(); ++record) {
    const qint64 k = record - start;
    // Progress is reported before each record, as k of total.
    if (!dbtools::GoOn(step, k, total)) {
      return Cancel(editor, outcome);
    }
    const QVariant& current = editor.Value(record, field);
    QVariant value;
    switch (request.mode) {
      case FillMode::Erase:
      case FillMode::Constant:
        if (request.onlyZero && !IsZero(current, info.kind)) {
          outcome.Skip(QStringLiteral("not zero"));
          continue;
        }
        value = constant;
        break;
      case FillMode::Series:
        // For example, from 10 with step 5 gives 10 for the first record, then 15, 20 and so on;
        // skipped records do not exist in this mode.
        value = request.from + k * request.step;
        break;
      case FillMode::FromFile: {
        // The file's first line is a header: record k takes line k + 2.
        const qsizetype line = k + 1;
        // For example, a file of 3 lines (the header and 2 values) fills k = 0 and 1; from k = 2
        // on, each record is skipped.
        if (line >= file.lines.size()) {
          outcome.Skip(QStringLiteral("no line for it in the file"));
          continue;
        }
        if (const auto unreadable = file.unreadable.constFind(static_cast<int>(line));
            unreadable != file.unreadable.cend()) {
          // The unreadable lines are keyed by their zero-based index; the message shows index + 1.
          outcome.refused << LineRefusal(static_cast<int>(line) + 1, *unreadable);
          continue;
        }
        value = TextValue(FileLineValue(file.lines[line]), info.kind);
        if (const auto why = Unwritable(editor, info, value)) {
          outcome.refused << LineRefusal(static_cast<int>(line) + 1, *why);
          continue;
        }
        break;
      }
      case FillMode::NumberInText: {
        const QString text = current.toString();
        const std::optional<QString> padded = PadNumberText(text, length, request.numberFill);
        if (!padded) {
          outcome.Skip(QStringLiteral("no whole number"));
          continue;
        }
        // Padding that changes nothing would rewrite the same value, so the record is skipped.
        if (*padded == text) {
          outcome.Skip(QStringLiteral("already as long"));
          continue;
        }
        value = *padded;
        break;
      }
      case FillMode::ReplaceText: {
        const QString text = current.toString();
        const QString replaced = ReplaceRepeatedly(text, request.find, request.replace);
        if (replaced == text) {
          outcome.Skip(QStringLiteral("the text does not occur"));
          continue;
        }
        value = replaced;
        break;
      }
    }
    // A failed Post leaves its message in outcome.error and stops the loop; the Finish below still
    // commits the records posted before it.
    if (!editor.Post(record, {{field, value}}, &outcome.error)) {
      outcome.ok = false;
      break;
    }
    ++outcome.posted;
  }
  // The last chance to cancel: the commit that follows writes the file.
  if (outcome.ok && !dbtools::GoOn(step, total, total)) {
    return Cancel(editor, outcome);
  }
  // A failed commit is rolled back by Finish, so nothing counts as written.
  if (QString error; !editor.Finish(&error)) {
    outcome.ok = false;
    outcome.error = error;
    outcome.posted = 0;
  }
  return outcome;
}

namespace {

// One field of an import line from pos on, quotes honoured as in RFC 4180: a
// field that starts with '"' runs to the closing quote ("" inside stands for
// one quote) and may hold the separator and line breaks. Sets pos past the
// field and its separator; *whole tells whether the field ran to the end.
QString NextImportField(const QString& text, qsizetype* pos, QChar separator, bool* whole) {
  const qsizetype begin = *pos;
  qsizetype end = -1;
  QString value;
  // For example, "a,b",c with ',' gives a,b and leaves pos on c. But "a"b,c is not quoted, because
  // the closing quote is followed by b, so the raw text "a"b is taken.
  if (begin < text.size() && text[begin] == QLatin1Char('"')) {
    qsizetype i = begin + 1;
    while (i < text.size()) {
      if (text[i] == QLatin1Char('"')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
          value += QLatin1Char('"');
          i += 2;
          continue;
        }
        break;
      }
      value += text[i++];
    }
    // Only a closed quote right before the separator or the end quotes the
    // field; anything else is taken as it stands.
    if (i < text.size() && (i + 1 == text.size() || text[i + 1] == separator)) {
      end = i + 1;
    }
  }
  if (end < 0) {
    end = text.indexOf(separator, begin);
    if (end < 0) {
      end = text.size();
    }
    value = text.mid(begin, end - begin);
  }
  *whole = end == text.size();
  qsizetype next = end < text.size() ? end + 1 : end;
  // With a space as separator, a run of spaces counts as one, so "a   b" splits into "a" and "b".
  while (separator == QLatin1Char(' ') && next < text.size() && text[next] == QLatin1Char(' ')) {
    ++next;
  }
  *pos = next;
  return value;
}

// Whether a line ends inside a quoted field, so the record goes on in the
// next line.
bool EndsInsideQuotes(const QString& text, QChar separator) {
  // Quotes are read the same way as in NextImportField: one opens only at the start of a field.
  // For example, 1,"two gives true and 1,"two" gives false.
  bool quoted = false;
  bool fieldStart = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
          ++i;
        } else {
          quoted = false;
        }
      }
    } else if (c == separator) {
      fieldStart = true;
    } else if (fieldStart && c == QLatin1Char('"')) {
      quoted = true;
      fieldStart = false;
    } else {
      fieldStart = false;
    }
  }
  return quoted;
}

}  // namespace

// Always returns exactly count values; fields past the end of the line come back empty. The line
// is trimmed first. For example, "a,b,c" with count 2 gives "a" and "b,c".
QStringList SplitImportLine(const QString& line, int count, QChar separator) {
  QStringList values;
  const QString text = line.trimmed();
  qsizetype pos = 0;
  for (int i = 0; i < count; ++i) {
    if (pos >= text.size()) {
      values.append(QString());
      continue;
    }
    const qsizetype begin = pos;
    bool whole = false;
    const QString value = NextImportField(text, &pos, separator, &whole);
    // The last column takes the rest of the line, unless one field fills it.
    values.append(i + 1 < count || whole ? value : text.mid(begin));
    if (i + 1 == count) {
      pos = text.size();
    }
  }
  return values;
}

// Matches each line, or each group of lines joined by a quoted value, to a record by its key: the
// marked grid columns followed by the constant keys. It then posts the line's value columns to
// that record, and commits once at the end.
FillOutcome ImportTextLines(RecordEditor& editor, const QList<ImportColumn>& columns,
                            QChar separator, const QStringList& lines,
                            const QHash<int, QString>& unreadable, const QString& lineEnd,
                            const dbtools::BulkStep& step) {
  FillOutcome outcome;
  auto fail = [&](const QString& message) {
    outcome.ok = false;
    outcome.error = message;
    return outcome;
  };
  QList<ImportColumn> grid;
  QList<int> keyFields;
  QStringList constants;  // values of the constant keys, after the key columns
  QList<int> constantFields;
  for (const ImportColumn& column : columns) {
    // A "P:" column is a key with a fixed value, the text after "P:". It takes no position in the
    // line's fields.
    if (column.marker.startsWith(QLatin1String("P:"))) {
      constantFields.append(editor.FieldIndex(column.field));
      constants.append(column.marker.mid(2));
      if (constantFields.last() < 0) {
        return fail(QStringLiteral("The table has no field %1").arg(column.field));
      }
    } else {
      grid.append(column);
    }
  }
  QList<int> keyColumns;
  QList<QPair<int, int>> valueColumns;  // grid column, field
  for (int i = 0; i < grid.size(); ++i) {
    // A skipped column keeps its position in grid, so later columns still match the line's fields.
    if (grid[i].field == kSkipColumn) {
      continue;
    }
    const int field = editor.FieldIndex(grid[i].field);
    if (field < 0) {
      return fail(QStringLiteral("The table has no field %1").arg(grid[i].field));
    }
    if (grid[i].marker.isEmpty()) {
      valueColumns.append({i, field});
    } else {
      keyColumns.append(i);
      keyFields.append(field);
    }
  }
  // Constant fields go after the column keys, in the same order as the values appended to key
  // below.
  keyFields += constantFields;
  if (keyFields.isEmpty()) {
    // Without a key every line would land on the first record.
    return fail(QStringLiteral("No key column is chosen"));
  }
  // Joining with U+001F keeps ("a", "bc") and ("ab", "c") apart, as long as no part holds that
  // character.
  const QChar unit(0x1F);
  QHash<QString, int> firstRecord;
  // Going from the last record to the first, later inserts overwrite earlier ones, so a key shared
  // by records 2 and 5 maps to record 2. Keys compare as text: an integer 7 matches "7" but not
  // "07".
  for (int record = editor.RecordCount() - 1; record >= 0; --record) {
    QStringList key;
    for (int field : keyFields) {
      key.append(editor.Value(record, field).toString());
    }
    firstRecord.insert(key.join(unit), record);
  }
  outcome.started = true;
  for (int number = 0; number < lines.size(); ++number) {
    // Progress counts physical lines; number jumps ahead over the lines joined into one record.
    if (!dbtools::GoOn(step, number, lines.size())) {
      return Cancel(editor, outcome);
    }
    QString line = lines[number];
    if (line.trimmed().isEmpty()) {
      continue;
    }
    // A quoted value may hold line breaks: the record goes on in the lines
    // after it, and is reported by the line it starts on.
    const int first = number;
    std::optional<QString> unreadableWhy;
    if (const auto why = unreadable.constFind(number); why != unreadable.cend()) {
      unreadableWhy = *why;
    }
    // Lines are joined with lineEnd until the quotes close or the lines run out.
    while (number + 1 < lines.size() && EndsInsideQuotes(line, separator)) {
      ++number;
      line += lineEnd + lines[number];
      if (const auto why = unreadable.constFind(number);
          why != unreadable.cend() && !unreadableWhy) {
        unreadableWhy = *why;
      }
    }
    if (unreadableWhy) {
      outcome.refused << LineRefusal(first + 1, *unreadableWhy);
      continue;
    }
    // grid.size() counts skipped columns too, so the positions in values match the file.
    const QStringList values = SplitImportLine(line, static_cast<int>(grid.size()), separator);
    QStringList key;
    for (int column : keyColumns) {
      key.append(values[column]);
    }
    key += constants;
    const auto found = firstRecord.constFind(key.join(unit));
    // Several lines with the same key all post to the same record, and the last one wins.
    if (found == firstRecord.cend()) {
      outcome.Skip(QStringLiteral("no record with its key"));
      continue;
    }
    QList<QPair<int, QVariant>> post;
    std::optional<QString> refusal;
    for (const auto& [column, field] : valueColumns) {
      const FieldInfo& info = editor.Fields()[field];
      post.append({field, TextValue(values[column], info.kind)});
      // Only the first refusal of a line is reported, and the whole line is refused, so none of
      // its fields is posted.
      if (const auto why = Unwritable(editor, info, post.last().second); why && !refusal) {
        refusal = QStringLiteral("field %1: %2").arg(info.name, *why);
      }
    }
    if (refusal) {
      outcome.refused << LineRefusal(number + 1, *refusal);
      continue;
    }
    if (!editor.Post(*found, post, &outcome.error)) {
      outcome.ok = false;
      break;
    }
    ++outcome.posted;
  }
  // This is the last chance to cancel before the commit below.
  if (outcome.ok && !dbtools::GoOn(step, lines.size(), lines.size())) {
    return Cancel(editor, outcome);
  }
  if (QString error; !editor.Finish(&error)) {
    outcome.ok = false;
    outcome.error = error;
    outcome.posted = 0;
  }
  return outcome;
}

}  // namespace xylor

// Record-by-record editing of a table model's table and the field tools'
// operations over it.
#include "dbtools/ui/field_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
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
  switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return autoValue ? FieldKind::AutoIncrement : FieldKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
      return FieldKind::Float;
    case QMetaType::Bool:
      return FieldKind::Boolean;
    case QMetaType::QDate:
      return FieldKind::Date;
    case QMetaType::QTime:
      return FieldKind::Time;
    case QMetaType::QDateTime:
      return FieldKind::DateTime;
    case QMetaType::QByteArray:
      return FieldKind::Blob;
    default:
      return FieldKind::String;
  }
}

QString RecordError(int record, const QString& message) {
  return QStringLiteral("Record %1: %2").arg(record + 1).arg(message);
}

}  // namespace

bool IsFillableField(FieldKind kind) {
  return kind != FieldKind::AutoIncrement && kind != FieldKind::Blob;
}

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
    if (const auto found = declared.constFind(f.name().toUpper()); found != declared.cend()) {
      field = *found;
    } else {
      field.kind = KindOfMetaType(f.metaType().id(), f.isAutoValue());
      field.size = field.kind == FieldKind::String && f.length() > 0 ? f.length() : 0;
    }
    field.name = f.name();
    fields.append(field);
  }
  return fields;
}

RecordEditor::~RecordEditor() {
  QString ignored;
  Finish(&ignored);
}

void RecordEditor::Reset() {
  QString ignored;
  Finish(&ignored);
  update_.reset();
  updateFields_.clear();
}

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

  // The model's own statement with the rowid in front keeps its filter and
  // order, so record i here is row i of the grid.
  const QString select = model->query().lastQuery().trimmed();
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
      values_.push_back(rows.value(i + 1));
    }
  }
  if (rows.lastError().isValid()) {
    *error = rows.lastError().text();
    return false;
  }
  return true;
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
  return values_[static_cast<std::size_t>(record) * static_cast<std::size_t>(fields_.size()) +
                 static_cast<std::size_t>(field)];
}

bool RecordEditor::Post(int record, const QList<QPair<int, QVariant>>& values, QString* error) {
  QSqlDatabase db = QSqlDatabase::database(connection_, false);
  if (!inTransaction_) {
    // One transaction for the whole operation: a table file is written once
    // at the commit instead of once per record.
    inTransaction_ = db.transaction();
  }
  if (values.isEmpty()) {
    return true;
  }
  QList<int> fields;
  for (const auto& [field, value] : values) {
    fields.append(field);
  }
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
      update_.reset();
      return false;
    }
  }
  QSqlQuery& query = *update_;
  int bound = 0;
  for (const auto& [field, value] : values) {
    query.bindValue(bound++, value);
  }
  query.bindValue(bound, rowids_[static_cast<std::size_t>(record)]);
  if (!query.exec()) {
    *error = RecordError(record, query.lastError().databaseText().isEmpty()
                                     ? query.lastError().text()
                                     : query.lastError().databaseText());
    return false;
  }
  for (const auto& [field, value] : values) {
    values_[static_cast<std::size_t>(record) * static_cast<std::size_t>(fields_.size()) +
            static_cast<std::size_t>(field)] = value;
  }
  return true;
}

bool RecordEditor::Finish(QString* error) {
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

bool ReadValueFile(const QString& fileName, QStringList* values, QString* error) {
  QFile file(fileName);
  if (!QFileInfo(fileName).isFile()) {
    *error = MissingFileMessage(fileName);
    return false;
  }
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
    return false;
  }
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line is a header
    values->append(FileLineValue(lines[i]));
  }
  return true;
}

}  // namespace

FillOutcome RunFill(RecordEditor& editor, const FillRequest& request) {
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
  QStringList fileValues;
  int length = request.numberLength;
  switch (request.mode) {
    case FillMode::FromFile:
      if (QString error; !ReadValueFile(request.fileName, &fileValues, &error)) {
        return fail(error);
      }
      break;
    case FillMode::NumberInText:
      if (info.kind != FieldKind::String) {
        return fail(QStringLiteral("Field %1 holds no text").arg(info.name));
      }
      if (length <= 0 || (info.size > 0 && length > info.size)) {
        length = info.size;
      }
      if (length <= 0) {
        return fail(QStringLiteral("Give the length of the numbers"));
      }
      break;
    case FillMode::ReplaceText:
      if (request.find.isEmpty()) {
        return outcome;
      }
      if (request.replace.contains(request.find)) {
        // Each search starts again from the beginning: this would never end.
        return fail(QStringLiteral("The replacement \"%1\" contains the searched text \"%2\"")
                        .arg(request.replace, request.find));
      }
      break;
    default:
      break;
  }
  const int start = std::max(0, request.startRecord);
  for (int record = start; record < editor.RecordCount(); ++record) {
    const qint64 k = record - start;
    const QVariant& current = editor.Value(record, field);
    QVariant value;
    switch (request.mode) {
      case FillMode::Erase:
      case FillMode::Constant: {
        if (request.onlyZero && !IsZero(current, info.kind)) {
          continue;
        }
        value =
            TextValue(request.mode == FillMode::Erase ? QString() : request.constant, info.kind);
        break;
      }
      case FillMode::Series:
        value = request.from + k * request.step;
        break;
      case FillMode::FromFile:
        if (k >= fileValues.size()) {
          record = editor.RecordCount();
          continue;
        }
        value = TextValue(fileValues[k], info.kind);
        break;
      case FillMode::NumberInText: {
        const QString text = current.toString();
        const std::optional<QString> padded = PadNumberText(text, length, request.numberFill);
        if (!padded || *padded == text) {
          continue;
        }
        value = *padded;
        break;
      }
      case FillMode::ReplaceText: {
        const QString text = current.toString();
        const QString replaced = ReplaceRepeatedly(text, request.find, request.replace);
        if (replaced == text) {
          continue;
        }
        value = replaced;
        break;
      }
    }
    if (!editor.Post(record, {{field, value}}, &outcome.error)) {
      outcome.ok = false;
      break;
    }
    ++outcome.posted;
  }
  if (QString error; !editor.Finish(&error)) {
    outcome.ok = false;
    outcome.error = error;
    outcome.posted = 0;
  }
  return outcome;
}

QStringList SplitImportLine(const QString& line, int count, QChar separator) {
  QStringList values;
  QString rest = line.trimmed();
  const bool blank = separator == QLatin1Char(' ');
  for (int i = 0; i < count; ++i) {
    const qsizetype at = i + 1 < count ? rest.indexOf(separator) : -1;
    if (at < 0) {
      values.append(rest);
      rest.clear();
      continue;
    }
    values.append(rest.left(at));
    qsizetype next = at + 1;
    while (blank && next < rest.size() && rest[next] == QLatin1Char(' ')) {
      ++next;
    }
    rest = rest.mid(next);
  }
  return values;
}

FillOutcome ImportTextLines(RecordEditor& editor, const QList<ImportColumn>& columns,
                            QChar separator, const QStringList& lines) {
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
  keyFields += constantFields;
  if (keyFields.isEmpty()) {
    // Without a key every line would land on the first record.
    return fail(QStringLiteral("No key column is chosen"));
  }
  const QChar unit(0x1F);
  QHash<QString, int> firstRecord;
  for (int record = editor.RecordCount() - 1; record >= 0; --record) {
    QStringList key;
    for (int field : keyFields) {
      key.append(editor.Value(record, field).toString());
    }
    firstRecord.insert(key.join(unit), record);
  }
  for (const QString& line : lines) {
    if (line.trimmed().isEmpty()) {
      continue;
    }
    const QStringList values = SplitImportLine(line, static_cast<int>(grid.size()), separator);
    QStringList key;
    for (int column : keyColumns) {
      key.append(values[column]);
    }
    key += constants;
    const auto found = firstRecord.constFind(key.join(unit));
    if (found == firstRecord.cend()) {
      continue;
    }
    QList<QPair<int, QVariant>> post;
    for (const auto& [column, field] : valueColumns) {
      post.append({field, TextValue(values[column], editor.Fields()[field].kind)});
    }
    if (!editor.Post(*found, post, &outcome.error)) {
      outcome.ok = false;
      break;
    }
    ++outcome.posted;
  }
  if (QString error; !editor.Finish(&error)) {
    outcome.ok = false;
    outcome.error = error;
    outcome.posted = 0;
  }
  return outcome;
}

}  // namespace xylor

// See copy_layout.h.
#include "dbtools/connections/copy_layout.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "dbtools/connections/query_text.h"
#include "dbtools/formats/value_class.h"

namespace xylor::dbtools {

namespace {

// SQL data types of the ODBC catalog (sql.h), as QSqlField::typeID gives them.
constexpr int kSqlNumeric = 2;
constexpr int kSqlDecimal = 3;
constexpr int kSqlReal = 7;
// The long character types (plain and wide); ColumnHoldsExactly skips its length check for them.
constexpr int kSqlLongVarchar = -1;
constexpr int kSqlWLongVarchar = -10;

constexpr int kMaxFieldWidth = 254;  // a dBase field's width is one byte
constexpr int kMinNumberWidth = 10;  // room for edits beyond the copied values
// The least width a new dBase integer field gets in NewTableField, however few digits the copied
// values have.
constexpr int kDBaseIntegerWidth = 11;

bool IsIntegerType(int id) {
  return ClassOfType(id) == ValueClass::Integer;
}

// Digits before and after the point of a decimal number.
int IntegerDigits(const util::DecimalText& d) {
  // A zero with no digits, or a value under one (point at or below 0), still takes one digit
  // before the point.
  return d.digits.empty() ? 1 : std::max(d.point, 1);
}
int FractionDigits(const util::DecimalText& d) {
  // Clamped at 0, so a point at or past the last digit gives no decimals, never a negative count.
  return std::max(static_cast<int>(d.digits.size()) - d.point, 0);
}

std::optional<util::DecimalText> DecimalOfDouble(double d) {
  // Infinities and NaN have no decimal form, so they compare as no number.
  if (!std::isfinite(d)) {
    return std::nullopt;
  }
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double; 64
  // characters is ample for any double.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, d);
  return util::ParseDecimal(std::string_view(buffer, end.ptr - buffer));
}

std::optional<util::DecimalText> DecimalOfValue(const Value& value) {
  // Reads a value as the table files stored it back into decimal digits, so FileFieldHoldsExactly
  // can compare it with the given value. Alternatives other than integer, double and text give
  // nullopt.
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return util::ParseDecimal(std::to_string(*i));
  }
  if (const auto* d = std::get_if<double>(&value)) {
    return DecimalOfDouble(*d);
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    return util::ParseDecimal(*s);
  }
  return std::nullopt;
}

QString DecimalString(const util::DecimalText& d) {
  // An empty digit list is zero. Other numbers print with exactly their own decimals, so
  // 98765.4321 keeps all four and nothing is rounded or padded; a failed FixedText gives an empty
  // string.
  if (d.digits.empty()) {
    return QStringLiteral("0");
  }
  const int fraction = FractionDigits(d);
  auto text = util::FixedText(d, fraction);
  return text ? QString::fromStdString(*text) : QString();
}

// The type a column's values have in common (Text when they disagree).
FieldType TypeOfValues(const QList<QList<QVariant>>& rows, int column) {
  // Nulls are skipped, so a column with only nulls stays Text.
  FieldType type = FieldType::Text;
  bool first = true;
  for (const auto& row : rows) {
    const QVariant& v = row[column];
    if (!v.isValid() || v.isNull()) {
      continue;
    }
    FieldType t = FieldType::Text;
    const int id = v.metaType().id();
    if (IsIntegerType(id)) {
      t = FieldType::Integer;
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
      t = FieldType::Real;
    } else if (id == QMetaType::Bool) {
      t = FieldType::Logical;
    } else if (id == QMetaType::QDate) {
      t = FieldType::Date;
    } else if (id == QMetaType::QDateTime) {
      t = FieldType::Timestamp;
    } else {
      // Table directories give dates as ISO text; other text stays text,
      // whatever it looks like ("01234" keeps its zero).
      const std::string text = v.toString().toStdString();
      int y, m, d, s, ms;
      if (util::ParseIsoDate(text, &y, &m, &d)) {
        t = FieldType::Date;
      } else if (text.size() > 10 && util::ParseIsoTimestamp(text, &y, &m, &d, &s, &ms)) {
        t = FieldType::Timestamp;
      }
    }
    // The first non-null value sets the type. A later Integer against Real widens to Real (1 then
    // 2.5 gives Real). Any other disagreement gives Text, and Text then stays, since no later type
    // can replace it (1 then "a" then 2 gives Text).
    if (first) {
      type = t;
      first = false;
    } else if (t != type) {
      const bool numeric = (t == FieldType::Integer || t == FieldType::Real) &&
                           (type == FieldType::Integer || type == FieldType::Real);
      type = numeric ? FieldType::Real : FieldType::Text;
    }
  }
  return type;
}

// Widths a column's values need: text characters; digits with sign and point
// for numbers, and the digits after the point.
void FitToValues(const QList<QList<QVariant>>& rows, int column, FieldDef* field) {
  int width = 0;
  int integerWidth = 0;
  int decimals = 0;
  for (const auto& row : rows) {
    const QVariant& v = row[column];
    if (!v.isValid() || v.isNull()) {
      continue;
    }
    // Text width counts the characters of the value's string form; nothing else is measured for
    // text.
    if (field->type == FieldType::Text) {
      width = std::max(width, static_cast<int>(v.toString().size()));
      continue;
    }
    // Values that are no number, and dates or logicals, give no decimal form and add nothing, so
    // those fields keep width 0.
    if (const auto d = DecimalOf(v)) {
      // A minus sign takes one place: -12.5 needs 3, 3.125 needs 1.
      integerWidth = std::max(integerWidth, IntegerDigits(*d) + (d->negative ? 1 : 0));
      decimals = std::max(decimals, FractionDigits(*d));
    }
  }
  if (field->type == FieldType::Text) {
    field->width = std::max(width, 1);
  } else if (field->type == FieldType::Integer) {
    field->width = std::max(integerWidth, 1);
  } else if (field->type == FieldType::Real) {
    // A real column stays one even when its values are whole numbers, with
    // room for cents.
    field->decimals = std::max(decimals, 2);
    // Integer part, point, decimals: -12.5 and 3.125 give 3 + 1 + 3 = 7; whole numbers 5 and 100
    // give 3 + 1 + 2 = 6.
    field->width = std::max(integerWidth, 1) + 1 + field->decimals;
  }
}

// The layout a server column declares; false when it declares none.
bool FromServerField(const QSqlField& column, FieldDef* field) {
  const int id = column.metaType().id();
  const int length = column.length();
  // dBase widths count the sign and the point; the catalog's lengths are
  // digits.
  if (IsIntegerType(id)) {
    field->type = FieldType::Integer;
    // A length of 0 leaves width 0, so SourceLayout fits the width to the values.
    field->width = length > 0 ? length + 1 : 0;
    return true;
  }
  if (id == QMetaType::Double || id == QMetaType::Float) {
    // Only NUMERIC and DECIMAL have a fixed scale; QSqlField::precision carries that scale and
    // length the total digits.
    const bool exact = column.typeID() == kSqlNumeric || column.typeID() == kSqlDecimal;
    if (exact && length > 0) {
      const int decimals = std::max(column.precision(), 0);
      field->type = decimals > 0 ? FieldType::Real : FieldType::Integer;
      field->decimals = decimals;
      // Room for sign and point: NUMERIC(10,2) becomes a Real of width 12 with 2 decimals,
      // NUMERIC(8,0) an Integer of width 9. The 'N' lets NewTableField and ServerColumnType keep
      // these widths.
      field->width = decimals > 0 ? length + 2 : length + 1;
      field->nativeType = 'N';
      return true;
    }
    // Approximate floats declare no useful width; it stays 0 and is fitted to the values.
    field->type = FieldType::Real;
    return true;
  }
  switch (id) {
    case QMetaType::QString:
      field->type = FieldType::Text;
      // A length that a dBase field cannot hold, or none, leaves width 0 for the values to decide.
      field->width = length > 0 && length <= kMaxFieldWidth ? length : 0;
      return true;
    case QMetaType::QDate:
      field->type = FieldType::Date;
      return true;
    case QMetaType::QDateTime:
      field->type = FieldType::Timestamp;
      return true;
    case QMetaType::QTime:
      field->type = FieldType::Time;
      return true;
    case QMetaType::Bool:
      field->type = FieldType::Logical;
      return true;
    // Any other meta type declares no layout; the caller then derives the type from the values.
    default:
      return false;
  }
}

// The connection a query runs on, by its driver.
QString ConnectionOf(const QSqlQuery& query) {
  // The connection is found by comparing driver objects; the first name whose driver is the
  // query's wins, and no match gives an empty name. database(name, false) does not open anything.
  const QSqlDriver* driver = query.driver();
  for (const QString& name : QSqlDatabase::connectionNames()) {
    if (QSqlDatabase::database(name, false).driver() == driver) {
      return name;
    }
  }
  return QString();
}

bool IsDBaseType(char native) {
  // The native dBase type letters that NewTableField copies unchanged into a new dBase file.
  return native == 'C' || native == 'N' || native == 'F' || native == 'D' || native == 'L';
}

}  // namespace

std::optional<util::DecimalText> DecimalOf(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  const int id = value.metaType().id();
  if (id == QMetaType::Bool) {
    // A logical counts as the number 1 or 0.
    return util::ParseDecimal(value.toBool() ? "1" : "0");
  }
  if (IsIntegerType(id)) {
    // Integers go through their decimal text, so every digit of a 64-bit value is kept.
    return util::ParseDecimal(value.toString().toStdString());
  }
  if (id == QMetaType::Float) {
    // Formatted as a float, not widened to double, so 0.1f gives "0.1" rather than the double
    // expansion of the same bits.
    const float f = value.toFloat();
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, f);
    return util::ParseDecimal(std::string_view(buffer, end.ptr - buffer));
  }
  if (id == QMetaType::Double) {
    return DecimalOfDouble(value.toDouble());
  }
  if (id == QMetaType::QString || id == QMetaType::QByteArray) {
    return util::ParseDecimal(value.toString().toStdString());
  }
  return std::nullopt;
}

Value ToTableValue(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return Value{};
  }
  const int id = value.metaType().id();
  if (id == QMetaType::Bool) {
    // Logicals go to the files as 1 or 0.
    return std::int64_t{value.toBool() ? 1 : 0};
  }
  if (IsIntegerType(id)) {
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    if (ok) {
      return std::int64_t{n};
    }
    // An integer that does not fit a qlonglong, such as a large unsigned value, is passed as text
    // so no digit is lost.
    return value.toString().toStdString();
  }
  if (id == QMetaType::Double || id == QMetaType::Float) {
    return value.toDouble();
  }
  if (id == QMetaType::QDate) {
    return value.toDate().toString(Qt::ISODate).toStdString();
  }
  if (id == QMetaType::QDateTime) {
    // Timestamps keep their milliseconds in the text.
    return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
  }
  if (id == QMetaType::QTime) {
    return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
  }
  return value.toString().toStdString();
}

QList<FieldDef> SourceLayout(const QSqlQuery& query, const QList<QList<QVariant>>& rows) {
  const QSqlRecord record = query.record();
  // Both table directories and SQLite database files run on the SQLite driver. ConnectionOf then
  // finds the connection that TableFilePath resolves table names against; a plain SQLite file
  // finds no table file for them.
  const bool tableFiles =
      query.driver() != nullptr && query.driver()->dbmsType() == QSqlDriver::SQLite;
  const QString connection = tableFiles ? ConnectionOf(query) : QString();
  // Each table file is loaded at most once per call. A failed load stays cached as nullopt, so it
  // is not retried for the file's other columns.
  std::map<QString, std::optional<TableContent>> files;  // by table name
  QList<FieldDef> layout;
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField column = record.field(i);
    FieldDef field;
    bool known = false;
    if (!connection.isEmpty() && !column.tableName().isEmpty()) {
      // try_emplace inserts an empty entry only for a table name not seen before; added tells
      // whether to load it.
      auto [place, added] = files.try_emplace(column.tableName());
      if (added) {
        QString error;
        const QString path = TableFilePath(connection, column.tableName(), &error);
        TableContent content;
        std::string message;
        if (!path.isEmpty() && LoadTableFile(path.toStdString(), &content, &message)) {
          place->second = std::move(content);
        }
      }
      if (place->second) {
        for (const FieldDef& f : place->second->fields) {
          // Columns are matched to file fields by name, ignoring letter case; the first match
          // wins.
          if (QString::fromStdString(f.name).compare(column.name(), Qt::CaseInsensitive) == 0) {
            field = f;
            known = true;
            // Only dBase widths count digits and characters; Paradox numbers
            // give bytes, text tables nothing.
            const bool widths =
                place->second->format == TableFormat::DBase ||
                (place->second->format == TableFormat::Paradox && f.type == FieldType::Text);
            if (!widths) {
              field.width = 0;
              field.decimals = 0;
              field.nativeType = 0;
            }
            break;
          }
        }
      }
    }
    // SQLite columns that are not from a table file are not asked for a declared layout; only the
    // values decide theirs.
    if (!known && !tableFiles) {
      known = FromServerField(column, &field);
    }
    if (!known) {
      field.type = TypeOfValues(rows, i);
    }
    // The name is always the query's, even when the file's field was matched in another case.
    field.name = column.name().toStdString();
    // A width still 0 here (unknown or dropped) is fitted to the values; a known width is kept as
    // declared.
    if (field.width == 0) {
      FitToValues(rows, i, &field);
    }
    layout << field;
  }
  return layout;
}

FieldDef NewTableField(TableFormat format, const FieldDef& source) {
  // A field read from a dBase file, and not a memo, is copied whole; only the width is capped at
  // one byte.
  if (format == TableFormat::DBase && IsDBaseType(source.nativeType) &&
      source.type != FieldType::Memo) {
    FieldDef field = source;
    field.width = std::min(field.width, kMaxFieldWidth);
    return field;
  }
  FieldDef field = DefaultFieldFor(format, source.name, source.type);
  if (format == TableFormat::DBase) {
    switch (source.type) {
      case FieldType::Text:
        // Text needs at least one character.
        field.width = std::clamp(source.width, 1, kMaxFieldWidth);
        break;
      case FieldType::Integer:
        field.width = std::clamp(source.width, kDBaseIntegerWidth, kMaxFieldWidth);
        break;
      case FieldType::Real:
        // A real gets at least one decimal. Width 7 with 3 decimals becomes max(7, 5) = 7, then is
        // clamped up to 10.
        field.decimals = std::max(source.decimals, 1);
        field.width =
            std::clamp(std::max(source.width, field.decimals + 2), kMinNumberWidth, kMaxFieldWidth);
        break;
      default:
        break;
    }
  } else if (format == TableFormat::Paradox) {
    if (source.type == FieldType::Text && source.width > 0) {
      // Paradox caps text at 255 characters.
      field.width = std::min(source.width, 255);
    } else if (source.type == FieldType::Integer && source.width > 10) {
      // Wider than a long integer: a number holds 15 digits, text every one.
      field = DefaultFieldFor(format, source.name,
                              source.width <= 15 ? FieldType::Real : FieldType::Text);
      if (field.type == FieldType::Text) {
        field.width = std::min(source.width, 255);
      }
    }
  }
  return field;
}

QString ServerColumnType(const FieldDef& source, QSqlDriver::DbmsType dbms) {
  const bool mssql = dbms == QSqlDriver::MSSqlServer;
  switch (source.type) {
    case FieldType::Integer:
      // Widths over 18 become NUMERIC with at most 38 digits; width 12 gives BIGINT, width 9
      // INTEGER.
      if (source.width > 18) {
        return QStringLiteral("NUMERIC(%1,0)").arg(std::min(source.width, 38));
      }
      return source.width > 9 ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    case FieldType::Real:
      if (source.nativeType == 'N' || source.nativeType == 'F') {
        const int decimals = std::clamp(source.decimals, 0, 37);
        // Width minus one for the point, with at least one digit before it: a dBase N field of
        // width 12 with 2 decimals gives NUMERIC(11,2).
        const int digits = std::clamp(source.width - 1, decimals + 1, 38);
        return QStringLiteral("NUMERIC(%1,%2)").arg(digits).arg(decimals);
      }
      return mssql ? QStringLiteral("FLOAT") : QStringLiteral("DOUBLE PRECISION");
    case FieldType::Date:
      return QStringLiteral("DATE");
    case FieldType::Timestamp:
      return mssql ? QStringLiteral("DATETIME2") : QStringLiteral("TIMESTAMP");
    case FieldType::Time:
      return QStringLiteral("TIME");
    case FieldType::Logical:
      return mssql ? QStringLiteral("BIT") : QStringLiteral("BOOLEAN");
    case FieldType::Blob:
      return mssql                            ? QStringLiteral("VARBINARY(MAX)")
             : dbms == QSqlDriver::PostgreSQL ? QStringLiteral("BYTEA")
                                              : QStringLiteral("BLOB");
    case FieldType::Text:
      // A width of 0 or above 4000 falls through to the unbounded text type that memos get.
      if (source.width > 0 && source.width <= 4000) {
        return (mssql ? QStringLiteral("NVARCHAR(%1)") : QStringLiteral("VARCHAR(%1)"))
            .arg(source.width);
      }
      [[fallthrough]];
    case FieldType::Memo:
      break;
  }
  return mssql ? QStringLiteral("NVARCHAR(MAX)") : QStringLiteral("TEXT");
}

bool FileFieldHoldsExactly(const TableContent& content, std::size_t field, const QVariant& value,
                           QString* why) {
  // The value is coerced on a copy, as the file would store it, so given stays for the comparison.
  const Value given = ToTableValue(value);
  Value stored = given;
  std::string error;
  if (!CoerceValue(content, field, &stored, &error)) {
    QString text = QString::fromStdString(error);
    const QString prefix =
        QStringLiteral("Field %1: ").arg(QString::fromStdString(content.fields[field].name));
    // The field's name prefix is cut from the coercion error, since the caller names the record
    // and the field itself.
    if (text.startsWith(prefix)) {
      text.remove(0, prefix.size());
    }
    *why = text;
    return false;
  }
  const FieldType type = content.fields[field].type;
  // Once coercion succeeds, only numbers can still change, by rounding or lost digits.
  if (type != FieldType::Integer && type != FieldType::Real) {
    return true;
  }
  const auto wanted = DecimalOf(value);
  const auto kept = DecimalOfValue(stored);
  // The digits are compared, not the text: 98765.4321 kept as 98765.43 is refused. When either
  // side has no decimal form, the value is accepted.
  if (wanted && kept && !(*wanted == *kept)) {
    *why = QStringLiteral("%1 would be stored as %2")
               .arg(DecimalString(*wanted), DecimalString(*kept));
    return false;
  }
  return true;
}

bool ColumnHoldsExactly(const QSqlField& column, const QVariant& value, QString* why) {
  if (!value.isValid() || value.isNull()) {
    // A null fits any column.
    return true;
  }
  const int id = column.metaType().id();
  if (IsIntegerType(id) || id == QMetaType::Double || id == QMetaType::Float) {
    const auto wanted = DecimalOf(value);
    if (!wanted) {
      return true;  // not a number: the server refuses it with its own message
    }
    const QString text = DecimalString(*wanted);
    const int fraction = FractionDigits(*wanted);
    // Digits before the point; zero counts none.
    const int integer = wanted->digits.empty() ? 0 : std::max(wanted->point, 0);
    if (IsIntegerType(id)) {
      if (fraction > 0) {
        *why = QStringLiteral("%1 is no whole number; the column holds whole numbers").arg(text);
        return false;
      }
      bool ok = false;
      const qlonglong n = text.toLongLong(&ok);
      // The range follows the column's meta type: 16-bit, 64-bit, or otherwise 32-bit. So 40000 is
      // refused by a Short column.
      const qlonglong limit = id == QMetaType::Short || id == QMetaType::UShort ? 32767
                              : id == QMetaType::LongLong || id == QMetaType::ULongLong
                                  ? std::numeric_limits<qlonglong>::max()
                                  : 2147483647;
      if (!ok || n > limit || n < -limit) {
        *why = QStringLiteral("%1 is beyond the column's range").arg(text);
        return false;
      }
      return true;
    }
    if (column.typeID() == kSqlNumeric || column.typeID() == kSqlDecimal) {
      const int scale = std::max(column.precision(), 0);
      const int digits = column.length();
      // NUMERIC(5,2) refuses 12.345 for its three decimals, and 1234.5 for its four integer
      // digits, over 5 - 2 = 3.
      if (fraction > scale) {
        *why = QStringLiteral("%1 has more decimals than the column's %2").arg(text).arg(scale);
        return false;
      }
      if (digits > 0 && integer > digits - scale) {
        *why = QStringLiteral("%1 has more digits than the column's NUMERIC(%2,%3)")
                   .arg(text)
                   .arg(digits)
                   .arg(scale);
        return false;
      }
      return true;
    }
    const bool single = column.typeID() == kSqlReal;
    // SQL REAL is single precision, so the value is rounded through a float; other approximate
    // types go through a double. A number with more significant digits than that type keeps reads
    // back different and is refused.
    const QVariant held = single ? QVariant(value.toFloat()) : QVariant(value.toDouble());
    const auto kept = DecimalOf(held);
    if (!kept || !(*kept == *wanted)) {
      *why = QStringLiteral("%1 would be stored as %2")
                 .arg(text, kept ? DecimalString(*kept) : QStringLiteral("?"));
      return false;
    }
    return true;
  }
  // Long text types (PostgreSQL's text, MS SQL's MAX) report a length
  // they do not enforce.
  const bool longText = column.typeID() == kSqlLongVarchar || column.typeID() == kSqlWLongVarchar;
  // The length is only checked when the value itself is text; other values are converted by the
  // server.
  if (id == QMetaType::QString && !longText && column.length() > 0 &&
      value.metaType().id() == QMetaType::QString && value.toString().size() > column.length()) {
    *why =
        QStringLiteral("the text is longer than the column's %1 characters").arg(column.length());
    return false;
  }
  if (id == QMetaType::QDate) {
    const QString text = value.toString();
    const QDateTime t = value.toDateTime();
    // A datetime value counts as having a time unless it is exactly midnight. Text is checked from
    // the 12th character on, where the time follows the date and a separator, so a date followed
    // by 00:00:00 passes and one followed by 12:30:00 is refused.
    const bool withTime = value.metaType().id() == QMetaType::QDateTime
                              ? t.time() != QTime(0, 0)
                              : text.size() > 10 && !text.mid(10).trimmed().isEmpty() &&
                                    QTime::fromString(text.mid(11, 8), Qt::ISODate) != QTime(0, 0);
    if (withTime) {
      *why = QStringLiteral("%1 has a time of day; the column holds dates only").arg(text);
      return false;
    }
  }
  return true;
}

}  // namespace xylor::dbtools

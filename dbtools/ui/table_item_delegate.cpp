// See table_item_delegate.h.
#include "dbtools/ui/table_item_delegate.h"

#include "dbtools/connections/record_table_model.h"
#include "dbtools/formats/value_class.h"

#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QSqlTableModel>
#include <QTime>

#include <cmath>

namespace xylor {
namespace {

using dbtools::FieldDef;
using dbtools::FieldType;

// Dynamic property name under which setEditorData stores the editor's starting text or check
// state. setModelData compares against it and writes nothing when the value is unchanged.
constexpr char kOriginal[] = "originalText";

// The field definition is available only from a RecordTableModel. Any other model gives nullopt,
// and callers then judge by the value's type alone.
std::optional<FieldDef> FieldOf(const QModelIndex& index) {
  const auto* model = qobject_cast<const dbtools::RecordTableModel*>(index.model());
  return model != nullptr ? model->FieldDefOf(index.column()) : std::nullopt;
}

// Returns a copy of the locale without group separators, so 1234567 is shown without separators
// and reads back through TypedNumber, which refuses group separators.
QLocale PlainLocale(QLocale locale) {
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

// A number kept as its digits ("12345678901234567890", "-0.5") in the
// user's format.
QString LocalDigits(const QString& digits, const QLocale& locale) {
  // Only the point and a leading minus are replaced, so digit strings of any length pass through
  // unchanged. For example, in a locale with a decimal comma "-0.5" becomes "-0,5", with the
  // locale's own negative sign.
  QString text = digits.trimmed();
  text.replace(QLatin1Char('.'), locale.decimalPoint());
  if (text.startsWith(QLatin1Char('-'))) {
    text = locale.negativeSign() + text.mid(1);
  }
  return text;
}

QString RealText(double v, const std::optional<FieldDef>& field, const QLocale& locale) {
  // With declared decimals the value is rounded to them; for example, 2 decimals turn 3.14159 into
  // "3.14".
  if (field && field->decimals > 0) {
    return locale.toString(v, 'f', field->decimals);
  }
  // Every digit the double has: the shortest text that reads back as it.
  const double magnitude = std::fabs(v);
  // Zero and magnitudes from 1e-6 up to but not including 1e15 use fixed notation; smaller or
  // larger ones use exponent form instead of a long run of zeros.
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e15);
  return locale.toString(v, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
}

// Tries the formats from most to least precise and returns the first valid result. When none
// matches, the QDateTime is invalid and CellText falls back to the raw text.
QDateTime IsoTimestamp(const QString& text) {
  for (const char* format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                             "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
    const QDateTime t = QDateTime::fromString(text, QLatin1String(format));
    if (t.isValid()) {
      return t;
    }
  }
  return QDateTime();
}

// Milliseconds appear only when they are not zero: 10:05:00, but 10:05:00.250.
QString TimeText(const QTime& time) {
  return time.toString(time.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz")
                                        : QStringLiteral("HH:mm:ss"));
}

// A number typed in the user's format as digits: "-" (when negative), the
// whole digits without leading zeros, and "." with the fraction digits (their
// trailing zeros dropped) when there are any. The point "." is taken too
// where it is no group separator of the locale.
std::optional<QString> TypedNumber(QString text, const QLocale& locale) {
  // For example, in a locale with a decimal comma and "." as group separator, "-007,50" gives a
  // negative sign, whole "007" and fraction "50". Leading and trailing zeros are then removed, and
  // the result is "-7.5".
  text = text.trimmed();
  bool negative = false;
  // Both the locale's sign and the ASCII sign are accepted, and the full length of whichever
  // matched is skipped.
  if (text.startsWith(locale.negativeSign()) || text.startsWith(QLatin1Char('-'))) {
    negative = true;
    text = text.mid(text.startsWith(locale.negativeSign()) ? locale.negativeSign().size() : 1);
  } else if (text.startsWith(locale.positiveSign()) || text.startsWith(QLatin1Char('+'))) {
    text = text.mid(text.startsWith(locale.positiveSign()) ? locale.positiveSign().size() : 1);
  }
  QString whole;
  QString fraction;
  bool point = false;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A second point is not treated as a point; it falls to the digit test and is refused, so
    // "1.2.3" is not a number. Group separators and any other characters are refused the same way.
    const bool isPoint = text.mid(i).startsWith(locale.decimalPoint()) ||
                         (c == QLatin1Char('.') && locale.groupSeparator() != QLatin1String("."));
    if (isPoint && !point) {
      point = true;
      // Skips the rest of a decimal point that is more than one character long; the loop's ++i
      // takes the last step.
      i += (text.mid(i).startsWith(locale.decimalPoint()) ? locale.decimalPoint().size() : 1) - 1;
    } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      (point ? fraction : whole) += c;
    } else {
      return std::nullopt;
    }
  }
  // A lone sign or point has no digits and is refused.
  if (whole.isEmpty() && fraction.isEmpty()) {
    return std::nullopt;
  }
  while (whole.size() > 1 && whole.startsWith(QLatin1Char('0'))) {
    whole.remove(0, 1);
  }
  if (whole.isEmpty()) {
    whole = QStringLiteral("0");
  }
  while (fraction.endsWith(QLatin1Char('0'))) {
    fraction.chop(1);
  }
  // A negative zero loses its sign: "-0,00" gives "0".
  const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
  return (negative && !zero ? QStringLiteral("-") : QString()) + whole +
         (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

// Builds the field's layout for error messages; for example, width 8 with 2 decimals gives "8
// digits with 2 decimals".
QString FieldLayout(const FieldDef& field) {
  return field.decimals > 0
             ? QStringLiteral("%1 digits with %2 decimals").arg(field.width).arg(field.decimals)
             : QStringLiteral("%1 digits").arg(field.width);
}

// Integer cells refuse fractions, and dBase N/F fields must pass DBaseNumberFit. Integers become
// qlonglong, or stay a digit string for a field when they exceed 64 bits. Reals for a field stay
// as exact digits; without a field they become a double, which is refused when it is not finite.
// current plays no part.
std::optional<QVariant> NumberValue(const QString& text, CellKind kind, const QVariant& current,
                                    const std::optional<FieldDef>& field, const QLocale& locale,
                                    QString* error) {
  const std::optional<QString> number = TypedNumber(text, locale);
  if (!number) {
    *error = QStringLiteral("\"%1\" is not a number").arg(text);
    return std::nullopt;
  }
  const int point = number->indexOf(QLatin1Char('.'));
  // Decimals are counted on the normalised digits, so trailing zeros never count. For example,
  // "3,0" becomes "3" with 0 decimals and is accepted in an integer cell.
  const int decimals = point < 0 ? 0 : static_cast<int>(number->size()) - point - 1;
  if (kind == CellKind::Integer && decimals > 0) {
    *error = QStringLiteral("\"%1\" is not a whole number").arg(text);
    return std::nullopt;
  }
  // The fit check runs only for a field with a positive width and native type N or F.
  if (field && field->width > 0 && (field->nativeType == 'N' || field->nativeType == 'F')) {
    // A dBase number: its digits, the point and the sign share the width;
    // the file writer refuses the same.
    switch (dbtools::DBaseNumberFit(*field, number->toStdString())) {
      case dbtools::NumberFit::TooManyDecimals:
        *error = QStringLiteral("\"%1\" has more decimals than the field's %2")
                     .arg(text)
                     .arg(field->decimals);
        return std::nullopt;
      case dbtools::NumberFit::TooWide:
      case dbtools::NumberFit::NotANumber:
        *error =
            QStringLiteral("\"%1\" does not fit the field (%2)").arg(text, FieldLayout(*field));
        return std::nullopt;
      case dbtools::NumberFit::Fits:
        break;
    }
  }
  bool ok = false;
  if (kind == CellKind::Integer) {
    const qlonglong v = number->toLongLong(&ok);
    // toLongLong fails beyond the 64-bit range, for example for 12345678901234567890.
    if (ok) {
      return QVariant(v);
    }
    if (field) {
      return QVariant(*number);  // wider than 64 bits: the file keeps the digits
    }
    *error = QStringLiteral("\"%1\" is out of range").arg(text);
    return std::nullopt;
  }
  if (field) {
    return QVariant(*number);  // the file's layer writes the digits as they are
  }
  const double v = number->toDouble(&ok);
  if (!ok || !std::isfinite(v)) {
    *error = QStringLiteral("\"%1\" is out of range").arg(text);
    return std::nullopt;
  }
  Q_UNUSED(current);
  return QVariant(v);
}

// The formats are tried in order: the user's format with a four-digit year, the same with
// one-digit day and month allowed, the locale's short format, and ISO. For example, "dd.MM.yyyy"
// becomes "d.M.yyyy".
std::optional<QDate> TypedDate(const QString& text, const QLocale& locale) {
  // Day and month may be typed with one digit ("1.5.2020").
  QString lenient = UserDateFormat(locale);
  lenient.replace(QLatin1String("dd"), QLatin1String("d"))
      .replace(QLatin1String("MM"), QLatin1String("M"));
  for (const QString& format :
       {UserDateFormat(locale), lenient, locale.dateFormat(QLocale::ShortFormat),
        QStringLiteral("yyyy-MM-dd")}) {
    const QDate d = locale.toDate(text, format);
    if (d.isValid()) {
      return d;
    }
  }
  return std::nullopt;
}

// Hours may have one digit; seconds and milliseconds are optional.
std::optional<QTime> TypedTime(const QString& text) {
  for (const char* format : {"H:mm:ss.zzz", "H:mm:ss", "H:mm"}) {
    const QTime t = QTime::fromString(text, QLatin1String(format));
    if (t.isValid()) {
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace

// A field's declared type decides the kind, with memo and blob fields read-only. Without a field,
// the class of the value's meta type decides, and text is the default.
CellKind CellKindOf(const QVariant& value, const std::optional<FieldDef>& field) {
  if (field) {
    switch (field->type) {
      case FieldType::Text:
        return CellKind::Text;
      case FieldType::Integer:
        return CellKind::Integer;
      case FieldType::Real:
        return CellKind::Real;
      case FieldType::Date:
        return CellKind::Date;
      case FieldType::Timestamp:
        return CellKind::Timestamp;
      case FieldType::Time:
        return CellKind::Time;
      case FieldType::Logical:
        return CellKind::Logical;
      case FieldType::Memo:
      case FieldType::Blob:
        return CellKind::ReadOnly;
    }
  }
  switch (dbtools::ClassOfType(value.metaType().id())) {
    case dbtools::ValueClass::Integer:
      return CellKind::Integer;
    case dbtools::ValueClass::Real:
      return CellKind::Real;
    case dbtools::ValueClass::Date:
      return CellKind::Date;
    case dbtools::ValueClass::DateTime:
      return CellKind::Timestamp;
    case dbtools::ValueClass::Time:
      return CellKind::Time;
    case dbtools::ValueClass::Boolean:
      return CellKind::Logical;
    case dbtools::ValueClass::Bytes:
      return CellKind::ReadOnly;
    case dbtools::ValueClass::Text:
      break;
  }
  return CellKind::Text;
}

// A short format with a two-digit year is widened to four digits, for example "dd.MM.yy" to
// "dd.MM.yyyy", so dates are shown and read back with the full year.
QString UserDateFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::ShortFormat);
  if (!format.contains(QLatin1String("yyyy"))) {
    format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  }
  return format;
}

QString CellText(const QVariant& value, const std::optional<FieldDef>& field,
                 const QLocale& userLocale) {
  // A null value shows as empty, whatever its kind.
  if (value.isNull()) {
    return QString();
  }
  const QLocale locale = PlainLocale(userLocale);
  switch (CellKindOf(value, field)) {
    case CellKind::Integer:
    case CellKind::Real:
      switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
          return RealText(value.toDouble(), field, locale);
        case QMetaType::QString:
          return LocalDigits(value.toString(), locale);
        case QMetaType::ULongLong:
          return locale.toString(value.toULongLong());
        default:
          return locale.toString(value.toLongLong());
      }
    case CellKind::Date: {
      // A date stored as text is read from its first ten characters as ISO; for example,
      // "2020-05-01 00:00:00" gives 1 May 2020.
      const QDate d = value.metaType().id() == QMetaType::QString
                          ? QDate::fromString(value.toString().left(10), Qt::ISODate)
                          : value.toDate();
      return d.isValid() ? locale.toString(d, UserDateFormat(locale)) : value.toString();
    }
    case CellKind::Timestamp: {
      const QDateTime t = value.metaType().id() == QMetaType::QString
                              ? IsoTimestamp(value.toString())
                              : value.toDateTime();
      return t.isValid() ? locale.toString(t.date(), UserDateFormat(locale)) + QLatin1Char(' ') +
                               TimeText(t.time())
                         : value.toString();
    }
    case CellKind::Time: {
      const QTime t = value.metaType().id() == QMetaType::QString
                          ? TypedTime(value.toString()).value_or(QTime())
                          : value.toTime();
      return t.isValid() ? TimeText(t) : value.toString();
    }
    // A logical cell has no text: initStyleOption draws it as a check indicator.
    case CellKind::Logical:
      return QString();
    case CellKind::ReadOnly:
      return value.metaType().id() == QMetaType::QByteArray
                 ? QStringLiteral("(%1 bytes)").arg(value.toByteArray().size())
                 : value.toString();
    case CellKind::Text:
      break;
  }
  return value.toString();
}

// Text is stored untrimmed; every other kind is trimmed first. With a field, or when the current
// value is a string, dates and times are written as ISO text; otherwise they are written as QDate,
// QDateTime or QTime.
std::optional<QVariant> CellValueOf(const QString& typed, const QVariant& current,
                                    const std::optional<FieldDef>& field, const QLocale& locale,
                                    QString* error) {
  const QString text = typed.trimmed();
  const CellKind kind = CellKindOf(current, field);
  if (kind == CellKind::Text) {
    return QVariant(typed);  // text is stored as typed, blanks and all
  }
  if (text.isEmpty()) {
    // Returns a null value of the current value's type, so an empty entry clears the cell; for
    // example, an empty integer cell gets a null integer.
    return QVariant(current.metaType());
  }
  switch (kind) {
    case CellKind::Integer:
    case CellKind::Real:
      return NumberValue(text, kind, current, field, locale, error);
    case CellKind::Date: {
      const std::optional<QDate> d = TypedDate(text, locale);
      if (!d) {
        *error =
            QStringLiteral("\"%1\" is not a date of the form %2").arg(text, UserDateFormat(locale));
        return std::nullopt;
      }
      return field || current.metaType().id() == QMetaType::QString
                 ? QVariant(d->toString(Qt::ISODate))
                 : QVariant(*d);
    }
    case CellKind::Timestamp: {
      // The date and time are split at the first blank, and a date alone means midnight. For
      // example, "1.5.2020 8:30" gives the date 1.5.2020 at 08:30.
      const int blank = static_cast<int>(text.indexOf(QLatin1Char(' ')));
      const std::optional<QDate> d = TypedDate(blank < 0 ? text : text.left(blank), locale);
      const std::optional<QTime> t =
          blank < 0 ? std::optional<QTime>(QTime(0, 0)) : TypedTime(text.mid(blank + 1).trimmed());
      if (!d || !t) {
        *error = QStringLiteral("\"%1\" is not a date and time of the form %2 HH:mm:ss")
                     .arg(text, UserDateFormat(locale));
        return std::nullopt;
      }
      const QDateTime stamp(*d, *t);
      if (field || current.metaType().id() == QMetaType::QString) {
        return QVariant(stamp.toString(t->msec() != 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                      : QStringLiteral("yyyy-MM-dd HH:mm:ss")));
      }
      return QVariant(stamp);
    }
    case CellKind::Time: {
      const std::optional<QTime> t = TypedTime(text);
      if (!t) {
        *error = QStringLiteral("\"%1\" is not a time of day of the form HH:mm:ss").arg(text);
        return std::nullopt;
      }
      return field || current.metaType().id() == QMetaType::QString ? QVariant(TimeText(*t))
                                                                    : QVariant(*t);
    }
    case CellKind::ReadOnly:
      *error = QStringLiteral("fields of this type cannot be edited here");
      return std::nullopt;
    case CellKind::Logical:
    case CellKind::Text:
      break;
  }
  return QVariant(typed);
}

// A logical cell shows a check indicator, partly checked when null, and no text. Every other cell
// shows CellText in the user's locale, with numbers right-aligned.
void TableItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const QVariant value = index.data(Qt::EditRole);
  const std::optional<FieldDef> field = FieldOf(index);
  const CellKind kind = CellKindOf(value, field);
  if (kind == CellKind::Logical) {
    option->features |= QStyleOptionViewItem::HasCheckIndicator;
    option->checkState = value.isNull()   ? Qt::PartiallyChecked
                         : value.toBool() ? Qt::Checked
                                          : Qt::Unchecked;
    option->text.clear();
    return;
  }
  option->text = CellText(value, field, QLocale());
  if (kind == CellKind::Integer || kind == CellKind::Real) {
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  }
}

QWidget* TableItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  const CellKind kind = CellKindOf(value, FieldOf(index));
  // Read-only kinds get no editor, so memo, blob and byte cells cannot be edited in place.
  if (kind == CellKind::ReadOnly) {
    return nullptr;
  }
  if (kind == CellKind::Logical) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QStringLiteral("CellCheckBox"));
    box->setAutoFillBackground(true);
    return box;
  }
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("CellEditor"));
  edit->setFrame(false);
  if (kind == CellKind::Integer || kind == CellKind::Real) {
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  Q_UNUSED(option);
  return edit;
}

void TableItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* box = qobject_cast<QCheckBox*>(editor)) {
    // An empty logical is the third state, so leaving it so writes nothing.
    box->setTristate(value.isNull());
    box->setCheckState(value.isNull()   ? Qt::PartiallyChecked
                       : value.toBool() ? Qt::Checked
                                        : Qt::Unchecked);
    // The starting state is stored as an int so that setModelData can tell whether the user
    // changed it.
    box->setProperty(kOriginal, static_cast<int>(box->checkState()));
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    const QString text = CellText(value, FieldOf(index), QLocale());
    edit->setText(text);
    edit->setProperty(kOriginal, text);
  }
}

// Writes a value only when the editor changed. Line-edit text is parsed by CellValueOf; text it
// refuses is reported and nothing is written.
void TableItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
  const QVariant current = index.data(Qt::EditRole);
  const std::optional<FieldDef> field = FieldOf(index);
  QVariant value;
  if (auto* box = qobject_cast<QCheckBox*>(editor)) {
    if (box->property(kOriginal).toInt() == static_cast<int>(box->checkState())) {
      return;
    }
    if (box->checkState() == Qt::PartiallyChecked) {
      value = QVariant(current.metaType());  // back to empty
    } else {
      // A bool value gets a bool; any other type gets 1 or 0.
      value = current.metaType().id() == QMetaType::Bool ? QVariant(box->isChecked())
                                                         : QVariant(box->isChecked() ? 1 : 0);
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    if (edit->text() == edit->property(kOriginal).toString()) {
      return;  // nothing typed: nothing is written
    }
    QString error;
    const std::optional<QVariant> typed =
        CellValueOf(edit->text(), current, field, QLocale(), &error);
    if (!typed) {
      const auto* records = qobject_cast<const dbtools::RecordTableModel*>(model);
      // The record number comes from a RecordTableModel, otherwise the row number counted from 1.
      const qint64 record =
          records != nullptr ? records->RecordNumber(index.row()) : index.row() + 1;
      const QString name = model->headerData(index.column(), Qt::Horizontal).toString();
      // The message names the record, the field's header and the reason, for example "Record 3 was
      // not saved: field PRICE: ...".
      dbtools::ShowMessageLater(
          MessageKind::Error,
          QStringLiteral("Record %1 was not saved: field %2: %3.").arg(record).arg(name, error));
      return;
    }
    value = *typed;
  } else {
    return;
  }
  model->setData(index, value, Qt::EditRole);
}

}  // namespace xylor

// See xlsx_export.h.
#include "dbtools/connections/xlsx_export.h"

#include "dbtools/connections/bulk_step.h"
#include "dbtools/connections/copy_layout.h"

#include "dbtools/formats/table_util.h"
#include "dbtools/formats/value_class.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <xlsxwriter.h>

#include <locale.h>
#include <clocale>
#include <vector>

namespace xylor::dbtools {
namespace {

// libxlsxwriter prints numbers with printf, which follows LC_NUMERIC: in a
// locale with a decimal comma the sheet would get "2,5". For its span, this
// thread's numbers are C's; everything else of the locale stays.
class NumbersWithAPoint {
 public:
  NumbersWithAPoint() {
    if (locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)))) {
      numeric_ = newlocale(LC_NUMERIC_MASK, "C", base);
      if (numeric_ == static_cast<locale_t>(nullptr)) {
        freelocale(base);
      } else {
        previous_ = uselocale(numeric_);
      }
    }
  }
  ~NumbersWithAPoint() {
    if (numeric_ != static_cast<locale_t>(nullptr)) {
      uselocale(previous_);
      freelocale(numeric_);
    }
  }
  NumbersWithAPoint(const NumbersWithAPoint&) = delete;
  NumbersWithAPoint& operator=(const NumbersWithAPoint&) = delete;

 private:
  locale_t numeric_ = static_cast<locale_t>(nullptr);
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

// How a column's cells are written. Table files hand their dates to SQLite as
// ISO text, so a text column whose every value is an ISO date (or date and
// time) is taken as a date column; codes such as "007" stay text.
enum class CellKind { Text, Number, Boolean, Date, DateTime };

bool IsNumberType(int id) {
  const ValueClass kind = ClassOfType(id);
  return kind == ValueClass::Integer || kind == ValueClass::Real;
}

const QRegularExpression& IsoDate() {
  static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  return re;
}
const QRegularExpression& IsoDateTime() {
  static const QRegularExpression re(
      QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[ T]\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?$"));
  return re;
}

CellKind KindOfValue(const QVariant& v) {
  const int id = v.metaType().id();
  if (id == QMetaType::QDate) {
    return CellKind::Date;
  }
  if (id == QMetaType::QDateTime) {
    return CellKind::DateTime;
  }
  if (id == QMetaType::Bool) {
    return CellKind::Boolean;
  }
  if (IsNumberType(id)) {
    // A spreadsheet number is a double: an integer beyond its exact digits
    // stays text, so no digit changes.
    const auto exact = DecimalOf(v);
    const auto held = DecimalOf(QVariant(v.toDouble()));
    return exact && held && *exact == *held ? CellKind::Number : CellKind::Text;
  }
  const QString text = v.toString();
  if (IsoDate().match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid()) {
    return CellKind::Date;
  }
  if (IsoDateTime().match(text).hasMatch() &&
      QDateTime::fromString(QString(text).replace(QLatin1Char(' '), QLatin1Char('T')),
                            Qt::ISODateWithMs)
          .isValid()) {
    return CellKind::DateTime;
  }
  return CellKind::Text;
}

// The dataset's values, row after row, read once through its query: a
// record per row from the model costs more than the sheet itself.
std::vector<QVariant> ReadValues(QSqlQueryModel* dataSet, int rows, int columns) {
  std::vector<QVariant> values;
  values.reserve(static_cast<std::size_t>(rows) * columns);
  QSqlQuery query = dataSet->query();
  int read = 0;
  if (query.isActive() && query.isSelect() && query.first()) {
    do {
      for (int c = 0; c < columns; ++c) {
        values.push_back(query.value(c));
      }
    } while (++read < rows && query.next());
  }
  if (read != rows) {
    // A query that cannot be walked again: the model's own rows.
    values.clear();
    for (int r = 0; r < rows; ++r) {
      const QSqlRecord record = dataSet->record(r);
      for (int c = 0; c < columns; ++c) {
        values.push_back(record.value(c));
      }
    }
  }
  return values;
}

// One kind per column from all its non-null values; mixed columns are text,
// except dates mixed with timestamps.
std::vector<CellKind> ColumnKinds(const std::vector<QVariant>& values, int rows, int columns) {
  std::vector<CellKind> kinds(columns, CellKind::Text);
  std::vector<bool> seen(columns, false);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QVariant& v = values[static_cast<std::size_t>(r) * columns + c];
      if (v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty())) {
        continue;
      }
      const CellKind kind = KindOfValue(v);
      if (!seen[c]) {
        kinds[c] = kind;
        seen[c] = true;
      } else if (kinds[c] != kind) {
        const bool dates = (kinds[c] == CellKind::Date || kinds[c] == CellKind::DateTime) &&
                           (kind == CellKind::Date || kind == CellKind::DateTime);
        kinds[c] = dates ? CellKind::DateTime : CellKind::Text;
      }
    }
  }
  return kinds;
}

lxw_datetime ToLxw(const QDateTime& t) {
  const QDate d = t.date();
  const QTime tm = t.time();
  return lxw_datetime{d.year(),  d.month(),   d.day(),
                      tm.hour(), tm.minute(), tm.second() + tm.msec() / 1000.0};
}

QDateTime DateTimeOf(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QDate) {
    return QDateTime(v.toDate(), QTime(0, 0));
  }
  if (v.metaType().id() == QMetaType::QDateTime) {
    return v.toDateTime();
  }
  QString text = v.toString();
  if (text.size() == 10) {
    return QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
  }
  return QDateTime::fromString(text.replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODateWithMs);
}

QString LxwMessage(lxw_error e) {
  return QString::fromUtf8(lxw_strerror(e));
}

// The spreadsheet calendar starts on 1900-01-01 (serial 1): an earlier date
// has no valid serial and would show as "####", so it goes out as ISO text.
bool HasSerial(const QDate& d) {
  return d >= QDate(1900, 1, 1);
}

// True when the value carries a time of day, not just a date.
bool HasTime(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QDate) {
    return false;
  }
  if (v.metaType().id() == QMetaType::QDateTime) {
    return true;
  }
  return v.toString().size() > 10;
}

QString IsoText(const QDateTime& t, bool withTime) {
  if (!withTime) {
    return t.date().toString(Qt::ISODate);
  }
  return t.toString(t.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                         : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString TextDatesNote(const QSqlRecord& header, const std::vector<int>& perColumn) {
  QStringList fields;
  int total = 0;
  for (std::size_t c = 0; c < perColumn.size(); ++c) {
    if (perColumn[c] > 0) {
      fields
          << QStringLiteral("%1 (%2)").arg(header.fieldName(static_cast<int>(c))).arg(perColumn[c]);
      total += perColumn[c];
    }
  }
  if (total == 0) {
    return {};
  }
  return QStringLiteral(
             "%1 date value(s) before 1900 were written as text (YYYY-MM-DD), not as dates, in "
             "field(s): %2.")
      .arg(total)
      .arg(fields.join(QStringLiteral(", ")));
}

}  // namespace

bool ExportToXlsx(QSqlQueryModel* dataSet, const QString& path, const XlsxProgress& progress,
                  QString* error, QString* note) {
  if (note != nullptr) {
    note->clear();
  }
  while (dataSet->canFetchMore()) {
    dataSet->fetchMore();
  }
  const int rows = dataSet->rowCount();
  const QSqlRecord header = dataSet->record();
  const int columns = header.count();
  if (rows + 1 > LXW_ROW_MAX || columns > LXW_COL_MAX) {
    *error =
        QStringLiteral("%1 records of %2 fields do not fit on one sheet").arg(rows).arg(columns);
    return false;
  }
  const std::string target = QFileInfo(path).absoluteFilePath().toStdString();
  util::TempFile temp(target, ".xlsx");
  if (!temp.ok()) {
    *error = QStringLiteral("Cannot create a temporary file beside %1").arg(path);
    return false;
  }
  const std::vector<QVariant> values = ReadValues(dataSet, rows, columns);
  const std::vector<CellKind> kinds = ColumnKinds(values, rows, columns);

  // Rows go out in order, so the worksheet streams through a temporary file
  // instead of holding every cell in memory.
  const std::string tmpdir = QFileInfo(path).absolutePath().toStdString();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  const NumbersWithAPoint numbers;
  lxw_workbook* book = workbook_new_opt(temp.path().c_str(), &options);
  if (book == nullptr) {
    *error = QStringLiteral("Cannot create the workbook %1").arg(path);
    return false;
  }
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  lxw_format* dateFormat = workbook_add_format(book);
  format_set_num_format(dateFormat, "yyyy-mm-dd");
  lxw_format* dateTimeFormat = workbook_add_format(book);
  format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");

  std::vector<int> textDates(columns, 0);
  lxw_error failed = LXW_NO_ERROR;
  for (int c = 0; c < columns && failed == LXW_NO_ERROR; ++c) {
    failed = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                    header.fieldName(c).toUtf8().constData(), nullptr);
  }
  int lastPercent = -1;
  bool cancelled = false;
  for (int r = 0; r < rows && failed == LXW_NO_ERROR && !cancelled; ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (int c = 0; c < columns && failed == LXW_NO_ERROR; ++c) {
      const QVariant& v = values[static_cast<std::size_t>(r) * columns + c];
      if (v.isNull()) {
        continue;
      }
      const auto col = static_cast<lxw_col_t>(c);
      switch (kinds[c]) {
        case CellKind::Number:
          failed = worksheet_write_number(sheet, row, col, v.toDouble(), nullptr);
          break;
        case CellKind::Boolean:
          failed = worksheet_write_boolean(sheet, row, col, v.toBool() ? 1 : 0, nullptr);
          break;
        case CellKind::Date:
        case CellKind::DateTime: {
          const QDateTime t = DateTimeOf(v);
          if (!t.isValid()) {
            break;  // an empty value
          }
          if (!HasSerial(t.date())) {
            failed = worksheet_write_string(sheet, row, col,
                                            IsoText(t, HasTime(v)).toUtf8().constData(), nullptr);
            ++textDates[c];
            break;
          }
          lxw_datetime dt = ToLxw(t);
          failed = worksheet_write_datetime(
              sheet, row, col, &dt, kinds[c] == CellKind::Date ? dateFormat : dateTimeFormat);
          break;
        }
        case CellKind::Text: {
          const QString text = v.toString();
          if (!text.isEmpty()) {
            failed = worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr);
          }
          break;
        }
      }
    }
    const int percent = static_cast<int>((r + 2) * 100LL / (rows + 1));
    if (progress && percent != lastPercent) {
      cancelled = !progress(percent);
      lastPercent = percent;
    }
  }
  const lxw_error closed = workbook_close(book);
  if (cancelled) {
    // The temporary workbook goes with temp; path stays as it was.
    *error = QString::fromLatin1(kCancelledByUser);
    return false;
  }
  if (failed != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
    *error = QStringLiteral("Cannot write %1: %2")
                 .arg(path, LxwMessage(failed != LXW_NO_ERROR ? failed : closed));
    return false;
  }
  std::string message;
  if (!temp.Commit(&message)) {
    *error = QString::fromStdString(message);
    return false;
  }
  if (note != nullptr) {
    *note = TextDatesNote(header, textDates);
  }
  return true;
}

}  // namespace xylor::dbtools

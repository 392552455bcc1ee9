#include "common/qdate_values.h"

#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace xylor {
namespace {

const QDate& DateZero() {
  static const QDate zero(1899, 12, 30);
  return zero;
}

}  // namespace

TDateTime DateValueOf(const QDate& date) {
  return static_cast<TDateTime>(DateZero().daysTo(date));
}

QDate QDateOf(TDateTime date) {
  // Julian days beyond +-2^53 are far outside every calendar QDate shows.
  constexpr double limit = 9007199254740992.0;
  if (!std::isfinite(date) || std::abs(date) > limit) {
    return {};
  }
  return DateZero().addDays(static_cast<qint64>(std::floor(date)));
}

QString ShortDateFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::ShortFormat);
  if (!format.contains(QStringLiteral("yyyy"))) {
    format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  }
  return format;
}

QString FormatShortDate(TDateTime date, const QLocale& locale) {
  return locale.toString(QDateOf(date), ShortDateFormat(locale));
}

namespace {

// Blanks after a separator are the writer's habit ("31. 7. 2024"), never a
// part of the date: dropped from text and format alike.
QString WithoutBlanksAfterSeparators(QString text) {
  static const QRegularExpression blanks(QStringLiteral("(?<=[^\\w\\s])\\s+"));
  return text.replace(blanks, QString());
}

// The locale's long form without the day of the week, which nobody types.
QString LongFormatWithoutWeekday(const QLocale& locale) {
  static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,.]*"));
  return locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
}

// The formats a typed date is read in: the short form, the short form with
// days and months of one digit, the long form with and without the day of the
// week.
QStringList TypedDateFormats(const QLocale& locale) {
  const QString shortForm = ShortDateFormat(locale);
  QString lenient = shortForm;
  lenient.replace(QStringLiteral("dd"), QStringLiteral("d"));
  if (!lenient.contains(QStringLiteral("MMM"))) {
    lenient.replace(QStringLiteral("MM"), QStringLiteral("M"));
  }
  return {shortForm, lenient, locale.dateFormat(QLocale::LongFormat),
          LongFormatWithoutWeekday(locale)};
}

}  // namespace

std::optional<TDateTime> ParseShortDate(const QString& text, const QLocale& locale) {
  const QString trimmed = text.trimmed();
  QDate date;
  for (const QString& format : TypedDateFormats(locale)) {
    date = locale.toDate(trimmed, format);
    if (!date.isValid()) {
      date = locale.toDate(WithoutBlanksAfterSeparators(trimmed),
                           WithoutBlanksAfterSeparators(format));
    }
    if (date.isValid()) {
      break;
    }
  }
  if (!date.isValid()) {
    // The ISO form is taken in every locale: one way to type a date that
    // never depends on the user's settings.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (iso.match(trimmed).hasMatch()) {
      date = QDate::fromString(trimmed, Qt::ISODate);
    }
  }
  if (!date.isValid()) {
    return std::nullopt;
  }
  return DateValueOf(date);
}

QString AcceptedDateForms(const QLocale& locale) {
  const QDate example(2024, 7, 31);
  QStringList forms;
  // The long form with the day of the week is taken but not offered.
  QStringList formats = TypedDateFormats(locale);
  formats.removeAt(2);
  for (const QString& format : formats) {
    const QString shown = locale.toString(example, format);
    if (!forms.contains(shown)) {
      forms.append(shown);
    }
  }
  forms.append(example.toString(Qt::ISODate));
  return forms.join(QStringLiteral("; "));
}

QString NotADateMessage(const QString& text, const QLocale& locale) {
  return QStringLiteral("'%1' is not a valid date. Dates are accepted as %2.")
      .arg(text, AcceptedDateForms(locale));
}

QString FormatShortDateTime(TDateTime value, const QLocale& locale) {
  if (!std::isfinite(value)) {
    return FormatShortDate(value, locale);
  }
  double day = std::floor(value);
  long long seconds = std::llround((value - day) * 86400);
  if (seconds >= 86400) {  // rounded up to the next midnight
    day += 1;
    seconds = 0;
  }
  QString text = FormatShortDate(day, locale);
  if (seconds > 0) {
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
    text += QLatin1Char(' ') +
            time.toString(seconds % 60 != 0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
  }
  return text;
}

std::optional<TDateTime> ParseShortDateTime(const QString& text, const QLocale& locale) {
  static const QRegularExpression timed(QStringLiteral(
      "^(.*\\S)(?:\\s+|(?<=\\d{4}-\\d{2}-\\d{2})T)(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
  const QString trimmed = text.trimmed();
  if (const QRegularExpressionMatch m = timed.match(trimmed); m.hasMatch()) {
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    const int seconds = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const std::optional<TDateTime> date = ParseShortDate(m.captured(1), locale);
    if (date && hours < 24 && minutes < 60 && seconds < 60) {
      return *date + (hours * 3600 + minutes * 60 + seconds) / 86400.0;
    }
  }
  return ParseShortDate(trimmed, locale);
}

}  // namespace xylor

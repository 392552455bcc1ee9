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

std::optional<TDateTime> ParseShortDate(const QString& text, const QLocale& locale) {
  const QString trimmed = text.trimmed();
  QDate date = locale.toDate(trimmed, ShortDateFormat(locale));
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

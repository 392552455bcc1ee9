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

QString FormatShortDateTime(TDateTime date, const QLocale& locale) {
  if (!std::isfinite(date) || std::abs(date) > 1e9) {
    return FormatShortDate(date, locale);  // no time of day to speak of
  }
  // Whole seconds first, so 23:59:59.7 becomes the next day's midnight.
  const auto seconds = static_cast<qint64>(std::llround(date * 86400.0));
  const qint64 day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const qint64 inDay = seconds - day * 86400;
  QString text = FormatShortDate(static_cast<TDateTime>(day), locale);
  if (inDay != 0) {
    const QTime time = QTime(0, 0).addSecs(static_cast<int>(inDay));
    text += QLatin1Char(' ') +
            time.toString(inDay % 60 != 0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
  }
  return text;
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

}  // namespace xylor

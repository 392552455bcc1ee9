#include "common/qdate_values.h"

#include <QRegularExpression>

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

}  // namespace xylor

#include "charttools/statistics_windows/x_fields.h"

#include "charttools/statistics_windows/series_access.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/prompts.h"

#include <QTime>

namespace xylor {

namespace {

std::optional<double> ParseDateTime(const QString& text) {
  const QString trimmed = text.trimmed();
  if (const std::optional<TDateTime> date = ParseShortDate(trimmed)) {
    return *date;
  }
  const qsizetype space = trimmed.lastIndexOf(QLatin1Char(' '));
  if (space <= 0) {
    return std::nullopt;
  }
  const std::optional<TDateTime> date = ParseShortDate(trimmed.left(space));
  const QString clock = trimmed.mid(space + 1);
  QTime time = QTime::fromString(clock, QStringLiteral("H:mm:ss"));
  if (!time.isValid()) {
    time = QTime::fromString(clock, QStringLiteral("H:mm"));
  }
  if (!date || !time.isValid()) {
    return std::nullopt;
  }
  return *date + time.msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

QString XText(long double x, bool dateX) {
  return dateX ? FormatShortDateTime(static_cast<double>(x)) : FloatToStr(static_cast<double>(x));
}

std::optional<double> ReadXField(const QString& text, bool dateX) {
  if (!dateX) {
    return ReadNumberField(text);
  }
  if (const std::optional<double> value = ParseDateTime(text)) {
    return value;
  }
  ShowMessageBox(MessageKind::Error, QStringLiteral("'%1' is not a valid date").arg(text));
  return std::nullopt;
}

}  // namespace xylor

#include "charttools/statistics_windows/x_fields.h"

#include "charttools/statistics_windows/series_access.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/prompts.h"

#include <QLineEdit>
#include <QTime>
#include <QVariant>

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

const char* const kShownText = "shownXText";
const char* const kShownValue = "shownX";

}  // namespace

QString XText(long double x, bool dateX) {
  return dateX ? FormatShortDateTime(static_cast<double>(x)) : FloatToStr(static_cast<double>(x));
}

std::optional<double> ParseX(const QString& text, bool dateX) {
  if (dateX) {
    return ParseDateTime(text);
  }
  try {
    return StrToFloat(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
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

void ShowX(QLineEdit* edit, long double x, bool dateX) {
  const QString text = XText(x, dateX);
  edit->setText(text);
  edit->setProperty(kShownText, text);
  edit->setProperty(kShownValue, static_cast<double>(x));
}

std::optional<double> ReadX(const QLineEdit* edit, bool dateX) {
  const QVariant shown = edit->property(kShownText);
  if (shown.isValid() && shown.toString() == edit->text()) {
    return edit->property(kShownValue).toDouble();
  }
  return ReadXField(edit->text(), dateX);
}

}  // namespace xylor

/*
 * Writes x values into line edits and reads them back, as numbers or as short date-times. ShowX
 * stores the text it wrote and the exact value behind it as properties on the edit. ReadX returns
 * that stored value while the text is unchanged, so a value shown rounded is not read back
 * rounded. Edited text is parsed again.
 */
#include "charttools/statistics_windows/x_fields.h"

#include "charttools/statistics_windows/series_access.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/prompts.h"

#include <QLineEdit>
#include <QVariant>

namespace xylor {

namespace {

// Property names under which ShowX records its text and value and ReadX looks them up; both must
// stay the same for the two to match.
const char* const kShownText = "shownXText";
const char* const kShownValue = "shownX";

}  // namespace

QString XText(long double x, bool dateX) {
  return dateX ? FormatShortDateTime(static_cast<double>(x)) : FloatToStr(static_cast<double>(x));
}

std::optional<double> ParseX(const QString& text, bool dateX) {
  if (dateX) {
    return ParseShortDateTime(text);
  }
  // Bad number text becomes an empty result here with no message, unlike ReadXField.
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
  // Unlike ParseX, an unreadable date shows an error box before returning empty.
  if (const std::optional<double> value = ParseShortDateTime(text)) {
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
  // Any edit to the text, even one equal in value, falls through to parsing it again.
  if (shown.isValid() && shown.toString() == edit->text()) {
    return edit->property(kShownValue).toDouble();
  }
  return ReadXField(edit->text(), dateX);
}

}  // namespace xylor

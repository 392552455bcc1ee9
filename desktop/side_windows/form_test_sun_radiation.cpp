/*
 * Tries the sun functions for one date at a stored place. ShowSunTest sets the coefficient set and
 * its callback, then the place, then opens the window on a date and day length. BtnCalculateClick
 * parses the date, takes the potential radiation from SunTermsAt and turns the sunshine duration
 * into radiation with the current set. Double-clicking the sunshine field fills in the day length
 * of the date. Picking an item in the combo box changes the set and reports it through the stored
 * callback.
 */
#include "desktop/side_windows/form_test_sun_radiation.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace xylor {
namespace {

// The third argument sets whether the field is read-only; the result fields are.
QLineEdit* NewEdit(QWidget* parent, const char* name, bool readOnly) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setReadOnly(readOnly);
  edit->setFixedWidth(150);
  return edit;
}

// What the numbers can hold: a day length to the minute (hundredths of an
// hour), radiation in whole Wh/m2 as the weather tables give it. More digits
// would be the arithmetic's, not the inputs'.
constexpr int kHourDecimals = 2;
constexpr int kRadiationDecimals = 0;

// E.g. Rounded(12.3456, 2): scale 100, round(1234.56) = 1235, giving 12.35.
QString Rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;
  // No "-0" for a value that rounds to nothing.
  return FloatToStr(rounded == 0 ? 0.0 : rounded);
}

// A failed parse becomes an EConvertError carrying the not-a-date message, so callers catch it
// with the other errors.
TDateTime DateOf(const QString& text) {
  const std::optional<TDateTime> date = ParseShortDate(text);
  if (!date) {
    throw EConvertError(NotADateMessage(text).toStdString());
  }
  return *date;
}

}  // namespace

TFormTestSunRadiation::TFormTestSunRadiation(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormTestSunRadiation"));
  setWindowTitle(QStringLiteral("Test Sun radiation"));

  EditDat = NewEdit(this, "EditDat", false);
  EditSun = NewEdit(this, "EditSun", false);
  EditSun->setToolTip(QStringLiteral("Double-click for the day length of the date"));
  EditSun->installEventFilter(this);
  EditTheorRad = NewEdit(this, "EditTheorRad", true);
  EditRad = NewEdit(this, "EditRad", true);
  cbModel = new QComboBox(this);
  cbModel->setObjectName(QStringLiteral("cbModel"));
  cbModel->setToolTip(QStringLiteral("Radiation model"));
  // Items follow RadiationModelSets in order, so an item's index is its set index.
  for (const RadiationModelSet& set : RadiationModelSets) {
    cbModel->addItem(QString::fromLatin1(set.Label));
  }
  // Starts with no item selected, so the placeholder shows instead of the set in force.
  cbModel->setCurrentIndex(-1);
  cbModel->setPlaceholderText(QStringLiteral("Radiation model"));
  btnCalculate = new QPushButton(QStringLiteral("&Calculate"), this);
  btnCalculate->setObjectName(QStringLiteral("btnCalculate"));

  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->addRow(QStringLiteral("Date"), EditDat);
  form->addRow(QStringLiteral("Sunlight duration (h)"), EditSun);
  // Watt-hours per square metre: the potential radiation of a day on a
  // horizontal surface.
  form->addRow(QStringLiteral("Theor. radi. (Wh/m2)"), EditTheorRad);
  form->addRow(QStringLiteral("Radiation (Wh/m2)"), EditRad);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cbModel);
  buttons->addStretch();
  buttons->addWidget(btnCalculate);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(form);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(btnCalculate, &QPushButton::clicked, this, &TFormTestSunRadiation::BtnCalculateClick);
  // activated fires only on a user's choice, not on setCurrentIndex, so the program's set changes
  // only by hand.
  connect(cbModel, &QComboBox::activated, this, &TFormTestSunRadiation::ModelChosen);
  // Return calculates, Escape closes, as in a dialog.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, btnCalculate,
            &QPushButton::click);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  RememberPlacement(this, QStringLiteral("FormTestSunRadiation"));
}

void TFormTestSunRadiation::Open(TDateTime date, double dayLength) {
  EditDat->setText(FormatShortDate(date));
  // A NaN day length, left when the sun library failed, shows as an empty field.
  EditSun->setText(std::isnan(dayLength) ? QString() : Rounded(dayLength, kHourDecimals));
  EditTheorRad->clear();
  EditRad->clear();
}

void TFormTestSunRadiation::BtnCalculateClick() {
  try {
    const TDateTime date = DateOf(EditDat->text());
    const double potential =
        SunTermsAt(longitude_, latitude_, DateOfDayOfYear(DecodeDate(date).year, DayOfYear(date)))
            .PotentialRadiation;
    // Written before the sunshine is parsed, so a bad sunshine text leaves the new potential next
    // to the old EditRad value.
    EditTheorRad->setText(Rounded(potential, kRadiationDecimals));
    EditTheorRad->setCursorPosition(0);
    const double sunshine = StrToFloat(EditSun->text());
    EditRad->setText(
        Rounded(RadiationFromSunshine(potential, sunshine, RadiationModelSetAt(coefficientSet_)),
                kRadiationDecimals));
    EditRad->setCursorPosition(0);
  } catch (const std::exception& e) {
    // Not a date or number, a negative sunshine duration, or no sun library.
    ShowMessage(MessageKind::Error, e.what());
  }
}

void TFormTestSunRadiation::FillDayLength() {
  try {
    // Uses the parsed date directly, without the year and day-of-year rebuild that
    // BtnCalculateClick does.
    EditSun->setText(Rounded(SunTermsAt(longitude_, latitude_, DateOf(EditDat->text())).DayLength,
                             kHourDecimals));
  } catch (const std::exception& e) {
    ShowMessage(MessageKind::Error, e.what());
  }
}

void TFormTestSunRadiation::ModelChosen(int index) {
  // Ignores −1 and any index outside RadiationModelSets.
  if (index >= 0 && index < static_cast<int>(RadiationModelSets.size())) {
    coefficientSet_ = index;
    // The callback may be empty when ShowSunTest got none.
    if (chosen_) {
      chosen_(index);
    }
  }
}

bool TFormTestSunRadiation::eventFilter(QObject* watched, QEvent* event) {
  // Consumes the double-click so that it only fills the day length.
  if (watched == EditSun && event->type() == QEvent::MouseButtonDblClick) {
    FillDayLength();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormTestSunRadiation::SetCoefficientSet(int index, std::function<void(int)> chosen) {
  // Leaves the combo box display unchanged.
  coefficientSet_ = index;
  chosen_ = std::move(chosen);
}

TFormTestSunRadiation* ShowSunTest(double longitude, double latitude, TDateTime today,
                                   double dayLength, int coefficientSet,
                                   std::function<void(int)> chosen) {
  // The QPointer turns null if the window is destroyed, and the next call then builds a new one.
  static QPointer<TFormTestSunRadiation> window;
  if (window.isNull()) {
    window = new TFormTestSunRadiation;
    DeleteWithApplication(window);
  }
  // The place is set before Open, and both are set before any calculation runs.
  window->SetCoefficientSet(coefficientSet, std::move(chosen));
  window->SetPlace(longitude, latitude);
  window->Open(today, dayLength);
  window->show();
  window->raise();
  return window;
}

TFormTestSunRadiation* ShowSunTest(double longitude, double latitude, int coefficientSet,
                                   std::function<void(int)> chosen) {
  const TDateTime today = Today();
  // Stays NaN when SunTermsAt throws, so the window opens with the sunshine field empty.
  double dayLength = std::nan("");
  try {
    dayLength = SunTermsAt(longitude, latitude, today).DayLength;
  } catch (const std::exception& e) {
    ShowMessage(MessageKind::Error, e.what());
  }
  return ShowSunTest(longitude, latitude, today, dayLength, coefficientSet, std::move(chosen));
}

}  // namespace xylor

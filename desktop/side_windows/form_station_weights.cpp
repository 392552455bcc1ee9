/*
 * Computes the two weights w1 and w2, summing to 1, for which w1·a1 + w2·a2 equals the goal
 * altitude. Open binds a settings list and loads the three altitudes from it; BtnCalculateClick
 * parses them, rejects equal or overflowing cases, writes the weights and an interpolation or
 * extrapolation note, copies "w1;w2" to the clipboard and stores the altitudes back. The event
 * filter copies a single weight on double-click. The free ShowStationWeights keeps one window
 * behind a QPointer and rebinds it on each call.
 */
#include "desktop/side_windows/form_station_weights.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/settings_list.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace xylor {
namespace {

// The keys are shared by Open, which reads them, and BtnCalculateClick, which writes them, so both
// sides use the same names.
const QString kStation1Key = QStringLiteral("Station1Altitude");
const QString kStation2Key = QStringLiteral("Station2Altitude");
const QString kGoalKey = QStringLiteral("GradientGoalAltitude");

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  edit->setMinimumWidth(90);
  return edit;
}

}  // namespace

TFormStationWeights::TFormStationWeights(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("FormStationWeights"));
  setWindowTitle(QStringLiteral("2 station weights"));

  // These defaults stay when the settings list lacks the keys.
  EditSt1 = NewEdit(this, "EditSt1", QStringLiteral("0"));
  EditSt2 = NewEdit(this, "EditSt2", QStringLiteral("1"));
  EditGoal = NewEdit(this, "EditGoal");
  EditW1 = NewEdit(this, "EditW1");
  EditW2 = NewEdit(this, "EditW2");
  // The weight fields are output only; the event filter installed here is what makes double-click
  // copy them.
  for (QLineEdit* weight : {EditW1, EditW2}) {
    weight->setReadOnly(true);
    weight->setMinimumWidth(150);
    weight->setToolTip(QStringLiteral("Double-click to copy"));
    weight->installEventFilter(this);
  }
  btnCalculate = new QPushButton(QStringLiteral("&Calculate"), this);
  btnCalculate->setObjectName(QStringLiteral("btnCalculate"));
  // As the default button it also takes Return while it has focus.
  btnCalculate->setDefault(true);
  LabelRange = new QLabel(this);
  LabelRange->setObjectName(QStringLiteral("LabelRange"));
  LabelRange->setWordWrap(true);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->addWidget(new QLabel(QStringLiteral("Altitude"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Weight"), this), 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Station 1"), this), 1, 0);
  grid->addWidget(EditSt1, 1, 1);
  grid->addWidget(EditW1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Station 2"), this), 2, 0);
  grid->addWidget(EditSt2, 2, 1);
  grid->addWidget(EditW2, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("Goal altitude"), this), 3, 0);
  grid->addWidget(EditGoal, 3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnCalculate);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addLayout(grid);
  layout->addWidget(LabelRange);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->addStretch();

  connect(btnCalculate, &QPushButton::clicked, this, &TFormStationWeights::BtnCalculateClick);
  // Return calculates, Escape closes, as in a dialog.
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, btnCalculate,
            &QPushButton::click);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  RememberPlacement(this, QStringLiteral("FormStationWeights"));
}

void TFormStationWeights::Open(KeyValueList* settings, double targetAltitude) {
  settings_ = settings;
  if (settings != nullptr) {
    // Pairs each key with the edit it fills; the keys are referenced, not copied.
    const std::pair<const QString&, QLineEdit*> fields[] = {
        {kStation1Key, EditSt1}, {kStation2Key, EditSt2}, {kGoalKey, EditGoal}};
    for (const auto& [key, edit] : fields) {
      // A missing key keeps the edit's current text, either a default or the previous value.
      if (settings->Contains(key)) {
        edit->setText(settings->Value(key));
      }
    }
  }
  // A target of 0 counts as none, so the stored goal stays.
  if (targetAltitude != 0) {
    EditGoal->setText(FloatToStr(targetAltitude));
  }
}

void TFormStationWeights::BtnCalculateClick() {
  double a1 = 0;
  double a2 = 0;
  double goal = 0;
  try {
    a1 = StrToFloat(EditSt1->text());
    a2 = StrToFloat(EditSt2->text());
    goal = StrToFloat(EditGoal->text());
  } catch (const EConvertError& e) {
    LabelRange->clear();
    ShowMessage(MessageKind::Error, e.what());
    return;
  }
  LabelRange->clear();
  // Equal altitudes would make the denominator a2 − a1 zero.
  if (a1 == a2) {
    ShowMessage(MessageKind::Error,
                "The two stations have the same altitude: the weights are not defined.");
    return;
  }
  // E.g. a1 = 200, a2 = 600, goal = 300: w1 = 300/400 = 0.75 and w2 = 100/400 = 0.25, and 0.75·200
  // + 0.25·600 = 300. A goal of 700 gives −0.25 and 1.25.
  const double w1 = (a2 - goal) / (a2 - a1);
  const double w2 = (goal - a1) / (a2 - a1);
  // Very large altitudes can overflow to infinity; the check stops before anything is shown.
  if (!std::isfinite(w1) || !std::isfinite(w2)) {
    ShowMessage(MessageKind::Error, "The altitudes are too far apart to give finite weights.");
    return;
  }
  EditW1->setText(FloatToStr(w1));
  EditW2->setText(FloatToStr(w2));
  // A negative weight is a value read beyond the stations' range: say so.
  const bool extrapolated = w1 < 0 || w2 < 0;
  LabelRange->setText(extrapolated ? QStringLiteral("Extrapolation: the goal altitude lies "
                                                    "outside the stations' altitudes, so one "
                                                    "weight is negative.")
                                   : QStringLiteral("Interpolation between the stations."));
  LabelRange->setStyleSheet(extrapolated ? QStringLiteral("color: #b00000") : QString());
  // Long weights show their leading digits.
  EditW1->setCursorPosition(0);
  EditW2->setCursorPosition(0);
  // The clipboard gets e.g. "0.75;0.25".
  QApplication::clipboard()->setText(EditW1->text() + QLatin1Char(';') + EditW2->text());
  // The altitudes are stored only after a calculation succeeds.
  if (settings_ != nullptr) {
    settings_->SetValue(kStation1Key, EditSt1->text());
    settings_->SetValue(kStation2Key, EditSt2->text());
    settings_->SetValue(kGoalKey, EditGoal->text());
  }
}

bool TFormStationWeights::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the double-click, so the read-only edit does not also select a word.
  if (event->type() == QEvent::MouseButtonDblClick && (watched == EditW1 || watched == EditW2)) {
    QApplication::clipboard()->setText(static_cast<QLineEdit*>(watched)->text());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TFormStationWeights* ShowStationWeights(KeyValueList& settings, double targetAltitude) {
  // The QPointer turns null if the window is destroyed, and the next call then creates a new one.
  static QPointer<TFormStationWeights> window;
  if (window.isNull()) {
    window = new TFormStationWeights;
    DeleteWithApplication(window);
  }
  // The settings come by reference, so the bound pointer is never null on this path.
  window->Open(&settings, targetAltitude);
  window->show();
  window->raise();
  return window;
}

}  // namespace xylor

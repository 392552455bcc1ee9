#include "common/ui/form_info.h"

#include <algorithm>
#include <utility>

#include "common/settings/app_directories.h"
#include "common/ui/prompts.h"
#include "common/ui/select_directory.h"
#include "common/ui/version_info.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace xylor {

// Set by each constructor and cleared by the destructor only if it still points at that dialog;
// placement code checks it for null.
TFormInfo* FormInfo = nullptr;

namespace {

// Design heights of the window without and with the facts, in pixels at 96 dpi.
constexpr int kHeightLess = 248;
constexpr int kHeightMore = 392;
// The width is used unscaled; only the design heights go through ScaledHeight.
constexpr int kDesignWidth = 440;
const QString kMoreInfo = QStringLiteral("More Info >>");
const QString kLessInfo = QStringLiteral("<< Info");

// Each label is parented to the dialog, which owns and deletes it, and its text can be selected
// with the mouse.
QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Falls back to the primary screen, and to 1024x768 when there is no screen at all.
QRect ScreenGeometry(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Same fallbacks as ScreenGeometry, but returns the area left free by panels and docks.
QRect AvailableGeometry(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Reads the placement at the first showing, writes it at each hiding.
class PlacementKeeper : public QObject {
 public:
  // Parented to the window, so the keeper is deleted along with it.
  PlacementKeeper(QWidget* window, QString name) : QObject(window), name_(std::move(name)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = static_cast<QWidget*>(watched);
    // Only the first Show restores the placement; restored_ also stops a window that was never
    // shown from writing one.
    if (event->type() == QEvent::Show && !restored_) {
      restored_ = true;
      if (FormInfo == nullptr || !FormInfo->ReadRegisterFormSize(name_, window)) {
        KeepOnScreen(window);
      }
    } else if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && restored_ &&
               FormInfo != nullptr) {
      FormInfo->WriteRegisterFormSize(name_, window);
    }
    // Returns false, so the window still gets every event.
    return false;
  }

 private:
  QString name_;
  bool restored_ = false;
};

}  // namespace

QString StandardVersion(const QString& version) {
  const qsizetype first = version.indexOf(QLatin1Char('.'));
  if (first < 1) {
    return version;
  }
  const qsizetype second = version.indexOf(QLatin1Char('.'), first + 1);
  if (second < 0) {
    // One dot ("1.2"): the minor part is kept whole.
    return version + QStringLiteral(".0.0");
  }
  return version.left(second) + QStringLiteral(".0.0");
}

// Only grows the widget up to the layout's minimum size and never shrinks it.
void RepareClientSize(QWidget* form) {
  if (form != nullptr && form->layout() != nullptr) {
    form->resize(form->size().expandedTo(form->layout()->totalMinimumSize()));
  }
}

TFormInfo::TFormInfo(QWidget* parent)
    // Not kept on top: while it closes itself, a question another window
    // asks must not sit beneath it.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("FormInfo"));
  setWindowTitle(QStringLiteral("Program info"));
  LblTitle = MakeLabel(this, "LblTitle");
  QFont titleFont = LblTitle->font();
  titleFont.setBold(true);
  titleFont.setPointSize(16);
  LblTitle->setFont(titleFont);
  LblTitle->setStyleSheet(QStringLiteral("color: blue;"));
  // The Ignored width stops a long title from widening the dialog; showEvent shrinks the font to
  // fit instead.
  LblTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  LblComment = MakeLabel(this, "LblComment");
  LblVersion = MakeLabel(this, "LblVersion");
  LblCopyright = MakeLabel(this, "LblCopyright");
  LabelUser = MakeLabel(this, "LabelUser");
  LabelCompany = MakeLabel(this, "LabelCompany");
  LblFormVersion = MakeLabel(this, "LblFormVersion");
  LblFormVersion->setText(QStringLiteral("Info form ver. 2022.5"));
  LblFormVersion->setStyleSheet(QStringLiteral("color: gray;"));
  MemoInfo = new QPlainTextEdit(this);
  MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
  MemoInfo->setReadOnly(true);
  // Hidden until BtnMore expands the dialog.
  MemoInfo->hide();
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  BtnMore = new QPushButton(kMoreInfo, this);
  BtnMore->setObjectName(QStringLiteral("BtnMore"));
  // BtnMore and BtnAppDataDir start hidden and are shown only when there are facts, or an
  // AppDataDirectory fact.
  BtnMore->hide();
  BtnAppDataDir = new QPushButton(QStringLiteral("AppDataDir"), this);
  BtnAppDataDir->setObjectName(QStringLiteral("BtnAppDataDir"));
  BtnAppDataDir->setToolTip(QStringLiteral("Open application data dictionary"));
  BtnAppDataDir->hide();
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Single shot: the timer closes the dialog once.
  Timer1->setSingleShot(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnAppDataDir);
  buttons->addStretch();
  buttons->addWidget(BtnMore);
  buttons->addWidget(BtnOK);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LblTitle);
  layout->addWidget(LblComment);
  layout->addSpacing(6);
  layout->addWidget(LblVersion);
  layout->addWidget(LblCopyright);
  layout->addSpacing(6);
  layout->addWidget(LabelUser);
  layout->addWidget(LabelCompany);
  layout->addWidget(MemoInfo, 1);
  layout->addStretch();
  layout->addLayout(buttons);
  layout->addWidget(LblFormVersion);

  connect(BtnOK, &QPushButton::clicked, this, &TFormInfo::BtnOKClick);
  connect(BtnMore, &QPushButton::clicked, this, &TFormInfo::BtnMoreClick);
  connect(BtnAppDataDir, &QPushButton::clicked, this, &TFormInfo::BtnAppDataDirClick);
  connect(Timer1, &QTimer::timeout, this, &TFormInfo::Timer1Timer);

  // The height is scaled for the screen dpi, the layout minimum is then enforced, and the dialog
  // is centred on the whole screen.
  resize(kDesignWidth, ScaledHeight(kHeightLess));
  RepareClientSize(this);
  move(ScreenGeometry(this).center() - rect().center());
  FormInfo = this;
}

TFormInfo::~TFormInfo() {
  if (FormInfo == this) {
    FormInfo = nullptr;
  }
}

// Truncates the result: at 120 dpi, 248 * 1.25 gives 310.
int TFormInfo::ScaledHeight(int designHeight) const {
  return static_cast<int>(designHeight * (logicalDpiY() / 96.0));
}

void TFormInfo::FillVersionFacts() {
  const VersionInfo& v = ProgramVersionInfo();
  const std::pair<const char*, const QString*> keys[] = {
      {"CompanyName", &v.CompanyName},           {"FileDescription", &v.FileDescription},
      {"FileVersion", &v.FileVersion},           {"InternalName", &v.InternalName},
      {"LegalCopyright", &v.LegalCopyright},     {"LegalTradeMarks", &v.LegalTradeMarks},
      {"OriginalFileName", &v.OriginalFileName}, {"ProductName", &v.ProductName},
      {"ProductVersion", &v.ProductVersion},     {"Comments", &v.Comments}};
  for (const auto& [key, value] : keys) {
    // Values that are empty or one character long are skipped.
    if (value->size() > 1) {
      AddFeature(QString::fromLatin1(key), *value);
    }
  }
  // This value is never empty, so after this line the fact list has at least one entry.
  AddFeature(QStringLiteral("Application path"),
             QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  BtnMore->setVisible(facts_.Count() > 0);
  ShowFacts();
}

void TFormInfo::ShowFacts() {
  MemoInfo->setPlainText(facts_.Lines().join(QLatin1Char('\n')));
}

void TFormInfo::AddFeature(const QString& parameterName, const QString& value) {
  // An empty value removes the fact, and a name already present is replaced in place.
  facts_.SetValue(parameterName, value);
  BtnMore->setVisible(facts_.Count() > 0);
  ShowFacts();
}

void TFormInfo::SetTitle(const QString& programTitle, const QString& comment,
                         const QString& copyrightYear, const QString& version) {
  // Refills the facts before the labels read the same version info.
  FillVersionFacts();
  const VersionInfo& v = ProgramVersionInfo();
  QString title = programTitle;
  if (title.isEmpty()) {
    title = QStringLiteral("Program ") +
            (v.InternalName.isEmpty() ? QApplication::applicationDisplayName() : v.InternalName);
  }
  LblTitle->setText(title);
  LblComment->setText(comment.isEmpty() ? v.FileDescription : comment);
  // The file version takes priority, with the caller's version appended; programVersion_ later
  // picks the settings key in OpenSettingsKey.
  if (!v.FileVersion.isEmpty()) {
    LblVersion->setText(QStringLiteral("Version ") + v.FileVersion +
                        (version.isEmpty() ? QString() : QLatin1Char(' ') + version));
    programVersion_ = StandardVersion(v.FileVersion);
  } else {
    LblVersion->setText(QStringLiteral("Version ") + version);
    programVersion_ = StandardVersion(version);
  }
  if (!v.LegalCopyright.isEmpty()) {
    LblCopyright->setText(v.LegalCopyright);
  } else {
    LblCopyright->setText(
        QStringLiteral("Copyright \u00A9 OMK") +
        (copyrightYear.isEmpty() ? QString() : QStringLiteral(" (") + copyrightYear + ')'));
  }
  // The user and company labels stay empty until OpenSettingsKey fills them.
  LabelUser->clear();
  LabelCompany->clear();
}

QString TFormInfo::GetCopyright() const {
  return LblCopyright->text();
}

// Zero means use AutoCloseInfoForm. If the limit is still not positive, the dialog runs modally
// and false is returned; otherwise it is shown without blocking, Timer1 closes it after the limit,
// and true is returned.
bool TFormInfo::ShowTimeLimited(int limitSeconds) {
  if (limitSeconds == 0) {
    limitSeconds = AutoCloseInfoForm;
  }
  if (limitSeconds <= 0) {
    UserPrompts().Exec(*this);
    return false;
  }
  Timer1->start(limitSeconds * 1000);
  show();
  activateWindow();
  // Handles pending events so the dialog is painted before the caller goes on.
  QCoreApplication::processEvents();
  return true;
}

void TFormInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Facts are refilled on every showing.
  FillVersionFacts();
  BtnAppDataDir->setVisible(!Feature(QStringLiteral("AppDataDirectory")).isEmpty());
  QFont font = LblTitle->font();
  // Shrinks the title one point at a time until it fits in the width minus 5 px; the check stops
  // at 9 points, so the smallest size is 8.
  while (width() - LblTitle->x() - 5 < QFontMetrics(font).horizontalAdvance(LblTitle->text()) &&
         font.pointSize() >= 9) {
    font.setPointSize(font.pointSize() - 1);
  }
  LblTitle->setFont(font);
}

void TFormInfo::BtnOKClick() {
  Timer1->stop();
  // A modal dialog ends its exec through accept; a shown one is closed.
  if (isModal()) {
    accept();
  } else {
    close();
  }
}

// Timer1 fires once, and its timeout acts like pressing OK.
void TFormInfo::Timer1Timer() {
  BtnOKClick();
}

void TFormInfo::BtnMoreClick() {
  // Each expansion re-adds CommonOMKPath when it is set.
  if (MemoInfo->isHidden()) {
    if (!CommonOMKPath.isEmpty()) {
      AddFeature(QStringLiteral("CommonOMKPath"), CommonOMKPath);
    }
    MemoInfo->show();
    resize(width(), ScaledHeight(kHeightMore));
    BtnMore->setText(kLessInfo);
  } else {
    MemoInfo->hide();
    // Updates the layout for the hidden memo before the height goes back down.
    layout()->activate();
    resize(width(), ScaledHeight(kHeightLess));
    BtnMore->setText(kMoreInfo);
  }
}

void TFormInfo::BtnAppDataDirClick() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(Feature(QStringLiteral("AppDataDirectory"))));
}

void TFormInfo::OpenSettingsKey(const QString& application, bool askName) {
  const QString version = programVersion_.isEmpty() ? QStringLiteral("0.0.0.0") : programVersion_;
  QString name;
  QString company;
  if (reg_.Open(application, version)) {
    AddFeature(QStringLiteral("RegisterKey"), RootName(reg_.Root()) + reg_.KeyPath());
    reg_.ReadRegisterValue(QStringLiteral("Name"), name);
    if (name.isEmpty()) {
      // Asks for the name only when askName is set and none is stored, and saves only if
      // SetUserParams returns true.
      if (askName && SetUserParams(name, company)) {
        reg_.SaveRegisterValue(QStringLiteral("Name"), name);
        reg_.SaveRegisterValue(QStringLiteral("Company"), company);
      }
    } else {
      reg_.ReadRegisterValue(QStringLiteral("Company"), company);
    }
  }
  // The labels are set even when the key cannot be opened, with empty values.
  LabelUser->setText(QStringLiteral("User: ") + name);
  LabelCompany->setText(QStringLiteral("Company: ") + company);
  QString host;
  const QString ip = LocalIP(host);
  AddFeature(QStringLiteral("IP"), ip);
  AddFeature(QStringLiteral("Computer name"), host);
}

// Reads Top, Left, Height and Width in that order. A negative Top maximises the window and returns
// true at once. Top is applied before the other values are checked, so a later missing value, or a
// Left or size that is not positive, returns false with only the vertical position moved.
bool TFormInfo::ReadRegisterFormSize(const QString& name, QWidget* form) {
  int top = 0;
  if (!reg_.ReadRegisterValue(name + QStringLiteral("Top"), top)) {
    return false;
  }
  if (top < 0) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return true;
  }
  form->move(form->x(), top);
  int left = 0;
  if (!reg_.ReadRegisterValue(name + QStringLiteral("Left"), left) || left <= 0) {
    return false;
  }
  int height = 0;
  int width = 0;
  if (!reg_.ReadRegisterValue(name + QStringLiteral("Height"), height) || height <= 0 ||
      !reg_.ReadRegisterValue(name + QStringLiteral("Width"), width) || width <= 0) {
    return false;
  }
  form->move(left, form->y());
  const QRect screen = ScreenGeometry(form);
  // The window is maximised only when the stored size covers the screen in both directions.
  if (height >= screen.height() && width >= screen.width()) {
    form->setWindowState(form->windowState() | Qt::WindowMaximized);
  } else {
    form->resize(width, height);
  }
  KeepOnScreen(form);
  return true;
}

// Maximised and full-screen windows are left alone. Otherwise the window shrinks to fit the
// available area minus its frame, to at least 1x1, and is moved inside it. Example: an area of
// 1920x1040 at 0,0, a frame of 0x30 and an 800x600 window at x = 1500 give an outer width of 800,
// so x is clamped to 1120.
void KeepOnScreen(QWidget* window) {
  if (window->isMaximized() || window->isFullScreen()) {
    return;
  }
  const QRect area = AvailableGeometry(window);
  // The frame the window manager adds, as far as it is known yet.
  const QSize frame = window->frameGeometry().size() - window->size();
  const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
  if (window->width() > room.width() || window->height() > room.height()) {
    window->resize(window->size().boundedTo(room));
  }
  const QSize outer = window->size() + frame;
  // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
  const int x = std::clamp(window->x(), area.left(),
                           std::max(area.left(), area.left() + area.width() - outer.width()));
  const int y = std::clamp(window->y(), area.top(),
                           std::max(area.top(), area.top() + area.height() - outer.height()));
  window->move(x, y);
}

// The keeper belongs to the window, so the caller does not delete it.
void RememberPlacement(QWidget* window, const QString& name) {
  new PlacementKeeper(window, name);
}

bool TFormInfo::WriteRegisterFormSize(const QString& name, QWidget* form) {
  // A maximised window has no negative top here as it has on Windows; the
  // negative top is written so it still comes back maximised.
  const bool maximized = form->isMaximized();
  // When maximised, the restored geometry is written, so Left, Height and Width keep the normal
  // placement.
  const QRect normal = maximized ? form->normalGeometry() : QRect(form->pos(), form->size());
  // A negative top means maximised: a window pushed above the screen's edge
  // is written at the edge.
  return reg_.SaveRegisterValue(name + QStringLiteral("Top"),
                                maximized ? -1 : std::max(0, normal.top())) &&
         reg_.SaveRegisterValue(name + QStringLiteral("Left"), normal.left()) &&
         reg_.SaveRegisterValue(name + QStringLiteral("Height"), normal.height()) &&
         reg_.SaveRegisterValue(name + QStringLiteral("Width"), normal.width());
}

}  // namespace xylor

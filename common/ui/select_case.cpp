/*
 * Single choice among radio buttons in a dialog that is created once and reused. Items arrive as a
 * ';'-separated text with optional quoting (SplitCaseItems, whose inverse is JoinCaseItems) or as
 * a list. Prepare trims them, builds one column of buttons, sizes the window from the item count
 * and text widths, and centres it. showEvent spreads the buttons over more columns when the window
 * is taller than its screen. RunSelectCase creates the window on first use, hands it to
 * DeleteWithApplication and runs it through UserPrompts().Exec. The public functions read the
 * checked index or item only after OK.
 */
#include "common/ui/select_case.h"

#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace xylor {
namespace {

// Pixels per item and the frame around the items (caption, group frame, buttons).
constexpr int kItemHeight = 21;
constexpr int kFrameHeight = 77;
constexpr int kTextMargin = 35;
constexpr int kMinWidth = 223;
constexpr int kMinHeight = 140;

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) {
      return w;
    }
  }
  return nullptr;
}

QRect ScreenGeometry(const QWidget* w) {
  const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Unquoted items are trimmed, and quoted ones are kept exactly, with "" standing for one quote.
// For example, a; b ;c gives a, b, c; "x;y"; "say ""hi""" gives x;y and say "hi"; text after a
// closing quote is dropped, so "a"b;c gives a, c.
QStringList SplitCaseItems(const QString& items) {
  QStringList result;
  QString current;
  bool quoted = false;
  bool wasQuoted = false;
  for (qsizetype i = 0; i < items.size(); ++i) {
    const QChar c = items[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < items.size() && items[i + 1] == QLatin1Char('"')) {
          current += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        current += c;
      }
    } else if (c == QLatin1Char('"') && current.trimmed().isEmpty() && !wasQuoted) {
      current.clear();
      quoted = true;
      wasQuoted = true;
    } else if (c == QLatin1Char(';')) {
      result.append(wasQuoted ? current : current.trimmed());
      current.clear();
      wasQuoted = false;
    } else if (!wasQuoted) {
      current += c;
    }
  }
  // Empty input gives an empty list, a lone "" gives one empty item, and "a;" gives a and an empty
  // item.
  if (!current.isEmpty() || wasQuoted || !result.isEmpty()) {
    result.append(wasQuoted ? current : current.trimmed());
  }
  return result;
}

QString JoinCaseItems(const QStringList& items) {
  QStringList quoted;
  // The item is taken by value, so replace leaves the caller's list alone; a"b becomes "a""b".
  for (QString item : items) {
    quoted.append(QLatin1Char('"') + item.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                  QLatin1Char('"'));
  }
  return quoted.join(QLatin1Char(';'));
}

TFormSelectCase::TFormSelectCase(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSelectCase"));
  setWindowTitle(QStringLiteral("Select case"));
  RadioGroup = new QGroupBox(this);
  RadioGroup->setObjectName(QStringLiteral("RadioGroup"));
  radioLayout_ = new QGridLayout(RadioGroup);
  buttons_ = new QButtonGroup(this);
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  BtnAdd = new QPushButton(QStringLiteral("Add"), this);
  BtnAdd->setObjectName(QStringLiteral("BtnAdd"));

  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(BtnAdd);
  buttonRow->addStretch();
  buttonRow->addWidget(BtnOK);
  buttonRow->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RadioGroup, 1);
  layout->addLayout(buttonRow);

  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BtnAdd, &QPushButton::clicked, this, &TFormSelectCase::BtnAddClick);
}

void TFormSelectCase::RebuildGroup(int selected, int columns) {
  // Old buttons are deleted, which also takes them out of the grid, before the new set is laid
  // out.
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    delete b;
  }
  // Buttons fill columns top to bottom: 5 items in 2 columns give 3 rows, so item 3 lands at row
  // 0, column 1. When selected matches no item, nothing is checked and SelectedIndex gives -1.
  const int rows = static_cast<int>((items_.size() + columns - 1) / std::max(columns, 1));
  for (int i = 0; i < items_.size(); ++i) {
    auto* radio = new QRadioButton(items_[i], RadioGroup);
    radio->setObjectName(QStringLiteral("Item%1").arg(i));
    buttons_->addButton(radio, i);
    radioLayout_->addWidget(radio, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
    radio->setChecked(i == selected);
  }
  columns_ = columns;
}

void TFormSelectCase::ComputeSize() {
  const QFontMetrics metrics(font());
  int widest = 0;
  for (const QString& item : items_) {
    widest = std::max(widest, metrics.horizontalAdvance(item));
  }
  // With the widest text 150 and 4 items: width max(185, 223) = 223, height max(4*21+77, 140) =
  // 161; the width is then multiplied by the column count.
  int width = std::max(widest + kTextMargin, kMinWidth);
  int height = std::max(static_cast<int>(items_.size()) * kItemHeight + kFrameHeight, kMinHeight);
  // The layout's own needs (buttons, caption) win over the item arithmetic.
  const QSize hint = layout()->totalMinimumSize();
  width = std::max(width * columns_, hint.width());
  height = std::max(height, hint.height());
  resize(width, height);
}

void TFormSelectCase::Prepare(QWidget* form, const QString& dlgCaption, const QString& groupCaption,
                              const QStringList& items, int defaultIndex, bool canAdd) {
  setWindowTitle(dlgCaption);
  RadioGroup->setTitle(groupCaption);
  items_.clear();
  for (const QString& item : items) {
    items_.append(item.trimmed());
  }
  BtnAdd->setVisible(canAdd);
  RebuildGroup(defaultIndex, 1);
  ComputeSize();
  centreOn_ = form ? form : MainWindow();
  // Centred on the given form, else on the first visible main window, else on its screen.
  if (centreOn_ != nullptr) {
    move(centreOn_->x() + (centreOn_->width() - width()) / 2,
         centreOn_->y() + (centreOn_->height() - height()) / 2);
  } else {
    move(ScreenGeometry(this).center() - rect().center());
  }
}

void TFormSelectCase::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (y() < 1) {
    move(x(), 1);
  }
  const int screenHeight = ScreenGeometry(this).height();
  // For example, a 2100-pixel window on a 1080-pixel screen gives 2100 / 1020 = 2 columns; screens
  // of 60 pixels or less are left alone.
  if (height() > screenHeight && screenHeight > 60) {
    const int columns = height() / (screenHeight - 60);
    RebuildGroup(SelectedIndex(), columns);
    ComputeSize();
  }
}

int TFormSelectCase::SelectedIndex() const {
  return buttons_->checkedId();
}

void TFormSelectCase::BtnAddClick() {
  // The typed item is not trimmed. After one addition the button hides, so at most one item is
  // added per showing, and it becomes the selection.
  const std::optional<QString> item = AskText(this, windowTitle(), QStringLiteral("Add item"));
  if (!item || item->isEmpty()) {
    return;
  }
  items_.append(*item);
  RebuildGroup(static_cast<int>(items_.size()) - 1, columns_);
  ComputeSize();
  BtnAdd->hide();
}

namespace {

// Runs the kept window; null when it was closed without OK.
TFormSelectCase* RunSelectCase(QWidget* form, const QString& dlgCaption,
                               const QString& groupCaption, const QStringList& items,
                               int defaultIndex, bool canAdd) {
  static QPointer<TFormSelectCase> window;
  // The QPointer is null once the kept window has been deleted, so a call after that builds a
  // fresh one.
  if (window.isNull()) {
    window = new TFormSelectCase;
    DeleteWithApplication(window);
  }
  window->Prepare(form, dlgCaption, groupCaption, items, defaultIndex, canAdd);
  if (UserPrompts().Exec(*window) != QDialog::Accepted) {
    return nullptr;
  }
  return window;
}

}  // namespace

std::optional<int> SelectCaseChoice(QWidget* form, const QString& dlgCaption,
                                    const QString& groupCaption, const QString& items,
                                    int defaultIndex, bool canAdd) {
  TFormSelectCase* window =
      RunSelectCase(form, dlgCaption, groupCaption, SplitCaseItems(items), defaultIndex, canAdd);
  if (window == nullptr) {
    return std::nullopt;
  }
  return window->SelectedIndex();
}

std::optional<QString> SelectCaseItem(QWidget* form, const QString& dlgCaption,
                                      const QString& groupCaption, const QStringList& items,
                                      int defaultIndex, bool canAdd) {
  TFormSelectCase* window =
      RunSelectCase(form, dlgCaption, groupCaption, items, defaultIndex, canAdd);
  if (window == nullptr) {
    return std::nullopt;
  }
  const int index = window->SelectedIndex();
  // With no checked button the index is -1, which gives nullopt here, not an item.
  if (index < 0 || index >= window->Items().size()) {
    return std::nullopt;
  }
  return window->Items().at(index);
}

int SelectCase(QWidget* form, const QString& dlgCaption, const QString& groupCaption,
               const QString& items, int defaultIndex, bool canAdd) {
  // Only a cancel falls back to defaultIndex; OK with nothing checked still returns -1.
  return SelectCaseChoice(form, dlgCaption, groupCaption, items, defaultIndex, canAdd)
      .value_or(defaultIndex);
}

}  // namespace xylor

/*
 * Real file and folder dialogs behind the Prompts interface, plus the small questions built on the
 * Prompts object in use. SetUserPrompts stores a caller-owned pointer in Installed(), and
 * UserPrompts falls back to a function-local default when it is null. ShowMessageBox,
 * ConfirmOkCancel, AskText and AskCsvFileName all run their dialogs through UserPrompts(), so
 * installing other prompts redirects every one of them. MessageOwner() holds the window that
 * message boxes belong to; MessageBoxOwner sets it and restores the previous value.
 */
#include "common/ui/prompts.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace xylor {
namespace {

Prompts*& Installed() {
  static Prompts* installed = nullptr;
  return installed;
}

// A QPointer reads as null once its window is destroyed, so ShowMessageBox then falls back to the
// active window.
QPointer<QWidget>& MessageOwner() {
  static QPointer<QWidget> owner;
  return owner;
}

}  // namespace

int Prompts::Exec(QDialog& dialog) {
  return dialog.exec();
}

// Qt's own file dialogs, so they look and behave the same on every desktop.
std::optional<Prompts::SaveChoice> Prompts::SaveFileName(QWidget* parent, const QString& caption,
                                                         const QStringList& filters,
                                                         const QString& start) {
  QFileDialog dialog(parent, caption, start);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(filters);
  // An accepted dialog with no selected file is treated the same as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return SaveChoice{dialog.selectedFiles().constFirst(),
                    filters.indexOf(dialog.selectedNameFilter())};
}

QString Prompts::OpenFileName(QWidget* parent, const QString& caption, const QStringList& filters,
                              const QString& start) {
  QFileDialog dialog(parent, caption, start);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {};
  }
  return dialog.selectedFiles().constFirst();
}

QString Prompts::ExistingDirectory(QWidget* parent, const QString& caption, const QString& start) {
  // Qt's own dialog, so new folders can be made from it.
  return QFileDialog::getExistingDirectory(
      parent, caption, start, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

Prompts& UserPrompts() {
  static Prompts dialogs;
  // A null installed pointer means the default real dialogs are used.
  return Installed() ? *Installed() : dialogs;
}

Prompts* SetUserPrompts(Prompts* prompts) {
  Prompts* previous = Installed();
  Installed() = prompts;
  return previous;
}

void ShowMessageBox(MessageKind kind, const QString& text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  QString caption = QStringLiteral("Information");
  switch (kind) {
    case MessageKind::Information:
      break;
    case MessageKind::Warning:
      icon = QMessageBox::Warning;
      caption = QStringLiteral("Warning");
      break;
    case MessageKind::Error:
      icon = QMessageBox::Critical;
      caption = QStringLiteral("Error");
      break;
  }
  QWidget* owner = MessageOwner();
  QMessageBox box(icon, caption, text, QMessageBox::Ok,
                  owner != nullptr ? owner : QApplication::activeWindow());
  UserPrompts().Exec(box);
}

// Each scope saves the owner it replaces and restores it on destruction, so nested scopes unwind
// in order; a previous owner that has closed in the meantime comes back as null.
MessageBoxOwner::MessageBoxOwner(QWidget* owner) : previous_(MessageOwner()) {
  MessageOwner() = owner;
}

MessageBoxOwner::~MessageBoxOwner() {
  MessageOwner() = previous_;
}

bool ConfirmOkCancel(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  parent);
  UserPrompts().Exec(box);
  // The clicked button is checked rather than Exec's result, so prompts that end the box without a
  // click (the clicked button is then null) give false.
  return box.clickedButton() == box.button(QMessageBox::Ok);
}

std::optional<QString> AskCsvFileName(QWidget* parent, const QString& caption,
                                      const QString& start) {
  const std::optional<Prompts::SaveChoice> choice = UserPrompts().SaveFileName(
      parent, caption, {QStringLiteral("Semicolon delimited (*.csv)")}, start);
  if (!choice || choice->fileName.isEmpty()) {
    return std::nullopt;
  }
  QString name = choice->fileName;
  // "data" becomes "data.csv"; "data.txt" is kept as it is.
  if (QFileInfo(name).suffix().isEmpty()) {
    name += QStringLiteral(".csv");
  }
  return name;
}

std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& label,
                               const QString& text) {
  QInputDialog dialog(parent);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(label);
  dialog.setTextValue(text);
  // Any result other than Accepted counts as cancel; an accepted empty text comes back as an empty
  // string, not nullopt.
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return std::nullopt;
  }
  return dialog.textValue();
}

}  // namespace xylor

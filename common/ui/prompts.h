// Every question a window puts to its user in a modal dialog goes through one
// process-wide Prompts object: the windows' own dialogs are run by Exec, and
// file and directory names come from the three name prompts. Programs use the
// real dialogs; tests install prompts that answer at once, so no test waits on
// a modal dialog's event loop.
#pragma once

#include "common/message_sink.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QWidget;

namespace xylor {

class Prompts {
 public:
  struct SaveChoice {
    QString fileName;
    // Index of the chosen filter in the filters asked with; -1 for none.
    qsizetype filter = -1;
  };

  virtual ~Prompts() = default;

  // Runs dialog modally and returns its result (QDialog::Accepted, Rejected or
  // the code the dialog ended with).
  virtual int Exec(QDialog& dialog);
  // The name to save to and the filter chosen with it; nullopt when cancelled.
  // The dialog opens in start (a folder, or a file whose folder is meant)
  // when given, so a window can start where its data lies.
  virtual std::optional<SaveChoice> SaveFileName(QWidget* parent, const QString& caption,
                                                 const QStringList& filters,
                                                 const QString& start = QString());
  // An existing file, or empty when cancelled; start as for SaveFileName.
  virtual QString OpenFileName(QWidget* parent, const QString& caption, const QStringList& filters,
                               const QString& start = QString());
  // An existing directory, or empty when cancelled.
  virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& start);
};

// The prompts in use: the real dialogs unless others are installed.
Prompts& UserPrompts();
// Installs prompts (null: the real dialogs again) and returns the ones
// replaced. The caller keeps ownership.
Prompts* SetUserPrompts(Prompts* prompts);

// Small questions built on Exec.
// A message box with the icon and caption of kind and an OK button, over the
// window that owns messages now (MessageBoxOwner), else the active window.
void ShowMessageBox(MessageKind kind, const QString& text);

// While one lives, message boxes belong to owner: a window that raised them
// keeps them in front of itself, also when it stays on top or another dialog
// was active a moment before. Scopes nest; a closed owner is dropped.
class MessageBoxOwner {
 public:
  explicit MessageBoxOwner(QWidget* owner);
  ~MessageBoxOwner();
  MessageBoxOwner(const MessageBoxOwner&) = delete;
  MessageBoxOwner& operator=(const MessageBoxOwner&) = delete;

 private:
  QPointer<QWidget> previous_;
};
// True when the user confirms text with OK (OK / Cancel).
bool ConfirmOkCancel(QWidget* parent, const QString& caption, const QString& text);
// A name to save semicolon-delimited data under (filter "Semicolon delimited
// (*.csv)"), with ".csv" added when it has no extension; nullopt when
// cancelled. start as for Prompts::SaveFileName.
std::optional<QString> AskCsvFileName(QWidget* parent, const QString& caption,
                                      const QString& start = QString());
// The text typed, starting from `text`, or nullopt when cancelled.
std::optional<QString> AskText(QWidget* parent, const QString& caption, const QString& label,
                               const QString& text = QString());

}  // namespace xylor

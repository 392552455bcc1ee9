// Shared by the offscreen window tests: prompts that answer every modal
// question at once, and controls found by objectName.
#pragma once

#include "common/ui/prompts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

namespace xylor::testing {

// A home of its own for a program's window tests, in two steps around the
// application object: the platform and the XDG data and config folders go
// under `home` before it exists; after it, both settings scopes point below a
// plain file, where no folder can be made (permissions do not stop root), so
// start-up asks nobody for a user name. False when a step fails.
inline bool PrepareTestHome(const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!home.isValid()) {
    return false;
  }
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
  return true;
}
inline bool BlockSettingsScopes(const QTemporaryDir& home) {
  QFile blocker(home.path() + "/blocker");
  if (!blocker.open(QIODevice::WriteOnly)) {
    return false;
  }
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, blocker.fileName() + "/m");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocker.fileName() + "/u");
  return true;
}

// Installed for its lifetime. Each question takes the next answer of its kind
// in the order given. A dialog is shown modally but answered in the calling
// thread, without an event loop of its own, so a test can never wait on it: a
// question without an answer, a dialog of another class than expected, a
// dialog the answer leaves open and an answer never used all fail the test.
class ScriptedPrompts : public Prompts {
 public:
  ScriptedPrompts() : previous_(SetUserPrompts(this)) {}
  ~ScriptedPrompts() override {
    SetUserPrompts(previous_);
    EXPECT_TRUE(dialogs_.empty()) << dialogs_.size() << " dialog answer(s) not used";
    EXPECT_TRUE(saves_.empty() && opens_.empty() && directories_.empty())
        << "file or directory answer(s) not used";
  }
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  // The next dialog run must be a T; answer works its controls and closes it.
  template <typename T>
  void OnDialog(std::function<void(T&)> answer) {
    dialogs_.push_back([answer = std::move(answer)](QDialog& dialog) {
      auto* typed = qobject_cast<T*>(&dialog);
      if (typed == nullptr) {
        ADD_FAILURE() << "expected a " << T::staticMetaObject.className() << ", got a "
                      << dialog.metaObject()->className() << " \""
                      << dialog.windowTitle().toStdString() << "\"";
        return;
      }
      answer(*typed);
    });
  }
  // The answers to the name prompts get the caption and the filters (or the
  // start directory) asked with.
  void OnSaveFileName(
      std::function<std::optional<SaveChoice>(const QString&, const QStringList&)> answer) {
    saves_.push_back(std::move(answer));
  }
  void OnOpenFileName(std::function<QString(const QString&, const QStringList&)> answer) {
    opens_.push_back(std::move(answer));
  }
  void OnExistingDirectory(std::function<QString(const QString&, const QString&)> answer) {
    directories_.push_back(std::move(answer));
  }

  int Exec(QDialog& dialog) override {
    if (dialogs_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << dialog.metaObject()->className() << " \""
                    << dialog.windowTitle().toStdString() << "\"";
      return QDialog::Rejected;
    }
    auto answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    // What QDialog::exec does before its loop: modal, no result yet, shown.
    QPointer<QDialog> guard = &dialog;
    const bool wasModal = dialog.testAttribute(Qt::WA_ShowModal);
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.setResult(0);
    dialog.show();
    answer(dialog);
    if (guard.isNull()) {
      return QDialog::Rejected;
    }
    if (dialog.isVisible()) {
      ADD_FAILURE() << "the answer left " << dialog.metaObject()->className() << " \""
                    << dialog.windowTitle().toStdString() << "\" open";
      dialog.reject();
    }
    dialog.setAttribute(Qt::WA_ShowModal, wasModal);
    return dialog.result();
  }
  std::optional<SaveChoice> SaveFileName(QWidget*, const QString& caption,
                                         const QStringList& filters,
                                         const QString& start) override {
    lastStart_ = start;
    if (saves_.empty()) {
      ADD_FAILURE() << "unexpected save prompt \"" << caption.toStdString() << "\"";
      return std::nullopt;
    }
    return Take(saves_)(caption, filters);
  }
  QString OpenFileName(QWidget*, const QString& caption, const QStringList& filters,
                       const QString& start) override {
    lastStart_ = start;
    if (opens_.empty()) {
      ADD_FAILURE() << "unexpected open prompt \"" << caption.toStdString() << "\"";
      return {};
    }
    return Take(opens_)(caption, filters);
  }
  QString ExistingDirectory(QWidget*, const QString& caption, const QString& start) override {
    if (directories_.empty()) {
      ADD_FAILURE() << "unexpected directory prompt \"" << caption.toStdString() << "\"";
      return {};
    }
    return Take(directories_)(caption, start);
  }

  // The start folder (or file) the last file prompt was given.
  const QString& LastStart() const { return lastStart_; }

 private:
  template <typename F>
  static F Take(std::deque<F>& queue) {
    F f = std::move(queue.front());
    queue.pop_front();
    return f;
  }

  Prompts* previous_;
  QString lastStart_;
  std::deque<std::function<void(QDialog&)>> dialogs_;
  std::deque<std::function<std::optional<SaveChoice>(const QString&, const QStringList&)>> saves_;
  std::deque<std::function<QString(const QString&, const QStringList&)>> opens_;
  std::deque<std::function<QString(const QString&, const QString&)>> directories_;
};

template <typename T = QWidget>
T* Child(const QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace xylor::testing

// Shared by the offscreen window tests: answer a modal dialog once it opens,
// and find controls by objectName.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace xylor::testing {

// Polls until the top modal window is a T, then calls answer with it. A
// modal window of another kind still there after timeoutMs is closed. On a
// loaded machine the expected dialog may take longer than timeoutMs to open,
// and a dialog answered while it is still settling (a file dialog whose model
// is loading) can ignore the answer; so the poll answers a late dialog, and
// answers again while the same dialog stays open, until a hard limit. A test
// then fails instead of waiting forever.
// Deleting the returned timer withdraws the answer.
template <typename T>
QPointer<QTimer> WhenDialogOpens(std::function<void(T*)> answer, int timeoutMs = 5000) {
  constexpr int kHardLimitMs = 60000;
  constexpr int kRetryMs = 500;
  // Owned by the application, so a poll still running when a test ends is freed.
  auto* timer = new QTimer(QCoreApplication::instance());
  struct State {
    int waited = 0;
    int sinceAnswer = 0;
    bool hasAnswered = false;
    QPointer<T> answered;
  };
  auto state = std::make_shared<State>();
  QObject::connect(timer, &QTimer::timeout, [timer, state, answer, timeoutMs]() {
    auto finish = [timer] {
      timer->stop();
      timer->deleteLater();
    };
    state->waited += timer->interval();
    QWidget* modal = QApplication::activeModalWidget();
    if (state->answered) {
      // Done once the answered dialog is no longer the modal one.
      if (modal != state->answered.data()) {
        finish();
        return;
      }
      if ((state->sinceAnswer += timer->interval()) >= kRetryMs) {
        state->sinceAnswer = 0;
        answer(state->answered.data());  // still open: the answer did not take
      }
    } else if (state->hasAnswered) {
      finish();  // the answered dialog is gone
      return;
    } else if (auto* dialog = qobject_cast<T*>(modal)) {
      state->answered = dialog;
      state->hasAnswered = true;
      answer(dialog);
      return;
    } else if (state->waited > timeoutMs && modal != nullptr) {
      finish();
      modal->close();
      return;
    }
    if (state->waited > kHardLimitMs) {
      finish();
    }
  });
  timer->start(10);
  return timer;
}

template <typename T = QWidget>
T* Child(const QObject* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

}  // namespace xylor::testing

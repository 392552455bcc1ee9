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
// so the poll goes on (answering it late) until a hard limit; giving up early
// would leave a late dialog open and the test waiting forever.
// Deleting the returned timer withdraws the answer.
template <typename T>
QPointer<QTimer> WhenDialogOpens(std::function<void(T*)> answer, int timeoutMs = 5000) {
  constexpr int kHardLimitMs = 60000;
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, answer, timeoutMs]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<T*>(modal)) {
      timer->stop();
      timer->deleteLater();
      answer(dialog);
      return;
    }
    *waited += timer->interval();
    if (*waited > timeoutMs && modal != nullptr) {
      timer->stop();
      timer->deleteLater();
      modal->close();
    } else if (*waited > kHardLimitMs) {
      timer->stop();
      timer->deleteLater();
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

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

// Polls until the top modal window is a T, then calls answer with it. Gives
// up (and closes whatever is modal) after timeoutMs so a test never hangs.
// Deleting the returned timer withdraws the answer.
template <typename T>
QPointer<QTimer> WhenDialogOpens(std::function<void(T*)> answer, int timeoutMs = 5000) {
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
    if (*waited > timeoutMs) {
      timer->stop();
      timer->deleteLater();
      if (modal != nullptr) {
        modal->close();
      }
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

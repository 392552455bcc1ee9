/*
 * Turns SIGTERM, SIGHUP and SIGINT into a close of a window on the Qt event loop: the handler
 * writes a byte into one end of a socket pair, and a QSocketNotifier on the other end drains it
 * and closes the window.
 */
#include "desktop/main_window/termination.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace xylor::desktop {
namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe already holds a request.
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
}

}  // namespace

bool CloseOnTerminationSignals(QWidget* window) {
  // A second call returns false and leaves the first setup in place.
  if (gSignalPipe[0] >= 0) {
    return false;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0) {
    return false;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, window);
  const QPointer<QWidget> target(window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
    char bytes[16];
    // Drains every byte, so several signals that arrive before the loop runs give a single close.
    while (::read(gSignalPipe[1], bytes, sizeof bytes) > 0) {
    }
    if (target && target->isVisible()) {
      target->close();
    }
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool ok = true;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    // sigaction runs before the &&, so every signal is still tried after an earlier one fails.
    ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
  }
  return ok;
}

}  // namespace xylor::desktop

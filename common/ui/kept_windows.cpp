#include "common/ui/kept_windows.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace xylor {
namespace {

QList<QPointer<QWidget>>& Kept() {
  static QList<QPointer<QWidget>> windows;
  return windows;
}

// Runs first thing in the application object's destructor.
void DeleteKept() {
  for (const QPointer<QWidget>& w : std::exchange(Kept(), {})) {
    delete w.data();
  }
}

}  // namespace

void DeleteWithApplication(QWidget* window) {
  // The post routines run once per application object; register again after.
  if (Kept().isEmpty()) {
    qAddPostRoutine(DeleteKept);
  }
  Kept().append(window);
}

}  // namespace xylor

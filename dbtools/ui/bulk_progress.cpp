// See bulk_progress.h.
#include "dbtools/ui/bulk_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace xylor {

namespace {

// Function-local static, so the observer is created on first use and one instance is shared by
// every BulkProgress in the process.
BulkProgressObserver& Observer() {
  static BulkProgressObserver observer;
  return observer;
}

}  // namespace

BulkProgressTiming& BulkProgressSettings() {
  static BulkProgressTiming timing;
  return timing;
}

// Swapping installs the new observer and hands back the one it replaced, so a caller can put the
// old one back by passing the result in again.
BulkProgressObserver SetBulkProgressObserver(BulkProgressObserver observer) {
  std::swap(Observer(), observer);
  return observer;
}

// The clock starts at construction, so showAfterMs counts from the start of the command, not from
// its first step.
BulkProgress::BulkProgress(QWidget* parent, const QString& label) : parent_(parent), label_(label) {
  started_.start();
}

BulkProgress::~BulkProgress() = default;

void BulkProgress::Show() {
  // The dialog sits over the parent's top-level window; if that widget is already gone, the
  // QPointer is null and the dialog gets no parent.
  dialog_ = std::make_unique<QProgressDialog>(parent_ ? parent_->window() : nullptr);
  dialog_->setObjectName(QStringLiteral("BulkProgress"));
  dialog_->setWindowTitle(label_);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("BtnCancelBulk"));
  dialog_->setCancelButton(cancel);
  // Shown at once and kept until the command ends: the dialog's own timing
  // and its closing at the maximum would fight this class's.
  dialog_->setMinimumDuration(0);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setWindowModality(Qt::WindowModal);
  // The lambda captures this; dialog_ is owned by this object and dies with it, so the connection
  // cannot outlive it.
  QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this]() { cancelled_ = true; });
  dialog_->show();
}

bool BulkProgress::Step(qint64 done, qint64 total) {
  if (cancelled_) {
    return false;
  }
  const BulkProgressTiming& timing = BulkProgressSettings();
  if (!dialog_) {
    // With the defaults, a step at 400 ms returns true and shows nothing. The first step at 1000
    // ms or later shows and paints the dialog. After that, steps within 100 ms of the last paint
    // are dropped, except the one with done == total.
    if (started_.elapsed() < timing.showAfterMs) {
      return true;
    }
    Show();
  } else if (lastUpdate_.isValid() && lastUpdate_.elapsed() < timing.updateEveryMs &&
             done != total) {
    return true;
  }
  lastUpdate_.start();
  if (total > 0) {
    dialog_->setRange(0, 1000);
    // Scaled to 0..1000 so that a qint64 count fits the dialog's int range, with done clamped to
    // total. For example, 250000 of 1000000 gives 250.
    dialog_->setValue(static_cast<int>(std::min(done, total) * 1000 / total));
    dialog_->setLabelText(QStringLiteral("%1: %2 of %3").arg(label_).arg(done).arg(total));
  } else {
    dialog_->setRange(0, 0);  // a busy indicator
    dialog_->setLabelText(label_);
  }
  // Paint the dialog and read a click on Cancel.
  QCoreApplication::processEvents();
  // The observer may press Cancel, and the return below reads cancelled_ after it, so that press
  // stops the command at this very step.
  if (Observer() && dialog_) {
    Observer()(*dialog_, done, total);
  }
  return !cancelled_;
}

dbtools::BulkStep BulkProgress::Callback() {
  // The function keeps this; it must not be called after the BulkProgress is destroyed.
  return [this](std::int64_t done, std::int64_t total) { return Step(done, total); };
}

}  // namespace xylor

// The progress indicator of the table window's bulk commands (Clear all,
// Fill, Import, the copies): nothing for a command that ends quickly; one
// that runs longer than about a second shows a progress dialog with a Cancel
// button over its window. The command runs in the window's thread and hands
// its steps here, which repaint the dialog and read the Cancel button.
#pragma once

#include "dbtools/connections/bulk_step.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

namespace xylor {

// When the indicator appears and how often it is repainted, process-wide.
// Tests set both to 0 so no test waits for the clock.
struct BulkProgressTiming {
  int showAfterMs = 1000;
  // Repainting (and reading Cancel) more often would slow a command of a
  // million records down.
  int updateEveryMs = 100;
};
BulkProgressTiming& BulkProgressSettings();

// Called after each repaint of a shown indicator, with the dialog (object
// name "BulkProgress", its Cancel button "BtnCancelBulk"); tests press Cancel
// here. Returns the observer replaced.
using BulkProgressObserver =
    std::function<void(QProgressDialog& dialog, qint64 done, qint64 total)>;
BulkProgressObserver SetBulkProgressObserver(BulkProgressObserver observer);

class BulkProgress {
 public:
  // label: what the command does ("Deleting all records").
  BulkProgress(QWidget* parent, const QString& label);
  ~BulkProgress();
  BulkProgress(const BulkProgress&) = delete;
  BulkProgress& operator=(const BulkProgress&) = delete;

  // done of total records (total < 0: unknown). False once the user has
  // cancelled.
  bool Step(qint64 done, qint64 total);
  // Step for the data layer; valid while this object lives.
  dbtools::BulkStep Callback();
  bool Cancelled() const { return cancelled_; }

 private:
  void Show();

  QPointer<QWidget> parent_;
  QString label_;
  QElapsedTimer started_;
  QElapsedTimer lastUpdate_;
  std::unique_ptr<QProgressDialog> dialog_;
  bool cancelled_ = false;
};

}  // namespace xylor

// The message sink of windowed programs: library texts become modal message
// boxes (warning, error or information) with an OK button.
#pragma once

namespace xylor {

// Routes xylor::ShowMessage to QMessageBox. Needs a QApplication.
void InstallMessageBoxSink();

}  // namespace xylor

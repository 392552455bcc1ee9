// The end of a session for the desktop program: SIGTERM (what a logout or a
// shutdown sends) closes the main window in order, as the user's close does,
// so the model's edits are saved and never lost with the process.
#pragma once

class QWidget;

namespace xylor::desktop {

// Installs handlers of SIGTERM, SIGHUP and SIGINT that close `window` from
// the event loop (a signal handler itself only writes one byte to a pipe);
// the application then quits as its last window closes. A close the window
// refuses (a question answered with Cancel) keeps the program running. Once
// per process; false when the pipe or the handlers cannot be set up.
bool CloseOnTerminationSignals(QWidget* window);

}  // namespace xylor::desktop

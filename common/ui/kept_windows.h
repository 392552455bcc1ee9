// Windows that live for the whole program (created on first use and kept)
// are deleted just before the application object goes, so nothing outlives
// the window system and leak checkers stay quiet.
#pragma once

class QWidget;

namespace xylor {

void DeleteWithApplication(QWidget* window);

}  // namespace xylor

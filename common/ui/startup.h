// The start-up every windowed program runs once, at the first activation of
// its main window: application data directory, settings key and the program
// information window, as the program's StartupSteps say.
#pragma once

#include "common/settings/app_directories.h"

#include <QString>

#include <optional>

class QWidget;

namespace xylor {

enum class ProgramKind { Desktop, SqlBatch, TableServer, JsonProcessor, CriticalValues };

struct StartupSteps {
  QString programTitle;  // SetTitle arguments
  QString comment;
  QString copyrightYear;
  QString version;
  bool openSettingsKey = true;         // the key "XYLOR"
  bool useAppDataDirectory = true;     // "XYLOR"
  bool appDataAfterInfo = false;       // XYLORsql asks for it after the info window
  bool commonPathAfterInfo = false;    // OMKCriticalValues reads the common directory late
  std::optional<int> showTimeLimited;  // not shown when empty
  // The program shows the information window itself (ShowStartupInfo) once
  // its own start-up steps, which may ask questions, are done.
  bool infoAfterProgramSteps = false;
  // Whether a first start asks for the user's name and company.
  bool askUserName = true;

  static StartupSteps For(ProgramKind program);
};

// Dialog-backed prompts for a windowed run; empty prompts without a
// QApplication (a run without a display).
DirectoryPrompts WindowPrompts();

// GetCommonOMKPath for the running program, stored in CommonOMKPath. Main
// windows call it when they are created.
void InitCommonDirectory(const DirectoryPrompts& prompts);

// Runs the steps once per process (Activated guards it); creates FormInfo.
// Returns the application data directory ("" when not used), or nullopt when
// the user chose to end the program (or, headless, the directory could not be
// made; the reason has gone to the message sink).
std::optional<QString> RunStartup(const StartupSteps& steps, const DirectoryPrompts& prompts);

// The information window of a program with infoAfterProgramSteps, once per
// process.
void ShowStartupInfo(const StartupSteps& steps);

}  // namespace xylor

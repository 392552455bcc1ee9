/*
 * Turns a ProgramKind into the StartupSteps it runs and carries them out once per process. For
 * sets the flags, and WindowPrompts supplies dialog-backed prompts only under a QApplication.
 * RunStartup creates the information window, then finds the application data directory, opens the
 * settings key, shows the window and reads the common directory, in the order the flags choose.
 * ShowStartupInfo shows the window later for programs that defer it. The state shared between
 * calls is Activated, FormInfo, CommonOMKPath and the function-local statics.
 */
#include "common/ui/startup.h"

#include "common/message_sink.h"
#include "common/ui/form_info.h"
#include "common/ui/kept_windows.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "common/ui/select_directory.h"

#include <QApplication>

namespace xylor {

// Starts from the defaults declared in StartupSteps and changes only what differs per program.
// TableServer only sets a comment, so it finds the data directory first, opens the key, and shows
// no window because showTimeLimited stays empty.
StartupSteps StartupSteps::For(ProgramKind program) {
  StartupSteps s;
  switch (program) {
    case ProgramKind::Desktop:
      // An optional holding 0 is still engaged, so unlike an empty one it causes the information
      // window to be shown.
      s.showTimeLimited = 0;
      // Nothing stands before the model: no name question, and the window
      // comes after the model is open.
      s.infoAfterProgramSteps = true;
      s.askUserName = false;
      break;
    case ProgramKind::SqlBatch:
      s.programTitle = QStringLiteral("XYLOR");
      s.comment = QStringLiteral("MS SQL sever version");
      s.appDataAfterInfo = true;
      s.showTimeLimited = 0;
      break;
    case ProgramKind::TableServer:
      s.comment = QStringLiteral("XYLOR server");
      break;
    case ProgramKind::JsonProcessor:
      s.comment = QStringLiteral("XYLOR JSON");
      s.showTimeLimited = 10;
      break;
    case ProgramKind::CriticalValues:
      s.openSettingsKey = false;
      s.useAppDataDirectory = false;
      s.commonPathAfterInfo = true;
      s.showTimeLimited = 10;
      break;
  }
  return s;
}

DirectoryPrompts WindowPrompts() {
  DirectoryPrompts p;
  // The cast fails under a plain QCoreApplication or QGuiApplication, where widgets cannot be
  // created; every callback then stays empty.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    return p;
  }
  p.selectDirectory = [](const QString& start, const QString& caption) {
    return SelectDirectoryExt(start, caption);
  };
  p.choose = [](const QString& caption, const QString& group, const QStringList& items,
                int defaultIndex) {
    // The items are joined with quoting, so SelectCaseChoice splits out the same items even when
    // one holds ";" or quotes. The optional result keeps a cancel apart from a choice of
    // defaultIndex.
    return SelectCaseChoice(nullptr, caption, group, JoinCaseItems(items), defaultIndex);
  };
  p.information = [](const QString& text) { ShowMessageBox(MessageKind::Information, text); };
  return p;
}

void InitCommonDirectory(const DirectoryPrompts& prompts) {
  CommonOMKPath = GetCommonOMKPath(QCoreApplication::applicationFilePath(), prompts);
}

std::optional<QString> RunStartup(const StartupSteps& steps, const DirectoryPrompts& prompts) {
  // appData is static, so calls after the first return the directory found then. When the first
  // call returned nullopt, later calls return an empty appData instead.
  static QString appData;
  if (Activated) {
    return appData;
  }
  // Activated is set before any step runs, so a call made while a step is still running returns at
  // once instead of repeating the steps.
  Activated = true;
  if (FormInfo == nullptr) {
    // Constructing TFormInfo sets FormInfo to the new window; its lifetime is tied to the
    // application.
    DeleteWithApplication(new TFormInfo);
  }
  FormInfo->SetTitle(steps.programTitle, steps.comment, steps.copyrightYear, steps.version);

  // When the prompts are interactive, the error is not reported here, and the returned false
  // stands for the user's choice to end the program.
  auto findAppData = [&]() -> bool {
    QString error;
    const auto dir = GetAppDataDirectory(QStringLiteral("XYLOR"), prompts, &error);
    if (!dir) {
      if (!prompts.Interactive()) {
        ShowMessage(MessageKind::Error, error.toStdString());
      }
      return false;
    }
    appData = *dir;
    FormInfo->AddFeature(QStringLiteral("AppDataDirectory"), appData);
    return true;
  };

  // At most one of the two findAppData calls runs, chosen by appDataAfterInfo; SqlBatch sets it,
  // so its information window comes before the directory is asked for.
  if (steps.useAppDataDirectory && !steps.appDataAfterInfo && !findAppData()) {
    return std::nullopt;
  }
  if (steps.openSettingsKey) {
    FormInfo->OpenSettingsKey(QStringLiteral("XYLOR"), steps.askUserName);
  }
  // Programs with infoAfterProgramSteps, such as Desktop, skip this and show the window through
  // ShowStartupInfo.
  if (steps.showTimeLimited && !steps.infoAfterProgramSteps) {
    FormInfo->ShowTimeLimited(*steps.showTimeLimited);
  }
  if (steps.commonPathAfterInfo) {
    InitCommonDirectory(prompts);
  }
  if (steps.useAppDataDirectory && steps.appDataAfterInfo && !findAppData()) {
    return std::nullopt;
  }
  return appData;
}

void ShowStartupInfo(const StartupSteps& steps) {
  static bool shown = false;
  // shown is set only when the window is actually shown, so an early call made before FormInfo
  // exists does not use up the single showing.
  if (shown || FormInfo == nullptr || !steps.showTimeLimited) {
    return;
  }
  shown = true;
  FormInfo->ShowTimeLimited(*steps.showTimeLimited);
}

}  // namespace xylor

// Where a program finds its shared files (the common directory) and its
// per-user working files (the application data directory), and the host
// facts shown in the program information window.
//
// Directories are returned with a trailing "/" (empty stays empty). A windowed
// program passes DirectoryPrompts that show dialogs; without prompts (a run
// without a display) the missing directory is created, or the call fails with
// a clear error.
#pragma once

#include <QString>
#include <QStringList>

#include <QStandardPaths>
#include <functional>
#include <optional>

namespace xylor {

// Process-wide directory state, shared by every window of a program.
extern bool Activated;         // set after the main window's first activation
extern QString CommonOMKPath;  // the common directory with trailing "/", or empty
extern int AutoCloseInfoForm;  // seconds the info window stays at start-up

struct DirectoryPrompts {
  // The directory chosen, or empty when cancelled.
  std::function<QString(const QString& start, const QString& caption)> selectDirectory;
  // The index chosen, or nullopt when the choice was closed without OK.
  std::function<std::optional<int>(const QString& caption, const QString& group,
                                   const QStringList& items, int defaultIndex)>
      choose;
  std::function<void(const QString& text)> information;

  bool Interactive() const { return selectDirectory && choose && information; }
};

// The proposal for a missing common directory, from the program's directory:
// the installation's (or build tree's) "../share/omk/" when it exists; else,
// for a directory inside a folder "OMK", the sibling "CommonFilesOMK" of that
// folder; else "<directory>/CommonFilesOMK".
QString ProposeCommonDirectory(const QString& programDirectory);

// Reads "CommonPath" and "AutoCloseInfoForm" from "\Software\OMK" (the user's,
// else the machine-wide values an installer wrote), asks for a missing common
// directory and stores the answer for the user only (headless: takes the
// proposal when it exists), and
// makes it the directory for libraries loaded at run time. Sets
// AutoCloseInfoForm; the caller stores the result in CommonOMKPath.
QString GetCommonOMKPath(const QString& programFilePath, const DirectoryPrompts& prompts);

// "~/.local/share/<name>/" (the default), or the first line of "target.dir"
// there. A missing directory starts the choice Create / Select / Application
// terminate / default directory; "Create" makes the directory with its
// parents, and one that cannot be made is reported with the reason (twice
// for the same directory ends the choice). Returns nullopt when the user ends
// the program, or when the directory cannot be created; *error then says why.
std::optional<QString> GetAppDataDirectory(const QString& name, const DirectoryPrompts& prompts,
                                           QString* error = nullptr);

// The writable location of the folder with a trailing "/", or empty.
QString GetSpecialFolderPath(QStandardPaths::StandardLocation folder);

// The per-user copy of a shared file ("~/.local/share/CommonFilesOMK/<file>")
// when it exists or when the file is to be written; else the common
// directory's file.
QString GetCommonFilePath(const QString& fileName, bool forReading);

// The host's first IPv4 address in dotted form and its name; both empty on
// failure.
QString LocalIP(QString& hostName);

}  // namespace xylor

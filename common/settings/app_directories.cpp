/*
 * Finds the common directory and the per-user application data directory. It asks through
 * DirectoryPrompts when all three callbacks are set, and otherwise falls back without a dialog.
 * GetCommonOMKPath reads the user settings first and the machine-wide settings second, stores
 * answers only for the user and sets the run-time library directory. GetAppDataDirectory loops
 * until its directory exists, and a target.dir file in the default directory can send it
 * elsewhere. Directory results pass through ExpandDirName, which gives them a trailing slash.
 */
#include "common/settings/app_directories.h"
#include "common/save_file.h"

#include "common/message_sink.h"
#include "common/omk_common.h"
#include "common/runtime_library.h"
#include "common/settings/settings_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xylor {

// Process-wide state: GetCommonOMKPath sets AutoCloseInfoForm and GetCommonFilePath reads
// CommonOMKPath. No function here touches Activated.
bool Activated = false;
QString CommonOMKPath;
int AutoCloseInfoForm = 10;

namespace {

const QString kTargetDir = QStringLiteral("target.dir");

bool IsDirectory(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

QString WithoutTrailingSlash(QString path) {
  // Keeps a lone "/" so the root stays a path; "/a//" becomes "/a".
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
  }
  return path;
}

// The first line of target.dir, with a trailing "/"; empty when unreadable.
QString ReadTarget(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return {};
  }
  QTextStream in(&f);
  // An empty or blank first line expands to an empty path, which GetAppDataDirectory treats as a
  // missing directory.
  return ExpandDirName(in.readLine().trimmed());
}

// Why a directory cannot be made: the nearest existing ancestor is a file or
// cannot be written.
QString WhyNotCreated(const QString& path) {
  if (path.isEmpty()) {
    return QStringLiteral("no directory is named.");
  }
  QFileInfo ancestor(WithoutTrailingSlash(path));
  // Walks up one parent at a time until something exists. The last two tests stop at the root and
  // at a relative path whose parent is itself, such as ".". Example: for "/t/plain/share/XYLOR/",
  // where "/t/plain" is a file, the walk stops at "/t/plain", which is not a directory.
  while (!ancestor.exists() && !ancestor.isRoot() && ancestor.filePath() != ancestor.path()) {
    ancestor = QFileInfo(ancestor.path());
  }
  if (!ancestor.isDir()) {
    return ancestor.filePath() + QStringLiteral(" is not a directory.");
  }
  if (!ancestor.isWritable()) {
    return QStringLiteral("no permission to write in ") + ancestor.filePath() + QStringLiteral(".");
  }
  return QStringLiteral("the system refused it.");
}

bool WriteTarget(const QString& file, const QString& directory) {
  // Writes the directory followed by a newline, so ReadTarget's first-line read gets it back; no
  // error text is collected.
  return SaveFileBytes(file, directory.toUtf8() + '\n', nullptr);
}

}  // namespace

QString ProposeCommonDirectory(const QString& programDirectory) {
  const QString dir = ExpandDirName(QDir::cleanPath(programDirectory));
  // dir ends in "/", so "bin/" + "../share/omk" cleans to the sibling "share/omk".
  const QString installed = QDir::cleanPath(dir + QStringLiteral("../share/omk"));
  if (IsDirectory(installed)) {
    return ExpandDirName(installed);
  }
  const qsizetype omk = dir.indexOf(QStringLiteral("/OMK/"));
  if (omk >= 0) {
    // Cuts after the "/" before "OMK": ".../Apps/OMK/XYLOR/" gives ".../Apps/CommonFilesOMK", with
    // no trailing slash.
    return dir.left(omk + 1) + QStringLiteral("CommonFilesOMK");
  }
  return dir + QStringLiteral("CommonFilesOMK");
}

QString GetCommonOMKPath(const QString& programFilePath, const DirectoryPrompts& prompts) {
  // settings is null when the user scope cannot be written. Then every value comes from the
  // machine scope and nothing is stored.
  auto settings = OpenOmkSettings(WritableOmkRoot());
  const bool open = settings != nullptr;
  // What the user has not chosen comes from an installer's machine-wide
  // settings; the programs never write those.
  const auto machine = OpenOmkSettings(SettingsRoot::Machine);
  const auto value = [&](const QString& name) {
    return open && settings->contains(name) ? settings->value(name) : machine->value(name);
  };

  QString path = value(QStringLiteral("CommonPath")).toString();
  if (!IsDirectory(path)) {
    path.clear();
  }
  if (path.isEmpty()) {
    const QString proposal = ProposeCommonDirectory(QFileInfo(programFilePath).absolutePath());
    if (prompts.Interactive()) {
      path = prompts.selectDirectory(proposal, QStringLiteral("Common OMK directory"));
      // Stored even when the dialog was cancelled, so an empty path is saved and the next run asks
      // again.
      if (open) {
        settings->setValue(QStringLiteral("CommonPath"), path);
      }
    } else if (IsDirectory(proposal)) {
      // Nobody to ask: use the installation's directory without storing it, so
      // a later windowed run still offers the choice.
      path = proposal;
    }
  }

  bool ok = false;
  // Read as text so that a missing or non-numeric value fails the conversion. "0" gives 0, while
  // "soon" or nothing gives 10, and that 10 is then stored for the user.
  const int seconds = value(QStringLiteral("AutoCloseInfoForm")).toString().toInt(&ok);
  AutoCloseInfoForm = ok ? seconds : 10;
  if (!ok && open) {
    settings->setValue(QStringLiteral("AutoCloseInfoForm"), 10);
  }
  if (open) {
    settings->sync();
  }

  SetRuntimeLibraryDirectory(WithoutTrailingSlash(path).toStdString());
  // A path chosen in the dialog need not exist. In that case the error is shown, but the path is
  // still returned.
  if (!path.isEmpty() && !IsDirectory(path)) {
    ShowMessage(MessageKind::Error, "Error set of " + path.toStdString());
  }
  return ExpandDirName(path);
}

std::optional<QString> GetAppDataDirectory(const QString& name, const DirectoryPrompts& prompts,
                                           QString* error) {
  const QString defaultDir =
      GetSpecialFolderPath(QStandardPaths::GenericDataLocation) + ExpandDirName(name);
  const QString target = defaultDir + kTargetDir;
  QString current = defaultDir;
  // When target.dir is present it replaces the default entirely; an unreadable one gives an empty
  // path.
  if (QFileInfo::exists(target)) {
    current = ReadTarget(target);
  }

  QString failedCreate;
  // Each pass either leaves the loop, returns nullopt or changes state and tests again. After a
  // Create or Select succeeds, this condition ends the loop once the directory exists.
  while (!IsDirectory(current)) {
    if (!prompts.Interactive()) {
      // No one to ask: create the directory (what closing the choice does).
      if (current.isEmpty() || !QDir().mkpath(current)) {
        if (error) {
          *error = QStringLiteral("Application data directory ") + current +
                   QStringLiteral(" does not exist and cannot be created.");
        }
        return std::nullopt;
      }
      break;
    }
    prompts.information(QStringLiteral("Application data directory ") + current +
                        QStringLiteral(" does not exist."));
    QStringList items = {QStringLiteral("Create"), QStringLiteral("Select"),
                         QStringLiteral("Application terminate")};
    if (current != defaultDir) {
      items.append(defaultDir);
    }
    // A choice closed without OK counts as index 0, Create.
    const int choice =
        prompts.choose(QStringLiteral("Application data directory"), current, items, 0).value_or(0);
    switch (choice) {
      case 0: {
        // With its parents: an account without ~/.local/share is common.
        if (!current.isEmpty() && QDir().mkpath(current)) {
          break;
        }
        const QString why = QStringLiteral("Application data directory ") + current +
                            QStringLiteral(" cannot be created: ") + WhyNotCreated(current);
        prompts.information(why);
        // Asking again cannot help when the same directory failed before.
        if (failedCreate == current) {
          if (error) {
            *error = why;
          }
          return std::nullopt;
        }
        failedCreate = current;
        break;
      }
      case 1: {
        current = ExpandDirName(
            prompts.selectDirectory(current, QStringLiteral("Application data directory")));
        // The default directory must exist to hold target.dir. A cancelled selection leaves
        // current empty and deletes target.dir, so the next pass asks again.
        QDir().mkpath(defaultDir);
        if (!current.isEmpty()) {
          WriteTarget(target, current);
        } else {
          QFile::remove(target);
        }
        break;
      }
      case 2:
        if (error) {
          *error = QStringLiteral("Application terminated by the user.");
        }
        return std::nullopt;
      // Index 3, the appended default directory, and any other index.
      default:
        current = defaultDir;
        QDir().mkpath(defaultDir);
        QFile::remove(target);
        break;
    }
  }
  return current;
}

QString GetSpecialFolderPath(QStandardPaths::StandardLocation folder) {
  return ExpandDirName(QStandardPaths::writableLocation(folder));
}

QString GetCommonFilePath(const QString& fileName, bool forReading) {
  const QString userDir =
      GetSpecialFolderPath(QStandardPaths::GenericDataLocation) + QStringLiteral("CommonFilesOMK/");
  QDir().mkpath(userDir);
  const QString userFile = userDir + fileName;
  if (QFileInfo::exists(userFile) || !forReading) {
    return userFile;
  }
  // With CommonOMKPath empty, this is the bare file name.
  return CommonOMKPath + fileName;
}

QString LocalIP(QString& hostName) {
  hostName.clear();
  char name[1024] = {};
  // One byte is held back so the zeroed buffer stays terminated even when the name is truncated.
  if (gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr) {
    return {};
  }
  char text[INET_ADDRSTRLEN] = {};
  // Only the first returned address is used; AF_INET in the hints makes it a sockaddr_in.
  const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  const bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(result);
  if (!ok) {
    return {};
  }
  // hostName is set only after every step has succeeded, so both results are empty on any failure.
  hostName = QString::fromLocal8Bit(name);
  return QString::fromLatin1(text);
}

}  // namespace xylor

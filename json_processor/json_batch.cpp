#include "json_processor/json_batch.h"

#include "common/message_sink.h"
#include "common/model_list.h"
#include "common/omk_common.h"
#include "common/settings/app_directories.h"
#include "common/settings_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace xylor {
namespace {

const QString kSource = QStringLiteral("Source");
const QString kDestination = QStringLiteral("Destination");
const QString kArchiv = QStringLiteral("Archiv");
const QString kDeleteSource = QStringLiteral("DeleteSource");

// Files are skipped or kept for reasons the report does not record; they go
// to standard error so an unattended run leaves a trace.
void Note(const QString& text) {
  std::fprintf(stderr, "Xylor_JSON: %s\n", text.toLocal8Bit().constData());
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Replaces the file through a temporary file and a rename, so a failed write
// leaves no half-written file. The rename replaces the directory entry itself:
// a link standing there is replaced, never written through (QSaveFile would
// write to the link's target).
bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
  const QFileInfo info(path);
  QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.xylor-json-XXXXXX"));
  QString why;
  struct stat old {};
  const QByteArray target = QFile::encodeName(path);
  // An existing file keeps its permissions; a new one gets those of a new file.
  mode_t mode = 0666 & ~CurrentUmask();
  if (::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  }
  if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush()) {
    why = temp.errorString();
  } else if (::fchmod(temp.handle(), mode) != 0 || ::fsync(temp.handle()) != 0 ||
             ::rename(QFile::encodeName(temp.fileName()).constData(), target.constData()) != 0) {
    why = QString::fromLocal8Bit(std::strerror(errno));
  } else {
    temp.setAutoRemove(false);
    return true;
  }
  if (error) {
    *error = QStringLiteral("Cannot create file \"%1\". %2").arg(path, why);
  }
  return false;
}

void SaveReport(const QString& path, const QStringList& lines) {
  QByteArray text;
  for (const QString& line : lines) {
    text += line.toUtf8() + '\n';
  }
  QString error;
  if (!WriteWhole(path, text, &error)) {
    throw std::runtime_error(error.toStdString());
  }
}

// The directory a text names, as the file system sees it (links resolved
// when it exists).
QString DirectoryIdentity(const QString& text) {
  const QFileInfo info(text.isEmpty() ? QStringLiteral(".") : text);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Refuses to replace a file that is a link into the source directory (a
// destination "a.json" linked to the request itself): the request would be
// lost, and "Delete source" would then delete the result as well.
void RefuseLinkIntoSource(const QString& path, const QString& sourceDirectory) {
  const QFileInfo info(path);
  if (!info.isSymLink()) {
    return;
  }
  // The file the link ends at; for a dangling link, the place it names.
  QString resolved = info.canonicalFilePath();
  if (resolved.isEmpty()) {
    const QFileInfo target(info.symLinkTarget());
    resolved = DirectoryIdentity(target.absolutePath()) + QLatin1Char('/') + target.fileName();
  }
  QString source = DirectoryIdentity(sourceDirectory);
  if (!source.endsWith(QLatin1Char('/'))) {
    source += QLatin1Char('/');
  }
  if (resolved.startsWith(source)) {
    throw std::runtime_error(
        QStringLiteral("\"%1\" is a link to \"%2\" in the source directory: writing it would "
                       "replace a request. Remove the link.")
            .arg(path, resolved)
            .toStdString());
  }
}

}  // namespace

bool BatchSettings::IsPrepared() const {
  return !source.isEmpty() && !destination.isEmpty() && !archive.isEmpty();
}

bool ReadBatchSettings(const QString& path, BatchSettings& settings) {
  KeyValueList ini;
  if (!QFileInfo::exists(path) || !ini.LoadFromFile(path)) {
    return false;
  }
  settings.source = ini.Value(kSource);
  settings.destination = ini.Value(kDestination);
  settings.archive = ini.Value(kArchiv);
  settings.deleteSource = ini.Value(kDeleteSource) == QStringLiteral("1");
  return true;
}

bool WriteBatchSettings(const QString& path, const BatchSettings& settings, QString* error) {
  KeyValueList ini;
  if (QFileInfo::exists(path)) {
    ini.LoadFromFile(path);
  }
  ini.SetValue(kSource, settings.source);
  ini.SetValue(kDestination, settings.destination);
  ini.SetValue(kArchiv, settings.archive);
  ini.SetValue(kDeleteSource, settings.deleteSource ? QStringLiteral("1") : QStringLiteral("0"));
  return ini.SaveToFile(path, error);
}

QStringList SearchSourceDir(const QString& directory) {
  QDir dir(directory.isEmpty() ? QStringLiteral(".") : directory);
  return dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

QString ReportPath(const QString& archive, const QDateTime& now, qint64 pid) {
  const QDate d = now.date();
  const QTime t = now.time();
  return ExpandDirName(archive) + QStringLiteral("Report_") +
         DateToStrEx(EncodeDate(d.year(), d.month(), d.day()), QLatin1Char('_')) +
         QLatin1Char('_') + QString::number(t.hour() * 60 + t.minute()) + QLatin1Char('_') +
         IntToStrEx(static_cast<uint16_t>(t.second()), 2) + QLatin1Char('_') +
         QString::number(pid) + QStringLiteral(".log");
}

QString FileProcessingLine(const QString& fileName, const QDateTime& now) {
  const QLocale locale;
  // The long time format without the time zone ("t").
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));
  return QStringLiteral("File processing (") + fileName + QStringLiteral(") ") +
         locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), timeFormat.trimmed());
}

QString DirectoryOverlap(const BatchSettings& settings) {
  const QString source = DirectoryIdentity(settings.source);
  const QString destination = DirectoryIdentity(settings.destination);
  const QString archive = DirectoryIdentity(settings.archive);
  if (source == destination) {
    return QStringLiteral(
               "Source and destination directory are the same (%1): the results would replace "
               "the requests. Choose another destination directory.")
        .arg(source);
  }
  if (source == archive) {
    return QStringLiteral(
               "Source and archive directory are the same (%1): the archive copies would "
               "replace the requests. Choose another archive directory.")
        .arg(source);
  }
  if (destination == archive) {
    return QStringLiteral(
               "Destination and archive directory are the same (%1): the results would replace "
               "the archive copies. Choose another archive directory.")
        .arg(destination);
  }
  return {};
}

QString StageTablePath(const QString& appDataDir) {
  const QString local = QString::fromLatin1(kStageTableName);
  if (QFileInfo::exists(local) || appDataDir.isEmpty()) {
    return local;
  }
  return ExpandDirName(appDataDir) + local;
}

bool HasRunArgument(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i].compare(QStringLiteral("/run"), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

QString WorkDir(const BatchSettings& settings) {
  return ExpandDirName(settings.source) + QString::fromLatin1(kWorkFolder);
}

QString RejectedDir(const BatchSettings& settings) {
  return ExpandDirName(settings.source) + QString::fromLatin1(kRejectedFolder);
}

QString Errno() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Moves a file without replacing one that stands at the target: -1 with errno
// set when it could not (EEXIST when the name is taken).
int RenameNoReplace(const QString& from, const QString& to) {
  return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                     QFile::encodeName(to).constData(), RENAME_NOREPLACE);
}

// Moves the file into the directory under its name, or under "<name>.<n>"
// when an older file holds the name; the path it ends at.
QString MoveInto(const QString& from, const QString& directory, const QString& name) {
  if (!QDir().mkpath(directory)) {
    throw std::runtime_error(
        QStringLiteral("Cannot create directory \"%1\".").arg(directory).toStdString());
  }
  for (int n = 0;; ++n) {
    const QString to = directory + QLatin1Char('/') + name +
                       (n == 0 ? QString() : QLatin1Char('.') + QString::number(n));
    if (RenameNoReplace(from, to) == 0) {
      return to;
    }
    if (errno != EEXIST) {
      throw std::runtime_error(
          QStringLiteral("Cannot move \"%1\" to \"%2\". %3").arg(from, to, Errno()).toStdString());
    }
  }
}

QString Seconds(const QElapsedTimer& timer) {
  return QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 2);
}

// Sets a request aside in the rejected folder with a reason file beside it.
void Reject(TXylorJson& xylor, const BatchSettings& settings, const QString& claimed,
            const QString& fileName, const QString& pointer, const QString& message,
            const QElapsedTimer& timer) {
  const QString moved = MoveInto(claimed, RejectedDir(settings), fileName);
  const QString reason =
      QStringLiteral("File: %1\nPointer: %2\nMessage: %3\n").arg(fileName, pointer, message);
  QString error;
  if (!WriteWhole(moved + QStringLiteral(".reason.txt"), reason.toUtf8(), &error)) {
    throw std::runtime_error(error.toStdString());
  }
  xylor.Report << QStringLiteral("Rejected (%1): %2").arg(pointer, message);
  Note(QStringLiteral("%1: rejected to %2 at \"%3\": %4, %5 s")
           .arg(fileName, moved, pointer, message, Seconds(timer)));
}

// Answers a request already claimed (moved into the work folder).
FileResult AnswerClaimed(TXylorJson& xylor, const BatchSettings& settings, const QString& claimed,
                         const QString& fileName) {
  QElapsedTimer timer;
  timer.start();
  const QString sourcePath = ExpandDirName(settings.source) + fileName;
  const QString archivePath = ExpandDirName(settings.archive) + fileName;
  const QString resultPath = ExpandDirName(settings.destination) + fileName;
  RefuseLinkIntoSource(resultPath, settings.source);
  RefuseLinkIntoSource(archivePath, settings.source);

  QFile file(claimed);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(
        QStringLiteral("Cannot read \"%1\". %2").arg(claimed, file.errorString()).toStdString());
  }
  if (file.size() > TXylorJson::kMaxRequestBytes) {
    file.close();
    Reject(xylor, settings, claimed, fileName, QString(),
           QStringLiteral("larger than %1 bytes").arg(TXylorJson::kMaxRequestBytes), timer);
    return FileResult::Rejected;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error(
        QStringLiteral("Cannot read \"%1\". %2").arg(claimed, file.errorString()).toStdString());
  }
  file.close();
  QString why;
  if (!xylor.ParseRequest(bytes, &why)) {
    Reject(xylor, settings, claimed, fileName, QString(),
           QStringLiteral("not JSON in UTF-8: %1").arg(why), timer);
    return FileResult::Rejected;
  }
  try {
    xylor.ExtractRequest();
  } catch (const RequestRejected& e) {
    Reject(xylor, settings, claimed, fileName, e.pointer(), QString::fromStdString(e.what()),
           timer);
    return FileResult::Rejected;
  }

  QString archiveError;
  const bool archived = WriteWhole(archivePath, bytes, &archiveError);
  QString error;
  if (!WriteWhole(resultPath, xylor.ResultText(), &error)) {
    throw std::runtime_error(error.toStdString());
  }
  if (!archived) {
    Note(archiveError);
  }
  // Without its archive copy the request would be gone for good; a request
  // kept goes back under its name unless a newer one took it meanwhile (then
  // it waits in the work folder for the next run).
  if (settings.deleteSource && archived) {
    QFile::remove(claimed);
  } else if (RenameNoReplace(claimed, sourcePath) != 0) {
    if (archived) {
      QFile::remove(claimed);
    } else {
      Note(QStringLiteral("%1 stays in %2.").arg(fileName, WorkDir(settings)));
    }
  }
  QString line = QStringLiteral("%1: answered, %2 places, %3 unanswered")
                     .arg(fileName)
                     .arg(xylor.PlaceCount)
                     .arg(xylor.Unanswered.size());
  if (!xylor.Unanswered.isEmpty()) {
    line += QStringLiteral(" (") + xylor.Unanswered.join(QStringLiteral("; ")) + QLatin1Char(')');
  }
  Note(line + QStringLiteral(", %1 s").arg(Seconds(timer)));
  for (const QString& place : xylor.Unanswered) {
    xylor.Report << QStringLiteral("Unanswered ") + place;
  }
  return FileResult::Answered;
}

// Puts a claimed request back after the run stopped on it: under its name,
// or left in the work folder (the next run takes it first) when a newer
// request holds the name.
void Unclaim(const BatchSettings& settings, const QString& claimed, const QString& fileName) {
  if (QFileInfo::exists(claimed) &&
      RenameNoReplace(claimed, ExpandDirName(settings.source) + fileName) != 0) {
    Note(QStringLiteral("%1 stays in %2.").arg(fileName, WorkDir(settings)));
  }
}

FileResult HandleClaimed(TXylorJson& xylor, const BatchSettings& settings, const QString& claimed,
                         const QString& fileName) {
  try {
    return AnswerClaimed(xylor, settings, claimed, fileName);
  } catch (const std::exception& e) {
    Note(QStringLiteral("%1: not answered: %2").arg(fileName, QString::fromStdString(e.what())));
    Unclaim(settings, claimed, fileName);
    throw;
  }
}

// One run per source folder: an exclusive lock on its work folder. The kernel
// drops it when the process ends, however it ends, so a killed run leaves
// nothing stuck.
class FolderLock {
 public:
  explicit FolderLock(const BatchSettings& settings) {
    const QString work = WorkDir(settings);
    if (!QDir().mkpath(work)) {
      throw std::runtime_error(
          QStringLiteral("Cannot create directory \"%1\".").arg(work).toStdString());
    }
    const QByteArray path = QFile::encodeName(work);
    fd_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      throw std::runtime_error(QStringLiteral("Cannot open \"%1\". %2")
                                   .arg(QFile::decodeName(path), Errno())
                                   .toStdString());
    }
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

FileResult ReadJSONxylor(TXylorJson& xylor, const BatchSettings& settings,
                         const QString& fileName) {
  const QString work = WorkDir(settings);
  const QString sourcePath = ExpandDirName(settings.source) + fileName;
  if (!QFileInfo(sourcePath).isFile()) {
    Note(QStringLiteral("%1 is no longer a file of the source directory.").arg(fileName));
    return FileResult::NotClaimed;
  }
  if (!QDir().mkpath(work)) {
    throw std::runtime_error(
        QStringLiteral("Cannot create directory \"%1\".").arg(work).toStdString());
  }
  // Claimed by a rename: a request written under the same name from now on
  // is a new file, left for the next run.
  const QString claimed = work + QLatin1Char('/') + fileName;
  if (RenameNoReplace(sourcePath, claimed) != 0) {
    Note(QStringLiteral("%1 not claimed: %2").arg(fileName, Errno()));
    return FileResult::NotClaimed;
  }
  return HandleClaimed(xylor, settings, claimed, fileName);
}

// What every run checks first: the directories must not overlap, and the
// stage table is read once. Throws with the message to show.
static void PrepareRun(TXylorJson& xylor, const BatchSettings& settings,
                       const QString& stageTable) {
  const QString overlap = DirectoryOverlap(settings);
  if (!overlap.isEmpty()) {
    throw std::runtime_error(overlap.toStdString());
  }
  if (xylor.StageG.size() <= 1) {
    xylor.LoadStageG(stageTable);
  }
}

// Saves the report of a run that stopped, with the reason; a report that
// cannot be written then adds nothing to the error already shown.
static void SaveStoppedReport(TXylorJson& xylor, const BatchSettings& settings,
                              const QString& error) {
  xylor.Report << QStringLiteral("Stopped: ") + error;
  try {
    SaveReport(ReportPath(settings.archive, xylor.Now(), QCoreApplication::applicationPid()),
               xylor.Report);
  } catch (const std::exception&) {
  }
}

BatchOutcome Process(TXylorJson& xylor, const BatchSettings& settings, const QStringList& files,
                     const QString& stageTable) {
  BatchOutcome outcome;
  bool started = false;
  try {
    PrepareRun(xylor, settings, stageTable);
    const FolderLock lock(settings);
    if (!lock.held()) {
      outcome.busy = true;
      return outcome;
    }
    xylor.Report.clear();
    xylor.Report << QStringLiteral("Begin of batch");
    started = true;
    auto count = [&](FileResult result) {
      if (result == FileResult::Answered) {
        xylor.Report << QStringLiteral("End successfull");
        ++outcome.processed;
      } else if (result == FileResult::Rejected) {
        ++outcome.rejected;
      }
    };
    // Requests a killed run had claimed come first.
    const QString work = WorkDir(settings);
    for (const QString& fileName : SearchSourceDir(work)) {
      xylor.Report << FileProcessingLine(fileName, xylor.Now());
      count(HandleClaimed(xylor, settings, work + QLatin1Char('/') + fileName, fileName));
    }
    for (const QString& fileName : files) {
      xylor.Report << FileProcessingLine(fileName, xylor.Now());
      count(ReadJSONxylor(xylor, settings, fileName));
    }
    xylor.Report << QStringLiteral("End of batch: %1 files processed.").arg(outcome.processed);
    if (outcome.rejected > 0) {
      xylor.Report << QStringLiteral("Rejected: %1 files.").arg(outcome.rejected);
    }
    SaveReport(ReportPath(settings.archive, xylor.Now(), QCoreApplication::applicationPid()),
               xylor.Report);
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = QString::fromStdString(e.what());
    if (started) {
      SaveStoppedReport(xylor, settings, outcome.error);
    }
  }
  return outcome;
}

BatchOutcome ProcessSingle(TXylorJson& xylor, const BatchSettings& settings,
                           const QString& fileName, const QString& stageTable) {
  BatchOutcome outcome;
  bool started = false;
  try {
    PrepareRun(xylor, settings, stageTable);
    const FolderLock lock(settings);
    if (!lock.held()) {
      outcome.busy = true;
      return outcome;
    }
    xylor.Report.clear();
    xylor.Report << FileProcessingLine(fileName, xylor.Now());
    started = true;
    const FileResult result = ReadJSONxylor(xylor, settings, fileName);
    outcome.processed = result == FileResult::Answered ? 1 : 0;
    outcome.rejected = result == FileResult::Rejected ? 1 : 0;
    xylor.Report << QStringLiteral("End");
    SaveReport(ReportPath(settings.archive, xylor.Now(), QCoreApplication::applicationPid()),
               xylor.Report);
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = QString::fromStdString(e.what());
    if (started) {
      SaveStoppedReport(xylor, settings, outcome.error);
    }
  }
  return outcome;
}

BatchSettings StartBatchProgram(TXylorJson& xylor, const QString& appDataDir) {
  BatchSettings settings;
  ReadBatchSettings(ExpandDirName(appDataDir) + QString::fromLatin1(kSettingsFileName), settings);
  xylor.AppDataDir = appDataDir;
  xylor.Library().InitDll(ExpandDirName(appDataDir));
  xylor.ModelList = SplitModelList(xylor.Library().GetModelList());
  return settings;
}

bool EndBatchProgram(TXylorJson& xylor, const QString& appDataDir, const BatchSettings& settings,
                     QString* error) {
  xylor.Library().FinitModels();
  return WriteBatchSettings(ExpandDirName(appDataDir) + QString::fromLatin1(kSettingsFileName),
                            settings, error);
}

int RunUnattended(TXylorJson& xylor, const QString& programFilePath) {
  // The common directory is also where run-time libraries are looked for.
  CommonOMKPath = GetCommonOMKPath(programFilePath, DirectoryPrompts{});
  QString error;
  const std::optional<QString> appData =
      GetAppDataDirectory(QStringLiteral("XYLOR"), DirectoryPrompts{}, &error);
  if (!appData) {
    ShowMessage(MessageKind::Error, error.toStdString());
    return kExitStartupFailed;
  }
  // Unattended, missing settings or a missing source folder are a stopped
  // run, not an empty one: the operator must hear of them.
  const QString settingsPath = ExpandDirName(*appData) + QString::fromLatin1(kSettingsFileName);
  if (!QFileInfo::exists(settingsPath)) {
    ShowMessage(MessageKind::Error,
                QStringLiteral("Settings file \"%1\" not found.").arg(settingsPath).toStdString());
    return kExitBatchStopped;
  }
  const BatchSettings settings = StartBatchProgram(xylor, *appData);
  auto stop = [&](const QString& message) {
    ShowMessage(MessageKind::Error, message.toStdString());
    xylor.Library().FinitModels();
    return kExitBatchStopped;
  };
  if (!settings.IsPrepared()) {
    return stop(
        QStringLiteral("\"%1\" does not name Source, Destination and Archiv.").arg(settingsPath));
  }
  if (!QFileInfo(settings.source).isDir()) {
    return stop(QStringLiteral("Source directory \"%1\" not found.").arg(settings.source));
  }
  int status = kExitOk;
  const QStringList files = SearchSourceDir(settings.source);
  const bool leftovers = !SearchSourceDir(WorkDir(settings)).isEmpty();
  if (!files.isEmpty() || leftovers) {
    const BatchOutcome outcome = Process(xylor, settings, files, StageTablePath(*appData));
    if (!outcome.ok) {
      ShowMessage(MessageKind::Error, outcome.error.toStdString());
      status = kExitBatchStopped;
    } else if (outcome.busy) {
      Note(QStringLiteral("another run is processing \"%1\"; nothing done.").arg(settings.source));
    } else if (outcome.rejected > 0) {
      status = kExitRejected;
    }
  }
  // The settings are not written back: an administrator's edit made during
  // the run stays.
  xylor.Library().FinitModels();
  return status;
}

}  // namespace xylor

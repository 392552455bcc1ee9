#include "json_processor/json_batch.h"

#include "common/message_sink.h"
#include "common/model_list.h"
#include "common/omk_common.h"
#include "common/replace_file.h"
#include "common/settings/app_directories.h"
#include "common/settings_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace xylor {
namespace {

const QString kSource = QStringLiteral("Source");
const QString kDestination = QStringLiteral("Destination");
const QString kArchiv = QStringLiteral("Archiv");
const QString kDeleteSource = QStringLiteral("DeleteSource");
const QString kSettleSeconds = QStringLiteral("SettleSeconds");
constexpr double kMaxSettleSeconds = 3600;
// A file name may hold at most this many bytes (NAME_MAX).
constexpr qsizetype kMaxNameBytes = 255;

// Files are skipped or kept for reasons the report does not record; they go
// to standard error so an unattended run leaves a trace.
void Note(const QString& text) {
  std::fprintf(stderr, "Xylor_JSON: %s\n", text.toLocal8Bit().constData());
}

// Replaces the file (a path in bytes) through the shared write over a
// temporary file and a rename: a failed write leaves no half-written file,
// and *error names the file and the system's reason (a full disk says so).
bool WriteWholeAt(const QByteArray& target, const QByteArray& bytes, QString* error) {
  std::string why;
  // A link in an output folder is replaced, never written through.
  if (ReplaceFileBytes(target.toStdString(),
                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                       &why, -1, Links::Replace)) {
    return true;
  }
  if (error) {
    *error = QString::fromLocal8Bit(why.c_str());
  }
  return false;
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString* error) {
  return WriteWholeAt(QFile::encodeName(path), bytes, error);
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
  const QString settle = ini.Value(kSettleSeconds).trimmed();
  if (!settle.isEmpty()) {
    bool ok = false;
    const double seconds = QLocale::c().toDouble(settle, &ok);
    if (ok && std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxSettleSeconds) {
      settings.settleSeconds = seconds;
    } else {
      settings.settingsProblem =
          QStringLiteral("SettleSeconds \"%1\" in \"%2\" is not a number of seconds from 0 to %3.")
              .arg(settle, path)
              .arg(kMaxSettleSeconds);
    }
  }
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
  QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  // A name that is not UTF-8 comes back as text that names no file.
  names.removeIf([&](const QString& name) {
    struct stat info {};
    return ::lstat(QFile::encodeName(dir.filePath(name)).constData(), &info) != 0;
  });
  return names;
}

QList<QByteArray> NonUtf8Names(const QString& directory) {
  QList<QByteArray> names;
  const QByteArray path = QFile::encodeName(directory.isEmpty() ? QStringLiteral(".") : directory);
  DIR* dir = ::opendir(path.constData());
  if (dir == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.') || !name.toLower().endsWith(".json")) {
      continue;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(name);
    struct stat info {};
    if (decoder.hasError() && ::stat((path + '/' + name).constData(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      names << name;
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

QString PrintableName(const QByteArray& name) {
  QString text;
  for (qsizetype i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const int length = byte < 0x80           ? 1
                       : (byte >> 5) == 0x6  ? 2
                       : (byte >> 4) == 0xE  ? 3
                       : (byte >> 3) == 0x1E ? 4
                                             : 0;
    if (length > 1 && i + length <= name.size()) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      const QString character = decoder(name.mid(i, length));
      if (!decoder.hasError()) {
        text += character;
        i += length;
        continue;
      }
    }
    if (byte == '\\') {
      text += QStringLiteral("\\\\");
    } else if (byte == '\n') {
      text += QStringLiteral("\\n");
    } else if (byte == '\t') {
      text += QStringLiteral("\\t");
    } else if (length == 1 && byte >= 0x20 && byte != 0x7F) {
      text += QLatin1Char(static_cast<char>(byte));
    } else {
      text += QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    }
    ++i;
  }
  return text;
}

QString PrintableName(const QString& name) {
  return PrintableName(name.toUtf8());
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

namespace {

// "File processing (<name>) ..." for a name already made printable.
QString ProcessingLine(const QString& printableName, const QDateTime& now) {
  const QLocale locale;
  // The long time format without the time zone ("t").
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1Char('t'));
  return QStringLiteral("File processing (") + printableName + QStringLiteral(") ") +
         locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(now.time(), timeFormat.trimmed());
}

}  // namespace

QString FileProcessingLine(const QString& fileName, const QDateTime& now) {
  return ProcessingLine(PrintableName(fileName), now);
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

std::vector<std::pair<double, std::string>> StageLabels(const QString& path) {
  KeyValueList lines;
  QString error;
  if (!lines.LoadFromFile(path, &error)) {
    throw std::runtime_error(error.toStdString());
  }
  // G as the request core reads it (JsonRequestProcessor::LoadStageG).
  std::vector<std::pair<double, std::string>> labels;
  const qsizetype n = lines.Count();
  for (qsizetype k = 0; k <= n; ++k) {
    const QString value = lines.Value(QString::number(k));
    const double g = k == 0 || k == n || value.isEmpty()
                         ? 0.0
                         : OMKStrToFloat(value.section(QLatin1Char(';'), 0, 0));
    labels.emplace_back(g, value.section(QLatin1Char(';'), 1).trimmed().toStdString());
  }
  return labels;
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

// name + suffix, the name cut (at a character) so that the whole fits into
// the longest file name.
QByteArray FitName(const QByteArray& name, const QByteArray& suffix) {
  QByteArray cut = name;
  const qsizetype room = kMaxNameBytes - suffix.size();
  if (cut.size() > room) {
    cut.truncate(room);
    // Not inside a UTF-8 sequence: drop continuation bytes and their lead.
    while (!cut.isEmpty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
      cut.chop(1);
    }
    if (!cut.isEmpty() && static_cast<unsigned char>(cut.back()) >= 0xC0) {
      cut.chop(1);
    }
  }
  return cut + suffix;
}

// Moves the file (paths in bytes) into the directory under its name, or
// under "<name>.<n>" when an older file holds the name; the path it ends at.
QByteArray MoveInto(const QByteArray& from, const QString& directory, const QByteArray& name) {
  if (!QDir().mkpath(directory)) {
    throw std::runtime_error(
        QStringLiteral("Cannot create directory \"%1\".").arg(directory).toStdString());
  }
  for (int n = 0;; ++n) {
    const QByteArray to = QFile::encodeName(directory) + '/' +
                          FitName(name, n == 0 ? QByteArray() : '.' + QByteArray::number(n));
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
      return to;
    }
    if (errno != EEXIST) {
      throw std::runtime_error(QStringLiteral("Cannot move \"%1\" to \"%2\". %3")
                                   .arg(PrintableName(from), PrintableName(to), Errno())
                                   .toStdString());
    }
  }
}

QString Seconds(const QElapsedTimer& timer) {
  return QString::number(static_cast<double>(timer.elapsed()) / 1000.0, 'f', 2);
}

// Sets a request (paths in bytes) aside in the rejected folder with a reason
// file beside it.
void RejectFile(JsonRequestProcessor& xylor, const BatchSettings& settings,
                const QByteArray& claimed, const QByteArray& fileName, const QString& pointer,
                const QString& message, const QElapsedTimer& timer) {
  const QByteArray moved = MoveInto(claimed, RejectedDir(settings), fileName);
  const QString reason = QStringLiteral("File: %1\nPointer: %2\nMessage: %3\n")
                             .arg(PrintableName(fileName), pointer, message);
  const qsizetype slash = moved.lastIndexOf('/');
  const QByteArray reasonPath =
      moved.left(slash + 1) + FitName(moved.mid(slash + 1), ".reason.txt");
  QString error;
  if (!WriteWholeAt(reasonPath, reason.toUtf8(), &error)) {
    throw std::runtime_error(error.toStdString());
  }
  xylor.Report << QStringLiteral("Rejected (%1): %2").arg(pointer, message);
  Note(QStringLiteral("%1: rejected to %2 at \"%3\": %4, %5 s")
           .arg(PrintableName(fileName), PrintableName(moved), pointer, message, Seconds(timer)));
}

void Reject(JsonRequestProcessor& xylor, const BatchSettings& settings, const QString& claimed,
            const QString& fileName, const QString& pointer, const QString& message,
            const QElapsedTimer& timer) {
  RejectFile(xylor, settings, QFile::encodeName(claimed), QFile::encodeName(fileName), pointer,
             message, timer);
}

// Answers a request already claimed (moved into the work folder).
FileResult AnswerClaimed(JsonRequestProcessor& xylor, const BatchSettings& settings,
                         const QString& claimed, const QString& fileName) {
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
  if (file.size() > JsonRequestProcessor::kMaxRequestBytes) {
    file.close();
    Reject(xylor, settings, claimed, fileName, QString(),
           QStringLiteral("larger than %1 bytes").arg(JsonRequestProcessor::kMaxRequestBytes),
           timer);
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
    xylor.Report << archiveError;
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
      Note(QStringLiteral("%1 stays in %2.").arg(PrintableName(fileName), WorkDir(settings)));
    }
  }
  QString line = QStringLiteral("%1: answered, %2 places, %3 unanswered")
                     .arg(PrintableName(fileName))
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

// Waits until the file's size and modification time have stayed the same for
// `seconds` (at once for a file last changed that long ago). False when it
// still changes after the longest wait: it is left for the next run.
bool Settled(const QString& path, double seconds) {
  if (!(seconds > 0)) {
    return true;
  }
  const QByteArray name = QFile::encodeName(path);
  struct stat seen {};
  if (::stat(name.constData(), &seen) != 0) {
    return true;  // the claim tells what became of it
  }
  const auto settle = static_cast<qint64>(std::ceil(seconds * 1000));
  const qint64 longest = std::max<qint64>(30000, 5 * settle);
  QElapsedTimer unchanged;
  unchanged.start();
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const double age = static_cast<double>(now.tv_sec - seen.st_mtim.tv_sec) +
                       static_cast<double>(now.tv_nsec - seen.st_mtim.tv_nsec) / 1e9;
    if (age >= seconds || unchanged.elapsed() >= settle) {
      return true;
    }
    if (waited.elapsed() >= longest) {
      return false;
    }
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(100, settle)));
    struct stat current {};
    if (::stat(name.constData(), &current) != 0) {
      return true;
    }
    if (current.st_size != seen.st_size || current.st_mtim.tv_sec != seen.st_mtim.tv_sec ||
        current.st_mtim.tv_nsec != seen.st_mtim.tv_nsec) {
      seen = current;
      unchanged.restart();
    }
  }
}

// A request whose name is not UTF-8 cannot be answered under its name: it is
// set aside like any request the client must correct.
void RejectUnnamed(JsonRequestProcessor& xylor, const BatchSettings& settings,
                   const QByteArray& name) {
  QElapsedTimer timer;
  timer.start();
  xylor.Report << ProcessingLine(PrintableName(name), xylor.Now());
  RejectFile(xylor, settings, QFile::encodeName(ExpandDirName(settings.source)) + name, name,
             QString(), QStringLiteral("the file name is not valid UTF-8; rename the request"),
             timer);
}

// Puts a claimed request back after the run stopped on it: under its name,
// or left in the work folder (the next run takes it first) when a newer
// request holds the name.
void Unclaim(const BatchSettings& settings, const QString& claimed, const QString& fileName) {
  if (QFileInfo::exists(claimed) &&
      RenameNoReplace(claimed, ExpandDirName(settings.source) + fileName) != 0) {
    Note(QStringLiteral("%1 stays in %2.").arg(PrintableName(fileName), WorkDir(settings)));
  }
}

FileResult HandleClaimed(JsonRequestProcessor& xylor, const BatchSettings& settings,
                         const QString& claimed, const QString& fileName) {
  try {
    return AnswerClaimed(xylor, settings, claimed, fileName);
  } catch (const std::exception& e) {
    Note(QStringLiteral("%1: not answered: %2")
             .arg(PrintableName(fileName), QString::fromStdString(e.what())));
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

FileResult ReadJSONxylor(JsonRequestProcessor& xylor, const BatchSettings& settings,
                         const QString& fileName) {
  const QString work = WorkDir(settings);
  const QString sourcePath = ExpandDirName(settings.source) + fileName;
  auto notClaimed = [&](const QString& why) {
    const QString line = QStringLiteral("Not claimed (%1): %2").arg(PrintableName(fileName), why);
    Note(line);
    xylor.Report << line;
    return FileResult::NotClaimed;
  };
  if (!QFileInfo(sourcePath).isFile()) {
    return notClaimed(QStringLiteral("no longer a file of the source directory"));
  }
  if (!Settled(sourcePath, settings.settleSeconds)) {
    return notClaimed(QStringLiteral("still being written; left for the next run"));
  }
  if (!QDir().mkpath(work)) {
    throw std::runtime_error(
        QStringLiteral("Cannot create directory \"%1\".").arg(work).toStdString());
  }
  // Claimed by a rename: a request written under the same name from now on
  // is a new file, left for the next run.
  const QString claimed = work + QLatin1Char('/') + fileName;
  if (RenameNoReplace(sourcePath, claimed) != 0) {
    // Gone (another program took it) or an older copy waiting in the work
    // folder: nothing is lost. Anything else (a read-only folder) would
    // leave every request unanswered.
    if (errno == ENOENT || errno == EEXIST) {
      return notClaimed(Errno());
    }
    throw std::runtime_error(QStringLiteral("Cannot claim \"%1\". %2")
                                 .arg(PrintableName(sourcePath), Errno())
                                 .toStdString());
  }
  return HandleClaimed(xylor, settings, claimed, fileName);
}

// What every run checks first: the directories must not overlap, and the
// stage table is read once. Throws with the message to show.
static void PrepareRun(JsonRequestProcessor& xylor, const BatchSettings& settings,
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
static void SaveStoppedReport(JsonRequestProcessor& xylor, const BatchSettings& settings,
                              const QString& error) {
  xylor.Report << QStringLiteral("Stopped: ") + error;
  try {
    SaveReport(ReportPath(settings.archive, xylor.Now(), QCoreApplication::applicationPid()),
               xylor.Report);
  } catch (const std::exception&) {
  }
}

BatchOutcome Process(JsonRequestProcessor& xylor, const BatchSettings& settings,
                     const QStringList& files, const QString& stageTable) {
  BatchOutcome outcome;
  bool started = false;
  try {
    PrepareRun(xylor, settings, stageTable);
    xylor.Report.clear();
    xylor.Report << QStringLiteral("Begin of batch");
    // From here on the report tells why a run stopped, also when the source
    // folder cannot take the work folder.
    started = true;
    const FolderLock lock(settings);
    if (!lock.held()) {
      outcome.busy = true;
      return outcome;
    }
    auto handle = [&](const QString& fileName, const std::function<FileResult()>& answer) {
      xylor.Report << FileProcessingLine(fileName, xylor.Now());
      try {
        const FileResult result = answer();
        if (result == FileResult::Answered) {
          xylor.Report << QStringLiteral("End successfull");
          ++outcome.processed;
        } else if (result == FileResult::Rejected) {
          ++outcome.rejected;
        }
      } catch (const OperationalFailure& e) {
        // One model that cannot be loaded or run must not keep the other
        // models' requests from their answers; this one waits in the queue.
        const QString why = QString::fromStdString(e.what());
        xylor.Report << QStringLiteral("Not answered, left in the queue: ") + why;
        outcome.failed << PrintableName(fileName) + QStringLiteral(": ") + why;
      }
    };
    // Requests a killed run had claimed come first.
    const QString work = WorkDir(settings);
    for (const QString& fileName : SearchSourceDir(work)) {
      handle(fileName, [&] {
        return HandleClaimed(xylor, settings, work + QLatin1Char('/') + fileName, fileName);
      });
    }
    for (const QString& fileName : files) {
      handle(fileName, [&] { return ReadJSONxylor(xylor, settings, fileName); });
    }
    for (const QByteArray& name : NonUtf8Names(settings.source)) {
      RejectUnnamed(xylor, settings, name);
      ++outcome.rejected;
    }
    xylor.Report << QStringLiteral("End of batch: %1 files processed.").arg(outcome.processed);
    if (outcome.rejected > 0) {
      xylor.Report << QStringLiteral("Rejected: %1 files.").arg(outcome.rejected);
    }
    if (!outcome.failed.isEmpty()) {
      xylor.Report << QStringLiteral("Not answered: %1 files.").arg(outcome.failed.size());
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

BatchOutcome ProcessSingle(JsonRequestProcessor& xylor, const BatchSettings& settings,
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
    try {
      const FileResult result = ReadJSONxylor(xylor, settings, fileName);
      outcome.processed = result == FileResult::Answered ? 1 : 0;
      outcome.rejected = result == FileResult::Rejected ? 1 : 0;
    } catch (const OperationalFailure& e) {
      const QString why = QString::fromStdString(e.what());
      xylor.Report << QStringLiteral("Not answered, left in the queue: ") + why;
      outcome.failed << PrintableName(fileName) + QStringLiteral(": ") + why;
    }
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

BatchSettings StartBatchProgram(JsonRequestProcessor& xylor, const QString& appDataDir) {
  BatchSettings settings;
  ReadBatchSettings(ExpandDirName(appDataDir) + QString::fromLatin1(kSettingsFileName), settings);
  xylor.AppDataDir = appDataDir;
  xylor.Library().InitDll(ExpandDirName(appDataDir));
  xylor.ModelList = xylor.Runner().Models();
  return settings;
}

bool EndBatchProgram(JsonRequestProcessor& xylor, const QString& appDataDir,
                     const BatchSettings& settings, QString* error) {
  xylor.Library().FinitModels();
  return WriteBatchSettings(ExpandDirName(appDataDir) + QString::fromLatin1(kSettingsFileName),
                            settings, error);
}

int RunUnattended(JsonRequestProcessor& xylor, const QString& programFilePath) {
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
  if (!settings.settingsProblem.isEmpty()) {
    return stop(settings.settingsProblem);
  }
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
  if (!files.isEmpty() || leftovers || !NonUtf8Names(settings.source).isEmpty()) {
    const BatchOutcome outcome = Process(xylor, settings, files, StageTablePath(*appData));
    if (!outcome.ok) {
      ShowMessage(MessageKind::Error, outcome.error.toStdString());
      status = kExitBatchStopped;
    } else if (outcome.busy) {
      Note(QStringLiteral("another run is processing \"%1\"; nothing done.").arg(settings.source));
    } else if (!outcome.failed.isEmpty()) {
      ShowMessage(MessageKind::Error, QStringLiteral("Requests not answered, left in the queue:\n")
                                          .append(outcome.failed.join(u'\n'))
                                          .toStdString());
      status = kExitBatchStopped;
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

#include "json_processor/json_batch.h"

#include "common/message_sink.h"
#include "common/model_list.h"
#include "common/omk_common.h"
#include "common/settings/app_directories.h"
#include "common/settings_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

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

QString ReportPath(const QString& archive, const QDateTime& now) {
  const QDate d = now.date();
  const QTime t = now.time();
  return ExpandDirName(archive) + QStringLiteral("Report_") +
         DateToStrEx(EncodeDate(d.year(), d.month(), d.day()), QLatin1Char('_')) +
         QLatin1Char('_') + QString::number(t.hour() * 60 + t.minute()) + QStringLiteral(".log");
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

bool ReadJSONxylor(TXylorJson& xylor, const BatchSettings& settings, const QString& fileName) {
  const QString sourcePath = ExpandDirName(settings.source) + fileName;
  const QString archivePath = ExpandDirName(settings.archive) + fileName;
  const QString resultPath = ExpandDirName(settings.destination) + fileName;
  RefuseLinkIntoSource(resultPath, settings.source);
  RefuseLinkIntoSource(archivePath, settings.source);

  // A request that cannot be read is an error, not a file to pass over: the
  // run would otherwise end as a success with the request unanswered.
  QFile file(sourcePath);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(
        QStringLiteral("Cannot read \"%1\". %2").arg(sourcePath, file.errorString()).toStdString());
  }
  if (file.size() > TXylorJson::kMaxRequestBytes) {
    Note(QStringLiteral("%1 not read: larger than %2 bytes")
             .arg(sourcePath)
             .arg(TXylorJson::kMaxRequestBytes));
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw std::runtime_error(
        QStringLiteral("Cannot read \"%1\". %2").arg(sourcePath, file.errorString()).toStdString());
  }
  file.close();
  QString why;
  if (!xylor.ParseRequest(bytes, &why)) {
    Note(QStringLiteral("%1 is not JSON: %2").arg(sourcePath, why));
    return false;
  }

  xylor.ExtractRequest();

  QString archiveError;
  const bool archived = WriteWhole(archivePath, bytes, &archiveError);
  QString error;
  if (!WriteWhole(resultPath, xylor.ResultText(), &error)) {
    throw std::runtime_error(error.toStdString());
  }
  if (settings.deleteSource) {
    // Without its archive copy the request would be gone for good.
    if (archived) {
      QFile::remove(sourcePath);
    } else {
      Note(archiveError + QStringLiteral(" The request stays in the source directory."));
    }
  } else if (!archived) {
    Note(archiveError);
  }
  return true;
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

BatchOutcome Process(TXylorJson& xylor, const BatchSettings& settings, const QStringList& files,
                     const QString& stageTable) {
  BatchOutcome outcome;
  try {
    PrepareRun(xylor, settings, stageTable);
    xylor.Report.clear();
    xylor.Report << QStringLiteral("Begin of batch");
    for (const QString& fileName : files) {
      xylor.Report << FileProcessingLine(fileName, xylor.Now());
      if (ReadJSONxylor(xylor, settings, fileName)) {
        xylor.Report << QStringLiteral("End successfull");
        ++outcome.processed;
      }
    }
    xylor.Report << QStringLiteral("End of batch: %1 files processed.").arg(outcome.processed);
    SaveReport(ReportPath(settings.archive, xylor.Now()), xylor.Report);
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = QString::fromStdString(e.what());
  }
  return outcome;
}

BatchOutcome ProcessSingle(TXylorJson& xylor, const BatchSettings& settings,
                           const QString& fileName, const QString& stageTable) {
  BatchOutcome outcome;
  try {
    PrepareRun(xylor, settings, stageTable);
    xylor.Report.clear();
    xylor.Report << FileProcessingLine(fileName, xylor.Now());
    if (ReadJSONxylor(xylor, settings, fileName)) {
      outcome.processed = 1;
    }
    xylor.Report << QStringLiteral("End");
    SaveReport(ReportPath(settings.archive, xylor.Now()), xylor.Report);
  } catch (const std::exception& e) {
    outcome.ok = false;
    outcome.error = QString::fromStdString(e.what());
  }
  return outcome;
}

BatchSettings StartBatchProgram(TXylorJson& xylor, const QString& appDataDir) {
  BatchSettings settings;
  ReadBatchSettings(ExpandDirName(appDataDir) + QString::fromLatin1(kSettingsFileName), settings);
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
  const BatchSettings settings = StartBatchProgram(xylor, *appData);
  int status = kExitOk;
  const QStringList files = SearchSourceDir(settings.source);
  if (!files.isEmpty()) {
    const BatchOutcome outcome = Process(xylor, settings, files, StageTablePath(*appData));
    if (!outcome.ok) {
      ShowMessage(MessageKind::Error, outcome.error.toStdString());
      status = kExitBatchStopped;
    }
  }
  if (!EndBatchProgram(xylor, *appData, settings, &error)) {
    ShowMessage(MessageKind::Error, error.toStdString());
  }
  return status;
}

}  // namespace xylor

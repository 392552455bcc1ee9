// Batch processing of a directory of request files: each "*.json" of the
// source directory is answered (json_request.h), stored under the same name in
// the destination directory, copied into the archive directory and, when
// asked, deleted; a report of the run goes into the archive directory. The
// window and the unattended run ("/run") both call these functions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "json_processor/json_request.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace xylor {

// The settings of a batch, as kept in "Xylor_JSON.ini".
struct BatchSettings {
  QString source;
  QString destination;
  QString archive;
  bool deleteSource = false;
  // A request is claimed only once its size and modification time have
  // stayed the same this long: a client still writing it must not have half
  // a document answered ("SettleSeconds" in the settings file).
  double settleSeconds = 2;
  // Why "SettleSeconds" could not be read (the default then holds).
  QString settingsProblem;

  // True when all three directory texts are non-empty.
  bool IsPrepared() const;
};

// The settings file name in the application data directory.
inline constexpr char kSettingsFileName[] = "Xylor_JSON.ini";
// Folders of the source directory: requests claimed by a run (the folder is
// also the batch's lock), and requests set aside with a "<name>.reason.txt"
// file beside them.
inline constexpr char kWorkFolder[] = "work";
inline constexpr char kRejectedFolder[] = "rejected";
// The stage table's file name.
inline constexpr char kStageTableName[] = "ips_stages.txt";

// Reads Source, Destination, Archiv, DeleteSource ("1" ticked, anything
// else not) and SettleSeconds (a number of seconds, 0 or more). False when the
// file does not exist (settings left empty).
bool ReadBatchSettings(const QString& path, BatchSettings& settings);
// Writes the four keys into the file (creating it), keeping its other lines.
bool WriteBatchSettings(const QString& path, const BatchSettings& settings,
                        QString* error = nullptr);

// The names (without path) of the ordinary, non-hidden files "*.json" of the
// directory (letter case of the extension ignored), sorted by name. An empty
// text means the working directory. Names that are not valid UTF-8 are left
// out (see NonUtf8Names).
QStringList SearchSourceDir(const QString& directory);
// The names, as bytes, of the "*.json" files of the directory that are not
// valid UTF-8: no text can name them, so they cannot be answered.
QList<QByteArray> NonUtf8Names(const QString& directory);
// A file name for reports and messages: control characters, bytes that are
// not UTF-8 and the backslash are written as escapes (\n, \xE9, \\), so one
// name stays one line.
QString PrintableName(const QByteArray& name);
QString PrintableName(const QString& name);

// "<archive>/Report_YYYY_MM_DD_<minutes since midnight>_<second>_<pid>.log":
// two runs never share a report.
QString ReportPath(const QString& archive, const QDateTime& now, qint64 pid);
// "File processing (<name>) <short date> <long time>" in the user's format.
QString FileProcessingLine(const QString& fileName, const QDateTime& now);

// Why a batch must not start: the source directory is also the destination
// or archive directory (the result or the archive copy would replace the
// request, and "Delete source" would then delete it), or the archive is the
// destination (the result would replace the archive copy). Empty when the
// directories are distinct.
QString DirectoryOverlap(const BatchSettings& settings);

// The stage table: "ips_stages.txt" of the working directory, else the one in
// the application data directory (where the model installation puts it).
QString StageTablePath(const QString& appDataDir);

// The stage table's G and label of each stage ("3=0.5;older larvae and
// pupae"), stage 0 (no stage observed) first, for people. Throws
// std::runtime_error when the table cannot be read.
std::vector<std::pair<double, std::string>> StageLabels(const QString& path);

// True when an argument is "/run" in any letter case (the program name, the
// first element, is not looked at).
bool HasRunArgument(const QStringList& arguments);

enum class FileResult { Answered, Rejected, NotClaimed };

// One request file of the source directory. It is first claimed (renamed into
// the work folder) once it has settled (BatchSettings::settleSeconds; one that
// keeps changing is left for the next run); a request the client must correct
// (not JSON, a value out of range, see RequestRejected) goes to the rejected
// folder with its reason file. Throws (std::runtime_error, OperationalFailure)
// when the file cannot be claimed or read, the installation fails the
// request, the result cannot be written, or the result or archive file is a
// link into the source directory; the request then goes back under its name.
// Files are replaced through a rename that never writes through a link.
FileResult ReadJSONxylor(JsonRequestProcessor& xylor, const BatchSettings& settings,
                         const QString& fileName);

struct BatchOutcome {
  bool ok = true;
  bool busy = false;  // another run holds the source folder: nothing was done
  int processed = 0;  // files answered
  int rejected = 0;   // files set aside in the rejected folder
  // Requests left in the queue because the installation failed them (a model
  // that cannot be loaded or run): the run goes on with the other requests.
  QStringList failed;
  QString error;  // why the run stopped
};

// The requests a killed run left in the work folder, then every listed file in
// order, then files whose names are not UTF-8 (set aside as rejected), the
// report saved at the end; one run at a time per source folder. A request the
// installation fails stays in the queue (BatchOutcome::failed) and the run
// goes on; any other error stops the run there, the report is saved with the
// reason and the error is returned. The stage table is loaded first when it
// is not yet.
BatchOutcome Process(JsonRequestProcessor& xylor, const BatchSettings& settings,
                     const QStringList& files, const QString& stageTable);
// One file with its own report ("File processing ...", the request's lines,
// "End").
BatchOutcome ProcessSingle(JsonRequestProcessor& xylor, const BatchSettings& settings,
                           const QString& fileName, const QString& stageTable);

// The program's own start-up once its application data directory is known,
// the same with and without the window: the settings file is read (a missing
// one leaves the settings empty), the model library is started on the
// directory and its model list taken.
BatchSettings StartBatchProgram(JsonRequestProcessor& xylor, const QString& appDataDir);
// Closing: the library releases its models and the settings file is written
// back. False, with *error set, when the file cannot be written.
bool EndBatchProgram(JsonRequestProcessor& xylor, const QString& appDataDir,
                     const BatchSettings& settings, QString* error);

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBatchStopped = 1;
inline constexpr int kExitStartupFailed = 2;
inline constexpr int kExitRejected = 3;

// The unattended run ("/run"), with no widgets and no display: the common
// and application data directories without prompts (a missing application
// data directory is created), start-up, the batch over the files of the
// remembered source directory, closing. Messages go to the message sink. An
// application object (QCoreApplication is enough) must exist.
int RunUnattended(JsonRequestProcessor& xylor, const QString& programFilePath);

}  // namespace xylor

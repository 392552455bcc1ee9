// The directory batch over a temporary tree with the stand-in model library:
// what is written, archived, deleted and reported, and where a run stops.
#include "json_processor/json_batch.h"

#include "json_processor/tests/fake_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace xylor {
namespace {

using testing::FakeLibrary;

// The request date 2024-07-15 is the end date the fake hands back: kGoodResult carries the fake's
// default result 0.75 as DevStageIndex, the end date as DevStageDate, predicted 1.0, and the end
// date plus 10, 2024-07-25, as PredictedDevStageDate.
const char* kGood =
    R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300,"DevStageIndex":0}]})";
const char* kGoodResult =
    R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300,"DevStageIndex":0.75,)"
    R"("DevStageDate":"2024-07-15","PredictedDevStageIndex":1.0,)"
    R"("PredictedDevStageDate":"2024-07-25","DevelopmentTerminated":false}]})";

// Each test runs over its own temporary tree, with a stage table at the root and deleting of
// sources switched on.
class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* dir : {"src", "dst", "arc"}) {
      ASSERT_TRUE(QDir(root.path()).mkdir(QString::fromLatin1(dir)));
    }
    settings = {Path("src"), Path("dst"), Path("arc"), true, 0, {}};
    Put("ips_stages.txt", "1=0.5;a\n2=1.0;b\n");
    // ModelList is filled directly from the fake list, so Demo is model 0, "Other model" is 1 and
    // Broken is 2, which the fake's InitModelID refuses.
    xylor.ModelList = SplitModelList(library.list);
    // A fixed clock makes the report name and each file line predictable.
    xylor.Now = [] { return QDateTime(QDate(2015, 6, 30), QTime(10, 15, 42)); };
  }

  QString Path(const char* name) const { return root.filePath(QString::fromUtf8(name)); }
  void Put(const char* name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // "<missing>" stands for a file that cannot be opened, so a test can expect a file to be absent
  // with a plain comparison.
  QByteArray Get(const char* name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  bool Exists(const char* name) const { return QFileInfo::exists(Path(name)); }
  // Hidden files are listed too, so a temporary file left behind by a write would show up.
  QStringList Files(const char* dir) const {
    return QDir(Path(dir)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // The source directory is listed at each call, so a second RunBatch sees files written in
  // between.
  BatchOutcome RunBatch() {
    return Process(xylor, settings, SearchSourceDir(settings.source), Path("ips_stages.txt"));
  }
  // The expected report line for a file, built by the same function with the same fixed clock.
  QString Line(const char* file) const {
    return FileProcessingLine(QString::fromUtf8(file), xylor.Now());
  }

  QTemporaryDir root;
  BatchSettings settings;
  FakeLibrary library;
  JsonRequestProcessor xylor{library};
  // 10:15 is minute 615; the second and the process id keep two runs apart.
  const QByteArray reportName = "arc/Report_2015_06_30_615_42_" +
                                QByteArray::number(QCoreApplication::applicationPid()) + ".log";
  const char* report = reportName.constData();
};

// Three requests: one answered, one for an unknown model, one that is not JSON. Only the last is
// rejected; the unknown model still counts as processed and is written with an "Unanswered" entry.
TEST_F(Batch, StoresArchivesDeletesAndReports) {
  Put("src/good.json", kGood);
  Put("src/nomodel.json",
      R"({"Model":"Nope","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})");
  Put("src/broken.json", "{\"Model\":");
  Put("dst/good.json", "old result");  // replaced without notice

  const BatchOutcome outcome = RunBatch();
  ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.processed, 2);
  EXPECT_EQ(outcome.rejected, 1);

  EXPECT_EQ(Get("dst/good.json"), kGoodResult);
  EXPECT_EQ(Get("dst/nomodel.json"),
            R"({"Model":"Nope","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300,)"
            R"("Unanswered":"model \"Nope\" was not found"}]})");
  EXPECT_EQ(Get("arc/good.json"), kGood);
  EXPECT_TRUE(Files("src").isEmpty());
  EXPECT_EQ(Get("src/rejected/broken.json"), "{\"Model\":");
  EXPECT_EQ(Files("dst"),
            QStringList({QStringLiteral("good.json"), QStringLiteral("nomodel.json")}));

  // Files are reported in name order: broken, good, nomodel. The parser's own message is read back
  // from the reason file after "UTF-8: ", so the test does not fix its wording.
  const QStringList expected = {QStringLiteral("Begin of batch"),
                                Line("broken.json"),
                                QStringLiteral("Rejected (): not JSON in UTF-8: ") +
                                    QString::fromUtf8(Get("src/rejected/broken.json.reason.txt"))
                                        .section(QStringLiteral("UTF-8: "), 1)
                                        .trimmed(),
                                Line("good.json"),
                                QStringLiteral("Total point count 1"),
                                QStringLiteral("End successfull"),
                                Line("nomodel.json"),
                                QStringLiteral("Model \"Nope\" was not found!"),
                                QStringLiteral("Unanswered /Model: \"Nope\" was not found"),
                                QStringLiteral("End successfull"),
                                QStringLiteral("End of batch: 2 files processed."),
                                QStringLiteral("Rejected: 1 files.")};
  EXPECT_EQ(Get(report), expected.join(u'\n').toUtf8() + '\n');
  EXPECT_TRUE(Line("x.json").startsWith(QStringLiteral("File processing (x.json) ")));
}

// A request replaced while it is answered: the answer and the archive copy are
// of the version read, and the new version waits in the source directory for
// the next run.
TEST_F(Batch, RequestReplacedMeanwhileIsANewRequest) {
  const QByteArray newer =
      R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":310}]})";
  Put("src/a.json", kGood);
  // The hook clears itself, so only the first run replaces the file; writing to a temporary name
  // and renaming it over a.json replaces the request in one step, in the middle of the model run.
  library.duringRun = [&] {
    library.duringRun = nullptr;
    Put("src/a.json.tmp", newer);
    ASSERT_TRUE(QFile::rename(Path("src/a.json.tmp"), Path("src/a.json")));
  };
  ASSERT_TRUE(RunBatch().ok);
  EXPECT_EQ(Get("dst/a.json"), kGoodResult);
  EXPECT_EQ(Get("arc/a.json"), kGood);
  EXPECT_EQ(Get("src/a.json"), newer);
  // The second run sees the newer request (altitude 310) as a new one: it is archived, answered
  // and then deleted.
  ASSERT_TRUE(RunBatch().ok);
  EXPECT_EQ(Get("arc/a.json"), newer);
  EXPECT_TRUE(Get("dst/a.json").contains("\"Altitude\":310"));
  EXPECT_TRUE(Files("src").isEmpty());
}

TEST_F(Batch, ArchiveCopyKeepsTheBytesOnDisk) {
  // A byte order mark and a CRLF around the request show that the archive copies the bytes as read
  // while the result is written fresh.
  const QByteArray request = QByteArray("\xEF\xBB\xBF") + kGood + "\r\n";
  Put("src/bom.json", request);
  settings.deleteSource = false;
  ASSERT_TRUE(RunBatch().ok);
  EXPECT_EQ(Get("arc/bom.json"), request);
  EXPECT_EQ(Get("dst/bom.json"), kGoodResult);  // no byte order mark, no line break
  EXPECT_EQ(Get("src/bom.json"), request);
}

// A request the client must correct is set aside with its reason; the
// requests after it are answered.
TEST_F(Batch, ConversionErrorRejectsTheFileAndTheRunGoesOn) {
  // b.json has an unparsable date, so it is rejected with a reason file naming the file, the JSON
  // pointer and the message; a.json and c.json on either side of it are still answered.
  Put("src/a.json", kGood);
  Put("src/b.json", R"({"Model":"Demo","RequestDate":"soon","Locations":[]})");
  Put("src/c.json", kGood);

  const BatchOutcome outcome = RunBatch();
  ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.processed, 2);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_TRUE(Files("src").isEmpty());
  EXPECT_EQ(Files("src/rejected"),
            QStringList({QStringLiteral("b.json"), QStringLiteral("b.json.reason.txt")}));
  EXPECT_EQ(Get("src/rejected/b.json.reason.txt"),
            "File: b.json\nPointer: /RequestDate\nMessage: 'soon' is not a valid date\n");
  EXPECT_EQ(Files("dst"), QStringList({QStringLiteral("a.json"), QStringLiteral("c.json")}));

  // A rejected name already taken by an older rejected request keeps both.
  Put("src/b.json", "[");
  ASSERT_TRUE(RunBatch().ok);
  EXPECT_EQ(Get("src/rejected/b.json.1"), "[");
  EXPECT_TRUE(Exists("src/rejected/b.json.1.reason.txt"));
}

// A run that fails inside the library is no place without an answer: a
// refused input rejects the file; a database or weather error, or a listed
// model that cannot be loaded, leaves the request in the queue with the reason
// in the report, and the run goes on with the other requests.
TEST_F(Batch, FailedModelRunRejectsOrKeepsTheRequest) {
  // Every run now returns the missing-value marker, so what happens to the request depends only on
  // the code that GetLastRunError reports. In this table only code 2 rejects the file; codes 1, 3
  // and 4 keep it.
  library.answer = library.answer.Result(testing::kMissingValue);
  const struct {
    int code;
    bool kept;
  } cases[] = {{1, true}, {2, false}, {3, true}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // a.json is written again for every case: a kept request stays in "src" anyway, and a rejected
    // one is removed below so that the next rejection does not get a ".1" name.
    Put("src/a.json", kGood);
    library.runErrorCode = c.code;
    library.runErrorText = QStringLiteral("weather query: no such table: weather");
    const BatchOutcome outcome = RunBatch();
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.rejected, c.kept ? 0 : 1);
    if (c.kept) {
      ASSERT_EQ(outcome.failed.size(), 1);
      EXPECT_TRUE(outcome.failed[0].contains(library.runErrorText))
          << outcome.failed[0].toStdString();
      EXPECT_EQ(Get("src/a.json"), kGood);
      EXPECT_TRUE(Get(report).contains("Not answered, left in the queue: "));
    } else {
      EXPECT_EQ(
          Get("src/rejected/a.json.reason.txt"),
          "File: a.json\nPointer: /Locations/0\nMessage: " + library.runErrorText.toUtf8() + '\n');
      ASSERT_TRUE(QFile::remove(Path("src/rejected/a.json")));
      ASSERT_TRUE(QFile::remove(Path("src/rejected/a.json.reason.txt")));
    }
    EXPECT_TRUE(Files("dst").isEmpty());
    // No result is written and no copy is left in the work directory, whether the request was kept
    // or rejected.
    EXPECT_TRUE(Files("src/work").isEmpty());
  }
}

// One model that cannot be loaded keeps only its own requests waiting.
TEST_F(Batch, BrokenModelKeepsOnlyItsRequests) {
  // "Broken" is model 2, which the fake's InitModelID refuses, so Prepare fails for a.json alone
  // and b.json is still answered.
  const QByteArray broken =
      R"({"Model":"Broken","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  Put("src/a.json", broken);
  Put("src/b.json", kGood);
  const BatchOutcome outcome = RunBatch();
  ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.processed, 1);
  EXPECT_EQ(outcome.failed,
            QStringList{QStringLiteral("a.json: Cannot initialize model \"Broken\"")});
  EXPECT_EQ(Get("src/a.json"), broken);
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("b.json")});
  EXPECT_TRUE(Get(report).contains("Not answered: 1 files."));
}

// A destination that does not exist: the archive copy is made before the result write fails, the
// source is kept, and the error names the path and the system's message.
TEST_F(Batch, UnwritableResultStopsTheRunAfterTheArchiveCopy) {
  Put("src/a.json", kGood);
  settings.destination = Path("missing");
  const BatchOutcome outcome = RunBatch();
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.error.contains(Path("missing/a.json")) &&
              outcome.error.contains(QStringLiteral("No such file or directory")))
      << outcome.error.toStdString();
  EXPECT_EQ(Get("arc/a.json"), kGood);
  EXPECT_EQ(Get("src/a.json"), kGood);
}

// With the archive missing, the result is still written but the source is not deleted, and the
// report, which goes to the archive, cannot be written either.
TEST_F(Batch, RequestWithoutArchiveCopyIsNotDeleted) {
  Put("src/a.json", kGood);
  settings.archive = Path("missing");
  const BatchOutcome outcome = RunBatch();
  EXPECT_EQ(Get("dst/a.json"), kGoodResult);
  EXPECT_EQ(Get("src/a.json"), kGood);
  // The report has nowhere to go either.
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.error.contains(QStringLiteral("Report_2015_06_30_615_42_")));
}

// Without the stage table nothing is run or moved: no library call is made, the request stays and
// no result is written.
TEST_F(Batch, MissingStageTableStopsBeforeTheFirstFile) {
  Put("src/a.json", kGood);
  const BatchOutcome outcome =
      Process(xylor, settings, SearchSourceDir(settings.source), Path("none.txt"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(library.calls.empty());
  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("a.json")});
  EXPECT_TRUE(Files("dst").isEmpty());
}

TEST_F(Batch, OverlappingDirectoriesAreRefused) {
  // "link" is a symbolic link to "src", so the archive in the last case names the source directory
  // by another path.
  ASSERT_TRUE(QFile::link(Path("src"), Path("link")));
  const struct {
    const char* name;
    const char* source;
    const char* destination;
    const char* archive;
    const char* says;
  } cases[] = {
      {"SourceIsDestination", "src", "src", "arc", "Source and destination"},
      {"SourceIsArchive", "src", "dst", "src", "Source and archive"},
      {"DestinationIsArchive", "src", "dst", "dst", "Destination and archive"},
      {"TrailingSlash", "src", "src/", "arc", "Source and destination"},
      {"DotDot", "src", "dst/../src", "arc", "Source and destination"},
      {"SymbolicLink", "src", "dst", "link", "Source and archive"},
  };
  Put("src/a.json", kGood);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings = {Path(c.source), Path(c.destination), Path(c.archive), true, 0, {}};
    // Each case is checked both for the directory batch and for the single-file run.
    for (const BatchOutcome& outcome :
         {RunBatch(),
          ProcessSingle(xylor, settings, QStringLiteral("a.json"), Path("ips_stages.txt"))}) {
      EXPECT_FALSE(outcome.ok);
      EXPECT_TRUE(outcome.error.startsWith(QString::fromUtf8(c.says)))
          << outcome.error.toStdString();
    }
    EXPECT_EQ(Get("src/a.json"), kGood);
    EXPECT_TRUE(Files("dst").isEmpty());
    EXPECT_TRUE(Files("arc").isEmpty());
  }
  // No model run happened in any case, so every refusal came before the library was asked.
  EXPECT_TRUE(library.calls.empty());
}

TEST_F(Batch, LinksIntoTheSourceDirectoryAreNotWrittenThrough) {
  ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("elsewhere")));
  const struct {
    const char* name;
    const char* link;
    const char* target;
    bool refused;
  } cases[] = {
      {"ResultLinkedToTheRequest", "dst/a.json", "src/a.json", true},
      {"ArchiveLinkedToTheRequest", "arc/a.json", "src/a.json", true},
      {"DanglingLinkIntoTheSource", "dst/a.json", "src/new.json", true},
      {"LinkThroughTheSourcePath", "dst/a.json", "dst/../src/a.json", true},
      // A link elsewhere is replaced by the result; its target stays as it was.
      {"LinkElsewhereIsReplaced", "dst/a.json", "elsewhere/a.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {"src", "dst", "arc", "elsewhere"}) {
      // QDir::System is listed beside Files so that the dangling link of the third case is removed
      // as well.
      for (const QString& f : QDir(Path(dir)).entryList(QDir::Files | QDir::System)) {
        QFile::remove(Path(dir) + u'/' + f);
      }
    }
    Put("src/a.json", kGood);
    Put("elsewhere/a.json", "kept");
    // The link stands where the result or the archive copy of a.json would be written.
    ASSERT_TRUE(QFile::link(Path(c.target), Path(c.link)));

    const BatchOutcome outcome = RunBatch();
    // A refused run leaves the request in place; a run that goes through deletes it, as deleting
    // of sources is on, so it reads as "<missing>".
    EXPECT_EQ(Get("src/a.json"), c.refused ? QByteArray(kGood) : QByteArray("<missing>"));
    EXPECT_EQ(Get("elsewhere/a.json"), "kept");
    // The dangling link into the source directory is not followed to create the file it points at.
    EXPECT_FALSE(Exists("src/new.json"));
    if (c.refused) {
      EXPECT_FALSE(outcome.ok);
      EXPECT_TRUE(outcome.error.contains(QStringLiteral("is a link to")))
          << outcome.error.toStdString();
      EXPECT_TRUE(QFileInfo(Path(c.link)).isSymLink());
    } else {
      EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
      // A link pointing elsewhere is replaced by a regular file holding the result, while its
      // target still reads "kept".
      EXPECT_FALSE(QFileInfo(Path("dst/a.json")).isSymLink());
      EXPECT_EQ(Get("dst/a.json"), kGoodResult);
      EXPECT_EQ(Get("arc/a.json"), kGood);
    }
  }
}

// A listed name that is gone or no longer a file is passed over: nothing of
// it is claimed, and the requests after it are answered.
TEST_F(Batch, VanishedRequestIsPassedOver) {
  // A directory named like a request and a name that does not exist are listed before a real
  // request; the list is passed to Process directly instead of through SearchSourceDir.
  ASSERT_TRUE(QDir(Path("src")).mkdir(QStringLiteral("d.json")));
  Put("src/c.json", kGood);
  const QStringList files = {QStringLiteral("gone.json"), QStringLiteral("d.json"),
                             QStringLiteral("c.json")};
  const BatchOutcome outcome = Process(xylor, settings, files, Path("ips_stages.txt"));
  ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
  EXPECT_EQ(outcome.processed, 1);
  EXPECT_EQ(Get("dst/c.json"), kGoodResult);
  // The directory named d.json is left where it was.
  EXPECT_TRUE(QFileInfo(Path("src/d.json")).isDir());
  EXPECT_TRUE(Files("src/work").isEmpty());
}

TEST_F(Batch, ReplacedFilesKeepTheirPermissions) {
  Put("src/a.json", kGood);
  Put("dst/a.json", "old");
  // 0640: neither the temporary file's 0600 nor a new file's default
  const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ReadUser | QFileDevice::WriteUser |
                                        QFileDevice::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(Path("dst/a.json"), mode));
  ASSERT_TRUE(RunBatch().ok);
  EXPECT_EQ(Get("dst/a.json"), kGoodResult);
  EXPECT_EQ(QFile::permissions(Path("dst/a.json")), mode);
  // Files lists hidden files too, so this also shows that no temporary file is left.
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("a.json")});  // no temporary file left
}

TEST_F(Batch, SingleFileRunLoadsTheStageTableAndReportsEnd) {
  Put("src/a.json", R"({"Model":"Demo","Locations":[{"Latitude":49.2,"Longitude":16.6,)"
                    R"("Altitude":300,"RecordedDate":"2024-07-01","DevStage":1}]})");
  const BatchOutcome outcome =
      ProcessSingle(xylor, settings, QStringLiteral("a.json"), Path("ips_stages.txt"));
  ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
  // The single-file run loads the stage table itself: the recorded stage reaches the library as
  // observedG.
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].observedG, 0.5);  // stage 1 of the fixture's table
  // A single-file report has no "Begin of batch" line and ends with "End" instead of the batch
  // summary.
  const QStringList expected = {Line("a.json"), QStringLiteral("Total point count 1"),
                                QStringLiteral("End")};
  EXPECT_EQ(Get(report), expected.join(u'\n').toUtf8() + '\n');
  EXPECT_FALSE(Exists("src/a.json"));
}

TEST_F(Batch, SourceListingHoldsOrdinaryJsonFilesOnly) {
  // Only regular, non-hidden files ending in .json in any letter case are listed. The sorted
  // result puts "A.JSON" before "b.json", and a directory named sub.json is left out.
  for (const char* name :
       {"src/b.json", "src/A.JSON", "src/.hidden.json", "src/c.txt", "src/d.json.bak"}) {
    Put(name, "{}");
  }
  ASSERT_TRUE(QDir(Path("src")).mkdir(QStringLiteral("sub.json")));
  EXPECT_EQ(SearchSourceDir(Path("src")),
            QStringList({QStringLiteral("A.JSON"), QStringLiteral("b.json")}));
  EXPECT_TRUE(SearchSourceDir(Path("missing")).isEmpty());
}

// The minute of the day is 10·60+15 = 615 and 23·60+59 = 1439, written without padding (0 at
// midnight), while the second has two digits ("01", "00"). An empty directory gives the bare name,
// and a directory ending in "/" gets no second "/".
TEST_F(Batch, ReportNameHasTheMinutesSecondAndProcess) {
  EXPECT_EQ(
      ReportPath(QStringLiteral("/a"), QDateTime(QDate(2015, 6, 30), QTime(10, 15, 59)), 4242),
      QStringLiteral("/a/Report_2015_06_30_615_59_4242.log"));
  EXPECT_EQ(ReportPath(QString(), QDateTime(QDate(2015, 1, 2), QTime(0, 0)), 7),
            QStringLiteral("Report_2015_01_02_0_00_7.log"));
  EXPECT_EQ(ReportPath(QStringLiteral("a/"), QDateTime(QDate(2015, 1, 2), QTime(23, 59, 1)), 1),
            QStringLiteral("a/Report_2015_01_02_1439_01_1.log"));
}

TEST_F(Batch, SettingsFileRoundTrip) {
  const QString ini = Path("Xylor_JSON.ini");
  BatchSettings read;
  // A settings file that does not exist is reported as unread and leaves the settings unprepared.
  EXPECT_FALSE(ReadBatchSettings(ini, read));
  EXPECT_FALSE(read.IsPrepared());

  // The key "source" in lower case is still read as the source; "yes" does not tick DeleteSource.
  Put("Xylor_JSON.ini", "# kept\nsource=/s\nDeleteSource=yes\nDestination=/d\nArchiv=/a\n");
  ASSERT_TRUE(ReadBatchSettings(ini, read));
  EXPECT_EQ(read.source, QStringLiteral("/s"));
  EXPECT_FALSE(read.deleteSource);  // only "1" ticks it
  EXPECT_TRUE(read.IsPrepared());

  read.deleteSource = true;
  read.archive = QStringLiteral("/x y");
  // Writing back keeps the comment line, the keys' spelling and their order, and only replaces the
  // values, with DeleteSource written as "1".
  ASSERT_TRUE(WriteBatchSettings(ini, read));
  EXPECT_EQ(Get("Xylor_JSON.ini"),
            "# kept\nsource=/s\nDeleteSource=1\nDestination=/d\nArchiv=/x y\n");
}

// What the program does around its batches, in a test binary without Qt
// Widgets: the window and "/run" share it, so "/run" needs no display.
TEST_F(Batch, ProgramStartsAndEndsWithoutTheWindow) {
  Put("Xylor_JSON.ini", "Source=/s\nDestination=/d\nArchiv=/a\nDeleteSource=1\n");
  // The empty name between the two semicolons is kept, so each model's index in the list stays its
  // id.
  library.list = QStringLiteral("A;;B");
  xylor.ModelList.clear();
  // StartBatchProgram passes the directory to InitDll with a trailing "/" and reads the settings
  // file found there.
  const BatchSettings started = StartBatchProgram(xylor, root.path());
  EXPECT_EQ(library.initDirectory, root.path() + u'/');
  EXPECT_EQ(xylor.ModelList, QStringList({QStringLiteral("A"), QString(), QStringLiteral("B")}));
  EXPECT_EQ(started.source, QStringLiteral("/s"));
  EXPECT_TRUE(started.deleteSource);

  BatchSettings changed = started;
  changed.deleteSource = false;
  QString error;
  // EndBatchProgram calls FinitModels once and writes the changed settings back, with DeleteSource
  // as "0".
  ASSERT_TRUE(EndBatchProgram(xylor, root.path(), changed, &error)) << error.toStdString();
  EXPECT_EQ(library.finits, 1);
  EXPECT_EQ(Get("Xylor_JSON.ini"), "Source=/s\nDestination=/d\nArchiv=/a\nDeleteSource=0\n");

  // Without a settings file everything starts empty.
  ASSERT_TRUE(QFile::remove(Path("Xylor_JSON.ini")));
  EXPECT_FALSE(StartBatchProgram(xylor, root.path()).IsPrepared());
}

TEST(RunArgument, AnyLetterCase) {
  // The first argument, the program itself, is never read as "/run"; any later argument must be
  // exactly "/run" in any letter case.
  const struct {
    QStringList arguments;
    bool run;
  } cases[] = {
      {{"Xylor_JSON", "/run"}, true},
      {{"Xylor_JSON", "/RUN"}, true},
      {{"Xylor_JSON", "x", "/Run"}, true},
      {{"/run"}, false},
      {{"Xylor_JSON", "run"}, false},
      {{"Xylor_JSON", "/runs"}, false},
      {{"Xylor_JSON"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    EXPECT_EQ(HasRunArgument(c.arguments), c.run);
  }
}

}  // namespace
}  // namespace xylor

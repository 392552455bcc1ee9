// Xylor_JSON started with "/run" over a temporary directory tree, with the
// demo model installed into a temporary application data directory and no
// display. Result documents are read back with Qt's own JSON reader.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <functional>

namespace {

const QString kProgram = QStringLiteral(XYLOR_BINARY_DIR "/bin/Xylor_JSON");
const QString kSourceDir = QStringLiteral(XYLOR_SOURCE_DIR);

class UnattendedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    for (const char* dir :
         {"home", "data/XYLOR", "config", "sysconfig", "runtime", "work", "src", "dst", "arc"}) {
      ASSERT_TRUE(QDir().mkpath(Path(dir)));
    }
    QFile::setPermissions(Path("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess install;
    install.start(QStringLiteral("bash"),
                  {kSourceDir + QStringLiteral("/scripts/install_demo_model"), Path("data/XYLOR")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    WriteSettings(Path("src"), Path("dst"), Path("arc"));
  }

  QString Path(const char* name) const { return root.filePath(QString::fromUtf8(name)); }
  void Put(const char* name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray Get(const char* name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QStringList Files(const char* dir) const {
    return QDir(Path(dir)).entryList(QDir::Files, QDir::Name);
  }
  void WriteSettings(const QString& source, const QString& destination, const QString& archive) {
    Put("data/XYLOR/Xylor_JSON.ini", QStringLiteral("Source=%1\nDestination=%2\nArchiv=%3\n"
                                                    "DeleteSource=1\n")
                                         .arg(source, destination, archive)
                                         .toUtf8());
  }

  // Runs the program; its exit status (-1 when it did not finish).
  int Run(const QString& argument, const std::function<void()>& whileRunning = {}) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      env.remove(QString::fromLatin1(name));
    }
    // No display and a platform that does not exist: a run that started a
    // widget application would end at once with "could not find the Qt
    // platform plugin".
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("HOME"), Path("home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), Path("sysconfig"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(Path("work"));
    program.start(kProgram, {argument});
    if (whileRunning) {
      whileRunning();
    }
    if (!program.waitForFinished(120000)) {
      program.kill();
      return -1;
    }
    stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  }

  QTemporaryDir root;
  QString stderrText;
};

const char* kRequest = R"({"Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",
 "Locations":[
  {"Name":"station","Latitude":49.2,"Longitude":16.6,"Altitude":0,"RecordedDate":"2024-07-15",
   "DevStage":0,"DevStageIndex":0,"DevStageDate":"","PredictedDevStageIndex":0,
   "PredictedDevStageDate":"","DevelopmentTerminated":false},
  {"Name":"hill","Latitude":49.4,"Longitude":16.3,"Altitude":512.3,"RecordedDate":"2024-06-20",
   "DevStage":3,"DevStageIndex":0,"DevStageDate":"","PredictedDevStageIndex":0,
   "PredictedDevStageDate":"","DevelopmentTerminated":false},
  {"Name":"other","Species":"Pityogenes chalcographus","Latitude":49.2,"Longitude":16.6,
   "DevStageIndex":"n/a"}]})";

TEST_F(UnattendedRun, AnswersArchivesDeletesAndReports) {
  Put("src/places.json", kRequest);
  Put("src/notjson.json", "this is not JSON");
  // Some requests rejected: status 3; the file that is not JSON is set aside.
  ASSERT_EQ(Run(QStringLiteral("/run")), 3) << stderrText.toStdString();

  EXPECT_TRUE(Files("src").isEmpty());
  EXPECT_EQ(Files("src/rejected"), (QStringList{QStringLiteral("notjson.json"),
                                                QStringLiteral("notjson.json.reason.txt")}));
  EXPECT_TRUE(stderrText.contains(QStringLiteral("notjson.json: rejected")))
      << stderrText.toStdString();
  // One line per answered file: the places, the unanswered one and why.
  EXPECT_TRUE(stderrText.contains(
      QStringLiteral("places.json: answered, 3 places, 1 unanswered (/Locations/2: species "
                     "\"Pityogenes chalcographus\" is not modelled), ")))
      << stderrText.toStdString();
  EXPECT_EQ(Get("arc/places.json"), kRequest);

  QJsonParseError error;
  const QJsonDocument result = QJsonDocument::fromJson(Get("dst/places.json"), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_EQ(result[QStringLiteral("Model")].toString(), QStringLiteral("Demo"));
  const QJsonArray places = result[QStringLiteral("Locations")].toArray();
  ASSERT_EQ(places.size(), 3);

  // The station's grid cell holds 250 m (demo/README.md); the library runs up
  // to the request date.
  const QJsonObject station = places[0].toObject();
  EXPECT_EQ(station[QStringLiteral("Altitude")].toDouble(), 250.0);
  EXPECT_GE(station[QStringLiteral("DevStageIndex")].toDouble(), 0.0);
  EXPECT_EQ(station[QStringLiteral("DevStageDate")].toString(), QStringLiteral("2024-07-15"));
  EXPECT_TRUE(station[QStringLiteral("DevelopmentTerminated")].isBool());
  EXPECT_EQ(station.keys().size(), 11);

  // A given altitude is used as it is and keeps its text.
  const QJsonObject hill = places[1].toObject();
  EXPECT_TRUE(Get("dst/places.json").contains("\"Altitude\":512.3,"));
  EXPECT_GE(hill[QStringLiteral("DevStageIndex")].toDouble(), 0.0);
  EXPECT_EQ(hill[QStringLiteral("DevStageDate")].toString(), QStringLiteral("2024-07-15"));

  EXPECT_EQ(places[2].toObject()[QStringLiteral("DevStageIndex")].toString(),
            QStringLiteral("n/a"));

  const QStringList reports =
      QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files);
  ASSERT_EQ(reports.size(), 1);
  const QStringList lines =
      QString::fromUtf8(Get(("arc/" + reports[0]).toUtf8().constData())).split(u'\n');
  ASSERT_EQ(lines.size(), 10);  // nine lines, each ended by a line break
  EXPECT_EQ(lines[0], QStringLiteral("Begin of batch"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("File processing (notjson.json) ")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Rejected (): not JSON in UTF-8")));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("File processing (places.json) ")));
  EXPECT_EQ(lines[4], QStringLiteral("Total point count 3"));
  EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Unanswered /Locations/2: species")));
  EXPECT_EQ(lines[6], QStringLiteral("End successfull"));
  EXPECT_EQ(lines[7], QStringLiteral("End of batch: 1 files processed."));
  EXPECT_EQ(lines[8], QStringLiteral("Rejected: 1 files."));
}

// A request the client must correct goes to the rejected folder with a reason
// file naming the offending value; the batch goes on with the next file.
TEST_F(UnattendedRun, BadRequestsAreRejectedAndTheBatchGoesOn) {
  const QByteArray place = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)";
  const QByteArray good = R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300,"DevStage":0})";
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* pointer;
  };
  QByteArray deep(600, '[');
  deep += QByteArray(600, ']');
  const QByteArray utf16 = QByteArray("\xFF\xFE{\0}\0", 6);
  const std::vector<Case> cases = {
      {"a_latitude95.json", place + good + R"(,{"Latitude":95,"Longitude":16.6}]})",
       "/Locations/1/Latitude"},
      {"b_latitude1e300.json", place + R"({"latitude":1e300,"Longitude":16.6}]})",
       "/Locations/0/latitude"},
      {"c_altitude.json", place + R"({"Latitude":49,"Longitude":16.6,"Altitude":12000}]})",
       "/Locations/0/Altitude"},
      {"d_string.json", place + R"({"Latitude":"49.1","Longitude":16.6}]})",
       "/Locations/0/Latitude"},
      {"e_locations.json", R"({"Model":"Demo","Locations":5})", "/Locations"},
      {"f_date.json", R"({"Model":"Demo","RequestDate":"2024-13-01"})", "/RequestDate"},
      {"g_empty.json", "", ""},
      {"h_truncated.json", place + good, ""},
      {"i_utf16.json", utf16, ""},
      {"j_latin1.json", "{\"Name\":\"Gr\xFCn\"}", ""},
      {"k_nul.json", QByteArray("{\"Model\":\0}", 11), ""},
      {"l_deep.json", deep, ""},
      {"m_noweather.json",
       R"({"Model":"Demo","RequestDate":"2031-07-15","Locations":[{"Latitude":49.2,)"
       R"("Longitude":16.6,"Altitude":300,"RecordedDate":"2031-07-15"}]})",
       "/Locations/0"},
  };
  for (const Case& c : cases) {
    Put((QByteArray("src/") + c.name).constData(), c.bytes);
  }
  Put("src/z_good.json", place + good + "]}");
  ASSERT_EQ(Run(QStringLiteral("/run")), 3) << stderrText.toStdString();
  EXPECT_TRUE(Files("src").isEmpty());
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("z_good.json")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray name = QByteArray("src/rejected/") + c.name;
    EXPECT_EQ(Get(name.constData()), c.bytes);
    const QString reason = QString::fromUtf8(Get((name + ".reason.txt").constData()));
    EXPECT_TRUE(
        reason.startsWith(QStringLiteral("File: %1\nPointer: %2\nMessage: ")
                              .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.pointer))))
        << reason.toStdString();
    EXPECT_TRUE(stderrText.contains(QString::fromUtf8(c.name) + QStringLiteral(": rejected")));
  }
}

// The installation failing a request is no answer: the request stays, the
// run stops with status 1 and the report says why.
TEST_F(UnattendedRun, ModelThatCannotBeLoadedStopsTheRun) {
  const struct {
    const char* name;
    const char* removed;
    const char* says;
  } cases[] = {{"WeatherTable", "data/XYLOR/models/Demo/weather.dbf", "Stopped: "},
               {"ElevationGrid", "data/XYLOR/models/Demo/dem.asc", "elevation grid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString removed = Path(c.removed);
    ASSERT_TRUE(QFile::rename(removed, removed + QStringLiteral(".away")));
    Put("src/places.json", kRequest);
    EXPECT_EQ(Run(QStringLiteral("/run")), 1) << stderrText.toStdString();
    EXPECT_EQ(Get("src/places.json"), kRequest);
    EXPECT_TRUE(Files("dst").isEmpty());
    const QStringList reports =
        QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QByteArray report = Get(("arc/" + reports[0]).toUtf8().constData());
    EXPECT_TRUE(report.contains(c.says)) << report.toStdString();
    ASSERT_TRUE(QFile::remove(Path("arc") + u'/' + reports[0]));
    ASSERT_TRUE(QFile::rename(removed + QStringLiteral(".away"), removed));
  }
}

TEST_F(UnattendedRun, MissingSettingsOrSourceStopTheRun) {
  ASSERT_TRUE(QFile::remove(Path("data/XYLOR/Xylor_JSON.ini")));
  EXPECT_EQ(Run(QStringLiteral("/run")), 1);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Xylor_JSON.ini\" not found")))
      << stderrText.toStdString();
  WriteSettings(Path("nosuch"), Path("dst"), Path("arc"));
  EXPECT_EQ(Run(QStringLiteral("/run")), 1);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Source directory"))) << stderrText.toStdString();
}

// A request replaced while it is answered: the run answers the version it
// claimed; the new version stays in the source directory for the next run.
TEST_F(UnattendedRun, RequestReplacedDuringTheRunIsKept) {
  QByteArray big = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)";
  for (int i = 0; i < 20000; ++i) {
    big += (i > 0 ? "," : "") +
           QByteArray(R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300,"DevStage":0})");
  }
  big += "]}";
  Put("src/district12.json", big);
  const QByteArray newer = kRequest;
  bool replacedWhileRunning = false;
  EXPECT_EQ(
      Run(QStringLiteral("/run"),
          [&] {
            QElapsedTimer waited;
            waited.start();
            // Replaced once claimed; a run that reads the file where it lies
            // finds it replaced two seconds in, while it still computes.
            while (QFileInfo::exists(Path("src/district12.json")) && waited.elapsed() < 2000) {
              QThread::msleep(5);
            }
            Put("src/district12.json.part", newer);
            ASSERT_TRUE(
                QFile::rename(Path("src/district12.json.part"), Path("src/district12.json")));
            replacedWhileRunning = !QFileInfo::exists(Path("dst/district12.json"));
          }),
      0)
      << stderrText.toStdString();
  EXPECT_EQ(Get("arc/district12.json"), big);
  EXPECT_EQ(Get("src/district12.json"), newer);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("district12.json: answered, 20000 places")))
      << stderrText.toStdString();
  if (!replacedWhileRunning) {
    GTEST_SKIP() << "the run ended before the request was replaced";
  }
  EXPECT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_EQ(Get("arc/district12.json"), newer);
  EXPECT_TRUE(Files("src").isEmpty());
}

// A killed run leaves its claimed request in the work folder: the next run
// answers it first, and a newer request under the same name after it.
TEST_F(UnattendedRun, ClaimedRequestOfAKilledRunIsAnswered) {
  ASSERT_TRUE(QDir().mkpath(Path("src/work")));
  Put("src/work/places.json", kRequest);
  EXPECT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_TRUE(Files("src/work").isEmpty());
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("places.json")});
  EXPECT_EQ(Get("arc/places.json"), kRequest);
}

// One batch per source folder: while another process holds the folder's
// lock, a run leaves the requests alone; two runs never share a report.
TEST_F(UnattendedRun, OneRunPerSourceFolderAndUniqueReports) {
  Put("src/places.json", kRequest);
  ASSERT_TRUE(QDir().mkpath(Path("src/work")));
  const int fd = ::open(QFile::encodeName(Path("src/work")).constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_TRUE(stderrText.contains(QStringLiteral("another run is processing")));
  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("places.json")});
  ::close(fd);
  EXPECT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  Put("src/places.json", kRequest);
  EXPECT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_EQ(QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files).size(), 2);
}

TEST_F(UnattendedRun, OverlappingDirectoriesAreRefused) {
  Put("src/places.json", kRequest);
  WriteSettings(Path("src"), Path("src"), Path("arc"));
  EXPECT_EQ(Run(QStringLiteral("/Run")), 1);  // stopped
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Source and destination directory are the same")))
      << stderrText.toStdString();
  EXPECT_EQ(Get("src/places.json"), kRequest);
  EXPECT_TRUE(Files("arc").isEmpty());
}

TEST_F(UnattendedRun, EmptySourceDirectoryEndsAtOnce) {
  // An administrator's settings file is not rewritten by the run.
  const QByteArray settings =
      Get("data/XYLOR/Xylor_JSON.ini").replace("DeleteSource=1", "DeleteSource=yes");
  Put("data/XYLOR/Xylor_JSON.ini", settings);
  EXPECT_EQ(Run(QStringLiteral("/rUN")), 0) << stderrText.toStdString();
  EXPECT_TRUE(Files("arc").isEmpty());
  EXPECT_TRUE(Files("dst").isEmpty());
  EXPECT_EQ(Get("data/XYLOR/Xylor_JSON.ini"), settings);
}

TEST_F(UnattendedRun, DemoRequestsAreAnswered) {
  const QDir demo(kSourceDir + QStringLiteral("/demo/requests"));
  const QStringList names = demo.entryList({QStringLiteral("*.json")}, QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    ASSERT_TRUE(QFile::copy(demo.filePath(name), Path("src") + u'/' + name));
  }
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_EQ(Files("dst"), names);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QJsonDocument result = QJsonDocument::fromJson(Get(("dst/" + name).toUtf8().constData()));
    const QJsonArray places = result[QStringLiteral("Locations")].toArray();
    ASSERT_GE(places.size(), 12);
    for (const QJsonValue& place : places) {
      EXPECT_TRUE(place[QStringLiteral("DevStageIndex")].isDouble());
      EXPECT_GT(place[QStringLiteral("Altitude")].toDouble(), 0.0);
    }
  }
}

}  // namespace

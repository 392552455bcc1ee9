// Xylor_JSON started with "/run" over a temporary directory tree, with the
// demo model installed into a temporary application data directory and no
// display. Result documents are read back with Qt's own JSON reader.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
  int Run(const QString& argument) {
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
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();

  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("notjson.json")});
  EXPECT_TRUE(stderrText.contains(QStringLiteral("notjson.json"))) << stderrText.toStdString();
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
  ASSERT_EQ(lines.size(), 7);  // six lines, each ended by a line break
  EXPECT_EQ(lines[0], QStringLiteral("Begin of batch"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("File processing (notjson.json) ")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("File processing (places.json) ")));
  EXPECT_EQ(lines[3], QStringLiteral("Total point count 3"));
  EXPECT_EQ(lines[4], QStringLiteral("End successfull"));
  EXPECT_EQ(lines[5], QStringLiteral("End of batch: 1 files processed."));
}

TEST_F(UnattendedRun, StoppedBatchEndsWithAnErrorStatus) {
  Put("src/bad.json", R"({"Model":"Demo","Locations":5})");
  EXPECT_EQ(Run(QStringLiteral("/RUN")), 1);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("\"Locations\" is not an array")))
      << stderrText.toStdString();
  EXPECT_EQ(Files("src"), QStringList{QStringLiteral("bad.json")});
  EXPECT_TRUE(Files("dst").isEmpty());
  EXPECT_TRUE(Files("arc").isEmpty());
}

// A place the library refuses (a latitude beyond the pole) is an error of the
// run, never an answer: exit 1, the request stays, nothing is written.
TEST_F(UnattendedRun, RefusedPlaceStopsTheBatch) {
  const QByteArray request =
      R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":-95,"Longitude":16.6,)"
      R"("Altitude":300,"RecordedDate":"2024-07-15","DevStage":0}]})";
  Put("src/pole.json", request);
  EXPECT_EQ(Run(QStringLiteral("/run")), 1);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("invalid position"))) << stderrText.toStdString();
  EXPECT_EQ(Get("src/pole.json"), request);
  EXPECT_TRUE(Files("dst").isEmpty());
  EXPECT_TRUE(Files("arc").isEmpty());
}

TEST_F(UnattendedRun, OverlappingDirectoriesAreRefused) {
  Put("src/places.json", kRequest);
  WriteSettings(Path("src"), Path("src"), Path("arc"));
  EXPECT_EQ(Run(QStringLiteral("/Run")), 1);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Source and destination directory are the same")))
      << stderrText.toStdString();
  EXPECT_EQ(Get("src/places.json"), kRequest);
  EXPECT_TRUE(Files("arc").isEmpty());
}

TEST_F(UnattendedRun, EmptySourceDirectoryEndsAtOnce) {
  EXPECT_EQ(Run(QStringLiteral("/rUN")), 0) << stderrText.toStdString();
  EXPECT_TRUE(Files("arc").isEmpty());
  EXPECT_TRUE(Files("dst").isEmpty());
  // Closing writes the settings back.
  EXPECT_TRUE(Get("data/XYLOR/Xylor_JSON.ini").contains("DeleteSource=1"));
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

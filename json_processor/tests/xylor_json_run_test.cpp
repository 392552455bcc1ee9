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
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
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
    // Files are complete when a run starts, unless a test says otherwise.
    Put("data/XYLOR/Xylor_JSON.ini", QStringLiteral("Source=%1\nDestination=%2\nArchiv=%3\n"
                                                    "DeleteSource=1\nSettleSeconds=0\n")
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
    for (const auto& [name, value] : extraEnvironment) {
      env.insert(name, value);
    }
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

  void TearDown() override {
    for (const QString& mountPoint : mounts) {
      QProcess::execute(QStringLiteral("umount"), {mountPoint});
    }
  }

  // A second model, "name", a copy of the demo model with its own files.
  void AddModel(const QString& name) {
    const QString from = Path("data/XYLOR/models/Demo");
    const QString to = Path("data/XYLOR/models/") + name;
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& file : QDir(from).entryList(QDir::Files)) {
      ASSERT_TRUE(QFile::copy(from + u'/' + file, to + u'/' + file));
    }
    QFile ini(to + QStringLiteral("/IniVals.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray values = ini.readAll().replace(from.toUtf8(), to.toUtf8());
    ini.close();
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(values);
    ini.close();
    QFile list(Path("data/XYLOR/modellist.ini"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write((name + u'=' + to + QStringLiteral("/\n")).toUtf8());
  }

  // A tmpfs of `kilobytes` on the folder; false where this user cannot mount.
  bool Mount(const char* folder, int kilobytes) {
    const QString path = Path(folder);
    if (QProcess::execute(
            QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), path}) != 0) {
      return false;
    }
    mounts.prepend(path);
    return true;
  }

  QTemporaryDir root;
  QString stderrText;
  std::vector<std::pair<QString, QString>> extraEnvironment;
  QStringList mounts;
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

  // The place without an answer keeps its placeholder and says why.
  EXPECT_EQ(places[2].toObject()[QStringLiteral("DevStageIndex")].toString(),
            QStringLiteral("n/a"));
  EXPECT_EQ(places[2].toObject()[QStringLiteral("Unanswered")].toString(),
            QStringLiteral("species \"Pityogenes chalcographus\" is not modelled"));
  EXPECT_FALSE(station.contains(QStringLiteral("Unanswered")));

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
      // A place at no position, a stage seen on no day, a request for no model.
      {"n_nolatitude.json", place + R"({"Longitude":16.6,"Altitude":300}]})",
       "/Locations/0/Latitude"},
      {"o_stagewithoutdate.json", place + R"({"Latitude":49.2,"Longitude":16.6,"DevStage":3}]})",
       "/Locations/0/DevStage"},
      {"p_nomodel.json", R"({"RequestDate":"2024-07-15","Locations":[)" + good + "]}", ""},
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
// report says why, the requests of the other models are answered and the run
// ends with status 1.
TEST_F(UnattendedRun, ModelThatCannotBeLoadedKeepsOnlyItsRequests) {
  AddModel(QStringLiteral("Other"));
  const QByteArray demo = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)"
                          R"({"Latitude":49.2,"Longitude":16.6,"Altitude":0}]})";
  const QByteArray other = QByteArray(demo).replace("\"Demo\"", "\"Other\"");
  const QString grid = Path("data/XYLOR/models/Demo/dem.asc");
  QFile gridFile(grid);
  ASSERT_TRUE(gridFile.open(QIODevice::ReadOnly));
  const QByteArray gridBytes = gridFile.readAll();
  gridFile.close();
  const struct {
    const char* name;
    const char* file;
    QByteArray replacement;  // empty: the file is removed
    const char* says;
  } cases[] = {{"WeatherTable", "data/XYLOR/models/Demo/weather.dbf", {}, "Cannot initialize"},
               {"ElevationGridMissing", "data/XYLOR/models/Demo/dem.asc", {}, "elevation grid"},
               {"ElevationGridDamaged", "data/XYLOR/models/Demo/dem.asc",
                QByteArray("\x7f\x45\x4c\x46 garbage\n", 13), "elevation grid"},
               {"ElevationGridTruncated", "data/XYLOR/models/Demo/dem.asc",
                gridBytes.left(gridBytes.size() / 2), "elevation grid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(c.file);
    ASSERT_TRUE(QFile::rename(path, path + QStringLiteral(".away")));
    if (!c.replacement.isEmpty()) {
      Put(c.file, c.replacement);
    }
    Put("src/demo.json", demo);
    Put("src/other.json", other);
    EXPECT_EQ(Run(QStringLiteral("/run")), 1) << stderrText.toStdString();
    EXPECT_EQ(Get("src/demo.json"), demo);
    EXPECT_EQ(Files("src"), QStringList{QStringLiteral("demo.json")});
    EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("other.json")});
    EXPECT_TRUE(stderrText.contains(QString::fromLatin1(c.says))) << stderrText.toStdString();
    const QStringList reports =
        QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    const QByteArray report = Get(("arc/" + reports[0]).toUtf8().constData());
    EXPECT_TRUE(report.contains("Not answered, left in the queue: ")) << report.toStdString();
    EXPECT_TRUE(report.contains(c.says)) << report.toStdString();
    for (const QString& file : QDir(Path("arc")).entryList(QDir::Files)) {
      ASSERT_TRUE(QFile::remove(Path("arc") + u'/' + file));
    }
    ASSERT_TRUE(QFile::remove(Path("dst/other.json")));
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(path + QStringLiteral(".away"), path));
  }
}

// Each file is answered as if it were the first: sorted keys, an earlier
// file's model and date, and the machine's clock change nothing.
TEST_F(UnattendedRun, EachFileIsAnsweredOnItsOwn) {
  const QByteArray earlier = R"({"Model":"Demo","RequestDate":"2024-06-10","Locations":[)"
                             R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  // As jq -S writes it: "Locations" before "Model" and "RequestDate".
  const QByteArray sorted = R"({"Locations":[{"Altitude":300,"Latitude":49.2,"Longitude":16.6}],)"
                            R"("Model":"Demo","RequestDate":"2024-07-15"})";
  // Before the start day without an observation: the library's -1 for that day.
  const QByteArray early = R"({"Model":"Demo","RequestDate":"2024-03-15","Locations":[)"
                           R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  Put("src/a.json", earlier);
  Put("src/b.json", sorted);
  Put("src/c.json", early);
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  const QByteArray afterAnother = Get("dst/b.json");
  const QJsonObject place =
      QJsonDocument::fromJson(afterAnother)[QStringLiteral("Locations")][0].toObject();
  EXPECT_EQ(place[QStringLiteral("DevStageDate")].toString(), QStringLiteral("2024-07-15"));
  const QJsonObject before =
      QJsonDocument::fromJson(Get("dst/c.json"))[QStringLiteral("Locations")][0].toObject();
  EXPECT_EQ(before[QStringLiteral("DevStageIndex")].toDouble(), -1.0);
  EXPECT_EQ(before[QStringLiteral("DevStageDate")].toString(), QStringLiteral("2024-03-15"));

  // Alone, and on a clock set to the request's own day, the same bytes.
  Put("src/b.json", sorted);
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_EQ(Get("dst/b.json"), afterAnother);
  const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
  if (!QFileInfo::exists(faketime)) {
    GTEST_SKIP() << "libfaketime is not installed";
  }
  extraEnvironment = {
      {QStringLiteral("LD_PRELOAD"), faketime},
      {QStringLiteral("FAKETIME"), QStringLiteral("@2024-07-15 12:00:00")},
      {QStringLiteral("ASAN_OPTIONS"),
       qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0")}};
  Put("src/b.json", sorted);
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_EQ(Get("dst/b.json"), afterAnother);
}

// Names no text can hold, with a line break, or too long for a reason file
// beside them: each is named on one line and set aside or answered.
TEST_F(UnattendedRun, OddFileNamesAreNamedAndHandled) {
  const QByteArray good = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)"
                          R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  // Written by bytes: Qt's file names are text, and this one is not.
  const QByteArray latin1Name = QFile::encodeName(Path("src")) + "/caf\xE9.json";
  std::FILE* raw = std::fopen(latin1Name.constData(), "wb");
  ASSERT_NE(raw, nullptr);
  std::fwrite(good.constData(), 1, static_cast<std::size_t>(good.size()), raw);
  std::fclose(raw);
  Put("src/two\nlines.json", good);
  const QByteArray longName = QByteArray(245, 'x') + ".json";
  Put(("src/" + longName).constData(), "[");
  EXPECT_EQ(Run(QStringLiteral("/run")), 3) << stderrText.toStdString();
  const QByteArray rejected = QFile::encodeName(Path("src/rejected")) + "/caf\xE9.json";
  struct stat info {};
  EXPECT_EQ(::stat(rejected.constData(), &info), 0);
  EXPECT_EQ(info.st_size, good.size());
  EXPECT_EQ(::stat((rejected + ".reason.txt").constData(), &info), 0);
  // Names Qt cannot hold are removed by bytes.
  ::unlink(rejected.constData());
  ::unlink((rejected + ".reason.txt").constData());
  EXPECT_EQ(Get(("src/rejected/" + longName).constData()), "[");
  const QStringList reasons =
      QDir(Path("src/rejected")).entryList({QStringLiteral("*.reason.txt")}, QDir::Files);
  ASSERT_EQ(reasons.size(), 1);
  for (const QString& reason : reasons) {
    EXPECT_LE(QFile::encodeName(reason).size(), 255);
  }
  EXPECT_TRUE(Files("src").isEmpty());
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("two\nlines.json")});
  const QStringList reports =
      QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files);
  ASSERT_EQ(reports.size(), 1);
  const QString report = QString::fromUtf8(Get(("arc/" + reports[0]).toUtf8().constData()));
  EXPECT_TRUE(report.contains(QStringLiteral("File processing (caf\\xE9.json)")))
      << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("File processing (two\\nlines.json)")))
      << report.toStdString();
  for (const QString& line : report.split(u'\n')) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("lines.json"))) << report.toStdString();
  }
}

// A request still being written is claimed only once it has settled.
TEST_F(UnattendedRun, RequestStillBeingWrittenIsAnsweredWhole) {
  const QByteArray settings = Get("data/XYLOR/Xylor_JSON.ini").replace("SettleSeconds=0\n", "");
  Put("data/XYLOR/Xylor_JSON.ini", settings);  // the default: 2 s
  const QByteArray request = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)"
                             R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  Put("src/slow.json", request.left(40));
  EXPECT_EQ(Run(QStringLiteral("/run"),
                [&] {
                  QThread::msleep(700);
                  QFile file(Path("src/slow.json"));
                  ASSERT_TRUE(file.open(QIODevice::Append));
                  file.write(request.mid(40));
                }),
            0)
      << stderrText.toStdString();
  EXPECT_EQ(Get("arc/slow.json"), request);
  EXPECT_TRUE(Files("dst").contains(QStringLiteral("slow.json")));
  EXPECT_FALSE(QFileInfo::exists(Path("src/rejected")));
}

// A read-only source folder and a full destination disk are errors that say
// what the system said, never a quiet run.
TEST_F(UnattendedRun, ReadOnlySourceAndFullDiskStopTheRun) {
  const QByteArray request = R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[)"
                             R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300}]})";
  if (!Mount("dst", 64)) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  Put("dst/filler", QByteArray(64 * 1024, 'x'));  // as much as fits
  Put("src/a.json", request);
  EXPECT_EQ(Run(QStringLiteral("/run")), 1) << stderrText.toStdString();
  EXPECT_TRUE(stderrText.contains(QStringLiteral("No space left on device")))
      << stderrText.toStdString();
  EXPECT_EQ(Get("src/a.json"), request);

  ASSERT_TRUE(QFile::remove(Path("dst/filler")));
  ASSERT_TRUE(QFile::remove(Path("src/a.json")));
  ASSERT_TRUE(Mount("src", 256));
  ASSERT_TRUE(QDir().mkpath(Path("src/work")));
  Put("src/a.json", request);
  ASSERT_EQ(QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-o"), QStringLiteral("remount,ro"), Path("src")}),
            0);
  EXPECT_EQ(Run(QStringLiteral("/run")), 1) << stderrText.toStdString();
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Read-only file system")))
      << stderrText.toStdString();
  EXPECT_EQ(Get("src/a.json"), request);
  const QStringList reports =
      QDir(Path("arc")).entryList({QStringLiteral("Report_*.log")}, QDir::Files);
  ASSERT_FALSE(reports.isEmpty());
  EXPECT_TRUE(Get(("arc/" + reports.last()).toUtf8().constData()).contains("Stopped: "));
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

// The scheduled run starts without Qt Widgets and the libraries behind them
// (a third of the start-up); without "/run" the window is loaded from its
// own library.
TEST_F(UnattendedRun, OnlyTheWindowLoadsQtWidgets) {
  Put("src/places.json", kRequest);
  extraEnvironment = {{QStringLiteral("LD_DEBUG"), QStringLiteral("libs")}};
  ASSERT_EQ(Run(QStringLiteral("/run")), 0) << stderrText.toStdString();
  EXPECT_TRUE(stderrText.contains(QStringLiteral("libQt6Core"))) << "LD_DEBUG was not read";
  EXPECT_FALSE(stderrText.contains(QStringLiteral("libQt6Widgets")));
  EXPECT_FALSE(stderrText.contains(QStringLiteral("libXylorJsonWindow")));
  EXPECT_EQ(Files("dst"), QStringList{QStringLiteral("places.json")});

  // The window's application finds no platform here and says so.
  EXPECT_NE(Run(QString()), 0);
  EXPECT_TRUE(stderrText.contains(QStringLiteral("libXylorJsonWindow.so")));
  EXPECT_TRUE(stderrText.contains(QStringLiteral("libQt6Widgets")));
  EXPECT_TRUE(stderrText.contains(QStringLiteral("no-such-platform"))) << stderrText.toStdString();
  EXPECT_FALSE(stderrText.contains(QStringLiteral("cannot be loaded")));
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

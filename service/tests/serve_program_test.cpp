// xylor serve as a program on a loopback socket: the folder batch's bytes
// for the same request, a graceful end on SIGTERM, the access log, tokens,
// the body limit and slow clients.
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

const QString kXylor = QStringLiteral(XYLOR_BINARY_DIR "/bin/xylor");
const QString kXylorJson = QStringLiteral(XYLOR_BINARY_DIR "/bin/Xylor_JSON");
const QString kSourceDir = QStringLiteral(XYLOR_SOURCE_DIR);

class ServeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    for (const char* dir :
         {"home", "data/XYLOR", "config", "runtime", "work", "src", "dst", "arc"}) {
      ASSERT_TRUE(QDir().mkpath(Path(dir)));
    }
    QFile::setPermissions(Path("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess install;
    install.start(QStringLiteral("bash"),
                  {kSourceDir + QStringLiteral("/scripts/install_demo_model"), Path("data/XYLOR")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0);
  }
  void TearDown() override {
    if (server_ && server_->state() != QProcess::NotRunning) {
      server_->kill();
      server_->waitForFinished(5000);
    }
  }

  QString Path(const char* name) const { return root_.filePath(QString::fromUtf8(name)); }
  void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Path("home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("runtime"));
    return env;
  }

  // Starts the server; the port it listens on, or -1 (with its output in
  // startError_) when it ended instead.
  int Start(QStringList arguments) {
    server_ = std::make_unique<QProcess>();
    server_->setProcessEnvironment(Environment());
    server_->setWorkingDirectory(Path("work"));
    arguments.prepend(QStringLiteral("serve"));
    arguments << QStringLiteral("--appdata") << Path("data/XYLOR");
    server_->start(kXylor, arguments);
    const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)/"));
    QByteArray out;
    for (int i = 0; i < 300 && server_->state() != QProcess::NotRunning; ++i) {
      server_->waitForReadyRead(100);
      out += server_->readAllStandardOutput();
      const auto match = listening.match(QString::fromUtf8(out));
      if (match.hasMatch()) {
        return match.captured(1).toInt();
      }
    }
    server_->waitForFinished(10000);
    startError_ = QString::fromUtf8(server_->readAllStandardError());
    return -1;
  }
  int Stop() {
    ::kill(static_cast<pid_t>(server_->processId()), SIGTERM);
    if (!server_->waitForFinished(30000)) {
      return -1;
    }
    log_ = QString::fromUtf8(server_->readAllStandardError());
    return server_->exitStatus() == QProcess::NormalExit ? server_->exitCode() : -1;
  }

  QTemporaryDir root_;
  std::unique_ptr<QProcess> server_;
  QString startError_;
  QString log_;
};

QByteArray ManyPlaces(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> lat(48.9, 49.5), lon(16.22, 16.98);
  QByteArray text = R"({"RequestId":"many","Model":"Demo","CoordinateSystem":"WGS 84",)"
                    R"("RequestDate":"2024-07-15","Locations":[)";
  for (int i = 0; i < count; ++i) {
    text += (i ? "," : "") + QStringLiteral(R"({"Id":%1,"Latitude":%2,"Longitude":%3,)"
                                            R"("Altitude":%4,"DevStageIndex":0})")
                                 .arg(i)
                                 .arg(lat(random), 0, 'f', 5)
                                 .arg(lon(random), 0, 'f', 5)
                                 .arg(i % 3 == 0 ? 0 : 200 + i % 500)
                                 .toUtf8();
  }
  return text + "]}";
}

TEST_F(ServeProgram, AnswersTheFolderBatchByteForByte) {
  QFile demo(kSourceDir + QStringLiteral("/demo/requests/brno_2024-07-15.json"));
  ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
  const QList<QPair<QString, QByteArray>> requests{
      {QStringLiteral("demo.json"), demo.readAll()},
      {QStringLiteral("mixed.json"),
       R"({"Model":"demo","CoordinateSystem":"WGS 84","RequestDate":"2024-06-30","Locations":[
 {"Name":"obs","Latitude":49.2,"Longitude":16.6,"Altitude":0,"RecordedDate":"2024-06-20","DevStage":3},
 {"Name":"high","Latitude":49.45,"Longitude":16.3,"Altitude":699.5},
 {"Name":"outside","Latitude":45.0,"Longitude":10.0,"Altitude":0},
 {"Name":"bug","Species":"Pityogenes chalcographus","Latitude":49.2,"Longitude":16.6}],
 "Extra":{"kept":[1,2.50,"x"]}})"},
      {QStringLiteral("many.json"), ManyPlaces(400, 3)}};
  for (const auto& [name, bytes] : requests) {
    Put(Path("src") + QLatin1Char('/') + name, bytes);
  }
  Put(Path("data/XYLOR/Xylor_JSON.ini"), QStringLiteral("Source=%1\nDestination=%2\nArchiv=%3\n")
                                             .arg(Path("src"), Path("dst"), Path("arc"))
                                             .toUtf8());
  QProcess batch;
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  batch.setProcessEnvironment(env);
  batch.setWorkingDirectory(Path("work"));
  batch.start(kXylorJson, {QStringLiteral("/run")});
  ASSERT_TRUE(batch.waitForFinished(120000));
  ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();

  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  for (const auto& [name, bytes] : requests) {
    QFile result(Path("dst") + QLatin1Char('/') + name);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray expected = result.readAll();
    const auto reply = client.Post("/v1/requests", bytes.constData(),
                                   static_cast<std::size_t>(bytes.size()), "application/json");
    ASSERT_TRUE(reply) << name.toStdString();
    EXPECT_EQ(reply->status, 200) << reply->body;
    EXPECT_TRUE(reply->body == expected.toStdString()) << name.toStdString();
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServeProgram, SigtermFinishesTheRunningRequestAndLogsEveryRequest) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--threads"), QStringLiteral("1")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  ASSERT_EQ(client.Get("/healthz")->status, 200);
  ASSERT_EQ(client.Get("/v1/models/demo/location?lat=x")->status, 400);
  const QByteArray body = ManyPlaces(20000, 5);
  auto post = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(120, 0);
    return other.Post("/v1/requests", body.constData(), static_cast<std::size_t>(body.size()),
                      "application/json");
  });
  // The signal comes while the request runs: the metrics count it with
  // their own request.
  bool running = false;
  for (int i = 0; i < 500 && !running; ++i) {
    const auto metrics = client.Get("/metrics");
    running = metrics && metrics->body.find("xylor_requests_in_flight 2\n") != std::string::npos;
    if (!running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(running) << "the request was not seen running";
  EXPECT_EQ(Stop(), 0) << log_.toStdString();
  const auto reply = post.get();
  ASSERT_TRUE(reply) << "the running request was cut off";
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find("\"Id\":19999"), std::string::npos);
  // Nothing listens any more.
  httplib::Client late("127.0.0.1", port);
  late.set_connection_timeout(1, 0);
  EXPECT_FALSE(late.Get("/healthz"));

  int lines = 0;
  for (const QString& line : log_.split(QLatin1Char('\n'))) {
    const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
    if (entry.isEmpty() || entry.contains(QStringLiteral("event"))) {
      continue;
    }
    ++lines;
    for (const char* key : {"time", "route", "status", "places", "microseconds"}) {
      EXPECT_TRUE(entry.contains(QLatin1String(key))) << line.toStdString();
    }
    if (entry[QStringLiteral("route")].toString() == QStringLiteral("/v1/requests")) {
      EXPECT_EQ(entry[QStringLiteral("places")].toInt(), 20000);
    }
  }
  EXPECT_GE(lines, 4) << log_.toStdString();
  EXPECT_TRUE(log_.endsWith(QStringLiteral("\"event\":\"stopped\"}\n"))) << log_.toStdString();
}

TEST_F(ServeProgram, TokensAreRequiredBeyondLoopbackAndKeptPrivate) {
  EXPECT_EQ(Start({QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")}), -1);
  EXPECT_TRUE(startError_.contains(QStringLiteral("--token-file"))) << startError_.toStdString();
  EXPECT_EQ(server_->exitCode(), 2);

  const QString tokenFile = Path("token");
  Put(tokenFile, "a-long-enough-token-0123\n");
  ::chmod(tokenFile.toLocal8Bit().constData(), 0644);
  EXPECT_EQ(Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("--token-file"), tokenFile}),
            -1);
  EXPECT_TRUE(startError_.contains(QStringLiteral("chmod 600"))) << startError_.toStdString();

  ::chmod(tokenFile.toLocal8Bit().constData(), 0600);
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--token-file"), tokenFile});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/v1/models")->status, 401);
  EXPECT_EQ(client.Get("/healthz")->status, 200);
  client.set_bearer_token_auth("a-long-enough-token-0123");
  EXPECT_EQ(client.Get("/v1/models")->status, 200);
  EXPECT_EQ(Stop(), 0);
  EXPECT_FALSE(log_.contains(QStringLiteral("a-long-enough-token"))) << "the token was logged";
}

TEST_F(ServeProgram, OversizedBodiesAndSlowClientsAreCutOff) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--timeout"), QStringLiteral("2")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  // The declared length is refused before a byte of the body is read.
  httplib::Headers headers{{"Content-Length", std::to_string(33u * 1024 * 1024)}};
  const auto big = client.Post("/v1/requests", headers, "{}", "application/json");
  if (big) {
    EXPECT_EQ(big->status, 413);
  }
  // A connection that sends half a request is closed after the read timeout,
  // and the server keeps answering others meanwhile.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char partial[] = "GET /v1/models HTTP/1.1\r\nHost: x\r\n";
  ASSERT_GT(::send(fd, partial, sizeof partial - 1, 0), 0);
  EXPECT_EQ(client.Get("/healthz")->status, 200);
  const auto start = std::chrono::steady_clock::now();
  char buffer[256];
  timeval wait{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::close(fd);
  EXPECT_LE(got, 256);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the half request held its connection";
  EXPECT_EQ(Stop(), 0);
}

}  // namespace

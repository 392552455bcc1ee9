// xylor serve as a program on a loopback socket: the folder batch's bytes
// for the same request, a graceful end on SIGTERM, the access log, tokens,
// the limits on connections, headers, bodies and places, slow clients, and
// map files sent from the disk; failures answered as failures, what
// operators read and poll, and what browsers and GIS clients expect.
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A raw connection to the server from a loopback address of our choice
// (127.0.0.2 is another client than 127.0.0.1); -1 when it cannot connect.
int Connect(int port, const char* from = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval wait{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// What the server sends until it closes (or 30 s pass).
std::string ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Sends `request`, then reads the answer of a server that closes after it.
std::string Exchange(int port, std::string_view request, const char* from = "127.0.0.1") {
  const int fd = Connect(port, from);
  if (fd < 0) {
    return {};
  }
  SendAll(fd, request);
  std::string answer = ReadAll(fd);
  ::close(fd);
  return answer;
}

int StatusOf(const std::string& answer) {
  int status = 0;
  return std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

// A request document of `count` copies of one place.
std::string Places(int count) {
  std::string text = R"({"Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",)"
                     R"("Locations":[)";
  for (int i = 0; i < count; ++i) {
    text += (i ? "," : "") + std::string(R"({"Latitude":49.2,"Longitude":16.6,"Altitude":0})");
  }
  return text + "]}";
}

// The most memory the process has held, in bytes.
long long PeakMemory(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stoll(line.substr(6)) * 1024;
    }
  }
  return -1;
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

// The outlook endpoint answers the bytes `xylor outlook --format json`
// prints for the same question: the grid's altitude, a given one with an
// observation, and no answer alike.
TEST_F(ServeProgram, OutlookAnswersWhatTheCommandPrints) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  struct Case {
    const char* query;
    QStringList options;
    int status;
  };
  const Case cases[] = {
      {"date=2024-07-15", {QStringLiteral("--date"), QStringLiteral("2024-07-15")}, 200},
      {"date=2024-07-15&altitude=600&obs_date=2024-07-01&obs_g=1",
       {QStringLiteral("--date"), QStringLiteral("2024-07-15"), QStringLiteral("--altitude"),
        QStringLiteral("600"), QStringLiteral("--obs-date"), QStringLiteral("2024-07-01"),
        QStringLiteral("--obs-g"), QStringLiteral("1")},
       200},
      {"date=2031-07-15", {QStringLiteral("--date"), QStringLiteral("2031-07-15")}, 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto reply =
        client.Get(std::string("/v1/models/demo/outlook?lat=49.2&lon=16.6&") + c.query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << reply->body;
    QProcess command;
    command.setProcessEnvironment(Environment());
    command.start(
        kXylor,
        QStringList{QStringLiteral("outlook"), QStringLiteral("--model"), QStringLiteral("demo"),
                    QStringLiteral("--lat"), QStringLiteral("49.2"), QStringLiteral("--lon"),
                    QStringLiteral("16.6"), QStringLiteral("--format"), QStringLiteral("json")} +
            c.options);
    ASSERT_TRUE(command.waitForFinished(60000));
    if (c.status == 200) {
      EXPECT_EQ(command.exitCode(), 0);
      EXPECT_EQ(reply->body, command.readAllStandardOutput().toStdString());
    } else {
      EXPECT_EQ(command.exitCode(), 1);
      EXPECT_TRUE(command.readAllStandardOutput().isEmpty());
      EXPECT_NE(reply->body.find("no weather for 2031-07-15"), std::string::npos);
    }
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
  const int port =
      Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--timeout"),
             QStringLiteral("2"), QStringLiteral("--header-timeout"), QStringLiteral("2")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  // The declared length is refused before a byte of the body is read.
  httplib::Headers headers{{"Content-Length", std::to_string(33u * 1024 * 1024)}};
  const auto big = client.Post("/v1/requests", headers, "{}", "application/json");
  if (big) {
    EXPECT_EQ(big->status, 413);
  }
  // A connection that sends half a request is closed after the header timeout,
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

TEST_F(ServeProgram, SlowClientsHoldNobodyUpAndSigtermEndsThemAtOnce) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--header-timeout"), QStringLiteral("3"),
                          QStringLiteral("--connections-per-address"), QStringLiteral("3")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  // Three connections from one address send a header byte every 100 ms: the
  // whole head would take 10 s, the deadline is for the head, not a byte.
  const std::string head =
      "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(50, 'a') + "\r\n\r\n";
  std::atomic<int> cutOff{0};
  std::vector<std::thread> slow;
  std::atomic<bool> connected[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    slow.emplace_back([&, k] {
      const int fd = Connect(port);
      connected[k] = true;
      std::size_t sent = 0;
      while (sent < head.size() && SendAll(fd, head.substr(sent, 1))) {
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (sent < head.size()) {
        ++cutOff;
      }
      ::close(fd);
    });
  }
  while (!(connected[0] && connected[1] && connected[2])) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Connected is not yet accepted: a moment for the server to take them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A fourth from the same address is refused at once, not queued; another
  // address is served while the slow ones hang.
  const std::string refused = Exchange(port, "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(StatusOf(refused), 503) << refused;
  EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos) << refused;
  const std::string other =
      Exchange(port, "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2");
  EXPECT_EQ(StatusOf(other), 200) << other;
  for (std::thread& thread : slow) {
    thread.join();
  }
  EXPECT_EQ(cutOff, 3) << "a slow client sent its whole head";
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(log_.contains(QStringLiteral("\"event\":\"refused\""))) << log_.toStdString();
  EXPECT_TRUE(log_.contains(QStringLiteral("\"event\":\"timeout\""))) << log_.toStdString();

  // A slow client at SIGTERM does not keep the server, even when its
  // deadline is far: the server ends while the client still sends.
  const int second = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--header-timeout"), QStringLiteral("600")});
  ASSERT_GT(second, 0) << startError_.toStdString();
  std::atomic<bool> stopped{false};
  std::atomic<bool> sending{false};
  std::atomic<bool> finishedHead{false};
  std::thread late([&] {
    const int fd = Connect(second);
    std::size_t sent = 0;
    while (sent < head.size() && !stopped && SendAll(fd, head.substr(sent, 1))) {
      ++sent;
      sending = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    finishedHead = sent == head.size();
    ::close(fd);
  });
  while (!sending) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Stop(), 0) << "the server did not end on SIGTERM: " << log_.toStdString();
  stopped = true;
  late.join();
  EXPECT_FALSE(finishedHead) << "the server waited for the slow client's head";
}

TEST_F(ServeProgram, HeadersPlacesAndBodiesAreBoundedBeforeTheyAreRead) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--max-places"), QStringLiteral("10"),
                          QStringLiteral("--body-budget-mb"), QStringLiteral("1")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  const std::string get = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  std::string manyFields;
  for (int k = 0; k < 101; ++k) {
    manyFields += "X-n: 1\r\n";
  }
  auto post = [](const std::string& body) {
    return "POST /v1/requests HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"101 header fields", get + manyFields + "\r\n", 431},
      {"a 20 kB header", get + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"two lengths",
       "POST /v1/requests HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
       "Content-Length: 3\r\n\r\n{}",
       400},
      {"10 places", post(Places(10)), 200},
      {"11 places", post(Places(11)), 413},
      {"11 places in two arrays",
       post(R"({"Model":"Demo","Locations":[{},{},{},{},{},{}],)"
            R"("Locations":[{},{},{},{},{}]})"),
       413},
  };
  for (const auto& c : cases) {
    const std::string answer = Exchange(port, c.request);
    EXPECT_EQ(StatusOf(answer), c.status) << c.what << ": " << answer.substr(0, 300);
    EXPECT_EQ(answer.find("\r\n\r\n{"), answer.find("\r\n\r\n"))
        << c.what << ": the answer is not JSON";
  }
  // The places are counted as the body arrives: 11 places of a body that
  // announces 900 kB are refused before the rest is sent.
  const std::string start = Places(11);
  const int fd = Connect(port);
  ASSERT_TRUE(SendAll(fd,
                      "POST /v1/requests HTTP/1.1\r\nHost: x\r\nContent-Length: 900000"
                      "\r\n\r\n" +
                          start.substr(0, start.size() - 2)));
  const std::string early = ReadAll(fd);
  ::close(fd);
  EXPECT_EQ(StatusOf(early), 413) << early;
  EXPECT_NE(early.find(R"("pointer":"/Locations")"), std::string::npos) << early;

  // A body that is read holds its length of the 1 MiB budget: a second one
  // that does not fit beside it is refused (503) until the first is done.
  const int first = Connect(port);
  const std::string firstBody = Places(1) + std::string(700000 - Places(1).size(), ' ');
  ASSERT_TRUE(SendAll(first,
                      "POST /v1/requests HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                      "Expect: 100-continue\r\nContent-Length: 700000\r\n\r\n"));
  // The server asks for the body once its share of the budget is taken.
  char interim[64] = {};
  const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
  ASSERT_EQ(::recv(first, interim, go.size(), MSG_WAITALL), static_cast<ssize_t>(go.size()));
  ASSERT_EQ(std::string(interim), go);
  const std::string secondBody = Places(1) + std::string(400000 - Places(1).size(), ' ');
  const std::string busy = Exchange(port, post(secondBody));
  EXPECT_EQ(StatusOf(busy), 503) << busy.substr(0, 300);
  EXPECT_NE(busy.find("Retry-After"), std::string::npos) << busy.substr(0, 300);
  ASSERT_TRUE(SendAll(first, firstBody));
  EXPECT_EQ(StatusOf(ReadAll(first)), 200);
  ::close(first);
  EXPECT_EQ(StatusOf(Exchange(port, post(secondBody))), 200);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServeProgram, MapFilesAreSentFromTheDiskWithRangesAndValidators) {
  // A map folder with a large output (sparse: no disk used) and a small one
  // of known bytes.
  ASSERT_TRUE(QDir().mkpath(Path("maps/m1")));
  Put(Path("maps/m1/summary.json"),
      R"({"model":"Demo","date":"2024-07-15","files":["index.tif","stage.tif"]})");
  {
    QFile big(Path("maps/m1/index.tif"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64{600} << 20));
  }
  std::string known;
  for (int k = 0; k < 100000; ++k) {
    known += static_cast<char>('a' + k % 26);
  }
  Put(Path("maps/m1/stage.tif"), QByteArray::fromStdString(known));
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--maps"), Path("maps")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);

  // 600 MB are sent without the server holding them.
  std::uint64_t received = 0;
  const auto whole = client.Get("/v1/maps/m1/index.tif", [&](const char*, std::size_t n) {
    received += n;
    return true;
  });
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(received, std::uint64_t{600} << 20);
  EXPECT_LT(PeakMemory(server_->processId()), 300LL << 20) << "the file was held in memory";

  const auto full = client.Get("/v1/maps/m1/stage.tif");
  ASSERT_TRUE(full);
  ASSERT_EQ(full->status, 200);
  EXPECT_EQ(full->body, known);
  EXPECT_EQ(full->get_header_value("Accept-Ranges"), "bytes");
  const std::string tag = full->get_header_value("ETag");
  const std::string modified = full->get_header_value("Last-Modified");
  ASSERT_FALSE(tag.empty());
  ASSERT_FALSE(modified.empty());

  const struct {
    httplib::Headers headers;
    int status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {{{"Range", "bytes=100-199"}}, 206, known.substr(100, 100), "bytes 100-199/100000"},
      {{{"Range", "bytes=99990-"}}, 206, known.substr(99990), "bytes 99990-99999/100000"},
      {{{"Range", "bytes=-5"}}, 206, known.substr(99995), "bytes 99995-99999/100000"},
      {{{"Range", "bytes=99000-200000"}}, 206, known.substr(99000), "bytes 99000-99999/100000"},
      {{{"Range", "bytes=100000-"}}, 416, "", "bytes */100000"},
      {{{"Range", "bytes=0-1,5-6"}}, 200, known, ""},
      {{{"Range", "bytes=100-199"}, {"If-Range", "\"other\""}}, 200, known, ""},
      {{{"Range", "bytes=100-199"}, {"If-Range", tag}},
       206,
       known.substr(100, 100),
       "bytes 100-199/100000"},
      {{{"If-None-Match", tag}}, 304, "", ""},
      {{{"If-None-Match", "\"x\", W/" + tag}}, 304, "", ""},
      {{{"If-None-Match", "\"x\""}}, 200, known, ""},
      {{{"If-Modified-Since", modified}}, 304, "", ""},
      {{{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"}}, 200, known, ""},
  };
  for (const auto& c : cases) {
    const auto reply = client.Get("/v1/maps/m1/stage.tif", c.headers);
    ASSERT_TRUE(reply);
    const std::string what = c.headers.begin()->first + ": " + c.headers.begin()->second;
    EXPECT_EQ(reply->status, c.status) << what;
    EXPECT_TRUE(reply->body == c.body) << what;
    EXPECT_EQ(reply->get_header_value("Content-Range"), c.contentRange) << what;
  }
  const auto head = client.Head("/v1/maps/m1/stage.tif");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "100000");
  EXPECT_TRUE(head->body.empty());
  EXPECT_EQ(client.Get("/v1/maps/m1/other.tif")->status, 404);
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServeProgram, ALongRequestSharesItsModelThread) {
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--threads"), QStringLiteral("1")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  const QByteArray body = ManyPlaces(40000, 7);
  auto post = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(300, 0);
    return other.Post("/v1/requests", body.constData(), static_cast<std::size_t>(body.size()),
                      "application/json");
  });
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  bool running = false;
  for (int i = 0; i < 1000 && !running; ++i) {
    const auto metrics = client.Get("/metrics");
    running = metrics && metrics->body.find("xylor_requests_in_flight 2\n") != std::string::npos;
    if (!running) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ASSERT_TRUE(running) << "the long request was not seen running";
  // The one model thread is the long request's; a click is answered between
  // its places, while it still runs.
  const auto click = client.Get("/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-07-15");
  ASSERT_TRUE(click);
  EXPECT_EQ(click->status, 200) << click->body;
  EXPECT_EQ(post.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the click waited for the whole long request";
  const auto reply = post.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(Stop(), 0);
}

// Raw bytes to the server and the whole answer it gives before closing or
// going quiet: for requests no client library would send.
std::string ExchangeUntilQuiet(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, bytes.data(), bytes.size(), 0);
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string answer;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return answer;
}

bool IsUtf8(const std::string& bytes) {
  const QByteArray raw = QByteArray::fromStdString(bytes);
  return QString::fromUtf8(raw).toUtf8() == raw;
}

QJsonObject JsonOf(const std::string& body) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// Every case fails on a service that answers a failure as a success, names
// the wrong year or cause, or echoes bytes that are not JSON.
TEST_F(ServeProgram, FailuresAreAnsweredAsFailuresWithTheirCause) {
  const QString tokenFile = Path("token");
  Put(tokenFile, "a-long-enough-token-0123\n");
  ::chmod(tokenFile.toLocal8Bit().constData(), 0600);
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--token-file"), tokenFile});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  // The scheme's letter case does not matter.
  client.set_default_headers({{"Authorization", "bearer a-long-enough-token-0123"}});
  const std::string at = "/v1/models/demo/location?lat=49.2&lon=16.6&date=";
  auto post = [](const char* tail) {
    return std::string(R"({"Model":"Demo","CoordinateSystem":"WGS 84",)") + tail;
  };
  struct Case {
    std::string method, target, body;
    int status;
    std::string detailHas;  // the detail must hold this text
    std::string pointer;
  };
  const std::vector<Case> cases{
      // A year without weather, whatever the day, names the year asked.
      {"GET", at + "2031-03-31", "", 422, "year 2031", ""},
      {"GET", at + "2018-03-31", "", 422, "year 2018", ""},
      {"GET", at + "2025-01-15", "", 422, "year 2025", ""},
      {"GET", at + "0001-01-01", "", 422, "for the year 1", ""},
      {"POST", "/v1/requests",
       post(R"("RequestDate":"2018-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6}]})"), 422,
       "year 2018", "/Locations/0"},
      {"POST", "/v1/requests",
       post(R"("RequestDate":"2031-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6}]})"), 422,
       "year 2031", "/Locations/0"},
      // Nothing answered is no success.
      {"POST", "/v1/requests",
       R"({"Model":"Nope","Locations":[{"Latitude":49.2,"Longitude":16.6,"DevStageIndex":0}]})",
       404, "Nope", "/Model"},
      {"POST", "/v1/requests",
       post(R"("CoordinateSystem":"S-JTSK","Locations":[{"Latitude":49.2,"Longitude":16.6}]})"),
       400, "given twice", "/CoordinateSystem"},
      {"POST", "/v1/requests",
       R"({"Model":"Demo","CoordinateSystem":"S-JTSK","Locations":[{"Latitude":49.2,"Longitude":16.6}]})",
       422, "S-JTSK", "/CoordinateSystem"},
      {"POST", "/v1/requests",
       post(R"("RequestDate":"2024-07-15","Locations":[)"
            R"({"Species":"Ips duplicatus","Latitude":49.2,"Longitude":16.6},)"
            R"({"Species":"Pityogenes","Latitude":49.3,"Longitude":16.6}]})"),
       422, "Ips duplicatus", "/Locations/0"},
      // A key given twice is refused where it repeats.
      {"POST", "/v1/requests",
       post(
           R"("RequestDate":"2024-07-15","Locations":[{"Latitude":49.2,"Latitude":10,"Longitude":16.6}]})"),
       400, "Latitude", "/Locations/0/Latitude"},
      {"POST", "/v1/requests",
       post(
           R"("Locations":[{"Latitude":49.2,"Longitude":16.6}],"Locations":[{"Latitude":49.3,"Longitude":16.6}]})"),
       400, "Locations", "/Locations"},
      // Bytes that are not UTF-8 and line breaks in a path.
      {"GET", "/v1/maps/%ff%fe", "", 404, "no map", ""},
      {"GET", "/v1/maps/%0d%0a", "", 404, "no map", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    const auto reply = c.method == "GET" ? client.Get(c.target)
                                         : client.Post(c.target, c.body, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status) << reply->body;
    EXPECT_TRUE(IsUtf8(reply->body)) << reply->body;
    const QJsonObject error = JsonOf(reply->body);
    if (c.status == 404) {
      EXPECT_NE(error[QStringLiteral("error")].toString(), QStringLiteral("bad request"))
          << reply->body;
    }
    EXPECT_TRUE(
        error[QStringLiteral("detail")].toString().contains(QString::fromStdString(c.detailHas)))
        << reply->body;
    EXPECT_EQ(error[QStringLiteral("pointer")].toString().toStdString(), c.pointer);
  }
  // Every place of the all-unanswered request is listed with its reason.
  const auto none = client.Post(
      "/v1/requests",
      post(R"("RequestDate":"2024-07-15","Locations":[{"Species":"Ips duplicatus","Latitude":49.2,)"
           R"("Longitude":16.6},{"Species":"Pityogenes","Latitude":49.3,"Longitude":16.6}]})"),
      "application/json");
  ASSERT_TRUE(none);
  const QJsonArray unanswered = JsonOf(none->body)[QStringLiteral("unanswered")].toArray();
  ASSERT_EQ(unanswered.size(), 2) << none->body;
  EXPECT_EQ(unanswered[1].toObject()[QStringLiteral("pointer")].toString(),
            QStringLiteral("/Locations/1"));

  // A partly answered request stays 200 and says which place has no answer.
  const auto part = client.Post(
      "/v1/requests",
      post(R"("RequestDate":"2024-07-15","Locations":[{"Latitude":49.2,"Longitude":16.6},)"
           R"({"Species":"Ips duplicatus","Latitude":49.3,"Longitude":16.6}]})"),
      "application/json");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 200) << part->body;
  EXPECT_EQ(part->get_header_value("X-Xylor-Unanswered"), "1");
  const QJsonArray places = JsonOf(part->body)[QStringLiteral("Locations")].toArray();
  ASSERT_EQ(places.size(), 2);
  EXPECT_FALSE(places[0].toObject().contains(QStringLiteral("Unanswered")));
  EXPECT_TRUE(places[1].toObject().contains(QStringLiteral("Unanswered")));

  // Before the start day of a year with weather: -1, at the altitude the
  // grid gives the place on any other day, from GET and POST alike.
  const auto july = client.Get(at + "2024-07-15");
  const auto february = client.Get(at + "2024-02-01");
  ASSERT_TRUE(july && february);
  ASSERT_EQ(february->status, 200) << february->body;
  const QJsonObject summer = JsonOf(july->body);
  const QJsonObject winter = JsonOf(february->body);
  EXPECT_EQ(winter[QStringLiteral("index")].toDouble(), -1);
  EXPECT_EQ(winter[QStringLiteral("altitude_source")].toString(), QStringLiteral("grid"));
  EXPECT_EQ(summer[QStringLiteral("altitude_source")].toString(), QStringLiteral("grid"));
  EXPECT_EQ(winter[QStringLiteral("altitude")].toDouble(),
            summer[QStringLiteral("altitude")].toDouble());
  const auto march = client.Post(
      "/v1/requests",
      post(
          R"("RequestDate":"2024-03-01","Locations":[{"Latitude":49.2,"Longitude":16.6,"Altitude":0}]})"),
      "application/json");
  ASSERT_TRUE(march);
  ASSERT_EQ(march->status, 200) << march->body;
  const QJsonObject place =
      JsonOf(march->body)[QStringLiteral("Locations")].toArray()[0].toObject();
  EXPECT_EQ(place[QStringLiteral("DevStageIndex")].toDouble(), -1) << march->body;
  EXPECT_EQ(place[QStringLiteral("Altitude")].toDouble(),
            summer[QStringLiteral("altitude")].toDouble());

  // Two Content-Length values leave the body's end in doubt.
  const std::string smuggled = ExchangeUntilQuiet(
      port,
      "POST /v1/requests HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer a-long-enough-token-0123\r\n"
      "Content-Type: application/json\r\nContent-Length: 2\r\nContent-Length: 40\r\n\r\n{}");
  EXPECT_EQ(smuggled.substr(0, 12), "HTTP/1.1 400") << smuggled;
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServeProgram, OperatorsGetJsonLinesRequestIdsAndReadinessPerModel) {
  {
    QFile list(Path("data/XYLOR/modellist.ini"));
    ASSERT_TRUE(list.open(QIODevice::Append));
    list.write(("Broken=" + Path("missing") + "/\n").toUtf8());
  }
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--max-weather-age"), QStringLiteral("100000")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  EXPECT_EQ(client.Get("/livez")->status, 200);
  // One model that cannot be loaded does not take the replica out; asked
  // alone, it is not ready.
  const auto ready = client.Get("/readyz");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200) << ready->body;
  const QJsonArray models = JsonOf(ready->body)[QStringLiteral("models")].toArray();
  ASSERT_EQ(models.size(), 2);
  EXPECT_TRUE(models[0].toObject()[QStringLiteral("ready")].toBool());
  EXPECT_FALSE(models[1].toObject()[QStringLiteral("ready")].toBool());
  EXPECT_EQ(client.Get("/readyz?model=Broken")->status, 503);
  EXPECT_EQ(client.Get("/readyz?model=demo")->status, 200);
  const auto health = client.Get("/healthz");
  EXPECT_EQ(health->status, 503);
  // The open answers never show where the files live.
  for (const std::string& body : {ready->body, health->body}) {
    EXPECT_EQ(body.find(root_.path().toStdString()), std::string::npos) << body;
    EXPECT_NE(body.find("IniVals.ini"), std::string::npos) << body;
  }
  // A client's request id comes back and goes into the log.
  const auto asked =
      client.Get("/v1/models", {{"X-Request-Id", "trial-42"}, {"User-Agent", "Trial/1.0"}});
  EXPECT_EQ(asked->get_header_value("X-Request-Id"), "trial-42");
  const std::string made = client.Get("/v1/models")->get_header_value("X-Request-Id");
  EXPECT_EQ(made.size(), 32u) << made;
  client.Get("/v1/models/broken/location?lat=49.2&lon=16.6&date=2024-07-15");
  EXPECT_EQ(Stop(), 0);

  bool seen = false, warned = false;
  for (const QString& line : log_.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QJsonParseError error;
    const QJsonDocument entry = QJsonDocument::fromJson(line.toUtf8(), &error);
    ASSERT_TRUE(entry.isObject()) << "not a JSON line: " << line.toStdString();
    const QJsonObject o = entry.object();
    if (o[QStringLiteral("request_id")].toString() == QStringLiteral("trial-42")) {
      seen = true;
      EXPECT_EQ(o[QStringLiteral("user_agent")].toString(), QStringLiteral("Trial/1.0"));
      EXPECT_EQ(o[QStringLiteral("client")].toString(), QStringLiteral("127.0.0.1"));
      EXPECT_EQ(o[QStringLiteral("route")].toString(), QStringLiteral("/v1/models"));
    }
    warned = warned || (o[QStringLiteral("event")].toString() == QStringLiteral("message") &&
                        o[QStringLiteral("message")].toString().contains(QStringLiteral("Broken")));
  }
  EXPECT_TRUE(seen) << log_.toStdString();
  EXPECT_TRUE(warned) << log_.toStdString();

  // Weather older than the operator allows: not ready, and why.
  const int stale = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--max-weather-age"), QStringLiteral("30")});
  ASSERT_GT(stale, 0) << startError_.toStdString();
  httplib::Client other("127.0.0.1", stale);
  const auto old = other.Get("/readyz?model=demo");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 503);
  EXPECT_NE(old->body.find("days old"), std::string::npos) << old->body;
  EXPECT_EQ(Stop(), 0);
}

TEST_F(ServeProgram, BrowsersAndGisClientsGetCorsValidatorsAndGeoJson) {
  const int port =
      Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
             QStringLiteral("--cors-origin"), QStringLiteral("https://maps.example.org"),
             QStringLiteral("--cors-origin"), QStringLiteral("http://localhost:8000")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  const httplib::Headers preflight{{"Origin", "https://maps.example.org"},
                                   {"Access-Control-Request-Method", "GET"},
                                   {"Access-Control-Request-Headers", "authorization"}};
  const auto allowed = client.Options("/v1/models", preflight);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 204);
  EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), "https://maps.example.org");
  EXPECT_NE(allowed->get_header_value("Access-Control-Allow-Headers").find("Authorization"),
            std::string::npos);
  const auto refused = client.Options(
      "/v1/models", {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_EQ(refused->status, 403);
  EXPECT_FALSE(refused->has_header("Access-Control-Allow-Origin"));
  EXPECT_EQ(client.Get("/v1/models", {{"Origin", "http://localhost:8000"}})
                ->get_header_value("Access-Control-Allow-Origin"),
            "http://localhost:8000");
  EXPECT_FALSE(client.Get("/v1/models", {{"Origin", "https://evil.example"}})
                   ->has_header("Access-Control-Allow-Origin"));

  // The page's files carry validators; a client holding them gets 304.
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const std::string etag = page->get_header_value("ETag");
  const std::string modified = page->get_header_value("Last-Modified");
  EXPECT_FALSE(etag.empty());
  EXPECT_FALSE(modified.empty());
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
  EXPECT_EQ(client.Get("/", {{"If-None-Match", etag}})->status, 304);
  EXPECT_EQ(client.Get("/", {{"If-Modified-Since", modified}})->status, 304);
  EXPECT_EQ(client.Get("/", {{"If-None-Match", "\"other\""}})->status, 200);

  // A GeoJSON Feature whose properties are the answer; the weather of the
  // demo's last year is not final, so nothing is cached.
  const std::string at = "/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-07-15";
  const auto plain = client.Get(at);
  const auto feature = client.Get(at + "&format=geojson");
  ASSERT_TRUE(plain && feature);
  EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(feature->status, 200) << feature->body;
  EXPECT_EQ(feature->get_header_value("Content-Type"), "application/geo+json");
  const QJsonObject geo = JsonOf(feature->body);
  EXPECT_EQ(geo[QStringLiteral("type")].toString(), QStringLiteral("Feature"));
  const QJsonObject point = geo[QStringLiteral("geometry")].toObject();
  EXPECT_EQ(point[QStringLiteral("type")].toString(), QStringLiteral("Point"));
  EXPECT_EQ(point[QStringLiteral("coordinates")].toArray(), (QJsonArray{16.6, 49.2}));
  EXPECT_EQ(geo[QStringLiteral("properties")].toObject(), JsonOf(plain->body));
  EXPECT_EQ(client.Get(at + "&format=kml")->status, 400);
  EXPECT_EQ(Stop(), 0);
}

}  // namespace

namespace {

// Runs a program to its end; its standard error when it failed, empty when
// it succeeded.
QString RunToEnd(const QString& program, const QStringList& arguments,
                 const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    return program + QStringLiteral(" failed: ") +
           QString::fromUtf8(process.readAllStandardError());
  }
  return {};
}

}  // namespace

// A click on a map answers the season the map's run computed for that cell:
// the model at the cell's stored altitude, so the season's index is the
// cell's stored index, also on a map made on another grid than the model's
// (a UTM GeoTIFF), and on a map of ASCII grids. A map without the altitude
// layer says so.
TEST_F(ServeProgram, MapCellsAnswerTheSeasonAtTheirOwnAltitude) {
  const QString dem = kSourceDir + QStringLiteral("/demo/model/dem.asc");
  const QString utm = Path("work/utm.tif");
  ASSERT_EQ(RunToEnd(QStringLiteral("gdalwarp"),
                     {QStringLiteral("-q"), QStringLiteral("-s_srs"), QStringLiteral("EPSG:5514"),
                      QStringLiteral("-t_srs"), QStringLiteral("EPSG:32633"), QStringLiteral("-tr"),
                      QStringLiteral("400"), QStringLiteral("400"), QStringLiteral("-r"),
                      QStringLiteral("bilinear"), QStringLiteral("-dstnodata"),
                      QStringLiteral("-9999"), dem, utm},
                     Environment()),
            QString());
  struct Made {
    const char* id;
    QString grid;
    const char* format;
  };
  for (const Made& made : {Made{"demo", dem, "gtiff"}, Made{"utm", utm, "gtiff"},
                           Made{"asc", dem, "asc"}, Made{"older", dem, "gtiff"}}) {
    const char* id = made.id;
    const QString& grid = made.grid;
    ASSERT_TRUE(QDir().mkpath(Path("maps/") + QString::fromUtf8(id)));
    ASSERT_EQ(
        RunToEnd(kXylor,
                 {QStringLiteral("map"), QStringLiteral("--model"), QStringLiteral("Demo"),
                  QStringLiteral("--date"), QStringLiteral("2024-07-15"), QStringLiteral("--dem"),
                  grid, QStringLiteral("--out"), Path("maps/") + QString::fromUtf8(id),
                  QStringLiteral("--appdata"), Path("data/XYLOR"), QStringLiteral("--threads"),
                  QStringLiteral("2"), QStringLiteral("--format"), QString::fromUtf8(made.format)},
                 Environment()),
        QString());
  }
  // A map as maps were before they stored altitudes.
  ASSERT_TRUE(QFile::remove(Path("maps/older/altitude.tif")));
  const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--maps"), Path("maps")});
  ASSERT_GT(port, 0) << startError_.toStdString();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);

  for (const char* id : {"demo", "utm", "asc"}) {
    SCOPED_TRACE(id);
    const auto listed = client.Get("/v1/maps/" + std::string(id));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200) << listed->body;
    const QJsonObject bounds = JsonOf(listed->body)[QStringLiteral("bounds")].toObject();
    const double south = bounds[QStringLiteral("south")].toDouble();
    const double north = bounds[QStringLiteral("north")].toDouble();
    const double west = bounds[QStringLiteral("west")].toDouble();
    const double east = bounds[QStringLiteral("east")].toDouble();
    int compared = 0, empty = 0;
    for (int i = 1; i < 6; ++i) {
      for (int j = 1; j < 6; ++j) {
        const double lat = south + (north - south) * i / 6;
        const double lon = west + (east - west) * j / 6;
        const auto reply =
            client.Get("/v1/maps/" + std::string(id) + "/cell?lat=" + std::to_string(lat) +
                       "&lon=" + std::to_string(lon));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200) << reply->body;
        const QJsonObject cell = JsonOf(reply->body);
        const QJsonObject values = cell[QStringLiteral("values")].toObject();
        const QJsonValue season = cell[QStringLiteral("season")];
        if (values[QStringLiteral("index")].isNull()) {
          ++empty;
          EXPECT_TRUE(season.isNull()) << reply->body;
          EXPECT_EQ(cell[QStringLiteral("season_missing")].toString(),
                    QStringLiteral("the map has no data at this cell"));
          continue;
        }
        ++compared;
        ASSERT_TRUE(season.isObject()) << reply->body;
        const QJsonObject answer = season.toObject();
        EXPECT_EQ(answer[QStringLiteral("index")].toDouble(),
                  values[QStringLiteral("index")].toDouble())
            << reply->body;
        EXPECT_EQ(answer[QStringLiteral("altitude")].toDouble(),
                  values[QStringLiteral("altitude")].toDouble());
        EXPECT_EQ(answer[QStringLiteral("date")].toString(), QStringLiteral("2024-07-15"));
        EXPECT_EQ(answer[QStringLiteral("terminated")].toBool(),
                  values[QStringLiteral("terminated")].toDouble() == 1);
      }
    }
    EXPECT_GE(compared, 10) << empty << " cells without data";
  }
  const auto older = client.Get("/v1/maps/older/cell?lat=49.2&lon=16.6");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->status, 200) << older->body;
  const QJsonObject cell = JsonOf(older->body);
  EXPECT_TRUE(cell[QStringLiteral("season")].isNull()) << older->body;
  EXPECT_NE(cell[QStringLiteral("season_missing")].toString().indexOf(
                QStringLiteral("stores no altitude")),
            -1);
  EXPECT_FALSE(cell[QStringLiteral("values")].toObject()[QStringLiteral("index")].isNull());
  EXPECT_EQ(Stop(), 0);
}

// How far a place lies from the model's station region: from the station the
// setup names, or, when it names none, from the model's elevation grid (0
// on it); past --max-distance-km the answer flags it.
TEST_F(ServeProgram, PlacesFarFromTheStationRegionAreFlagged) {
  struct Case {
    const char* station;  // GeoLambda / GeoPhi lines, "" for none
    double lat, lon;
    const char* region;
    double km;  // < 0: more than 100
    bool far;
  };
  const Case cases[] = {
      {"", 49.2, 16.6, "elevation grid", 0, false},
      {"", 50.08, 14.42, "elevation grid", -2, true},  // Prague, far west of the grid
      {"GeoLambda=16.6\nGeoPhi=49.2\n", 49.2, 16.6, "station", 0, false},
      // 1 degree of longitude at 49.2 degrees north: 72.7 km.
      {"GeoLambda=16.6\nGeoPhi=49.2\n", 49.2, 17.6, "station", 72.657, false},
      {"GeoLambda=16.6\nGeoPhi=49.2\n", 50.2, 16.6, "station", 111.195, true},
  };
  const QString ini = Path("data/XYLOR/models/Demo/IniVals.ini");
  QFile original(ini);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << ini.toStdString();
  const QByteArray setup = original.readAll();
  original.close();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.station) + std::to_string(c.lat) + " " + std::to_string(c.lon));
    QString text = QString::fromUtf8(setup);
    text.remove(QRegularExpression(QStringLiteral("^Geo(Lambda|Phi)=.*\n"),
                                   QRegularExpression::MultilineOption));
    Put(ini, text.toUtf8() + c.station);
    const int port = Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    ASSERT_GT(port, 0) << startError_.toStdString();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    const auto reply = client.Get("/v1/models/demo/location?lat=" + std::to_string(c.lat) +
                                  "&lon=" + std::to_string(c.lon) + "&date=2024-07-15");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body;
    const QJsonObject answer = JsonOf(reply->body);
    EXPECT_EQ(answer[QStringLiteral("station_region")].toString().toStdString(), c.region);
    const double km = answer[QStringLiteral("station_distance_km")].toDouble();
    if (c.km >= 0) {
      EXPECT_NEAR(km, c.km, 0.01) << reply->body;
    } else {
      EXPECT_GT(km, 100) << reply->body;
    }
    EXPECT_EQ(answer[QStringLiteral("far_from_stations")].toBool(), c.far) << reply->body;
    EXPECT_EQ(Stop(), 0);
  }
}

// xylor serve as a program on a loopback socket: the folder batch's bytes
// for the same request, a graceful end on SIGTERM, the access log, tokens,
// the limits on connections, headers, bodies and places, slow clients, and
// map files sent from the disk.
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
                          QStringLiteral("--timeout"), QStringLiteral("2"),
                          QStringLiteral("--header-timeout"), QStringLiteral("2")});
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

}  // namespace

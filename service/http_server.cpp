#include "service/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace xylor {
namespace {

// What the handler tells the access log about the request it answered; the
// logger runs on the same thread right after the answer is written.
struct Answered {
  bool handled = false;
  std::string route;
  int places = 0;
  std::chrono::steady_clock::time_point start;
};
thread_local Answered answered;

std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

ListenAddress ParseListenAddress(const std::string& text) {
  ListenAddress address;
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      throw std::invalid_argument("\"" + text + "\" is not [ADDRESS]:PORT");
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {
      throw std::invalid_argument("\"" + text + "\" is not ADDRESS:PORT");
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = -1;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    throw std::invalid_argument("\"" + port + "\" is not a port number 0..65535");
  }
  if (host.empty()) {
    host = "127.0.0.1";
  }
  unsigned char bytes[16];
  if (host != "localhost" && inet_pton(AF_INET, host.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, host.c_str(), bytes) != 1) {
    throw std::invalid_argument("\"" + host + "\" is not an IP address");
  }
  address.host = host;
  address.port = number;
  return address;
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost") {
    return true;
  }
  unsigned char bytes[16] = {};
  if (inet_pton(AF_INET, host.c_str(), bytes) == 1) {
    return bytes[0] == 127;
  }
  if (inet_pton(AF_INET6, host.c_str(), bytes) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(bytes, bytes + 16, loopback);
  }
  return false;
}

int RunHttpServer(ServiceApi& api, const ListenAddress& address, const ServerLimits& limits,
                  std::ostream& out, std::ostream& err) {
  // The signals go to a thread of their own, which stops the server; every
  // other thread (started after this) has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  const int connections = std::max(1, limits.connections);
  server.new_task_queue = [connections] {
    return new httplib::ThreadPool(static_cast<std::size_t>(connections));
  };
  server.set_keep_alive_max_count(10'000);
  server.set_keep_alive_timeout(limits.idleSeconds);
  server.set_read_timeout(limits.readTimeoutSeconds, 0);
  server.set_write_timeout(limits.readTimeoutSeconds, 0);
  server.set_payload_max_length(api.Settings().maxBodyBytes);
  server.set_tcp_nodelay(true);

  std::mutex logMutex;
  auto handle = [&api](const httplib::Request& request, httplib::Response& response) {
    answered = {true, {}, 0, std::chrono::steady_clock::now()};
    ++api.inFlight;
    ApiReply reply = api.Handle(
        {request.method, request.target, request.body, request.get_header_value("Authorization")});
    --api.inFlight;
    answered.route = reply.route;
    answered.places = reply.places;
    response.status = reply.status;
    // Browsers take every answer as the type it names, never as a guess.
    response.set_header("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) {
      response.set_header(name, value);
    }
    response.set_content(std::move(reply.body), reply.contentType.c_str());
  };
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    answered = {false, {}, 0, std::chrono::steady_clock::now()};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Patch(".*", handle);
  server.Delete(".*", handle);
  server.Options(".*", handle);
  // Answers the transport gives itself (a body over the limit, a request
  // line that cannot be read) get the service's JSON error too.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&,
                                                                   httplib::Response& response) {
    if (!response.body.empty()) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    const ApiReply reply =
        ErrorReply(ApiError(response.status, response.status == 413 ? "too large" : "bad request",
                            response.status == 413 ? "the body is larger than this service takes"
                                                   : "the request could not be read"));
    response.set_content(reply.body, reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_logger([&api, &logMutex, &err](const httplib::Request& request,
                                            const httplib::Response& response) {
    const bool handled = answered.handled;
    const std::string route = handled ? answered.route : "unknown";
    // A request the transport refused before routing has no start time.
    const auto micros = answered.start == std::chrono::steady_clock::time_point{}
                            ? 0
                            : std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - answered.start)
                                  .count();
    api.Metrics().Record(route, response.status, static_cast<double>(micros) / 1e6,
                         handled ? answered.places : 0);
    const std::string line = "{\"time\":\"" + UtcNow() + "\",\"method\":\"" +
                             JsonEscaped(request.method) + "\",\"route\":\"" + JsonEscaped(route) +
                             "\",\"status\":" + std::to_string(response.status) +
                             ",\"places\":" + std::to_string(handled ? answered.places : 0) +
                             ",\"microseconds\":" + std::to_string(micros) + "}\n";
    answered = {};
    const std::lock_guard lock(logMutex);
    err << line << std::flush;
  });

  const int port = address.port == 0
                       ? server.bind_to_any_port(address.host)
                       : (server.bind_to_port(address.host, address.port) ? address.port : -1);
  if (port < 0) {
    err << "xylor serve: cannot listen on " << address.host << ":" << address.port << "\n";
    return 1;
  }
  const std::string shownHost =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  out << "xylor serve: listening on http://" << shownHost << ":" << port << "/" << std::endl;

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    const timespec wait{0, 200'000'000};
    while (!finished.load()) {
      siginfo_t info;
      if (sigtimedwait(&stopSignals, &info, &wait) > 0) {
        const std::string line =
            "{\"time\":\"" + UtcNow() +
            "\",\"event\":\"stopping\",\"signal\":" + std::to_string(info.si_signo) + "}\n";
        const std::lock_guard lock(logMutex);
        err << line << std::flush;
        server.stop();
        return;
      }
    }
  });
  const bool listened = server.listen_after_bind();
  finished = true;
  stopper.join();
  if (!listened) {
    err << "xylor serve: the server stopped with an error\n";
    return 1;
  }
  // The log stays JSON lines to its end.
  err << "{\"time\":\"" << UtcNow() << "\",\"event\":\"stopped\"}\n" << std::flush;
  return 0;
}

}  // namespace xylor

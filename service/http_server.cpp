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
  std::string requestId;
};
thread_local Answered answered;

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

  auto handle = [&api](const httplib::Request& request, httplib::Response& response) {
    answered = {true, {}, 0, std::chrono::steady_clock::now(), {}};
    ++api.inFlight;
    ApiRequest asked{request.method,
                     request.target,
                     request.body,
                     request.get_header_value("Authorization"),
                     {request.headers.begin(), request.headers.end()},
                     request.remote_addr};
    ApiReply reply = api.Handle(asked);
    --api.inFlight;
    answered.route = reply.route;
    answered.places = reply.places;
    answered.requestId = reply.requestId;
    response.status = reply.status;
    // Browsers take every answer as the type it names, never as a guess.
    response.set_header("X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : reply.headers) {
      response.set_header(name, value);
    }
    response.set_content(std::move(reply.body), reply.contentType.c_str());
  };
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    answered = {false, {}, 0, std::chrono::steady_clock::now(), {}};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Every path, also one with an encoded line break ("." stops at one).
  const char* const anyPath = "[\\s\\S]*";
  server.Get(anyPath, handle);
  server.Post(anyPath, handle);
  server.Put(anyPath, handle);
  server.Patch(anyPath, handle);
  server.Delete(anyPath, handle);
  server.Options(anyPath, handle);
  // Answers the transport gives itself (a body over the limit, a request
  // line that cannot be read) get the service's JSON error too.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        const ApiReply reply = TransportErrorReply(response.status);
        response.set_content(reply.body, reply.contentType.c_str());
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_logger(
      [&api, &err](const httplib::Request& request, const httplib::Response& response) {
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
        ApiRequest asked;
        asked.method = request.method;
        asked.headers.assign(request.headers.begin(), request.headers.end());
        asked.client = request.remote_addr;
        ApiReply reply;
        reply.status = response.status;
        reply.route = route;
        reply.places = handled ? answered.places : 0;
        reply.requestId = answered.requestId;
        const std::string forwardedFor =
            api.Settings().trustProxy ? request.get_header_value("X-Forwarded-For") : std::string();
        answered = {};
        WriteLogLine(err, AccessLogLine(asked, reply, micros, forwardedFor));
      });

  const int port = address.port == 0
                       ? server.bind_to_any_port(address.host)
                       : (server.bind_to_port(address.host, address.port) ? address.port : -1);
  if (port < 0) {
    WriteLogLine(
        err, EventLogLine("error", {{"message", "xylor serve: cannot listen on " + address.host +
                                                    ":" + std::to_string(address.port)}}));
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
        WriteLogLine(err, EventLogLine("stopping", {{"signal", std::to_string(info.si_signo)}}));
        server.stop();
        return;
      }
    }
  });
  const bool listened = server.listen_after_bind();
  finished = true;
  stopper.join();
  if (!listened) {
    WriteLogLine(
        err, EventLogLine("error", {{"message", "xylor serve: the server stopped with an error"}}));
    return 1;
  }
  // The log stays JSON lines to its end.
  WriteLogLine(err, EventLogLine("stopped"));
  return 0;
}

}  // namespace xylor

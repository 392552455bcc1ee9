// The service on a socket: cpp-httplib's server with its thread pool,
// keep-alive, time limits and body limit, every answer from ServiceApi, one
// access-log line per request, and a graceful end on SIGTERM or SIGINT.
#pragma once

#include <ostream>
#include <string>

#include "service/service_api.h"

namespace xylor {

struct ListenAddress {
  std::string host = "127.0.0.1";  // without brackets for IPv6
  int port = 8750;                 // 0: any free port
};

// "ADDR:PORT", "[v6]:PORT" or ":PORT"; throws std::invalid_argument.
ListenAddress ParseListenAddress(const std::string& text);
// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

struct ServerLimits {
  int connections = 64;         // connections served at once (one thread each)
  int readTimeoutSeconds = 10;  // to read a request, and to write an answer
  int idleSeconds = 5;          // a kept-alive connection without a request
};

// Serves until SIGTERM or SIGINT, then stops accepting, finishes the requests
// that run and returns 0; 1 when the address cannot be bound. Prints
// "xylor serve: listening on http://HOST:PORT/" on `out` once it listens.
// Must be called before the process starts other threads that could take
// the signals.
int RunHttpServer(ServiceApi& api, const ListenAddress& address, const ServerLimits& limits,
                  std::ostream& out, std::ostream& err);

}  // namespace xylor

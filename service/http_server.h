// The service on a socket (Boost.Beast): connections are served without a
// thread each, so clients that send slowly hold nobody up; each request has
// whole-request deadlines, bounded headers and body, and a share of a byte
// budget for bodies; answers come from ServiceApi (map files sent from the
// disk in pieces, with ranges and validators), one access-log line per
// request, and a prompt, graceful end on SIGTERM or SIGINT.
#pragma once

#include <cstddef>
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
  int connections = 128;                   // open at once; more are refused at once (503)
  int connectionsPerAddress = 32;          // open at once from one client address
  int headerTimeoutSeconds = 10;           // the request line and headers, whole
  int readTimeoutSeconds = 10;             // a body, whole; a pause while writing an answer
  int idleSeconds = 5;                     // a kept-alive connection without a request
  std::size_t maxHeaderBytes = 16 * 1024;  // request line and headers (431 beyond)
  int maxHeaders = 100;                    // header fields (431 beyond)
  // Bytes of request bodies held at once over all connections; a body that
  // does not fit is refused (503) before it is read.
  std::size_t bodyBudgetBytes = std::size_t{128} << 20;
};

// Serves until SIGTERM or SIGINT, then stops accepting, finishes the requests
// that run and returns 0; 1 when the address cannot be bound. Prints
// "xylor serve: listening on http://HOST:PORT/" on `out` once it listens.
// Must be called before the process starts other threads that could take
// the signals.
int RunHttpServer(ServiceApi& api, const ListenAddress& address, const ServerLimits& limits,
                  std::ostream& out, std::ostream& err);

}  // namespace xylor

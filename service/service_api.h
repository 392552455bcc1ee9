// The service's answers, apart from the HTTP transport: a request (method,
// target, body, authorization) in, a status with a body out. The HTTP server
// and the tests both call Handle.
#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/api_error.h"
#include "service/map_catalog.h"
#include "service/metrics.h"
#include "service/model_pool.h"
#include "service/static_files.h"

namespace xylor {

struct ServedFile;

struct ServiceSettings {
  QString appDataDir;
  std::filesystem::path mapsDir;  // empty: no maps
  std::filesystem::path webDir;   // empty: no web page
  // Library folders served under "lib/<name>/".
  std::vector<std::pair<std::string, std::filesystem::path>> libraries;
  std::string token;  // empty: no token asked
  std::size_t maxBodyBytes = 32 * 1024 * 1024;
  int maxPlaces = 100'000;
  int computeThreads = 2;  // model runs at once
  // How often the models' files are looked at for changes.
  std::chrono::milliseconds reloadCheck{1000};
  // Origins a browser may call the API from (CORS); none by default.
  std::vector<std::string> corsOrigins;
  // A model whose newest weather is older than this many days is not ready
  // (/readyz); negative: no limit.
  int maxWeatherAgeDays = -1;
  // The access log adds X-Forwarded-For (set by a proxy in front).
  bool trustProxy = false;
  // The base map the page shows unless its user set another (--tiles).
  std::string tileUrl;
  // A place farther than this from the model's station region is flagged
  // (far_from_stations), as the model's weather says little about it.
  double maxDistanceKm = 100;
};

struct ApiRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // as sent: path and query, percent-encoded
  std::string body;
  std::string authorization;  // the Authorization header, empty when absent
  // The transport sends map files from the disk itself: a map file's reply
  // then carries the open file instead of its bytes.
  bool openFiles = false;
  // Every header as sent, repeated ones included (names in any case).
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string client{};  // the peer's address, for the access log

  // The first header of that name (letter case ignored), nullptr when absent.
  const std::string* Header(std::string_view name) const;
};

struct ApiReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::string route;  // the route's pattern, for the metrics and the access log
  int places = 0;     // places the model answered
  std::vector<std::pair<std::string, std::string>> headers;
  // With ApiRequest::openFiles, the file to send (the body is empty).
  std::shared_ptr<const ServedFile> file;
  std::string requestId{};  // echoed as X-Request-Id
};

// The access log's line for an answered request: one JSON object (time,
// client, request id, method, route, status, places, user agent,
// microseconds) and a newline. `forwardedFor` is the X-Forwarded-For header
// when the proxy in front is trusted, else empty.
std::string AccessLogLine(const ApiRequest& request, const ApiReply& reply, long long microseconds,
                          const std::string& forwardedFor = {});
// A log line for an event of the process ("message", "stopping", ...): one
// JSON object with its time, the event and the given text fields.
std::string EventLogLine(const std::string& event,
                         const std::vector<std::pair<std::string, std::string>>& fields = {});
// Writes a log line whole, never interleaved with another thread's.
void WriteLogLine(std::ostream& out, const std::string& line);
// The error answer of a status the transport gives itself (a body over the
// limit, a request that cannot be read, a path no route takes).
ApiReply TransportErrorReply(int status);
// Text as valid UTF-8: every byte sequence that is not becomes U+FFFD.
std::string ValidUtf8(std::string_view text);
// The stage table of an application data directory as the service reads it:
// G and label by stage. Throws std::runtime_error when it cannot be read.
std::vector<std::pair<double, std::string>> AppStageLabels(const QString& appDataDir);
// Stage labels as the outlook document writes them: valid UTF-8.
std::vector<std::pair<double, std::string>> OutlookLabels(
    std::vector<std::pair<double, std::string>> labels);

// {"error":..., "detail":...} with the parameter or pointer when known.
ApiReply ErrorReply(const ApiError& error);

class ServiceApi {
 public:
  // Throws std::runtime_error when the web or library files cannot be read.
  explicit ServiceApi(ServiceSettings settings);
  ~ServiceApi();
  ServiceApi(const ServiceApi&) = delete;
  ServiceApi& operator=(const ServiceApi&) = delete;

  // Never throws: every failure is an error reply.
  ApiReply Handle(const ApiRequest& request);

  ServiceMetrics& Metrics() { return metrics_; }
  ModelPool& Pool() { return pool_; }
  const ServiceSettings& Settings() const { return settings_; }
  // The stage table could not be read: why (empty when it was).
  const std::string& StageTableProblem() const { return stageTableProblem_; }

  // Requests being answered now (the metrics gauge); the server counts them.
  std::atomic<int> inFlight{0};

  // The clock of POST /v1/requests (a request without a date asks for
  // today); tests fix it.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

 private:
  class ComputeSlot;
  // `route` is the pattern the target matched.
  ApiReply Route(const ApiRequest& request, const struct RequestTarget& target, const char* route);
  ApiReply Models();
  ApiReply Location(int id, const std::vector<std::pair<std::string, std::string>>& parameters);
  ApiReply Season(int id, const std::vector<std::pair<std::string, std::string>>& parameters);
  ApiReply Outlook(int id, const std::vector<std::pair<std::string, std::string>>& parameters);
  ApiReply Requests(const std::string& body);
  ApiReply Health();
  ApiReply Ready(const std::vector<std::pair<std::string, std::string>>& parameters);
  ApiReply MapList(const std::vector<std::pair<std::string, std::string>>& parameters);
  // The CORS headers of an answer to an allowed origin.
  void Cors(const ApiRequest& request, ApiReply& reply) const;
  ApiReply Preflight(const ApiRequest& request) const;
  // Cache-Control: "no-store" unless the weather of the year is final.
  std::string JsonCaching(int id, int year);
  int ModelId(const std::string& name);
  std::string CellWithSeason(const MapCatalog::Cell& cell);
  bool Authorized(const std::string& header) const;

  ServiceSettings settings_;
  ModelPool pool_;
  std::unique_ptr<MapCatalog> maps_;
  StaticFiles files_;
  std::vector<double> stageG_;
  std::vector<std::pair<double, std::string>> stageLabels_;  // G and label by stage
  std::string stageTableProblem_;
  ServiceMetrics metrics_;
  std::mutex slotsMutex_;
  int slotsUsed_ = 0;
  // The runs waiting for a slot, first come first, each woken on its own.
  std::deque<std::condition_variable*> slotQueue_;
};

}  // namespace xylor

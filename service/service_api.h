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
#include <string>
#include <utility>
#include <vector>

#include "service/api_error.h"
#include "service/metrics.h"
#include "service/model_pool.h"
#include "service/static_files.h"

namespace xylor {

class MapCatalog;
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
};

struct ApiRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // as sent: path and query, percent-encoded
  std::string body;
  std::string authorization;  // the Authorization header, empty when absent
  // The transport sends map files from the disk itself: a map file's reply
  // then carries the open file instead of its bytes.
  bool openFiles = false;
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
};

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
  ApiReply Requests(const std::string& body);
  ApiReply Health();
  int ModelId(const std::string& name);
  bool Authorized(const std::string& header) const;

  ServiceSettings settings_;
  ModelPool pool_;
  std::unique_ptr<MapCatalog> maps_;
  StaticFiles files_;
  std::vector<double> stageG_;
  std::string stageTableProblem_;
  ServiceMetrics metrics_;
  std::mutex slotsMutex_;
  int slotsUsed_ = 0;
  // The runs waiting for a slot, first come first, each woken on its own.
  std::deque<std::condition_variable*> slotQueue_;
};

}  // namespace xylor

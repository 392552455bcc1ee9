// The service's counters in the Prometheus text format: requests by route and
// status, a latency histogram by route, places answered, model loads, errors.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace xylor {

class ServiceMetrics {
 public:
  // One finished request. `route` is the route's pattern, never the client's
  // text, so the number of series stays bounded.
  void Record(const std::string& route, int status, double seconds, int places);

  // The text of GET /metrics; model loads come from the pool.
  std::string Text(std::uint64_t modelLoads, std::uint64_t modelLoadFailures, int inFlight) const;

  static constexpr std::array<double, 14> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,    0.25,  0.5,    1,     2.5,  5,     10};

 private:
  struct Latency {
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, int>, std::uint64_t> requests_;
  std::map<std::string, Latency> latency_;
  std::map<std::string, std::uint64_t> errors_;  // by route: answers with a 5xx status
  std::uint64_t places_ = 0;
};

}  // namespace xylor

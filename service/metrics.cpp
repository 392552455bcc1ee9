/*
 * Record folds each finished request into per-route maps under one mutex. Text takes the same
 * mutex to write those maps as Prometheus text, along with the load counts and in-flight number it
 * is handed. The latency buckets are cumulative, so a route's "+Inf" line always equals its count.
 */
#include "service/metrics.h"

#include <cstdio>

#include "common/number_text.h"

namespace xylor {
namespace {

// "0.0005" rather than "5e-04": the form Prometheus clients write.
std::string BucketText(double bound) {
  // %g keeps fixed notation down to an exponent of -4 and trims trailing zeros, so 0.0005 prints
  // as "0.0005", 1 as "1" and 2.5 as "2.5".
  char text[32];
  std::snprintf(text, sizeof text, "%g", bound);
  return text;
}

}  // namespace

void ServiceMetrics::Record(const std::string& route, int status, double seconds, int places) {
  const std::lock_guard lock(mutex_);
  ++requests_[{route, status}];
  Latency& latency = latency_[route];
  // Every bucket whose bound is at least the time is raised: 0.003 s counts in 0.005 through 10
  // but not in 0.001 or 0.0025, and a time over 10 s raises none and shows only in count.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    if (seconds <= kBuckets[i]) {
      ++latency.buckets[i];
    }
  }
  ++latency.count;
  latency.sum += seconds;
  // Only 5xx statuses count as errors, so a route gets an errors line only after its first such
  // answer.
  if (status >= 500) {
    ++errors_[route];
  }
  // Zero or negative places add nothing.
  if (places > 0) {
    places_ += static_cast<std::uint64_t>(places);
  }
}

std::string ServiceMetrics::Text(std::uint64_t modelLoads, std::uint64_t modelLoadFailures,
                                 int inFlight) const {
  const std::lock_guard lock(mutex_);
  std::string out;
  out += "# HELP xylor_requests_total Requests answered, by route and status.\n";
  out += "# TYPE xylor_requests_total counter\n";
  // The std::map keys order these lines by route, then by status.
  for (const auto& [key, count] : requests_) {
    out += "xylor_requests_total{route=\"" + key.first + "\",status=\"" +
           std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
  }
  out += "# HELP xylor_request_duration_seconds Time from the request read to the answer.\n";
  out += "# TYPE xylor_request_duration_seconds histogram\n";
  for (const auto& [route, latency] : latency_) {
    const std::string label = "route=\"" + route + "\"";
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
      out += "xylor_request_duration_seconds_bucket{" + label + ",le=\"" + BucketText(kBuckets[i]) +
             "\"} " + std::to_string(latency.buckets[i]) + "\n";
    }
    // Every request falls under +Inf, so this line carries the count.
    out += "xylor_request_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " +
           std::to_string(latency.count) + "\n";
    out += "xylor_request_duration_seconds_sum{" + label + "} " + ShortestText(latency.sum) + "\n";
    out += "xylor_request_duration_seconds_count{" + label + "} " + std::to_string(latency.count) +
           "\n";
  }
  out += "# HELP xylor_places_answered_total Places the model answered.\n";
  out += "# TYPE xylor_places_answered_total counter\n";
  out += "xylor_places_answered_total " + std::to_string(places_) + "\n";
  out += "# HELP xylor_model_loads_total Models loaded (again after their files changed).\n";
  out += "# TYPE xylor_model_loads_total counter\n";
  out += "xylor_model_loads_total " + std::to_string(modelLoads) + "\n";
  out += "# HELP xylor_model_load_failures_total Attempts to load a model that failed.\n";
  out += "# TYPE xylor_model_load_failures_total counter\n";
  out += "xylor_model_load_failures_total " + std::to_string(modelLoadFailures) + "\n";
  out += "# HELP xylor_errors_total Answers with a server-side error status, by route.\n";
  out += "# TYPE xylor_errors_total counter\n";
  for (const auto& [route, count] : errors_) {
    out += "xylor_errors_total{route=\"" + route + "\"} " + std::to_string(count) + "\n";
  }
  out += "# HELP xylor_requests_in_flight Requests being answered now.\n";
  out += "# TYPE xylor_requests_in_flight gauge\n";
  out += "xylor_requests_in_flight " + std::to_string(inFlight) + "\n";
  return out;
}

}  // namespace xylor

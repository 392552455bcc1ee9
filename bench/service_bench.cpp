// The service's answers without the transport, on the demo model: a location
// answer for a new place (what the HTTP figures of bench/serve_wrk.sh add
// their socket work to), and a request document of 10,000 places.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDateTime>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "service/service_api.h"

namespace xylor {
namespace {

// One ServiceApi is built on the first call and shared by both benchmarks. The demo model is
// installed in a directory named after the process id.
ServiceApi& Api() {
  static std::unique_ptr<ServiceApi> api;
  if (!api) {
    const std::string root = (std::filesystem::temp_directory_path() /
                              ("xylor_service_bench_" + std::to_string(getpid())))
                                 .string();
    std::filesystem::remove_all(root);
    const std::string command =
        std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " + root + " >/dev/null";
    // The process aborts here instead of skipping, since neither benchmark can run without the
    // model.
    if (std::system(command.c_str()) != 0) {
      std::abort();
    }
    ServiceSettings settings;
    settings.appDataDir = QString::fromStdString(root + "/");
    api = std::make_unique<ServiceApi>(settings);
    // Now is pinned to 2024-07-20 09:00 so that answers for the 2024-07-15 requests do not depend
    // on the clock.
    api->Now = [] { return QDateTime(QDate(2024, 7, 20), QTime(9, 0)); };
  }
  return *api;
}

// The fractional parts of i times two constants scatter the places over latitudes 48.9 to 49.5 and
// longitudes 16.22 to 16.98, a new place each call. For i = 1 this gives lat 49.27082 and lon
// 16.79371.
std::string PlaceTarget(long i) {
  char target[160];
  std::snprintf(target, sizeof target, "/v1/models/demo/location?lat=%.5f&lon=%.5f&date=2024-07-15",
                48.9 + 0.6 * std::fmod(i * 0.6180339887, 1.0),
                16.22 + 0.76 * std::fmod(i * 0.7548776662, 1.0));
  return target;
}

void NewPlaceLocation(benchmark::State& state) {
  ServiceApi& api = Api();
  long i = 0;
  for (auto _ : state) {
    // Because of the pre-increment, the first request uses place 1.
    const ApiReply reply = api.Handle({"GET", PlaceTarget(++i), {}, {}});
    if (reply.status != 200) {
      state.SkipWithError(reply.body.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.body.data());
  }
}
BENCHMARK(NewPlaceLocation);

void TenThousandPlaceRequest(benchmark::State& state) {
  ServiceApi& api = Api();
  // The document is built once, outside the timed loop. It uses the same place formula starting at
  // i = 0, which is lat 48.9, lon 16.22. Only the first entry has no leading comma.
  std::string body = R"({"Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",)"
                     R"("Locations":[)";
  for (long i = 0; i < 10'000; ++i) {
    char place[160];
    std::snprintf(place, sizeof place,
                  R"(%s{"Id":%ld,"Latitude":%.5f,"Longitude":%.5f,)"
                  R"("Altitude":0,"DevStageIndex":0})",
                  i ? "," : "", i, 48.9 + 0.6 * std::fmod(i * 0.6180339887, 1.0),
                  16.22 + 0.76 * std::fmod(i * 0.7548776662, 1.0));
    body += place;
  }
  body += "]}";
  for (auto _ : state) {
    const ApiReply reply = api.Handle({"POST", "/v1/requests", body, {}});
    if (reply.status != 200) {
      state.SkipWithError(reply.body.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.body.data());
  }
}
// The run is fixed at three iterations because each one handles 10,000 places.
BENCHMARK(TenThousandPlaceRequest)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace xylor

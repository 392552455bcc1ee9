// xylor serve: the model library, the JSON request core and the published
// maps over HTTP, with the web map page; the service itself lives in service/.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "cli/xylor_cli.h"
#include "common/message_sink.h"
#include "service/http_server.h"
#include "service/service_api.h"
#include "service/token_file.h"

namespace xylor {
namespace {

// The caller checks that the option is present, so its text is dereferenced without a test. The
// error_code overload makes an unreadable path report "is not a directory" instead of throwing a
// filesystem error.
std::filesystem::path ExistingDirectory(const Arguments& a, const std::string& name) {
  const std::filesystem::path path = *a.Text(name);
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    throw UsageError("--" + name + ": " + path.string() + " is not a directory");
  }
  return path;
}

// As installed: <prefix>/bin/xylor and <prefix>/share/xylor/web.
std::filesystem::path DefaultWebDirectory() {
  // Finds the program's own path through /proc/self/exe; for /opt/x/bin/xylor it gives
  // /opt/x/bin/../share/xylor/web. When that link cannot be read, the result is an empty path.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program.parent_path() / "../share/xylor/web";
}

// An origin as browsers send it: scheme, host and port, nothing after.
bool IsOrigin(const std::string& text) {
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos ||
      (text.compare(0, scheme, "http") != 0 && text.compare(0, scheme, "https") != 0)) {
    return false;
  }
  const std::string rest = text.substr(scheme + 3);
  // Any path, query, fragment, user part or space after the host rejects the text, as does an
  // empty host.
  return !rest.empty() && rest.find_first_of("/?#@ ") == std::string::npos;
}

// Takes every "--cors-origin ORIGIN" out of the arguments (the option may be
// given more than once, and one value may list several, separated by commas).
std::vector<std::string> CorsOrigins(std::span<const std::string> args,
                                     std::vector<std::string>& rest) {
  std::vector<std::string> origins;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--cors-origin") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 >= args.size()) {
      throw UsageError("--cors-origin needs a value");
    }
    const std::string& value = args[++i];
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t comma = std::min(value.find(',', start), value.size());
      const std::string origin = value.substr(start, comma - start);
      if (!IsOrigin(origin)) {
        throw UsageError("--cors-origin: \"" + origin +
                         "\" is not an origin such as https://maps.example.org");
      }
      origins.push_back(origin);
      start = comma + 1;
    }
  }
  return origins;
}

}  // namespace

// Takes out the repeatable --cors-origin first and reads the other options. It then requires a
// token for a non-loopback address, checks the data, maps and web directories, and fills
// ServiceSettings and ServerLimits. It logs library messages as JSON lines while the server runs,
// and its exit code is the server's result.
int ServeCommand(std::span<const std::string> allArgs, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  const std::vector<std::string> corsOrigins = CorsOrigins(allArgs, args);
  const Arguments a(args,
                    {"listen", "appdata", "maps", "web", "threads", "connections", "token-file",
                     "max-places", "timeout", "connections-per-address", "header-timeout",
                     "body-budget-mb", "max-weather-age", "tiles", "max-distance-km"},
                    {"trust-proxy"});
  ListenAddress address;
  try {
    address = ParseListenAddress(a.Text("listen").value_or("127.0.0.1:8750"));
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--listen: ") + error.what());
  }
  ServiceSettings settings;
  // A token file is required unless the host is a loopback address.
  if (const std::optional<std::string> tokenFile = a.Text("token-file")) {
    try {
      settings.token = ReadTokenFile(*tokenFile);
    } catch (const std::runtime_error& error) {
      throw UsageError(error.what());
    }
  } else if (!IsLoopback(address.host)) {
    throw UsageError("--listen " + address.host +
                     " is reachable from other machines: give --token-file FILE (a token only "
                     "you can read) so that requests must carry it");
  }
  const std::string appdata = AppDataOption(a);
  std::error_code ec;
  // The data directory must already exist when serving.
  if (!std::filesystem::is_directory(appdata, ec)) {
    throw UsageError("--appdata: " + appdata + " is not a directory");
  }
  settings.appDataDir = QString::fromStdString(appdata);
  if (a.Has("maps")) {
    settings.mapsDir = ExistingDirectory(a, "maps");
  }
  settings.webDir = a.Has("web") ? ExistingDirectory(a, "web") : DefaultWebDirectory();
  settings.libraries = {{"leaflet", "/usr/share/javascript/leaflet"},
                        {"chart.js", "/usr/share/javascript/chart.js"}};
  // hardware_concurrency may return 0, so at least one thread is used by default.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  settings.computeThreads = a.Integer("threads", {1, 256, ""}).value_or(cores);
  // Options not given keep the defaults that ServiceSettings and ServerLimits start with.
  settings.maxPlaces = a.Integer("max-places", {1, 10'000'000, ""}).value_or(settings.maxPlaces);
  settings.maxWeatherAgeDays = a.Integer("max-weather-age", {0, 100'000, "days"}).value_or(-1);
  settings.maxDistanceKm = a.Integer("max-distance-km", {0, 40'000, "km"}).value_or(100);
  settings.corsOrigins = corsOrigins;
  settings.trustProxy = a.Has("trust-proxy");
  if (const std::optional<std::string> tiles = a.Text("tiles")) {
    // A base map's tiles: a URL template with {z}, {x} and {y}, on the web
    // or a path of this service.
    const bool web =
        tiles->starts_with("https://") || tiles->starts_with("http://") || tiles->starts_with("/");
    if (!web || tiles->find("{z}") == std::string::npos ||
        tiles->find("{x}") == std::string::npos || tiles->find("{y}") == std::string::npos ||
        tiles->find_first_of("\"'<> \t\r\n") != std::string::npos) {
      throw UsageError("--tiles: \"" + *tiles +
                       "\" is not a tile URL such as https://tiles.example.org/{z}/{x}/{y}.png");
    }
    settings.tileUrl = *tiles;
  }
  ServerLimits limits;
  limits.connections = a.Integer("connections", {1, 4096, ""}).value_or(limits.connections);
  limits.connectionsPerAddress =
      a.Integer("connections-per-address", {1, 4096, ""})
          .value_or(std::min(limits.connectionsPerAddress, limits.connections));
  limits.headerTimeoutSeconds =
      a.Integer("header-timeout", {1, 3600, ""}).value_or(limits.headerTimeoutSeconds);
  limits.readTimeoutSeconds =
      a.Integer("timeout", {1, 3600, ""}).value_or(limits.readTimeoutSeconds);
  if (const std::optional<int> budget = a.Integer("body-budget-mb", {1, 1 << 20, ""})) {
    // Megabytes are shifted into bytes, so 8 becomes 8,388,608.
    limits.bodyBudgetBytes = static_cast<std::size_t>(*budget) << 20;
  }

  // What the libraries have to say goes into the log as JSON lines too.
  const MessageSink previous = SetMessageSink([&err](MessageKind kind, const std::string& text) {
    const char* level = kind == MessageKind::Error     ? "error"
                        : kind == MessageKind::Warning ? "warning"
                                                       : "information";
    WriteLogLine(err, EventLogLine("message", {{"level", level}, {"message", text}}));
  });
  struct RestoreSink {
    const MessageSink& sink;
    ~RestoreSink() { SetMessageSink(sink); }
  } restore{previous};
  ServiceApi api(settings);
  // A stage table problem is logged but does not stop the service.
  if (!api.StageTableProblem().empty()) {
    WriteLogLine(err,
                 EventLogLine("message", {{"level", "error"},
                                          {"message", "xylor serve: " + api.StageTableProblem() +
                                                          "; POST /v1/requests answers 503"}}));
  }
  return RunHttpServer(api, address, limits, out, err);
}

}  // namespace xylor

// xylor serve: the model library, the JSON request core and the published
// maps over HTTP, with the web map page; the service itself lives in service/.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/library_options.h"
#include "cli/xylor_cli.h"
#include "service/http_server.h"
#include "service/service_api.h"
#include "service/token_file.h"

namespace xylor {
namespace {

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
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program.parent_path() / "../share/xylor/web";
}

}  // namespace

int ServeCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const Arguments a(
      args,
      {"listen", "appdata", "maps", "web", "threads", "connections", "token-file", "max-places",
       "timeout", "connections-per-address", "header-timeout", "body-budget-mb"},
      {});
  ListenAddress address;
  try {
    address = ParseListenAddress(a.Text("listen").value_or("127.0.0.1:8750"));
  } catch (const std::invalid_argument& error) {
    throw UsageError(std::string("--listen: ") + error.what());
  }
  ServiceSettings settings;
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
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  settings.computeThreads = a.Integer("threads", {1, 256, ""}).value_or(cores);
  settings.maxPlaces = a.Integer("max-places", {1, 10'000'000, ""}).value_or(settings.maxPlaces);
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
    limits.bodyBudgetBytes = static_cast<std::size_t>(*budget) << 20;
  }

  ServiceApi api(settings);
  if (!api.StageTableProblem().empty()) {
    err << "xylor serve: " << api.StageTableProblem() << "; POST /v1/requests answers 503\n";
  }
  return RunHttpServer(api, address, limits, out, err);
}

}  // namespace xylor

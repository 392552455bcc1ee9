// Whole requests through the service's answers on the demo model: the first
// byte picks the method, the first line is the target, the rest the body.
// Every answer must carry a client or model status (never 500) and, when it
// is JSON, be JSON.
#include <rapidjson/document.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "service/service_api.h"

namespace {

xylor::ServiceApi* api = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);
  static QTemporaryDir directory;
  const std::string appdata = directory.path().toStdString() + "/appdata";
  const std::string install = std::string("\"") + XYLOR_FUZZ_DIR +
                              "/../scripts/install_demo_model\" \"" + appdata + "\" >/dev/null";
  if (std::system(install.c_str()) != 0) {
    std::abort();
  }
  xylor::ServiceSettings settings;
  settings.appDataDir = QString::fromStdString(appdata);
  settings.maxPlaces = 50;
  settings.computeThreads = 1;
  api = new xylor::ServiceApi(settings);
  api->Now = [] { return QDateTime(QDate(2024, 7, 15), QTime(12, 0)); };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const char* const methods[] = {"GET", "POST", "HEAD", "PUT"};
  xylor::ApiRequest request;
  request.method = methods[data[0] % 4];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t line = rest.find('\n');
  request.target = rest.substr(0, line);
  request.body = line == std::string::npos ? std::string() : rest.substr(line + 1);
  const xylor::ApiReply reply = api->Handle(request);
  if (reply.status >= 500 && reply.status != 503) {
    std::abort();  // an internal error is a fault of the service
  }
  if (reply.contentType == "application/json" && request.target.rfind("/v1/requests", 0) != 0) {
    rapidjson::Document document;
    if (document.Parse(reply.body.data(), reply.body.size()).HasParseError()) {
      std::abort();
    }
  }
  return 0;
}

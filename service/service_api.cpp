/*
 * Answers the service's HTTP requests. Handle checks the Content-Length headers, parses the
 * target, maps the path to a fixed route pattern and lets Route dispatch to the model, map, health
 * and static-file handlers, turning every exception into a JSON error reply. Model runs draw on
 * the model pool and are throttled by ComputeSlot, which shares slotsMutex_, slotQueue_ and
 * slotsUsed_ across all connections. Handle then adds the request id, CORS headers and a 304 when
 * the client's validators match. The stage table is read once at construction; routes that need it
 * answer 503 when that failed.
 */
#include "service/service_api.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <random>
#include <string_view>

#include "common/model_list.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "common/settings_list.h"
#include "json_processor/json_batch.h"
#include "json_processor/json_request.h"
#include "maps/map_error.h"
#include "modellib/location_run.h"
#include "modellib/season_outlook.h"
#include "service/map_catalog.h"
#include "service/openapi.h"
#include "service/pool_runner.h"
#include "service/request_target.h"

namespace xylor {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, const std::string& text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
void Key(Writer& w, const char* key) {
  w.Key(key);
}
// Written as raw text, so the number keeps ShortestText's digits rather than rapidjson's own
// formatting.
void Number(Writer& w, double value) {
  const std::string text = ShortestText(value);
  w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}
// A date of 0 means "none" throughout this file and is written as null.
void Date(Writer& w, TDateTime date) {
  if (date == 0) {
    w.Null();
  } else {
    Text(w, FormatIsoDate(date));
  }
}

// The status is left at the ApiReply default; handlers that answer otherwise set their own.
ApiReply JsonReply(const rapidjson::StringBuffer& buffer, const std::string& route) {
  ApiReply reply;
  reply.body.assign(buffer.GetString(), buffer.GetSize());
  reply.route = route;
  return reply;
}

// Stage numbers count half steps of G: stage 3 gives "1.5", and stage 0 is named "onset".
std::string StageName(int stage) {
  return stage == 0 ? "onset" : ShortestText(stage / 2.0);
}

// The label the stage table gives a G value: its first stage of that G
// (stage 0, "no stage observed", names no development).
std::string StageLabel(const std::vector<std::pair<double, std::string>>& labels, double g) {
  // Starts at 1 so stage 0 never takes a label. The first entry with an exactly equal G and a
  // non-empty label wins.
  for (std::size_t k = 1; k < labels.size(); ++k) {
    if (labels[k].first == g && !labels[k].second.empty()) {
      return labels[k].second;
    }
  }
  return {};
}

void Stages(Writer& w, const std::vector<TStageRecord>& stages,
            const std::vector<std::pair<double, std::string>>& labels) {
  Key(w, "stages");
  w.StartArray();
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const TStageRecord& record = stages[k];
    // Stages the run never reached carry date 0 and are left out of the array.
    if (record.Date == 0) {
      continue;
    }
    w.StartObject();
    Key(w, "g");
    Number(w, record.Stage / 2.0);
    Key(w, "name");
    Text(w, StageName(record.Stage));
    if (const std::string label = StageLabel(labels, record.Stage / 2.0); !label.empty()) {
      Key(w, "label");
      Text(w, ValidUtf8(label));
    }
    Key(w, "date");
    Date(w, record.Date);
    w.EndObject();
  }
  w.EndArray();
}

// The altitude the temperatures were corrected to, and where it came from.
void Altitude(Writer& w, bool given, const std::optional<float>& used, const TModelParams& params) {
  Key(w, "altitude");
  // Without a used altitude, the model's standard altitude is reported and its source is
  // "station".
  Number(w, FloatAsWritten(used ? *used : params.StandardAltitude));
  Key(w, "altitude_source");
  // "given" wins over "grid": an altitude the client sent is reported as given even though used is
  // set as well.
  Text(w, given ? "given" : used ? "grid" : "station");
}

// How far the place lies from where the model's weather comes from: the
// great-circle distance to its station, or the distance to its elevation
// grid's extent in the grid's plane (0 inside); nullopt when the model
// gives neither.
std::optional<double> StationDistanceKm(const StationRegion& region, double latitude,
                                        double longitude) {
  if (region.station) {
    // Haversine distance on a sphere of this radius; the min with 1 keeps asin's argument in range
    // when rounding pushes sqrt(a) just past 1.
    constexpr double kEarthRadiusKm = 6371.0088;
    constexpr double kRad = 3.14159265358979323846 / 180;
    const double dLat = (latitude - region.station->latitude) * kRad;
    const double dLon = (longitude - region.station->longitude) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(latitude * kRad) * std::cos(region.station->latitude * kRad) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
  }
  if (region.grid) {
    const KrovakPoint p = KrovakProject(longitude, latitude);
    // A place the projection cannot map gets no distance rather than a wrong one.
    if (!std::isfinite(p.easting) || !std::isfinite(p.northing)) {
      return std::nullopt;
    }
    // Each axis takes how far the point lies beyond the nearer edge, and 0 between the edges. A
    // point 2000 west of the west edge with its northing inside gives dx 2000 and dy 0, which is 2
    // km after the division by 1000.
    const double dx = std::max({region.grid->west - p.easting, 0.0, p.easting - region.grid->east});
    const double dy =
        std::max({region.grid->south - p.northing, 0.0, p.northing - region.grid->north});
    return std::hypot(dx, dy) / 1000;
  }
  return std::nullopt;
}

void Place(Writer& w, const std::string& model, double latitude, double longitude) {
  Key(w, "model");
  Text(w, model);
  Key(w, "latitude");
  Number(w, latitude);
  Key(w, "longitude");
  Number(w, longitude);
}

// A model's name, id and whether it loads (with the reason when it does
// not); true when it loads.
bool ModelState(Writer& w, const ModelInfo& info) {
  Key(w, "name");
  Text(w, info.name);
  Key(w, "id");
  w.Int(info.id);
  Key(w, "loaded");
  w.Bool(info.loaded);
  // The error key appears only for a model that did not load.
  if (!info.loaded) {
    Key(w, "error");
    Text(w, info.error);
  }
  return info.loaded;
}

// Always a 422 that names the parameter whose year has no weather.
[[noreturn]] void NoWeather(const std::string& model, int year, const char* parameter) {
  throw ApiError(422, "no weather",
                 "model " + model + " has no weather for the year " + std::to_string(year),
                 parameter);
}

// ASCII case folding byte by byte; texts of different lengths never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only spaces and tabs are trimmed, the blanks HTTP allows around header values and list items.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// An HTTP date (RFC 9110 IMF-fixdate) of seconds since 1970.
std::string HttpDate(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  // Converted to UTC. Day and month names come from the fixed tables below, not from the locale,
  // so the text does not change with the process's language.
  gmtime_r(&time, &utc);
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// Open health answers name files, never where they live: every absolute
// path becomes its last part.
std::string WithoutPaths(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // A path starts only at a "/" at the very start or after a blank, quote, bracket, "=" or ":",
    // so a slash inside a word such as "a/b" is left alone.
    const bool starts =
        text[i] == '/' &&
        (i == 0 || std::string_view(" \"'(=:[").find(text[i - 1]) != std::string_view::npos);
    if (!starts) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    // The path runs up to the next blank, tab, newline, quote or closing bracket, or to the end of
    // the text.
    while (end < text.size() &&
           std::string_view(" \t\n\"')]").find(text[end]) == std::string_view::npos) {
      ++end;
    }
    std::string_view path(text.data() + i, end - i);
    // Trailing slashes are dropped first so a directory keeps its own name: "/data/models/"
    // becomes "models", and "cannot open /data/x.bin" becomes "cannot open x.bin".
    while (path.size() > 1 && path.back() == '/') {
      path.remove_suffix(1);
    }
    out += path.substr(path.find_last_of('/') + 1);
    i = end;
  }
  return out;
}

// A request id a client sent is kept when it is short and plain, so it can
// be matched in its own logs; otherwise a new one is made.
std::string RequestIdOf(const ApiRequest& request) {
  if (const std::string* sent = request.Header("X-Request-Id")) {
    // Up to 128 bytes of letters, digits and "-_.:" are kept as sent; an empty id, a longer one or
    // any other byte makes a fresh id.
    const bool plain = !sent->empty() && sent->size() <= 128 &&
                       std::all_of(sent->begin(), sent->end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '-' ||
                                c == '_' || c == '.' || c == ':';
                       });
    if (plain) {
      return *sent;
    }
  }
  // One generator per thread, seeded once, so making an id needs no lock; two 64-bit draws give 32
  // hex digits.
  thread_local std::mt19937_64 random{std::random_device{}()};
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return text;
}

// Two Content-Length values that differ leave the body's end in doubt
// (a second request could hide in the first): the request is refused.
void CheckContentLength(const ApiRequest& request) {
  std::optional<std::string_view> length;
  // Header names match regardless of case and each value is split at commas. "10, 10" passes,
  // while "10, 12", or two headers of 10 and 12, are refused.
  for (const auto& [name, value] : request.headers) {
    if (!EqualNoCase(name, "Content-Length")) {
      continue;
    }
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view part = Trimmed(rest.substr(0, comma));
      // Compared as trimmed text, so "10" and "010" also count as conflicting.
      if (length && *length != part) {
        throw ApiError(400, "bad request", "the request has conflicting Content-Length headers")
            .WithHeader("Connection", "close");
      }
      length = part;
      if (comma == std::string_view::npos) {
        break;
      }
      rest.remove_prefix(comma + 1);
    }
  }
}

// A map whose files cannot be read or placed is listed with its error; its
// tiles and cells are answered alike, not as a fault of the service.
template <typename Ask>
auto MapAnswer(Ask ask) -> decltype(ask()) {
  // Only MapError is turned into a 422 here; any other exception passes on to Handle's handlers.
  try {
    return ask();
  } catch (const MapError& error) {
    throw ApiError(422, "map cannot be shown", error.what());
  }
}

// Route patterns are compared by address, not by text. Handle and Route test route == kRouteX, so
// a route must be one of these very pointers, as RouteOf returns them.
constexpr const char* kRouteModels = "/v1/models";
constexpr const char* kRouteLocation = "/v1/models/{name}/location";
constexpr const char* kRouteSeason = "/v1/models/{name}/season";
constexpr const char* kRouteOutlook = "/v1/models/{name}/outlook";
constexpr const char* kRouteRequests = "/v1/requests";
constexpr const char* kRouteMaps = "/v1/maps";
constexpr const char* kRouteMap = "/v1/maps/{id}";
constexpr const char* kRouteMapFile = "/v1/maps/{id}/{file}";
constexpr const char* kRouteMapCell = "/v1/maps/{id}/cell";
constexpr const char* kRouteMapTile = "/v1/maps/{id}/tiles/{z}/{x}/{y}.png";
constexpr const char* kRouteMapLayers = "/v1/maps/{id}/layers";
constexpr const char* kRouteMapLayer = "/v1/maps/{id}/layers/{layer}";
constexpr const char* kRouteMapLayerPng = "/v1/maps/{id}/layers/{layer}.png";
constexpr const char* kRouteHealth = "/healthz";
constexpr const char* kRouteLive = "/livez";
constexpr const char* kRoutePage = "/page.json";
constexpr const char* kRouteReady = "/readyz";
constexpr const char* kRouteOpenApi = "/v1/openapi.json";
constexpr const char* kRouteMetrics = "/metrics";
constexpr const char* kRouteStatic = "/{file}";
constexpr const char* kRouteUnknown = "unknown";

}  // namespace

// The first header of that name wins, matched regardless of case.
const std::string* ApiRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualNoCase(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = bytes[i];
    // The lead byte's top bits give the sequence length, 1 to 4; a stray continuation byte or any
    // other lead gives 0 and is replaced.
    std::size_t length = c < 0x80           ? 1
                         : (c >> 5) == 0x6  ? 2
                         : (c >> 4) == 0xE  ? 3
                         : (c >> 3) == 0x1E ? 4
                                            : 0;
    // A sequence cut off by the end of the text is bad, and so is one whose following bytes are
    // not all continuation bytes.
    bool good = length > 0 && i + length <= n;
    for (std::size_t k = 1; good && k < length; ++k) {
      good = (bytes[i + k] & 0xC0) == 0x80;
    }
    if (good && length > 1) {
      // No overlong forms, surrogates or values beyond U+10FFFF.
      std::uint32_t code = c & (0x7F >> length);
      // Each continuation byte shifts in six payload bits after the lead's own bits, which the
      // mask keeps: 5 bits for a two-byte lead, 3 for a four-byte one.
      for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (bytes[i + k] & 0x3F);
      }
      // Indexed by sequence length, each entry is the smallest code point that length may carry,
      // so a value a shorter sequence could hold is refused.
      static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      good = code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    }
    if (good) {
      out.append(text.data() + i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is replaced and skipped, so the bytes after a bad lead are tried again as
      // new sequences; a cut three-byte sequence yields one replacement per remaining byte.
      ++i;
    }
  }
  return out;
}

ApiReply ErrorReply(const ApiError& error) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "error");
  // Every text passes through ValidUtf8, so the body stays valid JSON even when the message quotes
  // client bytes.
  Text(w, ValidUtf8(error.error()));
  Key(w, "detail");
  Text(w, ValidUtf8(error.what()));
  // The parameter and pointer keys appear only when the error sets them.
  if (!error.parameter().empty()) {
    Key(w, "parameter");
    Text(w, ValidUtf8(error.parameter()));
  }
  if (!error.pointer().empty()) {
    Key(w, "pointer");
    Text(w, ValidUtf8(error.pointer()));
  }
  w.EndObject();
  // No route is set here; Handle sets the route after the reply is made.
  ApiReply reply = JsonReply(buffer, {});
  reply.status = error.status();
  // The error's own headers, such as Allow, Retry-After, WWW-Authenticate or Connection, come
  // along with the reply.
  reply.headers = error.headers();
  return reply;
}

// Maps a bare status to a standard error body. A status without its own case becomes "internal
// error" from 500 up, and "bad request" below that.
ApiReply TransportErrorReply(int status) {
  switch (status) {
    case 404:
      return ErrorReply(ApiError(404, "not found", "there is no such resource"));
    case 408:
      return ErrorReply(ApiError(408, "timeout", "the request did not arrive in time"));
    case 413:
      return ErrorReply(ApiError(413, "too large", "the body is larger than this service takes"));
    case 414:
      return ErrorReply(ApiError(414, "target too long", "the request target is too long"));
    case 431:
      return ErrorReply(
          ApiError(431, "headers too large", "the request's headers are larger than allowed"));
    default:
      if (status >= 500) {
        return ErrorReply(ApiError(status, "internal error", "the request failed"));
      }
      return ErrorReply(ApiError(status, "bad request", "the request could not be read"));
  }
}

namespace {

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds within the second, taken from the same time point as the seconds so the two never
  // disagree.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  // ISO 8601 in UTC with milliseconds and a "Z" suffix.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

// One JSON object per line. Client values are cut first (forwarded-for and user agent to 256
// bytes, method to 32) and then passed through ValidUtf8, so a cut inside a character becomes a
// replacement, not invalid JSON.
std::string AccessLogLine(const ApiRequest& request, const ApiReply& reply, long long microseconds,
                          const std::string& forwardedFor) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "time");
  Text(w, UtcNow());
  Key(w, "client");
  Text(w, ValidUtf8(request.client));
  if (!forwardedFor.empty()) {
    Key(w, "forwarded_for");
    Text(w, ValidUtf8(forwardedFor.substr(0, 256)));
  }
  Key(w, "request_id");
  Text(w, reply.requestId);
  Key(w, "method");
  Text(w, ValidUtf8(request.method.substr(0, 32)));
  Key(w, "route");
  // An empty route is logged as "unknown", the same text Handle's unknown pattern carries.
  Text(w, reply.route.empty() ? "unknown" : reply.route);
  Key(w, "status");
  w.Int(reply.status);
  Key(w, "places");
  w.Int(reply.places);
  Key(w, "user_agent");
  const std::string* agent = request.Header("User-Agent");
  Text(w, agent ? ValidUtf8(agent->substr(0, 256)) : std::string());
  Key(w, "microseconds");
  w.Int64(microseconds);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

void WriteLogLine(std::ostream& out, const std::string& line) {
  // One mutex serves every caller and stream, so lines written by several threads never
  // interleave; the flush makes each line visible at once.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  out << line << std::flush;
}

std::string EventLogLine(const std::string& event,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "time");
  Text(w, UtcNow());
  Key(w, "event");
  Text(w, ValidUtf8(event));
  // Each field becomes a key and a string value after time and event, in the order given.
  for (const auto& [name, value] : fields) {
    Text(w, ValidUtf8(name));
    Text(w, ValidUtf8(value));
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// A model run slot: at most computeThreads runs at once, whatever the number
// of connections, given in the order they were asked for. A long run yields
// its slot now and then, so a short one waits for a few places of it, not all.
class ServiceApi::ComputeSlot {
 public:
  // The slot is taken in the constructor and given back in the destructor, so an exception thrown
  // inside a run still frees it.
  explicit ComputeSlot(ServiceApi& api) : api_(api) { Take(); }
  ~ComputeSlot() { Give(); }
  ComputeSlot(const ComputeSlot&) = delete;
  ComputeSlot& operator=(const ComputeSlot&) = delete;

  // Lets every run that waits now go first, then takes a slot again.
  void Yield() {
    {
      const std::lock_guard lock(api_.slotsMutex_);
      // When nobody waits, the slot is kept: giving it up and taking it again would only cost a
      // lock round.
      if (api_.slotQueue_.empty()) {
        return;
      }
    }
    // Between Give and Take another run may start. Take queues this run behind every waiter and,
    // like the first take, may throw 503 after 30 seconds.
    Give();
    Take();
  }

 private:
  void Take() {
    std::unique_lock lock(api_.slotsMutex_);
    // Each waiter has its own condition variable, so WakeNext can wake exactly the head of the
    // queue.
    std::condition_variable mine;
    api_.slotQueue_.push_back(&mine);
    // Waits until this waiter heads the queue and fewer than computeThreads slots are used. The
    // predicate is checked again on every wake, so a spurious wake changes nothing.
    const bool free = mine.wait_for(lock, std::chrono::seconds(30), [&] {
      return api_.slotQueue_.front() == &mine && api_.slotsUsed_ < api_.settings_.computeThreads;
    });
    // Removed whether it got a slot or timed out, so a waiter that gave up never blocks the head
    // of the queue.
    std::erase(api_.slotQueue_, &mine);
    if (free) {
      ++api_.slotsUsed_;
      held_ = true;
    }
    // Passes the turn on. With computeThreads 3 and one slot just taken, the next waiter may still
    // find a free slot; and a head that timed out must not leave the others asleep.
    WakeNext();
    if (!free) {
      throw ApiError(503, "busy", "every model thread stayed busy for 30 seconds; try again")
          .WithHeader("Retry-After", "1");
    }
  }
  void Give() {
    // held_ is false after a Take inside Yield that threw. This guard keeps the destructor from
    // lowering slotsUsed_ a second time.
    if (!held_) {
      return;
    }
    const std::lock_guard lock(api_.slotsMutex_);
    --api_.slotsUsed_;
    held_ = false;
    WakeNext();
  }
  // The first in the queue, when a slot is free for it (the lock held).
  void WakeNext() {
    // Called with slotsMutex_ held, so the queue and count it reads cannot change under it.
    if (!api_.slotQueue_.empty() && api_.slotsUsed_ < api_.settings_.computeThreads) {
      api_.slotQueue_.front()->notify_one();
    }
  }

  ServiceApi& api_;
  bool held_ = false;
};

// pool_ and maps_ are built from the moved-in settings_, so settings_ must stay declared before
// them in the class.
ServiceApi::ServiceApi(ServiceSettings settings)
    : settings_(std::move(settings)),
      pool_(settings_.appDataDir),
      maps_(std::make_unique<MapCatalog>(settings_.mapsDir)) {
  // At least one slot, or every Take would wait its full 30 seconds and fail with 503.
  settings_.computeThreads = std::max(1, settings_.computeThreads);
  // Web files are served from the root, and each library's files under "lib/<name>/".
  if (!settings_.webDir.empty()) {
    files_.AddDirectory(settings_.webDir, "");
  }
  for (const auto& [name, directory] : settings_.libraries) {
    files_.AddDirectory(directory, "lib/" + name + "/");
  }
  // The stage table of the request core, read once as the folder batch reads
  // it at its start.
  PoolRunner runner(pool_);
  // This processor only reads the stage table's G values; its runner is never asked to run here.
  JsonRequestProcessor reader(runner);
  try {
    reader.LoadStageG(StageTablePath(settings_.appDataDir));
    stageG_ = reader.StageG;
    // The labels after each G ("3=0.5;older larvae and pupae"), for people.
    stageLabels_ = AppStageLabels(settings_.appDataDir);
  } catch (const std::exception& error) {
    // The service still starts. stageG_ stays empty, so the routes that need it answer 503 with
    // this text, and health and readiness report it.
    stageTableProblem_ = std::string("the stage table cannot be read: ") + error.what();
  }
}

ServiceApi::~ServiceApi() = default;

std::vector<std::pair<double, std::string>> AppStageLabels(const QString& appDataDir) {
  return StageLabels(StageTablePath(appDataDir));
}

// Takes the labels by value and returns cleaned copies, so the stored labels stay as they were
// read.
std::vector<std::pair<double, std::string>> OutlookLabels(
    std::vector<std::pair<double, std::string>> labels) {
  for (auto& entry : labels) {
    entry.second = ValidUtf8(entry.second);
  }
  return labels;
}

bool ServiceApi::Authorized(const std::string& sent) const {
  // The scheme's letter case does not matter (RFC 9110), blanks may repeat.
  std::string_view text = Trimmed(sent);
  // Needs "bearer" in any case, then a space or tab, then the token: "Bearer abc" has the right
  // shape, while "Bearerabc" and a bare "Bearer" do not.
  if (text.size() < 7 || !EqualNoCase(text.substr(0, 6), "bearer") ||
      (text[6] != ' ' && text[6] != '\t')) {
    return false;
  }
  const std::string_view header = Trimmed(text.substr(7));
  const std::string& expected = settings_.token;
  // Constant time in the length of what was sent: no early exit on the
  // first differing byte.
  unsigned char difference = header.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    difference |= static_cast<unsigned char>(header[i] ^ expected[i % expected.size()]);
  }
  return difference == 0;
}

namespace {

// The route's pattern of a path, for the metrics and the access log: never
// the client's own text, so the number of series stays bounded.
const char* RouteOf(const std::vector<std::string>& s) {
  // Single-segment service paths come before the "v1" test, because any other path outside v1 is a
  // static file: "/about.html" is static, "/v1/nothing" is unknown.
  if (s.size() == 1 && s[0] == "healthz")
    return kRouteHealth;
  if (s.size() == 1 && s[0] == "livez")
    return kRouteLive;
  if (s.size() == 1 && s[0] == "page.json")
    return kRoutePage;
  if (s.size() == 1 && s[0] == "readyz")
    return kRouteReady;
  if (s.size() == 2 && s[0] == "v1" && s[1] == "openapi.json")
    return kRouteOpenApi;
  if (s.size() == 1 && s[0] == "metrics")
    return kRouteMetrics;
  if (s.empty() || s[0] != "v1")
    return kRouteStatic;
  if (s.size() == 2 && s[1] == "models")
    return kRouteModels;
  if (s.size() == 4 && s[1] == "models" && s[3] == "location")
    return kRouteLocation;
  if (s.size() == 4 && s[1] == "models" && s[3] == "season")
    return kRouteSeason;
  if (s.size() == 4 && s[1] == "models" && s[3] == "outlook")
    return kRouteOutlook;
  if (s.size() == 2 && s[1] == "requests")
    return kRouteRequests;
  if (s.size() == 2 && s[1] == "maps")
    return kRouteMaps;
  if (s.size() == 3 && s[1] == "maps")
    return kRouteMap;
  if (s.size() == 4 && s[1] == "maps" && s[3] == "cell")
    return kRouteMapCell;
  if (s.size() == 7 && s[1] == "maps" && s[3] == "tiles")
    return kRouteMapTile;
  if (s.size() == 4 && s[1] == "maps" && s[3] == "layers")
    return kRouteMapLayers;
  // A fifth segment ending in ".png" asks for the layer's image; any other fifth segment asks for
  // its JSON.
  if (s.size() == 5 && s[1] == "maps" && s[3] == "layers")
    return s[4].ends_with(".png") ? kRouteMapLayerPng : kRouteMapLayer;
  // Any other fourth segment under a map is a file name; "cell" and "layers" were taken above and
  // never reach this line.
  if (s.size() == 4 && s[1] == "maps")
    return kRouteMapFile;
  return kRouteUnknown;
}

}  // namespace

ApiReply ServiceApi::Handle(const ApiRequest& request) {
  const char* route = kRouteUnknown;
  ApiReply reply;
  try {
    // Checked before the target is parsed, so conflicting lengths are refused whatever the path.
    CheckContentLength(request);
    const RequestTarget target = ParseRequestTarget(request.target);
    // Set before Route runs, so an error reply still carries its pattern; a target that fails to
    // parse stays "unknown".
    route = RouteOf(target.segments);
    reply = Route(request, target, route);
  } catch (const ApiError& error) {
    reply = ErrorReply(error);
  } catch (const ModelUnavailable& error) {
    // A model that cannot be read is a 503; any other exception is a 500 carrying its message.
    reply = ErrorReply(ApiError(503, "model unavailable", error.what()));
  } catch (const std::exception& error) {
    reply = ErrorReply(ApiError(500, "internal error", error.what()));
  } catch (...) {
    reply = ErrorReply(ApiError(500, "internal error", "the request failed"));
  }
  reply.route = route;
  // Made after the reply exists, so error replies carry an id too; the same id goes into the
  // header and the access log.
  reply.requestId = RequestIdOf(request);
  reply.headers.emplace_back("X-Request-Id", reply.requestId);
  Cors(request, reply);
  // A client that holds the answer already gets 304 without the bytes.
  if ((request.method == "GET" || request.method == "HEAD") && reply.status == 200) {
    std::string etag;
    std::string lastModified;
    for (const auto& [name, value] : reply.headers) {
      if (name == "ETag") {
        etag = value;
      } else if (name == "Last-Modified") {
        lastModified = value;
      }
    }
    bool unchanged = false;
    // If-None-Match takes precedence: If-Modified-Since is read only when no If-None-Match was
    // sent or the reply has no ETag. Weak prefixes are stripped, so W/"a", "b" matches an ETag of
    // "b", and "*" matches any.
    if (const std::string* match = request.Header("If-None-Match"); match && !etag.empty()) {
      std::string_view rest = *match;
      while (!unchanged) {
        const std::size_t comma = rest.find(',');
        std::string_view tag = Trimmed(rest.substr(0, comma));
        if (tag.substr(0, 2) == "W/") {
          tag.remove_prefix(2);
        }
        unchanged = tag == etag || tag == "*";
        if (comma == std::string_view::npos) {
          break;
        }
        rest.remove_prefix(comma + 1);
      }
    } else if (const std::string* since = request.Header("If-Modified-Since");
               since && !lastModified.empty()) {
      // Clients send back the date they were given.
      unchanged = Trimmed(*since) == lastModified;
    }
    // A 304 keeps the reply's headers, such as ETag and Cache-Control, and drops only the body.
    if (unchanged) {
      reply.status = 304;
      reply.body.clear();
    }
  }
  return reply;
}

void ServiceApi::Cors(const ApiRequest& request, ApiReply& reply) const {
  // With no allowed origins configured, no CORS headers are added at all.
  if (settings_.corsOrigins.empty()) {
    return;
  }
  // Vary is sent even when the origin is refused, so a cache never reuses one origin's answer for
  // another.
  reply.headers.emplace_back("Vary", "Origin");
  const std::string* origin = request.Header("Origin");
  if (origin == nullptr || std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(),
                                     *origin) == settings_.corsOrigins.end()) {
    return;
  }
  reply.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  // Lets scripts of the allowed origin read the service's own headers.
  reply.headers.emplace_back("Access-Control-Expose-Headers",
                             "X-Request-Id, X-Xylor-Places, X-Xylor-Unanswered, ETag");
}

ApiReply ServiceApi::Preflight(const ApiRequest& request) const {
  ApiReply reply;
  reply.status = 204;
  const std::string* origin = request.Header("Origin");
  // Without both Origin and Access-Control-Request-Method this is a plain OPTIONS, answered with
  // the allowed methods.
  if (origin == nullptr || request.Header("Access-Control-Request-Method") == nullptr) {
    reply.headers.emplace_back("Allow", "GET, HEAD, POST, OPTIONS");
    return reply;
  }
  // Origins compare as whole strings; a refused origin gets a 403 quoting at most 200 bytes of it.
  if (std::find(settings_.corsOrigins.begin(), settings_.corsOrigins.end(), *origin) ==
      settings_.corsOrigins.end()) {
    throw ApiError(
        403, "origin not allowed",
        "this service does not answer pages from the origin \"" + origin->substr(0, 200) + "\"");
  }
  reply.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, OPTIONS");
  reply.headers.emplace_back("Access-Control-Allow-Headers",
                             "Authorization, Content-Type, X-Request-Id");
  // Lets a browser keep this preflight answer for 600 seconds.
  reply.headers.emplace_back("Access-Control-Max-Age", "600");
  return reply;
}

ApiReply ServiceApi::Route(const ApiRequest& request, const RequestTarget& target,
                           const char* route) {
  const std::vector<std::string>& s = target.segments;
  const bool get = request.method == "GET" || request.method == "HEAD";
  // Throws a 405 whose Allow header lists the given methods.
  auto only = [&](bool allowed, const char* methods) {
    if (!allowed) {
      throw ApiError(405, "method not allowed", request.method + " is not allowed here")
          .WithHeader("Allow", methods);
    }
  };
  // A browser's preflight carries no token.
  if (request.method == "OPTIONS") {
    // Answered before the token check, so a preflight passes without Authorization.
    return Preflight(request);
  }
  // Only v1 paths and /metrics need the token; health, liveness, readiness, the page settings and
  // static files stay open.
  const bool api = !s.empty() && (s[0] == "v1" || s[0] == "metrics");
  const std::string* sentAuthorization = request.Header("Authorization");
  // request.authorization wins when it is set; the Authorization header is used only when that
  // field is empty.
  const std::string& authorization = !request.authorization.empty() || sentAuthorization == nullptr
                                         ? request.authorization
                                         : *sentAuthorization;
  // An empty configured token turns the check off.
  if (api && !settings_.token.empty() && !Authorized(authorization)) {
    throw ApiError(401, "unauthorized", "this service needs \"Authorization: Bearer <token>\"")
        .WithHeader("WWW-Authenticate", "Bearer");
  }
  if (route == kRouteHealth) {
    only(get, "GET, HEAD");
    // Built only to refuse any query parameter on a route that takes none.
    const QueryParameters none(target.parameters, {});
    return Health();
  }
  if (route == kRouteLive) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    ApiReply reply;
    reply.body = R"({"status":"ok"})";
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
  }
  if (route == kRoutePage) {
    // What the page needs before it may know a token: open, as the page is.
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "tiles");
    if (settings_.tileUrl.empty()) {
      w.Null();
    } else {
      Text(w, ValidUtf8(settings_.tileUrl));
    }
    w.EndObject();
    ApiReply reply = JsonReply(buffer, kRoutePage);
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  }
  if (route == kRouteReady) {
    only(get, "GET, HEAD");
    return Ready(target.parameters);
  }
  if (route == kRouteOpenApi) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    ApiReply reply;
    reply.body = OpenApiDocument();
    reply.headers.emplace_back("ETag", EntityTag(reply.body));
    reply.headers.emplace_back("Cache-Control", "no-cache");
    return reply;
  }
  if (route == kRouteMetrics) {
    only(get, "GET, HEAD");
    ApiReply reply;
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    // The body reports pool loads, load failures and the requests in flight at this moment.
    reply.body = metrics_.Text(pool_.Loads(), pool_.LoadFailures(), inFlight.load());
    return reply;
  }
  if (route == kRouteModels) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    return Models();
  }
  if (route == kRouteLocation || route == kRouteSeason) {
    only(get, "GET, HEAD");
    // ModelId refreshes the pool and throws 404 for a name the model list does not hold.
    const int id = ModelId(s[2]);
    return route == kRouteLocation ? Location(id, target.parameters)
                                   : Season(id, target.parameters);
  }
  if (route == kRouteOutlook) {
    only(get, "GET, HEAD");
    return Outlook(ModelId(s[2]), target.parameters);
  }
  if (route == kRouteRequests) {
    only(request.method == "POST", "POST");
    return Requests(request.body);
  }
  if (route == kRouteMapTile) {
    only(get, "GET, HEAD");
    // Only "layer" is taken; it is "index" when absent.
    const QueryParameters q(target.parameters, {"layer"});
    const std::string layer = q.Text("layer").value_or("index");
    // Plain decimal numbers only: "/7/0x1/+2.png" names no tile.
    auto number = [](std::string_view text) {
      int value = -1;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // from_chars stops at the first non-digit, so "0x1" fails the end test; the isdigit test
      // refuses a sign, so "-0" gives -1 rather than 0.
      return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
                     std::isdigit(static_cast<unsigned char>(text.front()))
                 ? value
                 : -1;
    };
    const std::string_view last = s[6];
    const int z = number(s[4]), x = number(s[5]);
    // The last segment without ".png": "3.png" gives 3, and any other ending gives -1.
    const int y = last.ends_with(".png") ? number(last.substr(0, last.size() - 4)) : -1;
    MapCatalog::TileImage tile;
    // A bad z, x or y never reaches the catalog.
    if (z >= 0 && x >= 0 && y >= 0) {
      tile = MapAnswer([&] { return maps_->Tile(s[2], z, x, y, layer); });
    }
    // Tested before the image, so an unknown layer gets its own 404 naming "layer".
    if (tile.unknownLayer) {
      throw ApiError(404, "unknown layer", "map \"" + s[2] + "\" has no layer \"" + layer + "\"",
                     "layer");
    }
    std::optional<std::string>& png = tile.png;
    if (!png) {
      throw ApiError(404, "unknown tile",
                     "map \"" + s[2] + "\" has no tile " + s[4] + "/" + s[5] + "/" + s[6]);
    }
    ApiReply reply;
    reply.body = std::move(*png);
    reply.contentType = "image/png";
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.headers.emplace_back("ETag", EntityTag(reply.body));
    return reply;
  }
  if (route == kRouteMapLayers || route == kRouteMapLayer || route == kRouteMapLayerPng) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    ApiReply reply;
    if (route == kRouteMapLayers) {
      std::optional<std::string> json = maps_->LayersJson(s[2]);
      if (!json) {
        throw ApiError(404, "unknown map", "there is no map \"" + s[2] + "\"");
      }
      reply.body = std::move(*json);
    } else {
      const bool png = route == kRouteMapLayerPng;
      // Strips the ".png" that RouteOf used to pick this route.
      const std::string layer = png ? s[4].substr(0, s[4].size() - 4) : s[4];
      std::optional<std::string> answer = MapAnswer(
          [&] { return png ? maps_->LayerPng(s[2], layer) : maps_->LayerJson(s[2], layer); });
      if (!answer) {
        throw ApiError(404, "unknown layer", "map \"" + s[2] + "\" has no layer \"" + layer + "\"");
      }
      reply.body = std::move(*answer);
      if (png) {
        reply.contentType = "image/png";
      }
    }
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.headers.emplace_back("ETag", EntityTag(reply.body));
    return reply;
  }
  if (route == kRouteMapCell) {
    only(get, "GET, HEAD");
    const QueryParameters q(target.parameters, {"lat", "lon"});
    // Both are required and range-checked in degrees before the catalog is asked.
    const double latitude = q.RequiredNumber("lat", -90, 90);
    const double longitude = q.RequiredNumber("lon", -180, 180);
    const std::optional<MapCatalog::Cell> cell =
        MapAnswer([&] { return maps_->CellOf(s[2], latitude, longitude); });
    if (!cell) {
      throw ApiError(404, "unknown map", "there is no map \"" + s[2] + "\"");
    }
    // Outside the map is a 404 naming "lat"; a map without cells is a 422.
    if (cell->status == MapCatalog::Cell::Status::Outside) {
      throw ApiError(404, "outside the map", cell->why, "lat");
    }
    if (cell->status == MapCatalog::Cell::Status::Unsupported) {
      throw ApiError(422, "no cells", cell->why);
    }
    ApiReply reply;
    // Adds the model's season to the cell, which runs the model and may take a compute slot.
    reply.body = CellWithSeason(*cell);
    reply.headers.emplace_back("Cache-Control", "no-cache");
    reply.headers.emplace_back("ETag", EntityTag(reply.body));
    return reply;
  }
  if (route == kRouteMaps || route == kRouteMap || route == kRouteMapFile) {
    only(get, "GET, HEAD");
    if (route == kRouteMaps) {
      return MapList(target.parameters);
    }
    const QueryParameters none(target.parameters, {});
    ApiReply reply;
    // Maps are published again under their id: clients revalidate.
    reply.headers.emplace_back("Cache-Control", "no-cache");
    if (route == kRouteMap) {
      if (std::optional<std::string> json = maps_->MapJson(s[2])) {
        reply.body = std::move(*json);
        reply.headers.emplace_back("ETag", EntityTag(reply.body));
        return reply;
      }
      throw ApiError(404, "unknown map", "there is no map \"" + s[2] + "\"");
    }
    // With openFiles, the file is handed over open instead of being read into the body.
    // overlay.png always goes through FileOf and gets an ETag.
    if (request.openFiles && s[3] != "overlay.png") {
      if (std::shared_ptr<const ServedFile> file = maps_->OpenFile(s[2], s[3])) {
        reply.contentType = file->contentType;
        reply.file = std::move(file);
        return reply;
      }
    } else if (std::optional<MapCatalog::File> file = maps_->FileOf(s[2], s[3])) {
      reply.body = std::move(file->bytes);
      reply.contentType = std::move(file->contentType);
      reply.headers.emplace_back("ETag", EntityTag(reply.body));
      return reply;
    }
    // Also reached when OpenFile finds nothing.
    throw ApiError(404, "unknown map", "map \"" + s[2] + "\" has no file \"" + s[3] + "\"");
  }
  // A v1 path that matches no pattern.
  if (route == kRouteUnknown) {
    throw ApiError(404, "not found", "there is no such resource");
  }
  only(get, "GET, HEAD");
  // An empty path serves index.html.
  const StaticFile* file = s.empty() ? files_.Find({"index.html"}, 0) : files_.Find(s, 0);
  if (file == nullptr) {
    throw ApiError(404, "not found", "there is no such file");
  }
  ApiReply reply;
  reply.body = file->bytes;
  reply.contentType = file->contentType;
  reply.headers.emplace_back("ETag", file->etag);
  // A file whose modification time is 0 or less gets no Last-Modified, so only its ETag can lead
  // to a 304.
  if (file->modified > 0) {
    reply.headers.emplace_back("Last-Modified", HttpDate(file->modified));
  }
  // The page changes with the service: browsers ask again, cheaply.
  reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

// The cell's stored values and the model's answer for the very place,
// altitude and dates the map's run answered the cell at, so what a popup
// shows for the season agrees with the cell's colour. A map without the
// altitude layer, or whose model the service cannot run, answers the stored
// values and says why the season is missing rather than guessing an
// altitude.
std::string ServiceApi::CellWithSeason(const MapCatalog::Cell& cell) {
  std::string missing;
  std::string season;
  // Refreshed before Find, so a model added to the list since the last check is found.
  pool_.Refresh(settings_.reloadCheck);
  const int id = pool_.Find(cell.model);
  // Checks in order: a cell with an altitude layer but no value has no data, a map without the
  // layer is an older one, then the position, then the model.
  if (cell.altitudeLayer && !cell.altitude) {
    missing = "the map has no data at this cell";
  } else if (!cell.altitude) {
    missing =
        "the map stores no altitude of its cells (it was made before maps recorded them); "
        "make it again with xylor map to have the season at each cell's altitude";
  } else if (!cell.runLatitude || !cell.runLongitude) {
    missing = "the cell's centre has no geographic position";
  } else if (id < 0) {
    missing = "there is no model \"" + cell.model + "\" in the service's model list";
  } else {
    try {
      // The cell's run position and dates go through the location route as query parameters, so
      // the season gets exactly that route's checks and JSON.
      season = Location(id, {{"lat", ShortestText(*cell.runLatitude)},
                             {"lon", ShortestText(*cell.runLongitude)},
                             {"date", cell.date},
                             {"end_date", cell.endDate},
                             {"altitude", ShortestText(*cell.altitude)}})
                   .body;
    } catch (const ApiError& error) {
      // Client-side and model errors become season_missing text; any other exception still reaches
      // Handle.
      missing = error.what();
    } catch (const ModelUnavailable& error) {
      missing = error.what();
    }
  }
  std::string body = cell.json;
  // Expects cell.json to end in its closing brace: the season keys go inside the object, so
  // {"a":1} becomes {"a":1,"season":...}.
  body.pop_back();  // the closing brace
  if (season.empty()) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    // The reason is written through rapidjson so quotes and control bytes are escaped.
    Text(w, ValidUtf8(missing));
    body += R"(,"season":null,"season_missing":)" +
            std::string(buffer.GetString(), buffer.GetSize()) + "}";
  } else {
    body += R"(,"season":)" + season + "}";
  }
  return body;
}

int ServiceApi::ModelId(const std::string& name) {
  pool_.Refresh(settings_.reloadCheck);
  // Find returns a negative id for a name the list does not hold.
  const int id = pool_.Find(name);
  if (id < 0) {
    throw ApiError(404, "unknown model", "there is no model \"" + name + "\" in the model list");
  }
  return id;
}

ApiReply ServiceApi::Models() {
  pool_.Refresh(settings_.reloadCheck);
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "models");
  w.StartArray();
  const std::vector<std::string> names = pool_.Names();
  // Ids are positions in the name list, 0 to n-1.
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    const ModelInfo info = pool_.Info(id);
    w.StartObject();
    // Only a loaded model adds its weather span, parameters and grid flag.
    if (ModelState(w, info)) {
      Key(w, "weather");
      w.StartObject();
      Key(w, "first");
      Date(w, info.weather.first);
      Key(w, "last");
      Date(w, info.weather.last);
      w.EndObject();
      const TModelParams& p = info.params;
      Key(w, "parameters");
      w.StartObject();
      Key(w, "StartDay");
      w.Int(p.StartDay);
      Key(w, "parameter_K");
      Number(w, p.K);
      Key(w, "parameter_Glag");
      Number(w, p.Glag);
      Key(w, "parDayLength");
      Number(w, p.DayLength);
      Key(w, "StandardAltitude");
      Number(w, FloatAsWritten(p.StandardAltitude));
      Key(w, "DegPerMavg");
      Number(w, p.DegPerMavg);
      Key(w, "DegPerMmax");
      Number(w, p.DegPerMmax);
      Key(w, "SunCalc");
      w.Int(p.SunCalc);
      w.EndObject();
      Key(w, "elevation_grid");
      w.Bool(info.elevationGrid);
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return JsonReply(buffer, kRouteModels);
}

ApiReply ServiceApi::Location(int id, const Parameters& parameters) {
  const QueryParameters q(parameters, {"lat", "lon", "date", "end_date", "altitude",
                                       "observed_date", "observed_stage", "format"});
  // Only json or geojson is accepted; json is the default.
  const std::string format = q.Text("format").value_or("json");
  if (format != "json" && format != "geojson") {
    throw ApiError(400, "bad request", "format: \"json\" or \"geojson\"", "format");
  }
  const double latitude = q.RequiredNumber("lat", -90, 90);
  const double longitude = q.RequiredNumber("lon", -180, 180);
  const TDateTime date = q.RequiredDate("date");
  // A missing end_date defaults to date, so the run stops at date.
  const TDateTime endDate = q.Date("end_date").value_or(date);
  if (endDate < date) {
    throw ApiError(422, "out of range", "end_date is before date", "end_date");
  }
  std::optional<float> altitude;
  // Out of the site altitude range is a 422 naming "altitude".
  if (const auto given = q.Number("altitude", MinSiteAltitude, MaxSiteAltitude)) {
    altitude = static_cast<float>(*given);
  }
  const bool altitudeGiven = altitude.has_value();
  LocationRequest request{longitude, latitude, 0, 0};
  // Both or neither: exactly one of the two is a 400 that names the missing one.
  if (q.Has("observed_date") != q.Has("observed_stage")) {
    const char* missing = q.Has("observed_date") ? "observed_stage" : "observed_date";
    throw ApiError(
        400, "bad request",
        "observed_date and observed_stage go together: \"" + std::string(missing) + "\" is missing",
        missing);
  }
  int observedStage = -1;
  if (q.Has("observed_date")) {
    // The table is needed only when an observation is given.
    if (stageG_.empty()) {
      throw ApiError(503, "no stage table", stageTableProblem_);
    }
    request.ObservationDate = q.RequiredDate("observed_date");
    // The observed stage indexes stageG_, so its range follows the table: 10 entries allow 0 to 9.
    // The stage's G goes into the run.
    observedStage = q.RequiredInteger("observed_stage", 0, static_cast<int>(stageG_.size()) - 1);
    request.ObservedG = stageG_[static_cast<std::size_t>(observedStage)];
    // The observation must lie in date's year and not after end_date.
    if (request.ObservationDate > endDate ||
        DecodeDate(request.ObservationDate).year != DecodeDate(date).year) {
      throw ApiError(422, "out of range",
                     "observed_date must lie in the year of date and not after end_date",
                     "observed_date");
    }
  }
  const std::string model = pool_.Name(id);
  // endDate is never before date here, so this is date's year.
  const int year = DecodeDate(std::min(date, endDate)).year;
  // Before the start day the run reads no weather: the year is asked here,
  // so a year without weather is never "not swarmed yet".
  if (!pool_.HasWeather(id, year)) {
    NoWeather(model, year, "date");
  }
  TDateTime lastDate = date;
  std::vector<TStageRecord> stages;
  TModelResult result;
  TModelParams params;
  StationRegion region;
  {
    // The slot and lease live only for this block, so both are released before the JSON is
    // written.
    const ComputeSlot slot(*this);
    const ModelPool::Lease lease = pool_.Runner(id, year, endDate);
    params = lease.params;
    region = lease.region;
    try {
      // Looked up here rather than in the run, which skips it before the
      // start day: every day of a place has the same altitude.
      if (!altitude) {
        altitude = lease.runner->GridAltitude(longitude, latitude);
      }
      // lastDate goes in as date and is changed by the run; it is 0 afterwards when no weather was
      // read.
      result = lease.runner->Run(request, lastDate, altitude, &stages);
    } catch (const InvalidRunInput& error) {
      // Bad input is the client's 422; anything else thrown by the run becomes ModelUnavailable,
      // which Handle answers with 503.
      throw ApiError(422, "out of range", error.what());
    } catch (const std::exception& error) {
      throw ModelUnavailable("model " + model + " gave no answer: " + error.what());
    }
  }
  if (lastDate == 0) {
    NoWeather(model, year, "date");
  }
  // Written with negation so a NaN fails as well; an index of -1 itself is allowed.
  if (!(result.Value >= -1) || !std::isfinite(result.Value) ||
      !std::isfinite(result.PrognosisValue)) {
    throw ModelUnavailable("model " + model + " gave no answer for this place");
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Place(w, model, latitude, longitude);
  Key(w, "date");
  Date(w, date);
  Key(w, "end_date");
  Date(w, endDate);
  Key(w, "index");
  Number(w, result.Value);
  Key(w, "index_date");
  Date(w, result.Date);
  Altitude(w, altitudeGiven, altitude, params);
  Stages(w, stages, stageLabels_);
  Key(w, "prognosis");
  // A prognosis date of 0 means there is none, so prognosis is null.
  if (result.PrognosisDate == 0) {
    w.Null();
  } else {
    w.StartObject();
    Key(w, "value");
    Number(w, result.PrognosisValue);
    Key(w, "date");
    Date(w, result.PrognosisDate);
    w.EndObject();
  }
  Key(w, "terminated");
  w.Bool(result.Terminated);
  // The observed block appears only when an observation was given.
  if (observedStage >= 0) {
    Key(w, "observed");
    w.StartObject();
    Key(w, "date");
    Date(w, request.ObservationDate);
    Key(w, "stage");
    w.Int(observedStage);
    Key(w, "g");
    Number(w, request.ObservedG);
    w.EndObject();
  }
  const std::optional<double> distance = StationDistanceKm(region, latitude, longitude);
  Key(w, "station_distance_km");
  // Rounded to metres: 12.34567 km is written as 12.346.
  distance ? Number(w, std::round(*distance * 1000) / 1000) : static_cast<void>(w.Null());
  Key(w, "station_region");
  region.station ? Text(w, "station")
  : region.grid  ? Text(w, "elevation grid")
                 : static_cast<void>(w.Null());
  Key(w, "far_from_stations");
  // False when no distance is known.
  w.Bool(distance && *distance > settings_.maxDistanceKm);
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteLocation);
  reply.places = 1;
  // The same JSON text becomes the properties of a Point whose coordinates are longitude first,
  // then latitude.
  if (format == "geojson") {
    // A Feature GIS tools and web maps read as it is: the answer becomes
    // its properties.
    reply.body = R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)" +
                 ShortestText(longitude) + "," + ShortestText(latitude) + R"(]},"properties":)" +
                 reply.body + "}";
    reply.contentType = "application/geo+json";
  }
  // Cacheable only once the model's weather passes the year; see JsonCaching.
  reply.headers.emplace_back("Cache-Control", JsonCaching(id, year));
  return reply;
}

ApiReply ServiceApi::Season(int id, const Parameters& parameters) {
  const QueryParameters q(parameters, {"lat", "lon", "year", "altitude"});
  const double latitude = q.RequiredNumber("lat", -90, 90);
  const double longitude = q.RequiredNumber("lon", -180, 180);
  const int year = q.RequiredInteger("year", 1, 9999);
  std::optional<float> altitude;
  if (const auto given = q.Number("altitude", MinSiteAltitude, MaxSiteAltitude)) {
    altitude = static_cast<float>(*given);
  }
  const bool altitudeGiven = altitude.has_value();
  const std::string model = pool_.Name(id);
  // The season as far as the weather goes today.
  const TDateTime yearEnd = EncodeDate(year, 12, 31);
  // Today is floored to a whole day: the current year runs to today, and a past year runs to its
  // last day.
  const TDateTime endDate = std::min(yearEnd, std::floor(Today()));
  // A year still ahead ends before its first day and so has no weather.
  if (endDate < EncodeDate(year, 1, 1)) {
    NoWeather(model, year, "year");
  }
  // Asks for the whole year; the run sets lastDate to the last day it read, or to 0.
  TDateTime lastDate = yearEnd;
  std::vector<TStageRecord> stages;
  SeasonCurve curve;
  TModelResult result;
  TModelParams params;
  {
    const ComputeSlot slot(*this);
    const ModelPool::Lease lease = pool_.Runner(id, year, endDate);
    params = lease.params;
    try {
      // No observation (0, 0), no grid value, and a curve to fill with each day's index.
      result = lease.runner->Run({longitude, latitude, 0, 0}, lastDate, altitude, &stages, nullptr,
                                 &curve);
    } catch (const InvalidRunInput& error) {
      throw ApiError(422, "out of range", error.what());
    } catch (const std::exception& error) {
      throw ModelUnavailable("model " + model + " gave no answer: " + error.what());
    }
  }
  // No weather read, or no day in the curve.
  if (lastDate == 0 || curve.Dates.empty()) {
    NoWeather(model, year, "year");
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Place(w, model, latitude, longitude);
  Key(w, "year");
  w.Int(year);
  Altitude(w, altitudeGiven, altitude, params);
  Key(w, "dates");
  w.StartArray();
  for (const TDateTime day : curve.Dates) {
    Date(w, day);
  }
  w.EndArray();
  Key(w, "index");
  w.StartArray();
  for (const double value : curve.Index) {
    // Days without a finite index are written as null, so dates and index keep the same length.
    if (std::isfinite(value)) {
      Number(w, value);
    } else {
      w.Null();
    }
  }
  w.EndArray();
  Stages(w, stages, stageLabels_);
  Key(w, "terminated");
  w.Bool(result.Terminated);
  Key(w, "last_date");
  Date(w, lastDate);
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteSeason);
  reply.places = 1;
  reply.headers.emplace_back("Cache-Control", JsonCaching(id, year));
  return reply;
}

ApiReply ServiceApi::Requests(const std::string& body) {
  // A body over maxBodyBytes is refused before it is parsed.
  if (body.size() > settings_.maxBodyBytes) {
    throw ApiError(413, "too large",
                   "the body is larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
  }
  if (stageG_.empty()) {
    throw ApiError(503, "no stage table", stageTableProblem_);
  }
  pool_.Refresh(settings_.reloadCheck);
  PoolRunner runner(pool_);
  // A fresh processor per request keeps requests apart; only the pool is shared.
  JsonRequestProcessor xylor(runner);
  xylor.AppDataDir = settings_.appDataDir;
  xylor.ModelList = runner.Models();
  xylor.StageG = stageG_;
  xylor.Now = Now;
  QString why;
  // fromRawData does not copy, so body must outlive the parse; it does, as a parameter of this
  // call.
  if (!xylor.ParseRequest(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())),
                          &why)) {
    throw ApiError(400, "not JSON", "not JSON in UTF-8: " + why.toStdString());
  }
  // Every "Locations" array counts (a document may repeat the key).
  std::size_t places = 0;
  // Counted on the parsed document before any run, so an oversized request costs no model time; a
  // document that is not an object counts 0 here.
  if (xylor.JSONxylor.IsObject()) {
    for (rapidjson::SizeType i = 0; i < xylor.JSONxylor.MemberCount(); ++i) {
      const auto& pair = *(xylor.JSONxylor.MemberBegin() + i);
      if (pair.name == "Locations" && pair.value.IsArray()) {
        places += pair.value.Size();
      }
    }
  }
  // With maxPlaces 1000, two Locations arrays of 600 give 1200 and a 413 pointing at /Locations.
  if (places > static_cast<std::size_t>(settings_.maxPlaces)) {
    throw ApiError(413, "too many places",
                   "the request has " + std::to_string(places) +
                       " places; this service answers at most " +
                       std::to_string(settings_.maxPlaces) + " in one request",
                   {}, "/Locations");
  }
  try {
    // The slot covers the whole extraction, during which every place runs.
    ComputeSlot slot(*this);
    // Places between two yields of the slot: a few milliseconds of runs.
    constexpr int kPlacesPerTurn = 64;
    int placesThisTurn = 0;
    // The 64th, 128th and 192nd calls offer the slot up; Yield returns at once when nobody waits.
    runner.beforeRun = [&] {
      if (++placesThisTurn >= kPlacesPerTurn) {
        placesThisTurn = 0;
        slot.Yield();
      }
    };
    xylor.ExtractRequest();
    // Cleared so the runner no longer calls into slot once this block ends.
    runner.beforeRun = nullptr;
  } catch (const RequestRejected& error) {
    // OutOfRange becomes a 422, any other rejection a 400, each keeping the processor's JSON
    // pointer.
    const bool range = error.kind() == RequestRejected::Kind::OutOfRange;
    throw ApiError(range ? 422 : 400, range ? "out of range" : "bad request", error.what(), {},
                   error.pointer().toStdString());
  } catch (const OperationalFailure& error) {
    throw ApiError(503, "model unavailable", error.what());
  }
  // A request nothing of which could be answered is no success: the client
  // learns why by status, pointer and the places' reasons.
  if (xylor.ModelID < 0) {
    throw ApiError(404, "unknown model",
                   "there is no model \"" + xylor.ModelName.toStdString() + "\" in the model list",
                   {}, "/Model");
  }
  // An empty coordinate system is taken as WGS 84.
  if (!xylor.CoordinateSystem.isEmpty() && xylor.CoordinateSystem != QStringLiteral("WGS 84")) {
    throw ApiError(422, "unsupported coordinate system",
                   "the coordinate system \"" + xylor.CoordinateSystem.toStdString() +
                       "\" is not supported; use \"WGS 84\"",
                   {}, "/CoordinateSystem");
  }
  // When every place is unanswered (and there is at least one), the reply is a 422 listing each
  // place's pointer and reason. With no places at all, the normal result is returned.
  if (xylor.PlaceCount > 0 && xylor.Unanswered.size() >= xylor.PlaceCount) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    Key(w, "error");
    Text(w, "unanswered");
    // Each Unanswered line is "pointer: reason", split at the first ": ".
    auto split = [](const QString& line) {
      const qsizetype colon = line.indexOf(QStringLiteral(": "));
      return std::pair(ValidUtf8(line.left(colon).toStdString()),
                       ValidUtf8(line.mid(colon + 2).toStdString()));
    };
    const auto [firstPointer, firstReason] = split(xylor.Unanswered.front());
    Key(w, "detail");
    Text(w, "none of the " + std::to_string(xylor.PlaceCount) +
                " places could be answered; the first: " + firstReason);
    Key(w, "pointer");
    Text(w, firstPointer);
    Key(w, "unanswered");
    w.StartArray();
    for (const QString& line : xylor.Unanswered) {
      const auto [pointer, reason] = split(line);
      w.StartObject();
      Key(w, "pointer");
      Text(w, pointer);
      Key(w, "reason");
      Text(w, reason);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    ApiReply reply = JsonReply(buffer, kRouteRequests);
    reply.status = 422;
    reply.headers.emplace_back("X-Xylor-Places", std::to_string(xylor.PlaceCount));
    reply.headers.emplace_back("X-Xylor-Unanswered", std::to_string(xylor.Unanswered.size()));
    return reply;
  }
  ApiReply reply;
  reply.route = kRouteRequests;
  reply.headers.emplace_back("Cache-Control", "no-store");
  const QByteArray result = xylor.ResultText();
  reply.body.assign(result.constData(), static_cast<std::size_t>(result.size()));
  // The places count for the access log is the answered ones, never below 0.
  reply.places = std::max(0, xylor.PlaceCount - static_cast<int>(xylor.Unanswered.size()));
  reply.headers.emplace_back("X-Xylor-Places", std::to_string(xylor.PlaceCount));
  reply.headers.emplace_back("X-Xylor-Unanswered", std::to_string(xylor.Unanswered.size()));
  return reply;
}

ApiReply ServiceApi::Health() {
  pool_.Refresh(settings_.reloadCheck);
  const std::vector<std::string> names = pool_.Names();
  // A model list without any model counts as failing.
  bool failing = names.empty();
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  std::vector<ModelInfo> infos;
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    infos.push_back(pool_.Info(id));
    // Paths in model errors are cut to their last part, since this answer is open.
    infos.back().error = WithoutPaths(infos.back().error);
    failing = failing || !infos.back().loaded;
  }
  failing = failing || !stageTableProblem_.empty();
  Key(w, "status");
  Text(w, failing ? "failing" : "ok");
  if (names.empty()) {
    Key(w, "detail");
    Text(w, "the model list names no model");
  } else if (!stageTableProblem_.empty()) {
    Key(w, "detail");
    Text(w, WithoutPaths(stageTableProblem_));
  }
  Key(w, "models");
  w.StartArray();
  const TDateTime today = std::floor(Today());
  for (const ModelInfo& info : infos) {
    w.StartObject();
    if (ModelState(w, info)) {
      Key(w, "weather_last");
      Date(w, info.weather.last);
      Key(w, "days_behind");
      if (info.weather.last == 0) {
        w.Null();
      } else {
        // Whole days between today and the newest weather, never negative: weather up to yesterday
        // gives 1.
        w.Int(static_cast<int>(std::max(0.0, today - std::floor(info.weather.last))));
      }
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteHealth);
  // 503 makes a failing service visible to probes by its status alone.
  reply.status = failing ? 503 : 200;
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

ApiReply ServiceApi::Ready(const Parameters& parameters) {
  const QueryParameters q(parameters, {"model"});
  const std::optional<std::string> only = q.Text("model");
  pool_.Refresh(settings_.reloadCheck);
  const std::vector<std::string> names = pool_.Names();
  int asked = -1;
  // With ?model=name, only that model is listed and counted.
  if (only) {
    asked = pool_.Find(*only);
    if (asked < 0) {
      throw ApiError(404, "unknown model", "there is no model \"" + *only + "\" in the model list",
                     "model");
    }
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  int ready = 0;
  const TDateTime today = std::floor(Today());
  std::string models;
  {
    // The list is written into its own buffer first, because the status written before it depends
    // on the ready count found along the way.
    rapidjson::StringBuffer list;
    Writer m(list);
    m.StartArray();
    for (int id = 0; id < static_cast<int>(names.size()); ++id) {
      if (asked >= 0 && id != asked) {
        continue;
      }
      const ModelInfo info = pool_.Info(id);
      std::string reason;
      std::optional<int> age;
      if (!info.loaded) {
        reason = WithoutPaths(info.error);
      } else if (info.weather.last == 0) {
        reason = "the model has no weather";
      } else {
        age = static_cast<int>(std::max(0.0, today - std::floor(info.weather.last)));
        // A negative maxWeatherAgeDays turns the age check off.
        if (settings_.maxWeatherAgeDays >= 0 && *age > settings_.maxWeatherAgeDays) {
          reason = "the newest weather is " + std::to_string(*age) + " days old (more than " +
                   std::to_string(settings_.maxWeatherAgeDays) + ")";
        }
      }
      m.StartObject();
      Key(m, "name");
      Text(m, info.name);
      Key(m, "ready");
      m.Bool(reason.empty());
      Key(m, "loaded");
      m.Bool(info.loaded);
      Key(m, "weather_last");
      Date(m, info.weather.last);
      Key(m, "weather_age_days");
      if (age) {
        m.Int(*age);
      } else {
        m.Null();
      }
      if (!reason.empty()) {
        Key(m, "reason");
        Text(m, reason);
      }
      m.EndObject();
      ready += reason.empty() ? 1 : 0;
    }
    m.EndArray();
    models.assign(list.GetString(), list.GetSize());
  }
  // A replica serves while one of its models can answer: one broken model
  // must not take the others out of the pool. Asked for one model, the
  // answer is that model's.
  const bool serving = ready > 0 && stageTableProblem_.empty();
  Key(w, "status");
  Text(w, serving ? "ready" : "not ready");
  if (!stageTableProblem_.empty()) {
    Key(w, "detail");
    Text(w, WithoutPaths(stageTableProblem_));
  } else if (names.empty()) {
    Key(w, "detail");
    Text(w, "the model list names no model");
  }
  Key(w, "max_weather_age_days");
  if (settings_.maxWeatherAgeDays >= 0) {
    w.Int(settings_.maxWeatherAgeDays);
  } else {
    w.Null();
  }
  Key(w, "models");
  // Inserted raw, since it is already a complete JSON array.
  w.RawValue(models.data(), models.size(), rapidjson::kArrayType);
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteReady);
  reply.status = serving ? 200 : 503;
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

ApiReply ServiceApi::MapList(const Parameters& parameters) {
  const QueryParameters q(parameters, {"model", "from", "to", "limit", "offset"});
  const std::optional<std::string> model = q.Text("model");
  const std::optional<TDateTime> from = q.Date("from");
  const std::optional<TDateTime> to = q.Date("to");
  // limit runs from 1 to 10000 and defaults to 10000; offset defaults to 0.
  const int limit = q.Integer("limit", 1, 10'000).value_or(10'000);
  const int offset = q.Integer("offset", 0, 100'000'000).value_or(0);
  const std::string all = maps_->ListJson();
  rapidjson::Document list;
  // The catalog's list is parsed back so its entries can be filtered; a list that does not parse
  // back is a 500.
  list.Parse(all.data(), all.size());
  if (list.HasParseError() || !list.IsObject() || !list.HasMember("maps") ||
      !list["maps"].IsArray()) {
    throw std::runtime_error("the map list could not be read back");
  }
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "maps");
  w.StartArray();
  int matching = 0;
  for (const rapidjson::Value& map : list["maps"].GetArray()) {
    if (model) {
      if (!map.HasMember("model") || !map["model"].IsString() ||
          !EqualNoCase(map["model"].GetString(), *model)) {
        continue;
      }
    }
    if (from || to) {
      const std::optional<TDateTime> date = map.HasMember("date") && map["date"].IsString()
                                                ? ParseIsoDate(map["date"].GetString())
                                                : std::nullopt;
      // With from or to given, maps without a readable date are left out; both ends are inclusive.
      if (!date || (from && *date < *from) || (to && *date > *to)) {
        continue;
      }
    }
    // Only matches count toward offset. Offset 10 with limit 5 writes matches 10 to 14, and total
    // still counts every match.
    if (matching >= offset && matching - offset < limit) {
      map.Accept(w);
    }
    ++matching;
  }
  w.EndArray();
  // The series the maps belong to, whole: the page plays one through.
  Key(w, "series");
  w.StartArray();
  // Series ignore from, to, limit and offset; only the model filter applies.
  if (list.HasMember("series") && list["series"].IsArray()) {
    for (const rapidjson::Value& series : list["series"].GetArray()) {
      if (!model || (series.HasMember("model") && series["model"].IsString() &&
                     EqualNoCase(series["model"].GetString(), *model))) {
        series.Accept(w);
      }
    }
  }
  w.EndArray();
  Key(w, "total");
  w.Int(matching);
  Key(w, "offset");
  w.Int(offset);
  Key(w, "limit");
  w.Int(limit);
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteMaps);
  reply.headers.emplace_back("Cache-Control", "no-cache");
  reply.headers.emplace_back("ETag", EntityTag(reply.body));
  return reply;
}

std::string ServiceApi::JsonCaching(int id, int year) {
  // Final once the model has weather of a later year: the answer cannot
  // change until the model's files do.
  const ModelInfo info = pool_.Info(id);
  // Weather past the year's last day means that year's answer is complete.
  if (info.loaded && info.weather.last > EncodeDate(year, 12, 31)) {
    return "public, max-age=3600";
  }
  return "no-store";
}

// The bytes `xylor outlook --format json` prints for the same question.
ApiReply ServiceApi::Outlook(int id, const Parameters& parameters) {
  // Outlook takes a G value as obs_g, unlike location's observed_stage index.
  const QueryParameters q(parameters, {"lat", "lon", "date", "altitude", "obs_date", "obs_g"});
  const double latitude = q.RequiredNumber("lat", -90, 90);
  const double longitude = q.RequiredNumber("lon", -180, 180);
  OutlookRequest request;
  request.Latitude = latitude;
  request.Longitude = longitude;
  request.Date = q.RequiredDate("date");
  if (const auto given = q.Number("altitude", MinSiteAltitude, MaxSiteAltitude)) {
    request.Altitude = static_cast<float>(*given);
  }
  if (q.Has("obs_date") != q.Has("obs_g")) {
    const char* missing = q.Has("obs_date") ? "obs_g" : "obs_date";
    throw ApiError(400, "bad request",
                   "obs_date and obs_g go together: \"" + std::string(missing) + "\" is missing",
                   missing);
  }
  if (q.Has("obs_date")) {
    request.ObservationDate = q.RequiredDate("obs_date");
    // Any finite G between -1e6 and 1e6 is passed to the outlook as sent.
    request.ObservedG = q.RequiredNumber("obs_g", -1e6, 1e6);
  }
  if (stageG_.empty()) {
    throw ApiError(503, "no stage table", stageTableProblem_);
  }
  const std::string model = pool_.Name(id);
  const int year = DecodeDate(request.Date).year;
  SeasonOutlook outlook;
  TModelParams params;
  {
    const ComputeSlot slot(*this);
    // The grid is asked through the model's shared runner, which keeps its
    // lookups apart (one lease at a time: a reload may wait between them);
    // the outlook's own runs then need no grid.
    const bool askGrid = !request.Altitude;
    if (askGrid) {
      // This lease ends with the if block, before the outlook lease is taken, so the two are never
      // held together.
      const ModelPool::Lease runner = pool_.Runner(id, year, EncodeDate(year, 12, 31));
      try {
        request.Altitude = runner.runner->GridAltitude(longitude, latitude);
      } catch (const GridUnreadable& error) {
        throw ModelUnavailable("model " + model + " gave no answer: " + error.what());
      }
      // True only when the grid gave an altitude.
      request.AltitudeFromGrid = request.Altitude.has_value();
    }
    ModelPool::OutlookLease lease = pool_.Outlook(id, year);
    params = *lease.model.Params;
    if (askGrid) {
      // The altitude is settled, so the grid and its problem are cleared to keep the outlook's
      // runs from asking again.
      lease.model.Grid = nullptr;
      lease.model.GridProblem.clear();
    }
    try {
      outlook = RunOutlook(lease.model, *lease.weather, request);
    } catch (const InvalidRunInput& error) {
      throw ApiError(422, "out of range", error.what());
    } catch (const OutlookError& error) {
      // An outlook the model cannot give is a 422 naming "date".
      throw ApiError(422, "no outlook", "model " + model + " gave no outlook: " + error.what(),
                     "date");
    }
  }
  ApiReply reply;
  // The status stays at the ApiReply default, and no Cache-Control header is added.
  reply.body =
      OutlookJson(outlook, model, latitude, longitude, params, OutlookLabels(stageLabels_));
  reply.route = kRouteOutlook;
  return reply;
}

}  // namespace xylor

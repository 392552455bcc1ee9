#include "service/service_api.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

#include "common/model_list.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "json_processor/json_batch.h"
#include "json_processor/json_request.h"
#include "modellib/location_run.h"
#include "service/map_catalog.h"
#include "service/pool_binding.h"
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
void Number(Writer& w, double value) {
  const std::string text = ShortestText(value);
  w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
}
void Date(Writer& w, TDateTime date) {
  if (date == 0) {
    w.Null();
  } else {
    Text(w, FormatIsoDate(date));
  }
}

ApiReply JsonReply(const rapidjson::StringBuffer& buffer, const std::string& route) {
  ApiReply reply;
  reply.body.assign(buffer.GetString(), buffer.GetSize());
  reply.route = route;
  return reply;
}

std::string StageName(int stage) {
  return stage == 0 ? "onset" : ShortestText(stage / 2.0);
}

void Stages(Writer& w, const std::vector<TStageRecord>& stages) {
  Key(w, "stages");
  w.StartArray();
  for (std::size_t k = 0; k < stages.size(); ++k) {
    const TStageRecord& record = stages[k];
    if (record.Date == 0) {
      continue;
    }
    w.StartObject();
    Key(w, "g");
    Number(w, record.Stage / 2.0);
    Key(w, "name");
    Text(w, StageName(record.Stage));
    Key(w, "date");
    Date(w, record.Date);
    w.EndObject();
  }
  w.EndArray();
}

// The altitude the temperatures were corrected to, and where it came from.
void Altitude(Writer& w, bool given, const std::optional<float>& used, const TModelParams& params) {
  Key(w, "altitude");
  Number(w, FloatAsWritten(used ? *used : params.StandardAltitude));
  Key(w, "altitude_source");
  Text(w, given ? "given" : used ? "grid" : "station");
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
  if (!info.loaded) {
    Key(w, "error");
    Text(w, info.error);
  }
  return info.loaded;
}

[[noreturn]] void NoWeather(const std::string& model, int year, const char* parameter) {
  throw ApiError(422, "no weather",
                 "model " + model + " has no weather for the year " + std::to_string(year),
                 parameter);
}

constexpr const char* kRouteModels = "/v1/models";
constexpr const char* kRouteLocation = "/v1/models/{name}/location";
constexpr const char* kRouteSeason = "/v1/models/{name}/season";
constexpr const char* kRouteRequests = "/v1/requests";
constexpr const char* kRouteMaps = "/v1/maps";
constexpr const char* kRouteMap = "/v1/maps/{id}";
constexpr const char* kRouteMapFile = "/v1/maps/{id}/{file}";
constexpr const char* kRouteHealth = "/healthz";
constexpr const char* kRouteMetrics = "/metrics";
constexpr const char* kRouteStatic = "/{file}";
constexpr const char* kRouteUnknown = "unknown";

}  // namespace

ApiReply ErrorReply(const ApiError& error) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  Key(w, "error");
  Text(w, error.error());
  Key(w, "detail");
  Text(w, error.what());
  if (!error.parameter().empty()) {
    Key(w, "parameter");
    Text(w, error.parameter());
  }
  if (!error.pointer().empty()) {
    Key(w, "pointer");
    Text(w, error.pointer());
  }
  w.EndObject();
  ApiReply reply = JsonReply(buffer, {});
  reply.status = error.status();
  reply.headers = error.headers();
  return reply;
}

// A model run slot: at most computeThreads runs at once, whatever the number
// of connections, given in the order they were asked for. A long run yields
// its slot now and then, so a short one waits for a few places of it, not all.
class ServiceApi::ComputeSlot {
 public:
  explicit ComputeSlot(ServiceApi& api) : api_(api) { Take(); }
  ~ComputeSlot() { Give(); }
  ComputeSlot(const ComputeSlot&) = delete;
  ComputeSlot& operator=(const ComputeSlot&) = delete;

  // Lets every run that waits now go first, then takes a slot again.
  void Yield() {
    {
      const std::lock_guard lock(api_.slotsMutex_);
      if (api_.slotQueue_.empty()) {
        return;
      }
    }
    Give();
    Take();
  }

 private:
  void Take() {
    std::unique_lock lock(api_.slotsMutex_);
    std::condition_variable mine;
    api_.slotQueue_.push_back(&mine);
    const bool free = mine.wait_for(lock, std::chrono::seconds(30), [&] {
      return api_.slotQueue_.front() == &mine && api_.slotsUsed_ < api_.settings_.computeThreads;
    });
    std::erase(api_.slotQueue_, &mine);
    if (free) {
      ++api_.slotsUsed_;
      held_ = true;
    }
    WakeNext();
    if (!free) {
      throw ApiError(503, "busy", "every model thread stayed busy for 30 seconds; try again")
          .WithHeader("Retry-After", "1");
    }
  }
  void Give() {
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
    if (!api_.slotQueue_.empty() && api_.slotsUsed_ < api_.settings_.computeThreads) {
      api_.slotQueue_.front()->notify_one();
    }
  }

  ServiceApi& api_;
  bool held_ = false;
};

ServiceApi::ServiceApi(ServiceSettings settings)
    : settings_(std::move(settings)),
      pool_(settings_.appDataDir),
      maps_(std::make_unique<MapCatalog>(settings_.mapsDir)) {
  settings_.computeThreads = std::max(1, settings_.computeThreads);
  if (!settings_.webDir.empty()) {
    files_.AddDirectory(settings_.webDir, "");
  }
  for (const auto& [name, directory] : settings_.libraries) {
    files_.AddDirectory(directory, "lib/" + name + "/");
  }
  // The stage table of the request core, read once as the folder batch reads
  // it at its start.
  PoolBinding binding(pool_);
  TXylorJson reader(binding);
  try {
    reader.LoadStageG(StageTablePath(settings_.appDataDir));
    stageG_ = reader.StageG;
  } catch (const std::exception& error) {
    stageTableProblem_ = std::string("the stage table cannot be read: ") + error.what();
  }
}

ServiceApi::~ServiceApi() = default;

bool ServiceApi::Authorized(const std::string& header) const {
  const std::string expected = "Bearer " + settings_.token;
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
  if (s.size() == 1 && s[0] == "healthz")
    return kRouteHealth;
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
  if (s.size() == 2 && s[1] == "requests")
    return kRouteRequests;
  if (s.size() == 2 && s[1] == "maps")
    return kRouteMaps;
  if (s.size() == 3 && s[1] == "maps")
    return kRouteMap;
  if (s.size() == 4 && s[1] == "maps")
    return kRouteMapFile;
  return kRouteUnknown;
}

}  // namespace

ApiReply ServiceApi::Handle(const ApiRequest& request) {
  const char* route = kRouteUnknown;
  ApiReply reply;
  try {
    const RequestTarget target = ParseRequestTarget(request.target);
    route = RouteOf(target.segments);
    reply = Route(request, target, route);
  } catch (const ApiError& error) {
    reply = ErrorReply(error);
  } catch (const ModelUnavailable& error) {
    reply = ErrorReply(ApiError(503, "model unavailable", error.what()));
  } catch (const std::exception& error) {
    reply = ErrorReply(ApiError(500, "internal error", error.what()));
  } catch (...) {
    reply = ErrorReply(ApiError(500, "internal error", "the request failed"));
  }
  reply.route = route;
  return reply;
}

ApiReply ServiceApi::Route(const ApiRequest& request, const RequestTarget& target,
                           const char* route) {
  const std::vector<std::string>& s = target.segments;
  const bool get = request.method == "GET" || request.method == "HEAD";
  auto only = [&](bool allowed, const char* methods) {
    if (!allowed) {
      throw ApiError(405, "method not allowed", request.method + " is not allowed here")
          .WithHeader("Allow", methods);
    }
  };
  const bool api = !s.empty() && (s[0] == "v1" || s[0] == "metrics");
  if (api && !settings_.token.empty() && !Authorized(request.authorization)) {
    throw ApiError(401, "unauthorized", "this service needs \"Authorization: Bearer <token>\"")
        .WithHeader("WWW-Authenticate", "Bearer");
  }
  if (route == kRouteHealth) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    return Health();
  }
  if (route == kRouteMetrics) {
    only(get, "GET, HEAD");
    ApiReply reply;
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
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
    const int id = ModelId(s[2]);
    return route == kRouteLocation ? Location(id, target.parameters)
                                   : Season(id, target.parameters);
  }
  if (route == kRouteRequests) {
    only(request.method == "POST", "POST");
    return Requests(request.body);
  }
  if (route == kRouteMaps || route == kRouteMap || route == kRouteMapFile) {
    only(get, "GET, HEAD");
    const QueryParameters none(target.parameters, {});
    ApiReply reply;
    if (route == kRouteMaps) {
      reply.body = maps_->ListJson();
      return reply;
    }
    if (route == kRouteMap) {
      if (std::optional<std::string> json = maps_->MapJson(s[2])) {
        reply.body = std::move(*json);
        return reply;
      }
      throw ApiError(404, "unknown map", "there is no map \"" + s[2] + "\"");
    }
    if (request.openFiles && s[3] != "overlay.png") {
      if (std::shared_ptr<const ServedFile> file = maps_->OpenFile(s[2], s[3])) {
        reply.contentType = file->contentType;
        reply.file = std::move(file);
        return reply;
      }
    } else if (std::optional<MapCatalog::File> file = maps_->FileOf(s[2], s[3])) {
      reply.body = std::move(file->bytes);
      reply.contentType = std::move(file->contentType);
      return reply;
    }
    throw ApiError(404, "unknown map", "map \"" + s[2] + "\" has no file \"" + s[3] + "\"");
  }
  if (route == kRouteUnknown) {
    throw ApiError(404, "not found", "there is no such resource");
  }
  only(get, "GET, HEAD");
  const StaticFile* file = s.empty() ? files_.Find({"index.html"}, 0) : files_.Find(s, 0);
  if (file == nullptr) {
    throw ApiError(404, "not found", "there is no such file");
  }
  ApiReply reply;
  reply.body = file->bytes;
  reply.contentType = file->contentType;
  return reply;
}

int ServiceApi::ModelId(const std::string& name) {
  pool_.Refresh(settings_.reloadCheck);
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
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    const ModelInfo info = pool_.Info(id);
    w.StartObject();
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
                                       "observed_date", "observed_stage"});
  const double latitude = q.RequiredNumber("lat", -90, 90);
  const double longitude = q.RequiredNumber("lon", -180, 180);
  const TDateTime date = q.RequiredDate("date");
  const TDateTime endDate = q.Date("end_date").value_or(date);
  if (endDate < date) {
    throw ApiError(422, "out of range", "end_date is before date", "end_date");
  }
  std::optional<float> altitude;
  if (const auto given = q.Number("altitude", MinSiteAltitude, MaxSiteAltitude)) {
    altitude = static_cast<float>(*given);
  }
  const bool altitudeGiven = altitude.has_value();
  LocationRequest request{longitude, latitude, 0, 0};
  if (q.Has("observed_date") != q.Has("observed_stage")) {
    const char* missing = q.Has("observed_date") ? "observed_stage" : "observed_date";
    throw ApiError(
        400, "bad request",
        "observed_date and observed_stage go together: \"" + std::string(missing) + "\" is missing",
        missing);
  }
  int observedStage = -1;
  if (q.Has("observed_date")) {
    if (stageG_.empty()) {
      throw ApiError(503, "no stage table", stageTableProblem_);
    }
    request.ObservationDate = q.RequiredDate("observed_date");
    observedStage = q.RequiredInteger("observed_stage", 0, static_cast<int>(stageG_.size()) - 1);
    request.ObservedG = stageG_[static_cast<std::size_t>(observedStage)];
    if (request.ObservationDate > endDate ||
        DecodeDate(request.ObservationDate).year != DecodeDate(date).year) {
      throw ApiError(422, "out of range",
                     "observed_date must lie in the year of date and not after end_date",
                     "observed_date");
    }
  }
  const std::string model = pool_.Name(id);
  const int year = DecodeDate(std::min(date, endDate)).year;
  TDateTime lastDate = date;
  std::vector<TStageRecord> stages;
  TModelResult result;
  TModelParams params;
  {
    const ComputeSlot slot(*this);
    const ModelPool::Lease lease = pool_.Runner(id, year, endDate);
    params = lease.params;
    try {
      result = lease.runner->Run(request, lastDate, altitude, &stages);
    } catch (const InvalidRunInput& error) {
      throw ApiError(422, "out of range", error.what());
    } catch (const std::exception& error) {
      throw ModelUnavailable("model " + model + " gave no answer: " + error.what());
    }
  }
  if (lastDate == 0) {
    NoWeather(model, year, "date");
  }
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
  Stages(w, stages);
  Key(w, "prognosis");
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
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteLocation);
  reply.places = 1;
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
  const TDateTime endDate = std::min(yearEnd, std::floor(Today()));
  if (endDate < EncodeDate(year, 1, 1)) {
    NoWeather(model, year, "year");
  }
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
      result = lease.runner->Run({longitude, latitude, 0, 0}, lastDate, altitude, &stages, nullptr,
                                 &curve);
    } catch (const InvalidRunInput& error) {
      throw ApiError(422, "out of range", error.what());
    } catch (const std::exception& error) {
      throw ModelUnavailable("model " + model + " gave no answer: " + error.what());
    }
  }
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
    if (std::isfinite(value)) {
      Number(w, value);
    } else {
      w.Null();
    }
  }
  w.EndArray();
  Stages(w, stages);
  Key(w, "terminated");
  w.Bool(result.Terminated);
  Key(w, "last_date");
  Date(w, lastDate);
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteSeason);
  reply.places = 1;
  return reply;
}

ApiReply ServiceApi::Requests(const std::string& body) {
  if (body.size() > settings_.maxBodyBytes) {
    throw ApiError(413, "too large",
                   "the body is larger than " + std::to_string(settings_.maxBodyBytes) + " bytes");
  }
  if (stageG_.empty()) {
    throw ApiError(503, "no stage table", stageTableProblem_);
  }
  pool_.Refresh(settings_.reloadCheck);
  PoolBinding binding(pool_);
  TXylorJson xylor(binding);
  xylor.AppDataDir = settings_.appDataDir;
  xylor.ModelList = SplitModelList(binding.GetModelList());
  xylor.StageG = stageG_;
  xylor.Now = Now;
  QString why;
  if (!xylor.ParseRequest(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())),
                          &why)) {
    throw ApiError(400, "not JSON", "not JSON in UTF-8: " + why.toStdString());
  }
  // Every "Locations" array counts (a document may repeat the key).
  std::size_t places = 0;
  if (xylor.JSONxylor.IsObject()) {
    for (rapidjson::SizeType i = 0; i < xylor.JSONxylor.MemberCount(); ++i) {
      const auto& pair = *(xylor.JSONxylor.MemberBegin() + i);
      if (pair.name == "Locations" && pair.value.IsArray()) {
        places += pair.value.Size();
      }
    }
  }
  if (places > static_cast<std::size_t>(settings_.maxPlaces)) {
    throw ApiError(413, "too many places",
                   "the request has " + std::to_string(places) +
                       " places; this service answers at most " +
                       std::to_string(settings_.maxPlaces) + " in one request",
                   {}, "/Locations");
  }
  try {
    ComputeSlot slot(*this);
    // Places between two yields of the slot: a few milliseconds of runs.
    constexpr int kPlacesPerTurn = 64;
    int placesThisTurn = 0;
    binding.beforeRun = [&] {
      if (++placesThisTurn >= kPlacesPerTurn) {
        placesThisTurn = 0;
        slot.Yield();
      }
    };
    xylor.ExtractRequest();
    binding.beforeRun = nullptr;
  } catch (const RequestRejected& error) {
    const bool range = error.kind() == RequestRejected::Kind::OutOfRange;
    throw ApiError(range ? 422 : 400, range ? "out of range" : "bad request", error.what(), {},
                   error.pointer().toStdString());
  } catch (const OperationalFailure& error) {
    throw ApiError(503, "model unavailable", error.what());
  }
  ApiReply reply;
  reply.route = kRouteRequests;
  const QByteArray result = xylor.ResultText();
  reply.body.assign(result.constData(), static_cast<std::size_t>(result.size()));
  reply.places = std::max(0, xylor.PlaceCount - static_cast<int>(xylor.Unanswered.size()));
  reply.headers.emplace_back("X-Xylor-Places", std::to_string(xylor.PlaceCount));
  reply.headers.emplace_back("X-Xylor-Unanswered", std::to_string(xylor.Unanswered.size()));
  return reply;
}

ApiReply ServiceApi::Health() {
  pool_.Refresh(settings_.reloadCheck);
  const std::vector<std::string> names = pool_.Names();
  bool failing = names.empty();
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  std::vector<ModelInfo> infos;
  for (int id = 0; id < static_cast<int>(names.size()); ++id) {
    infos.push_back(pool_.Info(id));
    failing = failing || !infos.back().loaded;
  }
  failing = failing || !stageTableProblem_.empty();
  Key(w, "status");
  Text(w, failing ? "failing" : "ok");
  if (names.empty()) {
    Key(w, "detail");
    Text(w, "the model list of " + settings_.appDataDir.toStdString() + " names no model");
  } else if (!stageTableProblem_.empty()) {
    Key(w, "detail");
    Text(w, stageTableProblem_);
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
        w.Int(static_cast<int>(std::max(0.0, today - std::floor(info.weather.last))));
      }
    }
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  ApiReply reply = JsonReply(buffer, kRouteHealth);
  reply.status = failing ? 503 : 200;
  return reply;
}

}  // namespace xylor

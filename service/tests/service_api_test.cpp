// The service's answers in-process, on the demo model installed into a fresh
// application data directory: the same numbers as the model library's own
// run, the request core's bytes, errors with their statuses, tokens, files,
// and reloads under running queries.
#include <rapidjson/document.h>

#include <QDateTime>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/date_time.h"
#include "json_processor/json_batch.h"
#include "json_processor/json_request.h"
#include "json_processor/library_binding.h"
#include "modellib/location_run.h"
#include "modellib/model_library.h"
#include "service/service_api.h"

namespace xylor {
namespace {

namespace fs = std::filesystem;

class ServiceApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pid plus test name keeps concurrent test processes and different tests in separate
    // directories; create_directories tolerates a directory that already exists.
    root_ = fs::temp_directory_path() /
            ("xylor_service_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
    // The trailing slash is needed because tests append file names such as "modellist.ini" and
    // "models/Demo/IniVals.ini" directly to appdata_.
    appdata_ = (root_ / "appdata").string() + "/";
    // A fatal failure here stops gtest from running the test body, so no test runs against a
    // half-installed model; the script's output is discarded.
    ASSERT_EQ(std::system((std::string(XYLOR_SOURCE_DIR) + "/scripts/install_demo_model " +
                           appdata_ + " >/dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override { fs::remove_all(root_); }

  // adjust runs after appDataDir is set, so a test can change any setting, even that one. Now is
  // pinned to one morning so date-dependent answers are the same on every run.
  std::unique_ptr<ServiceApi> Api(const std::function<void(ServiceSettings&)>& adjust = {}) {
    ServiceSettings settings;
    settings.appDataDir = QString::fromStdString(appdata_);
    if (adjust) {
      adjust(settings);
    }
    auto api = std::make_unique<ServiceApi>(settings);
    api->Now = [] { return QDateTime(QDate(2024, 7, 20), QTime(9, 0)); };
    return api;
  }

  // EXPECT rather than ASSERT records a bad body but still returns the document, so the caller
  // continues.
  static rapidjson::Document Json(const ApiReply& reply) {
    rapidjson::Document document;
    // Full precision: the answers' shortest texts must read back exactly.
    document.Parse<rapidjson::kParseFullPrecisionFlag>(reply.body.data(), reply.body.size());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
  }

  fs::path root_;
  std::string appdata_;
};

// A GET with an empty body and an empty fourth field, which the token test uses as the
// authorization header.
ApiReply Get(ServiceApi& api, const std::string& target) {
  return api.Handle({"GET", target, {}, {}});
}

// A JSON null date maps to 0, the value the model result uses where a date is absent (see
// PrognosisDate == 0 below).
TDateTime DateOf(const rapidjson::Value& value) {
  return value.IsNull() ? 0 : *ParseIsoDate(value.GetString());
}

// Each case is asked of the location route and also run directly through RunLocation on model 0 of
// a library opened on the same appdata; every answered field must match.
TEST_F(ServiceApiTest, LocationAnswersAsTheModelLibrary) {
  auto api = Api();
  ModelLibrary library(QString::fromStdString(appdata_));
  TModelModule* model = library.Model(0);
  ASSERT_NE(model, nullptr);
  struct Case {
    double lat, lon;
    std::string date, endDate;
    std::optional<float> altitude;
    std::string observedDate;
    int observedStage;
    double observedG;
  };
  const std::vector<Case> cases{
      {49.2, 16.6, "2024-07-15", "2024-07-15", {}, "", 0, 0},
      {49.45, 16.25, "2024-05-20", "2024-05-20", {}, "", 0, 0},          // hills, grid
      {49.3, 16.7, "2024-07-15", "2024-09-30", 612.5f, "", 0, 0},        // given altitude
      {49.2, 16.6, "2024-08-01", "2024-08-01", {}, "2024-06-20", 5, 1},  // observed stage
      {49.2, 16.6, "2024-03-01", "2024-03-01", {}, "", 0, 0},            // before start day
      {48.0, 10.0, "2023-07-01", "2023-07-01", {}, "", 0, 0},            // outside the grid
  };
  for (const Case& c : cases) {
    // std::to_string writes doubles with six decimals, for example 49.2 becomes "49.200000", and
    // that text is what the query carries.
    std::string target = "/v1/models/demo/location?lat=" + std::to_string(c.lat) +
                         "&lon=" + std::to_string(c.lon) + "&date=" + c.date +
                         "&end_date=" + c.endDate;
    if (c.altitude) {
      target += "&altitude=" + std::to_string(*c.altitude);
    }
    if (!c.observedDate.empty()) {
      target +=
          "&observed_date=" + c.observedDate + "&observed_stage=" + std::to_string(c.observedStage);
    }
    const ApiReply reply = Get(*api, target);
    ASSERT_EQ(reply.status, 200) << target << ": " << reply.body;
    const rapidjson::Document answer = Json(reply);

    TDateTime date = *ParseIsoDate(c.date);
    std::optional<float> altitude = c.altitude;
    const TDateTime observed = c.observedDate.empty() ? 0 : *ParseIsoDate(c.observedDate);
    // The coordinates make the same to_string/stod round trip, so the direct run uses exactly the
    // values the service parsed from the query. Note that the first field is longitude.
    const LocationRequest place{std::stod(std::to_string(c.lon)), std::stod(std::to_string(c.lat)),
                                observed, c.observedG};
    // The altitude is inspected after this call. When the case gives none, a value present
    // afterwards is expected to be reported as "grid", and its absence as "station" at 250.
    const TModelResult expected =
        RunLocation(*model, place, date, altitude, *ParseIsoDate(c.endDate));
    // The library skips the altitude before the start day; the service
    // answers every day of a place at the altitude of its summer days.
    if (!altitude && expected.Value == -1 && expected.Date == *ParseIsoDate(c.date)) {
      TDateTime summer = EncodeDate(2024, 7, 15);
      RunLocation(*model, place, summer, altitude, summer);
    }
    // Exact equality on doubles depends on the full-precision parse in Json.
    EXPECT_EQ(answer["index"].GetDouble(), expected.Value) << target;
    EXPECT_EQ(DateOf(answer["index_date"]), expected.Date) << target;
    EXPECT_EQ(answer["terminated"].GetBool(), expected.Terminated) << target;
    if (expected.PrognosisDate == 0) {
      EXPECT_TRUE(answer["prognosis"].IsNull()) << target;
    } else {
      EXPECT_EQ(answer["prognosis"]["value"].GetDouble(), expected.PrognosisValue) << target;
      EXPECT_EQ(DateOf(answer["prognosis"]["date"]), expected.PrognosisDate) << target;
    }
    const std::string source = answer["altitude_source"].GetString();
    EXPECT_EQ(source, c.altitude ? "given" : altitude ? "grid" : "station") << target;
    EXPECT_EQ(answer["altitude"].GetDouble(), altitude ? *altitude : 250.0) << target;
    // An OnsetDy of 0 expects an empty stages array. Otherwise the first stage's date is that day
    // of the year in the year of expected.Date.
    if (expected.OnsetDy == 0) {
      EXPECT_EQ(answer["stages"].Size(), 0u) << target;
    } else {
      EXPECT_EQ(DateOf(answer["stages"][0]["date"]),
                DateOfDayOfYear(DecodeDate(expected.Date).year, expected.OnsetDy))
          << target;
    }
  }
}

// The model is named "Demo" here and "demo" on other routes, and both are expected to answer 200.
TEST_F(ServiceApiTest, SeasonCurveLeadsToTheLocationAnswer) {
  auto api = Api();
  const ApiReply season = Get(*api, "/v1/models/Demo/season?lat=49.3&lon=16.5&year=2023");
  ASSERT_EQ(season.status, 200) << season.body;
  const rapidjson::Document curve = Json(season);
  const auto& dates = curve["dates"];
  const auto& index = curve["index"];
  ASSERT_EQ(dates.Size(), index.Size());
  ASSERT_GT(dates.Size(), 100u);
  // The curve has one entry per day with no gaps: each date is exactly one day after the previous
  // one.
  for (rapidjson::SizeType i = 1; i < dates.Size(); ++i) {
    EXPECT_EQ(DateOf(dates[i]) - DateOf(dates[i - 1]), 1) << dates[i].GetString();
  }
  EXPECT_EQ(DateOf(dates[0]), DateOfDayOfYear(2023, 92));  // the start day
  const std::string last = dates[dates.Size() - 1].GetString();
  EXPECT_EQ(last, curve["last_date"].GetString());
  // The location answer for the curve's last date must equal the curve's last index and its stages
  // array. rapidjson's == compares the arrays deeply.
  const ApiReply location = Get(*api, "/v1/models/Demo/location?lat=49.3&lon=16.5&date=" + last);
  ASSERT_EQ(location.status, 200) << location.body;
  const rapidjson::Document answer = Json(location);
  EXPECT_EQ(answer["index"].GetDouble(), index[index.Size() - 1].GetDouble());
  EXPECT_EQ(answer["stages"], curve["stages"]);
  // Each stage step is the first day the curve reached it.
  for (const auto& stage : curve["stages"].GetArray()) {
    const double g = stage["g"].GetDouble();
    // A threshold of 0 is skipped; the first-reach rule is checked only for positive g.
    if (g == 0) {
      continue;
    }
    // Linear scan for the first day whose index reaches g; only that day is compared. A g never
    // reached checks nothing.
    for (rapidjson::SizeType i = 0; i < dates.Size(); ++i) {
      if (index[i].GetDouble() >= g) {
        EXPECT_EQ(std::string(dates[i].GetString()), stage["date"].GetString()) << g;
        break;
      }
    }
  }
}

// The POST reply must equal, byte for byte, what the batch processor produces from the same
// request text. Of the four locations, reply.places is expected to count 2.
TEST_F(ServiceApiTest, PostAnswersWithTheFolderBatchBytes) {
  auto api = Api();
  const std::string request =
      R"({"RequestId":"r1","Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",
 "Locations":[
  {"Name":"station","Latitude":49.2,"Longitude":16.6,"RecordedDate":"2024-07-15",
   "DevStage":0,"DevStageIndex":0,"DevStageDate":"","PredictedDevStageIndex":0},
  {"Name":"hill","Latitude":49.4,"Longitude":16.3,"Altitude":512.3,"RecordedDate":"2024-06-20",
   "DevStage":3,"DevStageIndex":0,"DevStageDate":"","PredictedDevStageIndex":0},
  {"Name":"far","Latitude":47.0,"Longitude":12.0},
  {"Name":"other","Species":"Pityogenes chalcographus","Latitude":49.2,"Longitude":16.6}]})";
  // The folder batch's core over the library's C exports. Places without an
  // altitude: 0 or below would ask the grid there (the C contract) and be
  // the altitude of the run here.
  ModelLibraryBinding& exports = XylorLibrary();
  JsonRequestProcessor batch(exports);
  // The shared pinned clock keeps any date the batch derives from Now the same as the service's.
  batch.Now = api->Now;
  // The program is started and the stage table loaded before the request is parsed and extracted;
  // ResultText is read last.
  StartBatchProgram(batch, QString::fromStdString(appdata_));
  batch.LoadStageG(StageTablePath(QString::fromStdString(appdata_)));
  ASSERT_TRUE(batch.ParseRequest(QByteArray::fromStdString(request)));
  batch.ExtractRequest();
  const QByteArray expected = batch.ResultText();
  // The direct run finishes the library's models before the service handles the same request.
  exports.FinitModels();

  const ApiReply reply = api->Handle({"POST", "/v1/requests", request, {}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(QByteArray::fromStdString(reply.body), expected);
  EXPECT_EQ(reply.places, 2);
}

// A posted place runs as the location route runs it: a given altitude, 0 or
// below included, is the altitude of the run; none asks the grid.
TEST_F(ServiceApiTest, PostedAltitudeRunsAsOnTheLocationRoute) {
  auto api = Api();
  const std::string place = R"("Latitude":49.45,"Longitude":16.25)";
  const std::string route =
      "/v1/models/demo/location?lat=49.45&lon=16.25&date=2024-07-15&end_date=2024-07-15";
  // Each literal is copied into a string. An empty one sends no Altitude member and no altitude
  // parameter.
  for (const std::string altitude : {"-5", "0", "512.5", ""}) {
    SCOPED_TRACE(altitude);
    // Builds text such as ,"Altitude":-5 and appends it inside the place's object after the
    // coordinates.
    const std::string given = altitude.empty() ? "" : R"(,"Altitude":)" + altitude;
    const ApiReply posted = api->Handle(
        {"POST",
         "/v1/requests",
         R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{)" + place + given + "}]}",
         {}});
    ASSERT_EQ(posted.status, 200) << posted.body;
    const rapidjson::Document answer = Json(posted);
    const rapidjson::Value& location = answer["Locations"][0];
    // A place that carries no Unanswered member was run, so its index can be compared.
    ASSERT_FALSE(location.HasMember("Unanswered")) << posted.body;

    const ApiReply asked = Get(*api, route + (altitude.empty() ? "" : "&altitude=" + altitude));
    ASSERT_EQ(asked.status, 200) << asked.body;
    const rapidjson::Document expected = Json(asked);
    EXPECT_EQ(location["DevStageIndex"].GetDouble(), expected["index"].GetDouble());
    // Both sides are compared as float, so digits beyond float precision in either JSON text
    // cannot cause a mismatch.
    EXPECT_EQ(static_cast<float>(location["Altitude"].GetDouble()),
              static_cast<float>(expected["altitude"].GetDouble()));
  }
  // The hill is high enough that running it at the station would differ.
  const auto index = [&](const std::string& altitude) {
    return Json(Get(*api, route + altitude))["index"].GetDouble();
  };
  // -5 is a given altitude, while an empty parameter asks the grid; the two answers must differ.
  EXPECT_NE(index("&altitude=-5"), index(""));
}

// What reaches the service from a posted place is a status with its reason
// and the client's pointer, never the library's missing-value marker.
TEST_F(ServiceApiTest, FailedPostedPlacesTellWhyWithTheirPointer) {
  // A second listed model pointing at a directory that does not exist is appended before the
  // service is built, so the service sees it from the start.
  std::ofstream(appdata_ + "modellist.ini", std::ios::app)
      << "Broken=" << (root_ / "missing").string() << "\n";
  auto api = Api();
  const std::string good = R"({"Latitude":49.2,"Longitude":16.6})";
  struct Case {
    std::string model, date, place;
    int status;
    std::string pointer, detail;
  };
  // Each request posts the good place first and the case's place second. The bad altitude is
  // therefore named at /Locations/1, the missing weather at /Locations/0, and the broken model at
  // no pointer.
  const std::vector<Case> cases{
      {"Demo", "2024-07-15", R"({"Latitude":49.2,"Longitude":16.6,"Altitude":-600})", 422,
       "/Locations/1", "invalid altitude -600 m (at least -500 m)"},
      {"Demo", "2031-07-15", good, 422, "/Locations/0", "No weather for the year 2031"},
      {"Broken", "2024-07-15", good, 503, "", "Cannot initialize model \"Broken\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.date + " " + c.place);
    const ApiReply reply =
        api->Handle({"POST",
                     "/v1/requests",
                     R"({"Model":")" + c.model + R"(","RequestDate":")" + c.date +
                         R"(","Locations":[)" + good + "," + c.place + "]}",
                     {}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.body.find("9999"), std::string::npos) << reply.body;
    const rapidjson::Document error = Json(reply);
    // A missing pointer member is compared as an empty string, which is what the broken-model case
    // expects.
    EXPECT_EQ(error.HasMember("pointer") ? error["pointer"].GetString() : "", c.pointer);
    // detail is matched as a substring. For the broken model, only the text up to the colon is
    // required.
    EXPECT_NE(std::string(error["detail"].GetString()).find(c.detail), std::string::npos)
        << reply.body;
  }
}

TEST_F(ServiceApiTest, ErrorsNameTheirCauseWithTheirStatus) {
  // maxPlaces is 2, so the request with three empty places gets 413 pointing at /Locations.
  auto api = Api([](ServiceSettings& s) { s.maxPlaces = 2; });
  const std::string loc = "/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-07-15";
  struct Case {
    std::string method, target, body;
    int status;
    std::string parameter, pointer;
  };
  // Each case lists the status and the query parameter or JSON pointer the error must name; an
  // empty string means that member must be absent. A missing observed_stage is blamed on
  // observed_stage, not on observed_date.
  const std::vector<Case> cases{
      {"GET", "/v1/models/nope/location?lat=1&lon=1&date=2024-07-15", "", 404, "", ""},
      {"GET", "/v1/models/demo/location?lon=16.6&date=2024-07-15", "", 400, "lat", ""},
      {"GET", "/v1/models/demo/location?lat=north&lon=16.6&date=2024-07-15", "", 400, "lat", ""},
      {"GET", "/v1/models/demo/location?lat=91&lon=16.6&date=2024-07-15", "", 422, "lat", ""},
      {"GET", loc + "&colour=red", "", 400, "colour", ""},
      {"GET", loc + "&end_date=2024-07-01", "", 422, "end_date", ""},
      {"GET", loc + "&altitude=9001", "", 422, "altitude", ""},
      {"GET", loc + "&observed_date=2024-06-01", "", 400, "observed_stage", ""},
      {"GET", loc + "&observed_date=2024-06-01&observed_stage=99", "", 422, "observed_stage", ""},
      {"GET", loc + "&observed_date=2023-06-01&observed_stage=2", "", 422, "observed_date", ""},
      {"GET", "/v1/models/demo/location?lat=49.2&lon=16.6&date=2031-07-15", "", 422, "date", ""},
      {"GET", "/v1/models/demo/season?lat=49.2&lon=16.6&year=2031", "", 422, "year", ""},
      {"GET", "/v1/models/demo/season?lat=49.2&lon=16.6&year=1850", "", 422, "year", ""},
      {"POST", "/v1/requests", "{\"Model\":", 400, "", ""},
      {"POST", "/v1/requests", "[1,2]", 400, "", ""},
      {"POST", "/v1/requests",
       R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":"49","Longitude":16}]})",
       400, "", "/Locations/0/Latitude"},
      {"POST", "/v1/requests",
       R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":95,"Longitude":16}]})",
       422, "", "/Locations/0/Latitude"},
      {"POST", "/v1/requests",
       R"({"Model":"Demo","RequestDate":"1850-07-15","Locations":[{"Latitude":49,"Longitude":16}]})",
       422, "", "/Locations/0"},
      {"POST", "/v1/requests", R"({"Model":"Demo","Locations":[{},{},{}]})", 413, "", "/Locations"},
      {"GET", "/v1/requests", "", 405, "", ""},
      {"DELETE", "/v1/models", "", 405, "", ""},
      {"GET", "/v1/nothing", "", 404, "", ""},
      {"GET", "/v1/maps/none", "", 404, "", ""},
      {"GET", "/v1/models?x=1", "", 400, "x", ""},
  };
  for (const Case& c : cases) {
    const ApiReply reply = api->Handle({c.method, c.target, c.body, {}});
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target << ": " << reply.body;
    const rapidjson::Document error = Json(reply);
    // Every error, whatever the route or method, is an object with error and detail members.
    ASSERT_TRUE(error.IsObject() && error.HasMember("error") && error.HasMember("detail"))
        << reply.body;
    EXPECT_EQ(error.HasMember("parameter") ? error["parameter"].GetString() : "", c.parameter)
        << c.target;
    EXPECT_EQ(error.HasMember("pointer") ? error["pointer"].GetString() : "", c.pointer) << c.body;
    // 405 replies carry Allow as their first header.
    if (c.status == 405) {
      EXPECT_EQ(reply.headers.at(0).first, "Allow");
    }
  }
}

// Error bodies quote what clients sent; whatever the bytes, the text that
// goes into JSON is UTF-8, each bad byte one U+FFFD and good text untouched.
TEST(ValidUtf8Test, ReplacesEveryByteThatIsNotUtf8) {
  // The UTF-8 bytes of U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  // The counts of r show replacement byte by byte. The surrogate's three bytes give three, the
  // sequence beyond the range gives four, and a lead byte cut short at the end gives one.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain /v1/maps", "plain /v1/maps"},
      {"\xC5\xA1umava \xE2\x82\xAC \xF0\x9F\x8C\xB2",
       "\xC5\xA1umava \xE2\x82\xAC \xF0\x9F\x8C\xB2"},
      {"\xFF\xFE", r + r},                               // not UTF-8 at all
      {"a\xC5", "a" + r},                                // cut short at the end
      {"\xC5z", r + "z"},                                // a lead byte without its follower
      {"\xC0\xAF", r + r},                               // an overlong "/"
      {"\xED\xA0\x80", r + r + r},                       // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},               // beyond U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is text; the writer escapes it
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ValidUtf8(text), expected) << text;
  }
}

TEST_F(ServiceApiTest, TokenGuardsTheApiAndTheMetricsOnly) {
  const std::string token = "s3cret-token-0123456789";
  auto api = Api([&](ServiceSettings& s) { s.token = token; });
  // Rejected forms: no header, the last character altered, one character extra, the scheme with no
  // token, the scheme glued to a word, another scheme, and the bare token. Each must also be
  // refused on /metrics.
  for (const std::string& header :
       std::vector<std::string>{std::string(), "Bearer " + token.substr(0, token.size() - 1) + "X",
                                "Bearer " + token + "x", std::string("Bearer"),
                                "Bearertoken " + token, "Basic " + token, token}) {
    const ApiReply reply = api->Handle({"GET", "/v1/models", {}, header});
    EXPECT_EQ(reply.status, 401) << header;
    // A 401 carries WWW-Authenticate as its first header.
    EXPECT_EQ(reply.headers.at(0).first, "WWW-Authenticate");
    EXPECT_EQ(api->Handle({"GET", "/metrics", {}, header}).status, 401) << header;
  }
  // The scheme's letter case does not matter (RFC 9110).
  for (const std::string& header :
       {"Bearer " + token, "bearer " + token, "BEARER  " + token, " Bearer " + token + " "}) {
    EXPECT_EQ(api->Handle({"GET", "/v1/models", {}, header}).status, 200) << header;
  }
  // /healthz answers without any header even when a token is set.
  EXPECT_EQ(api->Handle({"GET", "/healthz", {}, {}}).status, 200);
}

TEST_F(ServiceApiTest, AModelThatCannotLoadIs503WithItsReason) {
  std::ofstream(appdata_ + "modellist.ini", std::ios::app)
      << "Broken=" << (root_ / "missing").string() << "\n";
  auto api = Api();
  const rapidjson::Document models = Json(Get(*api, "/v1/models"));
  // The installed demo is listed first and the appended Broken second. Broken's error must name
  // IniVals.ini.
  ASSERT_EQ(models["models"].Size(), 2u);
  EXPECT_TRUE(models["models"][0]["loaded"].GetBool());
  EXPECT_FALSE(models["models"][1]["loaded"].GetBool());
  EXPECT_NE(std::string(models["models"][1]["error"].GetString()).find("IniVals.ini"),
            std::string::npos);
  const ApiReply location =
      Get(*api, "/v1/models/broken/location?lat=49.2&lon=16.6&date=2024-07-15");
  EXPECT_EQ(location.status, 503);
  EXPECT_NE(location.body.find("Broken"), std::string::npos) << location.body;
  const ApiReply health = Get(*api, "/healthz");
  // One listed model that failed is enough to make health 503 with status "failing".
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(std::string(Json(health)["status"].GetString()), "failing");
}

TEST_F(ServiceApiTest, ReloadNeverRacesARunningQuery) {
  auto api = Api([](ServiceSettings& s) {
    // A check interval of 0 makes every request look at the model files, so reloads happen during
    // the client loop.
    s.reloadCheck = std::chrono::milliseconds(0);
    s.computeThreads = 4;
  });
  const std::string ini = appdata_ + "models/Demo/IniVals.ini";
  std::string original;
  {
    std::ifstream in(ini);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The replacement below overwrites 15 characters, the exact length of "parameter_K=557". The new
  // text has the same length, so nothing else in the file shifts.
  ASSERT_NE(original.find("parameter_K=557"), std::string::npos) << original;
  std::string changed = original;
  changed.replace(changed.find("parameter_K=557"), 15, "parameter_K=640");
  // The text is written beside the file and then renamed over it. POSIX rename replaces the file
  // in one step, so a reader sees either the old file or the new one.
  auto write = [&](const std::string& text) {
    std::ofstream(ini + ".new") << text;
    fs::rename(ini + ".new", ini);
  };
  const std::string target = "/v1/models/demo/location?lat=49.2&lon=16.6&date=2024-08-20";
  const double before = Json(Get(*api, target))["index"].GetDouble();
  // Unchanged files load nothing again, however often they are looked at.
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Get(*api, target).status, 200);
  }
  // Six requests against unchanged files leave only the initial load.
  EXPECT_EQ(api->Pool().Loads(), 1u);
  write(changed);
  const double after = Json(Get(*api, target))["index"].GetDouble();
  // The two values must differ so that the answers of the threads below can be assigned to one
  // file or the other.
  ASSERT_NE(before, after);

  std::atomic<bool> stop{false};
  std::atomic<int> answers{0}, wrong{0};
  std::vector<std::thread> clients;
  // Three clients query until stopped. A non-200 reply is recorded as -99 and therefore counts as
  // wrong, as does any index other than before or after.
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&] {
      while (!stop) {
        const ApiReply reply = Get(*api, target);
        const double index = reply.status == 200 ? Json(reply)["index"].GetDouble() : -99;
        if (index != before && index != after) {
          ++wrong;
        }
        ++answers;
      }
    });
  }
  // Each change is followed by a few answers, however slow the build, so
  // queries and reloads really meet.
  bool interleaved = true;
  // Twenty alternating rewrites. After each one, the loop waits up to 20 seconds for three more
  // answers and gives up at the first stall.
  for (int i = 0; i < 20 && interleaved; ++i) {
    write(i % 2 == 0 ? original : changed);
    const int seen = answers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (answers < seen + 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    interleaved = answers >= seen + 3;
  }
  stop = true;
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_TRUE(interleaved) << "the queries stalled";
  EXPECT_EQ(wrong, 0);
  // At least three loads: the initial one, the one at the first change, and at least one from the
  // loop.
  EXPECT_GE(api->Pool().Loads(), 3u);
}

TEST_F(ServiceApiTest, OnlyListedFilesAreServed) {
  const fs::path web = root_ / "web";
  fs::create_directories(web / "css");
  std::ofstream(web / "index.html") << "<html>page</html>";
  std::ofstream(web / "css" / "site.css") << "body{}";
  std::ofstream(web / ".secret") << "no";
  fs::create_directories(root_ / "lib");
  std::ofstream(root_ / "lib" / "tool.js") << "var x;";
  // The library directory is served under /lib/tool/ by its name "tool".
  auto api = Api([&](ServiceSettings& s) {
    s.webDir = web;
    s.libraries = {{"tool", root_ / "lib"}};
  });
  // Files added after the start are not served: the list is fixed.
  std::ofstream(web / "later.html") << "late";
  struct Case {
    std::string target;
    int status;
    std::string type;
  };
  // "/" serves index.html. The dotfile exists on disk but answers 404. Paths containing ".." or an
  // encoded slash answer 400 rather than 404.
  for (const Case& c :
       std::vector<Case>{{"/", 200, "text/html; charset=utf-8"},
                         {"/index.html", 200, "text/html; charset=utf-8"},
                         {"/css/site.css", 200, "text/css; charset=utf-8"},
                         {"/lib/tool/tool.js", 200, "text/javascript; charset=utf-8"},
                         {"/.secret", 404, ""},
                         {"/later.html", 404, ""},
                         {"/css/../.secret", 400, ""},
                         {"/css%2Fsite.css", 400, ""},
                         {"/lib/tool/../../web/.secret", 400, ""}}) {
    const ApiReply reply = Get(*api, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(reply.contentType, c.type) << c.target;
    }
  }
  EXPECT_EQ(Get(*api, "/").body, "<html>page</html>");
}

TEST(ServiceMetricsTest, CountsAndCumulativeBuckets) {
  ServiceMetrics metrics;
  // Record takes a route, a status, seconds and a places count. The first two durations fall into
  // the 0.0005 and 0.025 buckets.
  metrics.Record("/v1/models", 200, 0.0004, 0);
  metrics.Record("/v1/models", 200, 0.02, 0);
  metrics.Record("/v1/requests", 503, 3, 10);
  // The three numbers reappear below as model loads, load failures and requests in flight.
  const std::string text = metrics.Text(2, 1, 5);
  // Buckets are cumulative: 0.0004 is at most 0.0005, which gives 1, and 0.02 is at most 0.025,
  // which gives 2 together with the first; +Inf holds both. The 503 counts as one error, and its
  // 10 places give the total.
  for (const char* line :
       {"xylor_requests_total{route=\"/v1/models\",status=\"200\"} 2\n",
        "xylor_requests_total{route=\"/v1/requests\",status=\"503\"} 1\n",
        "xylor_request_duration_seconds_bucket{route=\"/v1/models\",le=\"0.0005\"} 1\n",
        "xylor_request_duration_seconds_bucket{route=\"/v1/models\",le=\"0.025\"} 2\n",
        "xylor_request_duration_seconds_bucket{route=\"/v1/models\",le=\"+Inf\"} 2\n",
        "xylor_request_duration_seconds_count{route=\"/v1/requests\"} 1\n",
        "xylor_places_answered_total 10\n", "xylor_model_loads_total 2\n",
        "xylor_model_load_failures_total 1\n", "xylor_errors_total{route=\"/v1/requests\"} 1\n",
        "xylor_requests_in_flight 5\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

}  // namespace
}  // namespace xylor

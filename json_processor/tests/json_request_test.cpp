// The request core against a stand-in model library: what is read from a
// request, what the library is asked, and what comes back into the document.
// Expected result texts are written by hand from the rules of the request
// format and the stand-in's answers (fake_library.h); stage values come from
// the demo stage table demo/model/ips_stages.txt.
#include "json_processor/json_request.h"

#include "common/omk_common.h"
#include "json_processor/tests/fake_library.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace xylor {
namespace {

using testing::FakeAnswer;
using testing::FakeLibrary;
using testing::kMissingValue;

// Absolute path built at compile time from XYLOR_SOURCE_DIR, so the tests find the demo stage
// table whatever their working directory; the RequestCore fixture loads it before every test, and
// StageTable loads it to check its 15 entries.
const QString kDemoStages = QStringLiteral(XYLOR_SOURCE_DIR "/demo/model/ips_stages.txt");

// A location with placeholders, and the same answered with the stand-in's
// default answer for the request date 2024-07-15.
#define LOC_IN                                                                       \
  R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300,"RecordedDate":"2024-07-01",)" \
  R"("DevStage":0,"DevStageIndex":0,"DevStageDate":"","PredictedDevStageIndex":0,)"  \
  R"("PredictedDevStageDate":"","DevelopmentTerminated":false})"
#define LOC_OUT                                                                      \
  R"({"Latitude":49.2,"Longitude":16.6,"Altitude":300,"RecordedDate":"2024-07-01",)" \
  R"("DevStage":0,"DevStageIndex":0.75,"DevStageDate":"2024-07-15",)"                \
  R"("PredictedDevStageIndex":1.0,"PredictedDevStageDate":"2024-07-25",)"            \
  R"("DevelopmentTerminated":false})"
// Ends with a comma so it can be spliced directly in front of the "Locations" key of a request
// text.
#define HEAD R"("Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",)"

// Each test gets a fresh FakeLibrary and a processor bound to it, so recorded calls, inits and end
// dates start empty and nothing leaks between tests.
class RequestCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model list is the library's list split at semicolons; a model's number is its index
    // there, which is why "Other model" is asked as model 1 and "Demo" as model 0.
    xylor.ModelList = SplitModelList(library.list);
    // A fixed clock makes "today" 2015-06-30 10:15, so requests without RequestDate or
    // RecordedDate have a known end date; the default-date tests compare against EncodeDate(2015,
    // 6, 30).
    xylor.Now = [] { return QDateTime(QDate(2015, 6, 30), QTime(10, 15)); };
    // The stage table turns a place's DevStage into the observedG value passed to the library;
    // without it every stage would give no table entry.
    xylor.LoadStageG(kDemoStages);
  }

  // Parses and runs the request; the compact result text.
  std::string Run(const char* request) {
    // EXPECT rather than ASSERT, so a text that does not parse is reported and the run still
    // continues to ExtractRequest and ResultText.
    EXPECT_TRUE(xylor.ParseRequest(QByteArray(request))) << request;
    // Rejections escape from here as RequestRejected and fail the calling test; tests that expect
    // a rejection go through ExpectRejectedAt instead.
    xylor.ExtractRequest();
    // The compact text of the document after the answers were written into it; this is what the
    // result cases compare byte for byte.
    return xylor.ResultText().toStdString();
  }

  FakeLibrary library;
  JsonRequestProcessor xylor{library};
};

// The rejection names the offending value by its JSON pointer.
void ExpectRejectedAt(JsonRequestProcessor& xylor, const char* request, const char* pointer) {
  SCOPED_TRACE(request);
  // ASSERT inside a void helper only leaves the helper, so a parse failure stops this check
  // without stopping the test.
  ASSERT_TRUE(xylor.ParseRequest(QByteArray(request)));
  try {
    xylor.ExtractRequest();
    ADD_FAILURE() << "not rejected";
  } catch (const RequestRejected& e) {
    // Any other exception type is not caught here and fails the test as unexpected.
    EXPECT_EQ(e.pointer(), QString::fromUtf8(pointer));
  }
}

struct ResultCase {
  const char* name;
  FakeAnswer answer;
  const char* request;
  const char* result;  // nullptr: the request unchanged
  // Compared whole: one processed location gives {"Total point count 1"}, an empty Locations array
  // gives the count 0, and a request without Locations gives no lines at all.
  QStringList report;
};

class RequestResult : public RequestCore, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(RequestResult, WritesAnswersIntoTheDocument) {
  const ResultCase& c = GetParam();
  // Set before Run, because the library answers during ExtractRequest.
  library.answer = c.answer;
  const std::string result = Run(c.request);
  // The request in compact form is what an untouched document gives back.
  JsonRequestProcessor plain(library);
  ASSERT_TRUE(plain.ParseRequest(QByteArray(c.request)));
  // A null result in the case means the processed document must equal that compact, unchanged
  // request.
  const std::string expected = c.result ? c.result : plain.ResultText().toStdString();
  EXPECT_EQ(result, expected);
  EXPECT_EQ(xylor.Report, c.report);
}

// The report after one location has been handled, whether it was answered or marked unanswered.
const QStringList kOnePoint = {QStringLiteral("Total point count 1")};

// What every request of these cases starts with: the model and the date
// the stand-in answers for.
#define REQ R"("Model":"Demo","RequestDate":"2024-07-15",)"
#define POS R"("Latitude":49.2,"Longitude":16.6,)"
// The output keys in the order the processor appends them when a place lacks them, without a
// trailing comma so a closing brace can follow.
#define ANSWERED                                                          \
  R"("DevStageIndex":0.75,"DevStageDate":"2024-07-15",)"                  \
  R"("PredictedDevStageIndex":1.0,"PredictedDevStageDate":"2024-07-25",)" \
  R"("DevelopmentTerminated":false)"

// The name field becomes the test name suffix, so each case name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestResult,
    ::testing::Values(
        ResultCase{"AnswersInPlaceOtherKeysKept",
                   {},
                   R"({"Id":7,)" HEAD R"("Locations":[)" LOC_IN R"(],"Tail":[1,"x",null]})",
                   R"({"Id":7,)" HEAD R"("Locations":[)" LOC_OUT R"(],"Tail":[1,"x",null]})",
                   kOnePoint},
        // Keys sorted by name (as jq -S writes them) answer alike.
        ResultCase{"KeysInAnyOrder",
                   {},
                   R"({"CoordinateSystem":"WGS 84","Locations":[)" LOC_IN
                   R"(],"Model":"Demo","RequestDate":"2024-07-15"})",
                   R"({"CoordinateSystem":"WGS 84","Locations":[)" LOC_OUT
                   R"(],"Model":"Demo","RequestDate":"2024-07-15"})",
                   kOnePoint},
        // The places keep their placeholders and say that they are no answer.
        ResultCase{"ModelNotFoundStopsTheRequest",
                   {},
                   R"({"Model":"Nope","Locations":[{"Latitude":1,"DevStageIndex":0}]})",
                   R"({"Model":"Nope","Locations":[{"Latitude":1,"DevStageIndex":0,)"
                   R"("Unanswered":"model \"Nope\" was not found"}]})",
                   {QStringLiteral("Model \"Nope\" was not found!")}},
        ResultCase{"ModelNameMatchesWithoutCase",
                   {},
                   R"({"Model":"DEMO","RequestDate":"2024-07-15","Locations":[)" LOC_IN "]}",
                   R"({"Model":"DEMO","RequestDate":"2024-07-15","Locations":[)" LOC_OUT "]}",
                   kOnePoint},
        ResultCase{"CoordinateSystemWithoutBlank",
                   {},
                   R"({"Model":"Demo","CoordinateSystem":"WGS84","Locations":[{"a":1}]})",
                   R"({"Model":"Demo","CoordinateSystem":"WGS84","Locations":[{"a":1,)"
                   R"("Unanswered":"coordinate system \"WGS84\" is not supported"}]})",
                   {QStringLiteral("Unsupported coordinate system \"WGS84\"")}},
        ResultCase{"LowerCaseTopLevelKeyIsNotRead",
                   {},
                   R"({"model":"Nope",)" REQ R"("coordinateSystem":"x","Locations":[)" LOC_IN "]}",
                   R"({"model":"Nope",)" REQ R"("coordinateSystem":"x","Locations":[)" LOC_OUT "]}",
                   kOnePoint},
        ResultCase{
            "OtherSpeciesLeftUnanswered",
            {},
            R"({"Model":"Demo","Locations":[{"Species":"Ips duplicatus","DevStageIndex":"?"}]})",
            R"({"Model":"Demo","Locations":[{"Species":"Ips duplicatus","DevStageIndex":"?",)"
            R"("Unanswered":"species \"Ips duplicatus\" is not modelled"}]})",
            kOnePoint},
        ResultCase{"SpeciesNotAStringIsComputed",
                   {},
                   "{" REQ R"("Locations":[{"Species":5,)" POS
                   R"("Altitude":300,"DevStageIndex":"?"}]})",
                   "{" REQ R"("Locations":[{"Species":5,)" POS R"("Altitude":300,)" ANSWERED "}]}",
                   kOnePoint},
        ResultCase{"MissingOutputKeysAddedAtTheEnd", FakeAnswer().Result(1.5).Terminated(),
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":300}]})",
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":300,"DevStageIndex":1.5,)"
                   R"("DevStageDate":"2024-07-15","PredictedDevStageIndex":1.0,)"
                   R"("PredictedDevStageDate":"2024-07-25","DevelopmentTerminated":true}]})",
                   kOnePoint},
        ResultCase{"LocationKeysWithoutCaseFirstOccurrenceWritten", FakeAnswer().NoDates(),
                   "{" REQ R"("Locations":[{)" POS
                   R"("ALTITUDE":300,"devstageindex":"a","DevStageIndex":"b",)"
                   R"("devstagedate":"","developmentterminated":null}]})",
                   "{" REQ R"("Locations":[{)" POS
                   R"("ALTITUDE":300,"devstageindex":0.75,"DevStageIndex":"b",)"
                   R"("devstagedate":"","developmentterminated":false,)"
                   R"("PredictedDevStageIndex":1.0}]})",
                   kOnePoint},
        ResultCase{"AltitudeSuppliedByTheLibrary",
                   {},
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":0,"DevStageIndex":0}]})",
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":420.0,)" ANSWERED "}]}",
                   kOnePoint},
        ResultCase{"AltitudeLeftZeroGivesNoAnswer", FakeAnswer().Altitude(0.0f),
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":0,"DevStageIndex":0}]})",
                   "{" REQ R"("Locations":[{)" POS
                   R"("Altitude":0,"DevStageIndex":0,"Unanswered":"no altitude for the place"}]})",
                   kOnePoint},
        ResultCase{"SinglePrecisionAltitudeUnchangedKeepsItsText",
                   FakeAnswer().Result(0.5).NoDates(),
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":512.3,"DevStageIndex":0}]})",
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":512.3,"DevStageIndex":0.5,)"
                   R"("PredictedDevStageIndex":1.0,"DevelopmentTerminated":false}]})",
                   kOnePoint},
        ResultCase{"ChangedAltitudeWrittenFromItsSinglePrecisionValue",
                   FakeAnswer().Result(0.5).Altitude(498.7f).NoDates(),
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":512.3,"DevStageIndex":0}]})",
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":498.7,"DevStageIndex":0.5,)"
                   R"("PredictedDevStageIndex":1.0,"DevelopmentTerminated":false}]})",
                   kOnePoint},
        // Before the start day: -1 with the date it holds for.
        ResultCase{"ResultMinusOneIsAnAnswer", FakeAnswer().Result(-1.0).Predicted(-1.0),
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":300,"DevStageDate":"x"}]})",
                   "{" REQ R"("Locations":[{)" POS
                   R"("Altitude":300,"DevStageDate":"2024-07-15","DevStageIndex":-1.0,)"
                   R"("PredictedDevStageIndex":-1.0,"PredictedDevStageDate":"2024-07-25",)"
                   R"("DevelopmentTerminated":false}]})",
                   kOnePoint},
        ResultCase{"ResultBelowMinusOneIsNoAnswer", FakeAnswer().Result(-1.5),
                   "{" REQ R"("Locations":[{)" POS R"("DevStageIndex":0}]})",
                   "{" REQ R"("Locations":[{)" POS
                   R"("DevStageIndex":0,"Unanswered":"no model"}]})",
                   kOnePoint},
        // An answered place loses the mark of an earlier result sent again.
        ResultCase{"OldMarkOfNoAnswerRemoved",
                   {},
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":300,"Unanswered":"no model"}]})",
                   "{" REQ R"("Locations":[{)" POS R"("Altitude":300,)" ANSWERED "}]}",
                   kOnePoint},
        ResultCase{"ByteOrderMarkSkipped",
                   {},
                   "\xEF\xBB\xBF{" REQ R"("Locations":[)" LOC_IN "]}",
                   "{" REQ R"("Locations":[)" LOC_OUT "]}",
                   kOnePoint},
        ResultCase{"EmptyLocations",
                   {},
                   R"({"Model":"Demo","Locations":[]})",
                   nullptr,
                   {QStringLiteral("Total point count 0")}},
        ResultCase{"NoLocations", {}, R"({"Model":"Demo"})", nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The split keeps the empty entry between the two semicolons, so "D" keeps index 3 rather than
// moving to 2; a blank inside a name is kept, and an empty list text gives no models.
TEST_F(RequestCore, ModelNumbersFollowTheListSplitAtSemicolonsOnly) {
  EXPECT_EQ(
      SplitModelList(QStringLiteral("A b;C;;D")),
      QStringList({QStringLiteral("A b"), QStringLiteral("C"), QString(), QStringLiteral("D")}));
  EXPECT_TRUE(SplitModelList(QString()).isEmpty());

  // "other MODEL" matches the listed "Other model" without regard to letter case and takes its
  // index 1.
  Run(R"({"Model":"other MODEL","Locations":[{)" POS R"("Altitude":1}]})");
  EXPECT_EQ(xylor.ModelID, 1);
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].modelId, 1);
  // The library is initialised once, for exactly the model of the request.
  EXPECT_EQ(library.inits, std::vector<int32_t>{1});
}

// Each request is read on its own: its keys hold for all its places whatever
// their order, and nothing of an earlier request answers a later one.
TEST_F(RequestCore, KeysTakeEffectInAnyOrderAndNothingCarriesOver) {
  // "Model" and "RequestDate" come after "Locations" in the text, yet the place is still asked for
  // model 1 on 2024-06-10, so the settings are read before any place is run.
  Run(R"({"Locations":[{)" POS
      R"("Altitude":1}],"Model":"Other model","RequestDate":"2024-06-10"})");
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].modelId, 1);
  // With no RecordedDate the library's date is the request date.
  EXPECT_EQ(library.calls[0].date, EncodeDate(2024, 6, 10));
  EXPECT_EQ(library.endDates, std::vector<TDateTime>{EncodeDate(2024, 6, 10)});

  // Without "Model" a request is refused, also after one that named a model.
  const char* withoutModel =
      R"({"RequestDate":"2024-07-15","Locations":[{)" POS R"("Altitude":1}]})";
  // The pointer is the root because the missing key belongs to the whole document.
  ExpectRejectedAt(xylor, withoutModel, "");
  // An unknown model is not a rejection: it runs, reports, and asks the library nothing.
  Run(R"({"Model":"Nope"})");
  ExpectRejectedAt(xylor, withoutModel, "");
  // Still the single call from the first request: neither the rejected requests nor the unknown
  // model reached the library.
  EXPECT_EQ(library.calls.size(), 1u);

  // Without "RequestDate" the end date is today, not the earlier request's.
  Run(R"({"Model":"Demo","Locations":[{)" POS R"("Altitude":1}]})");
  // Both the end date and the run date fall back to the fixed clock's day.
  EXPECT_EQ(library.endDates.back(), EncodeDate(2015, 6, 30));
  EXPECT_EQ(library.calls.back().date, EncodeDate(2015, 6, 30));
  // "Demo" is first in the list, so it is model 0 and not the earlier request's model 1.
  EXPECT_EQ(library.calls.back().modelId, 0);

  // A setting given twice has no one meaning.
  ExpectRejectedAt(xylor, R"({"Model":"Demo","Model":"Other model"})", "/Model");
  ExpectRejectedAt(xylor,
                   R"({"Model":"Demo","RequestDate":"2024-07-15","RequestDate":"2024-07-16"})",
                   "/RequestDate");
}

// Shows that a time of day after the date is dropped, leaving the whole day value, and that RD
// goes back to today when the next request has no date.
TEST_F(RequestCore, RequestDateBecomesTheEndDateAndResetsPerRequest) {
  Run(R"({"Model":"Demo","RequestDate":"2024-07-15T08:00:00"})");
  EXPECT_EQ(library.endDates, std::vector<TDateTime>{EncodeDate(2024, 7, 15)});
  EXPECT_EQ(xylor.RD, EncodeDate(2024, 7, 15));
  Run(R"({"Model":"Demo"})");
  EXPECT_EQ(xylor.RD, EncodeDate(2015, 6, 30));  // today on the fixed clock
}

// The values the library must receive for one place; lambda is the longitude and phi the latitude,
// as the AllGiven row shows with 16.6 and 49.2.
struct AskCase {
  const char* name;
  const char* location;
  double lambda;
  double phi;
  TDateTime observationDate;  // 0: none
  // The stage table's value for the place's DevStage, or 0 when the stage is not read or the table
  // has no entry for it.
  double observedG;
  // Compared exactly as a float, so 512.3 in the text must arrive as 512.3f.
  float altitude;
};

class LibraryQuestion : public RequestCore, public ::testing::WithParamInterface<AskCase> {};

const TDateTime kRequestDate = EncodeDate(2024, 7, 15);
const TDateTime kJuly1 = EncodeDate(2024, 7, 1);

// Stage G values: demo stage table (stage 3 = 0.5; 14 lines, so stage 14 is
// its zero last entry). The library runs the year of the observation, or of
// the request date when there is none.
TEST_P(LibraryQuestion, PassesTheLocationsValues) {
  const AskCase& c = GetParam();
  // Every place is sent with the request date 2024-07-15 from REQ, which is the date expected when
  // the row has no observation.
  Run((std::string("{" REQ R"("Locations":[)") + c.location + "]}").c_str());
  ASSERT_EQ(library.calls.size(), 1u);
  const testing::LibraryCall& call = library.calls[0];
  EXPECT_EQ(call.modelId, 0);
  // DOUBLE_EQ allows a few units in the last place, so texts like 1.66e1 still match 16.6.
  EXPECT_DOUBLE_EQ(call.lambda, c.lambda);
  EXPECT_DOUBLE_EQ(call.phi, c.phi);
  EXPECT_EQ(call.observationDate, c.observationDate);
  // The run date is the observation date when there is one, otherwise the request date.
  EXPECT_EQ(call.date, c.observationDate != 0 ? c.observationDate : kRequestDate);
  EXPECT_DOUBLE_EQ(call.observedG, c.observedG);
  EXPECT_EQ(call.altitude, c.altitude);
}

// Latitude 1 and Longitude 2 arrive as phi 1 and lambda 2.
#define AT R"("Latitude":1,"Longitude":2,)"
#define SEEN R"("RecordedDate":"2024-07-01",)"

// Keys are matched without letter case and the first match counts (Latitude 10 beats latitude 20);
// a stage with a fraction, an exponent, a sign or beyond the integer range reads as 0; a stage
// past the table's end gives the zero last entry; and a month without a leading zero means no
// observation.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryQuestion,
    ::testing::Values(
        AskCase{"AllGiven",
                R"({"Latitude":49.2,"Longitude":16.6,"Altitude":512.3,"RecordedDate":"2024-07-01",)"
                R"("DevStage":3})",
                16.6, 49.2, kJuly1, 0.5, 512.3f},
        // No observation, whatever day the machine's clock shows.
        AskCase{"OnlyThePosition", R"({"Latitude":49.5,"Longitude":17})", 17, 49.5, 0, 0, 0},
        AskCase{"StageZeroWithoutDate", "{" AT R"("DevStage":0})", 2, 1, 0, 0, 0},
        AskCase{"KeysWithoutCase",
                R"({"latitude":49.5,"LONGITUDE":17,"recordeddate":"2024-07-01","devstage":5})", 17,
                49.5, kJuly1, 1.0, 0},
        AskCase{"FirstOfTwoEqualKeys", R"({"Latitude":10,"latitude":20,"Longitude":0})", 0, 10, 0,
                0, 0},
        AskCase{"KeyWithAnAccentIsAnotherKey",
                R"({"L\u00e1titude":10,"Lat\u00cdtude":15,"LATITUDE":20,"Longitude":0})", 0, 20, 0,
                0, 0},
        AskCase{"WrongTypesGiveDefaults", "{" AT R"("RecordedDate":20240701,"DevStage":"3"})", 2, 1,
                0, 0, 0},
        AskCase{"StageWithFractionReadsAsZero", "{" AT SEEN R"("DevStage":3.0})", 2, 1, kJuly1, 0,
                0},
        AskCase{"StageWithExponentReadsAsZero", "{" AT SEEN R"("DevStage":3e0})", 2, 1, kJuly1, 0,
                0},
        AskCase{"StageAboveTheTableGivesItsLastEntry", "{" AT SEEN R"("DevStage":1000})", 2, 1,
                kJuly1, 0, 0},
        AskCase{"StageOfTheTablesLastLine", "{" AT SEEN R"("DevStage":13})", 2, 1, kJuly1, 3.0, 0},
        AskCase{"NegativeStageGivesZero", "{" AT SEEN R"("DevStage":-2})", 2, 1, kJuly1, 0, 0},
        AskCase{"MonthWithoutLeadingZeroIsNoObservation", "{" AT R"("RecordedDate":"2024-7-01"})",
                2, 1, 0, 0, 0},
        AskCase{"DateWithTimeOfDay", "{" AT R"("RecordedDate":"2024-07-01T23:59:59Z"})", 2, 1,
                kJuly1, 0, 0},
        AskCase{"NumbersOfAnyLength",
                R"({"Latitude":49.200000000000000000000000001,"Longitude":1.66e1,)" SEEN
                R"("DevStage":3})",
                16.6, 49.2, kJuly1, 0.5, 0},
        AskCase{"TinyNumbersAreZero", R"({"Latitude":1e-400,"Longitude":0,"Altitude":-1e-50})", 0,
                0, 0, 0, 0},
        AskCase{"StageBeyondIntegersReadsAsZero", "{" AT R"("DevStage":4294967299})", 2, 1, 0, 0,
                0},
        AskCase{"IpsTypographusIsComputed",
                R"({"Species":"Ips typographus","Latitude":1,"Longitude":2})", 2, 1, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A place the client must complete: a position that is missing would be
// answered for the equator, a stage without its date as seen today.
TEST_F(RequestCore, IncompletePlacesAreRejected) {
  // Each pair is a single place and the pointer where it must be rejected; an empty place is
  // rejected at Latitude, the first missing position, and a DevStage whose RecordedDate is
  // missing, null or malformed is rejected at the DevStage key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Longitude":16.6})", "/Locations/0/Latitude"},
      {R"({"Latitude":49.2})", "/Locations/0/Longitude"},
      {R"({})", "/Locations/0/Latitude"},
      {"{" AT R"("DevStage":3})", "/Locations/0/DevStage"},
      {"{" AT R"("DevStage":3,"RecordedDate":"2024-7-01"})", "/Locations/0/DevStage"},
      {"{" AT R"("DevStage":3,"RecordedDate":null})", "/Locations/0/DevStage"}};
  // Each rejection is checked on the same processor, so an earlier rejection must not change how
  // the next request is read.
  for (const auto& [location, pointer] : cases) {
    const std::string request = std::string("{" REQ R"("Locations":[)") + location + "]}";
    ExpectRejectedAt(xylor, request.c_str(), pointer);
  }
  // Incomplete places are caught before the library is asked.
  EXPECT_TRUE(library.calls.empty());
}

TEST_F(RequestCore, WrongStructureIsRejected) {
  // A RequestDate that is not a "YYYY-MM-DD" string or not a real day, Locations that is not an
  // array, a place that is not an object, and a root that is not an object are each rejected at
  // the offending value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Model":"Demo","RequestDate":"soon","Locations":[{}]})", "/RequestDate"},
      {R"({"Model":"Demo","RequestDate":20240715})", "/RequestDate"},
      {R"({"Model":"Demo","RequestDate":"2024-02-30"})", "/RequestDate"},
      {R"({"Model":"Demo","Locations":{"Latitude":1}})", "/Locations"},
      {R"({"Model":"Demo","Locations":5})", "/Locations"},
      {R"({"Model":"Demo","Locations":[{)" AT R"("a":1},7]})", "/Locations/1"},
      {"[1,2]", ""},
      {R"("text")", ""},
      {"null", ""}};
  for (const auto& [request, pointer] : cases) {
    ExpectRejectedAt(xylor, request, pointer);
  }
}

// A run over a year the model has no weather for answers -1 without a date:
// no "not yet swarmed" answer, the file is rejected at the place.
TEST_F(RequestCore, YearWithoutWeatherIsRejected) {
  library.answer = FakeAnswer().Result(-1.0).Predicted(-1.0).NoDates();
  // Rejected at place 0 although place 1 is empty and would itself be rejected at its Latitude, so
  // place 0 is run before place 1 is checked.
  ExpectRejectedAt(xylor, R"({"Model":"Demo","Locations":[{)" AT R"("Altitude":300},{}]})",
                   "/Locations/0");
}

// A binding that knows the model's weather refuses a year without any, also
// for a date before the start day (whose run reads no weather and would
// answer -1 with a date), and names the year the library would run: the
// observation's, or the request date's when it is earlier.
TEST_F(RequestCore, YearWithoutWeatherIsRejectedWhateverTheDay) {
  library.hasWeather = false;
  // The observation on 2030-08-01 is earlier than the request date of 2031-03-31, so 2030 is the
  // year that must be checked and named.
  const char* request = R"({"Model":"Demo","RequestDate":"2031-03-31","Locations":[{)" AT
                        R"("Altitude":300,"RecordedDate":"2030-08-01","DevStage":1}]})";
  ASSERT_TRUE(xylor.ParseRequest(QByteArray(request)));
  try {
    xylor.ExtractRequest();
    ADD_FAILURE() << "not rejected";
  } catch (const RequestRejected& e) {
    EXPECT_EQ(e.pointer(), QStringLiteral("/Locations/0"));
    EXPECT_EQ(e.kind(), RequestRejected::Kind::OutOfRange);
    EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("year 2030"))) << e.what();
  }
  // The weather question is asked once, for 2030, and no model run follows it.
  EXPECT_EQ(library.weatherYears, std::vector<int>{2030});
  EXPECT_TRUE(library.calls.empty());

  // A year with weather is run as before.
  library.hasWeather = true;
  // No RecordedDate, so the year checked is that of the request date, 2024.
  Run(R"({"Model":"Demo","RequestDate":"2024-03-01","Locations":[{)" AT R"("Altitude":300}]})");
  EXPECT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.weatherYears.back(), 2024);
}

// A key given twice anywhere has no one meaning (JSON readers differ on
// which counts): the request is refused with the pointer of the repeat.
// Keys that differ in letter case are different keys.
TEST_F(RequestCore, RepeatedKeysAreRejectedWhereTheyRepeat) {
  // The fourth row shows the pointer escaping of JSON Pointer: "~" becomes "~0" and "/" becomes
  // "~1", so the key "a/b~" appears as "a~1b~0". The last row repeats a key after sixteen others
  // and is still found.
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"({"Model":"Demo","Model":"Other model"})", "/Model"},
      {R"({"Model":"Demo","Locations":[{)" AT R"("Latitude":10}]})", "/Locations/0/Latitude"},
      {R"({"Model":"Demo","Locations":[{)" AT R"("a":1}],"Locations":[{)" AT R"("b":2}]})",
       "/Locations"},
      {R"({"Model":"Demo","Extra":{"k":[{"a/b~":1,"a/b~":2}]}})", "/Extra/k/0/a~1b~0"},
      {R"({"Model":"Demo","Locations":[{)" AT
       R"("p01":1,"p02":1,"p03":1,"p04":1,"p05":1,"p06":1,"p07":1,"p08":1,)"
       R"("p09":1,"p10":1,"p11":1,"p12":1,"p13":1,"p14":1,"p15":1,"p16":1,"p03":2}]})",
       "/Locations/0/p03"}};
  for (const auto& [request, pointer] : cases) {
    ExpectRejectedAt(xylor, request, pointer);
  }
  // Every repeat is refused before any place reaches the library.
  EXPECT_TRUE(library.calls.empty());
  // "Latitude" and "latitude" differ only in letter case, so they are not a repeat and the place
  // is run.
  Run(R"({"Model":"Demo","RequestDate":"2024-07-15","Locations":[{"Latitude":1,"latitude":2,)"
      R"("Longitude":2}]})");
  EXPECT_EQ(library.calls.size(), 1u);
}

// A listed model that cannot be loaded is the installation's failure, never
// a result equal to the request.
TEST_F(RequestCore, ModelThatCannotBeLoadedIsAnOperationalFailure) {
  // "Broken" is matched as a model, but it fails to load; that is an OperationalFailure, not a
  // rejection of the request.
  ASSERT_TRUE(xylor.ParseRequest(QByteArray(R"({"Model":"Broken","Locations":[{}]})")));
  EXPECT_THROW(xylor.ExtractRequest(), OperationalFailure);
  EXPECT_TRUE(library.calls.empty());
}

TEST_F(RequestCore, TextsThatAreNotJsonAreNotRead) {
  // 600 levels of nesting are refused while 100 are read, so the parser's depth limit lies
  // somewhere between the two.
  const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
  const QByteArray shallow = QByteArray(100, '[') + QByteArray(100, ']');
  // Each text is not valid JSON: empty, unterminated, a bare word, trailing text, a trailing
  // comma, a string with bytes that are not valid UTF-8, and nesting that is too deep.
  for (const QByteArray& text :
       {QByteArray(), QByteArray("{"), QByteArray("abc"), QByteArray("{} x"),
        QByteArray("{\"a\":1,}"), QByteArray("{\"a\":\"\xC3\x28\"}"), deep}) {
    SCOPED_TRACE(text.left(40).toStdString());
    QString why;
    // The second argument receives the reason, which must not be empty on failure.
    EXPECT_FALSE(xylor.ParseRequest(text, &why));
    EXPECT_FALSE(why.isEmpty());
    // A failed parse leaves no document behind to be extracted.
    EXPECT_TRUE(xylor.JSONxylor.IsNull());
  }
  EXPECT_TRUE(xylor.ParseRequest(shallow));
  // The shallow text is already compact, so the untouched document gives back the same bytes.
  EXPECT_EQ(xylor.ResultText(), shallow);
}

// Escape sequences are decoded and written in the writer's own form. Integers too long for a
// double, exponents beyond its range, trailing zeros and -0 all keep their original text. "dup"
// and "Dup" are distinct keys, and a nested "Locations" is not read as places.
TEST_F(RequestCore, UntouchedValuesComeBackAsRead) {
  // Escapes are decoded and written in the writer's form; numbers keep their
  // text, whatever a double could hold of them.
  const char* request =
      R"({"Model":"Demo","RequestDate":"2024-07-15","s":"a\"b\\c\u00e9\n","big":18446744073709551615,"neg":-9223372036854775808,)"
      R"("d":0.1,"e":1.5e-7,"dup":1,"Dup":2,"nested":{"Locations":5},"id":99999999999999999999,)"
      R"("huge":1e400,"tiny":-1E-400,"fixed":1.50,"zero":-0,"exp":1e+02,)"
      R"("Locations":[{"Latitude":49.20,"Longitude":16.6000,"Altitude":300.0,"Id":12345678901234567890}]})";
  const std::string expected =
      "{\"Model\":\"Demo\",\"RequestDate\":\"2024-07-15\",\"s\":\"a\\\"b\\\\c\xC3\xA9\\n\",\"big\":"
      "18446744073709551615,"
      "\"neg\":-9223372036854775808,\"d\":0.1,\"e\":1.5e-7,\"dup\":1,\"Dup\":2,"
      "\"nested\":{\"Locations\":5},\"id\":99999999999999999999,\"huge\":1e400,\"tiny\":-1E-400,"
      "\"fixed\":1.50,\"zero\":-0,\"exp\":1e+02,\"Locations\":[{\"Latitude\":49.20,"
      "\"Longitude\":16.6000,\"Altitude\":300.0,\"Id\":12345678901234567890,"
      "\"DevStageIndex\":0.75,\"DevStageDate\":\"2024-07-15\",\"PredictedDevStageIndex\":1.0,"
      "\"PredictedDevStageDate\":\"2024-07-25\",\"DevelopmentTerminated\":false}]}";
  EXPECT_EQ(Run(request), expected);
  ASSERT_EQ(library.calls.size(), 1u);
  // "49.20" is read as exactly 49.2 even though it is written back as "49.20".
  EXPECT_EQ(library.calls[0].phi, 49.2);
  EXPECT_EQ(library.calls[0].altitude, 300.0f);
}

// Positions no place has, or given as text, reject the file at the value;
// the library is not asked.
TEST_F(RequestCore, PositionsOutOfRangeOrNotNumbersAreRejected) {
  // Each pair is a single place that must be rejected. Latitudes beyond ±90, altitudes above the
  // limit or outside the float range (1e39, -4e38), numbers that overflow a double, and positions
  // given as text or null are all refused at the value. The pointer keeps the key exactly as
  // written, as "LATITUDE" shows.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Latitude":1e400,"DevStageIndex":0})", "/Locations/0/Latitude"},
      {R"({"Latitude":95})", "/Locations/0/Latitude"},
      {R"({"LATITUDE":-90.5})", "/Locations/0/LATITUDE"},
      {R"({"Latitude":"49.1"})", "/Locations/0/Latitude"},
      {R"({"Latitude":1,"Longitude":-1e999,"DevStageIndex":0})", "/Locations/0/Longitude"},
      {R"({"Latitude":1,"Longitude":null})", "/Locations/0/Longitude"},
      {"{" AT R"("Altitude":12000})", "/Locations/0/Altitude"},
      {"{" AT R"("Altitude":1e39,"DevStageIndex":0})", "/Locations/0/Altitude"},
      {"{" AT R"("Altitude":-4e38,"DevStageIndex":0})", "/Locations/0/Altitude"},
      {"{" AT R"("Altitude":"300"})", "/Locations/0/Altitude"}};
  for (const auto& [location, pointer] : cases) {
    const std::string request = std::string("{" REQ R"("Locations":[)") + location + "]}";
    ExpectRejectedAt(xylor, request.c_str(), pointer);
  }
  EXPECT_TRUE(library.calls.empty());
  // The limits themselves are places.
  ASSERT_TRUE(xylor.ParseRequest(QByteArray(
      R"({"Model":"Demo","Locations":[{"Latitude":-90,"Longitude":360,"Altitude":9000}]})")));
  // Not wrapped in a check: a rejection at the limits -90, 360 and 9000 throws and fails the test.
  xylor.ExtractRequest();
  EXPECT_EQ(library.calls.size(), 1u);
}

// DeQuotted removes one pair of surrounding quotes and leaves unquoted text unchanged; a lone
// quote or a leading quote without a closing one leaves an empty text.
TEST(TextHelpers, QuotesNumbersAndDates) {
  const struct {
    const char* in;
    const char* out;
  } quotes[] = {{"\"abc\"", "abc"}, {"abc", "abc"}, {"\"", ""}, {"\"a", ""}, {"", ""}};
  for (const auto& q : quotes) {
    QString text = QString::fromUtf8(q.in);
    DeQuotted(text);
    EXPECT_EQ(text, QString::fromUtf8(q.out)) << q.in;
  }
  // IntToStrEx pads with zeros up to the width and never cuts a longer number; a width of 0 adds
  // no padding.
  EXPECT_EQ(IntToStrEx(7, 3), QStringLiteral("007"));
  EXPECT_EQ(IntToStrEx(1234, 2), QStringLiteral("1234"));
  EXPECT_EQ(IntToStrEx(65535, 0), QStringLiteral("65535"));
  EXPECT_EQ(DateToStrEx(EncodeDate(2015, 6, 30), u'-'), QStringLiteral("2015-06-30"));
  // The fraction 0.75 (a time of day) is ignored, and year 999 is written without padding to four
  // digits.
  EXPECT_EQ(DateToStrEx(EncodeDate(999, 1, 2) + 0.75, u'_'), QStringLiteral("999_01_02"));
}

// jsonStrToDate reads fixed positions: the year from 0-3, the month from 5-6 and the day from 8-9;
// the separators and anything after position 10 are ignored. A sign, a space, a missing digit,
// year 0 or a day the month lacks throws EConvertError.
TEST(TextHelpers, JsonDateReading) {
  const struct {
    const char* text;
    TDateTime date;  // 0: a conversion error
  } cases[] = {
      {"2015-06-30", EncodeDate(2015, 6, 30)},
      {"2015/06/30", EncodeDate(2015, 6, 30)},  // positions 5 and 8 are not looked at
      {"2015-06-30 and more", EncodeDate(2015, 6, 30)},
      {"2024-02-29", EncodeDate(2024, 2, 29)},
      {"0999-01-02", EncodeDate(999, 1, 2)},
      {"2015-6-30", 0},
      {"2015-06-3", 0},
      {"2023-02-29", 0},
      {"2015-13-01", 0},
      {"0000-01-01", 0},
      {"+015-06-30", 0},
      {"2015-06- 3", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 0 serves as the mark for expecting an error, since no valid date in the table encodes to it.
    if (c.date == 0) {
      EXPECT_THROW(jsonStrToDate(QString::fromUtf8(c.text)), EConvertError);
    } else {
      EXPECT_EQ(jsonStrToDate(QString::fromUtf8(c.text)), c.date);
    }
  }
}

// Each test writes its table into a fresh temporary directory. The QFile in Write is closed by its
// destructor when Write returns, so the text is on disk before LoadStageG reads it.
class StageTable : public ::testing::Test {
 protected:
  QString Write(const QByteArray& text) {
    const QString path = dir.filePath(QStringLiteral("ips_stages.txt"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  QTemporaryDir dir;
  FakeLibrary library;
  JsonRequestProcessor xylor{library};
};

// Lines are "stage=value;label". A table of N lines gives N+1 entries and fills only stages 1 to
// N-1: here 3 lines give 4 entries, the "3=2.0" line is not read, and stage 3 and any stage past
// the end give 0.
TEST_F(StageTable, ReadsStagesOneToLinesMinusOne) {
  // Three lines fill stages 1 and 2; the line of stage 3 is not read, and the
  // order of the lines does not matter.
  xylor.LoadStageG(Write("2=1.0;b\n3=2.0;c\n1=0.25;a\n"));
  EXPECT_EQ(xylor.StageG, (std::vector<double>{0, 0.25, 1.0, 0}));
  EXPECT_EQ(xylor.StageToG(2), 1.0);
  EXPECT_EQ(xylor.StageToG(3), 0.0);
  EXPECT_EQ(xylor.StageToG(99), 0.0);

  // The demo table has 14 lines, so it gives 15 entries, and the last one, stage 14, is 0.
  xylor.LoadStageG(kDemoStages);
  ASSERT_EQ(xylor.StageG.size(), 15u);
  for (int stage : {0, 1, 2, 5, 13, 14}) {
    SCOPED_TRACE(stage);
    // Indexed by stage; only the stages in the loop are checked, so the other entries are not
    // asserted here.
    const double expected[] = {0, 0, 0.25, 0, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 3.0, 0};
    EXPECT_DOUBLE_EQ(xylor.StageToG(stage), expected[stage]);
  }
}

// The Czech locale uses a comma as its decimal separator, yet "0.25" and "1.5" are still read as
// numbers. The "3=x" line is the third of three, so it is never read and raises no error.
TEST_F(StageTable, PointIsTheDecimalSeparatorInEveryLocale) {
  QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  UseDecimalSeparator();
  xylor.LoadStageG(Write("1=0.25;a\n2=1.5;b\n3=x\n"));
  // Restoring the C locale before the checks keeps the locale change from reaching later tests.
  QLocale::setDefault(QLocale::c());
  UseDecimalSeparator();
  EXPECT_DOUBLE_EQ(xylor.StageToG(1), 0.25);
  EXPECT_DOUBLE_EQ(xylor.StageToG(2), 1.5);
}

TEST_F(StageTable, BadTablesAreErrors) {
  EXPECT_THROW(xylor.LoadStageG(dir.filePath(QStringLiteral("missing.txt"))), std::runtime_error);
  // Only stage 1 is read from a two-line table, and its value "half" is not a number, so loading
  // throws EConvertError.
  EXPECT_THROW(xylor.LoadStageG(Write("1=half;a\n2=1;b\n")), EConvertError);
}

}  // namespace
}  // namespace xylor

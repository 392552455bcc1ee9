#include "json_processor/json_request.h"

#include "common/model_list.h"
#include "common/number_text.h"
#include "common/omk_common.h"
#include "common/qdate_values.h"
#include "common/settings_list.h"
#include "json_processor/json_text.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace xylor {
namespace {

const QString kModel = QStringLiteral("\"Model\"");
const QString kCoordinateSystem = QStringLiteral("\"CoordinateSystem\"");
const QString kRequestDate = QStringLiteral("\"RequestDate\"");
const QString kLocations = QStringLiteral("\"Locations\"");
// Location keys (matched without letter case).
constexpr std::string_view kSpecies = "Species";
constexpr std::string_view kLatitude = "Latitude";
constexpr std::string_view kLongitude = "Longitude";
constexpr std::string_view kAltitude = "Altitude";
constexpr std::string_view kRecordedDate = "RecordedDate";
constexpr std::string_view kDevStage = "DevStage";
constexpr std::string_view kDevStageIndex = "DevStageIndex";
constexpr std::string_view kDevStageDate = "DevStageDate";
constexpr std::string_view kPredictedIndex = "PredictedDevStageIndex";
constexpr std::string_view kPredictedDate = "PredictedDevStageDate";
constexpr std::string_view kTerminated = "DevelopmentTerminated";
constexpr std::string_view kUnanswered = "Unanswered";

QString Utf8(const rapidjson::Value& string) {
  return QString::fromUtf8(string.GetString(), string.GetStringLength());
}

// A key in its JSON text form, quotes included.
QString KeyText(const rapidjson::Value& name) {
  return QLatin1Char('"') + Utf8(name) + QLatin1Char('"');
}

QString Quoted(std::string_view key) {
  return QLatin1Char('"') + QLatin1String(key) + QLatin1Char('"');
}

bool IsAscii(const rapidjson::Value& name) {
  const char* text = name.GetString();
  const rapidjson::SizeType length = name.GetStringLength();
  for (rapidjson::SizeType i = 0; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0x80) != 0) {
      return false;
    }
  }
  return true;
}

// Whether a member name is the (ASCII) key, letter case aside. Every place
// asks this a dozen times, so the names of a place whose names are all ASCII
// are compared byte by byte; other names as Unicode text without case, as keys
// have always been matched.
bool SameKey(const rapidjson::Value& name, std::string_view key, bool asciiNames) {
  if (!asciiNames && !IsAscii(name)) {
    return Utf8(name).compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
  }
  const rapidjson::SizeType length = name.GetStringLength();
  if (length != key.size()) {
    return false;
  }
  const char* text = name.GetString();
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (rapidjson::SizeType i = 0; i < length; ++i) {
    if (lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  return true;
}

// A top-level value as text: a string's content, anything else its JSON text.
QString ValueText(const rapidjson::Value& value) {
  if (json::IsText(value)) {
    return Utf8(value);
  }
  QString text = QString::fromUtf8(json::Write(value));
  DeQuotted(text);
  return text;
}

// A key as a JSON pointer token ("~" and "/" escaped).
std::string PointerToken(std::string_view key) {
  std::string token;
  for (const char c : key) {
    token += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
  }
  return token;
}

// Finds a key that repeats an earlier key of its object, anywhere in the
// value; `path` receives the pointer tokens down to it, outermost first.
bool FindDuplicateKey(const rapidjson::Value& value, std::vector<std::string>& path) {
  if (value.IsObject()) {
    const rapidjson::SizeType n = value.MemberCount();
    auto name = [&](rapidjson::SizeType i) {
      const rapidjson::Value& key = (value.MemberBegin() + i)->name;
      return std::string_view(key.GetString(), key.GetStringLength());
    };
    // Places have a handful of keys: comparing them pairwise is cheaper
    // than hashing; a large object gets a set.
    std::unordered_set<std::string_view> seen;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      bool repeated = false;
      if (n <= 16) {
        for (rapidjson::SizeType j = 0; j < i && !repeated; ++j) {
          repeated = name(j) == name(i);
        }
      } else {
        repeated = !seen.insert(name(i)).second;
      }
      if (repeated) {
        path.push_back(PointerToken(name(i)));
        return true;
      }
    }
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      if (FindDuplicateKey((value.MemberBegin() + i)->value, path)) {
        path.insert(path.begin(), PointerToken(name(i)));
        return true;
      }
    }
  } else if (value.IsArray()) {
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      if (FindDuplicateKey(value[i], path)) {
        path.insert(path.begin(), std::to_string(i));
        return true;
      }
    }
  }
  return false;
}

bool AllDigits(const QString& text) {
  for (QChar c : text) {
    if (c < u'0' || c > u'9') {
      return false;
    }
  }
  return !text.isEmpty();
}

}  // namespace

void DeQuotted(QString& text) {
  if (text.startsWith(QLatin1Char('"'))) {
    text = text.mid(1, text.size() - 2);
  }
}

QString IntToStrEx(uint16_t value, int width) {
  return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString DateToStrEx(TDateTime date, QChar separator) {
  const CalendarDate d = DecodeDate(date);
  return QString::number(d.year) + separator + IntToStrEx(static_cast<uint16_t>(d.month), 2) +
         separator + IntToStrEx(static_cast<uint16_t>(d.day), 2);
}

TDateTime jsonStrToDate(const QString& text) {
  const QString year = text.mid(0, 4);
  const QString month = text.mid(5, 2);
  const QString day = text.mid(8, 2);
  if (text.size() >= 10 && AllDigits(year) && AllDigits(month) && AllDigits(day)) {
    const int y = year.toInt();
    const int m = month.toInt();
    const int d = day.toInt();
    if (y >= 1 && IsValidDate(y, m, d)) {
      return EncodeDate(y, m, d);
    }
  }
  throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text).toStdString());
}

TDateTime JsonRequestProcessor::Today() const {
  return DateValueOf(Now().date());
}

bool JsonRequestProcessor::ParseRequest(const QByteArray& bytes, QString* why) {
  auto fail = [&](const QString& reason) {
    JSONxylor.SetNull();
    if (why) {
      *why = reason;
    }
    return false;
  };
  if (bytes.size() > kMaxRequestBytes) {
    return fail(QStringLiteral("larger than %1 bytes").arg(kMaxRequestBytes));
  }
  const char* text = bytes.constData();
  size_t size = static_cast<size_t>(bytes.size());
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text += 3;
    size -= 3;
  }
  // A fresh document each time, so the memory of the previous request goes.
  rapidjson::Document document;
  QString reason;
  if (!json::Read(text, size, kMaxDepth, document, &reason)) {
    return fail(reason);
  }
  JSONxylor.Swap(document);
  return true;
}

void JsonRequestProcessor::ExtractRequest() {
  RD = Today();
  PlaceCount = 0;
  Unanswered.clear();
  // Each request is read on its own: nothing of an earlier file's model,
  // coordinate system or date may answer this one.
  ModelName.clear();
  ModelID = -1;
  CoordinateSystem.clear();
  if (!JSONxylor.IsObject()) {
    throw RequestRejected(QString(), QStringLiteral("The request is not a JSON object"));
  }
  // The request's settings hold for all its places whatever the order of the
  // keys (tools that sort keys put "Locations" before "Model"), so they are
  // all read before any place is answered.
  const rapidjson::Value* model = nullptr;
  const rapidjson::Value* coordinateSystem = nullptr;
  const rapidjson::Value* requestDate = nullptr;
  std::vector<rapidjson::Value*> locations;
  // A key given twice has no one meaning: JSON readers differ on which one
  // counts (Python and JavaScript take the last), so the request is refused
  // rather than answered for a value the client did not mean.
  std::vector<std::string> path;
  if (FindDuplicateKey(JSONxylor, path)) {
    std::string pointer;
    for (const std::string& token : path) {
      pointer += '/' + token;
    }
    throw RequestRejected(
        QString::fromStdString(pointer),
        QStringLiteral("\"%1\" is given twice").arg(QString::fromStdString(path.back())));
  }
  // Indexed: RapidJSON's member iterators are ambiguous to C++20 comparison
  // rewriting.
  for (rapidjson::SizeType i = 0; i < JSONxylor.MemberCount(); ++i) {
    auto& pair = *(JSONxylor.MemberBegin() + i);
    const QString key = KeyText(pair.name);
    if (key == kModel) {
      model = &pair.value;
    } else if (key == kCoordinateSystem) {
      coordinateSystem = &pair.value;
    } else if (key == kRequestDate) {
      requestDate = &pair.value;
    } else if (key == kLocations) {
      if (!pair.value.IsArray()) {
        throw RequestRejected(QStringLiteral("/Locations"),
                              QStringLiteral("\"Locations\" is not an array"));
      }
      locations.push_back(&pair.value);
    }
  }
  if (model == nullptr) {
    throw RequestRejected(QString(), QStringLiteral("The request names no \"Model\""));
  }
  if (requestDate != nullptr) {
    try {
      RD = jsonStrToDate(ValueText(*requestDate));
    } catch (const EConvertError& e) {
      throw RequestRejected(QStringLiteral("/RequestDate"), QString::fromStdString(e.what()));
    }
  }

  ModelName = ValueText(*model);
  ModelID = FindModelId(ModelList, ModelName);
  if (ModelID < 0) {
    Report << QStringLiteral("Model \"%1\" was not found!").arg(ModelName);
    Unanswered << QStringLiteral("/Model: \"%1\" was not found").arg(ModelName);
    MarkUnanswered(locations, QStringLiteral("model \"%1\" was not found").arg(ModelName));
    return;
  }
  // Without "RequestDate" the end date is today, as for the first request
  // after start-up.
  if (QString why; !runner_.Prepare(ModelID, RD, &why)) {
    // A listed model is the installation's: every later request for it
    // would fail the same way.
    QString line = QStringLiteral("Cannot initialize model \"%1\"").arg(ModelName);
    Report << line;
    if (!why.isEmpty()) {
      line += QStringLiteral(": ") + why;
    }
    throw OperationalFailure(line.toStdString());
  }
  if (coordinateSystem != nullptr) {
    CoordinateSystem = ValueText(*coordinateSystem);
    if (CoordinateSystem != QStringLiteral("WGS 84")) {
      Report << QStringLiteral("Unsupported coordinate system \"%1\"").arg(CoordinateSystem);
      Unanswered
          << QStringLiteral("/CoordinateSystem: \"%1\" is not supported").arg(CoordinateSystem);
      MarkUnanswered(
          locations,
          QStringLiteral("coordinate system \"%1\" is not supported").arg(CoordinateSystem));
      return;
    }
  }
  for (rapidjson::Value* places : locations) {
    ProcessLocations(*places);
  }
}

void JsonRequestProcessor::MarkUnanswered(const std::vector<rapidjson::Value*>& locations,
                                          const QString& reason) {
  for (rapidjson::Value* places : locations) {
    for (rapidjson::SizeType i = 0; i < places->Size(); ++i) {
      if ((*places)[i].IsObject()) {
        SelectLocation((*places)[i]);
        SetUnanswered(reason);
      }
    }
  }
}

void JsonRequestProcessor::ProcessLocations(rapidjson::Value& locations) {
  PlaceCount += static_cast<int>(locations.Size());
  for (rapidjson::SizeType i = 0; i < locations.Size(); ++i) {
    const QString pointer = QStringLiteral("/Locations/%1").arg(i);
    if (!locations[i].IsObject()) {
      throw RequestRejected(pointer,
                            QStringLiteral("An element of \"Locations\" is not an object"));
    }
    ProcessLocation(locations[i], pointer);
  }
  Report << QStringLiteral("Total point count ") + QString::number(locations.Size());
}

std::optional<double> JsonRequestProcessor::PositionValue(std::string_view key,
                                                          const QString& pointer, double limit) {
  const auto* pair = JSONPairByName(key);
  if (pair == nullptr) {
    return std::nullopt;
  }
  // A string such as "49.1" is refused rather than read as 0: the client's
  // mistake must not become an answer for another place.
  const auto where = [&] { return pointer + QLatin1Char('/') + Utf8(pair->name); };
  const std::optional<double> value = json::ToDouble(pair->value);
  if (!value) {
    throw RequestRejected(where(), QStringLiteral("%1 is not a number").arg(Quoted(key)));
  }
  if (!std::isfinite(*value) || std::fabs(*value) > limit) {
    throw RequestRejected(where(),
                          QStringLiteral("%1 %2 is out of range (-%3 to %3)")
                              .arg(Quoted(key), QString::fromUtf8(json::NumberText(pair->value)))
                              .arg(limit),
                          RequestRejected::Kind::OutOfRange);
  }
  return value;
}

void JsonRequestProcessor::SelectLocation(rapidjson::Value& location) {
  location_ = &location;
  locationMembers_ = location.MemberCount();
  asciiNames_ = std::all_of(location.MemberBegin(), location.MemberEnd(),
                            [](const auto& pair) { return IsAscii(pair.name); });
}

void JsonRequestProcessor::SetUnanswered(const QString& reason) {
  const QByteArray text = reason.toUtf8();
  SetByName(kUnanswered,
            rapidjson::Value(text.constData(), static_cast<rapidjson::SizeType>(text.size()),
                             JSONxylor.GetAllocator()));
}

void JsonRequestProcessor::ProcessLocation(rapidjson::Value& location, const QString& pointer) {
  SelectLocation(location);
  // The placeholders of a place without an answer stay; this key tells the
  // client that they are no answer.
  auto unanswered = [&](const QString& reason) {
    Unanswered << pointer + QStringLiteral(": ") + reason;
    SetUnanswered(reason);
  };

  const QString species = StrByName(kSpecies);
  if (!species.isEmpty() && species != QStringLiteral("Ips typographus")) {
    unanswered(QStringLiteral("species \"%1\" is not modelled").arg(species));
    return;
  }
  // The limits the model library accepts; a place beyond them is the
  // client's error, told with its pointer. A missing coordinate would be
  // answered for the equator or the prime meridian.
  auto required = [&](std::string_view key, double limit) {
    const std::optional<double> value = PositionValue(key, pointer, limit);
    if (!value) {
      throw RequestRejected(pointer + QLatin1Char('/') + QLatin1String(key),
                            QStringLiteral("%1 is missing").arg(Quoted(key)));
    }
    return *value;
  };
  const double latitude = required(kLatitude, 90);
  const double longitude = required(kLongitude, 360);
  const std::optional<double> altitudeGiven = PositionValue(kAltitude, pointer, kMaxAltitude);
  // No readable date, no observation: the run is the model's own, on the
  // request date, whatever day the machine's clock shows.
  const std::optional<TDateTime> recordedDate = DateByName(kRecordedDate);
  const int devStage = IntByName(kDevStage);
  if (!recordedDate && devStage != 0) {
    throw RequestRejected(pointer + QStringLiteral("/DevStage"),
                          QStringLiteral("\"DevStage\" %1 is given without a readable "
                                         "\"RecordedDate\" (YYYY-MM-DD)")
                              .arg(devStage));
  }
  PlaceQuery query;
  query.longitude = longitude;
  query.latitude = latitude;
  query.date = recordedDate.value_or(RD);
  query.observationDate = recordedDate.value_or(0.0);
  query.observedG = StageToG(devStage);
  if (altitudeGiven) {
    query.altitude = static_cast<float>(*altitudeGiven);
  }
  query.endDate = RD;
  const PlaceAnswer answer = runner_.Run(ModelID, query);

  // A failed run (refused input, database or weather error) ends the file as a
  // conversion error does; only a missing model is a place without an answer.
  switch (answer.status) {
    case PlaceAnswer::Status::Answered:
      break;
    case PlaceAnswer::Status::Refused:
      throw RequestRejected(pointer, QString::fromStdString(answer.reason),
                            RequestRejected::Kind::OutOfRange);
    case PlaceAnswer::Status::NoWeather: {
      // The year the library runs: that of the earlier of the date and the
      // end date.
      const int year = DecodeDate(std::min(query.date, RD)).year;
      throw RequestRejected(
          pointer,
          QStringLiteral("No weather for the year %1 in model \"%2\"").arg(year).arg(ModelName),
          RequestRejected::Kind::OutOfRange);
    }
    case PlaceAnswer::Status::NoModel:
      unanswered(QStringLiteral("no model"));
      return;
    case PlaceAnswer::Status::Failed:
      throw OperationalFailure(QStringLiteral("Model \"%1\": %2")
                                   .arg(ModelName, QString::fromStdString(answer.reason))
                                   .toStdString());
  }
  // No answer (this also keeps values JSON cannot hold out of the document).
  if (!answer.altitude || !std::isfinite(*answer.altitude)) {
    unanswered(QStringLiteral("no altitude for the place"));
    return;
  }
  if (!std::isfinite(answer.index) || !std::isfinite(answer.prognosisValue)) {
    unanswered(QStringLiteral("no finite answer"));
    return;
  }
  rapidjson::Document::AllocatorType& allocator = JSONxylor.GetAllocator();
  auto dateText = [&](TDateTime d) {
    const QByteArray text = DateToStrEx(d, QLatin1Char('-')).toUtf8();
    return rapidjson::Value(text.constData(), static_cast<rapidjson::SizeType>(text.size()),
                            allocator);
  };
  if (*answer.altitude != static_cast<float>(altitudeGiven.value_or(0.0))) {
    SetByName(kAltitude, rapidjson::Value(FloatAsWritten(*answer.altitude)));
  }
  SetByName(kDevStageIndex, rapidjson::Value(answer.index));
  if (answer.indexDate > 0 && std::isfinite(answer.indexDate)) {
    SetByName(kDevStageDate, dateText(answer.indexDate));
  }
  SetByName(kPredictedIndex, rapidjson::Value(answer.prognosisValue));
  if (answer.prognosisDate > 0 && std::isfinite(answer.prognosisDate)) {
    SetByName(kPredictedDate, dateText(answer.prognosisDate));
  }
  SetByName(kTerminated, rapidjson::Value(answer.terminated));
  // A result sent again as a request: its old mark would deny this answer.
  if (const auto* pair = JSONPairByName(kUnanswered)) {
    location.EraseMember(location.MemberBegin() + (pair - &*location.MemberBegin()));
  }
}

ModelLibraryBinding& JsonRequestProcessor::Library() {
  if (!exports_) {
    throw std::logic_error("the request core runs without the library's C exports");
  }
  return exports_->Library();
}

QByteArray JsonRequestProcessor::ResultText() const {
  return json::Write(JSONxylor);
}

void JsonRequestProcessor::LoadStageG(const QString& path) {
  KeyValueList lines;
  QString error;
  if (!lines.LoadFromFile(path, &error)) {
    throw std::runtime_error(error.toStdString());
  }
  const qsizetype n = lines.Count();
  StageG.assign(static_cast<size_t>(n) + 1, 0.0);
  for (qsizetype i = 1; i < n; ++i) {
    const QString value = lines.Value(QString::number(i));
    if (!value.isEmpty()) {
      StageG[static_cast<size_t>(i)] = OMKStrToFloat(value.section(QLatin1Char(';'), 0, 0));
    }
  }
}

double JsonRequestProcessor::StageToG(int stage) const {
  if (StageG.empty() || stage < 0) {
    return 0;
  }
  const size_t index = std::min(static_cast<size_t>(stage), StageG.size() - 1);
  return StageG[index];
}

rapidjson::Value::Member* JsonRequestProcessor::JSONPairByName(std::string_view key) {
  // The pairs the location came with; the first of them counts.
  for (rapidjson::SizeType i = 0; i < locationMembers_; ++i) {
    rapidjson::Value::Member& pair = *(location_->MemberBegin() + i);
    if (SameKey(pair.name, key, asciiNames_)) {
      return &pair;
    }
  }
  return nullptr;
}

QString JsonRequestProcessor::StrByName(std::string_view key) {
  const auto* pair = JSONPairByName(key);
  return pair != nullptr && json::IsText(pair->value) ? Utf8(pair->value) : QString();
}

int JsonRequestProcessor::IntByName(std::string_view key) {
  const auto* pair = JSONPairByName(key);
  return pair != nullptr ? json::ToInt(pair->value).value_or(0) : 0;
}

double JsonRequestProcessor::ValByName(std::string_view key) {
  const auto* pair = JSONPairByName(key);
  return pair != nullptr ? json::ToDouble(pair->value).value_or(0.0) : 0.0;
}

std::optional<TDateTime> JsonRequestProcessor::DateByName(std::string_view key) {
  const auto* pair = JSONPairByName(key);
  if (pair != nullptr && json::IsText(pair->value)) {
    try {
      return jsonStrToDate(Utf8(pair->value));
    } catch (const EConvertError&) {
    }
  }
  return std::nullopt;
}

void JsonRequestProcessor::SetByName(std::string_view key, rapidjson::Value&& value) {
  if (auto* pair = JSONPairByName(key)) {
    pair->value = value;  // RapidJSON assignment moves
    return;
  }
  rapidjson::Document::AllocatorType& allocator = JSONxylor.GetAllocator();
  location_->AddMember(
      rapidjson::Value(key.data(), static_cast<rapidjson::SizeType>(key.size()), allocator), value,
      allocator);
}

}  // namespace xylor

// The request core of Xylor_JSON: a request document names a model, a
// coordinate system, a request date and a list of places ("Locations"); each
// place is answered through the model library and the answers are written
// back into the same document, which is then stored as the result.
//
// Top-level keys match with letter case, location keys without it (of two
// keys that differ only in case, the first counts). A key given twice in one
// object, anywhere in the document, refuses the request. Pairs keep their order and untouched
// values come back as they were read. Dates are date values (days from 30 December 1899);
// coordinates in degrees (latitude north, longitude east); altitudes in metres, held in single
// precision.
#pragma once

#include "common/date_time.h"
#include "common/model_list.h"
#include "json_processor/library_binding.h"
#include "json_processor/place_runner.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace xylor {

// When the text begins with a double quote, removes its first and last
// character.
void DeQuotted(QString& text);
// Decimal text of value, with leading "0" up to width characters.
QString IntToStrEx(uint16_t value, int width);
// Year without leading zeros, separator, two-digit month, separator, two-digit day.
QString DateToStrEx(TDateTime date, QChar separator);
// Characters 1-4 are the year, 6-7 the month, 9-10 the day; the characters at
// 5 and 8 and anything after 10 are ignored. Throws EConvertError for a text
// that holds no valid date.
TDateTime jsonStrToDate(const QString& text);

// A request the client has to correct (a value of the wrong type or out of
// range, a document that is not a request): the file is set aside, the batch
// goes on. pointer is the JSON pointer of the offending value ("" for the
// whole document).
class RequestRejected : public std::runtime_error {
 public:
  // Malformed: a value of the wrong type, a document that is no request;
  // OutOfRange: a well-formed value the model cannot take.
  enum class Kind { Malformed, OutOfRange };
  RequestRejected(QString pointer, const QString& message, Kind kind = Kind::Malformed)
      : std::runtime_error(message.toStdString()), pointer_(std::move(pointer)), kind_(kind) {}
  const QString& pointer() const { return pointer_; }
  Kind kind() const { return kind_; }

 private:
  QString pointer_;
  Kind kind_;
};

// The installation failed the request (a listed model that cannot be loaded,
// a weather database that cannot be read): the request stays and the batch
// stops, since the next request would fail the same way.
class OperationalFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The state of the request processor: what the window TFormXylor_JSON holds
// between requests, and the operations on one request.
class JsonRequestProcessor {
 public:
  // The service's road: the runner's own rules.
  explicit JsonRequestProcessor(PlaceRunner& runner) : runner_(runner) {}
  // The program's road: the library's C exports with their contract.
  explicit JsonRequestProcessor(ModelLibraryBinding& library)
      : exports_(std::make_unique<ExportsRunner>(library)), runner_(*exports_) {}

  // Request files larger than this are not read (a 10,000-place request is
  // about 3 MB).
  static constexpr qint64 kMaxRequestBytes = 256 * 1024 * 1024;
  // Deeper documents are not read: writing them back would recurse that deep.
  static constexpr int kMaxDepth = 512;
  // The highest altitude the model library accepts, in metres.
  static constexpr double kMaxAltitude = 9000;

  rapidjson::Document JSONxylor;
  QStringList ModelList;  // index = model id
  QString ModelName;
  int32_t ModelID = -1;  // of the request in hand; -1 when its "Model" is not listed
  QString CoordinateSystem;
  TDateTime RD = 0;            // the request date
  std::vector<double> StageG;  // G by stage number
  // The application data directory the model library was started on (its
  // "modellist.ini"); empty when unknown.
  QString AppDataDir;
  QStringList Report;

  // The clock; tests fix it.
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  TDateTime Today() const;

  PlaceRunner& Runner() { return runner_; }
  // The C exports of the program's road (start and end of the library);
  // throws std::logic_error on the service's road, which has none.
  ModelLibraryBinding& Library();

  // The places of the last request and, for each one left unanswered, its
  // JSON pointer and why.
  int PlaceCount = 0;
  QStringList Unanswered;

  // Parses UTF-8 JSON text (a leading byte order mark is skipped) into
  // JSONxylor. False, with the reason in *why, when it is not JSON.
  bool ParseRequest(const QByteArray& bytes, QString* why = nullptr);
  // The request's "Model", "CoordinateSystem" and "RequestDate" (whatever
  // their order, nothing kept from an earlier request), then every location.
  // Throws RequestRejected when the document is not an object, repeats a key
  // in any of its objects, names no "Model", "RequestDate" is no date,
  // "Locations" is no array, one of its elements is no object, or a place
  // lacks its position, has one that is not a number or out of range, or a
  // stage without its date; OperationalFailure when a listed model cannot be
  // loaded or its run fails on the installation.
  void ExtractRequest();
  void ProcessLocations(rapidjson::Value& locations);
  void ProcessLocation(rapidjson::Value& location, const QString& pointer);
  // JSONxylor as compact JSON text in UTF-8, without byte order mark.
  QByteArray ResultText() const;

  // Reads the stage table (lines "stage=G;label"). Throws std::runtime_error
  // when the file cannot be read and EConvertError for a G that is no number.
  void LoadStageG(const QString& path);
  // Stages above the table give its last entry; negative stages give 0.
  double StageToG(int stage) const;

  // Readers of the location in hand, taking the key without its quotes;
  // only the pairs it came with count (the first of two that differ in
  // letter case).
  rapidjson::Value::Member* JSONPairByName(std::string_view key);
  QString StrByName(std::string_view key);  // empty unless a string
  int IntByName(std::string_view key);      // 0 unless a plain integer literal
  double ValByName(std::string_view key);   // 0 unless a number
  // None unless a date text: a place without a readable date has no observation.
  std::optional<TDateTime> DateByName(std::string_view key);

 private:
  // A position value: a number (nullopt when missing); throws RequestRejected
  // for any other type, a value that is not finite or one outside [-limit, limit].
  std::optional<double> PositionValue(std::string_view key, const QString& pointer, double limit);
  // Makes the location the one in hand.
  void SelectLocation(rapidjson::Value& location);
  // Writes "Unanswered": reason into the location in hand.
  void SetUnanswered(const QString& reason);
  // SetUnanswered on every object of the arrays: none of them is answered.
  void MarkUnanswered(const std::vector<rapidjson::Value*>& locations, const QString& reason);
  // Replaces the value of the pair JSONPairByName finds, or adds the pair at
  // the end of the location.
  void SetByName(std::string_view key, rapidjson::Value&& value);

  std::unique_ptr<ExportsRunner> exports_;
  PlaceRunner& runner_;
  rapidjson::Value* location_ = nullptr;
  rapidjson::SizeType locationMembers_ = 0;  // the pairs it came with
  bool asciiNames_ = true;                   // whether all their names are ASCII
};

}  // namespace xylor

/*
 * Converts a chart document to indented JSON and reads it back, with one field table per record
 * driving both directions. The EachField overloads list each record's members by JSON name. The
 * Put overloads walk that table over a const record to write it, the Take overloads walk it over a
 * mutable one to fill it, and NamesOf walks a default record to get the names an object may hold.
 * Reading first bounds the nesting in the raw text, then parses into a RapidJSON tree with exact
 * number conversion. It then walks that tree from the root and throws ChartJsonError with a dotted
 * path at the first member that is unknown or of the wrong type.
 */
#include "charttools/chart_files/chart_json.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "charttools/chart_files/ansi_text.h"
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/extended.h"
#include "common/number_text.h"

namespace xylor::chart {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
using Value = rapidjson::Value;

// --- the field table ---
// Each record lists its members once, by JSON name, in the order they are
// written; the writer, the reader and the list of known names all walk it.

// A colour is an int32 in the record and an unsigned number in JSON.
template <class Int>
struct ColorOf {
  // Refers to the record's field rather than holding a copy, so Take can store through it; with a
  // const record Int is const std::int32_t, which selects the writing Put overload.
  Int& value;
};
// The deduction guide lets ColorOf{f.color} carry the field's constness, so walking a const record
// yields ColorOf<const std::int32_t> and a mutable one ColorOf<std::int32_t>.
template <class Int>
ColorOf(Int&) -> ColorOf<Int>;

// Each EachField accepts its record const or not, and the visitor gets references to the fields
// themselves; the order of the visit calls is the order the keys are written in.
template <class Font, class Visit>
requires std::same_as<std::remove_const_t<Font>, FontRec>
void EachField(Font& f, Visit&& visit) {
  visit("name", f.name);
  visit("size", f.size);
  visit("bold", f.bold);
  visit("italic", f.italic);
  visit("underline", f.underline);
  visit("strikeOut", f.strikeOut);
  visit("color", ColorOf{f.color});
}
template <class Axis, class Visit>
requires std::same_as<std::remove_const_t<Axis>, AxisRec>
void EachField(Axis& a, Visit&& visit) {
  visit("automatic", a.automatic);
  visit("minimum", a.minimum);
  visit("maximum", a.maximum);
  visit("increment", a.increment);
  visit("valuesFormat", a.valuesFormat);
  visit("labelsFont", a.labelsFont);
  visit("title", a.title);
  visit("titleFont", a.titleFont);
  visit("gridVisible", a.gridVisible);
}
template <class Record, class Visit>
requires std::same_as<std::remove_const_t<Record>, ChartPropRec>
void EachField(Record& r, Visit&& visit) {
  visit("title", r.title);
  visit("titleVisible", r.titleVisible);
  visit("titleFont", r.titleFont);
  visit("leftAxis", r.leftAxis);
  visit("bottomAxis", r.bottomAxis);
  visit("borderVisible", r.borderVisible);
  visit("legendVisible", r.legendVisible);
  visit("legendColorWidth", r.legendColorWidth);
  visit("legendFont", r.legendFont);
  visit("bevelWidth", r.bevelWidth);
  visit("color", ColorOf{r.color});
}
template <class Titles, class Visit>
requires std::same_as<std::remove_const_t<Titles>, ChartTitles>
void EachField(Titles& t, Visit&& visit) {
  visit("chart", t.chart);
  visit("bottomAxis", t.bottomAxis);
  visit("leftAxis", t.leftAxis);
  visit("rightAxis", t.rightAxis);
}
template <class Size, class Visit>
requires std::same_as<std::remove_const_t<Size>, ChartSize>
void EachField(Size& s, Visit&& visit) {
  visit("width", s.width);
  visit("height", s.height);
}
template <class Block, class Visit>
requires std::same_as<std::remove_const_t<Block>, PointBlock>
void EachField(Block& b, Visit&& visit) {
  visit("style", b.style);
  visit("horizSize", b.horizSize);
  visit("vertSize", b.vertSize);
}
template <class Block, class Visit>
requires std::same_as<std::remove_const_t<Block>, LineBlock>
void EachField(Block& b, Visit&& visit) {
  visit("penStyle", b.penStyle);
  visit("penWidth", b.penWidth);
}
template <class Block, class Visit>
requires std::same_as<std::remove_const_t<Block>, BarBlock>
void EachField(Block& b, Visit&& visit) {
  visit("brushStyle", b.brushStyle);
  visit("marksVisible", b.marksVisible);
  visit("barWidth", b.barWidth);
}
template <class Block, class Visit>
requires std::same_as<std::remove_const_t<Block>, ArrowBlock>
void EachField(Block& b, Visit&& visit) {
  visit("penWidth", b.penWidth);
  visit("headHeight", b.headHeight);
  visit("headWidth", b.headWidth);
}
template <class Block, class Visit>
requires std::same_as<std::remove_const_t<Block>, ShapeBlock>
void EachField(Block& b, Visit&& visit) {
  visit("transparent", b.transparent);
  visit("brushStyle", b.brushStyle);
  visit("penStyle", b.penStyle);
  visit("fontSize", b.fontSize);
  visit("text", b.text);
}

// A series: its plain members, then the block of its kind under its name
// (written for that kind only, read for any), then the points.
template <class Series, class Visit>
requires std::same_as<std::remove_const_t<Series>, ChartSeries>
void EachPlainField(Series& s, Visit&& visit) {
  visit("kind", s.kind);
  visit("color", ColorOf{s.color});
  visit("title", s.title);
  visit("xDates", s.xDates);
  visit("yDates", s.yDates);
  visit("rightAxis", s.rightAxis);
}
template <class Series, class Visit>
requires std::same_as<std::remove_const_t<Series>, ChartSeries>
void EachBlock(Series& s, Visit&& visit) {
  // The third argument says whether the block belongs to the series' kind: PutSeries writes only
  // such blocks, while TakeSeries ignores it and reads whichever blocks are present. LineBlock
  // serves both the line and the fast line kinds, and a kind matching none of these codes gets no
  // block written.
  visit("pointer", s.point, s.kind == kKindPoint);
  visit("line", s.line, s.kind == kKindLine || s.kind == kKindFastLine);
  visit("bar", s.bar, s.kind == kKindBar);
  visit("arrow", s.arrow, s.kind == kKindArrow);
  visit("shape", s.shape, s.kind == kKindShape);
}

// Any type with an EachField overload; this picks the generic Put and Take for records, while
// strings, numbers and colours go to their own overloads.
template <class T>
concept Record = requires(T& t) {
  EachField(t, [](const char*, auto&&) {});
};

// --- document to JSON ---

void Key(Writer& w, std::string_view key) {
  w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}
void PutString(Writer& w, std::string_view text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void Put(Writer& w, const std::string& text) {
  PutString(w, text);
}
void Put(Writer& w, bool value) {
  w.Bool(value);
}
void Put(Writer& w, std::int32_t value) {
  w.Int(value);
}
void Put(Writer& w, std::uint8_t value) {
  w.Uint(value);
}
// JSON has no NaN or infinity: those go as the texts "nan", "inf", "-inf".
void Put(Writer& w, double value) {
  if (std::isfinite(value)) {
    w.Double(value);
  } else {
    // Take(double) accepts back only the three strings "nan", "inf" and "-inf" in place of a
    // number.
    PutString(w, ShortestText(value));
  }
}
void Put(Writer& w, ColorOf<const std::int32_t> color) {
  // The bits are kept and the sign dropped: an int32 of -1 is written as 4294967295, and
  // Take(ColorOf) casts that back to -1.
  w.Uint(static_cast<std::uint32_t>(color.value));
}
template <Record T>
void Put(Writer& w, const T& record) {
  w.StartObject();
  EachField(record, [&w](const char* name, const auto& value) {
    Key(w, name);
    Put(w, value);
  });
  w.EndObject();
}

void PutUse(Writer& w, const ChartTypeUse& use) {
  w.StartObject();
  // Every flag is written by name, set or not, so the object shows the whole set; TakeUse accepts
  // any subset of them.
  for (int i = 0; i < kChartTypeUseCount; ++i) {
    Key(w, ChartTypeUseName(i));
    w.Bool(use[i]);
  }
  w.EndObject();
}

void PutSeries(Writer& w, const ChartSeries& s) {
  w.StartObject();
  // The kind is the first plain field, so the flag makes "kindName" follow "kind" in the output;
  // TakeSeries accepts that member but reads nothing from it.
  bool kindNamed = false;
  EachPlainField(s, [&](const char* name, const auto& value) {
    Key(w, name);
    Put(w, value);
    if (!kindNamed) {  // the kind's short name follows its code, for readers
      kindNamed = true;
      Key(w, "kindName");
      PutString(w, SeriesKindShortName(s.kind));
    }
  });
  EachBlock(s, [&w](const char* name, const auto& block, bool ofThisKind) {
    if (ofThisKind) {
      Key(w, name);
      Put(w, block);
    }
  });
  Key(w, "points");
  w.StartArray();
  for (const ChartPoint& p : s.points) {
    w.StartArray();
    // Points go as text rather than JSON numbers so all 64 mantissa bits survive; a JSON number
    // read as a double would round them.
    PutString(w, ExtendedToText(p.x));
    PutString(w, ExtendedToText(p.y));
    w.EndArray();
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace

std::string ChartToJson(ChartFileKind kind, const ChartDocument& d) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  Key(w, "format");
  // The "format" member is informational only: ChartFromJson accepts it as a known member but
  // takes nothing from it.
  PutString(w, kind == ChartFileKind::kSettings ? "gsf" : "chr");
  Key(w, "record");
  Put(w, d.record);
  Key(w, "use");
  PutUse(w, d.use);
  // A settings document shows only record and flags; titles, series and size are left out even
  // when the document has them.
  if (kind == ChartFileKind::kChart) {
    Key(w, "titles");
    Put(w, d.titles);
    Key(w, "series");
    w.StartArray();
    for (const ChartSeries& s : d.series) {
      PutSeries(w, s);
    }
    w.EndArray();
    // The size is written only when set, so a document read back without it keeps the size empty.
    if (d.size) {
      Key(w, "size");
      Put(w, *d.size);
    }
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

namespace {

// --- JSON to document ---

// Refuses nesting deeper than kMaxChartJsonDepth before anything is parsed,
// so neither the parser nor the freeing of its tree can run out of stack.
void CheckDepth(std::string_view text) {
  // Counts brackets only outside strings, so "[[" inside a string value adds nothing; a backslash
  // skips the escaped character, so \" does not end the string. With the limit of 32, the 33rd
  // open bracket throws and names its offset.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxChartJsonDepth) {
        throw ChartJsonError("JSON nested deeper than " + std::to_string(kMaxChartJsonDepth) +
                             " levels at offset " + std::to_string(i));
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Builds the document from the parser's events, converting numbers with
// std::from_chars: RapidJSON 1.1's exact number parser reads outside its
// table of powers of ten and shifts by negative amounts on long mantissas
// with large exponents, and its fast one is not correctly rounded.
class ExactNumbers {
 public:
  explicit ExactNumbers(rapidjson::Document& document) : d_(document) {}

  // Called for every number because of kParseNumbersAsStringsFlag, with the number's text exactly
  // as written. Text with no point or exponent is tried as int64, then as uint64, so
  // 18446744073709551615 stays exact; a larger integer such as 18446744073709551616 falls through
  // to the double reading.
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const char* end = text + length;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
      std::int64_t whole = 0;
      if (std::from_chars(text, end, whole).ec == std::errc()) {
        return d_.Int64(whole);
      }
      std::uint64_t positive = 0;
      if (std::from_chars(text, end, positive).ec == std::errc()) {
        return d_.Uint64(positive);
      }
    }
    double value = 0;
    const std::from_chars_result read = std::from_chars(text, end, value);
    // from_chars reports result_out_of_range for text such as "1e400"; returning false stops the
    // parse, and the flag lets ChartFromJson tell this apart from a syntax error.
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) {
      outOfRange_ = true;  // the only way a JSON number can fail here
      return false;
    }
    return d_.Double(value);
  }
  bool OutOfRange() const { return outOfRange_; }

  // The other events go unchanged to the document, which builds the tree from them.
  bool Null() { return d_.Null(); }
  bool Bool(bool b) { return d_.Bool(b); }
  bool Int(int i) { return d_.Int(i); }
  bool Uint(unsigned i) { return d_.Uint(i); }
  bool Int64(std::int64_t i) { return d_.Int64(i); }
  bool Uint64(std::uint64_t i) { return d_.Uint64(i); }
  bool Double(double v) { return d_.Double(v); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return d_.String(s, n, copy); }
  bool StartObject() { return d_.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return d_.Key(s, n, copy); }
  bool EndObject(rapidjson::SizeType n) { return d_.EndObject(n); }
  bool StartArray() { return d_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return d_.EndArray(n); }

 private:
  rapidjson::Document& d_;
  bool outOfRange_ = false;
};

// One JSON object being read: a member missing keeps the field's default, a
// member of the wrong type or an unknown member is an error that names it.
class Object {
 public:
  // Every member name is checked against known when the object is built, so a misspelt name fails
  // before any field of the object is read.
  Object(const Value& object, std::string path, const std::vector<std::string_view>& known)
      : object_(object), path_(std::move(path)) {
    if (!object.IsObject()) {
      throw ChartJsonError(path_ + " is not an object");
    }
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
      const std::string_view name(it->name.GetString(), it->name.GetStringLength());
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        throw ChartJsonError(path_ + " has an unknown member \"" + std::string(name) + "\"");
      }
    }
  }
  const Value* Find(const char* name) const {
    const auto it = object_.FindMember(name);
    return it == object_.MemberEnd() ? nullptr : &it->value;
  }
  // Builds the paths in the messages: "record" and "leftAxis" give "record.leftAxis", which nests
  // further for the axis's own fields.
  std::string Path(const char* name) const { return path_ + "." + name; }

 private:
  const Value& object_;
  std::string path_;
};

[[noreturn]] void Fail(const std::string& path, const char* what) {
  throw ChartJsonError(path + " " + what);
}

// The length is passed, so a string with embedded nul characters is copied whole; a non-empty
// result from CharactersOutsideAnsi refuses the text and is quoted in the message.
void Take(const Value& v, const std::string& path, std::string& out) {
  if (!v.IsString()) {
    Fail(path, "is not a string");
  }
  out.assign(v.GetString(), v.GetStringLength());
  const std::string outside = CharactersOutsideAnsi(out);
  if (!outside.empty()) {
    throw ChartJsonError(path +
                         " has characters the chart files (Windows-1250) cannot hold: " + outside);
  }
}
void Take(const Value& v, const std::string& path, bool& out) {
  if (!v.IsBool()) {
    Fail(path, "is not true or false");
  }
  out = v.GetBool();
}
// Numbers come as doubles. The three strings are the forms Put writes for non-finite values, and
// ExtendedFromText returns a value for each of them, so the dereference holds.
void Take(const Value& v, const std::string& path, double& out) {
  if (v.IsNumber()) {
    out = v.GetDouble();
  } else if (v.IsString() && (v.GetString() == std::string_view("nan") ||
                              v.GetString() == std::string_view("inf") ||
                              v.GetString() == std::string_view("-inf"))) {
    out = static_cast<double>(*ExtendedFromText(v.GetString()));
  } else {
    Fail(path, "is not a number");
  }
}
// IsInt holds only for numbers stored as integers that fit in 32 bits: "3.0" was stored as a
// double by RawNumber and is refused, like 2147483648.
void Take(const Value& v, const std::string& path, std::int32_t& out) {
  if (!v.IsInt()) {
    Fail(path, "is not a 32-bit integer");
  }
  out = v.GetInt();
}
void Take(const Value& v, const std::string& path, std::uint8_t& out) {
  if (!v.IsUint() || v.GetUint() > 255) {
    Fail(path, "is not an integer from 0 to 255");
  }
  out = static_cast<std::uint8_t>(v.GetUint());
}
// Int is tried first, so 16777215 is taken as it is; a uint above INT32_MAX, such as 4294967295,
// wraps to the int32 -1, reversing Put's cast.
void Take(const Value& v, const std::string& path, ColorOf<std::int32_t> out) {
  if (v.IsInt()) {
    out.value = v.GetInt();
  } else if (v.IsUint()) {
    out.value = static_cast<std::int32_t>(v.GetUint());
  } else {
    Fail(path, "is not a colour value (32-bit integer)");
  }
}

// Walks a default-constructed record only to collect its names; this runs again for each object
// read.
template <Record T>
std::vector<std::string_view> NamesOf() {
  std::vector<std::string_view> names;
  T sample;
  EachField(sample, [&names](const char* name, auto&&) { names.emplace_back(name); });
  return names;
}

// Fields absent from the JSON keep whatever the record held before, which is how ChartFromJson's
// default chart colour survives a record without "color".
template <Record T>
void Take(const Value& v, const std::string& path, T& record) {
  const Object object(v, path, NamesOf<T>());
  EachField(record, [&object](const char* name, auto&& field) {
    if (const Value* member = object.Find(name)) {
      Take(*member, object.Path(name), field);
    }
  });
}

// Starts from all parts set, so only flags named with false are cleared; each name is found by a
// linear search over the flag names.
ChartTypeUse TakeUse(const Value& v) {
  if (!v.IsObject()) {
    throw ChartJsonError("use is not an object");
  }
  ChartTypeUse use = kAllParts;
  for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
    const std::string name(it->name.GetString(), it->name.GetStringLength());
    int flag = 0;
    while (flag < kChartTypeUseCount && ChartTypeUseName(flag) != name) {
      ++flag;
    }
    if (flag == kChartTypeUseCount) {
      throw ChartJsonError("use has an unknown flag \"" + name + "\"");
    }
    if (!it->value.IsBool()) {
      throw ChartJsonError("use." + name + " is not true or false");
    }
    use[flag] = it->value.GetBool();
  }
  return use;
}

// A JSON number gives only a double's 53 bits, so the full 64-bit mantissa needs the decimal text
// ExtendedToText writes. Strings that ExtendedFromText refuses, such as "1,5" or "1e", fall
// through to the error.
long double TakeExtended(const Value& v, const std::string& path) {
  if (v.IsNumber()) {
    return v.GetDouble();
  }
  if (v.IsString()) {
    if (const auto value = ExtendedFromText(std::string_view(v.GetString(), v.GetStringLength()))) {
      return *value;
    }
  }
  throw ChartJsonError(path + " is not a number or decimal text");
}

// The index picks the default colour in turn: the tenth series (index 9) gets
// kDefaultSeriesColors[1], green, since the table has eight entries. A colour member in the JSON
// overwrites it.
ChartSeries TakeSeries(const Value& v, const std::string& path, std::size_t index) {
  std::vector<std::string_view> known = {"kindName", "points"};
  ChartSeries s;
  s.color = kDefaultSeriesColors[index % std::size(kDefaultSeriesColors)];
  EachPlainField(s, [&known](const char* name, auto&&) { known.emplace_back(name); });
  EachBlock(s, [&known](const char* name, auto&&, bool) { known.emplace_back(name); });
  const Object object(v, path, known);
  // The trailing pack swallows EachBlock's kind flag, so one lambda serves both walks, and every
  // block present is read whatever the series' kind.
  const auto take = [&object](const char* name, auto&& field, auto&&...) {
    if (const Value* member = object.Find(name)) {
      Take(*member, object.Path(name), field);
    }
  };
  EachPlainField(s, take);
  EachBlock(s, take);
  if (const Value* points = object.Find("points")) {
    if (!points->IsArray()) {
      Fail(object.Path("points"), "is not an array");
    }
    for (rapidjson::SizeType i = 0; i < points->Size(); ++i) {
      const Value& p = (*points)[i];
      const std::string at = object.Path("points") + "[" + std::to_string(i) + "]";
      // Each point must be an array of exactly two elements; [1] or [1, 2, 3] fails with its index
      // in the path.
      if (!p.IsArray() || p.Size() != 2) {
        throw ChartJsonError(at + " is not a pair [x, y]");
      }
      s.points.push_back({TakeExtended(p[0], at + "[0]"), TakeExtended(p[1], at + "[1]")});
    }
  }
  return s;
}

}  // namespace

ChartDocument ChartFromJson(std::string_view text) {
  std::string_view body = text;
  // Only the UTF-8 byte order mark is skipped; the depth check and the parser both see the rest.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
  }
  // Runs on the raw text before parsing, so an over-deep document throws before any tree is built.
  CheckDepth(body);
  rapidjson::Document json;
  rapidjson::Reader reader;
  ExactNumbers handler(json);
  // Iterative parsing and the depth check above keep the stack flat; the
  // encoding is checked so every text below is UTF-8.
  auto parse = [&](rapidjson::Document&) {
    rapidjson::MemoryStream memory(body.data(), body.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    return !reader
                .Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                       rapidjson::kParseValidateEncodingFlag>(input, handler)
                .IsError();
  };
  // Populate calls parse with json. Parse ignores that argument because the handler already
  // forwards every event into json, and Populate then takes the finished value as the root. A
  // failed parse leaves its error on reader, which is checked next.
  json.Populate(parse);
  if (reader.HasParseError()) {
    const std::string offset = std::to_string(reader.GetErrorOffset());
    // A number refused by RawNumber and a syntax error both end as a parse error; this flag tells
    // them apart.
    if (handler.OutOfRange()) {
      throw ChartJsonError("the number before offset " + offset +
                           " is out of the range of a double");
    }
    throw ChartJsonError("not valid JSON at offset " + offset + ": " +
                         rapidjson::GetParseError_En(reader.GetParseErrorCode()));
  }
  // "format" is listed so documents from ChartToJson read back. A root that is an array or a
  // number fails here as "document is not an object".
  const Object document(json, "document", {"format", "record", "use", "titles", "series", "size"});
  ChartDocument d;
  // Colours left out are those a reader expects: black text on a white
  // chart, each series in its own colour (0 would be black on black).
  d.record.color = kDefaultChartColor;
  if (const Value* v = document.Find("record")) {
    Take(*v, "record", d.record);
  }
  if (const Value* v = document.Find("use")) {
    d.use = TakeUse(*v);
  }
  if (const Value* v = document.Find("titles")) {
    Take(*v, "titles", d.titles);
  }
  if (const Value* v = document.Find("series")) {
    if (!v->IsArray()) {
      Fail("document.series", "is not an array");
    }
    for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
      d.series.push_back(TakeSeries((*v)[i], "series[" + std::to_string(i) + "]", i));
    }
  }
  // The size becomes set only when the member is present; without it the document keeps the size
  // empty.
  if (const Value* v = document.Find("size")) {
    ChartSize size;
    Take(*v, "size", size);
    d.size = size;
  }
  return d;
}

}  // namespace xylor::chart

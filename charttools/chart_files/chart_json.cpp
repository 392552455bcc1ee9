#include "charttools/chart_files/chart_json.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>

#include "charttools/chart_files/ansi_text.h"
#include "charttools/chart_files/chart_file_format.h"
#include "charttools/chart_files/extended.h"
#include "common/number_text.h"

namespace xylor::chart {
namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
using Value = rapidjson::Value;

// --- document to JSON ---

void Key(Writer& w, const char* key) {
  w.Key(key);
}
void Text(Writer& w, const char* key, const std::string& text) {
  w.Key(key);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}
// JSON has no NaN or infinity: those go as the texts "nan", "inf", "-inf".
void Real(Writer& w, const char* key, double value) {
  w.Key(key);
  if (std::isfinite(value)) {
    w.Double(value);
  } else {
    const std::string text = ShortestText(value);
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
}
void Color(Writer& w, const char* key, std::int32_t color) {
  w.Key(key);
  w.Uint(static_cast<std::uint32_t>(color));
}

void WriteFont(Writer& w, const char* key, const FontRec& f) {
  w.Key(key);
  w.StartObject();
  Text(w, "name", f.name);
  Key(w, "size");
  w.Int(f.size);
  Key(w, "bold");
  w.Bool(f.bold);
  Key(w, "italic");
  w.Bool(f.italic);
  Key(w, "underline");
  w.Bool(f.underline);
  Key(w, "strikeOut");
  w.Bool(f.strikeOut);
  Color(w, "color", f.color);
  w.EndObject();
}

void WriteAxis(Writer& w, const char* key, const AxisRec& a) {
  w.Key(key);
  w.StartObject();
  Key(w, "automatic");
  w.Bool(a.automatic);
  Real(w, "minimum", a.minimum);
  Real(w, "maximum", a.maximum);
  Real(w, "increment", a.increment);
  Text(w, "valuesFormat", a.valuesFormat);
  WriteFont(w, "labelsFont", a.labelsFont);
  Text(w, "title", a.title);
  WriteFont(w, "titleFont", a.titleFont);
  Key(w, "gridVisible");
  w.Bool(a.gridVisible);
  w.EndObject();
}

void WriteRecord(Writer& w, const ChartPropRec& r) {
  w.Key("record");
  w.StartObject();
  Text(w, "title", r.title);
  Key(w, "titleVisible");
  w.Bool(r.titleVisible);
  WriteFont(w, "titleFont", r.titleFont);
  WriteAxis(w, "leftAxis", r.leftAxis);
  WriteAxis(w, "bottomAxis", r.bottomAxis);
  Key(w, "borderVisible");
  w.Bool(r.borderVisible);
  Key(w, "legendVisible");
  w.Bool(r.legendVisible);
  Key(w, "legendColorWidth");
  w.Int(r.legendColorWidth);
  WriteFont(w, "legendFont", r.legendFont);
  Key(w, "bevelWidth");
  w.Int(r.bevelWidth);
  Color(w, "color", r.color);
  w.EndObject();
}

void WriteUse(Writer& w, const ChartTypeUse& use) {
  w.Key("use");
  w.StartObject();
  for (int i = 0; i < kChartTypeUseCount; ++i) {
    const std::string_view name = ChartTypeUseName(i);
    w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
    w.Bool(use[i]);
  }
  w.EndObject();
}

void Extended(Writer& w, long double value) {
  const std::string text = ExtendedToText(value);
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void WriteKindBlock(Writer& w, const ChartSeries& s) {
  const auto field = [&w](const char* key, std::int64_t value) {
    w.Key(key);
    w.Int64(value);
  };
  switch (s.kind) {
    case kKindPoint:
      w.Key("pointer");
      w.StartObject();
      field("style", s.point.style);
      field("horizSize", s.point.horizSize);
      field("vertSize", s.point.vertSize);
      w.EndObject();
      break;
    case kKindLine:
    case kKindFastLine:
      w.Key("line");
      w.StartObject();
      field("penStyle", s.line.penStyle);
      field("penWidth", s.line.penWidth);
      w.EndObject();
      break;
    case kKindBar:
      w.Key("bar");
      w.StartObject();
      field("brushStyle", s.bar.brushStyle);
      w.Key("marksVisible");
      w.Bool(s.bar.marksVisible);
      field("barWidth", s.bar.barWidth);
      w.EndObject();
      break;
    case kKindArrow:
      w.Key("arrow");
      w.StartObject();
      field("penWidth", s.arrow.penWidth);
      field("headHeight", s.arrow.headHeight);
      field("headWidth", s.arrow.headWidth);
      w.EndObject();
      break;
    case kKindShape:
      w.Key("shape");
      w.StartObject();
      w.Key("transparent");
      w.Bool(s.shape.transparent);
      field("brushStyle", s.shape.brushStyle);
      field("penStyle", s.shape.penStyle);
      field("fontSize", s.shape.fontSize);
      Text(w, "text", s.shape.text);
      w.EndObject();
      break;
    default:
      break;
  }
}

void WriteSeries(Writer& w, const ChartSeries& s) {
  w.StartObject();
  Key(w, "kind");
  w.Int(s.kind);
  Text(w, "kindName", std::string(SeriesKindShortName(s.kind)));
  Color(w, "color", s.color);
  Text(w, "title", s.title);
  Key(w, "xDates");
  w.Bool(s.xDates);
  Key(w, "yDates");
  w.Bool(s.yDates);
  Key(w, "rightAxis");
  w.Bool(s.rightAxis);
  WriteKindBlock(w, s);
  w.Key("points");
  w.StartArray();
  for (const ChartPoint& p : s.points) {
    w.StartArray();
    Extended(w, p.x);
    Extended(w, p.y);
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
  Text(w, "format", kind == ChartFileKind::kSettings ? "gsf" : "chr");
  WriteRecord(w, d.record);
  WriteUse(w, d.use);
  if (kind == ChartFileKind::kChart) {
    w.Key("titles");
    w.StartObject();
    Text(w, "chart", d.titles.chart);
    Text(w, "bottomAxis", d.titles.bottomAxis);
    Text(w, "leftAxis", d.titles.leftAxis);
    Text(w, "rightAxis", d.titles.rightAxis);
    w.EndObject();
    w.Key("series");
    w.StartArray();
    for (const ChartSeries& s : d.series) {
      WriteSeries(w, s);
    }
    w.EndArray();
    if (d.size) {
      w.Key("size");
      w.StartObject();
      Key(w, "width");
      w.Int(d.size->width);
      Key(w, "height");
      w.Int(d.size->height);
      w.EndObject();
    }
  }
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

namespace {

// --- JSON to document ---

// The decimal exponent of the leading digit of the number at text[i]
// (0.00123e-5 -> -8), or nullopt for a number of zeros; i moves past it.
std::optional<long> LeadingExponent(std::string_view text, std::size_t& i) {
  const auto digit = [&](std::size_t k) {
    return k < text.size() && text[k] >= '0' && text[k] <= '9';
  };
  if (i < text.size() && text[i] == '-') {
    ++i;
  }
  std::optional<long> lead;
  long position = 0;  // digits seen before the point
  bool fraction = false;
  long fractionDigits = 0;
  for (; digit(i) || (!fraction && i < text.size() && text[i] == '.'); ++i) {
    if (text[i] == '.') {
      fraction = true;
      continue;
    }
    if (fraction) {
      ++fractionDigits;
    } else {
      ++position;
    }
    if (!lead && text[i] != '0') {
      lead = fraction ? -fractionDigits : position;  // counted from the point
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
      ++i;
    }
    for (; digit(i); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), 100000L);
    }
    exponent = negative ? -exponent : exponent;
  }
  if (!lead) {
    return std::nullopt;
  }
  // An integer part's leading digit at position p of n stands for 10^(n - p).
  const long leadExponent = *lead > 0 ? position - *lead : *lead;
  return leadExponent + exponent;
}

// Refuses nesting deeper than kMaxChartJsonDepth before anything is parsed,
// so neither the parser nor the freeing of its tree can run out of stack,
// and numbers below any double (under 1e-329): the parser's exact path
// reads past its table of powers of ten on those.
void CheckStructure(std::string_view text) {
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
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t at = i;
      const std::optional<long> exponent = LeadingExponent(text, i);
      if (exponent && *exponent < -329) {
        throw ChartJsonError("the number at offset " + std::to_string(at) +
                             " is smaller than any double");
      }
      --i;  // the loop steps onto the character after the number
    }
  }
}

// Reads the members of one JSON object; a member missing keeps the field's
// default, a member of the wrong type or an unknown member is an error that
// names it.
class Fields {
 public:
  Fields(const Value& object, std::string path, std::initializer_list<const char*> known)
      : object_(object), path_(std::move(path)) {
    if (!object.IsObject()) {
      throw ChartJsonError(path_ + " is not an object");
    }
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
      const std::string name(it->name.GetString(), it->name.GetStringLength());
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
        throw ChartJsonError(path_ + " has an unknown member \"" + name + "\"");
      }
    }
  }
  const Value* Find(const char* name) const {
    const auto it = object_.FindMember(name);
    return it == object_.MemberEnd() ? nullptr : &it->value;
  }
  std::string Path(const char* name) const { return path_ + "." + name; }
  [[noreturn]] void Fail(const char* name, const char* what) const {
    throw ChartJsonError(Path(name) + " " + what);
  }
  void Get(const char* name, std::string& out) const {
    if (const Value* v = Find(name)) {
      if (!v->IsString()) {
        Fail(name, "is not a string");
      }
      out.assign(v->GetString(), v->GetStringLength());
      const std::string outside = CharactersOutsideAnsi(out);
      if (!outside.empty()) {
        throw ChartJsonError(Path(name) + " has characters the chart files (Windows-1250) " +
                             "cannot hold: " + outside);
      }
    }
  }
  void Get(const char* name, bool& out) const {
    if (const Value* v = Find(name)) {
      if (!v->IsBool()) {
        Fail(name, "is not true or false");
      }
      out = v->GetBool();
    }
  }
  void Get(const char* name, double& out) const {
    if (const Value* v = Find(name)) {
      if (v->IsNumber()) {
        out = v->GetDouble();
      } else if (v->IsString() && (v->GetString() == std::string_view("nan") ||
                                   v->GetString() == std::string_view("inf") ||
                                   v->GetString() == std::string_view("-inf"))) {
        out = static_cast<double>(*ExtendedFromText(v->GetString()));
      } else {
        Fail(name, "is not a number");
      }
    }
  }
  void Get(const char* name, std::int32_t& out) const {
    if (const Value* v = Find(name)) {
      if (!v->IsInt()) {
        Fail(name, "is not a 32-bit integer");
      }
      out = v->GetInt();
    }
  }
  void Get(const char* name, std::uint8_t& out) const {
    if (const Value* v = Find(name)) {
      if (!v->IsUint() || v->GetUint() > 255) {
        Fail(name, "is not an integer from 0 to 255");
      }
      out = static_cast<std::uint8_t>(v->GetUint());
    }
  }
  void GetColor(const char* name, std::int32_t& out) const {
    if (const Value* v = Find(name)) {
      if (v->IsInt()) {
        out = v->GetInt();
      } else if (v->IsUint()) {
        out = static_cast<std::int32_t>(v->GetUint());
      } else {
        Fail(name, "is not a colour value (32-bit integer)");
      }
    }
  }

 private:
  const Value& object_;
  std::string path_;
};

FontRec ReadFont(const Value& v, const std::string& path) {
  const Fields f(v, path, {"name", "size", "bold", "italic", "underline", "strikeOut", "color"});
  FontRec font;
  f.Get("name", font.name);
  f.Get("size", font.size);
  f.Get("bold", font.bold);
  f.Get("italic", font.italic);
  f.Get("underline", font.underline);
  f.Get("strikeOut", font.strikeOut);
  f.GetColor("color", font.color);
  return font;
}

void GetFont(const Fields& f, const char* name, FontRec& out) {
  if (const Value* v = f.Find(name)) {
    out = ReadFont(*v, f.Path(name));
  }
}

void GetAxis(const Fields& parent, const char* name, AxisRec& a) {
  const Value* v = parent.Find(name);
  if (v == nullptr) {
    return;
  }
  const Fields f(*v, parent.Path(name),
                 {"automatic", "minimum", "maximum", "increment", "valuesFormat", "labelsFont",
                  "title", "titleFont", "gridVisible"});
  f.Get("automatic", a.automatic);
  f.Get("minimum", a.minimum);
  f.Get("maximum", a.maximum);
  f.Get("increment", a.increment);
  f.Get("valuesFormat", a.valuesFormat);
  GetFont(f, "labelsFont", a.labelsFont);
  f.Get("title", a.title);
  GetFont(f, "titleFont", a.titleFont);
  f.Get("gridVisible", a.gridVisible);
}

ChartPropRec ReadRecord(const Value& v) {
  const Fields f(v, "record",
                 {"title", "titleVisible", "titleFont", "leftAxis", "bottomAxis", "borderVisible",
                  "legendVisible", "legendColorWidth", "legendFont", "bevelWidth", "color"});
  ChartPropRec r;
  f.Get("title", r.title);
  f.Get("titleVisible", r.titleVisible);
  GetFont(f, "titleFont", r.titleFont);
  GetAxis(f, "leftAxis", r.leftAxis);
  GetAxis(f, "bottomAxis", r.bottomAxis);
  f.Get("borderVisible", r.borderVisible);
  f.Get("legendVisible", r.legendVisible);
  f.Get("legendColorWidth", r.legendColorWidth);
  GetFont(f, "legendFont", r.legendFont);
  f.Get("bevelWidth", r.bevelWidth);
  f.GetColor("color", r.color);
  return r;
}

ChartTypeUse ReadUse(const Value& v) {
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

long double ReadExtended(const Value& v, const std::string& path) {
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

ChartSeries ReadSeries(const Value& v, const std::string& path) {
  const Fields f(v, path,
                 {"kind", "kindName", "color", "title", "xDates", "yDates", "rightAxis", "pointer",
                  "line", "bar", "arrow", "shape", "points"});
  ChartSeries s;
  f.Get("kind", s.kind);
  f.GetColor("color", s.color);
  f.Get("title", s.title);
  f.Get("xDates", s.xDates);
  f.Get("yDates", s.yDates);
  f.Get("rightAxis", s.rightAxis);
  if (const Value* b = f.Find("pointer")) {
    const Fields k(*b, f.Path("pointer"), {"style", "horizSize", "vertSize"});
    k.Get("style", s.point.style);
    k.Get("horizSize", s.point.horizSize);
    k.Get("vertSize", s.point.vertSize);
  }
  if (const Value* b = f.Find("line")) {
    const Fields k(*b, f.Path("line"), {"penStyle", "penWidth"});
    k.Get("penStyle", s.line.penStyle);
    k.Get("penWidth", s.line.penWidth);
  }
  if (const Value* b = f.Find("bar")) {
    const Fields k(*b, f.Path("bar"), {"brushStyle", "marksVisible", "barWidth"});
    k.Get("brushStyle", s.bar.brushStyle);
    k.Get("marksVisible", s.bar.marksVisible);
    k.Get("barWidth", s.bar.barWidth);
  }
  if (const Value* b = f.Find("arrow")) {
    const Fields k(*b, f.Path("arrow"), {"penWidth", "headHeight", "headWidth"});
    k.Get("penWidth", s.arrow.penWidth);
    k.Get("headHeight", s.arrow.headHeight);
    k.Get("headWidth", s.arrow.headWidth);
  }
  if (const Value* b = f.Find("shape")) {
    const Fields k(*b, f.Path("shape"),
                   {"transparent", "brushStyle", "penStyle", "fontSize", "text"});
    k.Get("transparent", s.shape.transparent);
    k.Get("brushStyle", s.shape.brushStyle);
    k.Get("penStyle", s.shape.penStyle);
    k.Get("fontSize", s.shape.fontSize);
    k.Get("text", s.shape.text);
  }
  if (const Value* points = f.Find("points")) {
    if (!points->IsArray()) {
      f.Fail("points", "is not an array");
    }
    for (rapidjson::SizeType i = 0; i < points->Size(); ++i) {
      const Value& p = (*points)[i];
      const std::string at = f.Path("points") + "[" + std::to_string(i) + "]";
      if (!p.IsArray() || p.Size() != 2) {
        throw ChartJsonError(at + " is not a pair [x, y]");
      }
      s.points.push_back({ReadExtended(p[0], at + "[0]"), ReadExtended(p[1], at + "[1]")});
    }
  }
  return s;
}

}  // namespace

ChartDocument ChartFromJson(std::string_view text) {
  std::string_view body = text;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") {
    body.remove_prefix(3);
  }
  CheckStructure(body);
  rapidjson::Document json;
  // Iterative parsing and the depth check above keep the stack flat; the
  // encoding is checked so every text below is UTF-8.
  json.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag |
             rapidjson::kParseValidateEncodingFlag>(body.data(), body.size());
  if (json.HasParseError()) {
    throw ChartJsonError(std::string("not valid JSON at offset ") +
                         std::to_string(json.GetErrorOffset()) + ": " +
                         rapidjson::GetParseError_En(json.GetParseError()));
  }
  const Fields f(json, "document", {"format", "record", "use", "titles", "series", "size"});
  ChartDocument d;
  if (const Value* v = f.Find("record")) {
    d.record = ReadRecord(*v);
  }
  if (const Value* v = f.Find("use")) {
    d.use = ReadUse(*v);
  }
  if (const Value* v = f.Find("titles")) {
    const Fields t(*v, "titles", {"chart", "bottomAxis", "leftAxis", "rightAxis"});
    t.Get("chart", d.titles.chart);
    t.Get("bottomAxis", d.titles.bottomAxis);
    t.Get("leftAxis", d.titles.leftAxis);
    t.Get("rightAxis", d.titles.rightAxis);
  }
  if (const Value* v = f.Find("series")) {
    if (!v->IsArray()) {
      f.Fail("series", "is not an array");
    }
    for (rapidjson::SizeType i = 0; i < v->Size(); ++i) {
      d.series.push_back(ReadSeries((*v)[i], "series[" + std::to_string(i) + "]"));
    }
  }
  if (const Value* v = f.Find("size")) {
    const Fields s(*v, "size", {"width", "height"});
    ChartSize size;
    s.Get("width", size.width);
    s.Get("height", size.height);
    d.size = size;
  }
  return d;
}

}  // namespace xylor::chart

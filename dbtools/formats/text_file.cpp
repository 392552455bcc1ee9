// Delimited text tables (.txt, .csv): the first line holds the field names,
// fields are separated by a tab, a semicolon or a comma (the first of these
// found in the header line), values may be quoted with '"' ("" inside quotes
// stands for one quote). Empty values are NULL.
//
// Field types come from an optional schema file "<table file>.schema" beside
// the table, lines of key=value:
//   separator=;              (tab, or one character)
//   charset=CP1250           (default UTF-8)
//   yr=INTEGER               (field name = TEXT[(width)], INTEGER, REAL,
//   dat=DATE                  DATE, TIMESTAMP, TIME or LOGICAL)
//   "a=b"=TEXT               (a name in quotes, "" for a quote: one holding
//                             '=' or a quote, blanks at its ends, starting a
//                             comment, or named like a setting: "Charset")
// Fields the schema does not name get their type from their values: INTEGER
// when every value is a 64-bit whole number, REAL when every value is a
// decimal number a double holds exactly ("16.500000", "1e3"), DATE or
// TIMESTAMP for ISO dates, TEXT otherwise; a leading zero or '+' ("007",
// "+420") makes a code, so text. Such fields are guessed again whenever the
// file is read, and a schema file written here names only the fields whose
// types were declared. Writing gives back the bytes of every value no
// statement changed ("007", "1.50", padding), so a guessed type never
// reformats them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "common/number_text.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools::detail {

namespace {

std::string SchemaPath(const std::string& path) {
  return path + ".schema";
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *bytes = buffer.str();
  return !in.bad();
}

// Whether text is a decimal number as other programs write them: an optional
// minus, digits with a point and an exponent allowed. A leading '+' or a
// leading zero before more digits ("+420", "01234") marks a code, not a number.
bool NumberForm(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    ++i;
  }
  const std::size_t intBegin = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    ++i;
  }
  const std::size_t intDigits = i - intBegin;
  if (intDigits > 1 && text[intBegin] == '0') {
    return false;
  }
  std::size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
      ++fracDigits;
    }
  }
  if (intDigits + fracDigits == 0) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      ++i;
    }
    const std::size_t expBegin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ++i;
    }
    if (i == expBegin) {
      return false;
    }
  }
  return i == text.size();
}

FieldType InferType(const std::vector<const std::string*>& values) {
  bool integer = true, real = true, date = true, stamp = true;
  bool any = false;
  for (const std::string* v : values) {
    if (v->empty()) {
      continue;
    }
    any = true;
    // Numbers are numbers however many trailing zeros or which exponent they
    // are written with ("16.500000", "1e3"); unchanged values keep their bytes
    // on writing. Codes with a leading zero or '+' ("007", "+420") and numbers
    // a double cannot hold (a 20-digit id) stay text.
    if (integer) {
      const auto i = util::ParseInt(*v);
      integer = i && std::to_string(*i) == *v;
    }
    if (real) {
      real = NumberForm(*v) && util::ParseExactDouble(*v).has_value();
    }
    int y, m, d, s, ms;
    if (date && !util::ParseIsoDate(*v, &y, &m, &d)) {
      date = false;
    }
    if (stamp && !util::ParseIsoTimestamp(*v, &y, &m, &d, &s, &ms)) {
      stamp = false;
    }
    if (!integer && !real && !date && !stamp) {
      break;
    }
  }
  if (!any) {
    return FieldType::Text;
  }
  if (integer) {
    return FieldType::Integer;
  }
  if (real) {
    return FieldType::Real;
  }
  if (date) {
    return FieldType::Date;
  }
  if (stamp) {
    return FieldType::Timestamp;
  }
  return FieldType::Text;
}

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) in the text

// The records of a text: their field values, the line each starts on, and
// the bytes of each record and of each of its fields as they stand in the
// text (without the line end), so unchanged ones can be written back as is.
struct SplitText {
  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  std::vector<Span> spans;
  std::vector<std::vector<Span>> fieldSpans;  // only when asked for
  bool withFieldSpans = false;
};

// Splits the text into records of fields, honouring quotes.
bool SplitRecords(std::string_view text, char separator, SplitText* out, std::string* error) {
  std::vector<std::string> record;
  std::vector<Span> fieldSpans;
  std::string field;
  bool quoted = false;
  bool wasQuoted = false;
  int line = 1;
  int recordLine = 1;
  std::size_t recordBegin = 0;
  std::size_t fieldBegin = 0;
  auto endField = [&](std::size_t end) {
    record.push_back(wasQuoted ? field : util::Trim(field));
    fieldSpans.emplace_back(fieldBegin, end);
    fieldBegin = end + 1;
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&](std::size_t end) {
    if (end > recordBegin && text[end - 1] == '\r') {
      --end;
    }
    endField(end);
    if (!(record.size() == 1 && record[0].empty())) {
      out->records.push_back(std::move(record));
      out->lines.push_back(recordLine);
      out->spans.emplace_back(recordBegin, end);
      if (out->withFieldSpans) {
        out->fieldSpans.push_back(std::move(fieldSpans));
      }
    }
    record.clear();
    fieldSpans.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') {
          ++line;
        }
        field.push_back(c);
      }
    } else if (c == '"' && util::Trim(field).empty()) {
      field.clear();
      quoted = true;
      wasQuoted = true;
    } else if (c == separator) {
      endField(i);
    } else if (c == '\n') {
      endRecord(i);
      ++line;
      recordLine = line;
      recordBegin = fieldBegin = i + 1;
    } else if (c != '\r' || (i + 1 < text.size() && text[i + 1] != '\n')) {
      if (wasQuoted && c != ' ') {
        *error = "line " + std::to_string(line) + ": text after a closing quote";
        return false;
      }
      if (!wasQuoted) {
        field.push_back(c);
      }
    }
  }
  if (quoted) {
    *error = "line " + std::to_string(recordLine) + ": a quote is not closed";
    return false;
  }
  endRecord(text.size());
  return true;
}

bool IsSchemaSetting(const std::string& key) {
  const std::string lower = util::Lower(key);
  return lower == "separator" || lower == "charset";
}

// A field name as the key of a schema line: in quotes where it would read
// back as something else.
std::string SchemaKey(const std::string& name) {
  const bool needs = name.find_first_of("=\"") != std::string::npos || name.front() == '#' ||
                     name.front() == ';' || util::Trim(name) != name || IsSchemaSetting(name);
  return needs ? util::Quote(name, '"') : name;
}

// Why a field name cannot be a field of a text table, or "" when it can.
std::string UnfitFieldName(const std::string& name) {
  if (name.empty()) {
    return "a field has no name";
  }
  if (name.find_first_of("\r\n") != std::string::npos || name.find('\0') != std::string::npos) {
    return "field name \"" + name + "\" holds a line break";
  }
  return "";
}

std::string QuoteField(const std::string& text, char separator) {
  const bool needs = text.find_first_of(std::string("\"\r\n") + separator) != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!needs) {
    return text;
  }
  return util::Quote(text, '"');
}

}  // namespace

bool ParseText(const std::string& input, const std::string& schemaText, const std::string& name,
               TableContent* content, std::string* error) {
  content->format = TableFormat::Text;
  content->codePage = "UTF-8";
  std::map<std::string, FieldDef> schemaTypes;
  char separator = 0;
  std::istringstream schema(schemaText);
  std::string line;
  int schemaLine = 0;
  while (std::getline(schema, line)) {
    ++schemaLine;
    line = util::Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      continue;
    }
    std::string key;
    bool quotedKey = false;
    size_t eq = std::string::npos;
    if (line[0] == '"') {
      // A quoted field name: "" inside stands for one quote.
      size_t i = 1;
      for (; i < line.size(); ++i) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            key += '"';
            ++i;
          } else {
            break;
          }
        } else {
          key += line[i];
        }
      }
      const size_t after = line.find_first_not_of(' ', i + 1);
      if (i < line.size() && after != std::string::npos && line[after] == '=') {
        eq = after;
        quotedKey = true;
      }
    } else {
      eq = line.find('=');
      if (eq != std::string::npos) {
        key = util::Trim(line.substr(0, eq));
      }
    }
    if (eq == std::string::npos) {
      *error = "Schema of " + name + ", line " + std::to_string(schemaLine) + ": no '='";
      return false;
    }
    const std::string value = line.substr(eq + 1);
    if (!quotedKey && util::Lower(key) == "separator") {
      const std::string v = util::Lower(value);
      if (v == "tab" || v == "\\t") {
        separator = '\t';
      } else if (value.size() == 1 && value[0] != '"') {
        separator = value[0];
      } else {
        *error = "Schema of " + name + ": separator must be tab or one character";
        return false;
      }
    } else if (!quotedKey && util::Lower(key) == "charset") {
      content->codePage = util::Trim(value);
    } else {
      FieldDef field;
      if (!ParseFieldType(value, TypeNaming::Schema, &field)) {
        *error = "Schema of " + name + ", line " + std::to_string(schemaLine) + ": unknown type '" +
                 util::Trim(value) + "'";
        return false;
      }
      schemaTypes[util::Lower(key)] = field;
    }
  }
  content->hasSchemaFile = !schemaText.empty();

  std::string text;
  std::string_view bytes = input;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.remove_prefix(3);
    content->byteOrderMark = true;
  }
  if (!util::ToUtf8(bytes, content->codePage, &text)) {
    *error = "Text table " + name + " is not valid " + content->codePage +
             " text; name its character set (charset=...) in " + util::FileName(name) + ".schema";
    return false;
  }
  content->crlf = text.find("\r\n") != std::string::npos;
  if (separator == 0) {
    // From the header line: the first line that is not blank, as records go.
    std::size_t begin = 0;
    std::size_t end = text.find('\n');
    while (end != std::string::npos &&
           util::Trim(std::string_view(text).substr(begin, end - begin)).empty()) {
      begin = end + 1;
      end = text.find('\n', begin);
    }
    const std::string header = text.substr(begin, end == std::string::npos ? end : end - begin);
    separator = header.find('\t') != std::string::npos  ? '\t'
                : header.find(';') != std::string::npos ? ';'
                                                        : ',';
  }
  content->separator = separator;

  SplitText split;
  std::string splitError;
  if (!SplitRecords(text, separator, &split, &splitError)) {
    *error = "Text table " + name + ", " + splitError;
    return false;
  }
  auto& records = split.records;
  const auto& lines = split.lines;
  if (records.empty()) {
    *error = "Text table " + name + " has no header line";
    return false;
  }
  const std::vector<std::string>& header = records.front();
  for (size_t i = 0; i < header.size(); ++i) {
    FieldDef field;
    field.name = header[i];
    if (field.name.empty()) {
      *error = "Text table " + name + ": field " + std::to_string(i + 1) + " has no name";
      return false;
    }
    for (const FieldDef& other : content->fields) {
      if (util::Lower(other.name) == util::Lower(field.name)) {
        *error = "Text table " + name + ": field " + field.name + " appears twice";
        return false;
      }
    }
    auto it = schemaTypes.find(util::Lower(field.name));
    if (it != schemaTypes.end()) {
      field.type = it->second.type;
      field.width = it->second.width;
    } else {
      std::vector<const std::string*> column;
      column.reserve(records.size());
      for (size_t r = 1; r < records.size(); ++r) {
        if (i < records[r].size()) {
          column.push_back(&records[r][i]);
        }
      }
      field.type = InferType(column);
      field.typeFromValues = true;
    }
    content->fields.push_back(field);
  }
  auto source = std::make_shared<SourceRecords>();
  source->format = TableFormat::Text;
  source->separator = separator;
  source->header = text.substr(split.spans[0].first, split.spans[0].second - split.spans[0].first);
  source->records.reserve(records.size() - 1);
  content->rows.reserve(records.size() - 1);
  content->origin.reserve(records.size() - 1);
  for (size_t r = 1; r < records.size(); ++r) {
    if (records[r].size() > header.size()) {
      *error = "Text table " + name + ", line " + std::to_string(lines[r]) + ": " +
               std::to_string(records[r].size()) + " fields where the header has " +
               std::to_string(header.size());
      return false;
    }
    Row row(header.size());
    for (size_t i = 0; i < records[r].size(); ++i) {
      if (records[r][i].empty()) {
        continue;
      }
      Value value = std::move(records[r][i]);
      if (!CoerceValue(*content, i, &value, error)) {
        *error = "Text table " + name + ", line " + std::to_string(lines[r]) + ": " + *error;
        return false;
      }
      row[i] = std::move(value);
    }
    content->rows.push_back(std::move(row));
    source->records.push_back(split.spans[r]);
    content->origin.push_back(static_cast<std::uint32_t>(r - 1));
  }
  source->bytes = std::move(text);
  content->source = std::move(source);
  return true;
}

bool LoadText(const std::string& path, TableContent* content, std::string* error) {
  util::FileLock lock;
  if (!lock.Acquire(path, false, error)) {
    return false;
  }
  std::string bytes;
  if (!ReadFile(path, &bytes)) {
    *error = "Cannot read text table " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string schema;
  struct stat st {};
  // The schema lies beside the data: beside a link's target, where writes
  // put it.
  const std::string schemaPath = SchemaPath(util::WriteTarget(path));
  if (stat(schemaPath.c_str(), &st) == 0 && !ReadFile(schemaPath, &schema)) {
    *error = "Cannot read " + schemaPath;
    return false;
  }
  return ParseText(bytes, schema, path, content, error);
}

bool SaveText(const std::string& path, const TableContent& content, std::string* error) {
  util::FileLock lock;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !lock.Acquire(path, true, error)) {
    return false;
  }
  const std::string eol = content.crlf ? "\r\n" : "\n";
  const bool haveSource = content.source && content.source->format == TableFormat::Text &&
                          content.source->separator == content.separator;
  std::string out;
  if (haveSource) {
    out += content.source->header;
  } else {
    for (size_t i = 0; i < content.fields.size(); ++i) {
      out += (i ? std::string(1, content.separator) : "") +
             QuoteField(content.fields[i].name, content.separator);
    }
  }
  out += eol;
  for (size_t r = 0; r < content.rows.size(); ++r) {
    std::vector<std::string> formatted(content.fields.size());
    for (size_t i = 0; i < content.fields.size(); ++i) {
      Value value = i < content.rows[r].size() ? content.rows[r][i] : Value{};
      if (!CoerceValue(content, i, &value, error)) {
        *error = "Text table " + path + ", record " + std::to_string(r + 1) + ": " + *error;
        return false;
      }
      if (const auto* n = std::get_if<std::int64_t>(&value)) {
        formatted[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&value)) {
        formatted[i] = ShortestText(*d);
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        formatted[i] = QuoteField(*s, content.separator);
      }
    }
    auto source = haveSource ? SourceOf(content, r) : std::nullopt;
    SplitText read;
    read.withFieldSpans = true;
    std::string ignored;
    if (source && (!SplitRecords(*source, content.separator, &read, &ignored) ||
                   read.records.size() != 1 || read.records[0].size() > content.fields.size())) {
      source.reset();
    }
    if (!source) {
      for (size_t i = 0; i < formatted.size(); ++i) {
        out += (i ? std::string(1, content.separator) : "") + formatted[i];
      }
      out += eol;
      continue;
    }
    // A field whose value is still the one its bytes read as keeps its bytes.
    const std::vector<std::string>& fields = read.records[0];
    std::vector<char> same(content.fields.size(), 0);
    bool allSame = true;
    for (size_t i = 0; i < content.fields.size(); ++i) {
      const Value& value = i < content.rows[r].size() ? content.rows[r][i] : Value{};
      Value before;
      if (i < fields.size() && !fields[i].empty()) {
        before = fields[i];
        if (!CoerceValue(content, i, &before, &ignored)) {
          before = Value{};
        }
      }
      same[i] = before == value && (i < fields.size() || IsNull(value));
      allSame = allSame && same[i];
    }
    if (allSame) {
      out.append(*source).append(eol);
      continue;
    }
    const std::vector<Span>& spans = read.fieldSpans[0];
    for (size_t i = 0; i < content.fields.size(); ++i) {
      if (i > 0) {
        out += content.separator;
      }
      if (same[i] && i < spans.size()) {
        out += source->substr(spans[i].first, spans[i].second - spans[i].first);
      } else {
        out += formatted[i];
      }
    }
    out += eol;
  }
  std::string encoded;
  if (!util::FromUtf8(out, content.codePage, &encoded)) {
    *error = "Text table " + path + ": the data has characters that " + content.codePage +
             " cannot hold";
    return false;
  }
  if (content.byteOrderMark && util::Lower(content.codePage).find("utf") != std::string::npos) {
    encoded.insert(0, "\xEF\xBB\xBF");
  }

  // Keep the declared types of the fields when reading the file back would
  // guess others. Guessed types are not pinned: they follow the values.
  bool writeSchema = content.hasSchemaFile;
  if (!writeSchema) {
    TableContent reread;
    std::string ignored;
    writeSchema = !ParseText(encoded, "", path, &reread, &ignored) ||
                  reread.fields.size() != content.fields.size();
    for (size_t i = 0; !writeSchema && i < content.fields.size(); ++i) {
      writeSchema =
          !content.fields[i].typeFromValues && reread.fields[i].type != content.fields[i].type;
    }
  }
  if (writeSchema) {
    for (const FieldDef& field : content.fields) {
      if (const std::string why = UnfitFieldName(field.name); !why.empty()) {
        *error = "Text table " + path + ": " + why;
        return false;
      }
    }
    std::string schema = "separator=";
    schema += content.separator == '\t' ? std::string("tab") : std::string(1, content.separator);
    schema += "\ncharset=" + content.codePage + "\n";
    for (const FieldDef& field : content.fields) {
      if (field.typeFromValues) {
        continue;
      }
      schema += SchemaKey(field.name) + "=" + FieldTypeName(field.type, TypeNaming::Schema);
      if (field.type == FieldType::Text && field.width > 0) {
        schema += "(" + std::to_string(field.width) + ")";
      }
      schema += "\n";
    }
    util::TempFile schemaTemp(SchemaPath(path));
    std::ofstream s(schemaTemp.path(), std::ios::binary | std::ios::trunc);
    s << schema;
    s.close();
    if (!schemaTemp.ok() || !s || !schemaTemp.Commit(error)) {
      if (error->empty()) {
        *error = "Cannot write " + SchemaPath(path);
      }
      return false;
    }
  }

  util::TempFile temp(path);
  std::ofstream file(temp.path(), std::ios::binary | std::ios::trunc);
  file << encoded;
  file.close();
  if (!temp.ok() || !file) {
    *error = "Cannot write text table " + path + ": " + std::strerror(errno);
    return false;
  }
  return temp.Commit(error);
}

}  // namespace xylor::dbtools::detail

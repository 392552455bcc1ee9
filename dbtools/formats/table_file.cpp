// Format dispatch and value checks of the table-file layer; see table_file.h.
#include "dbtools/formats/table_file.h"

#include <iconv.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "common/date_time.h"
#include "common/number_text.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {

namespace {

// Text form of a value, used for messages and for parsing: an int64 through std::to_string, a
// double through ShortestText, a string as it is, and an empty string for a null.
std::string ValueText(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return std::to_string(*i);
  }
  if (const auto* d = std::get_if<double>(&value)) {
    return ShortestText(*d);
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    return *s;
  }
  return {};
}

// Wraps text in single quotes for error messages; quotes inside the text are not escaped.
std::string Quote(const std::string& text) {
  return "'" + text + "'";
}

// The number with decimals digits after a point, rounded: the file's
// notation, whatever the locale (printf's "%f" would write "2,0113" in a
// Czech one).
std::string FixedDecimals(double number, int decimals) {
  // Fixed notation of the largest finite double has 309 digits before the point, so the buffer
  // leaves room for a sign, the point and roughly 389 decimals. When it is too small, to_chars
  // reports an error and the result is empty.
  char buffer[700];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, decimals);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

}  // namespace

// Returns nullopt when there is no source, when the row lies at or past origin.size() (appended
// rows), when it is marked kNoOrigin, or when its origin index lies past the records. The view
// points into the shared SourceRecords, so it is valid only as long as some TableContent still
// holds that source.
std::optional<std::string_view> SourceOf(const TableContent& content, std::size_t row) {
  if (!content.source || row >= content.origin.size() || content.origin[row] == kNoOrigin ||
      content.origin[row] >= content.source->records.size()) {
    return std::nullopt;
  }
  // Each record is a [begin, end) pair of offsets into source->bytes.
  const auto [begin, end] = content.source->records[content.origin[row]];
  return std::string_view(content.source->bytes).substr(begin, end - begin);
}

// Example: four rows with drop {1, 1} keeps rows 2 and 3, because a drop shorter than the rows
// keeps every row past its end. The kept origin becomes {origin[2], origin[3]}. A kept row past
// the end of the old origin gets an explicit kNoOrigin entry, so with a source there is one origin
// entry per kept row.
TableContent WithoutRows(const TableContent& content, const std::vector<char>& drop) {
  TableContent kept;
  kept.format = content.format;
  kept.fields = content.fields;
  kept.codePage = content.codePage;
  kept.languageDriver = content.languageDriver;
  kept.separator = content.separator;
  kept.crlf = content.crlf;
  kept.hasSchemaFile = content.hasSchemaFile;
  kept.byteOrderMark = content.byteOrderMark;
  kept.packed = content.packed;
  kept.writable = content.writable;
  kept.readOnlyReason = content.readOnlyReason;
  // The SourceRecords are shared through the shared_ptr rather than copied, so the kept rows still
  // point at the same bytes.
  kept.source = content.source;
  kept.rows.reserve(content.rows.size());
  for (std::size_t i = 0; i < content.rows.size(); ++i) {
    if (i < drop.size() && drop[i]) {
      continue;
    }
    kept.rows.push_back(content.rows[i]);
    // Origin is built only when a source exists; without one it stays empty, as SourceOf then
    // answers nullopt anyway.
    if (content.source) {
      kept.origin.push_back(i < content.origin.size() ? content.origin[i] : kNoOrigin);
    }
  }
  return kept;
}

// A width of 19 is the threshold because the largest int64, 9223372036854775807, has 19 digits, so
// a field of 19 or more digits can hold numbers beyond it.
bool HoldsDigitsAsText(const FieldDef& field) {
  return (field.nativeType == 'N' || field.nativeType == 'F') && field.type == FieldType::Integer &&
         field.width >= 19;
}

// The digits-as-text check must come first, since those fields have type Integer and would
// otherwise fall through to "INTEGER". Examples: a dBase N field of width 20 gives "DIGITS
// TEXT(20)". A Real N field of width 10 with 6 decimals gives "NUMERIC(10,6)". A text field of
// width 0 gives plain "TEXT". A Paradox real, whose native type is not N or F, gives "REAL".
std::string SqlColumnType(const FieldDef& field) {
  const std::string width = "(" + std::to_string(field.width) + ")";
  if (HoldsDigitsAsText(field)) {
    return "DIGITS TEXT" + width;
  }
  if (field.type == FieldType::Text && field.width > 0) {
    return "TEXT" + width;
  }
  if (field.type == FieldType::Real && (field.nativeType == 'N' || field.nativeType == 'F') &&
      field.width > 0) {
    return "NUMERIC(" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
  }
  return FieldTypeName(field.type, TypeNaming::Sql);
}

// Example: a dBase N integer of width 11 gives "INTEGER(11)", which ParseFieldType accepts only
// under SQL naming.
std::string CreateColumnType(const FieldDef& field) {
  if (field.type == FieldType::Integer && (field.nativeType == 'N' || field.nativeType == 'F') &&
      !HoldsDigitsAsText(field) && field.width > 0) {
    return "INTEGER(" + std::to_string(field.width) + ")";
  }
  return SqlColumnType(field);
}

// A text that does not parse is NotANumber. When FixedText cannot write it with the field's
// decimals, the result is TooManyDecimals. Otherwise the width check counts every character of
// that fixed text, sign and point included.
NumberFit DBaseNumberFit(const FieldDef& field, std::string_view text) {
  const auto number = util::ParseDecimal(text);
  if (!number) {
    return NumberFit::NotANumber;
  }
  const auto fixed = util::FixedText(*number, field.decimals);
  if (!fixed) {
    return NumberFit::TooManyDecimals;
  }
  return static_cast<int>(fixed->size()) > field.width ? NumberFit::TooWide : NumberFit::Fits;
}

namespace detail {

// Each branch leaves text unpadded and falls through to the shared width check at the end. A null
// leaves the text empty and succeeds, so the field is written blank.
bool DBaseNumberText(const FieldDef& field, const Value& value, std::string* text,
                     std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "Field " + field.name + ": " + why;
    return false;
  };
  auto rounded = [&](double number) {
    std::string out = FixedDecimals(number, field.decimals);
    // No digit 1–9 in the text means every digit is zero. For example, -0.001 with 2 decimals
    // rounds to "-0.00" and is stored as "0.00".
    if (!out.empty() && out.front() == '-' && out.find_first_of("123456789") == std::string::npos) {
      out.erase(0, 1);  // no "-0.00"
    }
    return out;
  };
  // Example: the integer 42 in a field with 2 decimals becomes "42.00".
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    *text = std::to_string(*i);
    if (field.decimals > 0) {
      *text += "." + std::string(static_cast<std::size_t>(field.decimals), '0');
    }
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) {
      return fail("the value is not a finite number");
    }
    *text = rounded(*d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    // Digits given as text are someone's typing: more decimals than the
    // field holds are refused, as the grid refuses them, never rounded
    // away unseen. Only computed doubles are rounded to the field.
    switch (DBaseNumberFit(field, *s)) {
      // TooWide is let through here so that the common width check below reports it with the
      // stored text in the message.
      case NumberFit::NotANumber:
        return fail(Quote(*s) + " is not a number");
      case NumberFit::TooManyDecimals:
        return fail(Quote(*s) + " has more decimals than the field's " +
                    std::to_string(field.decimals));
      case NumberFit::TooWide:
      case NumberFit::Fits:
        break;
    }
    *text = *util::FixedText(*util::ParseDecimal(*s), field.decimals);
  } else {
    text->clear();
    return true;
  }
  // Example: width 4 and the integer 12345 gives "12345", five characters, which fails. A minus
  // sign counts as well.
  if (static_cast<int>(text->size()) > field.width) {
    return fail(*text + " does not fit the field width " + std::to_string(field.width));
  }
  return true;
}

// The attempts run in order from the narrowest representation: text digits for wide integer
// fields, then int64, then an exact double, then a double that reproduces the digits, and finally
// the number's fixed text.
bool DBaseNumberValue(const FieldDef& field, const std::string& text, Value* value) {
  // A wide integer field keeps its digits as text even when they fit an int64, so every value of
  // that field has the same variant.
  if (HoldsDigitsAsText(field)) {
    const auto number = util::ParseDecimal(text);
    if (!number) {
      return false;
    }
    const auto whole = util::FixedText(*number, 0);
    *value = whole ? *whole : util::Trim(text);
    return true;
  }
  // With no decimals an integer text stays an int64 rather than becoming a double.
  if (field.decimals == 0) {
    if (auto n = util::ParseInt(text)) {
      *value = *n;
      return true;
    }
  }
  // A double stands for the number when it reads back as the same digits,
  // either in its shortest form or as the field writes it (a double written
  // with 15 decimals shows digits of its binary form beyond its precision).
  if (auto d = util::ParseExactDouble(text)) {
    *value = *d;
    return true;
  }
  if (const auto d = util::ParseDouble(text)) {
    if (util::NumberTextIsExact(text, *d) ||
        util::ParseDecimal(FixedDecimals(*d, field.decimals)) == util::ParseDecimal(text)) {
      *value = *d;
      return true;
    }
  }
  // Reached only when no double reproduces the text; the value then stays text.
  if (const auto number = util::ParseDecimal(text)) {
    // In the form the field writes, so the value reads back unchanged.
    const auto fixed = util::FixedText(*number, field.decimals);
    *value = fixed ? *fixed : util::Trim(text);
    return true;
  }
  return false;
}

}  // namespace detail

namespace {

// Guards the map of assumed code pages. The version counter is atomic so that
// AssumedCodePagesVersion can be read without taking the lock.
std::mutex g_assumedMutex;
std::atomic<std::uint64_t> g_assumedVersion{0};
// A function-local static, created on first use.
std::map<std::string, std::string>& AssumedCodePages() {
  static std::map<std::string, std::string> pages;
  return pages;
}

// The key of a path: absolute, links resolved where it exists, no trailing
// slash.
std::string CodePageKey(const std::string& path) {
  // When realpath fails, for example because the path does not exist, the key is the path exactly
  // as given, even if it is relative. realpath's buffer comes from malloc and is released with
  // std::free.
  std::string key = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    key = real;
    std::free(real);
  }
  // Trailing slashes are removed, but a lone "/" is kept, because the loop stops at one character.
  while (key.size() > 1 && key.back() == '/') {
    key.pop_back();
  }
  return key;
}

}  // namespace

// An empty codePage erases the entry, and erasing a key that is not there is harmless. The version
// increases on every call, even when nothing changed.
void SetAssumedCodePage(const std::string& path, const std::string& codePage) {
  const std::lock_guard<std::mutex> lock(g_assumedMutex);
  if (codePage.empty()) {
    AssumedCodePages().erase(CodePageKey(path));
  } else {
    AssumedCodePages()[CodePageKey(path)] = codePage;
  }
  ++g_assumedVersion;
}

std::uint64_t AssumedCodePagesVersion() {
  return g_assumedVersion.load();
}

// The key is resolved before the lock is taken, so realpath's filesystem work does not hold up
// other callers.
std::string AssumedCodePage(const std::string& path) {
  const std::string key = CodePageKey(path);
  const std::lock_guard<std::mutex> lock(g_assumedMutex);
  const auto& pages = AssumedCodePages();
  if (const auto it = pages.find(key); it != pages.end()) {
    return it->second;
  }
  // Only the immediate directory is consulted, not further ancestors. Example: "/data/a.dbf" looks
  // up "/data", and "/a.dbf" looks up "/". A relative key that contains no slash gets no directory
  // lookup and goes straight to the default.
  const std::size_t slash = key.rfind('/');
  if (slash != std::string::npos) {
    if (const auto it = pages.find(slash == 0 ? "/" : key.substr(0, slash)); it != pages.end()) {
      return it->second;
    }
  }
  return "CP1252";
}

// An empty name is refused before iconv is asked. Otherwise, the answer is whether iconv can open
// a conversion from codePage to UTF-8; iconv_open returns (iconv_t)-1 when it cannot, and a
// descriptor that did open is closed at once.
bool KnownCodePage(const std::string& codePage) {
  if (codePage.empty()) {
    return false;
  }
  const iconv_t cd = iconv_open("UTF-8", codePage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  iconv_close(cd);
  return true;
}

// A file that cannot be opened, or that is shorter than the 32-byte header, counts as naming a
// code page, so the answer is false.
bool NamesNoCodePage(const std::string& path) {
  TableFormat format;
  if (!TableFormatOfPath(path, &format) || format != TableFormat::DBase) {
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  unsigned char header[32];
  const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
  std::fclose(file);
  // Byte 29 of a dBase header is the language driver byte.
  if (!read || header[29] != 0) {
    return false;
  }
  // Cutting four characters removes the ".dbf" extension, which TableFormatOfPath has just
  // confirmed in any letter case. Only the ".cpg" and ".CPG" spellings are looked for beside the
  // file.
  const std::string stem = path.substr(0, path.size() - 4);
  struct stat st {};
  return stat((stem + ".cpg").c_str(), &st) != 0 && stat((stem + ".CPG").c_str(), &st) != 0;
}

// The name must be longer than its extension, so a file named just ".dbf" is no table file. On
// false, *format is left untouched.
bool TableFormatOfPath(const std::string& path, TableFormat* format) {
  const std::string name = util::Lower(util::FileName(path));
  auto endsWith = [&](const char* ext) {
    const std::string e(ext);
    return name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".dbf")) {
    *format = TableFormat::DBase;
  } else if (endsWith(".db")) {
    *format = TableFormat::Paradox;
  } else if (endsWith(".txt") || endsWith(".csv")) {
    *format = TableFormat::Text;
  } else {
    return false;
  }
  return true;
}

// Content is reset and its format set before the reader runs, so a reader starts from default
// fields.
bool LoadTableFile(const std::string& path, TableContent* content, std::string* error) {
  TableFormat format;
  if (!TableFormatOfPath(path, &format)) {
    *error = "Not a table file: " + path;
    return false;
  }
  *content = TableContent{};
  content->format = format;
  util::RemoveStaleTempFiles(path);
  bool ok = false;
  switch (format) {
    case TableFormat::DBase:
      ok = detail::LoadDBase(path, content, error);
      break;
    case TableFormat::Paradox:
      ok = detail::LoadParadox(path, content, error);
      break;
    case TableFormat::Text:
      ok = detail::LoadText(path, content, error);
      break;
  }
  std::string reason;
  // This check runs only after a successful read that left the table writable. A reason the reader
  // gave is therefore kept, and a permission refusal only makes the table read-only; the load
  // itself still succeeds.
  if (ok && content->writable && !util::MayReplace(util::WriteTarget(path), &reason)) {
    content->writable = false;
    content->readOnlyReason = reason;
  }
  return ok;
}

// When reason is null, the permission check writes its reason into a local that is then discarded.
bool TableFileWritable(const std::string& path, std::string* reason) {
  std::string ignored;
  if (!util::MayReplace(util::WriteTarget(path), reason != nullptr ? reason : &ignored)) {
    return false;  // known without reading the file
  }
  TableContent content;
  std::string error;
  // When the file cannot be read, the load error becomes the reason.
  if (!LoadTableFile(path, &content, &error)) {
    if (reason != nullptr) {
      *reason = error;
    }
    return false;
  }
  if (reason != nullptr) {
    *reason = content.readOnlyReason;
  }
  return content.writable;
}

namespace {

// The file a write of path changes, or false with error when it may not be
// changed.
bool TargetOfWrite(const std::string& path, const TableContent& content, std::string* target,
                   std::string* error) {
  // The reason starts as the content's own readOnlyReason. MayReplace runs only for writable
  // content, thanks to short-circuit evaluation, and may then replace the reason with its own.
  std::string reason = content.readOnlyReason;
  *target = util::WriteTarget(path);
  if (content.writable && util::MayReplace(*target, &reason)) {
    return true;
  }
  *error = "Table " + path + " cannot be written: " + reason;
  return false;
}

}  // namespace

// The writers get the resolved write target, not path, so a link is written through rather than
// replaced.
bool SaveTableFile(const std::string& path, const TableContent& content, std::string* error) {
  std::string target;
  if (!TargetOfWrite(path, content, &target, error)) {
    return false;
  }
  switch (content.format) {
    case TableFormat::DBase:
      return detail::SaveDBase(target, content, error);
    case TableFormat::Paradox:
      return detail::SaveParadox(target, content, error);
    case TableFormat::Text:
      return detail::SaveText(target, content, error);
  }
  // Reached only for a format value outside the enum.
  return false;
}

// The dBase and Paradox helpers get the resolved target and decide for themselves whether to write
// in place.
bool UpdateTableRecords(const std::string& path, const TableContent& content,
                        const std::vector<std::size_t>& rowIndexes, std::string* error) {
  std::string target;
  if (!TargetOfWrite(path, content, &target, error)) {
    return false;
  }
  if (content.format == TableFormat::DBase) {
    return detail::UpdateDBaseRecords(target, content, rowIndexes, error);
  }
  if (content.format == TableFormat::Paradox) {
    return detail::UpdateParadoxRecords(target, content, rowIndexes, error);
  }
  // Text tables have no in-place update, so they are written whole from the target.
  return SaveTableFile(target, content, error);
}

// The stat refuses any existing entry at the path, directories included.
bool CreateTableFile(const std::string& path, const TableContent& layout, std::string* error) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    *error = "Table file " + path + " exists already";
    return false;
  }
  TableContent content = layout;
  content.rows.clear();
  // A new file: nothing of the file a layout was read from (its header, its
  // deleted records) goes into it.
  content.source.reset();
  content.origin.clear();
  // The format comes from the new path's extension and overrides the layout's.
  if (!TableFormatOfPath(path, &content.format)) {
    *error = "Not a table file: " + path;
    return false;
  }
  if (content.fields.empty()) {
    *error = "Table " + path + " needs at least one field";
    return false;
  }
  for (const FieldDef& field : content.fields) {
    if (field.name.empty()) {
      *error = "Table " + path + ": a field has no name";
      return false;
    }
    // Name lengths are counted in bytes, not characters.
    if (content.format == TableFormat::DBase && field.name.size() > 10) {
      *error = "Field name " + field.name + " is longer than the 10 characters of a dBase field";
      return false;
    }
    if (content.format == TableFormat::Paradox && field.name.size() > 25) {
      *error = "Field name " + field.name + " is longer than the 25 characters of a Paradox field";
      return false;
    }
  }
  // Example: a dBase layout with no code page gets "CP1250" and language driver 0xC8, a Paradox
  // layout gets "CP1250" and 1250, and a text table gets "UTF-8".
  if (content.codePage.empty()) {
    switch (content.format) {
      case TableFormat::DBase:
        content.codePage = "CP1250";
        content.languageDriver = 0xC8;
        break;
      case TableFormat::Paradox:
        content.codePage = "CP1250";
        content.languageDriver = 1250;
        break;
      case TableFormat::Text:
        content.codePage = "UTF-8";
        break;
    }
  }
  // dBase and Paradox files are written once, with no read-back.
  if (content.format != TableFormat::Text) {
    return SaveTableFile(path, content, error);
  }
  // A text table is two files: a table that cannot be read back as created
  // leaves neither behind.
  content.hasSchemaFile = true;
  const std::string schemaPath = path + ".schema";
  // Recorded so that cleanup removes a schema file only if this call created it.
  const bool schemaExisted = stat(schemaPath.c_str(), &st) == 0;
  TableContent reread;
  // The read-back checks that the schema and table agree: a fields count that differs after
  // reloading counts as failure.
  if (SaveTableFile(path, content, error) && LoadTableFile(path, &reread, error)) {
    if (reread.fields.size() == content.fields.size()) {
      return true;
    }
    *error = "Table " + path + " does not read back with its " +
             std::to_string(content.fields.size()) + " fields";
  }
  // The stat at the top found no file at this path, so what is removed is what the save wrote.
  std::remove(path.c_str());
  if (!schemaExisted) {
    std::remove(schemaPath.c_str());
  }
  return false;
}

// Text and Memo both end up as "TEXT". Blob is "TEXT" under schema naming, because schema files
// know no bytes. "DIGITS TEXT" never comes from here; it comes from SqlColumnType.
const char* FieldTypeName(FieldType type, TypeNaming naming) {
  const bool sql = naming == TypeNaming::Sql;
  switch (type) {
    case FieldType::Integer:
      return "INTEGER";
    case FieldType::Real:
      return "REAL";
    case FieldType::Date:
      return "DATE";
    case FieldType::Timestamp:
      return "TIMESTAMP";
    case FieldType::Time:
      return "TIME";
    case FieldType::Logical:
      return sql ? "BOOLEAN" : "LOGICAL";
    case FieldType::Blob:
      return sql ? "BLOB" : "TEXT";
    case FieldType::Text:
    case FieldType::Memo:
      break;
  }
  return "TEXT";
}

bool ParseFieldType(std::string_view text, TypeNaming naming, FieldDef* field) {
  std::string upper = util::Trim(text);
  // Only ASCII letters are folded to upper case.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  std::vector<std::int64_t> sizes;  // the numbers in parentheses
  const size_t paren = upper.find('(');
  if (paren != std::string::npos) {
    // A '(' was found, so upper is not empty and back() is valid.
    if (upper.back() != ')') {
      return false;
    }
    // Example: "NUMERIC(10,2)" gives inside "10,2", then sizes {10, 2}, then the name "NUMERIC".
    std::string inside = upper.substr(paren + 1, upper.size() - paren - 2);
    for (std::size_t start = 0;;) {
      const std::size_t comma = inside.find(',', start);
      // For the last piece, comma is npos, so substr takes the rest of the text.
      auto n = util::ParseInt(inside.substr(start, comma - start));
      if (!n || *n < 0 || *n > 65535) {
        return false;
      }
      sizes.push_back(*n);
      if (comma == std::string::npos) {
        break;
      }
      start = comma + 1;
    }
    // The name is trimmed again, so "TEXT (20)" reads as "TEXT".
    upper = util::Trim(upper.substr(0, paren));
  }
  static const std::map<std::string, FieldType> kTypes = {
      {"TEXT", FieldType::Text},          {"CHAR", FieldType::Text},
      {"VARCHAR", FieldType::Text},       {"INTEGER", FieldType::Integer},
      {"INT", FieldType::Integer},        {"SMALLINT", FieldType::Integer},
      {"REAL", FieldType::Real},          {"FLOAT", FieldType::Real},
      {"NUMBER", FieldType::Real},        {"NUMERIC", FieldType::Real},
      {"DECIMAL", FieldType::Real},       {"DOUBLE", FieldType::Real},
      {"DATE", FieldType::Date},          {"TIMESTAMP", FieldType::Timestamp},
      {"DATETIME", FieldType::Timestamp}, {"TIME", FieldType::Time},
      {"LOGICAL", FieldType::Logical},    {"BOOLEAN", FieldType::Logical},
      {"DIGITS TEXT", FieldType::Integer}};
  auto it = kTypes.find(upper);
  // "DIGITS TEXT" is accepted only under SQL naming; in a schema file it is refused.
  if (it == kTypes.end() || (it->first == "DIGITS TEXT" && naming != TypeNaming::Sql)) {
    return false;
  }
  const FieldType type = it->second;
  const bool number = type == FieldType::Integer || type == FieldType::Real;
  if (!sizes.empty()) {
    // Text has a width; in SQL a number may give its digits and decimals.
    const bool allowed = type == FieldType::Text
                             ? sizes.size() == 1 && sizes[0] >= 1
                             : naming == TypeNaming::Sql && number && sizes.size() <= 2 &&
                                   sizes[0] >= 1 && (sizes.size() == 1 || sizes[1] < sizes[0]);
    if (!allowed) {
      return false;
    }
  }
  field->type = type;
  // Without sizes the width is 0, which for text means unlimited.
  field->width = sizes.empty() ? 0 : static_cast<int>(sizes[0]);
  field->decimals = sizes.size() == 2 ? static_cast<int>(sizes[1]) : 0;
  return true;
}

// Formats without their own type codes keep the requested type. In a text table only Memo and Blob
// become Text, and the width stays 0.
FieldDef DefaultFieldFor(TableFormat format, const std::string& name, FieldType type) {
  FieldDef f;
  f.name = name;
  f.type = type;
  if (format == TableFormat::DBase) {
    switch (type) {
      case FieldType::Integer:
        f.nativeType = 'N', f.width = 11;
        break;
      case FieldType::Real:
        // A dBase Real is an N field of width 24 with 15 decimals.
        f.nativeType = 'N', f.width = 24, f.decimals = 15;
        break;
      case FieldType::Date:
        f.nativeType = 'D', f.width = 8;
        break;
      case FieldType::Logical:
        f.nativeType = 'L', f.width = 1;
        break;
      case FieldType::Timestamp:
        // dBase has no timestamp or time type in this mapping, so these become C text. 23 and 12
        // characters fit "YYYY-MM-DD HH:MM:SS.mmm" and "HH:MM:SS.mmm".
        f.type = FieldType::Text, f.nativeType = 'C', f.width = 23;
        break;
      case FieldType::Time:
        f.type = FieldType::Text, f.nativeType = 'C', f.width = 12;
        break;
      default:
        // Text, Memo and Blob all become C fields of width 254.
        f.type = FieldType::Text, f.nativeType = 'C', f.width = 254;
        break;
    }
  } else if (format == TableFormat::Paradox) {
    switch (type) {
      case FieldType::Integer:
        f.nativeType = 0x04, f.width = 4;
        break;
      case FieldType::Real:
        f.nativeType = 0x06, f.width = 8;
        break;
      case FieldType::Date:
        f.nativeType = 0x02, f.width = 4;
        break;
      case FieldType::Timestamp:
        f.nativeType = 0x15, f.width = 8;
        break;
      case FieldType::Time:
        f.nativeType = 0x14, f.width = 4;
        break;
      case FieldType::Logical:
        f.nativeType = 0x09, f.width = 1;
        break;
      default:
        f.type = FieldType::Text, f.nativeType = 0x01, f.width = 255;
        break;
    }
  } else if (type == FieldType::Memo || type == FieldType::Blob) {
    f.type = FieldType::Text;
  }
  return f;
}

// Precondition: index is less than content.fields.size(); it is not checked here. A null value
// passes every field type unchanged.
bool CoerceValue(const TableContent& content, std::size_t index, Value* value, std::string* error) {
  const FieldDef& field = content.fields[index];
  if (IsNull(*value)) {
    return true;
  }
  const std::string text = ValueText(*value);
  auto fail = [&](const std::string& why) {
    *error = "Field " + field.name + ": " + why;
    return false;
  };
  switch (field.type) {
    case FieldType::Memo:
    case FieldType::Blob:
      return fail("fields of this type cannot be written");
    case FieldType::Text: {
      // Non-text values become their text form, so the integer 42 is stored as "42".
      if (!std::holds_alternative<std::string>(*value)) {
        *value = text;
      }
      if (!util::IsValidUtf8(text)) {
        return fail("the text is not valid UTF-8");
      }
      // The width limit is in bytes of the file's code page. For example, "čaj" is 4 bytes in
      // UTF-8 but 3 in CP1250, so it fits a CP1250 field of width 3.
      if (field.width > 0) {
        std::string encoded;
        if (!util::FromUtf8(text, content.codePage, &encoded)) {
          return fail("the text " + Quote(text) + " has characters that code page " +
                      content.codePage + " cannot hold");
        }
        if (static_cast<int>(encoded.size()) > field.width) {
          return fail("the text " + Quote(text) + " is longer than the field width " +
                      std::to_string(field.width));
        }
      }
      return true;
    }
    case FieldType::Integer: {
      if (content.format == TableFormat::DBase && HoldsDigitsAsText(field)) {
        // Kept as its digits, which the field holds exactly however many.
        const auto* d = std::get_if<double>(value);
        const auto number = util::ParseDecimal(text);
        // A double must be finite and whole. Any other value must parse as a decimal and be
        // writable by FixedText with no decimals. The value then becomes the stored digit text.
        if ((d != nullptr && (!std::isfinite(*d) || *d != std::floor(*d))) ||
            (d == nullptr && (!number || !util::FixedText(*number, 0)))) {
          return fail(Quote(text) + " is not a whole number");
        }
        std::string stored;
        if (!detail::DBaseNumberText(field, *value, &stored, error)) {
          return false;
        }
        *value = std::move(stored);
        return true;
      }
      std::int64_t number = 0;
      if (const auto* i = std::get_if<std::int64_t>(value)) {
        number = *i;
      } else {
        std::optional<double> d;
        if (const auto* dv = std::get_if<double>(value)) {
          d = *dv;
        } else if (auto parsed = util::ParseInt(text)) {
          number = *parsed;
        } else {
          d = util::ParseDouble(text);
          if (!d) {
            return fail(Quote(text) + " is not a number");
          }
        }
        if (d) {
          // The 9.2e18 bound keeps the cast within int64, whose largest value is about 9.22e18.
          if (!std::isfinite(*d) || *d != std::floor(*d) || std::fabs(*d) > 9.2e18) {
            return fail(Quote(text) + " is not a whole number");
          }
          number = static_cast<std::int64_t>(*d);
        }
      }
      if (content.format == TableFormat::Paradox) {
        // Native type 0x03 is limited to 32767 and every other Paradox integer to 2147483647, with
        // the same bound on the negative side.
        const std::int64_t limit = field.nativeType == 0x03 ? 32767 : 2147483647;
        if (number > limit || number < -limit) {
          return fail(std::to_string(number) + " is out of the field's range");
        }
      } else if (content.format == TableFormat::DBase) {
        // The width check counts the sign, so -1234 needs a width of 5.
        if (static_cast<int>(std::to_string(number).size()) > field.width) {
          return fail(std::to_string(number) + " does not fit the field width " +
                      std::to_string(field.width));
        }
      }
      *value = number;
      return true;
    }
    case FieldType::Real: {
      if (content.format == TableFormat::DBase) {
        // The value becomes what the file will hold, so every reader sees the
        // number rounded to the field's decimals, not the one given.
        std::string stored;
        // The value is rounded through the stored text. For example, 3.14159 in a field with 2
        // decimals is stored as "3.14", and the value becomes what DBaseNumberValue reads from
        // "3.14".
        if (!detail::DBaseNumberText(field, *value, &stored, error)) {
          return false;
        }
        if (!detail::DBaseNumberValue(field, stored, value)) {
          return fail(Quote(stored) + " is not a number");
        }
        return true;
      }
      double number = 0;
      // Paradox and text tables keep a finite double with no width or decimal check.
      if (const auto* i = std::get_if<std::int64_t>(value)) {
        number = static_cast<double>(*i);
      } else if (const auto* d = std::get_if<double>(value)) {
        number = *d;
      } else if (auto parsed = util::ParseDouble(text)) {
        number = *parsed;
      } else {
        return fail(Quote(text) + " is not a number");
      }
      if (!std::isfinite(number)) {
        return fail("the value is not a finite number");
      }
      *value = number;
      return true;
    }
    case FieldType::Date:
    case FieldType::Timestamp: {
      // Only date text: a number is no date, whatever day count it could be
      // taken for.
      int y = 0, m = 0, d = 0, seconds = 0, millis = 0;
      // Only the string variant is accepted, so an int64 or a double fails even if its text would
      // look like a date.
      const auto* s = std::get_if<std::string>(value);
      if (s == nullptr || !util::ParseIsoTimestamp(*s, &y, &m, &d, &seconds, &millis)) {
        return fail(Quote(text) + " is not a date");
      }
      // A Date refuses any time of day. A Timestamp is rewritten in the one ISO form, so equal
      // instants compare equal as text.
      if (field.type == FieldType::Date) {
        if (seconds != 0 || millis != 0) {
          return fail(Quote(text) + " has a time of day; the field holds dates only");
        }
        *value = util::FormatIsoDate(y, m, d);
      } else {
        *value = util::FormatIsoTimestamp(y, m, d, seconds, millis);
      }
      return true;
    }
    case FieldType::Time: {
      int seconds = 0, millis = 0;
      // Unlike dates, the text form of any value is tried here.
      if (!util::ParseIsoTime(text, &seconds, &millis)) {
        return fail(Quote(text) + " is not a time of day");
      }
      *value = util::FormatIsoTime(seconds, millis);
      return true;
    }
    case FieldType::Logical: {
      // Words are matched after trimming, in any case. Any other number maps to 1 unless it is
      // zero; for example, "2.5" becomes 1.
      const std::string lower = util::Lower(util::Trim(text));
      if (lower == "1" || lower == "t" || lower == "true" || lower == "y" || lower == "yes") {
        *value = std::int64_t{1};
      } else if (lower == "0" || lower == "f" || lower == "false" || lower == "n" ||
                 lower == "no") {
        *value = std::int64_t{0};
      } else if (auto d = util::ParseDouble(text)) {
        *value = std::int64_t{*d != 0 ? 1 : 0};
      } else {
        return fail(Quote(text) + " is not a logical value");
      }
      return true;
    }
  }
  // Reached only for a field type outside the enum.
  return fail("unknown field type");
}

}  // namespace xylor::dbtools

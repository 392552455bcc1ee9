// dBase (.dbf) tables through shapelib. Fields C, N, F, L and D are read and
// written; memo fields (M) are read from the memo file beside the table
// (dBase III and IV ".dbt", FoxPro ".fpt") and make the table read-only, as
// do other types, which are read as bytes. Text is converted from the code
// page named by the language driver byte (or a ".cpg" file beside the
// table).
#include <fcntl.h>
#include <shapefil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools::detail {

namespace {

// shapelib reports through hooks; these collect what went wrong in the call
// in hand, including failed writes and closes, which it would otherwise drop.
thread_local std::string g_hookError;
thread_local std::string g_realPath;

SAFile HookOpen(const char* filename, const char* access) {
  // shapelib rebuilds the name with a lower-case ".dbf"; open the real file.
  std::string name = filename;
  std::string lower = util::Lower(name);
  if (!g_realPath.empty() && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dbf") == 0) {
    const std::string real = util::Lower(g_realPath);
    if (real.size() > 4 && real.compare(0, real.size() - 4, lower, 0, lower.size() - 4) == 0) {
      name = g_realPath;
    }
  }
  return reinterpret_cast<SAFile>(std::fopen(name.c_str(), access));
}

SAOffset HookRead(void* p, SAOffset size, SAOffset count, SAFile file) {
  return std::fread(p, size, count, reinterpret_cast<FILE*>(file));
}

SAOffset HookWrite(void* p, SAOffset size, SAOffset count, SAFile file) {
  const SAOffset written = std::fwrite(p, size, count, reinterpret_cast<FILE*>(file));
  if (written != count && g_hookError.empty()) {
    g_hookError = std::string("write failed: ") + std::strerror(errno);
  }
  return written;
}

SAOffset HookSeek(SAFile file, SAOffset offset, int whence) {
  return static_cast<SAOffset>(
      std::fseek(reinterpret_cast<FILE*>(file), static_cast<long>(offset), whence));
}

SAOffset HookTell(SAFile file) {
  return static_cast<SAOffset>(std::ftell(reinterpret_cast<FILE*>(file)));
}

int HookFlush(SAFile file) {
  const int result = std::fflush(reinterpret_cast<FILE*>(file));
  if (result != 0 && g_hookError.empty()) {
    g_hookError = std::string("write failed: ") + std::strerror(errno);
  }
  return result;
}

int HookClose(SAFile file) {
  const int result = std::fclose(reinterpret_cast<FILE*>(file));
  if (result != 0 && g_hookError.empty()) {
    g_hookError = std::string("write failed: ") + std::strerror(errno);
  }
  return result;
}

int HookRemove(const char* filename) {
  return std::remove(filename);
}

void HookError(const char* message) {
  if (g_hookError.empty()) {
    g_hookError = message;
  }
}

double HookAtof(const char* text) {
  return util::ParseDouble(text).value_or(0.0);
}

SAHooks Hooks(const std::string& realPath) {
  g_hookError.clear();
  g_realPath = realPath;
  SAHooks hooks{};
  hooks.FOpen = HookOpen;
  hooks.FRead = HookRead;
  hooks.FWrite = HookWrite;
  hooks.FSeek = HookSeek;
  hooks.FTell = HookTell;
  hooks.FFlush = HookFlush;
  hooks.FClose = HookClose;
  hooks.Remove = HookRemove;
  hooks.Error = HookError;
  hooks.Atof = HookAtof;
  return hooks;
}

// Code pages of the dBase language driver ids (as listed in the ESRI and
// dBase documentation of the LDID byte).
const char* CodePageOfLanguageDriver(int id) {
  switch (id) {
    case 0x01:
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
      return "CP437";
    case 0x02:
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
      return "CP850";
    case 0x03:
    case 0x57:
    case 0x58:
    case 0x59:
      return "CP1252";
    case 0x04:
      return "MACINTOSH";
    case 0x08:
    case 0x17:
    case 0x66:
      return "CP865";
    case 0x13:
    case 0x7B:
      return "CP932";
    case 0x1C:
      return "CP863";
    case 0x1F:
    case 0x22:
    case 0x23:
    case 0x40:
    case 0x64:
    case 0x87:
      return "CP852";
    case 0x24:
      return "CP860";
    case 0x26:
    case 0x65:
      return "CP866";
    case 0x4D:
    case 0x7A:
      return "CP936";
    case 0x4E:
    case 0x79:
      return "CP949";
    case 0x4F:
    case 0x78:
      return "CP950";
    case 0x50:
    case 0x7C:
      return "CP874";
    case 0x67:
      return "CP861";
    case 0x6A:
    case 0x86:
      return "CP737";
    case 0x6B:
    case 0x88:
      return "CP857";
    case 0xC8:
      return "CP1250";
    case 0xC9:
      return "CP1251";
    case 0xCA:
      return "CP1254";
    case 0xCB:
      return "CP1253";
    case 0xCC:
      return "CP1257";
    default:
      // No driver given: Windows Western, the most common writer default.
      return "CP1252";
  }
}

// The code page named in a ".cpg" file ("UTF-8", "1250", "CP1250", "88591").
std::string CodePageOfCpg(std::string name) {
  name = util::Trim(name);
  std::string lower = util::Lower(name);
  if (lower == "utf-8" || lower == "utf8" || lower == "65001") {
    return "UTF-8";
  }
  if (lower.rfind("ansi ", 0) == 0) {
    lower = lower.substr(5);
  }
  if (lower.rfind("cp", 0) == 0) {
    lower = lower.substr(2);
  }
  if (lower.rfind("8859", 0) == 0 && lower.size() > 4) {
    return "ISO-8859-" + lower.substr(4);
  }
  if (lower.rfind("iso-8859-", 0) == 0 || lower.rfind("iso8859", 0) == 0) {
    return name;
  }
  if (!lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos) {
    return "CP" + lower;
  }
  return name.empty() ? "CP1252" : name;
}

bool IsNullText(char type, const std::string& raw) {
  if (raw.empty()) {
    return true;
  }
  switch (type) {
    case 'N':
    case 'F':
      return raw.find_first_not_of('*') == std::string::npos;
    case 'D':
      return raw == "00000000";
    case 'L':
      return raw == "?";
    default:
      return false;
  }
}

// The value of a field's bytes (a C string as shapelib gives it); false with
// what set when they are not of the field's type.
bool ReadField(const TableContent& content, const FieldDef& field, const char* text, Value* value,
               const char** what) {
  const std::string raw = field.type == FieldType::Blob ? std::string(text) : util::Trim(text);
  *value = Value{};
  if (IsNullText(field.nativeType, raw)) {
    return true;
  }
  switch (field.type) {
    case FieldType::Text: {
      std::string utf8;
      if (!util::ToUtf8(raw, content.codePage, &utf8)) {
        *what = "text in the table's code page";
        return false;
      }
      *value = std::move(utf8);
      return true;
    }
    case FieldType::Integer:
    case FieldType::Real:
      *what = "a number";
      return DBaseNumberValue(field, raw, value);
    case FieldType::Date: {
      int y = 0, m = 0, d = 0;
      const std::string iso =
          raw.size() == 8 ? raw.substr(0, 4) + "-" + raw.substr(4, 2) + "-" + raw.substr(6, 2)
                          : raw;
      if (!util::ParseIsoDate(iso, &y, &m, &d)) {
        *what = "a date";
        return false;
      }
      *value = iso;
      return true;
    }
    case FieldType::Logical: {
      const char c = raw[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') {
        *value = std::int64_t{1};
      } else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') {
        *value = std::int64_t{0};
      } else {
        *what = "a logical value";
        return false;
      }
      return true;
    }
    default:
      *value = raw;
      return true;
  }
}

// The memo file of a table: the texts of its memo fields, in blocks that the
// records point to by number.
//   dBase III ".dbt": 512-byte blocks, a text ends with 0x1A (twice, usually).
//   dBase IV ".dbt": the block size at offset 20 of the header; a text's
//     first block starts with FF FF 08 00 and its length (little-endian,
//     counting those 8 bytes).
//   FoxPro ".fpt": the block size at offset 6 (big-endian); a block starts
//     with its type (1: text) and the text's length, both big-endian.
class MemoFile {
 public:
  // False when the table has no memo file beside it.
  bool Open(const std::string& tablePath) {
    const std::string stem = tablePath.substr(0, tablePath.size() - 4);
    // The extension in the letter case of the table's first.
    const bool upper = tablePath.compare(tablePath.size() - 4, 4, ".DBF") == 0;
    const char* const lower[] = {".dbt", ".fpt", ".DBT", ".FPT"};
    const char* const capital[] = {".DBT", ".FPT", ".dbt", ".fpt"};
    for (const char* ext : upper ? capital : lower) {
      if (Load(stem + ext, ext)) {
        return true;
      }
    }
    return false;
  }

  const std::string& path() const { return path_; }

  // The bytes of the memo a record's field points to (pointer: the field's
  // bytes); false when the pointer or the block is not valid.
  bool Read(std::string_view pointer, std::string* text, bool* null) const {
    *null = false;
    text->clear();
    std::uint64_t block = 0;
    if (pointer.size() == 4) {
      // Visual FoxPro: a little-endian binary block number.
      for (int i = 3; i >= 0; --i) {
        block = block << 8 | static_cast<unsigned char>(pointer[static_cast<std::size_t>(i)]);
      }
    } else {
      const std::string digits = util::Trim(pointer);
      if (digits.empty()) {
        *null = true;
        return true;
      }
      const auto n = util::ParseInt(digits);
      if (!n || *n < 0) {
        return false;
      }
      block = static_cast<std::uint64_t>(*n);
    }
    if (block == 0) {
      *null = true;
      return true;
    }
    const std::uint64_t start = block * blockSize_;
    if (start >= bytes_.size()) {
      return false;
    }
    const std::string_view rest = std::string_view(bytes_).substr(start);
    auto u32 = [&](std::size_t at, bool bigEndian) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const auto byte =
            static_cast<unsigned char>(rest[at + static_cast<std::size_t>(bigEndian ? i : 3 - i)]);
        v = v << 8 | byte;
      }
      return v;
    };
    if (foxPro_) {
      if (rest.size() < 8) {
        return false;
      }
      const std::uint32_t length = u32(4, true);
      if (length > rest.size() - 8) {
        return false;
      }
      if (u32(0, true) != 1) {
        *null = true;  // a picture or an object, no text
        return true;
      }
      text->assign(rest.substr(8, length));
      return true;
    }
    if (rest.size() >= 8 && rest.compare(0, 4, std::string_view("\xFF\xFF\x08\x00", 4)) == 0) {
      const std::uint32_t length = u32(4, false);
      if (length < 8 || length - 8 > rest.size() - 8) {
        return false;
      }
      text->assign(rest.substr(8, length - 8));
      return true;
    }
    const std::size_t end = rest.find('\x1A');
    text->assign(rest.substr(0, end));
    return true;
  }

 private:
  bool Load(const std::string& path, const char* ext) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    bytes_ = buffer.str();
    foxPro_ = ext[1] == 'f' || ext[1] == 'F';
    const auto byte = [&](std::size_t at) {
      return at < bytes_.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes_[at]))
                                : 0u;
    };
    if (foxPro_) {
      blockSize_ = byte(6) << 8 | byte(7);
    } else {
      // dBase IV keeps its block size at 20; dBase III leaves it 0 (512).
      blockSize_ = byte(20) | byte(21) << 8;
      if (blockSize_ < 32 || blockSize_ % 32 != 0) {
        blockSize_ = 512;
      }
    }
    if (blockSize_ == 0) {
      blockSize_ = 512;
    }
    path_ = path;
    return true;
  }

  std::string path_;
  std::string bytes_;
  std::uint64_t blockSize_ = 512;
  bool foxPro_ = false;
};

// The record the row was read from when the table's records still have its
// layout; nullopt for new rows.
std::optional<std::string_view> SourceRecordOf(const TableContent& content, std::size_t row) {
  const auto record = SourceOf(content, row);
  std::size_t length = 1;
  for (const FieldDef& field : content.fields) {
    length += static_cast<std::size_t>(field.width);
  }
  if (!record || content.source->format != TableFormat::DBase || record->size() != length) {
    return std::nullopt;
  }
  return record;
}

// True when the field of the source record reads as value, so its bytes can
// be written back unchanged.
bool SameAsSource(const TableContent& content, std::size_t field, std::string_view record,
                  const Value& value) {
  std::size_t offset = 1;
  for (std::size_t j = 0; j < field; ++j) {
    offset += static_cast<std::size_t>(content.fields[j].width);
  }
  std::string bytes(record.substr(offset, static_cast<std::size_t>(content.fields[field].width)));
  bytes.resize(std::strlen(bytes.c_str()));
  Value read;
  const char* what = nullptr;
  return ReadField(content, content.fields[field], bytes.c_str(), &read, &what) && read == value;
}

// The bytes of one field as written into the record (before padding).
bool FormatField(const TableContent& content, const FieldDef& field, const Value& value,
                 std::string* raw, std::string* error) {
  Value v = value;
  if (!CoerceValue(content, static_cast<std::size_t>(&field - content.fields.data()), &v, error)) {
    return false;
  }
  switch (field.type) {
    case FieldType::Text:
      if (!util::FromUtf8(std::get<std::string>(v), content.codePage, raw)) {
        *error =
            "Field " + field.name + ": text cannot be written in code page " + content.codePage;
        return false;
      }
      return true;
    case FieldType::Integer:
    case FieldType::Real: {
      std::string digits;
      if (!DBaseNumberText(field, v, &digits, error)) {
        return false;
      }
      *raw = std::string(static_cast<std::size_t>(field.width) - digits.size(), ' ') + digits;
      return true;
    }
    case FieldType::Date: {
      const std::string& iso = std::get<std::string>(v);
      // Appended piece by piece: GCC 12 warns falsely about substr concatenation at -O3.
      raw->assign(iso, 0, 4);
      raw->append(iso, 5, 2);
      raw->append(iso, 8, 2);
      return true;
    }
    case FieldType::Logical:
      *raw = std::get<std::int64_t>(v) ? "T" : "F";
      return true;
    default:
      *error = "Field " + field.name + ": fields of this type cannot be written";
      return false;
  }
}

// What an empty field holds: blanks for numbers (as dBase itself leaves
// them, not the asterisks some writers put there, which some programs read
// as "*****"), zeros for a date, '?' for a logical, blanks for text.
char EmptyFieldByte(char nativeType) {
  switch (nativeType) {
    case 'D':
      return '0';
    case 'L':
      return '?';
    default:
      return ' ';
  }
}

// The bytes of row rowIndex as a record of the file, its deletion flag
// included. It starts from the record's own bytes and encodes again only the
// fields whose values changed, so numbers and text nobody set keep their
// exact form. Both writers take their records from here: what the whole
// table's writer would write is what an edit in place writes. On failure
// error names the field and the record, and nothing is to be written.
bool EncodeRecord(const TableContent& content, std::size_t rowIndex, std::string* tuple,
                  std::string* error) {
  const Row& row = content.rows[rowIndex];
  const auto source = SourceRecordOf(content, rowIndex);
  if (source) {
    tuple->assign(*source);
  } else {
    std::size_t length = 1;
    for (const FieldDef& field : content.fields) {
      length += static_cast<std::size_t>(field.width);
    }
    tuple->assign(length, ' ');
  }
  (*tuple)[0] = ' ';
  std::size_t offset = 1;
  for (std::size_t j = 0; j < content.fields.size(); ++j) {
    const FieldDef& field = content.fields[j];
    const auto width = static_cast<std::size_t>(field.width);
    const Value& value = j < row.size() ? row[j] : Value{};
    if (!(source && SameAsSource(content, j, *source, value))) {
      std::string raw;
      if (IsNull(value)) {
        raw.assign(width, EmptyFieldByte(field.nativeType));
      } else if (!FormatField(content, field, value, &raw, error)) {
        *error += " (record " + std::to_string(rowIndex + 1) + ")";
        return false;
      }
      if (raw.size() > width) {
        *error = "Field " + field.name + ": the value does not fit its " + std::to_string(width) +
                 " characters (record " + std::to_string(rowIndex + 1) + ")";
        return false;
      }
      raw.resize(width, ' ');
      tuple->replace(offset, width, raw);
    }
    offset += width;
  }
  return true;
}

bool WriteRecord(DBFHandle h, const TableContent& content, std::size_t rowIndex, int record,
                 std::string* error) {
  std::string tuple;
  if (!EncodeRecord(content, rowIndex, &tuple, error)) {
    return false;
  }
  if (tuple.size() != static_cast<std::size_t>(h->nRecordLength) ||
      !DBFWriteTuple(h, record, tuple.data())) {
    *error = "Cannot write record " + std::to_string(rowIndex + 1) +
             (g_hookError.empty() ? "" : ": " + g_hookError);
    return false;
  }
  return true;
}

// Today as the header's last-update date (year since 1900, month, day).
std::string TodayBytes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<char>(local.tm_year), static_cast<char>(local.tm_mon + 1),
          static_cast<char>(local.tm_mday)};
}

// Today as the header's last-update date: shapelib would write its own
// fixed date.
void SetUpdatedToday(DBFHandle h) {
  const std::string today = TodayBytes();
  DBFSetLastModifiedDate(h, static_cast<unsigned char>(today[0]),
                         static_cast<unsigned char>(today[1]),
                         static_cast<unsigned char>(today[2]));
}

// The header the table was read with, when it still describes the content's
// fields: an edit writes it back as it was (version, language driver, flags,
// Visual FoxPro's backlink), only its date and record count change.
std::optional<std::string> SourceHeader(const TableContent& content) {
  if (!content.source || content.source->format != TableFormat::DBase) {
    return std::nullopt;
  }
  const std::string& header = content.source->header;
  const auto byte = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(header[at]));
  };
  const std::size_t end = 32 + 32 * content.fields.size();
  if (header.size() <= end || header[end] != '\x0D' || header.size() < 32) {
    return std::nullopt;
  }
  int recordLength = 1;
  for (std::size_t i = 0; i < content.fields.size(); ++i) {
    const FieldDef& field = content.fields[i];
    const std::size_t at = 32 + 32 * i;
    std::string name;
    if (!util::FromUtf8(field.name, content.codePage, &name) ||
        util::Trim(std::string(header.c_str() + at, strnlen(header.c_str() + at, 11))) != name ||
        byte(at + 11) != static_cast<unsigned char>(field.nativeType) ||
        byte(at + 16) != static_cast<unsigned>(field.width & 0xFF)) {
      return std::nullopt;
    }
    recordLength += field.width;
  }
  if (static_cast<int>(byte(10) | byte(11) << 8) != recordLength) {
    return std::nullopt;
  }
  std::string kept = header;
  std::fill(kept.begin() + 4, kept.begin() + 8, '\0');  // no records yet
  return kept;
}

// The number of the file record each of rows lies in, when they can be
// written where they lie: the content holds the file's live records one to
// one (none appended or removed since it was read), its header still
// describes the fields, and the rows are few. Otherwise nullopt: the table is
// written whole, which also keeps a bulk edit all or nothing.
std::optional<std::vector<std::uint64_t>> RecordsInPlace(const TableContent& content,
                                                         const std::vector<std::size_t>& rows) {
  constexpr std::size_t kMaxRecordsInPlace = 1024;
  if (rows.size() > kMaxRecordsInPlace || !SourceHeader(content)) {
    return std::nullopt;
  }
  const SourceRecords& source = *content.source;
  if (content.rows.size() != source.records.size() ||
      content.origin.size() != content.rows.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < content.origin.size(); ++i) {
    if (content.origin[i] != i) {
      return std::nullopt;
    }
  }
  std::vector<std::uint64_t> records;
  records.reserve(rows.size());
  for (std::size_t r : rows) {
    if (r >= content.rows.size()) {
      return std::nullopt;
    }
    // Deleted records lie among the live ones: those before it count too.
    const auto deletedBefore =
        std::upper_bound(source.deletedAfter.begin(), source.deletedAfter.end(), r) -
        source.deletedAfter.begin();
    records.push_back(r + static_cast<std::uint64_t>(deletedBefore));
  }
  return records;
}

std::size_t PreadAll(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// One record goes in one call; a write cut short by a signal goes on where
// it stopped.
bool PwriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool LoadDBase(const std::string& path, TableContent* content, std::string* error) {
  util::FileLock lock;
  if (!lock.Acquire(path, false, error)) {
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = "Cannot open table file " + path;
    return false;
  }
  SAHooks hooks = Hooks(path);
  DBFHandle h = DBFOpenLL(path.c_str(), "rb", &hooks);
  if (h == nullptr) {
    *error = "Cannot read dBase table " + path +
             (g_hookError.empty() ? ": not a dBase file" : ": " + g_hookError);
    return false;
  }
  struct Closer {
    DBFHandle h;
    ~Closer() { DBFClose(h); }
  } closer{h};

  const int records = DBFGetRecordCount(h);
  const long long needed =
      static_cast<long long>(h->nHeaderLength) + static_cast<long long>(records) * h->nRecordLength;
  if (records < 0 || h->nRecordLength <= 0 || needed > static_cast<long long>(st.st_size)) {
    *error = "dBase table " + path + " is truncated or damaged (the header promises " +
             std::to_string(records) + " records)";
    return false;
  }
  content->languageDriver = h->iLanguageDriver;
  const char* cpg = DBFGetCodePage(h);
  if (cpg != nullptr && std::strncmp(cpg, "LDID/", 5) != 0) {
    content->codePage = CodePageOfCpg(cpg);
  } else if (h->iLanguageDriver == 0) {
    content->codePage = AssumedCodePage(path);  // the file names none
    content->codePageAssumed = true;
  } else {
    content->codePage = CodePageOfLanguageDriver(h->iLanguageDriver);
  }
  const int fieldCount = DBFGetFieldCount(h);
  int recordWidth = 1;
  for (int i = 0; i < fieldCount; ++i) {
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(h, i, name, &width, &decimals);
    FieldDef field;
    if (!util::ToUtf8(util::Trim(name), content->codePage, &field.name)) {
      *error = "dBase table " + path + " has a field name that is not valid in code page " +
               content->codePage;
      return false;
    }
    field.nativeType = DBFGetNativeFieldType(h, i);
    field.width = width;
    field.decimals = decimals;
    recordWidth += width;
    switch (field.nativeType) {
      case 'C':
        field.type = FieldType::Text;
        break;
      case 'N':
      case 'F':
        // Numbers beyond 64 bits or a double's digits are read as their text.
        field.type = decimals == 0 ? FieldType::Integer : FieldType::Real;
        break;
      case 'L':
        field.type = FieldType::Logical;
        break;
      case 'D':
        field.type = FieldType::Date;
        break;
      case 'M':
        field.type = FieldType::Memo;
        content->writable = false;
        content->readOnlyReason =
            "field " + util::Trim(name) + " is a memo field, and memo fields are read-only here";
        break;
      default:
        field.type = FieldType::Blob;
        content->writable = false;
        content->readOnlyReason =
            std::string("fields of type '") + field.nativeType + "' are not supported";
        break;
    }
    if (field.name.empty()) {
      field.name = "FIELD" + std::to_string(i + 1);
    }
    content->fields.push_back(field);
  }
  if (fieldCount <= 0 || recordWidth > h->nRecordLength) {
    *error = "dBase table " + path + " is damaged (its fields do not fit its records)";
    return false;
  }

  MemoFile memo;
  bool hasMemo = false;
  for (const FieldDef& field : content->fields) {
    hasMemo = hasMemo || field.type == FieldType::Memo;
  }
  if (hasMemo && !memo.Open(path)) {
    content->readOnlyReason += " (its memo file is missing, so memo fields show empty)";
    hasMemo = false;
  }

  auto source = std::make_shared<SourceRecords>();
  source->format = TableFormat::DBase;
  source->bytes.reserve(static_cast<std::size_t>(records) *
                        static_cast<std::size_t>(h->nRecordLength));
  source->records.reserve(static_cast<std::size_t>(records));
  content->rows.reserve(static_cast<std::size_t>(records));
  {
    std::ifstream in(path, std::ios::binary);
    source->header.resize(static_cast<std::size_t>(h->nHeaderLength));
    if (!in.read(source->header.data(), static_cast<std::streamsize>(source->header.size()))) {
      *error = "Cannot read the header of dBase table " + path;
      return false;
    }
  }
  for (int r = 0; r < records; ++r) {
    if (DBFIsRecordDeleted(h, r)) {
      content->packed = false;
      const char* tuple = DBFReadTuple(h, r);
      if (tuple == nullptr) {
        *error = "Cannot read record " + std::to_string(r + 1) + " of dBase table " + path +
                 (g_hookError.empty() ? "" : ": " + g_hookError);
        return false;
      }
      source->deleted.append(tuple, static_cast<std::size_t>(h->nRecordLength));
      source->deletedAfter.push_back(static_cast<std::uint32_t>(source->records.size()));
      continue;
    }
    const char* tuple = DBFReadTuple(h, r);
    if (tuple == nullptr) {
      *error = "Cannot read record " + std::to_string(r + 1) + " of dBase table " + path +
               (g_hookError.empty() ? "" : ": " + g_hookError);
      return false;
    }
    const std::size_t begin = source->bytes.size();
    source->bytes.append(tuple, static_cast<std::size_t>(h->nRecordLength));
    source->records.emplace_back(begin, source->bytes.size());
    content->origin.push_back(static_cast<std::uint32_t>(source->records.size() - 1));
    Row row(content->fields.size());
    for (int i = 0; i < fieldCount; ++i) {
      const FieldDef& field = content->fields[i];
      if (field.type == FieldType::Memo) {
        if (!hasMemo) {
          continue;
        }
        const std::string_view pointer(tuple + h->panFieldOffset[i],
                                       static_cast<std::size_t>(field.width));
        std::string bytes;
        bool null = false;
        std::string utf8;
        if (!memo.Read(pointer, &bytes, &null) ||
            (!null && !util::ToUtf8(bytes, content->codePage, &utf8))) {
          *error = "dBase table " + path + ", record " + std::to_string(r + 1) + ", field " +
                   field.name + ": the memo in " + memo.path() + " cannot be read";
          return false;
        }
        if (!null) {
          row[i] = std::move(utf8);
        }
        continue;
      }
      const char* text = DBFReadStringAttribute(h, r, i);
      if (text == nullptr) {
        *error = "Cannot read record " + std::to_string(r + 1) + " of dBase table " + path +
                 (g_hookError.empty() ? "" : ": " + g_hookError);
        return false;
      }
      const char* what = nullptr;
      if (!ReadField(*content, field, text, &row[i], &what)) {
        *error = "dBase table " + path + ", record " + std::to_string(r + 1) + ", field " +
                 field.name + ": '" + util::Trim(text) + "' is not " + what;
        return false;
      }
    }
    content->rows.push_back(std::move(row));
  }
  content->source = std::move(source);
  return true;
}

bool SaveDBase(const std::string& path, const TableContent& content, std::string* error) {
  util::FileLock lock;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !lock.Acquire(path, true, error)) {
    return false;
  }
  util::TempFile temp(path, ".dbf");
  if (!temp.ok()) {
    *error = "Cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::optional<std::string> header = SourceHeader(content);
  auto writeHeader = [&] {
    std::ofstream out(temp.path(), std::ios::binary | std::ios::trunc);
    out << *header << '\x1A';
    out.close();
    return static_cast<bool>(out);
  };
  if (header && !writeHeader()) {
    *error = "Cannot write dBase table " + path + ": " + std::strerror(errno);
    return false;
  }
  SAHooks hooks = Hooks(temp.path());
  const std::string codePage = "LDID/" + std::to_string(content.languageDriver);
  DBFHandle h = header ? DBFOpenLL(temp.path().c_str(), "r+b", &hooks)
                       : DBFCreateLL(temp.path().c_str(), codePage.c_str(), &hooks);
  if (h == nullptr) {
    *error = "Cannot create dBase table " + path + (g_hookError.empty() ? "" : ": " + g_hookError);
    return false;
  }
  bool ok = true;
  for (std::size_t i = 0; !header && i < content.fields.size(); ++i) {
    const FieldDef& field = content.fields[i];
    std::string name;
    if (!util::FromUtf8(field.name, content.codePage, &name) ||
        DBFAddNativeFieldType(h, name.c_str(), field.nativeType, field.width, field.decimals) < 0) {
      *error = "Cannot create field " + field.name + " in dBase table " + path;
      ok = false;
      break;
    }
  }
  // Deleted records stay where they lay among the live ones.
  const std::size_t deletedCount = header ? content.source->deletedAfter.size() : 0;
  std::size_t nextDeleted = 0;
  int record = 0;
  auto writeDeleted = [&](std::uint64_t upTo) {
    for (; ok && nextDeleted < deletedCount && content.source->deletedAfter[nextDeleted] <= upTo;
         ++nextDeleted) {
      std::string tuple =
          content.source->deleted.substr(nextDeleted * static_cast<std::size_t>(h->nRecordLength),
                                         static_cast<std::size_t>(h->nRecordLength));
      if (!DBFWriteTuple(h, record++, tuple.data())) {
        *error = "Cannot write a deleted record" + (g_hookError.empty() ? "" : ": " + g_hookError);
        ok = false;
      }
    }
  };
  for (std::size_t r = 0; ok && r < content.rows.size(); ++r) {
    if (r < content.origin.size() && content.origin[r] != kNoOrigin) {
      writeDeleted(content.origin[r]);
    }
    ok = ok && WriteRecord(h, content, r, record++, error);
  }
  writeDeleted(UINT64_MAX);
  if (ok) {
    SetUpdatedToday(h);
    DBFUpdateHeader(h);
  }
  DBFClose(h);
  if (ok && !g_hookError.empty()) {
    *error = "Cannot write dBase table " + path + ": " + g_hookError;
    ok = false;
  }
  if (!ok) {
    if (error->find(path) == std::string::npos) {
      *error = "dBase table " + path + ": " + *error;
    }
    return false;
  }
  return temp.Commit(error);
}

bool UpdateDBaseRecords(const std::string& path, const TableContent& content,
                        const std::vector<std::size_t>& rows, std::string* error) {
  const auto fileRecords = RecordsInPlace(content, rows);
  if (!fileRecords) {
    return SaveDBase(path, content, error);
  }
  util::FileLock lock;
  if (!lock.Acquire(path, true, error)) {
    return false;
  }
  // Every record is encoded before the first byte is written, so a value the
  // field cannot hold leaves the file untouched.
  const std::string& header = content.source->header;
  const auto recordLength = static_cast<std::size_t>(static_cast<unsigned char>(header[10]) |
                                                     static_cast<unsigned char>(header[11]) << 8);
  std::string tuples;
  tuples.reserve(rows.size() * recordLength);
  std::string tuple;
  for (std::size_t r : rows) {
    if (!EncodeRecord(content, r, &tuple, error)) {
      *error = "dBase table " + path + ": " + *error;
      return false;
    }
    if (tuple.size() != recordLength) {
      *error = "dBase table " + path + ": record " + std::to_string(r + 1) +
               " does not have the length the header gives";
      return false;
    }
    tuples += tuple;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "Cannot open dBase table " + path + " for writing: " + std::strerror(errno);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) {
        close(fd);
      }
    }
  } closer{fd};
  // Right after the failed call, before anything else may set errno; row:
  // the record that was being written (from 1), 0 for none.
  auto failed = [&](const char* what, std::size_t row = 0) {
    const int code = errno;
    *error = "Cannot write dBase table " + path + ": " + what +
             (row > 0 ? " " + std::to_string(row) : std::string()) + ": " + std::strerror(code);
    return false;
  };
  // The file must still be the one the records were read from: the same
  // header (its date aside), as many records as that header promises.
  std::string onDisk(header.size(), '\0');
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    return failed("fstat");
  }
  const std::uint64_t totalRecords = content.rows.size() + content.source->deletedAfter.size();
  if (PreadAll(fd, onDisk.data(), onDisk.size(), 0) != onDisk.size() ||
      onDisk.compare(0, 1, header, 0, 1) != 0 ||
      onDisk.compare(4, std::string::npos, header, 4) != 0 ||
      static_cast<std::uint64_t>(st.st_size) < header.size() + totalRecords * recordLength) {
    *error = "dBase table " + path + " was changed by another program";
    return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto offset = static_cast<off_t>(
        header.size() + (*fileRecords)[i] * static_cast<std::uint64_t>(recordLength));
    if (!PwriteAll(fd, tuples.data() + i * recordLength, recordLength, offset)) {
      return failed("record", rows[i] + 1);
    }
  }
  const std::string today = TodayBytes();
  if (!PwriteAll(fd, today.data(), today.size(), 1)) {
    return failed("the header's date");
  }
  if (fsync(fd) != 0) {
    return failed("fsync");
  }
  closer.fd = -1;
  if (close(fd) != 0) {
    return failed("close");
  }
  return true;
}

}  // namespace xylor::dbtools::detail

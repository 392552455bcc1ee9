// Paradox (.db) tables through pxlib. Alpha, date, short, long, autoincrement,
// number, currency, BCD, logical, time and timestamp fields are read; all but
// BCD and autoincrement are written. Memo and binary fields are read as NULL
// and make the table read-only, as do primary keys (their .PX index would go
// stale). Alpha text is converted from the DOS code page of the header.
//
// A posted record is overwritten where it lies when the file is surely the
// table that was read; otherwise the whole file is written anew.
//
// Numbers are decoded here, not by pxlib: its PX_get_data_long reports an
// all-zero field (NULL) as a value. Paradox stores numbers big-endian with the
// sign bit flipped (negative doubles have all bits inverted); all zero bytes
// are NULL.
extern "C" {
#include <paradox.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "common/date_time.h"
#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools::detail {

namespace {

constexpr double kMillisPerDay = 86400000.0;
// Paradox counts days from 1 January 0001 as day 1; date values count from
// 30 December 1899, 693593 days later, as day 0.
constexpr std::int64_t kParadoxDayOfDateZero = 693594;

void CollectError(pxdoc_t*, int type, const char* message, void* data) {
  auto* text = static_cast<std::string*>(data);
  if (type != PX_Warning && text->empty() && message != nullptr) {
    *text = message;
    while (!text->empty() && (text->back() == '\n' || text->back() == '.')) {
      text->pop_back();
    }
  }
}

struct Doc {
  pxdoc_t* doc = nullptr;
  FILE* file = nullptr;
  std::string error;
  Doc() { doc = PX_new3(CollectError, nullptr, nullptr, nullptr, &error); }
  ~Doc() {
    if (doc != nullptr) {
      PX_close(doc);
      PX_delete(doc);
    }
    if (file != nullptr) {
      std::fclose(file);
    }
  }
};

unsigned ReadU16(const unsigned char* p) {
  return p[0] | (p[1] << 8);
}

unsigned ReadU32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned>(p[3]) << 24);
}

// What the header says about the layout of the file, once checked.
struct HeaderLayout {
  unsigned recordSize = 0;
  unsigned headerSize = 0;
  unsigned records = 0;
  unsigned long long blockSize = 0;
  unsigned fileBlocks = 0;
  unsigned firstBlock = 0;
};

std::string Damaged(const std::string& path, const std::string& why) {
  return "Paradox table " + path + " is damaged or not a Paradox table (" + why + ")";
}

// Checks the header before pxlib reads it: pxlib trusts its sizes.
bool CheckHeader(const std::string& path, long long fileSize, HeaderLayout* layout,
                 std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "Cannot open table file " + path + ": " + std::strerror(errno);
    return false;
  }
  unsigned char h[0x78] = {};
  const size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  if (n < 0x58) {
    *error = Damaged(path, "too short");
    return false;
  }
  layout->recordSize = ReadU16(h + 0x00);
  layout->headerSize = ReadU16(h + 0x02);
  const unsigned fileType = h[0x04];
  const unsigned blockKb = h[0x05];
  layout->records = ReadU32(h + 0x06);
  const unsigned fields = ReadU16(h + 0x21);
  if (fileType != pxfFileTypIndexDB && fileType != pxfFileTypNonIndexDB) {
    *error = Damaged(path, "file type " + std::to_string(fileType));
    return false;
  }
  if (blockKb < 1 || blockKb > 32 || layout->recordSize == 0 ||
      layout->recordSize > blockKb * 1024u - 6 || layout->headerSize < 0x58 ||
      layout->headerSize > fileSize || fields == 0 || fields > 255 ||
      layout->headerSize < 0x58 + fields * 2u) {
    *error = Damaged(path, "inconsistent header");
    return false;
  }
  // pxlib decrypts blocks of encrypted tables, slowly enough to hang on a
  // damaged key; such tables need a password anyway.
  // Version 4 and later keep the key at 0x5C and write 0xFF00FF00 at 0x25.
  const bool v4 = h[0x39] >= 4;
  const std::uint32_t key1 = ReadU32(h + 0x25);
  if ((key1 != 0 && key1 != 0xFF00FF00u) || (v4 && n >= 0x60 && ReadU32(h + 0x5C) != 0)) {
    *error = "Paradox table " + path + " is encrypted; encrypted tables are not supported";
    return false;
  }
  layout->blockSize = blockKb * 1024ull;
  layout->fileBlocks = ReadU16(h + 0x0C);
  layout->firstBlock = ReadU16(h + 0x0E);
  if (static_cast<unsigned long long>(layout->headerSize) + layout->fileBlocks * layout->blockSize >
      static_cast<unsigned long long>(fileSize)) {
    *error = Damaged(path, "truncated");
    return false;
  }
  return true;
}

// Walks the chain of data blocks: pxlib follows it without guarding against
// loops or blocks outside the file. The blocks must hold the records the
// header promises.
bool CheckBlockChain(const std::string& path, const HeaderLayout& layout, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "Cannot open table file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<char> seen(layout.fileBlocks + 1, 0);
  unsigned long long counted = 0;
  std::string why;
  const bool empty = layout.records == 0 && layout.fileBlocks == 0;
  for (unsigned block = empty ? 0 : layout.firstBlock; block != 0;) {
    if (block > layout.fileBlocks || seen[block]) {
      why = "broken block chain";
      break;
    }
    seen[block] = 1;
    unsigned char b[6] = {};
    if (std::fseek(f, static_cast<long>(layout.headerSize + (block - 1) * layout.blockSize),
                   SEEK_SET) != 0 ||
        std::fread(b, 1, 6, f) != 6) {
      why = "unreadable block";
      break;
    }
    const int addDataSize = static_cast<std::int16_t>(ReadU16(b + 4));
    if (addDataSize >= 0) {
      if (static_cast<unsigned long long>(addDataSize) + layout.recordSize > layout.blockSize - 6) {
        why = "block overfull";
        break;
      }
      counted += static_cast<unsigned>(addDataSize) / layout.recordSize + 1;
    }
    block = ReadU16(b);
  }
  std::fclose(f);
  if (!why.empty()) {
    *error = Damaged(path, why);
    return false;
  }
  if (counted != layout.records) {
    *error = Damaged(path, "the header promises " + std::to_string(layout.records) +
                               " records, the blocks hold " + std::to_string(counted));
    return false;
  }
  return true;
}

std::string CodePageOf(int dosCodePage) {
  return "CP" + std::to_string(dosCodePage > 0 ? dosCodePage : 437);
}

std::uint64_t BigEndian(const char* data, int len) {
  std::uint64_t raw = 0;
  for (int i = 0; i < len; ++i) {
    raw = (raw << 8) | static_cast<unsigned char>(data[i]);
  }
  return raw;
}

void PutBigEndian(char* data, int len, std::uint64_t raw) {
  for (int i = len - 1; i >= 0; --i) {
    data[i] = static_cast<char>(raw & 0xFF);
    raw >>= 8;
  }
}

// Short (len 2) and long (len 4) integers; false for NULL.
bool DecodeInt(const char* data, int len, std::int64_t* value) {
  const std::uint64_t raw = BigEndian(data, len);
  if (raw == 0) {
    return false;
  }
  const std::uint64_t sign = std::uint64_t{1} << (len * 8 - 1);
  const std::uint64_t flipped = raw ^ sign;
  *value = (flipped & sign)
               ? static_cast<std::int64_t>(flipped) - static_cast<std::int64_t>(sign << 1)
               : static_cast<std::int64_t>(flipped);
  return true;
}

void EncodeInt(char* data, int len, std::int64_t value) {
  const std::uint64_t sign = std::uint64_t{1} << (len * 8 - 1);
  const std::uint64_t mask = len == 8 ? ~std::uint64_t{0} : (sign << 1) - 1;
  PutBigEndian(data, len, (static_cast<std::uint64_t>(value) & mask) ^ sign);
}

bool DecodeDouble(const char* data, double* value) {
  std::uint64_t raw = BigEndian(data, 8);
  if (raw == 0) {
    return false;
  }
  raw = (raw & (std::uint64_t{1} << 63)) ? raw & ~(std::uint64_t{1} << 63) : ~raw;
  std::memcpy(value, &raw, sizeof raw);
  return true;
}

void EncodeDouble(char* data, double value) {
  std::uint64_t raw = 0;
  std::memcpy(&raw, &value, sizeof raw);
  raw = (raw & (std::uint64_t{1} << 63)) ? ~raw : raw | (std::uint64_t{1} << 63);
  PutBigEndian(data, 8, raw);
}

// The field of the table for a Paradox field type; types this layer cannot
// write make the table read-only, with the reason.
FieldType FieldTypeOf(char nativeType, TableContent* content) {
  auto readOnly = [&](const char* reason) {
    content->writable = false;
    content->readOnlyReason = reason;
  };
  switch (nativeType) {
    case pxfAlpha:
      return FieldType::Text;
    case pxfDate:
      return FieldType::Date;
    case pxfShort:
    case pxfLong:
      return FieldType::Integer;
    case pxfAutoInc:
      readOnly("autoincrement fields are not supported");
      return FieldType::Integer;
    case pxfCurrency:
    case pxfNumber:
      return FieldType::Real;
    case pxfBCD:
      readOnly("BCD fields are not supported");
      return FieldType::Real;
    case pxfLogical:
      return FieldType::Logical;
    case pxfTime:
      return FieldType::Time;
    case pxfTimestamp:
      return FieldType::Timestamp;
    case pxfMemoBLOb:
    case pxfFmtMemoBLOb:
      readOnly("memo fields are not supported");
      return FieldType::Memo;
    default:
      readOnly("binary fields are not supported");
      return FieldType::Blob;
  }
}

// The fields of the open table; false when they do not fill its records.
bool ReadFields(const std::string& path, pxdoc_t* doc, TableContent* content, std::string* error) {
  const int fieldCount = PX_get_num_fields(doc);
  pxfield_t* fields = PX_get_fields(doc);
  int recordSize = 0;
  for (int i = 0; i < fieldCount; ++i) {
    FieldDef field;
    const char* name = fields[i].px_fname != nullptr ? fields[i].px_fname : "";
    if (!util::ToUtf8(name, content->codePage, &field.name) || field.name.empty()) {
      field.name = "FIELD" + std::to_string(i + 1);
    }
    field.nativeType = fields[i].px_ftype;
    field.width = fields[i].px_flen;
    field.decimals = fields[i].px_fdc;
    field.type = FieldTypeOf(field.nativeType, content);
    recordSize += field.width;
    content->fields.push_back(field);
  }
  if (fieldCount <= 0 || recordSize != PX_get_recordsize(doc)) {
    *error = "Paradox table " + path + " is damaged (its fields do not fit its records)";
    return false;
  }
  return true;
}

// One decoder per field type: the value of a field's bytes (left NULL for
// all zero bytes or a value out of range); false, with error, only for bytes
// that cannot be read as the type at all.
struct DecodeContext {
  pxdoc_t* doc;
  const std::string& codePage;
};
using Decoder = bool (*)(const DecodeContext&, const FieldDef&, const char*, Value*, std::string*);

bool DecodeAlpha(const DecodeContext& context, const FieldDef& field, const char* data,
                 Value* value, std::string* error) {
  const std::size_t len = strnlen(data, static_cast<std::size_t>(field.width));
  if (len == 0) {
    return true;
  }
  std::string text;
  if (!util::ToUtf8(std::string_view(data, len), context.codePage, &text)) {
    *error = "text not valid in " + context.codePage;
    return false;
  }
  *value = std::move(text);
  return true;
}

bool DecodeInteger(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                   std::string*) {
  std::int64_t number = 0;
  if ((field.width == 2 || field.width == 4) && DecodeInt(data, field.width, &number)) {
    *value = number;
  }
  return true;
}

bool DecodeDate(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                std::string*) {
  std::int64_t day = 0;
  if (field.width == 4 && DecodeInt(data, 4, &day)) {
    if (auto date = DecodeDayNumber(day - kParadoxDayOfDateZero)) {
      *value = FormatIsoDate(*date);
    }
  }
  return true;
}

bool DecodeTime(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                std::string*) {
  std::int64_t millis = 0;
  if (field.width == 4 && DecodeInt(data, 4, &millis) && millis >= 0 && millis < 86400000) {
    *value = util::FormatIsoTime(static_cast<int>(millis / 1000), static_cast<int>(millis % 1000));
  }
  return true;
}

bool DecodeNumber(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                  std::string*) {
  double number = 0;
  if (field.width == 8 && DecodeDouble(data, &number) && std::isfinite(number)) {
    *value = number;
  }
  return true;
}

// Milliseconds since the start of day 1 (1 January 0001).
bool DecodeTimestamp(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                     std::string*) {
  double stamp = 0;
  if (field.width != 8 || !DecodeDouble(data, &stamp) || !std::isfinite(stamp) ||
      stamp < kMillisPerDay || stamp >= 3.2e14) {
    return true;
  }
  const double days = std::floor(stamp / kMillisPerDay);
  const auto millis = static_cast<std::int64_t>(std::llround(stamp - days * kMillisPerDay));
  const auto date = DecodeDayNumber(static_cast<std::int64_t>(days) - kParadoxDayOfDateZero);
  if (date && millis < 86400000) {
    *value =
        util::FormatIsoTimestamp(date->year, date->month, date->day,
                                 static_cast<int>(millis / 1000), static_cast<int>(millis % 1000));
  }
  return true;
}

bool DecodeLogical(const DecodeContext&, const FieldDef&, const char* data, Value* value,
                   std::string*) {
  const auto byte = static_cast<unsigned char>(data[0]);
  if (byte != 0) {
    *value = std::int64_t{(byte & 0x7F) != 0 ? 1 : 0};
  }
  return true;
}

bool DecodeBcd(const DecodeContext& context, const FieldDef& field, const char* data, Value* value,
               std::string*) {
  char* text = nullptr;
  if (field.decimals >= 0 && field.decimals <= 32 &&
      PX_get_data_bcd(context.doc, reinterpret_cast<unsigned char*>(const_cast<char*>(data)),
                      field.decimals, &text) > 0 &&
      text != nullptr) {
    if (auto number = util::ParseDouble(text)) {
      *value = *number;
    }
  }
  if (text != nullptr) {
    context.doc->free(context.doc, text);
  }
  return true;
}

bool DecodeBytes(const DecodeContext&, const FieldDef& field, const char* data, Value* value,
                 std::string*) {
  *value = std::string(data, static_cast<std::size_t>(field.width));
  return true;
}

// Memo and other fields held outside the record read as NULL.
bool DecodeNothing(const DecodeContext&, const FieldDef&, const char*, Value*, std::string*) {
  return true;
}

Decoder DecoderFor(char nativeType) {
  switch (nativeType) {
    case pxfAlpha:
      return DecodeAlpha;
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
      return DecodeInteger;
    case pxfDate:
      return DecodeDate;
    case pxfTime:
      return DecodeTime;
    case pxfNumber:
    case pxfCurrency:
      return DecodeNumber;
    case pxfTimestamp:
      return DecodeTimestamp;
    case pxfLogical:
      return DecodeLogical;
    case pxfBCD:
      return DecodeBcd;
    case pxfBytes:
      return DecodeBytes;
    default:
      return DecodeNothing;
  }
}

// Reads every record of the open table into content's rows.
bool ReadRecords(const std::string& path, Doc& px, TableContent* content, std::string* error) {
  std::vector<Decoder> decoders;
  std::size_t recordSize = 0;
  for (const FieldDef& field : content->fields) {
    decoders.push_back(DecoderFor(field.nativeType));
    recordSize += static_cast<std::size_t>(field.width);
  }
  const DecodeContext context{px.doc, content->codePage};
  const int records = PX_get_num_records(px.doc);
  std::vector<char> buffer(recordSize);
  content->rows.reserve(static_cast<std::size_t>(std::max(records, 0)));
  for (int r = 0; r < records; ++r) {
    if (PX_get_record(px.doc, r, buffer.data()) == nullptr) {
      *error = "Cannot read record " + std::to_string(r + 1) + " of Paradox table " + path +
               (px.error.empty() ? "" : ": " + px.error);
      return false;
    }
    Row row(content->fields.size());
    const char* data = buffer.data();
    for (std::size_t i = 0; i < content->fields.size(); ++i) {
      const FieldDef& field = content->fields[i];
      std::string why;
      if (!decoders[i](context, field, data, &row[i], &why)) {
        *error = "Paradox table " + path + ", record " + std::to_string(r + 1) + ", field " +
                 field.name + ": " + why;
        return false;
      }
      data += field.width;
    }
    content->rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

bool LoadParadox(const std::string& path, TableContent* content, std::string* error) {
  util::FileLock lock;
  if (!lock.Acquire(path, false, error)) {
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = "Cannot open table file " + path;
    return false;
  }
  HeaderLayout layout;
  if (!CheckHeader(path, st.st_size, &layout, error) || !CheckBlockChain(path, layout, error)) {
    return false;
  }
  Doc px;
  px.file = std::fopen(path.c_str(), "rb");
  if (px.doc == nullptr || px.file == nullptr || PX_open_fp(px.doc, px.file) < 0) {
    *error = "Cannot read Paradox table " + path + (px.error.empty() ? "" : ": " + px.error);
    return false;
  }
  const pxhead_t* head = px.doc->px_head;
  if (head->px_encryption != 0) {
    *error = "Paradox table " + path + " is encrypted";
    return false;
  }
  content->languageDriver = head->px_doscodepage;
  content->codePage = CodePageOf(head->px_doscodepage);
  if (head->px_primarykeyfields > 0) {
    content->writable = false;
    content->readOnlyReason = "it has a primary key";
  }
  return ReadFields(path, px.doc, content, error) && ReadRecords(path, px, content, error);
}

namespace {

// Checks one row against the fields and encodes it into the record bytes of
// the file (all zero bytes for NULL); recordNumber (1-based) names the record
// in errors. Both the whole-file and the in-place writer use it, so a record
// has the same bytes either way.
bool EncodeRecord(const std::string& path, const TableContent& content, const Row& source,
                  std::size_t recordNumber, char* record, std::string* error) {
  char* p = record;
  for (std::size_t i = 0; i < content.fields.size(); ++i) {
    const FieldDef& f = content.fields[i];
    char* data = p;
    p += f.width;
    std::memset(data, 0, static_cast<std::size_t>(f.width));
    Value v = i < source.size() ? source[i] : Value{};
    if (!CoerceValue(content, i, &v, error)) {
      *error = "Paradox table " + path + ", record " + std::to_string(recordNumber) + ": " + *error;
      return false;
    }
    if (IsNull(v)) {
      continue;
    }
    switch (f.nativeType) {
      case pxfAlpha: {
        std::string alpha;
        if (!util::FromUtf8(std::get<std::string>(v), content.codePage, &alpha) ||
            alpha.size() > static_cast<std::size_t>(f.width)) {
          *error = "Paradox table " + path + ": text cannot be written in " + content.codePage;
          return false;
        }
        std::memcpy(data, alpha.data(), alpha.size());
        break;
      }
      case pxfShort:
      case pxfLong:
        EncodeInt(data, f.width, std::get<std::int64_t>(v));
        break;
      case pxfNumber:
      case pxfCurrency:
        EncodeDouble(data, std::get<double>(v));
        break;
      case pxfLogical:
        data[0] = static_cast<char>(std::get<std::int64_t>(v) ? 0x81 : 0x80);
        break;
      case pxfDate: {
        int y, m, d;
        if (!util::ParseIsoDate(std::get<std::string>(v), &y, &m, &d)) {
          *error = "Paradox table " + path + ": field " + f.name + " holds no date";
          return false;
        }
        EncodeInt(data, 4, static_cast<std::int64_t>(EncodeDate(y, m, d)) + kParadoxDayOfDateZero);
        break;
      }
      case pxfTime: {
        int seconds, millis;
        util::ParseIsoTime(std::get<std::string>(v), &seconds, &millis);
        EncodeInt(data, 4, seconds * 1000 + millis);
        break;
      }
      case pxfTimestamp: {
        int y, m, d, seconds, millis;
        if (!util::ParseIsoTimestamp(std::get<std::string>(v), &y, &m, &d, &seconds, &millis)) {
          *error = "Paradox table " + path + ": field " + f.name + " holds no timestamp";
          return false;
        }
        EncodeDouble(data, (EncodeDate(y, m, d) + kParadoxDayOfDateZero) * kMillisPerDay +
                               seconds * 1000.0 + millis);
        break;
      }
      default:
        *error = "Paradox table " + path + ": field " + f.name + " cannot be written";
        return false;
    }
  }
  return true;
}

std::size_t RecordSizeOf(const TableContent& content) {
  std::size_t size = 0;
  for (const FieldDef& f : content.fields) {
    size += static_cast<std::size_t>(std::max(f.width, 0));
  }
  return size;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

bool ReadAt(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset) == static_cast<ssize_t>(size);
}

// File offsets of the given records when the file is still the table the
// content was read from (same fields, same record count, no key, not
// encrypted) and its block chain numbers records the way pxlib's reader does.
// False on any doubt; the caller then writes the whole file instead.
bool LocateRecords(int fd, const TableContent& content, const std::vector<std::size_t>& rows,
                   std::vector<off_t>* offsets) {
  struct stat st {};
  unsigned char h[0x78] = {};
  if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof h) ||
      !ReadAt(fd, h, sizeof h, 0)) {
    return false;
  }
  const unsigned recordSize = ReadU16(h + 0x00);
  const unsigned headerSize = ReadU16(h + 0x02);
  const unsigned blockKb = h[0x05];
  const unsigned records = ReadU32(h + 0x06);
  const unsigned fileBlocks = ReadU16(h + 0x0C);
  const unsigned firstBlock = ReadU16(h + 0x0E);
  const unsigned keyFields = h[0x0B];
  const unsigned fieldCount = ReadU16(h + 0x21);
  const unsigned version = h[0x39];
  const std::uint32_t key1 = ReadU32(h + 0x25);
  // Version 4 and later (version byte 5 on) have 0x20 more header bytes
  // before the field descriptors.
  const unsigned fieldInfo = version >= 5 ? 0x78 : 0x58;
  const unsigned long long blockSize = blockKb * 1024ull;
  if (h[0x04] != pxfFileTypNonIndexDB || keyFields != 0 || (key1 != 0 && key1 != 0xFF00FF00u) ||
      (version >= 4 && ReadU32(h + 0x5C) != 0) || blockKb < 1 || blockKb > 32 ||
      recordSize != RecordSizeOf(content) || recordSize == 0 || recordSize > blockSize - 6 ||
      records != content.rows.size() || fieldCount != content.fields.size() ||
      headerSize < fieldInfo + fieldCount * 2 ||
      static_cast<unsigned long long>(headerSize) + fileBlocks * blockSize >
          static_cast<unsigned long long>(st.st_size)) {
    return false;
  }
  std::vector<unsigned char> info(fieldCount * 2u);
  if (!ReadAt(fd, info.data(), info.size(), fieldInfo)) {
    return false;
  }
  for (unsigned i = 0; i < fieldCount; ++i) {
    const FieldDef& f = content.fields[i];
    if (info[2 * i] != static_cast<unsigned char>(f.nativeType) ||
        static_cast<int>(info[2 * i + 1]) != f.width) {
      return false;
    }
  }
  // Record n is the n-th of the chain, as pxlib's reader numbers them. Only
  // blocks of whole records and empty blocks are counted here; any other
  // block size leaves the numbering in doubt.
  struct Block {
    unsigned long long firstRecord;
    unsigned long long count;
    off_t data;
  };
  std::vector<Block> chain;
  std::vector<char> seen(fileBlocks + 1, 0);
  unsigned long long counted = 0;
  for (unsigned block = records == 0 ? 0 : firstBlock; block != 0;) {
    if (block > fileBlocks || seen[block]) {
      return false;
    }
    seen[block] = 1;
    const off_t start = static_cast<off_t>(headerSize + (block - 1) * blockSize);
    unsigned char b[6] = {};
    if (!ReadAt(fd, b, sizeof b, start)) {
      return false;
    }
    const int addDataSize = static_cast<std::int16_t>(ReadU16(b + 4));
    if (addDataSize == -static_cast<int>(recordSize)) {
      block = ReadU16(b);
      continue;
    }
    if (addDataSize < 0 || addDataSize % static_cast<int>(recordSize) != 0 ||
        static_cast<unsigned long long>(addDataSize) + recordSize > blockSize - 6) {
      return false;
    }
    const unsigned long long count = static_cast<unsigned>(addDataSize) / recordSize + 1;
    chain.push_back({counted, count, start + 6});
    counted += count;
    block = ReadU16(b);
  }
  if (counted != records) {
    return false;
  }
  offsets->clear();
  for (std::size_t row : rows) {
    auto it =
        std::upper_bound(chain.begin(), chain.end(), static_cast<unsigned long long>(row),
                         [](unsigned long long r, const Block& b) { return r < b.firstRecord; });
    if (it == chain.begin()) {
      return false;
    }
    --it;
    if (row >= it->firstRecord + it->count) {
      return false;
    }
    offsets->push_back(it->data + static_cast<off_t>((row - it->firstRecord) * recordSize));
  }
  return true;
}

// Gives the file a modification time after the one it had, so a reader that
// compares times (the virtual tables' cache) sees the change even when the
// clock's tick has not moved since the last write of the same size.
void AdvanceModificationTime(int fd, const struct timespec& before) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct timespec next = before;
  if (++next.tv_nsec >= 1000000000L) {
    next.tv_nsec = 0;
    ++next.tv_sec;
  }
  if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) {
    next = now;
  }
  const struct timespec times[2] = {{0, UTIME_OMIT}, next};
  if (::futimens(fd, times) != 0) {
    // Only the owner may set a time of its choice; others get the clock's.
    const struct timespec fallback[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::futimens(fd, fallback);
  }
}

enum class InPlace { Written, Failed, NotPossible };

InPlace WriteRecordsInPlace(const std::string& path, const TableContent& content,
                            const std::vector<std::size_t>& rows, std::string* error) {
  util::FileLock lock;
  if (!lock.Acquire(path, true, error)) {
    return InPlace::Failed;
  }
  const std::size_t recordSize = RecordSizeOf(content);
  // Check and encode every record before the file is touched.
  std::vector<char> encoded(recordSize * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] >= content.rows.size()) {
      return InPlace::NotPossible;
    }
    if (!EncodeRecord(path, content, content.rows[rows[i]], rows[i] + 1,
                      encoded.data() + i * recordSize, error)) {
      return InPlace::Failed;
    }
  }
  Fd file;
  file.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (file.fd < 0) {
    return InPlace::NotPossible;
  }
  std::vector<off_t> offsets;
  struct stat before {};
  if (::fstat(file.fd, &before) != 0 || !LocateRecords(file.fd, content, rows, &offsets)) {
    return InPlace::NotPossible;
  }
  // Each record is one write; on a failure the records written so far get
  // their old bytes back.
  std::vector<char> old(recordSize * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!ReadAt(file.fd, old.data() + i * recordSize, recordSize, offsets[i])) {
      return InPlace::NotPossible;
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    errno = 0;
    if (::pwrite(file.fd, encoded.data() + i * recordSize, recordSize, offsets[i]) !=
        static_cast<ssize_t>(recordSize)) {
      *error = "Cannot write record " + std::to_string(rows[i] + 1) + " of Paradox table " + path +
               ": " + std::strerror(errno != 0 ? errno : EIO);
      for (std::size_t j = i + 1; j-- > 0;) {
        if (::pwrite(file.fd, old.data() + j * recordSize, recordSize, offsets[j]) < 0) {
          break;
        }
      }
      AdvanceModificationTime(file.fd, before.st_mtim);
      return InPlace::Failed;
    }
  }
  AdvanceModificationTime(file.fd, before.st_mtim);
  return InPlace::Written;
}

}  // namespace

bool UpdateParadoxRecords(const std::string& path, const TableContent& content,
                          const std::vector<std::size_t>& rows, std::string* error) {
  if (content.writable && content.packed) {
    switch (WriteRecordsInPlace(path, content, rows, error)) {
      case InPlace::Written:
        return true;
      case InPlace::Failed:
        return false;
      case InPlace::NotPossible:
        break;
    }
  }
  return SaveParadox(path, content, error);
}

bool SaveParadox(const std::string& path, const TableContent& content, std::string* error) {
  util::FileLock lock;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !lock.Acquire(path, true, error)) {
    return false;
  }
  // Check and encode every value before anything is written.
  const std::size_t recordSize = RecordSizeOf(content);
  std::vector<char> encoded(recordSize * content.rows.size());
  for (std::size_t r = 0; r < content.rows.size(); ++r) {
    if (!EncodeRecord(path, content, content.rows[r], r + 1, encoded.data() + r * recordSize,
                      error)) {
      return false;
    }
  }
  util::TempFile temp(path, ".db");
  if (!temp.ok()) {
    *error = "Cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  {
    Doc px;
    if (px.doc == nullptr) {
      *error = "Cannot write Paradox table " + path;
      return false;
    }
    const int count = static_cast<int>(content.fields.size());
    auto* fields = static_cast<pxfield_t*>(
        px.doc->malloc(px.doc, sizeof(pxfield_t) * static_cast<std::size_t>(count), "fields"));
    for (int i = 0; i < count; ++i) {
      const FieldDef& f = content.fields[static_cast<std::size_t>(i)];
      std::string name;
      util::FromUtf8(f.name, content.codePage, &name);
      // pxlib frees the names with the document.
      fields[i].px_fname = PX_strdup(px.doc, name.c_str());
      fields[i].px_ftype = f.nativeType;
      fields[i].px_flen = f.width;
      fields[i].px_fdc = f.decimals;
    }
    if (PX_create_file(px.doc, fields, count, temp.path().c_str(), pxfFileTypNonIndexDB) < 0) {
      *error = "Cannot create Paradox table " + path + (px.error.empty() ? "" : ": " + px.error);
      return false;
    }
    PX_set_tablename(px.doc, util::FileName(path).c_str());
    if (content.languageDriver > 0) {
      PX_set_value(px.doc, "codepage", static_cast<float>(content.languageDriver));
    }
    for (std::size_t r = 0; r < content.rows.size(); ++r) {
      if (PX_put_record(px.doc, encoded.data() + r * recordSize) < 0) {
        *error = "Cannot write Paradox table " + path + (px.error.empty() ? "" : ": " + px.error);
        return false;
      }
    }
    PX_close(px.doc);
    const bool failed = !px.error.empty();
    PX_delete(px.doc);
    px.doc = nullptr;
    if (failed) {
      *error = "Cannot write Paradox table " + path + ": " + px.error;
      return false;
    }
  }
  // pxlib does not report a failed write or close (a full disk): the file
  // it wrote must hold every block and record its header promises.
  struct stat written {};
  HeaderLayout layout;
  std::string why;
  if (stat(temp.path().c_str(), &written) != 0 ||
      !CheckHeader(temp.path(), static_cast<long long>(written.st_size), &layout, &why) ||
      !CheckBlockChain(temp.path(), layout, &why) || layout.records != content.rows.size()) {
    *error = "Cannot write Paradox table " + path + ": the data did not all reach the disk" +
             (why.empty() ? std::string() : " (" + why + ")") + "; the table was left as it was";
    return false;
  }
  return temp.Commit(error);
}

}  // namespace xylor::dbtools::detail

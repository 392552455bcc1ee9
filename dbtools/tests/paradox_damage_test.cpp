// Damaged Paradox files are refused before pxlib reads them, each with the
// check that failed: pxlib trusts the header's sizes and follows the block
// chain without guards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>

#include "dbtools/formats/table_file.h"

namespace xylor::dbtools {
namespace {

using Bytes = std::string;

void PutU16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

unsigned U16(const Bytes& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST(ParadoxDamage, EachCheckNamesWhatIsWrong) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string good = dir.filePath("good.db").toStdString();
  TableContent layout;
  layout.fields = {DefaultFieldFor(TableFormat::Paradox, "name", FieldType::Text),
                   DefaultFieldFor(TableFormat::Paradox, "value", FieldType::Real)};
  std::string error;
  TableContent content;
  ASSERT_TRUE(CreateTableFile(good, layout, &error)) << error;
  ASSERT_TRUE(LoadTableFile(good, &content, &error)) << error;
  for (int i = 0; i < 100; ++i) {  // 263-byte records: several 2 KB blocks
    content.rows.push_back({std::string("row ") + std::to_string(i), i * 0.5});
  }
  ASSERT_TRUE(SaveTableFile(good, content, &error)) << error;
  std::ifstream in(good, std::ios::binary);
  const Bytes original{std::istreambuf_iterator<char>(in), {}};
  // Header layout: 0x02 header size, 0x04 file type, 0x05 block size in KB,
  // 0x06 record count, 0x0C blocks in the file, 0x0E first data block,
  // 0x25 encryption key; each block starts with the next block's number and,
  // at +4, the bytes used after the first record.
  const std::size_t headerSize = U16(original, 0x02);
  ASSERT_GE(U16(original, 0x0C), 2u);

  struct Case {
    const char* id;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"too short", [](Bytes& b) { b.resize(0x40); }, "too short"},
      {"file type", [](Bytes& b) { b[0x04] = 7; }, "file type 7"},
      {"block size", [](Bytes& b) { b[0x05] = 0; }, "inconsistent header"},
      {"encrypted", [](Bytes& b) { b[0x25] = 1; }, "encrypted"},
      {"truncated", [](Bytes& b) { b.resize(b.size() - 100); }, "truncated"},
      {"first block outside", [](Bytes& b) { PutU16(b, 0x0E, U16(b, 0x0C) + 1); },
       "broken block chain"},
      {"block loop", [&](Bytes& b) { PutU16(b, headerSize, U16(b, 0x0E)); }, "broken block chain"},
      {"overfull block", [&](Bytes& b) { PutU16(b, headerSize + 4, 0x7000); }, "block overfull"},
      {"record count", [](Bytes& b) { b[0x06] = static_cast<char>(b[0x06] + 1); },
       "the header promises 101 records, the blocks hold 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Bytes bytes = original;
    c.damage(bytes);
    const std::string path = dir.filePath("damaged.db").toStdString();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    TableContent read;
    error.clear();
    EXPECT_FALSE(LoadTableFile(path, &read, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  TableContent read;
  ASSERT_TRUE(LoadTableFile(good, &read, &error)) << error;
  EXPECT_EQ(read.rows.size(), 100u);
}

}  // namespace
}  // namespace xylor::dbtools

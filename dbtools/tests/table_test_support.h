// Helpers of the table-file tests: file bytes, dBase files written byte by
// byte (as another program would), and a plain sqlite3 connection over a
// table directory that reports the changes of each statement.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <clocale>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QLocale>

#include "dbtools/formats/table_file.h"
#include "dbtools/sqlite/table_vtab.h"

namespace xylor::dbtools::testing {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

// The process's C and Qt locales set to one with a decimal comma, as a
// program started under LANG=cs_CZ.UTF-8 has them, for the test's span.
class CzechLocale {
 public:
  CzechLocale() : old_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
  }
  ~CzechLocale() {
    std::setlocale(LC_ALL, old_.c_str());
    QLocale::setDefault(oldQt_);
  }
  CzechLocale(const CzechLocale&) = delete;
  CzechLocale& operator=(const CzechLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string old_;
  QLocale oldQt_;  // the default before
  bool ok_ = false;
};

// One table file of each format, by the name of the file.
struct FormatCase {
  const char* name;
  const char* file;
};
inline const FormatCase kTableFormats[] = {
    {"DBase", "t.dbf"}, {"Paradox", "t.db"}, {"Text", "t.csv"}};

// Creates a table file of a text field "name" (40 wide) and an integer "n"
// holding rows, written by this layer.
inline void MakeTable(const std::string& path, const std::vector<Row>& rows) {
  TableFormat format;
  ASSERT_TRUE(TableFormatOfPath(path, &format));
  TableContent table;
  table.fields = {DefaultFieldFor(format, "name", FieldType::Text),
                  DefaultFieldFor(format, "n", FieldType::Integer)};
  table.fields[0].width = 40;
  std::string error;
  ASSERT_TRUE(CreateTableFile(path, table, &error)) << error;
  ASSERT_TRUE(LoadTableFile(path, &table, &error)) << error;
  table.rows = rows;
  ASSERT_TRUE(SaveTableFile(path, table, &error)) << error;
}

struct DBaseField {
  std::string name;
  char type;
  int width;
  int decimals = 0;
};

// A dBase file as the format describes it: a 32-byte header, 32 bytes per
// field, 0x0D, the records (a blank deletion flag and the fields' bytes, the
// caller's text padded: C to the right, others to the left), 0x1A.
inline std::string DBaseBytes(const std::vector<DBaseField>& fields,
                              const std::vector<std::vector<std::string>>& records,
                              unsigned char version = 0x03, unsigned char languageDriver = 0xC8) {
  auto le16 = [](std::string* out, unsigned v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8 & 0xFF));
  };
  int recordLength = 1;
  for (const DBaseField& f : fields) {
    recordLength += f.width;
  }
  std::string out;
  out += static_cast<char>(version);
  out += "\x7E\x0C\x0D";  // last update 2026-12-13
  le16(&out, static_cast<unsigned>(records.size()));
  le16(&out, 0);
  le16(&out, static_cast<unsigned>(32 + 32 * fields.size() + 1));
  le16(&out, static_cast<unsigned>(recordLength));
  out.append(17, '\0');
  out += static_cast<char>(languageDriver);
  out.append(2, '\0');
  for (const DBaseField& f : fields) {
    std::string name = f.name;
    name.resize(11, '\0');
    out += name;
    out += f.type;
    out.append(4, '\0');
    out += static_cast<char>(f.width);
    out += static_cast<char>(f.decimals);
    out.append(14, '\0');
  }
  out += '\x0D';
  for (const auto& record : records) {
    out += ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string& text = i < record.size() ? record[i] : std::string();
      const std::size_t pad = static_cast<std::size_t>(fields[i].width) - text.size();
      if (fields[i].type == 'C') {
        out += text + std::string(pad, ' ');
      } else {
        out += std::string(pad, ' ') + text;
      }
    }
  }
  out += '\x1A';
  return out;
}

// A sqlite3 connection with a table directory registered on it.
class DirectoryConnection {
 public:
  explicit DirectoryConnection(const std::string& directory) {
    sqlite3_open(":memory:", &db_);
    std::string error;
    registered_ = RegisterTableDirectory(db_, directory, &error) == SQLITE_OK;
    EXPECT_TRUE(registered_) << error;
  }
  ~DirectoryConnection() { sqlite3_close(db_); }
  DirectoryConnection(const DirectoryConnection&) = delete;
  DirectoryConnection& operator=(const DirectoryConnection&) = delete;

  sqlite3* db() const { return db_; }

  // Runs sql with text parameters; "" on success, else SQLite's message.
  std::string Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return sqlite3_errmsg(db_);
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
      rc = sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db_));
  }

  // The rows of a query, fields separated by '|', rows ended by '\n'; NULL
  // shows as "NULL".
  std::string Rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("(error) ") + sqlite3_errmsg(db_);
    }
    std::string out;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = sqlite3_column_text(stmt, i);
        out += (i ? "|" : "") +
               std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out += '\n';
    }
    if (rc != SQLITE_DONE) {
      out += std::string("(error) ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  int Changes() const { return sqlite3_changes(db_); }

 private:
  sqlite3* db_ = nullptr;
  bool registered_ = false;
};

}  // namespace xylor::dbtools::testing

// A dBase station table whose layout a copy must keep: a 20-digit N(20,0)
// key, a C(12) name in code page 1250, N(10,6) and N(6,1) numbers with a
// blank (NULL) one, a date and a logical.
#pragma once

#include <string>

#include "dbtools/formats/table_file.h"

namespace xylor::dbtools::testing {

inline bool WriteStationTable(const std::string& path, std::string* error) {
  TableContent content;
  content.format = TableFormat::DBase;
  content.codePage = "CP1250";
  content.languageDriver = 0xC8;
  content.fields = {{"ID", FieldType::Integer, 20, 0, 'N'}, {"NAME", FieldType::Text, 12, 0, 'C'},
                    {"LAT", FieldType::Real, 10, 6, 'N'},   {"ALT", FieldType::Real, 6, 1, 'N'},
                    {"DAT", FieldType::Date, 8, 0, 'D'},    {"OK", FieldType::Logical, 1, 0, 'L'}};
  content.rows = {
      {std::string("98765432109876543210"), std::string("Kvilda"), 48.885335, 1065.5,
       std::string("2024-05-01"), std::int64_t{1}},
      {std::int64_t{12345678901234}, std::string("Churáňov"), 49.068333, Value{}, Value{}, Value{}},
      {std::int64_t{7}, std::string("01234"), 48.998765, 890.0, std::string("2024-06-30"),
       std::int64_t{0}}};
  return SaveTableFile(path, content, error);
}

}  // namespace xylor::dbtools::testing

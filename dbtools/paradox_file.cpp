// Paradox (.db) tables through pxlib.
#include "dbtools/table_file.h"

namespace xylor::dbtools::detail {

// Fails for every path, leaving the content untouched and putting the path into the error message.
bool LoadParadox(const std::string& path, TableContent*, std::string* error) {
  *error = "Paradox tables are not supported yet: " + path;
  return false;
}

// Fails the same way, whatever the content holds.
bool SaveParadox(const std::string& path, const TableContent&, std::string* error) {
  *error = "Paradox tables are not supported yet: " + path;
  return false;
}

}  // namespace xylor::dbtools::detail

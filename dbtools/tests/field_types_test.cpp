// The one home of field type names and of quote doubling: the names SQL
// declarations and text-table schema files use, what each accepts, and the
// quoting shared by SQL names, SQL literals and delimited text.
#include <gtest/gtest.h>

#include "dbtools/formats/table_file.h"
#include "dbtools/formats/table_util.h"

namespace xylor::dbtools {
namespace {

constexpr FieldType kAllTypes[] = {FieldType::Text,    FieldType::Integer,   FieldType::Real,
                                   FieldType::Date,    FieldType::Timestamp, FieldType::Time,
                                   FieldType::Logical, FieldType::Memo,      FieldType::Blob};

TEST(FieldTypeNames, EveryWritableTypeReadsBackUnderBothNamings) {
  for (const TypeNaming naming : {TypeNaming::Sql, TypeNaming::Schema}) {
    for (const FieldType type : kAllTypes) {
      const std::string name = FieldTypeName(type, naming);
      SCOPED_TRACE(name);
      FieldDef field;
      const bool parsed = ParseFieldType(name, naming, &field);
      if (type == FieldType::Blob && naming == TypeNaming::Sql) {
        EXPECT_FALSE(parsed);  // no table file stores bytes written through SQL
      } else {
        ASSERT_TRUE(parsed);
        // Memo text, and bytes in a schema file, read back as plain text.
        const bool asText = type == FieldType::Memo || type == FieldType::Blob;
        EXPECT_EQ(field.type, asText ? FieldType::Text : type);
      }
    }
  }
  // The namings differ where their readers do: Qt reads BOOLEAN as a bool.
  EXPECT_STREQ(FieldTypeName(FieldType::Logical, TypeNaming::Sql), "BOOLEAN");
  EXPECT_STREQ(FieldTypeName(FieldType::Logical, TypeNaming::Schema), "LOGICAL");
}

TEST(FieldTypeNames, WidthsAndSynonyms) {
  struct Case {
    const char* text;
    TypeNaming naming;
    bool ok;
    FieldType type;
    int width;
    int decimals;
  };
  const Case cases[] = {
      {"varchar(20)", TypeNaming::Sql, true, FieldType::Text, 20, 0},
      {" Text ( 3 ) ", TypeNaming::Schema, true, FieldType::Text, 3, 0},
      {"NUMERIC(10, 2)", TypeNaming::Sql, true, FieldType::Real, 10, 2},
      {"INT(5)", TypeNaming::Sql, true, FieldType::Integer, 5, 0},
      {"datetime", TypeNaming::Schema, true, FieldType::Timestamp, 0, 0},
      {"boolean", TypeNaming::Schema, true, FieldType::Logical, 0, 0},
      {"LOGICAL", TypeNaming::Sql, true, FieldType::Logical, 0, 0},
      // Schema files give widths to text only; numbers there have none.
      {"NUMERIC(10,2)", TypeNaming::Schema, false, FieldType::Text, 0, 0},
      {"INTEGER(5)", TypeNaming::Schema, false, FieldType::Text, 0, 0},
      {"TEXT(0)", TypeNaming::Sql, false, FieldType::Text, 0, 0},
      {"TEXT(3,1)", TypeNaming::Sql, false, FieldType::Text, 0, 0},
      {"NUMERIC(4,4)", TypeNaming::Sql, false, FieldType::Text, 0, 0},
      {"TEXT(3", TypeNaming::Sql, false, FieldType::Text, 0, 0},
      {"DATE(8)", TypeNaming::Sql, false, FieldType::Text, 0, 0},
      {"BLOB", TypeNaming::Schema, false, FieldType::Text, 0, 0},
      {"", TypeNaming::Sql, false, FieldType::Text, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FieldDef field;
    ASSERT_EQ(ParseFieldType(c.text, c.naming, &field), c.ok);
    if (c.ok) {
      EXPECT_EQ(field.type, c.type);
      EXPECT_EQ(field.width, c.width);
      EXPECT_EQ(field.decimals, c.decimals);
    }
  }
}

// The declarations of dBase fields give back the field through
// CREATE TABLE's reading of them, widths and decimals included.
TEST(FieldTypeNames, DBaseDeclarationsReadBackAsTheSameField) {
  struct Case {
    FieldDef field;
    const char* declared;  // SqlColumnType
    const char* created;   // CreateColumnType
  };
  const Case cases[] = {
      {{"NAME", FieldType::Text, 20, 0, 'C'}, "TEXT(20)", "TEXT(20)"},
      {{"T", FieldType::Real, 10, 6, 'N'}, "NUMERIC(10,6)", "NUMERIC(10,6)"},
      {{"YR", FieldType::Integer, 15, 0, 'N'}, "INTEGER", "INTEGER(15)"},
      {{"ID", FieldType::Integer, 20, 0, 'N'}, "DIGITS TEXT(20)", "DIGITS TEXT(20)"},
      {{"OK", FieldType::Logical, 1, 0, 'L'}, "BOOLEAN", "BOOLEAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field.name);
    EXPECT_EQ(SqlColumnType(c.field), c.declared);
    EXPECT_EQ(CreateColumnType(c.field), c.created);
    FieldDef read;
    ASSERT_TRUE(ParseFieldType(c.created, TypeNaming::Sql, &read));
    EXPECT_EQ(read.type, c.field.type);
    EXPECT_EQ(read.width, c.field.type == FieldType::Logical ? 0 : c.field.width);
    EXPECT_EQ(read.decimals, c.field.decimals);
  }
  FieldDef ignored;
  EXPECT_FALSE(ParseFieldType("DIGITS TEXT(20)", TypeNaming::Schema, &ignored));
}

TEST(Quoting, QuotesInsideAreDoubled) {
  struct Case {
    const char* text;
    char quote;
    const char* quoted;
  };
  const Case cases[] = {
      {"", '"', "\"\""},
      {"plain", '\'', "'plain'"},
      {"O'Brien", '\'', "'O''Brien'"},
      {"a \"b\" c", '"', "\"a \"\"b\"\" c\""},
      {"it's \"x\"", '"', "\"it's \"\"x\"\"\""},  // only the chosen quote doubles
      {"''", '\'', "''''''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(util::Quote(c.text, c.quote), c.quoted);
  }
}

}  // namespace
}  // namespace xylor::dbtools

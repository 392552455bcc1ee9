// The statements the query builder composes: conditions of every operator,
// parameters, quoting of names and values, the parameter scan, the table list
// and the save names.
#include "dbtools/connections/query_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace xylor::dbtools {
namespace {

using Op = QueryOperator;
// Short names keep the case table below readable: C for values written as quoted text, N for
// values written as numbers.
constexpr ValueKind C = ValueKind::Character;
constexpr ValueKind N = ValueKind::Number;

TEST(QueryText, ConditionsOfEveryOperator) {
  struct Case {
    const char* id;
    const char* field;
    Op op;
    QStringList values;
    ValueKind kind;
    // Every case here has either a condition text or a non-zero message, never both.
    const char* text;  // expected condition, or empty when message is expected
    int message;
  };
  // How values are written: N values that parse as numbers stay bare, anything else is quoted with
  // apostrophes doubled. LIKE always quotes and appends "%". BETWEEN needs exactly two values, IN
  // at least one, IS NULL none, and an empty field name is refused before the values are checked.
  const Case cases[] = {
      {"equal text", "NAME", Op::Equal, {"Praha"}, C, "(NAME='Praha')", 0},
      {"less number", "ID", Op::Less, {"5"}, N, "(ID<5)", 0},
      {"less-equal decimal", "T", Op::LessEqual, {"-1.5e2"}, N, "(T<=-1.5e2)", 0},
      {"not equal apostrophe", "NAME", Op::NotEqual, {"O'Neil"}, C, "(NAME<>'O''Neil')", 0},
      {"N that is no number stays a literal",
       "ID",
       Op::GreaterEqual,
       {"1 OR 1=1"},
       N,
       "(ID>='1 OR 1=1')",
       0},
      {"greater", "ID", Op::Greater, {"2"}, C, "(ID>'2')", 0},
      {"like text", "NAME", Op::Like, {"Praha"}, C, "(NAME LIKE 'Praha%')", 0},
      {"like under N is still a pattern", "ID", Op::Like, {"12"}, N, "(ID LIKE '12%')", 0},
      {"between", "ID", Op::Between, {"1", "3"}, N, "(ID BETWEEN 1 AND 3)", 0},
      {"between text",
       "D",
       Op::Between,
       {"2001-01-01", "2001-12-31"},
       C,
       "(D BETWEEN '2001-01-01' AND '2001-12-31')",
       0},
      {"in", "NAME", Op::In, {"a", "b'c"}, C, "(NAME IN ('a','b''c'))", 0},
      {"is null needs no value", "NAME", Op::IsNull, {}, C, "(NAME IS NULL)", 0},
      {"between one value", "ID", Op::Between, {"1"}, N, "", kMsgBetweenTwoValues},
      {"in without values", "ID", Op::In, {}, N, "", kMsgNoValueForIn},
      {"no value", "ID", Op::Equal, {}, N, "", kMsgNoValue},
      {"no field", "", Op::Equal, {"1"}, N, "", kMsgNoField},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // MakeCondition returns the condition text together with a message code, and the code is 0
    // when the text is valid.
    const ConditionText made = MakeCondition(c.field, c.op, c.values, c.kind);
    EXPECT_EQ(made.text, QString::fromUtf8(c.text));
    EXPECT_EQ(made.message, c.message);
  }
}

// Parameter names come from the field. A bare field gets a trailing underscore (NAME gives
// :NAME_). A qualified field drops its alias and adds none (T1.NAME gives :NAME). BETWEEN numbers
// its two parameters. Quotes are stripped and a space becomes an underscore, so the name stays a
// plain identifier.
TEST(QueryText, ParameterConditions) {
  struct Case {
    const char* field;
    Op op;
    const char* text;
    int message;
  };
  const Case cases[] = {
      {"NAME", Op::Equal, "(NAME=:NAME_)", 0},
      {"T1.NAME", Op::Equal, "(T1.NAME=:NAME)", 0},
      {"ID", Op::Between, "(ID BETWEEN :ID_1 AND :ID_2)", 0},
      {"T2.ID", Op::Between, "(T2.ID BETWEEN :ID1 AND :ID2)", 0},
      {"NAME", Op::Like, "(NAME LIKE :NAME_)", 0},
      // A quoted field still gives a parameter name the engine accepts.
      {"T1.\"max temp\"", Op::Greater, "(T1.\"max temp\">:max_temp)", 0},
      {"ID", Op::In, "", kMsgNoParameterHere},
      {"ID", Op::IsNull, "", kMsgNoParameterHere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const ConditionText made = MakeParameterCondition(c.field, c.op);
    EXPECT_EQ(made.text, QString::fromUtf8(c.text));
    EXPECT_EQ(made.message, c.message);
    // Every condition made must be found again by the parameter scan, or its parameter would never
    // be asked for when the query runs.
    if (made.message == 0) {
      EXPECT_FALSE(ParameterNames(made.text).isEmpty());
    }
  }
}

// A name stays bare only if it is a plain identifier of ASCII letters, digits and underscores and
// not a keyword. Otherwise it is put in double quotes, with any double quote inside doubled.
TEST(QueryText, NamesAreQuotedWhenNotPlain) {
  EXPECT_EQ(SqlName("NAME"), "NAME");
  EXPECT_EQ(SqlName("_x1"), "_x1");
  EXPECT_EQ(SqlName("order"), "\"order\"");  // a keyword
  EXPECT_EQ(SqlName("max temp"), "\"max temp\"");
  EXPECT_EQ(SqlName("stations.db"), "\"stations.db\"");
  EXPECT_EQ(SqlName("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(SqlName("Čas"), "\"Čas\"");

  // A QueryTable pairs a table name with its alias number. A single table is written without an
  // alias and its fields unqualified. With several tables each gets "T<number>", and fields are
  // qualified with that alias.
  const QList<QueryTable> one{{"stations.db", 1}};
  const QList<QueryTable> two{{"stations.db", 1}, {"/data/other dir/day.dbf", 3}};
  EXPECT_EQ(TablesClause(one), "\"stations.db\"");
  EXPECT_EQ(TablesClause(two), "\"stations.db\" T1, \"/data/other dir/day.dbf\" T3");
  EXPECT_EQ(FieldReference(one, 0, "NAME"), "NAME");
  EXPECT_EQ(FieldReference(two, 1, "NAME"), "T3.NAME");
  EXPECT_EQ(FieldReference(two, 0, "max temp"), "T1.\"max temp\"");
}

TEST(QueryText, FieldListAndStatement) {
  // The placeholders "*" and a blank list are replaced by the first field, not extended.
  EXPECT_EQ(AddToFieldList("*", "NAME"), "NAME");
  EXPECT_EQ(AddToFieldList(" ", "NAME"), "NAME");
  EXPECT_EQ(AddToFieldList("ID", "NAME"), "ID,NAME");

  const QList<QueryTable> one{{"stations.db", 1}};
  EXPECT_EQ(SelectStatement(false, "*", one, {}), QStringList{"SELECT * FROM \"stations.db\""});
  EXPECT_EQ(SelectStatement(true, "NAME", one, {"(ID=1)"}),
            (QStringList{"SELECT DISTINCT NAME FROM \"stations.db\"", "WHERE (ID=1)"}));
  // Several conditions are joined with AND inside one more pair of parentheses on a separate WHERE
  // line.
  EXPECT_EQ(SelectStatement(false, "ID", one, {"(ID>1)", "(ID<5)"}),
            (QStringList{"SELECT ID FROM \"stations.db\"", "WHERE ((ID>1) AND (ID<5))"}));
  // The template leaves "WHERE " open for the user to complete.
  EXPECT_EQ(TemplateStatement("ID", one),
            (QStringList{"SELECT ID FROM \"stations.db\"", "WHERE "}));
  EXPECT_EQ(OrderByLine("NAME"), "order by NAME");
  EXPECT_EQ(OrderByLine(""), "order by");
  // The values of a field honour the conditions that need no parameter value.
  EXPECT_EQ(DistinctValuesStatement("NAME", one, {"(ID=:ID_)", "(ID>1)"}),
            "SELECT DISTINCT NAME FROM \"stations.db\" WHERE (ID>1) ORDER BY NAME");
  EXPECT_EQ(DistinctValuesStatement("NAME", one, {}),
            "SELECT DISTINCT NAME FROM \"stations.db\" ORDER BY NAME");
}

TEST(QueryText, ParameterScanSkipsQuotedTextAndComments) {
  // Trace: :x is found, '12:30' is skipped inside apostrophes and "c:d" inside double quotes, and
  // :y_1 is found. The second :x is not listed twice. :z lies in a -- comment up to the newline,
  // and :w after the newline is found.
  EXPECT_EQ(ParameterNames("SELECT * FROM t WHERE a = :x AND b = '12:30' AND \"c:d\" = :y_1 "
                           "AND e = :x -- :z\nAND f = :w"),
            (QStringList{"x", "y_1", "w"}));
  EXPECT_TRUE(ParameterNames("SELECT '::' FROM t").isEmpty());
}

TEST(QueryText, TableListAndFieldListRewrite) {
  // The lowest free T<n> is chosen. "t1" counts as T1 regardless of case and empty entries are
  // ignored, so {t1, T2, ""} gives T3.
  EXPECT_EQ(NextAlias({}), "T1");
  EXPECT_EQ(NextAlias({"T1", "T3"}), "T2");
  EXPECT_EQ(NextAlias({"t1", "T2", ""}), "T3");

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A file directly in the base directory is listed by its bare name. One in a subdirectory keeps
  // its full path.
  EXPECT_EQ(TableEntryName(dir.filePath("stations.db"), dir.path()), "stations.db");
  EXPECT_EQ(TableEntryName(dir.filePath("sub/x.dbf"), dir.path()), dir.filePath("sub/x.dbf"));

  const QList<QueryTable> two{{"stations.db", 1}, {"day.dbf", 2}};
  // Each listed field is qualified with the alias of the named table and the spaces after commas
  // are dropped. "*" passes through, and a table not in the list gives "<error>".
  EXPECT_EQ(RewriteFieldList("ID, NAME", two, "day.dbf"), "T2.ID,T2.NAME");
  EXPECT_EQ(RewriteFieldList("*", two, "day.dbf"), "*");
  EXPECT_EQ(RewriteFieldList("ID", two, "other.dbf"), "<error>");
}

// The name is the first table's stem, plus "plus" when there is more than one table, plus the
// lowest number for which no file exists yet. stations_0.sql exists, so the single-table case gets
// _1. The table's own directory is ignored, so /elsewhere/day.dbf still gives day_0.sql in the
// given directory.
TEST(QueryText, SaveNameTakesTheFirstFreeNumber) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile existing(dir.filePath("stations_0.sql"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  EXPECT_EQ(NextSaveFileName(dir.path(), {{"stations.db", 1}}), dir.filePath("stations_1.sql"));
  EXPECT_EQ(NextSaveFileName(dir.path(), {{"stations.db", 1}, {"day.dbf", 2}}),
            dir.filePath("stationsplus_0.sql"));
  EXPECT_EQ(NextSaveFileName(dir.path(), {{"/elsewhere/day.dbf", 1}}), dir.filePath("day_0.sql"));
}

}  // namespace
}  // namespace xylor::dbtools

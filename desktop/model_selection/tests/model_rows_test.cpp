// The model list rows: name cleaning, reading the lines and writing the rows
// back (duplicates, rows without a directory).
#include <gtest/gtest.h>

#include "desktop/model_selection/model_rows.h"

namespace xylor::desktop {
namespace {

// Each case pairs a raw name with its expected cleaned form: blanks, tabs and equal signs each
// turn into one underscore, an empty name becomes a single underscore, and a name that is already
// clean stays as it is.
TEST(CleanModelName, BlanksEqualSignsAndEmptyNamesBecomeUnderscores) {
  const struct {
    const char* name;
    const char* clean;
  } cases[] = {
      {"my model", "my_model"}, {"", "_"},           {" ", "_"},
      {"a=b", "a_b"},           {"tab\tx", "tab_x"}, {"Alpha_1", "Alpha_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CleanModelName(QString::fromUtf8(c.name)), QString::fromUtf8(c.clean));
  }
}

TEST(ModelRows, ReadsOneRowPerLine) {
  // There are four kinds of line: a normal pair, an empty line, a line without an equal sign, and
  // a directory that itself holds an equal sign. Each line still gives one row.
  const KeyValueList list(QStringList{"Alpha=/m/1", "", "loose text", "b=/m/2=x"});
  const std::vector<ModelRow> rows = ModelRowsOf(list);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "Alpha");
  EXPECT_EQ(rows[0].directory, "/m/1");
  EXPECT_EQ(rows[1].name, "");
  EXPECT_EQ(rows[2].name, "loose text");  // shown, so the user sees what is dropped
  EXPECT_EQ(rows[2].directory, "");
  // Only the first equal sign splits the name from the directory, so "b=/m/2=x" keeps "/m/2=x"
  // whole.
  EXPECT_EQ(rows[3].directory, "/m/2=x");
}

// In the duplicate case, "a" matches "A" regardless of case: the row keeps the first spelling and
// place but takes the later directory ("/3").
TEST(ModelRows, WritesRowsWithADirectoryFirstPlaceOfANameLastDirectory) {
  const struct {
    const char* id;
    std::vector<ModelRow> rows;
    QStringList lines;
  } cases[] = {
      {"plain", {{"A", "/1"}, {"B", "/2"}}, {"A=/1", "B=/2"}},
      {"without directory dropped",
       {{"A", "/1"}, {"B", ""}, {"C", "  "}, {"D", "/4"}},
       {"A=/1", "D=/4"}},
      {"later duplicate at the first place",
       {{"A", "/1"}, {"B", "/2"}, {"a", "/3"}},
       {"A=/3", "B=/2"}},
      {"duplicate without directory keeps the first", {{"A", "/1"}, {"A", ""}}, {"A=/1"}},
      {"names cleaned", {{"my model", "/1"}, {"", "/2"}}, {"my_model=/1", "_=/2"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Every case starts from an "old" line that no expectation contains, which shows that
    // SetModelRows replaces the whole list instead of appending to it.
    KeyValueList list(QStringList{"old=/old"});
    SetModelRows(list, c.rows);
    EXPECT_EQ(list.Lines(), c.lines);
  }
}

}  // namespace
}  // namespace xylor::desktop

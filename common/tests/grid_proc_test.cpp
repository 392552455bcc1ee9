/*
 * Tests SortGrid and RemoveGridRow on in-memory grids with one fixed header row. MakeGrid builds a
 * grid from rows of strings and writes header cells H0, H1, and so on. DataRows reads back every
 * row below the fixed ones, so each case compares data rows only. Sort cases run inside a
 * LocaleScope, because whether a cell counts as a number depends on the locale's decimal
 * separator. One test changes the global CellSeparator and restores it afterwards.
 */
#include "common/grid_proc.h"

#include <QLocale>

#include <gtest/gtest.h>

#include "common/tests/locale_scope.h"

#include <string>
#include <vector>

namespace xylor {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A grid with one fixed header row above the given data rows.
MemoryStringGrid MakeGrid(const Rows& data) {
  // The widest row sets the column count: for {{"a"}, {"b", "c"}} it is 2. Cells that a shorter
  // row does not reach are not set.
  int cols = 0;
  for (const auto& row : data) {
    cols = std::max(cols, static_cast<int>(row.size()));
  }
  // The row count is the data rows plus one, for the header row filled in below.
  MemoryStringGrid grid(cols, static_cast<int>(data.size()) + 1, 1);
  for (int c = 0; c < cols; ++c) {
    grid.SetCell(c, 0, QStringLiteral("H%1").arg(c));
  }
  for (size_t r = 0; r < data.size(); ++r) {
    for (size_t c = 0; c < data[r].size(); ++c) {
      grid.SetCell(static_cast<int>(c), static_cast<int>(r) + 1,
                   QString::fromStdString(data[r][c]));
    }
  }
  return grid;
}

Rows DataRows(const StringGrid& grid) {
  Rows rows;
  // Starting at FixedRows leaves the header out of every comparison.
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < grid.ColCount(); ++c) {
      row.push_back(grid.Cell(c, r).toStdString());
    }
    rows.push_back(row);
  }
  return rows;
}

using testing::LocaleScope;

struct SortCase {
  const char* name;
  const char* locale;
  int keyCol;
  Rows before;
  Rows after;
};

class SortGridCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortGridCases, OrdersTheDataRows) {
  const SortCase& c = GetParam();
  // The locale must be in place before sorting. "2,5" reads as a number only under cs_CZ, which is
  // what puts it between -1,5 and 10.
  LocaleScope scope(c.locale);
  MemoryStringGrid grid = MakeGrid(c.before);
  SortGrid(grid, c.keyCol);
  EXPECT_EQ(DataRows(grid), c.after);
  // The header row never moves.
  EXPECT_EQ(grid.Cell(0, 0), "H0");
}

// The expected rows pin down SortGrid's rules. Column 0 and any column holding one non-numeric
// cell or only zeros compare as text, ignoring case. Empty key cells sort first, and rows with an
// empty column 0 move to the end. A row with nothing past column 0 is dropped. A cell holding the
// separator splits into the next column, and cells are trimmed. A key column outside the grid
// leaves the rows as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortGridCases,
    ::testing::Values(
        SortCase{"TextIgnoresLetterCase",
                 "en_US",
                 0,
                 {{"Beta", "2"}, {"alpha", "1"}, {"Gamma", "3"}},
                 {{"alpha", "1"}, {"Beta", "2"}, {"Gamma", "3"}}},
        SortCase{"NumericColumnWithNegative",
                 "en_US",
                 2,
                 {{"a", "x", "10"}, {"b", "y", "9"}, {"c", "z", "-1"}},
                 {{"c", "z", "-1"}, {"b", "y", "9"}, {"a", "x", "10"}}},
        SortCase{"NumericFractionsBelowOne",
                 "en_US",
                 1,
                 {{"a", "0.5"}, {"b", "0.25"}, {"c", "12"}, {"d", "0.125"}},
                 {{"d", "0.125"}, {"b", "0.25"}, {"a", "0.5"}, {"c", "12"}}},
        SortCase{"NumericInCommaLocale",
                 "cs_CZ",
                 1,
                 {{"a", "2,5"}, {"b", "10"}, {"c", "-1,5"}},
                 {{"c", "-1,5"}, {"a", "2,5"}, {"b", "10"}}},
        SortCase{"OneTextCellMakesTheColumnText",
                 "en_US",
                 2,
                 {{"a", "x", "9"}, {"b", "y", "n/a"}, {"c", "z", "10"}},
                 {{"c", "z", "10"}, {"a", "x", "9"}, {"b", "y", "n/a"}}},
        SortCase{"AllZeroKeysSortAsText",
                 "en_US",
                 1,
                 {{"b", "0"}, {"a", "0"}},
                 {{"a", "0"}, {"b", "0"}}},
        SortCase{"EmptyKeyCellsComeFirst",
                 "en_US",
                 1,
                 {{"a", "5", "x"}, {"b", "", "y"}, {"c", "1", "z"}},
                 {{"b", "", "y"}, {"c", "1", "z"}, {"a", "5", "x"}}},
        SortCase{"ColumnZeroComparesNumbersAsText",
                 "en_US",
                 0,
                 {{"9", "a"}, {"10", "b"}},
                 {{"10", "b"}, {"9", "a"}}},
        SortCase{"RowWithOnlyColumnZeroDisappears",
                 "en_US",
                 0,
                 {{"b", "1"}, {"lonely", ""}, {"a", "2"}},
                 {{"a", "2"}, {"b", "1"}}},
        SortCase{"SeparatorInACellSplitsIt",
                 "en_US",
                 0,
                 {{"b", "x;y"}, {"a", "1"}},
                 {{"a", "1", ""}, {"b", "x", "y"}}},
        SortCase{
            "CellsAreTrimmed", "en_US", 0, {{"b ", " 1"}, {"a", "2 "}}, {{"a", "2"}, {"b", "1"}}},
        SortCase{"TabInACellSurvivesSortByColumnZero",
                 "en_US",
                 0,
                 {{"b\tc", "1"}, {"a", "2"}},
                 {{"a", "2"}, {"b\tc", "1"}}},
        SortCase{"EmptyColumnZeroRowsMoveToTheEnd",
                 "en_US",
                 1,
                 {{"", "kept", "1"}, {"b", "2"}, {"", ""}, {"a", "3"}},
                 {{"b", "2", ""}, {"a", "3", ""}, {"", "kept", "1"}}},
        SortCase{"KeyColumnBelowZeroChangesNothing",
                 "en_US",
                 -1,
                 {{"b", "1"}, {"a", "2"}},
                 {{"b", "1"}, {"a", "2"}}},
        SortCase{"KeyColumnAboveTheCountChangesNothing",
                 "en_US",
                 3,
                 {{"b", "1"}, {"a", "2"}},
                 {{"b", "1"}, {"a", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// CellSeparator is global, so it is restored before the check to let later tests see the saved
// value. With '|' as separator, "p|q" splits and "x;y" stays whole, and row b gets an empty third
// cell.
TEST(SortGrid, HonoursAChangedCellSeparator) {
  const QChar saved = CellSeparator;
  CellSeparator = u'|';
  MemoryStringGrid grid = MakeGrid({{"b", "x;y"}, {"a", "p|q"}});
  SortGrid(grid, 0);
  CellSeparator = saved;
  EXPECT_EQ(DataRows(grid), (Rows{{"a", "p", "q"}, {"b", "x;y", ""}}));
}

// Row numbers count the header as row 0. Row 0, -1 and 4 (one past the last) are refused: the call
// returns false and the grid is unchanged.
TEST(RemoveGridRow, MovesTheRowsBelowUp) {
  const struct {
    const char* name;
    int row;
    bool removed;
    Rows after;
  } cases[] = {
      {"middle", 2, true, {{"a"}, {"c"}}},
      {"last", 3, true, {{"a"}, {"b"}}},
      {"first data row", 1, true, {{"b"}, {"c"}}},
      {"fixed row", 0, false, {{"a"}, {"b"}, {"c"}}},
      {"beyond the grid", 4, false, {{"a"}, {"b"}, {"c"}}},
      {"negative", -1, false, {{"a"}, {"b"}, {"c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStringGrid grid = MakeGrid({{"a"}, {"b"}, {"c"}});
    EXPECT_EQ(RemoveGridRow(grid, c.row), c.removed);
    EXPECT_EQ(DataRows(grid), c.after);
    EXPECT_EQ(grid.Cell(0, 0), "H0");
  }
}

// Removing the only data row empties its cells instead of shrinking the grid, so RowCount stays 2:
// the header plus one blank row.
TEST(RemoveGridRow, TheOnlyDataRowIsEmptiedAndKept) {
  MemoryStringGrid grid = MakeGrid({{"a", "b"}});
  EXPECT_TRUE(RemoveGridRow(grid, 1));
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(DataRows(grid), (Rows{{"", ""}}));
}

}  // namespace
}  // namespace xylor

// Sorting and row removal for string grids (unit UGridProc), written against a
// small grid interface so that the same code serves a QTableWidget through a
// thin adapter and plain in-memory grids in tests and tools.
#pragma once

#include <QChar>
#include <QString>

#include <vector>

namespace xylor {

// A grid of text cells with a number of fixed header rows at the top; columns
// and rows are counted from 0. Reading a cell outside the grid gives "".
class StringGrid {
 public:
  virtual ~StringGrid() = default;
  virtual int ColCount() const = 0;
  virtual void SetColCount(int count) = 0;
  virtual int RowCount() const = 0;
  virtual void SetRowCount(int count) = 0;
  virtual int FixedRows() const = 0;
  virtual QString Cell(int col, int row) const = 0;
  virtual void SetCell(int col, int row, const QString& text) = 0;
};

// The plain in-memory grid.
class MemoryStringGrid : public StringGrid {
 public:
  MemoryStringGrid(int colCount, int rowCount, int fixedRows = 0);

  int ColCount() const override { return colCount_; }
  void SetColCount(int count) override;
  int RowCount() const override { return static_cast<int>(cells_.size()); }
  void SetRowCount(int count) override;
  int FixedRows() const override { return fixedRows_; }
  QString Cell(int col, int row) const override;
  void SetCell(int col, int row, const QString& text) override;

 private:
  int colCount_;
  int fixedRows_;
  std::vector<std::vector<QString>> cells_;  // [row][col]
};

// Joins the cells of a row while sorting; ";" unless a program changes it.
extern QChar CellSeparator;

// Sorts the data rows by the cells of `keyCol`: as numbers when every filled
// key cell converts in the user's number format, else as text; always without
// regard to letter case in the user's locale. Rows whose only filled cell is
// in column 0 are dropped. Rows with an empty column-0 cell but other cells
// filled are kept, unchanged and in their order, after the sorted rows; rows
// with no filled cell at all are dropped. A key column below 0 or above the
// column count leaves the grid unchanged.
void SortGrid(StringGrid& grid, int keyCol);

// Removes data row `row`: the rows below move up and the row count shrinks by
// one. When it is the only data row, its cells are emptied instead, so the grid
// keeps one data row. Fixed rows and rows outside the grid are left alone and
// give false.
bool RemoveGridRow(StringGrid& grid, int row);

}  // namespace xylor

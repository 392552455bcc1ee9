// A QTableWidget seen as a StringGrid (common/grid_proc.h) in the order the
// user sees its rows, so grids whose rows can be dragged sort and save what is
// shown. It has no fixed rows: the header is the widget's own.
#pragma once

#include "common/grid_proc.h"

class QTableWidget;

namespace xylor {

class TableWidgetGrid : public StringGrid {
 public:
  explicit TableWidgetGrid(QTableWidget* table) : table_(table) {}
  int ColCount() const override;
  void SetColCount(int count) override;
  int RowCount() const override;
  // Rows leave at the end as seen, so the rows shown above stay.
  void SetRowCount(int count) override;
  int FixedRows() const override { return 0; }
  QString Cell(int col, int row) const override;
  void SetCell(int col, int row, const QString& text) override;

 private:
  int Logical(int row) const;
  QTableWidget* table_;
};

}  // namespace xylor

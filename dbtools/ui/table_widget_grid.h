// A QTableWidget seen as a StringGrid (common/grid_proc.h), in the order the
// user sees its rows (rows can be dragged), so the grid helpers serve the
// windows' grids.
#pragma once

#include "common/grid_proc.h"

#include <QHeaderView>
#include <QTableWidget>

namespace xylor::dbtools {

class VisualGrid : public StringGrid {
 public:
  explicit VisualGrid(QTableWidget* table) : table_(table) {}
  int ColCount() const override { return table_->columnCount(); }
  void SetColCount(int count) override { table_->setColumnCount(count); }
  int RowCount() const override { return table_->rowCount(); }
  void SetRowCount(int count) override {
    // Rows leave at the end as seen, so the rows shown above stay.
    while (table_->rowCount() > count) {
      table_->removeRow(Logical(table_->rowCount() - 1));
    }
    table_->setRowCount(count);
  }
  int FixedRows() const override { return 0; }
  QString Cell(int col, int row) const override {
    const QTableWidgetItem* item = table_->item(Logical(row), col);
    return item ? item->text() : QString();
  }
  void SetCell(int col, int row, const QString& text) override {
    table_->setItem(Logical(row), col, new QTableWidgetItem(text));
  }

 private:
  int Logical(int row) const { return table_->verticalHeader()->logicalIndex(row); }
  QTableWidget* table_;
};

}  // namespace xylor::dbtools

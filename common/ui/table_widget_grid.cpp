/*
 * Maps grid row positions in display order onto the table's logical rows through the vertical
 * header, so every cell read, cell write and row removal addresses the row the user sees at that
 * position.
 */
#include "common/ui/table_widget_grid.h"

#include <QHeaderView>
#include <QTableWidget>

namespace xylor {

int TableWidgetGrid::ColCount() const {
  return table_->columnCount();
}

void TableWidgetGrid::SetColCount(int count) {
  table_->setColumnCount(count);
}

int TableWidgetGrid::RowCount() const {
  return table_->rowCount();
}

void TableWidgetGrid::SetRowCount(int count) {
  while (table_->rowCount() > count) {
    // Each pass removes the row shown last; setRowCount afterwards can only add rows, at the end.
    table_->removeRow(Logical(table_->rowCount() - 1));
  }
  table_->setRowCount(count);
}

QString TableWidgetGrid::Cell(int col, int row) const {
  const QTableWidgetItem* item = table_->item(Logical(row), col);
  return item ? item->text() : QString();
}

void TableWidgetGrid::SetCell(int col, int row, const QString& text) {
  // Each write puts in a new item, replacing any item already in the cell.
  table_->setItem(Logical(row), col, new QTableWidgetItem(text));
}

int TableWidgetGrid::Logical(int row) const {
  return table_->verticalHeader()->logicalIndex(row);
}

}  // namespace xylor

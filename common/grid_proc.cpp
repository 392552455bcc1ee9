/*
 * Holds a grid of text cells in memory, and sorts or deletes rows of any StringGrid in place.
 * SortGrid turns every row below the fixed rows into one joined string, blanks the rows, sorts the
 * strings with a case-insensitive collator for the current locale and writes them back. A numeric
 * key column is first turned into a space-padded, fixed-width prefix. Rows with an empty first
 * cell but other data are set apart and appended after the sorted rows. Rows with nothing after
 * column 0 are dropped.
 */
#include "common/grid_proc.h"

#include "common/omk_common.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace xylor {

// Joins and splits a row's cells while sorting. A cell that already contains this character comes
// back as extra cells, and the grid then gains columns.
QChar CellSeparator = u';';

// Negative sizes are clamped to 0. SetRowCount runs in the body, after colCount_ is set, so each
// new row gets that many cells.
MemoryStringGrid::MemoryStringGrid(int colCount, int rowCount, int fixedRows)
    : colCount_(std::max(colCount, 0)), fixedRows_(std::max(fixedRows, 0)) {
  SetRowCount(rowCount);
}

// Resizes every existing row; rows added later by SetRowCount also take the new count.
void MemoryStringGrid::SetColCount(int count) {
  colCount_ = std::max(count, 0);
  for (auto& row : cells_) {
    row.resize(static_cast<size_t>(colCount_));
  }
}

void MemoryStringGrid::SetRowCount(int count) {
  cells_.resize(static_cast<size_t>(std::max(count, 0)),
                std::vector<QString>(static_cast<size_t>(colCount_)));
}

// Reads outside the grid return an empty string, and SetCell ignores writes outside it, so callers
// need not check bounds.
QString MemoryStringGrid::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= RowCount()) {
    return QString();
  }
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void MemoryStringGrid::SetCell(int col, int row, const QString& text) {
  if (col < 0 || row < 0 || col >= colCount_ || row >= RowCount()) {
    return;
  }
  cells_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
}

namespace {

// Guards the key column, which SortGrid allows to equal ColCount; such a column reads as all empty
// and therefore sorts as text.
QString CellOf(const StringGrid& grid, int col, int row) {
  return col < grid.ColCount() ? grid.Cell(col, row) : QString();
}

void EmptyRow(StringGrid& grid, int row) {
  for (int c = 0; c < grid.ColCount(); ++c) {
    grid.SetCell(c, row, QString());
  }
}

// How the key cells of a column compare: as fixed-width numbers or as text.
struct KeyLayout {
  bool numeric = true;
  double offset = 0;
  int digits = 0;  // position of the decimal separator in a numeric key, from 1
  int width = 0;   // every key is padded or cut to this many characters
};

// Any non-empty key that StrToFloat rejects makes the column text. The width is the length of the
// longest key in either case.
KeyLayout MeasureKeys(const StringGrid& grid, int keyCol, const QLocale& locale) {
  KeyLayout layout;
  double largest = -1.7e308;
  double smallest = 1.7e308;
  bool anyValue = false;
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) {
    const QString key = CellOf(grid, keyCol, r);
    if (key.isEmpty()) {
      continue;
    }
    if (layout.numeric) {
      try {
        const double value = StrToFloat(key, locale);
        largest = std::max(largest, value);
        smallest = std::min(smallest, value);
        anyValue = true;
      } catch (const EConvertError&) {
        layout.numeric = false;
      }
    }
    layout.width = std::max(layout.width, static_cast<int>(key.size()));
  }
  // Without any value (no filled key cell) or with a span too wide for a double
  // the padded-number keys cannot be built; those columns sort as text.
  if (layout.numeric && anyValue) {
    // With a negative key, every key is shifted by the smallest one, and the span becomes the full
    // range. For example, keys -5 and 10 give offset -5 and span 15.
    double span = largest;
    if (smallest < 0) {
      span = largest - smallest;
      layout.offset = smallest;
    }
    // The span is 0 only when every key is 0, or when all keys are the same negative value; log10
    // needs a positive finite span.
    if (span != 0 && std::isfinite(span)) {
      // The span's integer digits, at least 1, plus 5. For example, keys 3 and 250 give span 250,
      // so digits is 2 + 5 = 7, and a widest key of 3 characters is raised to width 8.
      layout.digits = std::max(static_cast<int>(std::trunc(std::log10(span))), 1) + 5;
      if (layout.digits >= layout.width) {
        layout.width = layout.digits + 1;
      }
    } else {
      layout.numeric = false;
    }
  } else {
    layout.numeric = false;
  }
  return layout;
}

QString SortKey(const QString& cell, const KeyLayout& layout, const QLocale& locale) {
  QString key = cell;
  if (layout.numeric && !cell.isEmpty()) {
    // Adding 1 - offset makes every key at least 1. Left-padding with spaces then puts the decimal
    // separator at position digits. With digits 7 and width 8 and a "." separator, keys 3 and 250
    // become "     4.0" and "   251.0".
    const double value = StrToFloat(cell, locale) + 1 - layout.offset;
    key = locale.toString(value, 'f', 4);
    const qsizetype separator = key.indexOf(locale.decimalPoint());
    if (separator >= 0 && separator + 1 < layout.digits) {
      key.prepend(QString(layout.digits - 1 - separator, u' '));
    }
    // A narrow width cuts decimals: width 8 in the example keeps only one.
    if (key.size() > layout.width) {
      key.truncate(layout.width);
    }
  }
  if (key.size() < layout.width) {
    key += QString(layout.width - key.size(), u' ');
  }
  return key;
}

}  // namespace

void SortGrid(StringGrid& grid, int keyCol) {
  if (keyCol < 0 || keyCol > grid.ColCount()) {
    return;
  }
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  const KeyLayout layout = MeasureKeys(grid, keyCol, locale);

  // Each sortable row becomes one string: the key prefix and a tab when keyCol > 0, then the cells
  // joined by CellSeparator.
  QStringList entries;
  std::vector<QStringList> keptRows;  // rows with an empty column-0 cell
  for (int r = grid.FixedRows(); r < grid.RowCount(); ++r) {
    QStringList cells;
    bool filled = false;
    for (int c = 0; c < grid.ColCount(); ++c) {
      cells.append(grid.Cell(c, r));
      filled = filled || (c > 0 && !cells.back().isEmpty());
    }
    if (cells.value(0).isEmpty()) {
      if (filled) {
        keptRows.push_back(cells);
      }
    } else if (filled) {
      QString entry = cells.join(CellSeparator);
      if (keyCol > 0) {
        entry.prepend(SortKey(CellOf(grid, keyCol, r), layout, locale) + u'\t');
      }
      entries.append(entry);
    }
    // Every row is blanked as it is read, so a dropped row leaves no text behind; the row count is
    // reset after sorting.
    EmptyRow(grid, r);
  }

  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // stable_sort keeps rows that compare equal in their original order. With key column 0, the
  // joined string, starting with cell 0, is compared.
  std::stable_sort(entries.begin(), entries.end(), [&collator](const QString& a, const QString& b) {
    return collator.compare(a, b) < 0;
  });

  const int fixed = grid.FixedRows();
  grid.SetRowCount(fixed + static_cast<int>(entries.size() + keptRows.size()));
  int row = fixed;
  for (const QString& entry : entries) {
    // Only a key built above is cut off: with key column 0 a tab belongs to the
    // cell text.
    const QString rest = keyCol > 0 ? entry.mid(entry.indexOf(u'\t') + 1) : entry;
    const QStringList parts = rest.split(CellSeparator);
    if (parts.size() > grid.ColCount()) {
      grid.SetColCount(static_cast<int>(parts.size()));
    }
    for (int c = 0; c < parts.size(); ++c) {
      // Sorted cells are written back trimmed; the set-aside rows below are written untrimmed.
      grid.SetCell(c, row, parts[c].trimmed());
    }
    ++row;
  }
  for (const QStringList& cells : keptRows) {
    for (int c = 0; c < cells.size(); ++c) {
      grid.SetCell(c, row, cells[c]);
    }
    ++row;
  }
}

bool RemoveGridRow(StringGrid& grid, int row) {
  const int count = grid.RowCount();
  if (row < grid.FixedRows() || row >= count) {
    return false;
  }
  // When only one row lies below the fixed rows, it is blanked rather than removed. Otherwise the
  // rows below are copied up one place and the last row is dropped.
  if (count - grid.FixedRows() == 1) {
    EmptyRow(grid, row);
    return true;
  }
  for (int r = row; r < count - 1; ++r) {
    for (int c = 0; c < grid.ColCount(); ++c) {
      grid.SetCell(c, r, grid.Cell(c, r + 1));
    }
  }
  EmptyRow(grid, count - 1);
  grid.SetRowCount(count - 1);
  return true;
}

}  // namespace xylor

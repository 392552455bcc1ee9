// See form_sel_tables.h.
#include "dbtools/ui/form_sel_tables.h"

#include "common/grid_proc.h"
#include "common/ui/prompts.h"
#include "common/ui/table_widget_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace xylor::dbtools {

namespace {

// The file filters offered by Add; the last one lets any file be chosen.
const QStringList kTableFilters = {
    QStringLiteral("dBase table (*.dbf)"), QStringLiteral("Paradox table (*.db)"),
    QStringLiteral("Text file (*.txt)"), QStringLiteral("Any file (*)")};

}  // namespace

TFormSelTables::TFormSelTables(const QString& directory, const QString& firstTable, QWidget* parent)
    : QDialog(parent), directory_(directory) {
  setObjectName(QStringLiteral("FormSelTables"));
  setWindowTitle(QStringLiteral("Tables of the query"));

  // The grid starts with one row: alias T1 and, when firstTable is given, its entry name relative
  // to directory_.
  GridTables = new QTableWidget(1, 2, this);
  GridTables->setObjectName(QStringLiteral("GridTables"));
  GridTables->setHorizontalHeaderLabels({QStringLiteral("Alias"), QStringLiteral("Table")});
  GridTables->verticalHeader()->hide();
  GridTables->horizontalHeader()->setStretchLastSection(true);
  GridTables->setColumnWidth(0, 60);
  GridTables->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridTables->setSelectionMode(QAbstractItemView::SingleSelection);
  GridTables->setItem(0, 0, new QTableWidgetItem(QStringLiteral("T1")));
  GridTables->setItem(
      0, 1,
      new QTableWidgetItem(firstTable.isEmpty() ? QString()
                                                : TableEntryName(firstTable, directory_)));

  BtnAdd = new QPushButton(QStringLiteral("&Add..."), this);
  BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
  BtnDelete = new QPushButton(QStringLiteral("&Delete"), this);
  BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
  BtnOK = new QPushButton(QStringLiteral("OK"), this);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnAdd);
  buttons->addWidget(BtnDelete);
  buttons->addStretch();
  buttons->addWidget(BtnOK);
  buttons->addWidget(BtnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GridTables);
  layout->addLayout(buttons);
  resize(520, 260);

  connect(BtnAdd, &QPushButton::clicked, this, &TFormSelTables::BtnAddClick);
  connect(BtnDelete, &QPushButton::clicked, this, &TFormSelTables::BtnDeleteClick);
  connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QList<QueryTable> TFormSelTables::Tables() const {
  QList<QueryTable> tables;
  for (int row = 0; row < GridTables->rowCount(); ++row) {
    const QTableWidgetItem* name = GridTables->item(row, 1);
    const QTableWidgetItem* alias = GridTables->item(row, 0);
    // Rows whose table cell is missing or blank are skipped, so a row emptied by Delete adds no
    // table.
    if (name == nullptr || name->text().trimmed().isEmpty()) {
      continue;
    }
    QueryTable t;
    t.name = name->text().trimmed();
    // The alias number is the text after its first character: "T3" gives 3. A missing alias item,
    // or non-numeric text, gives 0 through toInt.
    t.alias = alias != nullptr ? alias->text().mid(1).toInt() : 0;
    tables << t;
  }
  return tables;
}

void TFormSelTables::AddTable(const QString& path) {
  const auto text = [this](int row, int col) {
    const QTableWidgetItem* item = GridTables->item(row, col);
    return item != nullptr ? item->text().trimmed() : QString();
  };
  // The last row is reused when its table cell is empty. Otherwise a row is appended; this also
  // happens when no rows are left (row is -1).
  int row = GridTables->rowCount() - 1;
  if (row < 0 || !text(row, 1).isEmpty()) {
    row = GridTables->rowCount();
    GridTables->setRowCount(row + 1);
  }
  if (text(row, 0).isEmpty()) {
    // A row emptied by Delete lost its alias too.
    QStringList aliases;
    for (int r = 0; r < GridTables->rowCount(); ++r) {
      aliases << text(r, 0);
    }
    // NextAlias is given every row's alias, empty ones included, so the new alias is chosen with
    // all existing ones in view.
    GridTables->setItem(row, 0, new QTableWidgetItem(NextAlias(aliases)));
  }
  GridTables->setItem(row, 1, new QTableWidgetItem(TableEntryName(path, directory_)));
  // Moves the selection to the new entry, so Delete acts on it next.
  GridTables->setCurrentCell(row, 1);
}

void TFormSelTables::BtnAddClick() {
  const QString path = UserPrompts().OpenFileName(this, QStringLiteral("Table"), kTableFilters);
  if (!path.isEmpty()) {
    AddTable(path);
  }
}

void TFormSelTables::BtnDeleteClick() {
  const int row = GridTables->currentRow();
  // Without a current row, Delete does nothing.
  if (row < 0) {
    return;
  }
  // RemoveGridRow works on the grid through the TableWidgetGrid adapter over GridTables.
  TableWidgetGrid grid(GridTables);
  RemoveGridRow(grid, row);
}

}  // namespace xylor::dbtools

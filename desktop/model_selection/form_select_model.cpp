/*
 * Runs the model selection dialog: LoadList fills a two-column grid of names and directories from
 * the list file through ModelRowsOf, and SaveList writes the grid back through SetModelRows into a
 * copy of onDisk_, which replaces onDisk_ only once the file is written. Each editing command
 * changes the grid and calls SetModified, which enables Save only while the list is editable. The
 * overridden done saves a modified list on every close and keeps the window open once when that
 * fails. SelectModel loads, preselects, runs the dialog and returns Current only when it was
 * accepted.
 */
#include "desktop/model_selection/form_select_model.h"

#include "common/grid_proc.h"
#include "common/message_sink.h"
#include "common/ui/prompts.h"
#include "common/ui/select_directory.h"
#include "common/ui/table_widget_grid.h"
#include "desktop/model_selection/model_rows.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace xylor::desktop {

namespace {

const QString kDirectoryCaption = QStringLiteral("Model directory");

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

TFormSelectModel::TFormSelectModel(const QString& listPath, QWidget* parent)
    : QDialog(parent), listPath_(listPath) {
  setObjectName(QStringLiteral("FormSelectModel"));
  setWindowTitle(QStringLiteral("Select model"));

  // Column 0 holds the name and column 1 the directory; SetCell, CellText, Current and SaveList
  // all rely on that order.
  GridModels = new QTableWidget(0, 2, this);
  GridModels->setObjectName(QStringLiteral("GridModels"));
  GridModels->setHorizontalHeaderLabels({QStringLiteral("Model"), QStringLiteral("Directory")});
  GridModels->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridModels->setSelectionMode(QAbstractItemView::SingleSelection);
  // Names and directories change only through the commands, which clean them;
  // a double click selects.
  GridModels->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridModels->setWordWrap(false);
  // A long directory keeps its start and its end (the model's own folder);
  // the whole path is the cell's tool tip.
  GridModels->setTextElideMode(Qt::ElideMiddle);
  GridModels->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
  GridModels->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The directory takes the rest of the width, also when the window grows.
  GridModels->horizontalHeader()->setStretchLastSection(true);
  // The row header is only the handle for dragging rows: row numbers there
  // would not match the line numbers the list gets when it is written.
  GridModels->verticalHeader()->setSectionsMovable(true);
  GridModels->verticalHeader()->setMinimumWidth(14);
  GridModels->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  GridModels->verticalHeader()->setDefaultSectionSize(kRowHeight);
  GridModels->verticalHeader()->setMinimumSectionSize(kRowHeight);
  // The grid's smallest size fits both columns at their default width plus 40 pixels, 2 * 180 + 40
  // = 400, and eight rows, 8 * 20 = 160.
  GridModels->setMinimumSize(2 * kColumnWidth + 40, 8 * kRowHeight);

  miChangeDirectory = new QAction(QStringLiteral("Change &directory"), GridModels);
  miChangeDirectory->setObjectName(QStringLiteral("miChangeDirectory"));
  miRename = new QAction(QStringLiteral("Model &re-name"), GridModels);
  miRename->setObjectName(QStringLiteral("miRename"));
  GridModels->addAction(miChangeDirectory);
  GridModels->addAction(miRename);
  GridModels->setContextMenuPolicy(Qt::ActionsContextMenu);

  btnAdd = MakeButton(QStringLiteral("Add model"), "btnAdd", this);
  btnDirectory = MakeButton(QStringLiteral("Directory"), "btnDirectory", this);
  btnSort = MakeButton(QStringLiteral("Sort"), "btnSort", this);
  btnSave = MakeButton(QStringLiteral("Save"), "btnSave", this);
  btnSelect = MakeButton(QStringLiteral("Select"), "btnSelect", this);
  btnSelect->setDefault(true);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnDirectory);
  buttons->addWidget(btnSort);
  buttons->addSpacing(12);
  buttons->addWidget(btnSave);
  buttons->addStretch();
  buttons->addWidget(btnSelect);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(GridModels, 1);
  layout->addLayout(buttons);

  connect(btnAdd, &QPushButton::clicked, this, &TFormSelectModel::btnAddClick);
  connect(btnDirectory, &QPushButton::clicked, this, &TFormSelectModel::btnDirectoryClick);
  // The menu entry shares the button's slot, so both act on the current row and both do nothing
  // while the list is not editable.
  connect(miChangeDirectory, &QAction::triggered, this, &TFormSelectModel::btnDirectoryClick);
  connect(miRename, &QAction::triggered, this, &TFormSelectModel::miRenameClick);
  connect(btnSort, &QPushButton::clicked, this, &TFormSelectModel::btnSortClick);
  connect(btnSave, &QPushButton::clicked, this, &TFormSelectModel::btnSaveClick);
  connect(btnSelect, &QPushButton::clicked, this, &TFormSelectModel::btnSelectClick);
  connect(GridModels, &QTableWidget::cellDoubleClicked, this, &TFormSelectModel::btnSelectClick);
  // A drag moves only a row's visual position, not its logical row, and changes no cell, so this
  // signal is where a drag marks the list modified.
  connect(GridModels->verticalHeader(), &QHeaderView::sectionMoved, this,
          [this] { SetModified(true); });

  resize(640, 300);
  // This must follow the MakeButton call for btnSave, which SetModified enables or disables.
  SetModified(false);
}

bool TFormSelectModel::LoadList() {
  // Each call starts from an empty grid, an empty onDisk_ and an editable list, so a repeated load
  // shows only what the file holds now.
  GridModels->setRowCount(0);
  onDisk_.Clear();
  editable_ = true;
  bool ok = true;
  if (QFileInfo::exists(listPath_)) {
    QString error;
    ok = onDisk_.LoadFromFile(listPath_, &error);
    if (!ok) {
      // With editable_ false SaveList returns before writing, so the unreadable file is not
      // replaced, not even by done on closing.
      editable_ = false;
      ShowMessage(
          MessageKind::Error,
          QStringLiteral("Cannot read the model list %1: %2").arg(listPath_, error).toStdString());
    }
  }
  // Lines without "=" come in with an empty directory; they show here, but SetModelRows leaves
  // them out at the next save.
  for (const ModelRow& row : ModelRowsOf(onDisk_)) {
    AppendRow(row.name, row.directory);
  }
  // btnSave is not in this list; the SetModified(false) below turns it off.
  for (QWidget* control : std::initializer_list<QWidget*>{btnAdd, btnDirectory, btnSort}) {
    control->setEnabled(editable_);
  }
  miChangeDirectory->setEnabled(editable_);
  miRename->setEnabled(editable_);
  // Dragging is switched off with the commands because a drag sets modified_ through sectionMoved.
  GridModels->verticalHeader()->setSectionsMovable(editable_);
  if (GridModels->rowCount() > 0) {
    // The first row is current so that Select works without a click; SelectModel may then move it
    // with SelectName.
    GridModels->setCurrentCell(0, 0);
  }
  SetModified(false);
  return ok;
}

bool TFormSelectModel::SaveList() {
  return SaveList(QString());
}

bool TFormSelectModel::SaveList(const QString& remedy) {
  if (!editable_) {
    return false;
  }
  const TableWidgetGrid grid(GridModels);
  std::vector<ModelRow> rows;
  for (int r = 0; r < grid.RowCount(); ++r) {
    rows.push_back({grid.Cell(0, r), grid.Cell(1, r)});
  }
  // The rows go into a copy so onDisk_ keeps matching the file when the write fails.
  KeyValueList list = onDisk_;
  SetModelRows(list, rows);
  QString error;
  if (!list.SaveToFile(listPath_, &error)) {
    QString text = QStringLiteral("Cannot save the model list %1: %2").arg(listPath_, error);
    if (!remedy.isEmpty()) {
      text += u'\n' + remedy;
    }
    ShowMessage(MessageKind::Error, text.toStdString());
    return false;
  }
  onDisk_ = std::move(list);
  SetModified(false);
  return true;
}

std::optional<SelectedModel> TFormSelectModel::Current() const {
  const int row = GridModels->currentRow();
  if (row < 0) {
    return std::nullopt;
  }
  SelectedModel model;
  // The name is cleaned as SetModelRows writes it, so the lookup in onDisk_ can match; "no
  // directory" becomes "no_directory". A row without a directory is never written and keeps id -1.
  model.name = CleanModelName(CellText(row, 0));
  model.directory = CellText(row, 1);
  if (!model.directory.trimmed().isEmpty()) {
    // SelectModel calls this after the dialog closed, so a list saved by done has already replaced
    // onDisk_ and the id is the line in the new file.
    const qsizetype id = onDisk_.IndexOfName(model.name);
    model.id = static_cast<int>(id);
  }
  return model;
}

void TFormSelectModel::btnAddClick() {
  // Cancelling either question adds nothing.
  const QString directory =
      SelectDirectoryExt(QFileInfo(listPath_).absolutePath(), kDirectoryCaption);
  if (directory.isEmpty()) {
    return;
  }
  // The new row's index before it exists: with three rows the proposed name is Model3 and the new
  // row is 3.
  const int row = GridModels->rowCount();
  const std::optional<QString> name =
      AskText(this, QStringLiteral("New model"), QStringLiteral("Model name"),
              QStringLiteral("Model") + QString::number(row));
  if (!name) {
    return;
  }
  // Cleaned now so the grid shows the name as it will be written.
  AppendRow(CleanModelName(*name), directory);
  GridModels->setCurrentCell(row, 0);
  SetModified(true);
}

void TFormSelectModel::btnDirectoryClick() {
  const int row = GridModels->currentRow();
  if (row < 0 || !editable_) {
    return;
  }
  // Cancel keeps the directory: an emptied one would drop the model from the
  // list at the next save.
  const QString directory = SelectDirectoryExt(CellText(row, 1), kDirectoryCaption);
  if (directory.isEmpty() || directory == CellText(row, 1)) {
    return;
  }
  SetCell(row, 1, directory);
  SetModified(true);
}

void TFormSelectModel::miRenameClick() {
  const int row = GridModels->currentRow();
  if (row < 0 || !editable_) {
    return;
  }
  const std::optional<QString> name = AskText(
      this, QStringLiteral("Re-name model"),
      QStringLiteral("Line ") + QString::number(GridModels->verticalHeader()->visualIndex(row)),
      CellText(row, 0));
  if (!name) {
    return;
  }
  SetCell(row, 0, CleanModelName(*name));
  SetModified(true);
}

void TFormSelectModel::btnSortClick() {
  if (!editable_) {
    return;
  }
  // The sort joins a row's cells into one text and splits it again; with the
  // usual ";" a directory holding one would come back cut in two. No name or
  // path holds a NUL character.
  const QChar separator = CellSeparator;
  CellSeparator = QChar(u'\0');
  TableWidgetGrid grid(GridModels);
  SortGrid(grid, 0);
  // The sorted cells are new ones: their tool tips again.
  for (int row = 0; row < GridModels->rowCount(); ++row) {
    for (int col = 0; col < 2; ++col) {
      if (QTableWidgetItem* item = GridModels->item(row, col)) {
        item->setToolTip(item->text());
      }
    }
  }
  CellSeparator = separator;
  SetModified(true);
}

void TFormSelectModel::btnSaveClick() {
  SaveList();
}

void TFormSelectModel::btnSelectClick() {
  if (GridModels->currentRow() >= 0) {
    // With no current row, for example in an empty list, Select and a double click do nothing and
    // the window stays open.
    accept();
  }
}

void TFormSelectModel::done(int result) {
  // Every way of closing, Select, Escape or the close button, ends here; a failed save returns
  // without closing and sets discardOnClose_, so the next close skips the save and discards.
  if (modified_ && !discardOnClose_ &&
      !SaveList(QStringLiteral("Close the window again to discard the changes."))) {
    discardOnClose_ = true;
    return;
  }
  QDialog::done(result);
}

void TFormSelectModel::SetModified(bool modified) {
  modified_ = modified;
  btnSave->setEnabled(modified && editable_);
}

void TFormSelectModel::AppendRow(const QString& name, const QString& directory) {
  const int row = GridModels->rowCount();
  GridModels->insertRow(row);
  GridModels->setVerticalHeaderItem(row, new QTableWidgetItem(QString()));
  SetCell(row, 0, name);
  SetCell(row, 1, directory);
}

void TFormSelectModel::SetCell(int row, int col, const QString& text) {
  // A fresh item each time; setItem deletes the one it replaces, and the tool tip is kept equal to
  // the text.
  auto* item = new QTableWidgetItem(text);
  item->setToolTip(text);
  GridModels->setItem(row, col, item);
}

QString TFormSelectModel::CellText(int row, int col) const {
  const QTableWidgetItem* item = GridModels->item(row, col);
  // A cell with no item reads as an empty string.
  return item ? item->text() : QString();
}

bool TFormSelectModel::SelectName(const QString& name) {
  for (int row = 0; row < GridModels->rowCount(); ++row) {
    // An empty name never matches, so with no current model the first row made current by LoadList
    // stays current.
    if (!name.isEmpty() && CellText(row, 0).compare(name, Qt::CaseInsensitive) == 0) {
      GridModels->setCurrentCell(row, 0);
      return true;
    }
  }
  return false;
}

std::optional<SelectedModel> SelectModel(const QString& listPath, QWidget* parent,
                                         const QString& current) {
  // The form lives on the stack and is destroyed when SelectModel returns, after Current has
  // copied the result.
  TFormSelectModel form(listPath, parent);
  form.LoadList();
  form.SelectName(current);
  // Only "Select" (or a double click) chooses: a cancelled window would
  // otherwise hand back whatever row happened to be current.
  if (UserPrompts().Exec(form) != QDialog::Accepted) {
    return std::nullopt;
  }
  return form.Current();
}

}  // namespace xylor::desktop

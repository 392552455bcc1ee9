// See form_text_input.h.
#include "dbtools/ui/form_text_input.h"

#include "common/ui/prompts.h"
#include "dbtools/ui/bulk_progress.h"
#include "dbtools/ui/form_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace xylor {
namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

}  // namespace

// Builds the whole dialog at once: the field list on the left, the column grid on the right, the
// move buttons between them, then the separator choice, the encoding row, the read-only preview
// and Import/Cancel. bytes_ keeps the raw file so that Decode can decode it again whenever the
// code page changes.
TFormTextInput::TFormTextInput(const QStringList& fieldNames, const QByteArray& fileBytes,
                               QWidget* parent)
    : QDialog(parent), bytes_(fileBytes) {
  setObjectName(QStringLiteral("FormTextInput"));
  setWindowTitle(QStringLiteral("Import records from a text file"));

  ListBoxAttrib = new QListWidget(this);
  ListBoxAttrib->setObjectName(QStringLiteral("ListBoxAttrib"));
  ListBoxAttrib->addItems(fieldNames);
  // A row is chosen only when there is at least one field; otherwise the list has no current item
  // and AddChosen does nothing.
  if (!fieldNames.isEmpty()) {
    ListBoxAttrib->setCurrentRow(0);
  }
  // The grid has two columns: the field name (or the skip marker) and the marker that AddRow
  // stores. Columns reads both back row by row. Rows are selected whole and one at a time, so
  // RemoveRow takes exactly the current one. Cells cannot be edited, so the grid changes only
  // through the buttons.
  SelectGrid = new QTableWidget(0, 2, this);
  SelectGrid->setObjectName(QStringLiteral("SelectGrid"));
  SelectGrid->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Key")});
  SelectGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  SelectGrid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  SelectGrid->verticalHeader()->setDefaultSectionSize(22);
  SelectGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  SelectGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  SelectGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

  BtnPar = Button(this, "BtnPar", QStringLiteral("Par -->"));
  BtnPar->setToolTip(QStringLiteral("The next column is a key of the record"));
  BtnVal = Button(this, "BtnVal", QStringLiteral("Val -->"));
  BtnVal->setToolTip(QStringLiteral("The next column is a value written into the record"));
  BtnParC = Button(this, "BtnParC", QStringLiteral("Par C-->"));
  BtnParC->setToolTip(QStringLiteral("A key with the constant value below (no column)"));
  EditCnd = new QLineEdit(this);
  EditCnd->setObjectName(QStringLiteral("EditCnd"));
  EditCnd->setPlaceholderText(QStringLiteral("constant"));
  BtnSkip = Button(this, "BtnSkip", QStringLiteral("Skip -->"));
  BtnSkip->setToolTip(QStringLiteral("The next column is read and ignored"));
  BtnRemove = Button(this, "BtnRemove", QStringLiteral("<--"));
  BtnRemove->setToolTip(QStringLiteral("Remove the chosen row"));
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  // The buttons that add rows, in order, with the constant edit placed just under Par C, which
  // reads its text.
  for (QWidget* w : std::initializer_list<QWidget*>{BtnPar, BtnVal, BtnParC, EditCnd, BtnSkip}) {
    moves->addWidget(w);
  }
  moves->addSpacing(12);
  moves->addWidget(BtnRemove);
  moves->addStretch(1);

  auto* separators = new QGroupBox(QStringLiteral("Separator"), this);
  RBtab = new QRadioButton(QStringLiteral("Tab"), separators);
  RBtab->setObjectName(QStringLiteral("RBtab"));
  RBtab->setChecked(true);
  RBblank = new QRadioButton(QStringLiteral("Blank"), separators);
  RBblank->setObjectName(QStringLiteral("RBblank"));
  RBother = new QRadioButton(QStringLiteral("Other"), separators);
  RBother->setObjectName(QStringLiteral("RBother"));
  EditSep = new QLineEdit(QStringLiteral(";"), separators);
  EditSep->setObjectName(QStringLiteral("EditSep"));
  // Only one character is allowed. Separator uses the first character, so an empty edit falls back
  // to a tab.
  EditSep->setMaxLength(1);
  EditSep->setMaximumWidth(32);
  auto* separatorRow = new QHBoxLayout(separators);
  separatorRow->addWidget(RBtab);
  separatorRow->addWidget(RBblank);
  separatorRow->addWidget(RBother);
  separatorRow->addWidget(EditSep);
  separatorRow->addStretch(1);
  // Typing a separator selects Other, so what was typed takes effect without a second click.
  connect(EditSep, &QLineEdit::textEdited, RBother, [this] { RBother->setChecked(true); });

  // The file's encoding: what was recognised, and the code page a file that
  // is no UTF-8 is read in.
  CBcodePage = new QComboBox(this);
  CBcodePage->setObjectName(QStringLiteral("CBcodePage"));
  CBcodePage->addItems(TextFileCodePages());
  CBcodePage->setToolTip(QStringLiteral("The code page of a file that is not UTF-8"));
  LblEncoding = new QLabel(this);
  LblEncoding->setObjectName(QStringLiteral("LblEncoding"));
  auto* dataRow = new QHBoxLayout;
  dataRow->addWidget(new QLabel(QStringLiteral("Data"), this));
  dataRow->addStretch(1);
  dataRow->addWidget(LblEncoding);
  auto* codePageLabel = new QLabel(QStringLiteral("Code page"), this);
  codePageLabel->setBuddy(CBcodePage);
  dataRow->addSpacing(12);
  dataRow->addWidget(codePageLabel);
  dataRow->addWidget(CBcodePage);

  DataMemo = new QPlainTextEdit(this);
  DataMemo->setObjectName(QStringLiteral("DataMemo"));
  DataMemo->setReadOnly(true);
  DataMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* buttons = new QDialogButtonBox(this);
  BtnImport = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
  BtnImport->setObjectName(QStringLiteral("BtnImport"));
  BtnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* top = new QGridLayout;
  top->addWidget(new QLabel(QStringLiteral("Fields"), this), 0, 0);
  top->addWidget(new QLabel(QStringLiteral("Columns of the file, in order"), this), 0, 2);
  top->addWidget(ListBoxAttrib, 1, 0);
  top->addLayout(moves, 1, 1);
  top->addWidget(SelectGrid, 1, 2);
  top->setColumnStretch(0, 1);
  top->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(separators);
  layout->addLayout(dataRow);
  layout->addWidget(DataMemo, 1);
  layout->addWidget(buttons);
  resize(560, 520);

  // Each button adds a different marker: "P" marks a key column, an empty marker a value column,
  // and "P:" plus the constant a key with no column of its own. For example, the constant 12 gives
  // "P:12". The constant is read when the button is clicked, not when it was typed.
  connect(BtnPar, &QPushButton::clicked, this, [this] { AddChosen(QStringLiteral("P")); });
  connect(BtnVal, &QPushButton::clicked, this, [this] { AddChosen(QString()); });
  connect(BtnParC, &QPushButton::clicked, this,
          [this] { AddChosen(QStringLiteral("P:") + EditCnd->text()); });
  // A skipped column has kSkipColumn as its field and no marker; AddRow lets it in any number of
  // times.
  connect(BtnSkip, &QPushButton::clicked, this, [this] { AddRow(kSkipColumn, QString()); });
  connect(BtnRemove, &QPushButton::clicked, this, [this] { RemoveRow(); });
  // Each change of code page decodes the bytes again. The call after it fills the preview and the
  // label before the dialog is shown.
  connect(CBcodePage, &QComboBox::currentIndexChanged, this, [this] { Decode(); });
  Decode();
}

// Decodes bytes_ in the chosen code page into lines_, which Lines hands to the import, so the
// preview and the import work on the same lines.
void TFormTextInput::Decode() {
  lines_ = DecodeTextLines(bytes_, CBcodePage->currentText());
  // A UTF-8 file reads the same whatever page is chosen.
  CBcodePage->setEnabled(!lines_.utf8);
  LblEncoding->setText(lines_.utf8 ? QStringLiteral("The file is %1.").arg(lines_.encoding)
                                   : QStringLiteral("The file is not UTF-8."));
  DataMemo->setPlainText(lines_.lines.join(QLatin1Char('\n')));
}

// Nothing is added when no field is current.
void TFormTextInput::AddChosen(const QString& marker) {
  if (QListWidgetItem* item = ListBoxAttrib->currentItem()) {
    AddRow(item->text(), marker);
  }
}

// A field already in the grid is refused, so each field is matched to at most one column; skip
// rows are exempt from this check. The new row becomes current, so a following remove takes it.
void TFormTextInput::AddRow(const QString& field, const QString& marker) {
  if (field != kSkipColumn) {
    for (const ImportColumn& column : Columns()) {
      if (column.field == field) {
        return;
      }
    }
  }
  const int row = SelectGrid->rowCount();
  SelectGrid->insertRow(row);
  SelectGrid->setItem(row, 0, new QTableWidgetItem(field));
  SelectGrid->setItem(row, 1, new QTableWidgetItem(marker));
  SelectGrid->setCurrentCell(row, 0);
}

void TFormTextInput::RemoveRow() {
  // currentRow is -1 when there is no current row, and then nothing is removed.
  if (const int row = SelectGrid->currentRow(); row >= 0) {
    SelectGrid->removeRow(row);
  }
}

QList<ImportColumn> TFormTextInput::Columns() const {
  QList<ImportColumn> columns;
  for (int row = 0; row < SelectGrid->rowCount(); ++row) {
    // Both cells of every row hold items, because AddRow always sets both.
    columns.append({SelectGrid->item(row, 0)->text(), SelectGrid->item(row, 1)->text()});
  }
  return columns;
}

QChar TFormTextInput::Separator() const {
  // Blank is checked first; Other with an empty edit, like Tab, gives a tab.
  if (RBblank->isChecked()) {
    return QLatin1Char(' ');
  }
  if (RBother->isChecked() && !EditSep->text().isEmpty()) {
    return EditSep->text().at(0);
  }
  return QLatin1Char('\t');
}

// Opens the record editor on the source's table model, gets the file name, reads all bytes, runs
// the dialog, imports with progress, reads the table again and shows a summary. Any failure or
// cancel before or at the start of the import returns false.
bool ImportTextFile(TableDataSource* source, QString fileName, QWidget* parent) {
  // A null source, or a data set that is not a QSqlTableModel, gives a null model, which is passed
  // to editor.Open as is.
  auto* model = source ? qobject_cast<QSqlTableModel*>(source->DataSet()) : nullptr;
  RecordEditor editor;
  QString error;
  if (!editor.Open(model, &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return false;
  }
  // With no name given, the user picks a file, starting in the table's folder; cancelling the file
  // prompt returns false.
  if (fileName.isEmpty()) {
    fileName = UserPrompts().OpenFileName(
        parent, QStringLiteral("Import records from a text file"),
        {QStringLiteral("Text files (*.txt *.csv)"), QStringLiteral("Any file (*)")},
        editor.TableFolder());
    if (fileName.isEmpty()) {
      return false;
    }
  }
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessageBox(MessageKind::Error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return false;
  }
  const QByteArray bytes = file.readAll();
  // readAll can fail part-way; checking the device error keeps a partial file from being imported.
  if (file.error() != QFileDevice::NoError) {
    ShowMessageBox(MessageKind::Error, QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return false;
  }
  QStringList fieldNames;
  for (const FieldInfo& field : editor.Fields()) {
    fieldNames.append(field.name);
  }
  // The dialog decodes the bytes itself; its Columns, Separator and Lines are read only after it
  // has been accepted.
  TFormTextInput dialog(fieldNames, bytes, parent);
  if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
    return false;
  }
  // The inner braces end progress's lifetime right after the import, so its window is gone before
  // model->select and the message boxes.
  FillOutcome outcome;
  {
    // Gone before the summary is shown.
    BulkProgress progress(parent,
                          QStringLiteral("Importing %1").arg(QFileInfo(fileName).fileName()));
    // The line break passed on is CR LF when the file holds any CR LF, else LF. The lines that
    // could not be decoded go along with the readable ones.
    outcome =
        ImportTextLines(editor, dialog.Columns(), dialog.Separator(), dialog.Lines().lines,
                        dialog.Lines().unreadable,
                        bytes.contains("\r\n") ? QStringLiteral("\r\n") : QStringLiteral("\n"),
                        progress.Callback());
  }
  // The table is read again even when the import did not start, so the view shows the table as it
  // now is.
  model->select();
  if (!outcome.started) {
    ShowMessageBox(MessageKind::Error, outcome.error);
    return false;
  }
  ShowMessageBox(SummaryKind(outcome),
                 SummaryText(QStringLiteral("Import from %1 (%2):")
                                 .arg(QFileInfo(fileName).fileName(), dialog.Lines().encoding),
                             QStringLiteral("line"), outcome));
  return true;
}

}  // namespace xylor

// See form_replace_field.h.
#include "dbtools/ui/form_replace_field.h"

#include "common/ui/lng_module.h"
#include "common/ui/prompts.h"
#include "dbtools/ui/bulk_progress.h"
#include "dbtools/ui/form_table.h"
#include "dbtools/ui/text_file_lines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlTableModel>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace xylor {
namespace {

// Creates a line edit as a child of parent, so Qt's parent ownership deletes it with the dialog,
// and gives it the object name name with text as its starting content.
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

// Radio buttons that share a parent are auto-exclusive in Qt, so the six operations (all children
// of operations) exclude one another, and the two start buttons (children of RG_start) form a
// separate group.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
  auto* radio = new QRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  return radio;
}

}  // namespace

TFormReplaceField::TFormReplaceField(const QList<FieldInfo>& fields, const TLngModule* lng,
                                     QWidget* parent, const QString& tableFolder)
    : QDialog(parent), lng_(lng), tableFolder_(tableFolder) {
  // Only fields IsFillableField accepts are kept, and CBfields lists fields_ in this same order. A
  // combo index is therefore also an index into fields_, which FieldChanged relies on.
  for (const FieldInfo& field : fields) {
    if (IsFillableField(field.kind)) {
      fields_.append(field);
    }
  }
  // The language file's texts when the table window hands one over.
  auto text = [lng](int number, const char* builtIn, bool capital = false) {
    if (lng == nullptr) {
      return QString::fromUtf8(builtIn);
    }
    // With a language module, number picks its text; capital selects the LngTextCap form of the
    // same text.
    return capital ? LngTextCap(lng, number) : LngText(lng, number);
  };
  setObjectName(QStringLiteral("FormReplaceField"));
  setWindowTitle(text(2000, "Fill field values", true));

  CBfields = new QComboBox(this);
  CBfields->setObjectName(QStringLiteral("CBfields"));
  for (const FieldInfo& field : fields_) {
    CBfields->addItem(field.name);
  }
  // No field starts chosen, so the FieldChanged call at the end disables OK until the user picks
  // one.
  CBfields->setCurrentIndex(-1);
  CBfields->setMinimumContentsLength(16);
  auto* fieldLabel = new QLabel(text(511, "Field"), this);
  fieldLabel->setBuddy(CBfields);

  auto* operations = new QGroupBox(this);
  RadioButton1 = Radio(operations, "RadioButton1", text(120, "Erase", true));
  RadioButton2 = Radio(operations, "RadioButton2", text(2010, "Constant", true));
  RadioButton3 = Radio(operations, "RadioButton3", text(2020, "Series", true));
  RadioButton4 = Radio(operations, "RadioButton4", text(2030, "From file", true));
  RadioButton5 = Radio(operations, "RadioButton5", text(2040, "Number in text field", true));
  RadioButton6 = Radio(operations, "RadioButton6", text(2050, "Replace text", true));
  // Erase is the starting operation, and FieldChanged falls back to it when the number operation
  // becomes unavailable.
  RadioButton1->setChecked(true);
  EditConst = Edit(operations, "EditConst");
  EditFrom = Edit(operations, "EditFrom", QStringLiteral("1"));
  EditStep = Edit(operations, "EditStep", QStringLiteral("1"));
  for (QLineEdit* number : {EditFrom, EditStep}) {
    // A QIntValidator with no range still lets through intermediate input such as an empty text or
    // a lone minus sign. Request therefore parses both values again for a series.
    number->setValidator(new QIntValidator(number));
  }
  EditFile = Edit(operations, "EditFile");
  BtnFile = new QToolButton(operations);
  BtnFile->setObjectName(QStringLiteral("BtnFile"));
  BtnFile->setText(QStringLiteral("..."));
  BtnFile->setToolTip(text(2070, "Choose the value file", true));
  // The value file as it will be read: its encoding, the code page of a file
  // that is no UTF-8, and its first lines.
  CBcodePage = new QComboBox(operations);
  CBcodePage->setObjectName(QStringLiteral("CBcodePage"));
  CBcodePage->addItems(TextFileCodePages());
  CBcodePage->setToolTip(QStringLiteral("The code page of a file that is not UTF-8"));
  LblEncoding = new QLabel(operations);
  LblEncoding->setObjectName(QStringLiteral("LblEncoding"));
  MemoFile = new QPlainTextEdit(operations);
  MemoFile->setObjectName(QStringLiteral("MemoFile"));
  MemoFile->setReadOnly(true);
  MemoFile->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoFile->setFocusPolicy(Qt::NoFocus);
  // Five lines: enough to see the header and the first values.
  MemoFile->setFixedHeight(
      MemoFile->fontMetrics().lineSpacing() * 5 +
      2 * (MemoFile->frameWidth() + static_cast<int>(MemoFile->document()->documentMargin())) + 4);
  EditNumLen = Edit(operations, "EditNumLen", QStringLiteral("2"));
  // Request reads the length with toInt, so an empty edit gives 0.
  EditNumLen->setValidator(new QIntValidator(0, 9999, EditNumLen));
  EditNumChar = Edit(operations, "EditNumChar", QStringLiteral("0"));
  // Only one fill character can be typed; Request takes it when present and otherwise leaves the
  // request's default.
  EditNumChar->setMaxLength(1);
  EditFind = Edit(operations, "EditFind");
  EditReplace = Edit(operations, "EditReplace");

  auto* grid = new QGridLayout(operations);
  // Column 0 holds the radios, columns 1 and 3 the captions, and columns 2 and 4 the edits, which
  // share any extra width equally.
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);
  auto label = [operations](const QString& caption) { return new QLabel(caption, operations); };
  grid->addWidget(RadioButton1, 0, 0);
  grid->addWidget(RadioButton2, 1, 0);
  grid->addWidget(EditConst, 1, 1, 1, 4);
  grid->addWidget(RadioButton3, 2, 0);
  grid->addWidget(label(text(2021, "from")), 2, 1);
  grid->addWidget(EditFrom, 2, 2);
  grid->addWidget(label(text(2022, "step")), 2, 3);
  grid->addWidget(EditStep, 2, 4);
  grid->addWidget(RadioButton4, 3, 0);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(EditFile, 1);
  fileRow->addWidget(BtnFile);
  grid->addLayout(fileRow, 3, 1, 1, 4);
  auto* codePageRow = new QHBoxLayout;
  auto* codePageLabel = label(QStringLiteral("code page"));
  codePageLabel->setBuddy(CBcodePage);
  codePageRow->addWidget(codePageLabel);
  codePageRow->addWidget(CBcodePage);
  codePageRow->addWidget(LblEncoding, 1);
  grid->addLayout(codePageRow, 4, 1, 1, 4);
  grid->addWidget(MemoFile, 5, 1, 1, 4);
  grid->addWidget(RadioButton5, 6, 0);
  grid->addWidget(label(QStringLiteral("length")), 6, 1);
  grid->addWidget(EditNumLen, 6, 2);
  grid->addWidget(label(text(2041, "fill character")), 6, 3);
  grid->addWidget(EditNumChar, 6, 4);
  grid->addWidget(RadioButton6, 7, 0);
  // Column 1 stays empty on this row, so the find edit lines up with the series' from edit.
  grid->addWidget(EditFind, 7, 2);
  grid->addWidget(label(text(2051, "with")), 7, 3);
  grid->addWidget(EditReplace, 7, 4);

  CBnull = new QCheckBox(text(2060, "Only zero values", true), this);
  CBnull->setObjectName(QStringLiteral("CBnull"));

  RG_start = new QGroupBox(text(2080, "Start at", true), this);
  RG_start->setObjectName(QStringLiteral("RG_start"));
  RG_startFirst = Radio(RG_start, "RG_startFirst", text(2081, "First record"));
  RG_startActive = Radio(RG_start, "RG_startActive", text(2082, "Current record"));
  // The current record is the default start; FillFieldValues then uses its currentRecord.
  RG_startActive->setChecked(true);
  auto* startRow = new QHBoxLayout(RG_start);
  startRow->addWidget(RG_startFirst);
  startRow->addWidget(RG_startActive);
  startRow->addStretch(1);

  auto* buttons = new QDialogButtonBox(this);
  BtnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  BtnOK->setObjectName(QStringLiteral("BtnOK"));
  BtnOK->setDefault(true);
  // Stays disabled until FieldChanged sees a chosen field.
  BtnOK->setEnabled(false);
  BtnCancel = buttons->addButton(text(520, "Cancel"), QDialogButtonBox::RejectRole);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* fieldRow = new QHBoxLayout;
  fieldRow->addWidget(fieldLabel);
  fieldRow->addWidget(CBfields, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fieldRow);
  layout->addWidget(operations);
  layout->addWidget(CBnull);
  layout->addWidget(RG_start);
  layout->addWidget(buttons);

  // Entering an edit chooses its operation.
  for (QLineEdit* edit :
       {EditConst, EditFrom, EditStep, EditFile, EditNumLen, EditNumChar, EditFind, EditReplace}) {
    // The dialog watches every edit so that entering one selects its operation in eventFilter.
    edit->installEventFilter(this);
  }
  connect(CBfields, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
  connect(BtnFile, &QToolButton::clicked, this, [this] { ChooseFile(); });
  // The preview is read again on every keystroke in the file name and on every code page change.
  connect(EditFile, &QLineEdit::textChanged, this, [this] { PreviewFile(); });
  connect(CBcodePage, &QComboBox::currentIndexChanged, this, [this] { PreviewFile(); });
  // Sets the initial state: OK disabled, the number operation disabled and the preview for an
  // empty name.
  FieldChanged();
  PreviewFile();
}

void TFormReplaceField::PreviewFile() {
  const QString name = EditFile->text().trimmed();
  TextFileLines file;
  QString error;
  // For an empty name or a path that is no file, error stays empty and the memo is cleared. When
  // reading fails, the reader's message is shown in the memo instead.
  if (name.isEmpty() || !QFileInfo(name).isFile() ||
      !ReadTextFileLines(name, CBcodePage->currentText(), &file, &error)) {
    // The code page stays choosable after a failure, so the user can try another one.
    CBcodePage->setEnabled(true);
    LblEncoding->clear();
    MemoFile->setPlainText(error);
    return;
  }
  // A UTF-8 file reads the same whatever page is chosen.
  CBcodePage->setEnabled(!file.utf8);
  LblEncoding->setText(file.utf8 ? QStringLiteral("the file is %1").arg(file.encoding)
                                 : QStringLiteral("the file is not UTF-8"));
  constexpr qsizetype kPreviewLines = 50;
  // At most 50 lines are loaded; the memo shows five and scrolls through the rest.
  MemoFile->setPlainText(file.lines.mid(0, kPreviewLines).join(QLatin1Char('\n')));
}

bool TFormReplaceField::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    QRadioButton* operation = nullptr;
    if (watched == EditConst) {
      operation = RadioButton2;
    } else if (watched == EditFrom || watched == EditStep) {
      operation = RadioButton3;
    } else if (watched == EditFile) {
      operation = RadioButton4;
    } else if (watched == EditNumLen || watched == EditNumChar) {
      operation = RadioButton5;
    } else if (watched == EditFind || watched == EditReplace) {
      operation = RadioButton6;
    }
    // A disabled operation (the number one, for a field that is not text) is not selected even
    // when its edits get focus.
    if (operation != nullptr && operation->isEnabled()) {
      operation->setChecked(true);
    }
  } else if (event->type() == QEvent::FocusOut && watched == EditFile) {
    // Only when the user leaves the edit, not when the window loses focus.
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    const QString name = EditFile->text().trimmed();
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::MouseFocusReason) &&
        !name.isEmpty() && !QFileInfo(name).isFile()) {
      // This only warns; the name stays, and Request passes it on as typed.
      ShowMessageBox(MessageKind::Warning, MissingFileMessage(name));
    }
  }
  // The event is never consumed here; the base class decides, so focus changes proceed normally.
  return QDialog::eventFilter(watched, event);
}

void TFormReplaceField::FieldChanged() {
  const int index = CBfields->currentIndex();
  // Index -1 (nothing chosen) disables OK, and the short-circuit keeps fields_ from being indexed
  // with it.
  BtnOK->setEnabled(index >= 0);
  const bool text = index >= 0 && fields_[index].kind == FieldKind::String;
  RadioButton5->setEnabled(text);
  if (!text && RadioButton5->isChecked()) {
    RadioButton1->setChecked(true);
  }
  // The field's size appears as the length tooltip only for a string field with a positive size,
  // for example 20 for a 20-character field.
  EditNumLen->setToolTip(text && fields_[index].size > 0
                             ? QStringLiteral("Maximální velikost %1").arg(fields_[index].size)
                             : QString());
}

void TFormReplaceField::ChooseFile() {
  // Where the file named already lies, else the table's folder.
  const QString current = EditFile->text().trimmed();
  // QFileInfo resolves a relative name against the working directory. The prompt opens in the
  // named file's folder whenever that folder exists, even if the file does not; otherwise it opens
  // in tableFolder_, which may be empty.
  const QString start = !current.isEmpty() && QFileInfo(current).absoluteDir().exists()
                            ? QFileInfo(current).absolutePath()
                            : tableFolder_;
  const QString name = UserPrompts().OpenFileName(
      this, BtnFile->toolTip(),
      {QStringLiteral("Text files (*.txt)"), QStringLiteral("Any file (*)")}, start);
  // A cancelled prompt returns an empty name and changes nothing. setText fires textChanged, so
  // the preview follows.
  if (!name.isEmpty()) {
    EditFile->setText(name);
    RadioButton4->setChecked(true);
  }
}

bool TFormReplaceField::Request(FillRequest* request, QString* error) const {
  FillRequest& r = *request;
  // Resetting first keeps values from an earlier round of the dialog out of this request. With
  // Erase checked, no branch below sets mode, so it keeps FillRequest's starting value.
  r = FillRequest();
  r.field = CBfields->currentText();
  if (RadioButton2->isChecked()) {
    r.mode = FillMode::Constant;
  } else if (RadioButton3->isChecked()) {
    r.mode = FillMode::Series;
  } else if (RadioButton4->isChecked()) {
    r.mode = FillMode::FromFile;
  } else if (RadioButton5->isChecked()) {
    r.mode = FillMode::NumberInText;
  } else if (RadioButton6->isChecked()) {
    r.mode = FillMode::ReplaceText;
  }
  r.constant = EditConst->text();
  // Only a series parses its numbers. Other operations copy the edits' texts whatever they hold,
  // so a bad from value does not block a constant fill.
  if (r.mode == FillMode::Series) {
    const std::optional<qint64> from = TypedInteger(EditFrom->text(), error);
    // Step is parsed only after from succeeds, so error carries the first failure. When from
    // fails, step takes the empty value and the check below returns false.
    const std::optional<qint64> step = from ? TypedInteger(EditStep->text(), error) : from;
    if (!from || !step) {
      return false;
    }
    r.from = *from;
    r.step = *step;
  }
  r.fileName = EditFile->text().trimmed();
  r.fileCodePage = CBcodePage->currentText();
  // toInt gives 0 for empty or out-of-range text.
  r.numberLength = EditNumLen->text().toInt();
  if (!EditNumChar->text().isEmpty()) {
    r.numberFill = EditNumChar->text().at(0);
  }
  r.find = EditFind->text();
  r.replace = EditReplace->text();
  r.onlyZero = CBnull->isChecked();
  return true;
}

bool TFormReplaceField::FromFirstRecord() const {
  return RG_startFirst->isChecked();
}

bool FillFieldValues(TableDataSource* source, int currentRecord, const TLngModule* lng,
                     QWidget* parent, QPoint topLeft) {
  // With no source, or with a data set that is not a QSqlTableModel, a null model is passed to
  // Open; any refusal it reports is shown and no dialog appears.
  auto* model = source ? qobject_cast<QSqlTableModel*>(source->DataSet()) : nullptr;
  RecordEditor editor;
  QString error;
  if (!editor.Open(model, &error)) {
    ShowMessageBox(MessageKind::Error, error);
    return false;
  }
  TFormReplaceField dialog(editor.Fields(), lng, parent, editor.TableFolder());
  // Negative coordinates are clamped, for example (-20, 50) becomes (0, 50), so the dialog is not
  // placed off the screen's left or top edge.
  dialog.move(std::max(0, topLeft.x()), std::max(0, topLeft.y()));
  FillOutcome outcome;
  FillRequest request;
  // The same dialog object is shown each round, so after an error or a declined confirmation the
  // user's entries are still there.
  for (;;) {
    if (UserPrompts().Exec(dialog) != QDialog::Accepted) {
      return false;
    }
    if (!dialog.Request(&request, &error)) {
      ShowMessageBox(MessageKind::Error, error);
      continue;
    }
    // A negative currentRecord (such as -1) is clamped to the first record.
    request.startRecord = dialog.FromFirstRecord() ? 0 : std::max(0, currentRecord);
    // Declining the erase confirmation returns to the dialog instead of ending the command.
    if (request.mode == FillMode::Erase &&
        !ConfirmOkCancel(&dialog, dialog.windowTitle(),
                         QStringLiteral("Erase all values in the field %1?").arg(request.field))) {
      continue;
    }
    // The progress object lives only for one attempt and is destroyed before the table is read
    // again and the summary is shown.
    BulkProgress progress(parent, QStringLiteral("Filling the field %1").arg(request.field));
    outcome = RunFill(editor, request, progress.Callback());
    if (outcome.started) {
      break;
    }
    // Refused before anything was written: the user may put it right.
    ShowMessageBox(MessageKind::Error, outcome.error);
  }
  // The grid shows the table as it is now, on the record it stood on.
  model->select();
  // SummaryKind picks the message box kind from the outcome; the text is headed with the field's
  // name.
  ShowMessageBox(SummaryKind(outcome),
                 SummaryText(QStringLiteral("Fill of the field %1:").arg(request.field),
                             QStringLiteral("record"), outcome));
  // A run that started but wrote no record, such as a cancelled one, returns false.
  return outcome.posted > 0;
}

}  // namespace xylor

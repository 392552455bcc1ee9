// See form_xylorsvr.h.
#include "table_server/form_xylorsvr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QVBoxLayout>

#include "common/date_time.h"
#include "common/message_sink.h"
#include "common/model_list.h"
#include "common/ui/form_info.h"
#include "common/ui/prompts.h"
#include "common/ui/startup.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/record_table_model.h"
#include "dbtools/sqlite/table_vtab.h"
#include "dbtools/ui/form_table.h"
#include "modellib/xylorlib.h"

namespace xylor {

namespace {

// The name the open table has on the table window's connection.
constexpr char kViewTable[] = "XYLORsvr_table";

// Today's date in the table server's short date format; it seeds EditDate at start-up and on a
// double-click of that edit.
QString TodayText() {
  return table_server::FormatShortDate(Today());
}

void Show(MessageKind kind, const QString& text) {
  ShowMessage(kind, text.toStdString());
}

// Besides naming the label and tying it to its buddy, the label's text is copied to the buddy's
// tooltip. Nothing is parented here; adding the label and buddy to a layout reparents them to the
// form.
QLabel* BuddyLabel(const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setBuddy(buddy);
  buddy->setToolTip(text);
  return label;
}

QLineEdit* NamedEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QPushButton* NamedButton(const char* name, const QString& caption) {
  auto* button = new QPushButton(caption);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

// The connection name carries this form's address, so two forms alive at once never share a
// QSqlDatabase connection for their table windows.
TFormXYLORsvr::TFormXYLORsvr(QWidget* parent)
    : QWidget(parent),
      connectionName_(QStringLiteral("XYLORsvr_%1").arg(reinterpret_cast<quintptr>(this))) {
  setObjectName(QStringLiteral("FormXYLORsvr"));
  setWindowTitle(QStringLiteral("XYLORsvr"));

  // Read-only because the shown path is set only by OpenTable after the file has opened.
  EditTbl = NamedEdit("EditTbl");
  EditTbl->setReadOnly(true);
  btnOpenTbl = NamedButton("btnOpenTbl", QStringLiteral("Open..."));
  btnTable = NamedButton("btnTable", QStringLiteral("Table"));
  ListFields = new QListWidget;
  ListFields->setObjectName(QStringLiteral("ListFields"));
  cbModel = new QComboBox;
  cbModel->setObjectName(QStringLiteral("cbModel"));
  EditDate = NamedEdit("EditDate");
  EditLambda = NamedEdit("EditLambda");
  EditPhi = NamedEdit("EditPhi");
  EditAltitude = NamedEdit("EditAltitude");
  EditMdate = NamedEdit("EditMdate");
  EditMval = NamedEdit("EditMval");
  EditPdate = NamedEdit("EditPdate");
  EditPval = NamedEdit("EditPval");
  btnClearAltit = NamedButton("btnClearAltit", QStringLiteral("Clear altitude field"));
  btnClearModel = NamedButton("btnClearModel", QStringLiteral("Clear model fields"));
  btnClearProgn = NamedButton("btnClearProgn", QStringLiteral("Clear prognosis fields"));
  btnCalculate = NamedButton("btnCalculate", QStringLiteral("Calculate"));
  btnInfo = NamedButton("btnInfo", QStringLiteral("Info"));

  // A top row for the table path and its buttons, then two columns of equal stretch: the field
  // list on the left, the model settings on the right.
  auto* top = new QHBoxLayout;
  top->addWidget(BuddyLabel("LblTbl", QStringLiteral("Data table"), EditTbl));
  top->addWidget(EditTbl, 1);
  top->addWidget(btnOpenTbl);
  top->addWidget(btnTable);

  auto* fieldsColumn = new QVBoxLayout;
  fieldsColumn->addWidget(BuddyLabel("LblFields", QStringLiteral("Fields"), ListFields));
  fieldsColumn->addWidget(ListFields, 1);

  auto* form = new QFormLayout;
  LblModel = BuddyLabel("LblModel", QStringLiteral("Model"), cbModel);
  // A QLabel has no clicked signal, so eventFilter turns a mouse release on this label into
  // LblModelClick.
  LblModel->installEventFilter(this);
  form->addRow(LblModel, cbModel);
  form->addRow(BuddyLabel("LblDate", QStringLiteral("Date"), EditDate), EditDate);
  form->addRow(BuddyLabel("LblLambda", QStringLiteral("Geo lambda"), EditLambda), EditLambda);
  form->addRow(BuddyLabel("LblPhi", QStringLiteral("Geo phi"), EditPhi), EditPhi);
  form->addRow(BuddyLabel("LblAltitude", QStringLiteral("Altitude"), EditAltitude), EditAltitude);

  GroupModel = new QGroupBox(QStringLiteral("Model results:"));
  GroupModel->setObjectName(QStringLiteral("GroupModel"));
  auto* modelForm = new QFormLayout(GroupModel);
  modelForm->addRow(BuddyLabel("LblMdate", QStringLiteral("G date"), EditMdate), EditMdate);
  modelForm->addRow(BuddyLabel("LblMval", QStringLiteral("G value"), EditMval), EditMval);

  GroupProgn = new QGroupBox(QStringLiteral("Prognosis:"));
  GroupProgn->setObjectName(QStringLiteral("GroupProgn"));
  auto* prognForm = new QFormLayout(GroupProgn);
  prognForm->addRow(BuddyLabel("LblPdate", QStringLiteral("G date"), EditPdate), EditPdate);
  prognForm->addRow(BuddyLabel("LblPval", QStringLiteral("G value"), EditPval), EditPval);

  auto* settingsColumn = new QVBoxLayout;
  settingsColumn->addLayout(form);
  settingsColumn->addWidget(GroupModel);
  settingsColumn->addWidget(GroupProgn);
  for (QPushButton* b : {btnClearAltit, btnClearModel, btnClearProgn, btnCalculate, btnInfo}) {
    settingsColumn->addWidget(b);
  }
  settingsColumn->addStretch(1);

  auto* columns = new QHBoxLayout;
  columns->addLayout(fieldsColumn, 1);
  columns->addLayout(settingsColumn, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(columns, 1);

  // Double-clicks on these eight edits are routed by eventFilter: EditDate gets today's date, the
  // other seven take the field selected in ListFields.
  for (QLineEdit* e :
       {EditDate, EditLambda, EditPhi, EditAltitude, EditMdate, EditMval, EditPdate, EditPval}) {
    e->installEventFilter(this);
  }
  connect(btnOpenTbl, &QPushButton::clicked, this, &TFormXYLORsvr::btnOpenTblClick);
  connect(btnTable, &QPushButton::clicked, this, &TFormXYLORsvr::btnTableClick);
  connect(btnCalculate, &QPushButton::clicked, this, &TFormXYLORsvr::btnCalculateClick);
  connect(btnClearAltit, &QPushButton::clicked, this, &TFormXYLORsvr::btnClearAltitClick);
  connect(btnClearModel, &QPushButton::clicked, this, &TFormXYLORsvr::btnClearModelClick);
  connect(btnClearProgn, &QPushButton::clicked, this, &TFormXYLORsvr::btnClearPrognClick);
  connect(btnInfo, &QPushButton::clicked, this, &TFormXYLORsvr::btnInfoClick);
  resize(560, 460);
}

// Closes any table window still showing this form's data and releases the model, the connection
// and the open table.
TFormXYLORsvr::~TFormXYLORsvr() {
  CloseTable();
}

QStringList TFormXYLORsvr::OpenDialogFilters() {
  return {QStringLiteral("Paradox (*.db)"), QStringLiteral("dBase / FoxPro (*.dbf)"),
          QStringLiteral("Text table (*.txt)"), QStringLiteral("Any file (*)")};
}

// Activation comes every time the window gains focus; FormActivate itself returns at once after
// the first run.
bool TFormXYLORsvr::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    FormActivate();
  }
  return QWidget::event(event);
}

bool TFormXYLORsvr::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // EditDate is also a QLineEdit, so it must be tested before the generic cast, or a
    // double-click would put a field name into the date.
    if (watched == EditDate) {
      EditDateDblClick();
      // Returning true consumes the double-click, so the edit's own word selection does not
      // happen.
      return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      EditFieldDblClick(edit);
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonRelease && watched == LblModel) {
    LblModelClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormXYLORsvr::FormActivate() {
  if (started_) {
    return;
  }
  // Set before RunStartup so that a WindowActivate arriving while the start-up prompts are shown
  // returns at once instead of starting again.
  started_ = true;
  const std::optional<QString> appData =
      RunStartup(StartupSteps::For(ProgramKind::TableServer), WindowPrompts());
  if (!appData) {  // the user ended the program at the directory choice
    QCoreApplication::exit(1);
    return;
  }
  // The library is initialised with the chosen app-data directory before its model list is read.
  InitDll(appData->toUtf8().constData());
  cbModel->clear();
  // The list as the library holds it, so an item's index is its model id.
  modelNames_ = SplitModelList(QString::fromUtf8(GetModelList()));
  cbModel->addItems(modelNames_);
  // No model is selected until the user picks one or a table's saved field map names one.
  cbModel->setCurrentIndex(-1);
  CloseTable();
  EditTbl->clear();
  ListFields->clear();
  ClearFieldEdits();
  EditDate->setText(TodayText());
}

// FinitModels runs only after a completed start-up, and clearing started_ keeps a second close
// from finalising twice; a later activation then runs start-up again.
void TFormXYLORsvr::closeEvent(QCloseEvent* event) {
  CloseTable();
  if (started_) {
    FinitModels();
    started_ = false;
  }
  QWidget::closeEvent(event);
}

// The window is closed only while it still shows this form's source. Either way it is forgotten,
// and the next Table click creates a new one. If the window was destroyed, the QPointer reads
// null. The model is deleted before its connection is closed, and the file last. Calling this with
// nothing open is harmless, so the destructor, closeEvent and both open paths call it freely.
void TFormXYLORsvr::CloseTable() {
  if (tableWindow_ != nullptr && tableWindow_->DataSource() == tableSource_) {
    tableWindow_->close();
  }
  tableWindow_ = nullptr;
  delete tableSource_;
  tableSource_ = nullptr;
  delete tableModel_;
  tableModel_ = nullptr;
  if (QSqlDatabase::contains(connectionName_)) {
    dbtools::CloseDatabase(connectionName_);
  }
  table_.Close();
}

// Only the seven field-name edits; the date and the table path are left as they are.
void TFormXYLORsvr::ClearFieldEdits() {
  for (QLineEdit* e :
       {EditLambda, EditPhi, EditAltitude, EditMdate, EditMval, EditPdate, EditPval}) {
    e->clear();
  }
}

table_server::FieldMap TFormXYLORsvr::FieldMapOfControls() const {
  table_server::FieldMap map;
  map.lambda = EditLambda->text();
  map.phi = EditPhi->text();
  map.altitude = EditAltitude->text();
  map.mdate = EditMdate->text();
  map.mval = EditMval->text();
  map.pdate = EditPdate->text();
  map.pval = EditPval->text();
  // The model travels by name, not by combo index, so a saved map stays readable if the list
  // changes.
  map.model = cbModel->currentText();
  return map;
}

void TFormXYLORsvr::ApplyFieldMap(const table_server::FieldMap& map) {
  EditLambda->setText(map.lambda);
  EditPhi->setText(map.phi);
  EditAltitude->setText(map.altitude);
  EditMdate->setText(map.mdate);
  EditMval->setText(map.mval);
  EditPdate->setText(map.pdate);
  EditPval->setText(map.pval);
  // The combo's index is the model id, so the saved name is mapped back through the library's
  // list.
  cbModel->setCurrentIndex(FindModelId(modelNames_, map.model));
}

// Everything is cleared before the dialog, so cancelling it leaves the form with no table and
// empty field edits.
void TFormXYLORsvr::btnOpenTblClick() {
  CloseTable();
  EditTbl->clear();
  ListFields->clear();
  ClearFieldEdits();
  const QString path =
      UserPrompts().OpenFileName(this, QStringLiteral("Open data table"), OpenDialogFilters());
  if (!path.isEmpty()) {
    OpenTable(path);
  }
}

// The field edits are not cleared here. If no map is restored they keep what they held, which
// after btnOpenTblClick is nothing.
void TFormXYLORsvr::OpenTable(const QString& path) {
  CloseTable();
  EditTbl->clear();
  ListFields->clear();
  if (!QFileInfo(path).isFile()) {
    Show(MessageKind::Error, QStringLiteral("Selected table does not exist!"));
    return;
  }
  QString error;
  if (!table_.Open(path, &error)) {
    Show(MessageKind::Error, error);
    return;
  }
  ListFields->addItems(table_.FieldNames());
  EditTbl->setText(path);
  table_server::FieldMap map;
  if (table_server::LoadFieldMap(path, &map, &error)) {
    ApplyFieldMap(map);
  } else if (!error.isEmpty()) {
    Show(MessageKind::Error, error);
  }
}

void TFormXYLORsvr::btnTableClick() {
  if (!table_.IsOpen()) {
    Show(MessageKind::Error, QStringLiteral("No data table is open."));
    return;
  }
  // The connection, model and source are built once per open table and reused by later clicks;
  // CloseTable tears them down.
  if (tableSource_ == nullptr) {
    // The table's directory on a connection of its own, with the open file
    // under a fixed name: the file's own names can clash within the directory.
    QString error;
    if (!dbtools::OpenTableDirectory(connectionName_, QFileInfo(table_.Path()).absolutePath(),
                                     &error)) {
      Show(MessageKind::Error, error);
      return;
    }
    if (!dbtools::AttachTableFileAs(connectionName_, table_.Path(), QLatin1String(kViewTable),
                                    &error)) {
      Show(MessageKind::Error, error);
      return;
    }
    const QSqlDatabase db = QSqlDatabase::database(connectionName_);
    // Records addressed by their place in the file, not by their values.
    tableModel_ = new dbtools::RecordTableModel(this, db, table_.Path());
    tableModel_->setTable(QLatin1String(kViewTable));
    tableModel_->select();
    tableSource_ = new TableDataSource(tableModel_, this);
  }
  if (tableWindow_ == nullptr) {
    tableWindow_ = new TFormTable;
    tableWindow_->SetLanguage(409);
  }
  // The same window is reused while it lives, so repeated clicks raise it again rather than
  // opening copies.
  tableWindow_->ShowDataSource(-1, tableSource_);
}

// Re-selects the rows so values written by a run appear, then lets the window update its record
// count.
void TFormXYLORsvr::RefreshTableView() {
  if (tableModel_ != nullptr) {
    tableModel_->select();
    if (tableWindow_ != nullptr) {
      tableWindow_->RefreshCount();
    }
  }
}

// The view is refreshed even when the run reports nothing.
void TFormXYLORsvr::Report(const table_server::RunResult& result) {
  RefreshTableView();
  if (!result.message.isEmpty()) {
    Show(result.kind, result.message);
  }
}

void TFormXYLORsvr::btnCalculateClick() {
  // Calculate runs synchronously on the GUI thread; the cursor is restored before Report so any
  // message box does not appear under the wait cursor.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const table_server::RunResult result =
      table_server::Calculate(&table_, FieldMapOfControls(), EditDate->text());
  QApplication::restoreOverrideCursor();
  Report(result);
}

void TFormXYLORsvr::btnClearAltitClick() {
  const table_server::FieldMap map = FieldMapOfControls();
  // Measured altitudes are data of their own; -1 would have them looked up
  // in the model's grid from then on.
  const int measured = table_server::MeasuredAltitudes(table_, map);
  // With no measured altitudes the field is cleared without asking; Cancel leaves every row
  // unchanged.
  if (measured > 0 &&
      !ConfirmOkCancel(this, windowTitle(),
                       QStringLiteral("%1 rows hold an altitude. Overwrite them with -1, so the "
                                      "next Calculate looks every altitude up in the model's grid?")
                           .arg(measured))) {
    return;
  }
  Report(table_server::ClearAltitude(&table_, map));
}

// Unlike the altitude clear, the model and prognosis clears ask no confirmation.
void TFormXYLORsvr::btnClearModelClick() {
  Report(table_server::ClearModelFields(&table_, FieldMapOfControls()));
}

void TFormXYLORsvr::btnClearPrognClick() {
  Report(table_server::ClearPrognosisFields(&table_, FieldMapOfControls()));
}

void TFormXYLORsvr::btnInfoClick() {
  // FormInfo may not exist; then the button does nothing.
  if (FormInfo != nullptr) {
    FormInfo->ShowTimeLimited(-1);
  }
}

void TFormXYLORsvr::LblModelClick() {
  const QString name = cbModel->currentText();
  // Only a failure is reported; a model that initialises gives no message.
  if (!InitModel(name.toUtf8().constData())) {
    Show(MessageKind::Warning, QStringLiteral("Model %1 cannot be initialized").arg(name));
  }
}

void TFormXYLORsvr::EditDateDblClick() {
  EditDate->setText(TodayText());
}

void TFormXYLORsvr::EditFieldDblClick(QLineEdit* edit) {
  const QListWidgetItem* item = ListFields->currentItem();
  // A list can have a current item that is not selected, for example after a Ctrl-click deselects
  // it; then the edit is left unchanged.
  if (item != nullptr && item->isSelected()) {
    edit->setText(item->text());
  }
}

}  // namespace xylor

// See form_mssql.h.
#include "dbtools/ui/form_mssql.h"

#include "common/grid_proc.h"
#include "common/settings/app_directories.h"
#include "common/settings/settings_key.h"
#include "common/settings_list.h"
#include "common/ui/prompts.h"
#include "common/ui/select_case.h"
#include "common/ui/table_widget_grid.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/mssql_settings.h"
#include "dbtools/ui/form_table.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace xylor::dbtools {

namespace {

// The choices of the Registry combo. The chosen one is written as the RegKey line of the settings
// file.
const QStringList kRegKeys = {QStringLiteral("HKEY_CURRENT_USER"),
                              QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS")};
const QStringList kFilters = {QStringLiteral("Setting file (*.ini)"),
                              QStringLiteral("Any file (*)")};

void Warn(const QString& text) {
  ShowMessageBox(MessageKind::Warning, text);
}

// True for a value cell (column 1) whose row's name, trimmed, is "Password" in any letter case.
bool IsSecret(const QModelIndex& index) {
  return index.column() == 1 && index.siblingAtColumn(0).data().toString().trimmed().compare(
                                    QStringLiteral("Password"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// The text a cell paints. A non-empty secret always shows as eight black circles, and an empty one
// stays empty.
QString SecretValueDelegate::ShownText(const QModelIndex& index) const {
  const QString text = index.data().toString();
  // A fixed length, so the dots do not tell the password's length either.
  return IsSecret(index) && !text.isEmpty() ? QString(8, QChar(0x25CF)) : text;
}

// Uses the default editor, switched to password echo when it is a line edit on a secret cell.
QWidget* SecretValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
  if (auto* line = qobject_cast<QLineEdit*>(editor); line && IsSecret(index)) {
    line->setEchoMode(QLineEdit::Password);
  }
  return editor;
}

// The text is overridden after the base class fills the option, so the masked text is painted
// while the model keeps the real value.
void SecretValueDelegate::initStyleOption(QStyleOptionViewItem* option,
                                          const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = ShownText(index);
}

TFormMSSql::TFormMSSql(SettingsKey* programKey, QWidget* parent)
    : QDialog(parent), programKey_(programKey) {
  setObjectName(QStringLiteral("FormMSSql"));
  setWindowTitle(QStringLiteral("MS SQL server setting"));

  auto* local = new QGroupBox(QStringLiteral("Programme local settings"), this);
  local->setObjectName(QStringLiteral("PanelLocal"));
  EditServer = new QLineEdit(local);
  EditServer->setObjectName(QStringLiteral("EditServer"));
  btnFindServer = new QToolButton(local);
  btnFindServer->setObjectName(QStringLiteral("btnFindServer"));
  btnFindServer->setText(QStringLiteral("..."));
  btnFindServer->setToolTip(QStringLiteral("Find server"));
  EditDatabase = new QLineEdit(local);
  EditDatabase->setObjectName(QStringLiteral("EditDatabase"));
  auto* localLayout = new QGridLayout(local);
  localLayout->addWidget(new QLabel(QStringLiteral("Server"), local), 0, 0);
  localLayout->addWidget(EditServer, 0, 1);
  localLayout->addWidget(btnFindServer, 0, 2);
  localLayout->addWidget(new QLabel(QStringLiteral("Database"), local), 1, 0);
  localLayout->addWidget(EditDatabase, 1, 1, 1, 2);

  auto* common = new QGroupBox(QStringLiteral("OMK common settings (MSSqlODBC.ini)"), this);
  common->setObjectName(QStringLiteral("PanelCommon"));
  // Each row is a name/value pair of the common settings file. Two rows are shown before anything
  // is loaded.
  ParamGrid = new QTableWidget(2, 2, common);
  ParamGrid->setObjectName(QStringLiteral("ParamGrid"));
  ParamGrid->setItemDelegate(new SecretValueDelegate(ParamGrid));
  ParamGrid->horizontalHeader()->hide();
  // The value column takes the width the name column leaves.
  ParamGrid->horizontalHeader()->setStretchLastSection(true);
  ParamGrid->verticalHeader()->setSectionsMovable(true);
  // The two actions added below become the grid's context menu.
  ParamGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* addUser = new QAction(QStringLiteral("Add user"), ParamGrid);
  addUser->setObjectName(QStringLiteral("actAddUser"));
  auto* deleteUser = new QAction(QStringLiteral("Delete user"), ParamGrid);
  deleteUser->setObjectName(QStringLiteral("actDeleteUser"));
  ParamGrid->addAction(addUser);
  ParamGrid->addAction(deleteUser);
  connect(addUser, &QAction::triggered, this, &TFormMSSql::AddUser);
  connect(deleteUser, &QAction::triggered, this, &TFormMSSql::DeleteUser);
  cbRegKey = new QComboBox(common);
  cbRegKey->setObjectName(QStringLiteral("cbRegKey"));
  cbRegKey->addItems(kRegKeys);
  auto* commonLayout = new QGridLayout(common);
  commonLayout->addWidget(ParamGrid, 0, 0, 1, 2);
  commonLayout->addWidget(new QLabel(QStringLiteral("Registry"), common), 1, 0);
  commonLayout->addWidget(cbRegKey, 1, 1);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnLoad = new QPushButton(QStringLiteral("Load"), this);
  btnLoad->setObjectName(QStringLiteral("btnLoad"));
  btnSaveTo = new QPushButton(QStringLiteral("Save to"), this);
  btnSaveTo->setObjectName(QStringLiteral("btnSaveTo"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnLoad);
  buttons->addWidget(btnSaveTo);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(local);
  layout->addWidget(common, 1);
  layout->addLayout(buttons);
  resize(420, 380);

  connect(btnOK, &QPushButton::clicked, this, &TFormMSSql::accept);
  connect(btnCancel, &QPushButton::clicked, this, &TFormMSSql::reject);
  connect(btnLoad, &QPushButton::clicked, this, &TFormMSSql::LoadClick);
  connect(btnSaveTo, &QPushButton::clicked, this, &TFormMSSql::SaveToClick);
  connect(btnFindServer, &QToolButton::clicked, this, &TFormMSSql::FindServer);

  // With no program key, the server and database edits start empty.
  if (programKey_ != nullptr) {
    EditServer->setText(ProgramSetting(programKey_, kMSSqlServerValue));
    EditDatabase->setText(ProgramSetting(programKey_, kMSSqlDatabaseValue));
  }
}

// On a file that cannot be read, this warns and returns false, leaving file_ and the grid as they
// were.
bool TFormMSSql::LoadSetting(const QString& file) {
  KeyValueList list;
  QString error;
  if (!list.LoadFromFile(file, &error)) {
    Warn(error);
    return false;
  }
  // Set only after a successful load. accept() saves under this file's name.
  file_ = file;
  // Notes and other lines without a name stay out of the grid.
  list.Lines().removeIf(
      [](const QString& line) { return line.trimmed().startsWith(u'#') || !line.contains(u'='); });
  // A known RegKey value selects its combo item, while an unknown one leaves the combo unchanged.
  // Either way the line is removed, so it is not in the grid and SaveSetting writes it once, from
  // the combo.
  const qsizetype regKey = list.IndexOfName(QStringLiteral("RegKey"));
  if (regKey >= 0) {
    const int item = cbRegKey->findText(list.ValueFromIndex(regKey));
    if (item >= 0) {
      cbRegKey->setCurrentIndex(item);
    }
    list.Lines().removeAt(regKey);
  }
  ParamGrid->clearContents();
  // At least two rows: a file with five named lines gives five rows, and one with none gives two
  // empty ones.
  ParamGrid->setRowCount(std::max<int>(2, static_cast<int>(list.Count())));
  TableWidgetGrid grid(ParamGrid);
  // Every row gets empty cells first, so rows past the list's count hold empty text.
  for (int row = 0; row < grid.RowCount(); ++row) {
    grid.SetCell(0, row, QString());
    grid.SetCell(1, row, QString());
  }
  for (int i = 0; i < list.Count(); ++i) {
    const QString name = list.Name(i);
    QString value = list.ValueFromIndex(i);
    // Scrambled keys are shown unscrambled for editing, and SaveSetting scrambles them back.
    if (IsScrambledKey(name)) {
      // A value that is not scrambled shows empty rather than as garbage.
      value = UnscrambleSettingText(value).value_or(QString());
    }
    grid.SetCell(0, i, name);
    grid.SetCell(1, i, value);
  }
  ParamGrid->resizeColumnToContents(0);
  return true;
}

// Rows with an empty name or an empty value are left out, so a UserName row added but not filled
// in is not saved. RegKey is always appended last, from the combo.
bool TFormMSSql::SaveSetting(const QString& file) {
  TableWidgetGrid grid(ParamGrid);
  KeyValueList list;
  for (int row = 0; row < grid.RowCount(); ++row) {
    const QString name = grid.Cell(0, row).trimmed();
    const QString value = grid.Cell(1, row);
    if (name.isEmpty() || value.isEmpty()) {
      continue;
    }
    list.Add(name + u'=' + (IsScrambledKey(name) ? ScrambleSettingText(value) : value));
  }
  list.Add(QStringLiteral("RegKey=") + cbRegKey->currentText());
  QString error;
  if (!SaveMSSqlSettings(list, file, &error)) {
    Warn(error);
    return false;
  }
  return true;
}

// Returns the first row whose trimmed name matches, ignoring case, or -1 when there is none.
int TFormMSSql::FindRow(const QString& name) const {
  const TableWidgetGrid grid(ParamGrid);
  for (int row = 0; row < grid.RowCount(); ++row) {
    if (grid.Cell(0, row).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
      return row;
    }
  }
  return -1;
}

// Appends a UserName row and a Password row only for whichever is missing. Existing rows and their
// values stay.
void TFormMSSql::AddUser() {
  TableWidgetGrid grid(ParamGrid);
  for (const QString& name : {QStringLiteral("UserName"), QStringLiteral("Password")}) {
    if (FindRow(name) < 0) {
      const int row = grid.RowCount();
      grid.SetRowCount(row + 1);
      grid.SetCell(0, row, name);
      grid.SetCell(1, row, QString());
    }
  }
}

// Each name is searched anew, so the second search sees the rows shifted by the first removal.
void TFormMSSql::DeleteUser() {
  TableWidgetGrid grid(ParamGrid);
  for (const QString& name : {QStringLiteral("UserName"), QStringLiteral("Password")}) {
    const int row = FindRow(name);
    if (row >= 0) {
      RemoveGridRow(grid, row);
    }
  }
}

void TFormMSSql::FindServer() {
  // ListSQLServers blocks while it searches, so the wait cursor is shown, then restored before the
  // choice dialog opens.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QStringList servers = ListSQLServers();
  QApplication::restoreOverrideCursor();
  const auto chosen = SelectCaseItem(this, QStringLiteral("Select server"),
                                     QStringLiteral("Available"), servers, -1, false);
  if (chosen) {
    EditServer->setText(*chosen);
  }
}

void TFormMSSql::LoadClick() {
  const QString file =
      UserPrompts().OpenFileName(this, QStringLiteral("Load connection setting"), kFilters);
  if (!file.isEmpty()) {
    LoadSetting(file);
  }
}

void TFormMSSql::SaveToClick() {
  const auto choice =
      UserPrompts().SaveFileName(this, QStringLiteral("Save connection setting"), kFilters);
  // Nothing is saved when the dialog is cancelled or the name is empty.
  if (choice && !choice->fileName.isEmpty()) {
    SaveSetting(choice->fileName);
  }
}

// Saves the grid to the common file path under the loaded file's name, or the default name when
// none was loaded. A failed save keeps the dialog open.
void TFormMSSql::accept() {
  const QString name =
      QFileInfo(file_.isEmpty() ? QString::fromLatin1(kMSSqlSettingsFileName) : file_).fileName();
  if (!SaveSetting(GetCommonFilePath(name, false))) {
    return;
  }
  // The program-key values are written only when the key is open. If that fails, the dialog stays
  // open although the common file is already written.
  if (programKey_ != nullptr && programKey_->IsOpen() &&
      !(programKey_->SaveRegisterValue(QString::fromLatin1(kMSSqlServerValue),
                                       EditServer->text()) &&
        programKey_->SaveRegisterValue(QString::fromLatin1(kMSSqlDatabaseValue),
                                       EditDatabase->text()))) {
    Warn(QStringLiteral("Cannot save the programme local settings."));
    return;
  }
  QDialog::accept();
}

MSSqlPrompts MSSqlDialogPrompts(QWidget* parent) {
  MSSqlPrompts prompts;
  prompts.choose = [parent](const QString& caption, const QString& group, const QStringList& items,
                            int preselected, bool allowAdd) {
    return SelectCaseItem(parent, caption, group, items, preselected, allowAdd);
  };
  // The third argument (a default text) is ignored.
  prompts.askText = [parent](const QString& caption, const QString& prompt, const QString&) {
    return AskText(parent, caption, prompt);
  };
  prompts.warn = [](const QString& text, bool error) {
    ShowMessageBox(error ? MessageKind::Error : MessageKind::Warning, text);
  };
  return prompts;
}

TFormMSSqlLogin::TFormMSSqlLogin(const QString& database, const QString& userName, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("FormMSSqlLogin"));
  setWindowTitle(QStringLiteral("Database Login"));
  EditUserName = new QLineEdit(userName, this);
  EditUserName->setObjectName(QStringLiteral("EditUserName"));
  EditPassword = new QLineEdit(this);
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  EditPassword->setEchoMode(QLineEdit::Password);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Database: ") + database, this), 0, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("User Name"), this), 1, 0);
  layout->addWidget(EditUserName, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("Password"), this), 2, 0);
  layout->addWidget(EditPassword, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons, 3, 0, 1, 2);
  // With a user name already given, the cursor starts in the password field.
  if (!userName.isEmpty()) {
    EditPassword->setFocus();
  }
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TFormMSSqlLogin::UserName() const {
  return EditUserName->text();
}
QString TFormMSSqlLogin::Password() const {
  return EditPassword->text();
}

MSSqlLoginPrompt MSSqlLoginDialog(QWidget* parent, const QString& database) {
  // Each call of the returned prompt builds a new modal login dialog and gives nullopt when it is
  // cancelled.
  return [parent, database](const QString& userName) -> std::optional<std::pair<QString, QString>> {
    TFormMSSqlLogin login(database, userName, parent);
    if (UserPrompts().Exec(login) != QDialog::Accepted) {
      return std::nullopt;
    }
    return std::pair{login.UserName(), login.Password()};
  };
}

bool EditMSSqlSetting(SettingsKey* programKey, QWidget* parent) {
  CloseMSSql();
  SetMSSqlSettingsFile(QString());
  TFormMSSql form(programKey, parent);
  const QString file = MSSqlSettingsFile();
  // An existing settings file that fails to load ends with false before the dialog is shown. A
  // missing file opens the dialog with two empty rows.
  if (QFileInfo::exists(file) && !form.LoadSetting(file)) {
    return false;
  }
  return UserPrompts().Exec(form) == QDialog::Accepted;
}

bool ShowMSSqlTable(const QString& table, QWidget* owner) {
  QString error;
  QSqlTableModel* model = OpenMSSqlTable(table, &error);
  // No model: the open error is shown as a warning and no window is created.
  if (model == nullptr) {
    Warn(error);
    return false;
  }
  // The table window is given owner as its parent and shows the model under the caption "MS SQL
  // table [name]".
  auto* window = new TFormTable(owner);
  window->ShowDataSet(QStringLiteral("MS SQL table [") + table + u']', model);
  return true;
}

}  // namespace xylor::dbtools

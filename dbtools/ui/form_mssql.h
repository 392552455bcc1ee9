// The MS SQL connection settings dialog: the per-program server and database
// and the shared settings file's name/value lines, with the login values shown
// in clear and stored scrambled.
#pragma once

#include "dbtools/connections/mssql_connection.h"

#include <QDialog>
#include <QString>
#include <QStyledItemDelegate>

class QComboBox;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QPushButton;

namespace xylor {
class SettingsKey;
}

namespace xylor::dbtools {

// The settings grid's delegate. A password is never shown in the clear: its
// value cell is drawn as dots of a fixed number and edited in a password
// field. The grid still holds the plain text, scrambled when the file is
// written.
class SecretValueDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The text drawn for index.
  QString ShownText(const QModelIndex& index) const;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class TFormMSSql : public QDialog {
  Q_OBJECT

 public:
  // programKey may be null (no per-program values then).
  explicit TFormMSSql(SettingsKey* programKey, QWidget* parent = nullptr);

  // Fills the grid and the registry root from the file; false (with a message)
  // when it cannot be read.
  bool LoadSetting(const QString& file);
  // Writes the grid's non-empty lines and RegKey, owner-only; false with a
  // message when it fails.
  bool SaveSetting(const QString& file);
  // The file the dialog was loaded from; OK writes its per-user copy.
  const QString& SettingFile() const { return file_; }

  void AddUser();
  void DeleteUser();
  void FindServer();
  void LoadClick();
  void SaveToClick();
  void accept() override;

 private:
  int FindRow(const QString& name) const;

  SettingsKey* programKey_;
  QString file_;
  QLineEdit* EditServer;
  QToolButton* btnFindServer;
  QLineEdit* EditDatabase;
  QTableWidget* ParamGrid;
  QComboBox* cbRegKey;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QPushButton* btnLoad;
  QPushButton* btnSaveTo;
};

// The connection's questions as this program's dialogs: the choice dialog
// (with "Add" where offered), an input box and warning or error boxes.
MSSqlPrompts MSSqlDialogPrompts(QWidget* parent);

// The login dialog "Database Login": user name (pre-filled) and password.
class TFormMSSqlLogin : public QDialog {
  Q_OBJECT

 public:
  TFormMSSqlLogin(const QString& database, const QString& userName, QWidget* parent = nullptr);
  QString UserName() const;
  QString Password() const;

 private:
  QLineEdit* EditUserName;
  QLineEdit* EditPassword;
};
// Runs TFormMSSqlLogin through the prompts in use.
MSSqlLoginPrompt MSSqlLoginDialog(QWidget* parent, const QString& database);

// Closes the connection, shows the dialog for the default settings file and
// returns whether the user accepted.
bool EditMSSqlSetting(SettingsKey* programKey, QWidget* parent);

// Opens the table on the connection and shows it in a table window captioned
// "MS SQL table [name]"; false (with a message) when it cannot be opened.
bool ShowMSSqlTable(const QString& table, QWidget* owner);

}  // namespace xylor::dbtools

// The MS SQL settings dialog offscreen: loading, the user rows, saving, OK and
// "Find server", with every question answered through scripted prompts.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "common/settings/app_directories.h"
#include "common/settings/settings_key.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/mssql_settings.h"
#include "dbtools/ui/form_mssql.h"

namespace xylor::dbtools {
namespace {

using xylor::testing::ScriptedPrompts;

// Fixture: system and user QSettings paths and the data home are moved into a temporary folder,
// the settings key is opened there, and a settings file is written with UserName and Password
// scrambled.
class FormMSSqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.filePath("machine"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("user"));
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toLocal8Bit());
    ASSERT_TRUE(key_.Open("XYLORsql", "1.0"));
    file_ = dir_.filePath("MSSqlODBC.ini");
    // Credentials are stored scrambled, so loading must unscramble them and saving must scramble
    // them again.
    Write(file_, "ODBCname=xylor\nRegKey=HKEY_USERS\nServer=srv\nUserName=" +
                     ScrambleSettingText("sa").toUtf8() +
                     "\nPassword=" + ScrambleSettingText("pw").toUtf8() + "\n");
  }
  static void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
  // An unreadable file gives an empty array, so comparisons fail instead of crashing.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // name=value of every grid row, in the order shown.
  static QStringList Rows(const TFormMSSql& form) {
    // Rows are reported in visual order by mapping each visual position through the header to its
    // logical row; a missing cell reads as empty.
    auto* grid = form.findChild<QTableWidget*>("ParamGrid");
    QStringList rows;
    for (int i = 0; i < grid->rowCount(); ++i) {
      const int row = grid->verticalHeader()->logicalIndex(i);
      const auto text = [&](int col) {
        return grid->item(row, col) ? grid->item(row, col)->text() : QString();
      };
      rows << text(0) + "=" + text(1);
    }
    return rows;
  }

  QTemporaryDir dir_;
  SettingsKey key_;
  QString file_;
};

TEST_F(FormMSSqlTest, LoadsUnscrambledAndSavesScrambledOwnerOnly) {
  TFormMSSql form(&key_);
  EXPECT_EQ(form.windowTitle(), "MS SQL server setting");
  ASSERT_TRUE(form.LoadSetting(file_));
  // RegKey goes into the combo box rather than the grid, so it is absent from the rows.
  EXPECT_EQ(form.findChild<QComboBox*>("cbRegKey")->currentText(), "HKEY_USERS");
  EXPECT_EQ(Rows(form),
            (QStringList{"ODBCname=xylor", "Server=srv", "UserName=sa", "Password=pw"}));

  // The rows as the user arranged them; an emptied value drops its line.
  auto* grid = form.findChild<QTableWidget*>("ParamGrid");
  // Moving row 1 to the top shows Server first; logical row 0, ODBCname, keeps its index, so
  // emptying it drops that line. The save writes the shown order, credentials scrambled again and
  // RegKey last.
  grid->verticalHeader()->moveSection(1, 0);
  grid->item(0, 1)->setText("");
  const QString copy = dir_.filePath("copy.ini");
  ASSERT_TRUE(form.SaveSetting(copy));
  EXPECT_EQ(Read(copy), "Server=srv\nUserName=" + ScrambleSettingText("sa").toUtf8() +
                            "\nPassword=" + ScrambleSettingText("pw").toUtf8() +
                            "\nRegKey=HKEY_USERS\n");
  // The saved file keeps no read permission for group or others.
  EXPECT_EQ(QFile::permissions(copy) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
}

// The password is drawn as dots and edited in a password field; other values
// are shown as they are.
TEST_F(FormMSSqlTest, PasswordIsNeverShownInTheClear) {
  TFormMSSql form(&key_);
  ASSERT_TRUE(form.LoadSetting(file_));
  auto* grid = form.findChild<QTableWidget*>("ParamGrid");
  // For each row the delegate's own editor is built; only the Password row must get password echo.
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QString name = grid->item(row, 0)->text();
    SCOPED_TRACE(name.toStdString());
    const QModelIndex index = grid->model()->index(row, 1);
    QStyleOptionViewItem option;
    option.initFrom(grid);
    QWidget* editor = grid->itemDelegate()->createEditor(grid->viewport(), option, index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    const bool secret = name == "Password";
    EXPECT_EQ(line->echoMode() == QLineEdit::Password, secret);
    delete editor;
    const auto* delegate = dynamic_cast<SecretValueDelegate*>(grid->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QString shown = delegate->ShownText(index);
    // The shown text never contains the password, and only the Password row's shown text differs
    // from its stored value.
    EXPECT_EQ(shown.contains("pw"), false);
    EXPECT_EQ(shown == grid->item(row, 1)->text(), !secret);
  }
}

TEST_F(FormMSSqlTest, UserRowsAddedOnceAndRemoved) {
  // The comment line, including its "a=b", and the blank line produce no rows.
  Write(file_, "# a note, a=b\nODBCname=xylor\n\nServer=srv\nDriver=FreeTDS\n");
  TFormMSSql form(&key_);
  ASSERT_TRUE(form.LoadSetting(file_));
  QAction* add = form.findChild<QAction*>("actAddUser");
  // Triggering twice still adds the user rows once.
  add->trigger();
  add->trigger();
  EXPECT_EQ(Rows(form), (QStringList{"ODBCname=xylor", "Server=srv", "Driver=FreeTDS",
                                     "UserName=", "Password="}));
  // Deleting removes both UserName and Password.
  form.findChild<QAction*>("actDeleteUser")->trigger();
  EXPECT_EQ(Rows(form), (QStringList{"ODBCname=xylor", "Server=srv", "Driver=FreeTDS"}));
}

TEST_F(FormMSSqlTest, OkWritesPerUserCopyAndProgramValues) {
  ScriptedPrompts prompts;
  // Server and database go to the program settings through the key; the combo box value goes into
  // the file.
  prompts.OnDialog<TFormMSSql>([](TFormMSSql& form) {
    form.findChild<QLineEdit*>("EditServer")->setText("prog-srv");
    form.findChild<QLineEdit*>("EditDatabase")->setText("prog-db");
    form.findChild<QComboBox*>("cbRegKey")->setCurrentText("HKEY_CURRENT_USER");
    form.findChild<QPushButton*>("btnOK")->click();
  });
  // CommonOMKPath is set only around the call so the shared file is read from the temporary
  // folder, and the per-user copy lands under the data home in CommonFilesOMK.
  CommonOMKPath = dir_.path() + "/";
  EXPECT_TRUE(EditMSSqlSetting(&key_, nullptr));
  CommonOMKPath.clear();
  const QString userCopy = dir_.filePath("data/CommonFilesOMK/MSSqlODBC.ini");
  EXPECT_TRUE(Read(userCopy).endsWith("RegKey=HKEY_CURRENT_USER\n")) << Read(userCopy).data();
  EXPECT_EQ(QFile::permissions(userCopy) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
  EXPECT_EQ(ProgramSetting(&key_, kMSSqlServerValue), "prog-srv");
  EXPECT_EQ(ProgramSetting(&key_, kMSSqlDatabaseValue), "prog-db");
  // The shared file itself is left as it was.
  EXPECT_TRUE(Read(file_).contains("RegKey=HKEY_USERS"));

  // The next dialog starts from the per-user copy and the program values;
  // Cancel changes nothing.
  prompts.OnDialog<TFormMSSql>([](TFormMSSql& form) {
    EXPECT_EQ(form.findChild<QLineEdit*>("EditServer")->text(), "prog-srv");
    EXPECT_EQ(form.findChild<QComboBox*>("cbRegKey")->currentText(), "HKEY_CURRENT_USER");
    form.findChild<QLineEdit*>("EditServer")->setText("changed");
    form.findChild<QPushButton*>("btnCancel")->click();
  });
  // Cancel returns false and leaves the program values as they were.
  EXPECT_FALSE(EditMSSqlSetting(&key_, nullptr));
  EXPECT_EQ(ProgramSetting(&key_, kMSSqlServerValue), "prog-srv");
}

TEST_F(FormMSSqlTest, FindServerOffersKnownServersNothingPreselected) {
  // Sections of freetds.conf become the server list; [global] is not offered.
  Write(dir_.filePath("freetds.conf"), "[global]\n[tds-one]\n[tds-two]\n");
  qputenv("FREETDSCONF", dir_.filePath("freetds.conf").toLocal8Bit());
  // ODBC files point at absent paths so no system data sources join the list; the old values are
  // restored at the end.
  const QByteArray oldIni = qgetenv("ODBCINI"), oldSys = qgetenv("ODBCSYSINI");
  qputenv("ODBCINI", dir_.filePath("none.ini").toLocal8Bit());
  qputenv("ODBCSYSINI", dir_.filePath("none").toLocal8Bit());
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) {
    EXPECT_EQ(choice.windowTitle(), "Select server");
    EXPECT_EQ(choice.Items(), (QStringList{"tds-one", "tds-two"}));
    // No server is preselected; Item1 is the second entry, tds-two.
    EXPECT_EQ(choice.SelectedIndex(), -1);
    choice.findChild<QAbstractButton*>("Item1")->click();
    choice.accept();
  });
  TFormMSSql form(&key_);
  form.findChild<QToolButton*>("btnFindServer")->click();
  EXPECT_EQ(form.findChild<QLineEdit*>("EditServer")->text(), "tds-two");
  qunsetenv("FREETDSCONF");
  qputenv("ODBCINI", oldIni);
  qputenv("ODBCSYSINI", oldSys);
}

TEST_F(FormMSSqlTest, ConnectionQuestionsGoThroughTheDialogs) {
  ScriptedPrompts prompts;
  // "?" with a separator: the listed servers, the first preselected, "Add"
  // offered; the user adds one.
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& choice) {
    EXPECT_EQ(choice.windowTitle(), "Select MS SQL server");
    EXPECT_EQ(choice.Items(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(choice.SelectedIndex(), 0);
    EXPECT_TRUE(choice.findChild<QPushButton*>("BtnAdd")->isVisible());
    choice.findChild<QPushButton*>("BtnAdd")->click();
    choice.accept();
  });
  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    input.setTextValue("gamma");
    input.accept();
  });
  const MSSqlPrompts dialogs = MSSqlDialogPrompts(nullptr);
  // Adding a server returns the name typed into the input dialog rather than a listed item.
  EXPECT_EQ(dialogs.choose("Select MS SQL server", "", {"alpha", "beta"}, 0, true), "gamma");

  prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
    EXPECT_EQ(input.windowTitle(), "Select database of MS SQL server");
    input.setTextValue("weather");
    input.accept();
  });
  EXPECT_EQ(
      dialogs.askText("Select database of MS SQL server", "Select database of MS SQL server", ""),
      "weather");
}

TEST_F(FormMSSqlTest, LoginDialogStartsWithTheUserName) {
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormMSSqlLogin>([](TFormMSSqlLogin& login) {
    EXPECT_EQ(login.findChild<QLineEdit*>("EditUserName")->text(), "sa");
    EXPECT_EQ(login.findChild<QLineEdit*>("EditPassword")->echoMode(), QLineEdit::Password);
    login.findChild<QLineEdit*>("EditPassword")->setText("pw");
    login.findChild<QPushButton*>("btnOK")->click();
  });
  // The dialog factory returns a callable that takes the user name and yields an optional
  // user/password pair; Cancel yields no value.
  const auto answer = MSSqlLoginDialog(nullptr, "weather")("sa");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->first, "sa");
  EXPECT_EQ(answer->second, "pw");

  prompts.OnDialog<TFormMSSqlLogin>(
      [](TFormMSSqlLogin& login) { login.findChild<QPushButton*>("btnCancel")->click(); });
  EXPECT_FALSE(MSSqlLoginDialog(nullptr, "weather")("").has_value());
}

}  // namespace
}  // namespace xylor::dbtools

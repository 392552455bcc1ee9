// The table window's export into a file database with its questions answered
// by scripted prompts. main() points the ODBC files and the per-user data
// folder into a temporary directory before any ODBC call.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <memory>

#include "common/settings/app_directories.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/ui/file_db_export.h"

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Fixture: a temporary folder serves as CommonOMKPath with the ODBC ini and empty-database
// template copied from the source tree, and a three-row in-memory table is the model to export.
class ExportToAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkpath("common"));
    // The trailing slash is needed because file names are appended to CommonOMKPath directly.
    CommonOMKPath = dir_.filePath("common") + u'/';
    for (const char* name : {"MSAccessODBC.ini", "NewEmptyDB.sqlite"}) {
      ASSERT_TRUE(
          QFile::copy(QStringLiteral(XYLOR_SOURCE_DIR "/share/omk/") + name, CommonOMKPath + name));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "src");
    db.setDatabaseName(":memory:");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("CREATE TABLE s (station TEXT, maxT REAL)"));
    ASSERT_TRUE(q.exec("INSERT INTO s VALUES ('A', 1.5), ('B', 2.5), ('C', 3.5)"));
    model_ = std::make_unique<QSqlQueryModel>();
    model_->setQuery("SELECT * FROM s", db);
  }
  void TearDown() override {
    model_.reset();
    QSqlDatabase::removeDatabase("src");
    CommonOMKPath.clear();
  }

  // The choice dialog: checks caption and items, then picks item (or cancels
  // with -1).
  static void Choose(ScriptedPrompts& prompts, const QString& caption, const QStringList& items,
                     int preselected, int item) {
    prompts.OnDialog<TFormSelectCase>([=](TFormSelectCase& d) {
      EXPECT_EQ(d.windowTitle(), caption);
      EXPECT_EQ(d.Items(), items);
      EXPECT_EQ(d.SelectedIndex(), preselected);
      if (item < 0) {
        Child<QPushButton>(&d, "BtnCancel")->click();
        return;
      }
      Child<QRadioButton>(&d, QStringLiteral("Item%1").arg(item).toLatin1())->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
  }
  // The text is matched as a substring and the box is accepted.
  static void ExpectBox(ScriptedPrompts& prompts, QMessageBox::Icon icon, const QString& text) {
    prompts.OnDialog<QMessageBox>([=](QMessageBox& box) {
      EXPECT_EQ(box.icon(), icon);
      EXPECT_TRUE(box.text().contains(text)) << box.text().toStdString();
      box.accept();
    });
  }

  QTemporaryDir dir_;
  std::unique_ptr<QSqlQueryModel> model_;
};

TEST_F(ExportToAccessTest, NewTableThenAppendAfterChangingTheName) {
  const QString file = dir_.filePath("out.sqlite");
  QProgressBar bar;
  {
    ScriptedPrompts prompts;
    // The file does not exist yet, so only "<New table>" is offered, and the proposed name
    // NewTable is replaced with Stations.
    Choose(prompts, "Export to mdb", {"<New table>"}, 0, 0);
    prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
      EXPECT_EQ(input.labelText(), "New table name");
      EXPECT_EQ(input.textValue(), "NewTable");
      input.setTextValue("Stations");
      input.accept();
    });
    ExpectBox(prompts, QMessageBox::Information, "exported successfully");
    const auto result = ExportToAccess(*model_, file, &bar, nullptr);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(bar.value(), 75);  // three records of four steps
  }
  {
    // A new name that exists asks what to do; "Change table name" asks again.
    ScriptedPrompts prompts;
    // On the second run the existing table is listed ahead of "<New table>", and "<New table>" is
    // still preselected.
    Choose(prompts, "Export to mdb", {"Stations", "<New table>"}, 1, 1);
    prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
      // "stations" differs from Stations only in case, yet it counts as existing; the question's
      // title keeps the typed spelling.
      input.setTextValue("stations");
      input.accept();
    });
    const QStringList processes = {"Re-write data", "Append data", "Change table name"};
    Choose(prompts, "Table stations exists", processes, 0, 2);
    // "Change table name" leads back to the table choice; choosing Stations then asks again, and
    // Append is taken.
    Choose(prompts, "Export to mdb", {"Stations", "<New table>"}, 1, 0);
    Choose(prompts, "Table Stations exists", processes, 0, 1);
    ExpectBox(prompts, QMessageBox::Information, "Records written: 3; skipped: 0; failed: 0.");
    const auto result = ExportToAccess(*model_, file, &bar, nullptr);
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.tableCreated);
  }
  QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
  check.setDatabaseName(file);
  ASSERT_TRUE(check.open());
  {
    QSqlQuery q(check);
    ASSERT_TRUE(q.exec("SELECT group_concat(ID || station, ',') FROM Stations"));
    ASSERT_TRUE(q.next());
    // The appended rows get IDs 4–6 after the first three, so IDs are assigned on insert.
    EXPECT_EQ(q.value(0).toString(), "1A,2B,3C,4A,5B,6C");
  }
  // The handle is closed and cleared before removeDatabase, so no copy of the connection is left
  // in use.
  check.close();
  check = QSqlDatabase();
  QSqlDatabase::removeDatabase("check");
}

TEST_F(ExportToAccessTest, CancelledOrRefusedExportsWriteNothing) {
  {
    ScriptedPrompts prompts;
    // Cancelling the first choice ends the export with a warning box.
    Choose(prompts, "Export to mdb", {"<New table>"}, 0, -1);
    ExpectBox(prompts, QMessageBox::Warning, "Export cancelled.");
    EXPECT_FALSE(ExportToAccess(*model_, dir_.filePath("out.sqlite"), nullptr, nullptr).ok);
  }
  {
    // An Access file is refused before anything is asked.
    ScriptedPrompts prompts;
    ExpectBox(prompts, QMessageBox::Critical, "Microsoft Access Driver");
    EXPECT_FALSE(ExportToAccess(*model_, dir_.filePath("out.accdb"), nullptr, nullptr).ok);
  }
  // Neither attempt leaves a file in the folder; the "common" subfolder is not listed as a file.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
}

}  // namespace
}  // namespace xylor

// The system driver list is copied so installed drivers stay known, while the user ODBC file and
// data home point into a throwaway folder; the variables are set before QApplication and any test.
// Without the copy no test is run and 1 is returned.
int main(int argc, char** argv) {
  QTemporaryDir odbc;
  if (!QFile::copy("/etc/odbcinst.ini", odbc.filePath("odbcinst.ini"))) {
    return 1;
  }
  qputenv("ODBCSYSINI", odbc.path().toLocal8Bit());
  qputenv("ODBCINI", odbc.filePath("user-odbc.ini").toLocal8Bit());
  qputenv("XDG_DATA_HOME", odbc.filePath("data").toLocal8Bit());
  // Offscreen rendering lets the dialogs run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

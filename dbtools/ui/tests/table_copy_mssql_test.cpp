// The table window's "MS SQL database" copy against the PostgreSQL server of
// the ODBC tests, with every question answered by scripted prompts and what
// was written read back with psql.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/database.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/odbc_settings.h"
#include "dbtools/tests/pg_server.h"
#include "dbtools/tests/station_table.h"
#include "dbtools/ui/form_table.h"

namespace xylor {
namespace {

using dbtools::testing::PgPort;
using dbtools::testing::Psql;
using testing::Child;
using testing::ScriptedPrompts;

// Fixture pointing the MS SQL copy at the local PostgreSQL test server through a user ODBC data
// source, with a three-record dBase table shown in a table window.
class MSSqlCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(PgPort().isEmpty()) << "the PostgreSQL test server is not running";
    ASSERT_TRUE(dir_.isValid());
    QString error;
    // The user DSN xylor_window gets the test server's port and the loopback address.
    for (auto [key, value] : {std::pair{"Port", PgPort()}, {"Servername", "127.0.0.1"}}) {
      ASSERT_TRUE(dbtools::WriteDataSourceEntry(dbtools::DsnScope::User, "xylor_window", key, value,
                                                &error))
          << error.toStdString();
    }
    // The settings file names that DSN and the PostgreSQL Unicode driver; user name and password
    // are written through ScrambleSettingText, as the settings file holds them.
    QFile settings(dir_.filePath("MSSqlODBC.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(
        "ODBCname=xylor_window\nServer=127.0.0.1\nDatabase=postgres\nRegKey=HKEY_CURRENT_USER\n"
        "Driver=PostgreSQL Unicode\nODBCdriver=PostgreSQL Unicode\nTrusted_Connection=No\n"
        "UserName=" +
        dbtools::ScrambleSettingText("postgres").toLatin1() +
        "\nPassword=" + dbtools::ScrambleSettingText("unused").toLatin1() + "\n");
    settings.close();
    // The settings file in use is remembered so TearDown can put it back.
    previous_ = dbtools::MSSqlSettingsFile();
    dbtools::SetMSSqlSettingsFile(settings.fileName());

    std::string message;
    ASSERT_TRUE(
        dbtools::testing::WriteStationTable(dir_.filePath("stations.dbf").toStdString(), &message))
        << message;
    ASSERT_TRUE(dbtools::OpenTableDirectory("stations", dir_.path(), &error))
        << error.toStdString();
    model_ = std::make_unique<QSqlQueryModel>();
    model_->setQuery("SELECT * FROM stations", QSqlDatabase::database("stations"));
    window_ = new TFormTable;
    window_->ShowDataSet("Stations", model_.get());
    // Each test starts without the target table; Psql returns an empty string when a command
    // prints nothing.
    ASSERT_EQ(Psql("DROP TABLE IF EXISTS \"Xylor Window\""), "");
  }
  void TearDown() override {
    // Deferred deletes run after close so the window is gone before the model it shows is reset.
    if (window_ != nullptr) {
      window_->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    model_.reset();
    dbtools::CloseDatabase("stations");
    dbtools::SetMSSqlSettingsFile(previous_);
  }

  // Picks the entry of that text in the choice dialog captioned caption.
  static void Choose(ScriptedPrompts& prompts, const QString& caption, const QString& entry) {
    // Fails the test if the dialog's title is not caption or entry is missing; ASSERT_GE returns
    // only from this lambda.
    prompts.OnDialog<TFormSelectCase>([=](TFormSelectCase& d) {
      EXPECT_EQ(d.windowTitle(), caption);
      const qsizetype item = d.Items().indexOf(entry);
      ASSERT_GE(item, 0) << entry.toStdString() << " not in " << d.Items().join(';').toStdString();
      // Radio buttons are named Item<n> by their place in Items(), e.g. index 2 gives "Item2".
      Child<QRadioButton>(&d, QStringLiteral("Item%1").arg(item).toLatin1())->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
  }
  // Stores the text of the next message box in *text and accepts it.
  static void Outcome(ScriptedPrompts& prompts, QString* text) {
    prompts.OnDialog<QMessageBox>([text](QMessageBox& box) {
      *text = box.text();
      box.accept();
    });
  }

  QTemporaryDir dir_;
  QString previous_;
  std::unique_ptr<QSqlQueryModel> model_;
  TFormTable* window_ = nullptr;
};

// A new table typed with "Add" is created with the source's layout; then
// Update runs twice, the second using the index the first made.
TEST_F(MSSqlCopy, NewTableThenUpdateTwice) {
  {
    ScriptedPrompts prompts;
    // "Add" with OK asks for a new table name instead of picking a listed one.
    prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
      EXPECT_EQ(d.windowTitle(), "Export to MS SQL server");
      Child<QPushButton>(&d, "BtnAdd")->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
      input.setTextValue("Xylor Window");
      input.accept();
    });
    QString outcome;
    Outcome(prompts, &outcome);
    EXPECT_TRUE(window_->CopyToMSSql());
    EXPECT_EQ(outcome,
              "Data copy successful. Records written: 3 (3 appended, 0 updated); "
              "deleted: 0; skipped: 0; failed: 0.");
  }
  // The created columns follow the source's field order; the 20-digit ID becomes numeric, which a
  // plain integer column could not hold.
  EXPECT_EQ(Psql("SELECT column_name || ' ' || data_type FROM information_schema.columns "
                 "WHERE table_name = 'Xylor Window' ORDER BY ordinal_position"),
            "ID numeric\nNAME character varying\nLAT numeric\nALT numeric\nDAT date\nOK boolean\n");
  // LAT and NAME are overwritten so the updates can be seen to restore them.
  ASSERT_EQ(Psql("UPDATE \"Xylor Window\" SET \"LAT\" = 0, \"NAME\" = 'x'"), "");
  // The first pass defines an index on ID; the second picks that index, so no second index should
  // appear.
  for (const char* index : {"Define new index", "Select index"}) {
    SCOPED_TRACE(index);
    ScriptedPrompts prompts;
    Choose(prompts, "Export to MS SQL server", "Xylor Window");
    Choose(prompts, "Select", "Update");
    Choose(prompts, index, "ID");
    QString outcome;
    Outcome(prompts, &outcome);
    EXPECT_TRUE(window_->CopyToMSSql());
    EXPECT_EQ(outcome,
              "Data copy successful. Records written: 3 (0 appended, 3 updated); "
              "deleted: 0; skipped: 0; failed: 0.");
  }
  // The copy leaves no MS SQL connection open once it returns.
  EXPECT_FALSE(dbtools::MSSqlConnected());
  // Ordering by LAT shows the restored values, proving each record was matched by ID and not
  // appended.
  EXPECT_EQ(Psql("SELECT \"ID\", \"NAME\", \"LAT\" FROM \"Xylor Window\" ORDER BY \"LAT\""),
            "98765432109876543210|Kvilda|48.885335\n7|01234|48.998765\n"
            "12345678901234|Churáňov|49.068333\n");
  EXPECT_EQ(Psql("SELECT count(*) FROM pg_indexes WHERE tablename = 'Xylor Window'"), "1\n");
}

// A record the table would change aborts the copy with the record named;
// nothing of the copy stays.
TEST_F(MSSqlCopy, RefusedRecordAbortsAndWritesNothing) {
  // A pre-made table whose integer ID cannot hold 98765432109876543210, the first record's ID.
  ASSERT_EQ(Psql("CREATE TABLE \"Xylor Window\" (\"ID\" integer, \"LAT\" numeric(6,2)); "
                 "INSERT INTO \"Xylor Window\" VALUES (1, 1.5)"),
            "");
  ScriptedPrompts prompts;
  Choose(prompts, "Export to MS SQL server", "Xylor Window");
  Choose(prompts, "Select", "Append");
  QString outcome;
  Outcome(prompts, &outcome);
  EXPECT_FALSE(window_->CopyToMSSql());
  EXPECT_TRUE(
      outcome.startsWith("Copy to MS SQL server was aborted. Record 1, field ID: "
                         "98765432109876543210 is beyond the column's range"))
      << outcome.toStdString();
  EXPECT_TRUE(outcome.endsWith("Nothing was written.")) << outcome.toStdString();
  // The row that was there before stays unchanged and nothing was appended.
  EXPECT_EQ(Psql("SELECT * FROM \"Xylor Window\""), "1|1.50\n");
  EXPECT_FALSE(dbtools::MSSqlConnected());
}

}  // namespace
}  // namespace xylor

int main(int argc, char** argv) {
  // Before any ODBC call: the driver manager reads these once.
  const QByteArray state = XYLOR_PG_STATE_DIR;
  // ODBCSYSINI names the folder of the system ODBC files and ODBCINI the user file the DSN entries
  // go to; both must be set before the driver manager first reads them.
  setenv("ODBCSYSINI", state.constData(), 1);
  setenv("ODBCINI", (state + "/user-odbc.ini").constData(), 1);
  // The offscreen platform lets the windows and dialogs run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The table window's copy of a dBase table into an SQLite file database,
// read back through the sqlite3 library itself. Runs in the file-database
// export's test program, whose main sets up the ODBC files first.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <memory>

#include "common/settings/app_directories.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/batch_move.h"
#include "dbtools/connections/database.h"
#include "dbtools/ui/bulk_progress.h"
#include "dbtools/ui/form_table.h"

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

TEST(TableWindowCopy, DBaseTableIntoAnSQLiteFileDatabase) {
  // Builds a private common folder under a temporary directory, points CommonOMKPath at it with a
  // trailing slash, and copies the two files from the source tree's share/omk into it so the copy
  // finds them there rather than in a user's folder.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath("common"));
  CommonOMKPath = dir.filePath("common") + u'/';
  for (const char* name : {"MSAccessODBC.ini", "NewEmptyDB.sqlite"}) {
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(XYLOR_SOURCE_DIR "/share/omk/") + name, CommonOMKPath + name));
  }
  {
    // A throwaway in-memory SQLite connection supplies two rows with no table behind them; the
    // UNION ALL query gives P1/120 and P2/48, which CopyToTableFile writes as plots.dbf.
    auto mem = QSqlDatabase::addDatabase("QSQLITE", "fixture");
    mem.setDatabaseName(":memory:");
    ASSERT_TRUE(mem.open());
    QSqlQuery rows(mem);
    ASSERT_TRUE(rows.exec("SELECT 'P1' AS PLOT, 120 AS TREES UNION ALL SELECT 'P2', 48"));
    dbtools::BatchMoveResult result;
    QString error;
    ASSERT_TRUE(dbtools::CopyToTableFile(rows, dir.filePath("plots.dbf"), dbtools::BatchMode::Copy,
                                         {}, &result, &error))
        << error.toStdString();
  }
  // The enclosing block has already destroyed mem and rows, so the "fixture" connection is no
  // longer in use when Qt removes it.
  QSqlDatabase::removeDatabase("fixture");
  QString error;
  // Opening the temporary folder as "dbase" makes plots.dbf readable as the table plots in the
  // query that follows.
  ASSERT_TRUE(dbtools::OpenTableDirectory("dbase", dir.path(), &error)) << error.toStdString();
  auto model = std::make_unique<QSqlQueryModel>();
  model->setQuery("SELECT PLOT, TREES FROM plots ORDER BY PLOT", QSqlDatabase::database("dbase"));
  auto* window = new TFormTable;
  window->ShowDataSet("Plots", model.get());

  const QString out = dir.filePath("plots.sqlite");
  {
    // First copy into a new file: the only table offered is "<New table>", the typed name becomes
    // the table Plots, and an Information box confirms it.
    ScriptedPrompts prompts;
    prompts.OnSaveFileName([out](const QString&, const QStringList&) {
      return Prompts::SaveChoice{out, 0};
    });
    prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
      EXPECT_EQ(d.Items(), QStringList{"<New table>"});
      Child<QAbstractButton>(&d, "Item0")->click();
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<QInputDialog>([](QInputDialog& input) {
      input.setTextValue("Plots");
      input.accept();
    });
    prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
      EXPECT_EQ(box.icon(), QMessageBox::Information) << box.text().toStdString();
      box.accept();
    });
    Child<QPushButton>(window, "BtnDBcopy")->click();
  }
  // Appending again with the progress shown at once, cancelled after the
  // first record: the file stays byte for byte as it was.
  QFile written(out);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray before = written.readAll();
  written.close();
  {
    // A timing of {0, 0} shows the progress at once; the saved timing and a null observer are
    // restored after the click so other tests keep their own settings.
    const BulkProgressTiming timing = BulkProgressSettings();
    BulkProgressSettings() = {0, 0};
    int updates = 0;
    SetBulkProgressObserver([&updates](QProgressDialog& dialog, qint64 done, qint64) {
      // The second progress update comes after one record (done == 1); Cancel is pressed there,
      // part-way through the two rows.
      if (++updates == 2) {
        EXPECT_EQ(done, 1);
        Child<QPushButton>(&dialog, "BtnCancelBulk")->click();
      }
    });
    ScriptedPrompts prompts;
    prompts.OnSaveFileName([out](const QString&, const QStringList&) {
      return Prompts::SaveChoice{out, 0};
    });
    // Two select-case handlers, one per dialog: the first picks the existing table Plots and the
    // second picks "Append data" on the next question.
    prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
      Child<QAbstractButton>(&d, "Item0")->click();  // Plots
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
      Child<QAbstractButton>(&d, "Item1")->click();  // Append data
      Child<QPushButton>(&d, "BtnOK")->click();
    });
    prompts.OnDialog<QMessageBox>([out](QMessageBox& box) {
      EXPECT_EQ(box.icon(), QMessageBox::Warning);
      EXPECT_EQ(box.text(), "Export to " + out + " was cancelled; nothing was written.");
      box.accept();
    });
    Child<QPushButton>(window, "BtnDBcopy")->click();
    BulkProgressSettings() = timing;
    SetBulkProgressObserver(nullptr);
    EXPECT_EQ(updates, 2);
  }
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.readAll() == before) << "the cancelled export changed the file";
  written.close();
  // Teardown order matters: the window showing model is closed and its deferred deletion run
  // before the model is reset, then the dBase connection is closed and CommonOMKPath cleared.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  model.reset();
  dbtools::CloseDatabase("dbase");
  CommonOMKPath.clear();

  // The result is read through sqlite3 directly, read-only, after every Qt connection is gone, so
  // nothing cached by the program can hide what is in the file.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // typeof(TREES) reports SQLite's storage class, so the check also proves TREES was stored as an
  // integer and not as text or real.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT PLOT, TREES, typeof(TREES) FROM Plots ORDER BY PLOT", -1,
                               &stmt, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  QStringList rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + ' ' +
                QString::number(sqlite3_column_int(stmt, 1)) + ' ' +
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Exactly the two original rows: the cancelled append added neither P1 nor P2 a second time.
  EXPECT_EQ(rows.join(", "), "P1 120 integer, P2 48 integer");
}

}  // namespace
}  // namespace xylor

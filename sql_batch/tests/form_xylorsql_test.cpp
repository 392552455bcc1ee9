// The window offscreen, in a home of its own (see main below): start-up, the
// model list, the parameters of the chosen model, the coefficient set, and
// "Calculate" without a connection and over a real one: a data source of the
// SQLite ODBC driver, or, built with XYLOR_PG_STATE_DIR, of the test
// fixture's PostgreSQL server.
#include "sql_batch/ui/form_xylorsql.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <utility>
#include <vector>

#include "common/save_file.h"
#include "common/settings/app_directories.h"
#include "common/ui/prompts.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/connections/mssql_connection.h"
#include "dbtools/connections/odbc_settings.h"
#include "dbtools/ui/form_mssql.h"
#include "model/sun_library.h"
#include "model/sun_rad.h"
#include "sql_batch/sql_batch.h"
#include "sql_batch/tests/batch_test_data.h"

namespace xylor::sqlbatch {
namespace {

// Answers every dialog at once and keeps the message boxes' texts; the
// settings dialog is cancelled, or saved with what it shows.
class RecordingPrompts : public Prompts {
 public:
  // Every dialog is answered without being shown. A QMessageBox has its text appended to messages
  // and is rejected. A TFormMSSql is accepted only while saveSettings is set. Anything else
  // returns QDialog::Rejected.
  int Exec(QDialog& dialog) override {
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      messages << box->text();
    }
    // Only the settings dialog can be accepted. Message boxes are always rejected, so a yes/no
    // question asked through Prompts gets a refusal.
    if (saveSettings && qobject_cast<dbtools::TFormMSSql*>(&dialog) != nullptr) {
      dialog.accept();
      // After accept() the dialog's result is QDialog::Accepted, the value a shown dialog returns
      // when the user saves.
      return dialog.result();
    }
    return QDialog::Rejected;
  }
  // Texts in the order the boxes came. Tests clear the list before the step whose messages they
  // compare.
  QStringList messages;
  // A test sets this around one click and resets it at once, so later settings dialogs are
  // cancelled again.
  bool saveSettings = false;
};

class FormXYLORsql : public ::testing::Test {
 protected:
  // The recording prompts replace the current ones for the test, and TearDown restores the saved
  // pointer.
  void SetUp() override { previous_ = SetUserPrompts(&prompts_); }
  void TearDown() override { SetUserPrompts(previous_); }

  // A missing widget is a non-fatal failure that names it, and nullptr is returned. Callers that
  // must stop there assert on the result, as the button loop does.
  template <typename T>
  T* Find(TFormXYLORsql& form, const char* name) {
    T* widget = form.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  RecordingPrompts prompts_;
  Prompts* previous_ = nullptr;
};

#ifndef XYLOR_PG_STATE_DIR
// Compiled only without XYLOR_PG_STATE_DIR, since nothing here touches a database: captions and
// default texts, then models after FormActivate, the chosen model's parameters, the coefficient
// set and Calculate while unconnected.
TEST_F(FormXYLORsql, ControlsModelsAndCoefficientSet) {
  TFormXYLORsql form;
  EXPECT_EQ(form.windowTitle(), "XYLOR MS SQL");
  const std::pair<const char*, const char*> buttons[] = {
      {"btnSettings", "Settings"}, {"btnConnect", "Connect"}, {"btnCalculate", "Calculate"}};
  for (const auto& [name, caption] : buttons) {
    SCOPED_TRACE(name);
    auto* button = Find<QPushButton>(form, name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), caption);
  }
  EXPECT_NE(Find<QPushButton>(form, "btnSQLcycle"), nullptr);
  EXPECT_EQ(Find<QLineEdit>(form, "EditTresult")->text(), "XYLOR");
  EXPECT_EQ(Find<QLineEdit>(form, "EditLimitDates")->text(), "Xylor_limits");
  EXPECT_EQ(Find<QPlainTextEdit>(form, "MemoSQLcycle")->toPlainText(), DefaultCycleSql);
  EXPECT_EQ(Find<QPlainTextEdit>(form, "MemoSQLdata")->toPlainText(), DefaultDataSql);
  auto* sun = Find<QComboBox>(form, "cbSun");
  // The coefficient set equals the combo index, as checked further down: 0 is "Rudolfov", 1 is
  // "Valmor".
  ASSERT_EQ(sun->count(), 2);
  EXPECT_EQ(sun->itemText(0), "Rudolfov");
  EXPECT_EQ(sun->itemText(1), "Valmor");
  form.show();
  EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());

  // FormActivate fills cbModel from the modellist.ini that main writes ("Beetle", "Gone"). No
  // model is chosen until the test picks one.
  form.FormActivate();
  auto* models = Find<QComboBox>(form, "cbModel");
  ASSERT_EQ(models->count(), 2);
  EXPECT_EQ(models->itemText(0), "Beetle");
  EXPECT_EQ(models->currentIndex(), -1);

  // Choosing "Beetle" reads its IniVals.ini from main: StartDay=100 becomes Params().StartDay and
  // parameter_K=600.5 becomes K, with no message.
  models->setCurrentIndex(0);
  EXPECT_EQ(form.Params().StartDay, 100);
  EXPECT_EQ(form.Params().K, 600.5);
  EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join('\n').toStdString();
  models->setCurrentIndex(1);  // no "IniVals.ini": start values and a warning
  EXPECT_EQ(form.Params().StartDay, TModelParams().StartDay);
  ASSERT_EQ(prompts_.messages.size(), 1) << prompts_.messages.join("\n").toStdString();
  EXPECT_TRUE(prompts_.messages[0].startsWith("Error of the ini load: "));

  sun->setCurrentIndex(1);
  EXPECT_EQ(form.CoefficientSet(), 1);  // "Valmor"
  sun->setCurrentIndex(0);
  EXPECT_EQ(form.CoefficientSet(), 0);  // "Rudolfov"

  // Cleared so only the message of this click is compared.
  prompts_.messages.clear();
  Find<QPushButton>(form, "btnCalculate")->click();
  // Unconnected, Calculate gives exactly one message and never shows the progress bar.
  EXPECT_EQ(prompts_.messages, QStringList{"Not connected"});
  EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());
}
#endif

using namespace testdata;

// "Calculate" on the connection the settings file describes, with the model
// "Beetle" chosen (start day 100, K 600.5).
class FormCalculate : public FormXYLORsql {
 protected:
  // Writes the xylor_form data source and its settings file MSSqlODBC.ini through WriteDataSource,
  // into the ODBC file named by ODBCINI. It then points the form at that settings file, so Connect
  // uses this fixture's database.
  void SetUp() override {
    FormXYLORsql::SetUp();
    ASSERT_TRUE(dir_.isValid());
#ifdef XYLOR_PG_STATE_DIR
    const QString pg = XYLOR_PG_STATE_DIR;
    // An empty PgPort means the fixture found no running server state; the test stops before
    // connecting.
    ASSERT_FALSE(PgPort(pg).isEmpty()) << "no server state in " << pg.toStdString();
#else
    const QString pg;
#endif
    const QString settings = dir_.filePath("MSSqlODBC.ini");
    const QString error = WriteDataSource(dir_.path(), pg, "xylor_form", settings, OdbcIni());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Stays in force until TearDown clears it, for every connection the form opens.
    dbtools::SetMSSqlSettingsFile(settings);
  }
  void TearDown() override {
    // The shared connection is closed before the settings path is cleared, so the next test opens
    // its own connection.
    dbtools::CloseMSSql();
    dbtools::SetMSSqlSettingsFile(QString());
    FormXYLORsql::TearDown();
  }

  // The per-user ODBC file, set by main to odbc.ini in the test's home.
  static QString OdbcIni() {
    return QString::fromLocal8Bit(qgetenv("ODBCINI"));
  }
  // An unopenable file yields the marker "(unreadable)" rather than empty bytes, so a byte
  // comparison fails visibly.
  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
  }

  // Exec and Count use the form's own connection, so they see the tables the form writes. A failed
  // Count is a non-fatal failure and reads 0.
  void Exec(const QString& sql) {
    QSqlQuery q(dbtools::MSSqlDatabase());
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
  }
  int Count(const QString& sql) {
    QSqlQuery q(dbtools::MSSqlDatabase());
    EXPECT_TRUE(q.exec(sql) && q.next()) << sql.toStdString();
    return q.value(0).toInt();
  }

  QTemporaryDir dir_;
};

TEST_F(FormCalculate, StoresTheStationYearsAndReportsFailures) {
  TFormXYLORsql form;
  form.show();
  form.FormActivate();
  // Activation must have loaded the sun library before any season can be computed.
  ASSERT_TRUE(SunLibraryLoaded());
  Find<QComboBox>(form, "cbModel")->setCurrentIndex(0);
  auto* connect = Find<QPushButton>(form, "btnConnect");
  connect->click();
  // The caption turns to "Disconnect" only on success. On failure the recorded messages explain
  // why.
  ASSERT_EQ(connect->text(), "Disconnect") << prompts_.messages.join('\n').toStdString();
  ASSERT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join('\n').toStdString();

  // The results go to a table of the user's naming; "Skip" is left out by
  // the edited cycle statement.
  for (const char* table : kTables) {
    Exec(QString("DROP TABLE IF EXISTS ") + table);
  }
  Exec("DROP TABLE IF EXISTS Form_results");
  for (const char* sql : kCreateTables) {
    Exec(sql);
  }
  // The fourth create statement, renamed where it reads "XYLOR (", gives Form_results the columns
  // of XYLOR.
  Exec(QString(kCreateTables[3]).replace("XYLOR (", "Form_results ("));
  const std::map<QString, std::vector<TWeatherDay>> weather = {
      {"Warm", WarmYear(2)}, {"O'Brien", WarmYear(-1)}, {"Skip", WarmYear(2)}};
  for (const auto& [station, rows] : weather) {
    const QString error = StoreStation(dbtools::MSSqlDatabase(), station, rows);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }
  auto* results = Find<QLineEdit>(form, "EditTresult");
  // The surrounding spaces are dropped: the rows are found in Form_results.
  results->setText(" Form_results ");
  Find<QPlainTextEdit>(form, "MemoSQLcycle")
      ->setPlainText(QString(DefaultCycleSql).replace("cnt>300", "Indikativ<>'Skip'"));
  auto* calculate = Find<QPushButton>(form, "btnCalculate");
  auto* station = Find<QLabel>(form, "StatusPanel0");
  auto* count = Find<QLabel>(form, "StatusPanel1");
  calculate->click();
  EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join('\n').toStdString();
  EXPECT_EQ(station->text(), "Completed");
  EXPECT_EQ(count->text(), "2");
  EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());

  // XYLOR stays empty because every result went to the table named in the edit.
  EXPECT_EQ(Count("SELECT count(*) FROM XYLOR"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM Form_results WHERE Indikativ='Skip'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM Xylor_limits WHERE Indikativ='Skip'"), 0);
  for (const QString name : {"Warm", "O'Brien"}) {
    SCOPED_TRACE(name.toStdString());
    // Expected values come from the model core on the same weather and parameters. G is DayIndex
    // at LastDy, G_dat is LastDate, Infest_Dat is the first stage's date, and there is one limit
    // row per stage.
    const SeasonState season = CoreSeason(weather.at(name), form.Params());
    ASSERT_TRUE(season.OnsetReached);
    QSqlQuery q(dbtools::MSSqlDatabase());
    q.prepare("SELECT G, G_dat, Infest_Dat FROM Form_results WHERE Indikativ=?");
    q.addBindValue(name);
    ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    EXPECT_NEAR(q.value(0).toDouble(), season.DayIndex[static_cast<std::size_t>(season.LastDy)],
                1e-9);
    EXPECT_EQ(q.value(1).toDate(), QDateOf(season.LastDate));
    EXPECT_EQ(q.value(2).toDate(), QDateOf(season.Stages[0].Date));
    EXPECT_FALSE(q.next()) << "one results row per station-year";
    q.prepare("SELECT count(*) FROM Xylor_limits WHERE Indikativ=?");
    q.addBindValue(name);
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), static_cast<int>(season.Stages.size()));
  }

  // A station-year the model cannot run on is named with the reason, the
  // others are stored all the same.
  Exec(QString("INSERT INTO Stat_sel_xylor VALUES ('Far', %1, 16.6, 95, 365)").arg(kYear));
  prompts_.messages.clear();
  calculate->click();
  // Only 'Far' is rejected, and the other two station-years are stored ("2 of 3").
  ASSERT_EQ(prompts_.messages.size(), 1);
  EXPECT_TRUE(prompts_.messages[0].contains("Far 2023: GeoPhi 95 is not a latitude"))
      << prompts_.messages[0].toStdString();
  EXPECT_EQ(station->text(), "Completed, some rejected");
  EXPECT_EQ(count->text(), "2 of 3");
  // Still 2 rows: rerunning a station-year replaces its row instead of adding one.
  EXPECT_EQ(Count("SELECT count(*) FROM Form_results"), 2);
  Exec("DELETE FROM Stat_sel_xylor WHERE Indikativ='Far'");

  // A run that cannot start shows why and never "Completed"; what the first
  // run stored stays.
  struct Case {
    const char* name;
    const char* results;
    QString data;
    const char* message;
    // For "no results table" the cycle was read (2 listed, none stored). For the missing :dy no
    // cycle was read, so "0 of 0".
    const char* stored;  // of the station-years listed
  };
  // The statement is checked before the cycle is read.
  const Case failures[] = {
      {"no results table", "NoSuch", DefaultDataSql, "Error of XYLOR table open", "0 of 2"},
      {"data without :dy", "Form_results", QString(DefaultDataSql).replace(":dy", "100"),
       "The data statement lacks :dy", "0 of 0"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    prompts_.messages.clear();
    results->setText(c.results);
    Find<QPlainTextEdit>(form, "MemoSQLdata")->setPlainText(c.data);
    calculate->click();
    // Each failure yields exactly its one message and the status "Stopped".
    EXPECT_EQ(prompts_.messages, QStringList{c.message});
    EXPECT_EQ(station->text(), "Stopped");
    EXPECT_EQ(count->text(), c.stored);
    EXPECT_TRUE(Find<QProgressBar>(form, "ProgressBar")->isHidden());
  }
  // The rows from the first run survive both failed runs.
  EXPECT_EQ(Count("SELECT count(*) FROM Form_results"), 2);

  // The same button disconnects, and the shared connection is then reported closed.
  connect->click();
  EXPECT_EQ(connect->text(), "Connect");
  EXPECT_FALSE(dbtools::MSSqlConnected());
}

// "Connect" only reads the ODBC files. Saving the settings brings the data
// source in line with them and leaves the rest of the file as it was: the
// user's comment and other data source.
TEST_F(FormCalculate, OdbcFilesChangeOnlyWhenTheSettingsAreSaved) {
  // A user comment and a second data source with a ';' inside a value, placed ahead of the
  // fixture's file.
  const QByteArray own =
      "# the user's own data sources\n[elsewhere]\nDriver=SQLite3\nDatabase=/nowhere.db ; keep\n\n";
  const QByteArray before = own + ReadAll(OdbcIni());
  QString error;
  ASSERT_TRUE(SaveFileBytes(OdbcIni(), before, &error)) << error.toStdString();
  TFormXYLORsql form;
  form.show();
  form.FormActivate();
  auto* connect = Find<QPushButton>(form, "btnConnect");
  connect->click();
  ASSERT_EQ(connect->text(), "Disconnect") << prompts_.messages.join('\n').toStdString();
  connect->click();
  // Connecting and disconnecting leave the ODBC file byte for byte.
  EXPECT_EQ(ReadAll(OdbcIni()), before);

  // The dialog opens the per-user settings file and saves it again.
  const QString userSettings = GetCommonFilePath("MSSqlODBC.ini", false);
  // The directory may not exist in a fresh home.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(userSettings).absolutePath()));
  QFile::remove(userSettings);
  // A copy of the fixture's settings, so the dialog shows and saves this test's data source.
  ASSERT_TRUE(QFile::copy(dbtools::MSSqlSettingsFile(), userSettings));
  prompts_.saveSettings = true;
  Find<QPushButton>(form, "btnSettings")->click();
  prompts_.saveSettings = false;
  // Removed so the per-user file does not reach later tests.
  QFile::remove(userSettings);
  EXPECT_TRUE(prompts_.messages.isEmpty()) << prompts_.messages.join('\n').toStdString();
  const QByteArray after = ReadAll(OdbcIni());
  // Saving rewrote the file but kept the user's block unchanged at its start.
  EXPECT_TRUE(after.startsWith(own)) << after.toStdString();
#ifdef XYLOR_PG_STATE_DIR
  const QString server = "127.0.0.1";
#else
  const QString server = "localhost";
#endif
  using dbtools::DsnScope;
  EXPECT_EQ(dbtools::ReadDataSourceEntry(DsnScope::User, "xylor_form", "Server"), server);
  EXPECT_EQ(dbtools::ReadDataSourceEntry(DsnScope::User, "xylor_form", "Trusted_Connection"),
            "Yes");
  // The " ; keep" stays part of the value, so a ';' after other text is not read as a comment.
  EXPECT_EQ(dbtools::ReadDataSourceEntry(DsnScope::User, "elsewhere", "Database"),
            "/nowhere.db ; keep");
}

}  // namespace
}  // namespace xylor::sqlbatch

// Gives the tests a temporary home and returns 2 if any preparation fails. ODBCINI is set before
// QApplication and the driver manager start. Settings scopes are then blocked, and the XYLOR data
// directory gets a model list plus Beetle's IniVals.ini.
int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!xylor::testing::PrepareTestHome(home)) {
    return 2;
  }
  // The user's data sources of this home only (read once by the driver
  // manager).
  qputenv("ODBCINI", (home.path() + "/odbc.ini").toLocal8Bit());
  QApplication application(argc, argv);
  if (!xylor::testing::BlockSettingsScopes(home)) {
    return 2;
  }

  const QString appData = home.path() + "/data/XYLOR/";
  QDir().mkpath(appData + "beetle");
  QFile list(appData + "modellist.ini");
  QFile ini(appData + "beetle/IniVals.ini");
  if (!list.open(QIODevice::WriteOnly) || !ini.open(QIODevice::WriteOnly)) {
    return 2;
  }
  // "Gone" names a directory that is never created, so choosing it gives the missing-ini warning.
  list.write(("Beetle=" + appData + "beetle\nGone=" + appData + "gone/\n").toUtf8());
  list.close();
  // The values the tests expect as Beetle's StartDay 100 and K 600.5.
  ini.write("StartDay=100\nparameter_K=600.5\n");
  ini.close();

  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

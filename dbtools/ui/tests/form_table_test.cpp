// The table window over an in-memory SQLite table: count, navigator, lists,
// captions, field text, language texts, column widths, the import prompt's
// remembered file kind and closing.
#include "dbtools/ui/form_table.h"
#include "common/settings/app_directories.h"
#include "common/ui/select_case.h"
#include "common/ui/tests/gui_test_support.h"
#include "dbtools/ui/form_memo_view.h"
#include "dbtools/ui/form_text_input.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

namespace xylor {
namespace {

using testing::Child;
using testing::ScriptedPrompts;

// Closes the window and at once delivers the pending deferred-delete events. A window that
// schedules its own deletion on close is then gone before the next check, so BrowseWindow,
// TableWindows and QueryWindows already reflect the close.
void Close(TFormTable* w) {
  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets its own in-memory SQLite connection named "table_window" with a three-row station
// table. It also gets a table model over that table and a query model over the names in ID order,
// the two kinds of dataset a window can show.
class FormTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The local QSqlDatabase handle lives only inside this block. Only the models' handles then
      // remain when TearDown removes the connection, and removing a connection that is still
      // referenced makes Qt warn.
      auto db = QSqlDatabase::addDatabase("QSQLITE", "table_window");
      // ":memory:" gives every test a fresh, empty database that vanishes with its connection, so
      // rows deleted by one test never reach the next.
      db.setDatabaseName(":memory:");
      ASSERT_TRUE(db.open());
      QSqlQuery q(db);
      ASSERT_TRUE(q.exec("CREATE TABLE station(ID INTEGER PRIMARY KEY, NAME TEXT)"));
      ASSERT_TRUE(q.exec("INSERT INTO station VALUES (1,'Praha'),(2,'Brno'),(3,'Ostrava')"));
    }
    table_ = std::make_unique<QSqlTableModel>(nullptr, QSqlDatabase::database("table_window"));
    table_->setTable("station");
    ASSERT_TRUE(table_->select());
    query_ = std::make_unique<QSqlQueryModel>();
    // Ordered by ID so row 0 is Praha, row 1 Brno and row 2 Ostrava, the same order the table
    // model shows.
    query_->setQuery("SELECT NAME FROM station ORDER BY ID",
                     QSqlDatabase::database("table_window"));
  }
  // The order matters. Windows still open are closed and deleted first, while the models they show
  // still exist. The models are dropped next, and the connection is removed last, once nothing
  // holds it.
  void TearDown() override {
    for (TFormTable* w : TableWindows()) {
      w->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    table_.reset();
    query_.reset();
    QSqlDatabase::removeDatabase("table_window");
  }
  std::unique_ptr<QSqlTableModel> table_;
  std::unique_ptr<QSqlQueryModel> query_;
};

// The first argument false gives "---" whatever the count. A negative count gives an empty text,
// and any other count its decimal digits, zero included.
TEST(CountLabelText, Forms) {
  EXPECT_EQ(CountLabelText(false, 12), "---");
  EXPECT_EQ(CountLabelText(true, -1), "");
  EXPECT_EQ(CountLabelText(true, 0), "0");
  EXPECT_EQ(CountLabelText(true, 1234), "1234");
}

TEST_F(FormTableTest, BrowseWindowOfATable) {
  TableDataSource source(table_.get());
  auto* w = new TFormTable;
  // A non-negative number makes a browse window for that slot, titled "T<n> Browse" and found
  // again by BrowseWindow(n).
  w->ShowDataSource(2, &source);
  EXPECT_EQ(w->windowTitle(), "T2 Browse");
  EXPECT_EQ(BrowseWindow(2), w);
  EXPECT_EQ(BrowseWindow(0), nullptr);  // the list grows with empty places
  // The count label shows the three rows of the station table.
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "3");
  EXPECT_EQ(Child<QLabel>(w, "LblCountTitle")->text(), "Number");
  // NavDelete shows for a table source. A query source hides it, as the next test checks.
  EXPECT_TRUE(Child<QToolButton>(w, "NavDelete")->isVisible());
  for (const char* name :
       {"BtnExport", "BtnDBcopy", "BtnFill", "BtnImport", "BtnDelAll", "BtnGraph"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(Child<QPushButton>(w, name), nullptr);
    EXPECT_TRUE(Child<QPushButton>(w, name)->isVisible());  // a table is modifiable
  }
  EXPECT_FALSE(Child<QWidget>(w, "PanelPrg")->isVisible());

  // Navigation and the current record's field.
  EXPECT_EQ(TableWindowFieldText(w, "NAME"), "Praha");
  // The window starts on row 0 (Praha). NavLast moves to row 2 (Ostrava) and NavPrior back to row
  // 1 (Brno). NavFirst followed by NavNext lands on row 1 again.
  Child<QToolButton>(w, "NavLast")->click();
  EXPECT_EQ(TableWindowFieldText(w, "NAME"), "Ostrava");
  Child<QToolButton>(w, "NavPrior")->click();
  EXPECT_EQ(TableWindowFieldText(w, "NAME"), "Brno");
  Child<QToolButton>(w, "NavFirst")->click();
  Child<QToolButton>(w, "NavNext")->click();
  EXPECT_EQ(TableWindowFieldText(w, "NAME"), "Brno");
  // A name the dataset lacks gives the text "No field", not "Error", which is kept for a window
  // without an open dataset.
  EXPECT_EQ(TableWindowFieldText(w, "ALTITUDE"), "No field");

  // Deleting a record asks first and updates the count at once.
  ScriptedPrompts prompts;
  // The first answer is Cancel, so nothing is deleted and the label still reads 3.
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) {
    EXPECT_EQ(box.text(), "Delete record?");
    box.button(QMessageBox::Cancel)->click();
  });
  Child<QToolButton>(w, "NavDelete")->click();
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "3");
  // With Ok the current record, Brno on row 1 after the navigation above, is removed, and the
  // label drops to 2 without any refresh click.
  prompts.OnDialog<QMessageBox>([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  Child<QToolButton>(w, "NavDelete")->click();
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "2");
  // A separate query on the same connection proves the row left the database itself, not only the
  // model's cache.
  QSqlQuery left("SELECT COUNT(*) FROM station", QSqlDatabase::database("table_window"));
  ASSERT_TRUE(left.next());
  EXPECT_EQ(left.value(0).toInt(), 2);

  // Closing unregisters the window: its browse slot is empty again and no table window is left.
  Close(w);
  EXPECT_EQ(BrowseWindow(2), nullptr);
  EXPECT_TRUE(TableWindows().isEmpty());
}

TEST_F(FormTableTest, QueryWindowsAreNumberedAndReadOnly) {
  TableDataSource source(query_.get());
  auto* first = new TFormTable;
  // -1 marks a query source. Such windows get a running query number from 0 in opening order and a
  // caption with the time, and hide NavDelete.
  first->ShowDataSource(-1, &source);
  EXPECT_TRUE(first->windowTitle().startsWith("Query 0 (Time "));
  EXPECT_FALSE(Child<QToolButton>(first, "NavDelete")->isVisible());
  auto* second = new TFormTable;
  // ShowDataSet uses the given caption and takes no query number. The third window is therefore
  // "Query 1", and QueryWindows counts 2 of the 3 windows.
  second->ShowDataSet("Stations", query_.get());
  EXPECT_EQ(second->windowTitle(), "Stations");
  auto* third = new TFormTable;
  third->ShowDataSource(-1, &source);
  EXPECT_TRUE(third->windowTitle().startsWith("Query 1 "));
  EXPECT_EQ(QueryWindows().size(), 2);
  EXPECT_EQ(TableWindows().size(), 3);

  // A second call for the dataset already shown changes nothing.
  const QString caption = first->windowTitle();
  // Showing the same source again in the same window keeps its caption and does not add a second
  // entry to the query list.
  first->ShowDataSource(-1, &source);
  EXPECT_EQ(first->windowTitle(), caption);
  EXPECT_EQ(QueryWindows().size(), 2);

  // After the first query window closes, only the third stays in the query list.
  Close(first);
  EXPECT_EQ(QueryWindows(), QList<TFormTable*>{third});
}

TEST_F(FormTableTest, ClosedDatasetShowsDashesAndError) {
  auto* w = new TFormTable;
  w->ShowDataSet("q", query_.get());
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "3");
  // Clearing the model closes the dataset under the open window. The window notices at once: the
  // count becomes "---" and field texts become "Error".
  query_->clear();
  EXPECT_EQ(Child<QLabel>(w, "LblCount")->text(), "---");
  EXPECT_EQ(TableWindowFieldText(w, "NAME"), "Error");
  // A null window gives "Error" as well, without a crash.
  EXPECT_EQ(TableWindowFieldText(nullptr, "NAME"), "Error");
}

TEST_F(FormTableTest, ClosingHandsTheDatasetBackAndCallsTheOwner) {
  TableDataSource source(table_.get());
  QObject owner;
  QObject* calledWith = nullptr;
  auto* w = new TFormTable;
  // The optional owner and callback are remembered with the source. On close the callback receives
  // the owner, so the opener learns its window is gone.
  w->ShowDataSource(-1, &source, &owner, [&](QObject* o) { calledWith = o; });
  QPointer<TFormTable> alive(w);
  Close(w);
  EXPECT_TRUE(alive.isNull());  // the window frees itself
  EXPECT_EQ(calledWith, &owner);
  // The dataset is the opener's and still works; no window reacts to it.
  EXPECT_TRUE(table_->select());
  EXPECT_EQ(table_->rowCount(), 3);
  EXPECT_TRUE(table_->removeRow(0));
}

TEST_F(FormTableTest, LanguageTexts) {
  // SetLanguage reads its texts below this path, set here from the build's common directory. It is
  // cleared at the end, and since EXPECT failures do not return early, the reset always runs.
  CommonOMKPath = QStringLiteral(XYLOR_COMMON_DIR "/");
  auto* w = new TFormTable;
  w->ShowDataSet("q", table_.get());
  w->SetLanguage(409);
  // After SetLanguage the count caption changes from the default "Number" to "Records".
  EXPECT_EQ(Child<QLabel>(w, "LblCountTitle")->text(), "Records");
  EXPECT_EQ(Child<QToolButton>(w, "NavRefresh")->toolTip(), "Refresh data");
  EXPECT_EQ(Child<QToolButton>(w, "NavDelete")->toolTip(), "Delete record");
  EXPECT_EQ(Child<QPushButton>(w, "BtnDBcopy")->text(), "DB copy");
  CommonOMKPath.clear();
}

// A memo view opened from a cell shows that field of the record the grid is
// on, and follows the grid to other records.
TEST_F(FormTableTest, MemoViewFollowsTheGrid) {
  QSqlQuery q(QSqlDatabase::database("table_window"));
  // The table is made on the fixture's connection, so TearDown's removal of that connection also
  // disposes of it.
  ASSERT_TRUE(q.exec("CREATE TABLE notes(ID INTEGER, NOTE TEXT)"));
  ASSERT_TRUE(
      q.exec("INSERT INTO notes VALUES (1, 'first line\nsecond line'), (2, 'other\nnote')"));
  QSqlTableModel notes(nullptr, QSqlDatabase::database("table_window"));
  notes.setTable("notes");
  ASSERT_TRUE(notes.select());
  auto* w = new TFormTable;
  w->ShowDataSet("notes", &notes);
  // A click on a cell in column 1, the NOTE field, opens exactly one memo view over that field.
  w->DBGridCellClick(notes.index(0, 1));
  ASSERT_EQ(MemoViews().size(), 1);
  auto* memo = Child<QPlainTextEdit>(MemoViews().front(), "DBMemo");
  EXPECT_EQ(memo->toPlainText().toStdString(), "first line\nsecond line");
  // NavNext moves the grid to row 1, and the memo view already open shows that record's note
  // without being reopened.
  Child<QToolButton>(w, "NavNext")->click();
  EXPECT_EQ(memo->toPlainText().toStdString(), "other\nnote");
  // Closing the table window also closes the memo views it opened.
  Close(w);
  EXPECT_TRUE(MemoViews().isEmpty());
}

// Each column as wide as its contents: a long code is shown whole, a short
// number needs less than the default width, and a long memo stops short of
// the view's width.
TEST_F(FormTableTest, ColumnsFitTheirContentsWithinTheView) {
  // 37 characters, far wider than the grid's default column width, so a column cut to the default
  // width would fail the first check.
  const QString code = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ-0123456789");
  QSqlQuery q(QSqlDatabase::database("table_window"));
  ASSERT_TRUE(q.exec("CREATE TABLE plots(CODE TEXT, N INTEGER, MEMO TEXT)"));
  // The memo is 3000 characters long with no spaces, wider than any viewport, so only a width cap
  // keeps its column inside the view.
  ASSERT_TRUE(q.exec("INSERT INTO plots VALUES ('" + code + "', 1, '" +
                     QString(3000, QLatin1Char('x')) + "')"));
  QSqlQueryModel plots;
  plots.setQuery("SELECT CODE, N, MEMO FROM plots", QSqlDatabase::database("table_window"));
  auto* w = new TFormTable;
  w->ShowDataSet("plots", &plots);
  auto* grid = Child<QTableView>(w, "DBGrid");
  // Column 0 holds the whole code, column 1 (a single digit) is narrower than the default section,
  // and column 2 is wider than column 1 yet narrower than the viewport.
  EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance(code));
  EXPECT_LT(grid->columnWidth(1), grid->horizontalHeader()->defaultSectionSize());
  EXPECT_GT(grid->columnWidth(2), grid->columnWidth(1));
  EXPECT_LT(grid->columnWidth(2), grid->viewport()->width());
  Close(w);
}

// The import prompt offers the kind of file imported last first, kept in
// the user's settings: a cancelled prompt changes nothing, and a file no
// text pattern matches makes "All files" the first.
TEST_F(FormTableTest, ImportPromptOffersTheLastFileKindFirst) {
  // The user-scope INI path is pointed at a temporary directory. The remembered file kind
  // therefore starts empty, and the real user settings are never read or written.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The file name of a user-scope INI settings object lies in the current base path, so its
  // directory is the path to put back afterwards.
  const QString previous =
      QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, "OMK").fileName()).path();
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("user"));
  // The destructor restores the old path even when an ASSERT returns from the test early.
  struct Restore {
    QString path;
    ~Restore() { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path); }
  } restore{previous};
  for (const char* name : {"plots.csv", "plots.DAT"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The same content in both files, so only the file name can decide which kind is remembered.
    f.write("1;Plzen\n");
  }
  struct Step {
    const char* file;  // chosen in the prompt; empty: cancelled
    const char* offeredFirst;
  };
  // Each step's expected filter is the one offered before that step's choice. The first prompt
  // offers "Text (*.txt)". Choosing plots.csv makes the next prompt offer csv first. The cancel
  // leaves csv first. Choosing plots.DAT, which no text pattern matches, makes the last prompt
  // offer "All files (*)".
  const Step steps[] = {{"plots.csv", "Text (*.txt)"},
                        {"", "Text separated by semicolons (*.csv)"},
                        {"plots.DAT", "Text separated by semicolons (*.csv)"},
                        {"", "All files (*)"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offeredFirst);
    // A new window each time: the choice lives in the settings only.
    auto* w = new TFormTable;
    w->ShowDataSet("Stations", table_.get());
    ScriptedPrompts prompts;
    QString first;
    // An empty name in the table means the open prompt returns an empty string, as a cancelled
    // prompt does.
    const QString answer = *step.file ? dir.filePath(step.file) : QString();
    prompts.OnOpenFileName([&first, answer](const QString&, const QStringList& filters) {
      // value(0) gives an empty string if no filters were passed, so the comparison fails instead
      // of crashing.
      first = filters.value(0);
      return answer;
    });
    // A chosen file leads to the TFormTextInput dialog, which is cancelled here. The kind is still
    // remembered, as the next step's expectation shows.
    if (!answer.isEmpty()) {
      prompts.OnDialog<TFormTextInput>(
          [](TFormTextInput& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
    }
    Child<QPushButton>(w, "BtnImport")->click();
    EXPECT_EQ(first.toStdString(), step.offeredFirst);
    Close(w);
  }
}

TEST_F(FormTableTest, SelectTableWindow) {
  TableDataSource source(table_.get());
  auto* a = new TFormTable;
  a->ShowDataSource(0, &source);
  auto* b = new TFormTable;
  b->ShowDataSet("Stations", query_.get());
  ScriptedPrompts prompts;
  prompts.OnDialog<TFormSelectCase>([](TFormSelectCase& d) {
    EXPECT_EQ(d.windowTitle(), "Select data source");
    // The choices are the captions of the open table windows in opening order, so index 1 is
    // window b.
    EXPECT_EQ(d.Items(), (QStringList{"T0 Browse", "Stations"}));
    EXPECT_EQ(d.SelectedIndex(), -1);  // nothing preselected
    // Item names count from 0, so Item1 is the second choice, window b.
    Child<QRadioButton>(&d, "Item1")->click();
    Child<QPushButton>(&d, "BtnOK")->click();
  });
  EXPECT_EQ(SelectTableWindow(), b);
  prompts.OnDialog<TFormSelectCase>(
      [](TFormSelectCase& d) { Child<QPushButton>(&d, "BtnCancel")->click(); });
  // A cancelled selection returns nullptr, not the last choice.
  EXPECT_EQ(SelectTableWindow(), nullptr);
}

}  // namespace
}  // namespace xylor
